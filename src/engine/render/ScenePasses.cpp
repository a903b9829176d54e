// The world passes besides the meshes: the background gradient, trails,
// particles and text labels. Each builds its vertices on the CPU from the
// scene's components and draws them from one stream.

#include <GLES3/gl3.h>

#include <algorithm>
#include <map>

#include <glm/geometric.hpp>

#include "engine/render/Effects.h"
#include "engine/render/RenderPass.h"
#include "engine/render/Renderer.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

// ---------------------------------------------------------------- background

class BackgroundPass final : public RenderPass {
 public:
  Status Create(gpu::Device& gpu) override { return CreateStream(gpu, stream_, {2}, "background"); }
  void Release() override { stream_.Release(); }
  void Collect(FrameContext&) override {}

  void Draw(FrameContext& frame) override {
    const Camera& camera = *frame.view.camera;
    if (!camera.gradient) return;
    gpu::Program* bg = frame.gpu.shaders.Get("background");
    // A missing program ends the draw before the depth, blend and cull changes below, so those
    // stay as they were.
    if (bg == nullptr) return;
    glUseProgram(bg->id);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glUniform4fv(glGetUniformLocation(bg->id, "u_Top"), 1, &camera.backgroundTop.r);
    glUniform4fv(glGetUniformLocation(bg->id, "u_Bottom"), 1, &camera.backgroundBottom.r);
    // One oversized triangle covers the whole -1..1 square: its slanted edge from (3, -1) to (-1,
    // 3) passes exactly through the corner (1, 1).
    const float screenTriangle[6] = {-1, -1, 3, -1, -1, 3};
    stream_.Fill(screenTriangle, sizeof screenTriangle);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++frame.stats.drawCalls;
    // Depth testing and writes go back on for what is drawn next; the mask also governs glClear,
    // which would otherwise leave the depth buffer untouched.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
  }

 private:
  gpu::Stream stream_;
};

// ---------------------------------------------------------------- trails

/// Appends the trail's ribbon (two triangles per segment, position and colour
/// per vertex) facing the camera, its head at the object when emitting.
void AppendRibbon(const Trail& trail, double now, const FrameView& view, std::vector<float>& out) {
  std::vector<Trail::Point> pts(trail.Points().begin(), trail.Points().end());
  // The head is born now, so its age fraction is 0 and it takes the width and colour of a fresh
  // point.
  if (trail.emitting) pts.push_back({trail.GetTransform().Position(), now});
  if (pts.size() < 2) return;
  // Keeps the division by life finite when the trail's time is zero or negative.
  const float life = std::max(trail.time, 1e-3f);
  std::vector<glm::vec3> left(pts.size()), right(pts.size());
  std::vector<Color> colors(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // Inner points take their direction from both neighbours; the first and last have only one and
    // use themselves in place of the other.
    const glm::vec3 prev = pts[i > 0 ? i - 1 : i].position,
                    next = pts[i + 1 < pts.size() ? i + 1 : i].position;
    const glm::vec3 tangent = next - prev;
    glm::vec3 side = glm::cross(tangent, view.cameraPosition - pts[i].position);
    // The cross product shrinks to zero when neighbours coincide or the ribbon runs straight at
    // the camera, and normalising that would give NaN, so the camera's right axis is used.
    side = glm::length(side) > 1e-8f ? glm::normalize(side) : view.cameraRight;
    // Age as a fraction of the trail's life: a point born 0.5 s ago in a trail of 2 s gets 0.25,
    // and one older than the life stays at 1.
    const float f = std::clamp(static_cast<float>((now - pts[i].born) / life), 0.0f, 1.0f);
    const float half = trail.WidthAt(f) * 0.5f;
    left[i] = pts[i].position - side * half;
    right[i] = pts[i].position + side * half;
    colors[i] = trail.ColorAt(f);
  }
  const auto vertex = [&](const glm::vec3& p, const Color& c) {
    out.insert(out.end(), {p.x, p.y, p.z, c.r, c.g, c.b, c.a});
  };
  // n points give n - 1 segments of six vertices, so 3 points add 12 vertices or 84 floats. Each
  // segment ends on the edge the next one starts from, which leaves no gap.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    vertex(left[i], colors[i]);
    vertex(right[i], colors[i]);
    vertex(right[i + 1], colors[i + 1]);
    vertex(left[i], colors[i]);
    vertex(right[i + 1], colors[i + 1]);
    vertex(left[i + 1], colors[i + 1]);
  }
}

// Collect turns the active trails into one list of separate triangles and Draw uploads it, so
// ribbons need no break between them and share one draw call.
class TrailPass final : public RenderPass {
 public:
  static constexpr int kFloats = 7;  // position 3, colour 4

