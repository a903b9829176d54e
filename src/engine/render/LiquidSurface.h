#pragma once
// Liquid: a surface rebuilt every drawn frame by whoever owns it (the balls'
// stream), drawn by the renderer's liquid pass with a glossy, rimmed material.
//
// The renderer asks each active LiquidSurface's source for the frame's
// geometry once per frame it draws, after the frame's view is known and
// before anything is drawn, so the source meshes only what the camera sees
// and headless runs mesh nothing. The geometry is world space and its arrays
// keep their room between frames.

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/Color.h"
#include "engine/render/Mesh.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {

/// What a liquid source sees of the frame it is drawn in.
struct LiquidView {
  glm::mat4 viewProj{1.0f};
  glm::vec3 cameraPosition{0.0f};

  /// False when `box` lies wholly outside the view (see InFrustum).
  [[nodiscard]] bool Sees(const Bounds& box) const { return InFrustum(viewProj, box); }
};

/// A ball of the liquid drawn as a sphere of its own, with the liquid's material.
struct LiquidSphere {
  glm::vec3 center{0.0f};
  float radius = 0.0f;
  glm::vec4 color{1.0f};
};

/// One frame of liquid, in world space: triangles (outward winding, unit
/// normals, RGBA colours per vertex) and spheres.
struct LiquidGeometry {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> colors;
  std::vector<std::uint32_t> indices;
  std::vector<LiquidSphere> spheres;

  /// Empties every array, keeping its room.
  void Clear();
  [[nodiscard]] std::size_t VertexCount() const { return positions.size(); }
};

/// Fills a liquid's geometry for a frame (implemented by the liquid's owner).
class LiquidSource {
 public:
  /// Replaces `out` (cleared by the caller) with what the frame seen through
  /// `view` draws. Runs on the renderer's thread inside Renderer::Render.
  virtual void PrepareLiquid(const LiquidView& view, LiquidGeometry& out) = 0;

 protected:
  ~LiquidSource() = default;
};

/// The liquid material and the geometry its source fills. The source (a
/// component on the same object, usually) registers itself with SetSource and
/// must outlive it or call SetSource(nullptr).
class LiquidSurface final : public Component {
 public:
  /// The thin darker band along the silhouette; its alpha is its strength (0..1).
  Color rimColor{0.12f, 0.16f, 0.32f, 0.55f};
  /// Strength of the glossy highlight (0: none, 1: a bright white spot).
  float gloss = 0.7f;
  /// Opacity where the liquid is thinnest (its silhouette), 0..1; 1 in the middle.
  float thinAlpha = 0.78f;

  template <class V>
  void Fields(V& v) {
    v("rimColor", rimColor);
    v("gloss", gloss);
    v("thinAlpha", thinAlpha);
  }

  void SetSource(LiquidSource* source) { source_ = source; }
  [[nodiscard]] LiquidSource* Source() const { return source_; }

  // For the renderer.
  /// Clears the geometry and has the source fill it for `view`.
  LiquidGeometry& Prepare(const LiquidView& view);
  [[nodiscard]] const LiquidGeometry& Geometry() const { return geometry_; }

 private:
  LiquidSource* source_ = nullptr;
  LiquidGeometry geometry_;
};

}  // namespace engine
