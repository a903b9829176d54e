// The passes on top of the scene: the wire overlay, and the canvas that the
// overlay painters (the UI) fill in screen pixels.

#include <GLES3/gl3.h>

#include "engine/render/MeshComponents.h"
#include "engine/render/RenderPass.h"
#include "engine/render/Renderer.h"
#include "engine/render/WireDraw.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

// ---------------------------------------------------------------- wire

class WirePass final : public RenderPass {
 public:
  explicit WirePass(WireDraw& wire) : wire_(wire) {}

  // The layout {3, 4} adds up to the 7 floats of WireDraw::Vertex that Draw asserts, so the two
  // must change together.
  Status Create(gpu::Device& gpu) override { return CreateStream(gpu, stream_, {3, 4}, "wire"); }
  void Release() override { stream_.Release(); }

  /// Adds the renderers' bounds to the lines queued this frame, when asked to.
  void Collect(FrameContext& frame) override {
    // Bounds go into the same line list Draw uploads, so they have to be added here, before any
    // pass draws.
    if (!wire_.Enabled() || !wire_.showBounds) return;
    meshRenderers_.clear();
    frame.scene.FindComponents(meshRenderers_);
    for (const MeshRenderer* r : meshRenderers_)
      if (r->IsActiveAndEnabled()) {
        const Bounds b = r->WorldBounds();
        wire_.Box(b.center, b.Size(), Color(0.2f, 1.0f, 0.4f, 0.8f));
      }
    skinnedRenderers_.clear();
    frame.scene.FindComponents(skinnedRenderers_);
    // A renderer without a posed mesh is skipped. The edges take the object's matrix, while the
    // boxes above are already in world space.
    for (SkinnedRenderer* r : skinnedRenderers_)
      if (r->IsActiveAndEnabled())
        if (const Mesh* m = r->PosedMesh())
          wire_.MeshEdges(*m, Color(1.0f, 0.8f, 0.2f, 0.6f), r->GetTransform().LocalToWorld());
  }

  void Draw(FrameContext& frame) override {
    const auto& lines = wire_.Lines();
    if (!wire_.Enabled() || lines.empty()) return;
    gpu::Program* p = frame.gpu.shaders.Get("wire");
    if (p == nullptr) return;
    frame.Use(*p);
    // Lines stay visible through geometry. The test is switched back on below because later passes
    // share this GL state.
    glDisable(GL_DEPTH_TEST);
    static_assert(sizeof(WireDraw::Vertex) == 7 * sizeof(float));
    stream_.Fill(lines.data(), lines.size() * sizeof(WireDraw::Vertex));
    // The count is in vertices, two per line: 10 lines are 20 vertices.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
    ++frame.stats.drawCalls;
    glEnable(GL_DEPTH_TEST);
  }

 private:
  WireDraw& wire_;
  gpu::Stream stream_;
  std::vector<MeshRenderer*> meshRenderers_;
  std::vector<SkinnedRenderer*> skinnedRenderers_;
};

// ---------------------------------------------------------------- canvas

class CanvasPass final : public RenderPass {
 public:
  explicit CanvasPass(const std::vector<std::unique_ptr<OverlayPainter>>& painters)
      : painters_(painters) {}

  [[nodiscard]] PassSpace Space() const override { return PassSpace::Screen; }

  Status Create(gpu::Device& gpu) override {
    static_assert(sizeof(Canvas2D::Vertex) == 20 * sizeof(float));
    // One entry per Canvas2D::Vertex member in declaration order, position to params:
    // 2+2+4+2+4+4+2 = 20 floats, as asserted above.
    return CreateStream(gpu, stream_, {2, 2, 4, 2, 4, 4, 2}, "ui");
  }
  void Release() override { stream_.Release(); }

  void Collect(FrameContext& frame) override {
    canvas_.Reset(frame.view.screen);
    // Painters run in list order and Draw keeps command order without a depth test, so later
    // painters cover earlier ones.
    for (const auto& painter : painters_) painter->Paint(frame.scene, canvas_);
  }

  void Draw(FrameContext& frame) override {
    const auto& vertices = canvas_.Vertices();
    if (vertices.empty()) return;
    gpu::Program* p = frame.gpu.shaders.Get("ui");
    if (p == nullptr) return;
    // The program is bound directly instead of through frame.Use, so this pass sets its uniforms,
    // depth, culling and blend state itself.
    glUseProgram(p->id);
    if (p->screenSize >= 0) glUniform2f(p->screenSize, frame.view.screen.x, frame.view.screen.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own source factor ONE so that drawing over an opaque frame keeps it opaque:
    // 0.5 over 1 gives 0.5 + 1 * 0.5 = 1, where SRC_ALPHA would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    stream_.Fill(vertices.data(), vertices.size() * sizeof(Canvas2D::Vertex));
    glActiveTexture(GL_TEXTURE0);
    // All vertices are uploaded once; each command draws its own run of them with its own texture.
    for (const Canvas2D::Command& c : canvas_.Commands()) {
      glBindTexture(GL_TEXTURE_2D, Texture(frame.gpu, *p, c));
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(c.first), static_cast<GLsizei>(c.count));
      ++frame.stats.drawCalls;
    }
    // glClear obeys the depth mask, so leaving it off would keep a later clear from resetting
    // depth.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glBindVertexArray(0);
  }

 private:
  /// The GL texture of a canvas command (white when it has none); for text
  /// also sets the font's distance-field scale.
  GLuint Texture(gpu::Device& gpu, const gpu::Program& p, const Canvas2D::Command& c) const {
    // The command holds a bare pointer, so it is matched by address against the references the
    // canvas keeps, which the device calls need. With a spread of 8 and a pixel height of 64, the
    // scale is 128 / 8 * 64 / 255, about 4.02.
    if (c.font) {
      for (const FontRef& f : canvas_.KeptFonts())
        if (f.get() == c.texture) {
          const GLuint id = gpu.FontTexture(f);
          if (p.sdfPerEm >= 0) glUniform1f(p.sdfPerEm, SdfPerEm(f->GetAtlas()));
          return id;
        }
    } else if (c.texture != nullptr) {
      for (const TextureRef& t : canvas_.KeptTextures())
        if (t.get() == c.texture) return gpu.TextureId(t.get(), t);
    }
    // Also reached when no kept reference matches.
    return gpu.WhiteTexture();
  }

  // Held by reference, so painters added after creation are painted too; the list must outlive the
  // pass.
  const std::vector<std::unique_ptr<OverlayPainter>>& painters_;
  Canvas2D canvas_;
  gpu::Stream stream_;
};

}  // namespace

std::unique_ptr<RenderPass> MakeWirePass(WireDraw& wire) {
  return std::make_unique<WirePass>(wire);
}
std::unique_ptr<RenderPass> MakeCanvasPass(
    const std::vector<std::unique_ptr<OverlayPainter>>& painters) {
  return std::make_unique<CanvasPass>(painters);
}

}  // namespace engine
