#pragma once
// The benchmark fields: balls from a fixed seed on a sample grid of 200^3 points, at two
// spacings (1, and 1/99 with bounds of half-size 1), with few large or many small balls and
// thresholds of 0.15 and 0.25. Radii are given in grid cells.

#include <metaball/MetaballBuilder.h>

#include <random>
#include <span>
#include <vector>

namespace metaball::bench {

using PointInfo = MetaballBuilder::MetaballPointInfo;

/// One benchmark field.
struct FieldSpec {
  const char* name;
  int balls;
  float radiusMin, radiusMax;  ///< in grid cells
  float threshold;
  float cellSize;
};

inline constexpr int kGridPoints = 200;

/// The fields, by the index the benchmarks take as their `field` argument.
inline constexpr FieldSpec kFields[] = {
    {"64 balls, radii 18-32 cells, threshold 0.25, spacing 1/99", 64, 18.0f, 32.0f, 0.25f, 1.0f / 99.0f},
    {"512 balls, radii 9-16 cells, threshold 0.25, spacing 1/99", 512, 9.0f, 16.0f, 0.25f, 1.0f / 99.0f},
    {"64 balls, radii 12-30 cells, threshold 0.15, spacing 1", 64, 12.0f, 30.0f, 0.15f, 1.0f},
    {"512 balls, radii 6-15 cells, threshold 0.15, spacing 1", 512, 6.0f, 15.0f, 0.15f, 1.0f},
};
inline constexpr int kFieldCount = static_cast<int>(std::size(kFields));

struct Scene {
  std::vector<PointInfo> balls;
  glm::vec3 center{0.0f};
  glm::vec3 extent{1.0f};
  float cellSize = 0.0f;
  float threshold = 0.25f;
};

/// The balls and bounds of field `index`: the grid has kGridPoints points per axis
/// (count = 2 * (ceil(extent / cell) + 1)), the ball centres lie within 65% of the extent.
inline Scene MakeScene(int index) {
  const FieldSpec& f = kFields[index];
  Scene scene;
  scene.cellSize = f.cellSize;
  scene.threshold = f.threshold;
  scene.extent = glm::vec3(static_cast<float>(kGridPoints / 2 - 1) * f.cellSize);
  std::mt19937 rng(static_cast<unsigned>(1000 + f.balls));
  const float spread = 0.65f * scene.extent.x;
  std::uniform_real_distribution<float> pos(-spread, spread), rad(f.radiusMin * f.cellSize, f.radiusMax * f.cellSize),
      col(0.0f, 1.0f);
  scene.balls.resize(static_cast<std::size_t>(f.balls));
  for (PointInfo& b : scene.balls) {
    b.center = {pos(rng), pos(rng), pos(rng)};
    b.radius = rad(rng);
    b.density = 1.0f;
    b.baseColor = {col(rng), col(rng), col(rng)};
  }
  return scene;
}

}  // namespace metaball::bench