  Status Create(gpu::Device& gpu) override { return CreateStream(gpu, stream_, {3, 4}, "trail"); }
  void Release() override { stream_.Release(); }

  void Collect(FrameContext& frame) override {
    ribbon_.clear();
    trails_.clear();
    frame.scene.FindComponents(trails_);
    for (const Trail* trail : trails_)
      if (trail->IsActiveAndEnabled())
        AppendRibbon(*trail, frame.scene.GetTime().Now(), frame.view, ribbon_);
  }

  void Draw(FrameContext& frame) override {
    if (ribbon_.empty()) return;
    gpu::Program* p = frame.gpu.shaders.Get("trail");
    if (p == nullptr) return;
    frame.Use(*p);
    stream_.Fill(ribbon_.data(), ribbon_.size() * sizeof(float));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(ribbon_.size() / kFloats));
    ++frame.stats.drawCalls;
    frame.stats.triangles += static_cast<std::int64_t>(ribbon_.size() / (3 * kFloats));
  }

 private:
  gpu::Stream stream_;
  std::vector<Trail*> trails_;
  std::vector<float> ribbon_;
};

// ---------------------------------------------------------------- particles

class ParticlePass final : public RenderPass {
 public:
  static constexpr int kFloats = 9;  // position 3, uv 2, colour 4

  Status Create(gpu::Device& gpu) override {
    return CreateStream(gpu, stream_, {3, 2, 4}, "particle");
  }
  void Release() override { stream_.Release(); }

  void Collect(FrameContext& frame) override {
    for (std::vector<float>& quads : quads_) quads.clear();
    effects_.clear();
    frame.scene.FindComponents(effects_);
    for (const ParticleEffect* e : effects_)
      if (e->IsActiveAndEnabled()) AppendQuads(*e, frame.view, quads_[e->additive ? 1 : 0]);
  }

  void Draw(FrameContext& frame) override {
    // The alpha-blended quads go before the additive ones; each group costs one draw call, an
    // empty one none.
    for (bool additive : {false, true}) {
      const std::vector<float>& quads = quads_[additive ? 1 : 0];
      if (quads.empty()) continue;
      gpu::Program* p = frame.gpu.shaders.Get("particle");
      if (p == nullptr) continue;
      frame.Use(*p);
      // Comes after Use so that the blending set here holds for the draw. In the additive case the
      // alpha factors ZERO and ONE keep the target's alpha unchanged.
      glEnable(GL_BLEND);
      if (additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      stream_.Fill(quads.data(), quads.size() * sizeof(float));
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size() / kFloats));
      ++frame.stats.drawCalls;
      frame.stats.triangles += static_cast<std::int64_t>(quads.size() / (3 * kFloats));
    }
  }

 private:
  /// A camera-facing square per particle, sized and coloured by its age.
  static void AppendQuads(const ParticleEffect& e, const FrameView& view, std::vector<float>& out) {
    const glm::vec3 right = view.cameraRight, up = view.cameraUp;
    for (const ParticleEffect::Particle& p : e.Particles()) {
      // Runs from 0 at birth to 1 at the end of the lifetime: age 0.5 of 2 gives 0.25.
      const float f = p.age / p.lifetime;
      const float h = e.SizeAt(f) * 0.5f;
      const Color c = e.ColorAt(f);
      // The corners run lower left, lower right, upper right, upper left, in step with uv below.
      // Each particle adds 6 * 9 = 54 floats, which Draw counts as 2 triangles.
      const glm::vec3 corners[4] = {
          p.position - right * h - up * h, p.position + right * h - up * h,
          p.position + right * h + up * h, p.position - right * h + up * h};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k : {0, 1, 2, 0, 2, 3})
        out.insert(out.end(), {corners[k].x, corners[k].y, corners[k].z, uv[k][0], uv[k][1], c.r,
                               c.g, c.b, c.a});
    }
  }

  gpu::Stream stream_;
  std::vector<ParticleEffect*> effects_;
  std::vector<float> quads_[2];  // alpha-blended, additive
};

// ---------------------------------------------------------------- labels

class LabelPass final : public RenderPass {
 public:
  static constexpr int kFloats =
      15;  // position 3, uv 2, colour 4, outline colour 4, outline width, spare

  explicit LabelPass(FontRef defaultFont) : defaultFont_(std::move(defaultFont)) {}

  Status Create(gpu::Device& gpu) override {
    // The sizes add up to kFloats (3 + 2 + 4 + 4 + 2 = 15) and follow the order in which
    // AppendGlyphs writes them, so the three must change together.
    return CreateStream(gpu, stream_, {3, 2, 4, 4, 2}, "text3d");
  }
  void Release() override { stream_.Release(); }

