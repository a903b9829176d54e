#pragma once
// Wire drawing for authoring overlays: lines, boxes, spheres and mesh edges in
// world space, queued during a frame and drawn over the scene when the overlay
// is on (a key in the window, a flag or the scene's "render": {"wire": true}).
//
//   if (WireDraw* wire = FindWireDraw(GetScene())) wire->Box(center, size, Color{1, 1, 1});
//
// FindWireDraw returns null when the overlay is off or nothing renders
// (headless runs), so authoring code costs nothing there.

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Color.h"

namespace engine {

class Mesh;
class Scene;

class WireDraw {
 public:
  void Line(const glm::vec3& a, const glm::vec3& b, const Color& color);
  /// An axis-aligned box of `size` around `center`, then moved by `transform`.
  void Box(const glm::vec3& center, const glm::vec3& size, const Color& color,
           const glm::mat4& transform = glm::mat4(1.0f));
  /// Three circles of `radius` around `center` (in the frame of `transform`).
  void Sphere(const glm::vec3& center, float radius, const Color& color,
              const glm::mat4& transform = glm::mat4(1.0f));
  /// Every triangle edge of `mesh`, moved by `transform`.
  void MeshEdges(const Mesh& mesh, const Color& color, const glm::mat4& transform = glm::mat4(1.0f));

  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  /// Also outline every renderer's bounds while enabled.
  bool showBounds = true;

  struct Vertex {
    glm::vec3 position;
    Color color;
  };
  /// Line list, two vertices per line. Cleared after each drawn frame.
  [[nodiscard]] const std::vector<Vertex>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<Vertex> lines_;
  bool enabled_ = false;
};

/// The scene's wire drawing while the overlay is on, else null.
[[nodiscard]] WireDraw* FindWireDraw(const Scene& scene);

}  // namespace engine
