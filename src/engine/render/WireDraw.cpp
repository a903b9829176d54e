/*
 * Breaks shapes into line segments and queues them as vertex pairs in lines_. Box, Sphere and
 * MeshEdges transform their points first and then go through Line, which keeps the vertex count
 * even, as a line list needs. None of them tests the enabled flag; callers do that by drawing only
 * through a non-null FindWireDraw result.
 */
#include "engine/render/WireDraw.h"

#include <glm/gtc/constants.hpp>

#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

namespace engine {

void WireDraw::Line(const glm::vec3& a, const glm::vec3& b, const Color& color) {
  lines_.push_back({a, color});
  lines_.push_back({b, color});
}

void WireDraw::Box(const glm::vec3& center, const glm::vec3& size, const Color& color, const glm::mat4& transform) {
  const glm::vec3 h = size * 0.5f;
  glm::vec3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the positive side in x, y and z: corner 5 is (+x, -y, +z).
    const glm::vec3 local = center + glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z);
    c[i] = glm::vec3(transform * glm::vec4(local, 1.0f));
  }
  // Edges join corners whose numbers differ in one bit: four along x, then four along y, then four
  // along z.
  const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges) Line(c[e[0]], c[e[1]], color);
}

void WireDraw::Sphere(const glm::vec3& center, float radius, const Color& color, const glm::mat4& transform) {
  constexpr int kSegments = 32;
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 previous{};
    // Runs to kSegments inclusive: 33 points give 32 lines, and the last point returns to the
    // first to close the circle.
    for (int i = 0; i <= kSegments; ++i) {
      const float a = glm::two_pi<float>() * static_cast<float>(i) / kSegments;
      glm::vec3 p(0.0f);
      p[(axis + 1) % 3] = std::cos(a) * radius;
      p[(axis + 2) % 3] = std::sin(a) * radius;
      const glm::vec3 world = glm::vec3(transform * glm::vec4(center + p, 1.0f));
      if (i > 0) Line(previous, world, color);
      previous = world;
    }
  }
}

void WireDraw::MeshEdges(const Mesh& mesh, const Color& color, const glm::mat4& transform) {
  const auto at = [&](std::uint32_t i) { return glm::vec3(transform * glm::vec4(mesh.positions[i], 1.0f)); };
  // Adding 2 to t, instead of subtracting from the unsigned size, keeps an empty index list from
  // wrapping around; a leftover index or two is ignored.
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
    if (a >= mesh.positions.size() || b >= mesh.positions.size() || c >= mesh.positions.size()) continue;
    Line(at(a), at(b), color);
    Line(at(b), at(c), color);
    Line(at(c), at(a), color);
  }
}

WireDraw* FindWireDraw(const Scene& scene) {
  Renderer* renderer = scene.Find<Renderer>();
  return renderer != nullptr && renderer->Wire().Enabled() ? &renderer->Wire() : nullptr;
}

}  // namespace engine
