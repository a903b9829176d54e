// The liquid pass: every active LiquidSurface's frame geometry (surfaces and
// spheres) in one vertex stream, one indexed draw call per surface, between
// the opaque and the transparent meshes (water in front of the liquid blends
// over it; the liquid blends over what lies behind it).

#include <GLES3/gl3.h>

#include "engine/render/LiquidSurface.h"
#include "engine/render/MeshBuilders.h"
#include "engine/render/RenderPass.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

constexpr int kFloats = 10;  // position 3, normal 3, colour 4

class LiquidPass final : public RenderPass {
 public:
  // Spheres stand in for single balls at a ball's size on a phone: 16 x 12 is
  // round to the eye there and keeps a pile of fallback spheres cheap.
  LiquidPass() : sphere_(MakeSphere(1.0f, 16, 12)) {}

  Status Create(gpu::Device& gpu) override {
    return CreateStream(gpu, stream_, {3, 3, 4}, "liquid");
  }
  void Release() override { stream_.Release(); }

  void Collect(FrameContext& frame) override {
    vertices_.clear();
    indices_.clear();
    runs_.clear();
    surfaces_.clear();
    frame.scene.FindComponents(surfaces_);
    const LiquidView view{frame.view.viewProj, frame.view.cameraPosition};
    for (LiquidSurface* surface : surfaces_) {
      if (!surface->IsActiveAndEnabled() || surface->Source() == nullptr) continue;
      const std::size_t first = indices_.size();
      const LiquidGeometry& geometry = surface->Prepare(view);
      AppendSurface(geometry);
      for (const LiquidSphere& s : geometry.spheres) AppendSphere(s);
      if (indices_.size() > first) runs_.push_back({surface, first, indices_.size() - first});
    }
  }

  void Draw(FrameContext& frame) override {
    if (runs_.empty()) return;
    gpu::Program* p = frame.gpu.shaders.Get("liquid");
    if (p == nullptr) return;
    frame.Use(*p);
    stream_.Fill(vertices_.data(), vertices_.size() * sizeof(float));
    stream_.FillIndices(indices_.data(), indices_.size());
    const GLint rim = glGetUniformLocation(p->id, "u_RimColor");
    const GLint gloss = glGetUniformLocation(p->id, "u_Gloss");
    const GLint thin = glGetUniformLocation(p->id, "u_ThinAlpha");
    for (const Run& d : runs_) {
      glUniform4fv(rim, 1, &d.surface->rimColor.r);
      glUniform1f(gloss, d.surface->gloss);
      glUniform1f(thin, d.surface->thinAlpha);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.count), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(d.first * sizeof(std::uint32_t)));
      ++frame.stats.drawCalls;
      frame.stats.triangles += static_cast<std::int64_t>(d.count / 3);
    }
    glBindVertexArray(0);
  }

 private:
  struct Run {
    const LiquidSurface* surface;
    std::size_t first, count;  ///< its run of indices_
  };

  void AppendVertex(const glm::vec3& p, const glm::vec3& n, const glm::vec4& c) {
    const float v[kFloats] = {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a};
    vertices_.insert(vertices_.end(), v, v + kFloats);
  }

  [[nodiscard]] std::uint32_t NextVertex() const {
    return static_cast<std::uint32_t>(vertices_.size() / kFloats);
  }

  void AppendSurface(const LiquidGeometry& g) {
    const std::uint32_t base = NextVertex();
    const std::size_t n = g.positions.size();
    if (g.normals.size() != n || g.colors.size() != n) return;  // a source's slip: skip, never read past
    for (std::size_t i = 0; i < n; ++i) AppendVertex(g.positions[i], g.normals[i], g.colors[i]);
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3)
      if (g.indices[t] < n && g.indices[t + 1] < n && g.indices[t + 2] < n)
        for (int k = 0; k < 3; ++k) indices_.push_back(base + g.indices[t + k]);
  }

  void AppendSphere(const LiquidSphere& s) {
    const std::uint32_t base = NextVertex();
    for (std::size_t i = 0; i < sphere_.positions.size(); ++i)
      AppendVertex(s.center + sphere_.positions[i] * s.radius, sphere_.normals[i], s.color);
    for (std::uint32_t i : sphere_.indices) indices_.push_back(base + i);
  }

  Mesh sphere_;  // unit radius
  gpu::Stream stream_;
  std::vector<LiquidSurface*> surfaces_;
  std::vector<float> vertices_;
  std::vector<std::uint32_t> indices_;
  std::vector<Run> runs_;
};

}  // namespace

std::unique_ptr<RenderPass> MakeLiquidPass() {
  return std::make_unique<LiquidPass>();
}

}  // namespace engine