  void Collect(FrameContext& frame) override {
    byFont_.clear();
    labels_.clear();
    frame.scene.FindComponents(labels_);
    for (const TextLabel* label : labels_) {
      if (!label->IsActiveAndEnabled() || label->text.empty()) continue;
      const FontRef& font = label->font ? label->font : defaultFont_;
      if (!font) continue;
      // Labels of one font gather in one entry and so in one draw call. The FontRef is stored
      // beside the vertices because Draw needs it for the atlas and the texture.
      auto& [keep, data] = byFont_[font.get()];
      keep = font;
      AppendGlyphs(*label, *font, frame.view, data);
    }
  }

  void Draw(FrameContext& frame) override {
    for (const auto& [key, entry] : byFont_) {
      const auto& [font, data] = entry;
      if (data.empty()) continue;
      gpu::Program* p = frame.gpu.shaders.Get("text3d");
      if (p == nullptr) continue;
      frame.Use(*p);
      // A negative location means the linked program has no u_SdfPerEm.
      if (p->sdfPerEm >= 0) glUniform1f(p->sdfPerEm, SdfPerEm(font->GetAtlas()));
      // ReflectUniforms points u_Texture at unit 0, so the font's texture has to be bound there.
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, frame.gpu.FontTexture(font));
      stream_.Fill(data.data(), data.size() * sizeof(float));
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(data.size() / kFloats));
      ++frame.stats.drawCalls;
    }
  }

 private:
  /// The label's glyph quads, facing the camera or lying in the object's x-y plane.
  static void AppendGlyphs(const TextLabel& label, const Font& font, const FrameView& view,
                           std::vector<float>& out) {
    TextStyle style;
    style.align = label.align;
    style.valign = label.valign;
    const TextLayout layout = font.Layout(label.text, style);
    const Transform& t = label.GetTransform();
    // Only the y scale counts, and it serves both directions, so an uneven object scale does not
    // stretch glyphs: size 0.5 with a y scale of 2 gives 1.
    const float scale = label.size * t.LossyScale().y;
    const glm::vec3 origin = t.Position();
    const glm::vec3 right = label.faceCamera ? view.cameraRight : t.Right();
    const glm::vec3 up = label.faceCamera ? view.cameraUp : t.Up();
    const Color& c = label.color;
    const Color& o = label.outlineColor;
    const float outline = std::clamp(label.outlineWidth, 0.0f, 0.2f);
    for (const GlyphQuad& g : layout.quads) {
      const glm::vec2 corner[4] = {
          {g.min.x, g.min.y}, {g.max.x, g.min.y}, {g.max.x, g.max.y}, {g.min.x, g.max.y}};
      // The v coordinates run against y: the lower edge, g.min.y, takes uvMax.y. Pairing min with
      // min would turn each glyph upside down.
      const glm::vec2 uv[4] = {{g.uvMin.x, g.uvMax.y},
                               {g.uvMax.x, g.uvMax.y},
                               {g.uvMax.x, g.uvMin.y},
                               {g.uvMin.x, g.uvMin.y}};
      for (int k : {0, 1, 2, 0, 2, 3}) {
        const glm::vec3 p = origin + right * (corner[k].x * scale) + up * (corner[k].y * scale);
        // Colours and outline are repeated in each vertex rather than set as uniforms, which lets
        // labels of different looks share a draw call. The final 0 fills the spare float.
        out.insert(out.end(), {p.x, p.y, p.z, uv[k].x, uv[k].y, c.r, c.g, c.b, c.a, o.r, o.g, o.b,
                               o.a, outline, 0.0f});
      }
    }
  }

  FontRef defaultFont_;
  gpu::Stream stream_;
  std::vector<TextLabel*> labels_;
  std::map<const Font*, std::pair<FontRef, std::vector<float>>> byFont_;  // drawn in this order
};

}  // namespace

// The pass classes are local to this file, so other code gets them through these factories and
// owns the result.
std::unique_ptr<RenderPass> MakeBackgroundPass() {
  return std::make_unique<BackgroundPass>();
}
std::unique_ptr<RenderPass> MakeTrailPass() {
  return std::make_unique<TrailPass>();
}
std::unique_ptr<RenderPass> MakeParticlePass() {
  return std::make_unique<ParticlePass>();
}
std::unique_ptr<RenderPass> MakeLabelPass(FontRef defaultFont) {
  return std::make_unique<LabelPass>(std::move(defaultFont));
}

}  // namespace engine
