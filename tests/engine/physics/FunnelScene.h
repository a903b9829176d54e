#pragma once
// The funnel scene shared by the tests and the benchmark: spheres dropped in
// a block above a square funnel of four slanted static boxes, a trigger volume
// across the funnel's neck and a bin below. Bullet-free, so that both our
// layer and a plain Bullet build can be made from the same description.

#include <cmath>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <vector>

namespace engine::test {

inline const glm::quat kNoRotation(1.0f, 0.0f, 0.0f, 0.0f);  // glm's quat{} is not initialised

struct BoxSpec {
  glm::vec3 centre{0.0f};
  glm::vec3 size{1.0f};  // full extents
  glm::quat rotation = kNoRotation;
};

struct FunnelLayout {
  std::vector<BoxSpec> walls;  // funnel and bin, static
  BoxSpec trigger;             // across the neck
  std::vector<glm::vec3> spheres;
  float radius = 0.2f;
  float mass = 1.0f;
};

/// `count` spheres of radius 0.2 m on a 20 x 20 grid per layer (0.45 m apart,
/// layers from y = 7 up, a little jitter from a fixed generator); the neck is
/// 2 m square at y = 0, the top 12 m square at y = 6; the trigger is a
/// 2.4 x 0.5 x 2.4 box just under the neck; the bin floor is at y = -10.
inline FunnelLayout MakeFunnel(int count) {
  FunnelLayout f;
  const float neck = 1.0f, top = 6.0f, height = 6.0f, thickness = 0.2f;
  const float run = top - neck;
  const float length = std::sqrt(run * run + height * height);
  const float slope = std::atan2(height, run);
  // Centre of a wall: the middle of its inner edge, pushed out by half its thickness.
  const float cx = (neck + top) * 0.5f + std::sin(slope) * thickness * 0.5f;
  const float cy = height * 0.5f - std::cos(slope) * thickness * 0.5f;
  const glm::vec3 size(length, thickness, 2.0f * top + 1.0f);
  const glm::vec3 z(0, 0, 1), x(1, 0, 0), y(0, 1, 0);
  f.walls.push_back({{cx, cy, 0}, size, glm::angleAxis(slope, z)});
  f.walls.push_back({{-cx, cy, 0}, size, glm::angleAxis(-slope, z)});
  const glm::quat quarter = glm::angleAxis(glm::half_pi<float>(), y);
  f.walls.push_back({{0, cy, cx}, size, glm::angleAxis(-slope, x) * quarter});
  f.walls.push_back({{0, cy, -cx}, size, glm::angleAxis(slope, x) * quarter});
  // The bin.
  const float floorY = -10.0f, half = 6.0f, wall = 0.5f, wallHeight = 8.0f;
  f.walls.push_back({{0, floorY - wall * 0.5f, 0},
                     {2 * half + 2 * wall, wall, 2 * half + 2 * wall},
                     kNoRotation});
  f.walls.push_back({{half + wall * 0.5f, floorY + wallHeight * 0.5f, 0},
                     {wall, wallHeight, 2 * half},
                     kNoRotation});
  f.walls.push_back({{-half - wall * 0.5f, floorY + wallHeight * 0.5f, 0},
                     {wall, wallHeight, 2 * half},
                     kNoRotation});
  f.walls.push_back({{0, floorY + wallHeight * 0.5f, half + wall * 0.5f},
                     {2 * half, wallHeight, wall},
                     kNoRotation});
  f.walls.push_back({{0, floorY + wallHeight * 0.5f, -half - wall * 0.5f},
                     {2 * half, wallHeight, wall},
                     kNoRotation});
  f.trigger = {{0, -0.75f, 0}, {2.4f, 0.5f, 2.4f}, kNoRotation};

  std::uint32_t state = 12345u;
  auto jitter = [&] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.04f;
  };
  const int perRow = 20;
  const float spacing = 0.45f;
  for (int i = 0; i < count; ++i) {
    const int layer = i / (perRow * perRow);
    const int ix = i % perRow, iz = (i / perRow) % perRow;
    const float px = (static_cast<float>(ix) - (perRow - 1) * 0.5f) * spacing + jitter();
    const float pz = (static_cast<float>(iz) - (perRow - 1) * 0.5f) * spacing + jitter();
    f.spheres.emplace_back(px, 7.0f + static_cast<float>(layer) * spacing, pz);
  }
  return f;
}

}  // namespace engine::test
