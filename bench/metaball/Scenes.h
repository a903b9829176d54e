#pragma once
// The benchmark fields: 64 or 512 balls from a fixed seed in bounds of half-size 1, on
// sample grids of 128^3 or 200^3 points.

#include <metaball/MetaballBuilder.h>

#include <random>
#include <vector>

namespace metaball::bench {

using PointInfo = MetaballBuilder::MetaballPointInfo;

struct Scene {
  std::vector<PointInfo> balls;
  glm::vec3 center{0.0f};
  glm::vec3 extent{1.0f};
  float cellSize = 0.0f;
  float threshold = 0.25f;
};

/// `ballCount` balls; `gridPoints` points per axis (even), e.g. 128 or 200.
inline Scene MakeScene(int ballCount, int gridPoints) {
  Scene scene;
  // count = 2 * (ceil(extent / cell) + 1) points per axis.
  scene.cellSize = 1.0f / static_cast<float>(gridPoints / 2 - 1);
  std::mt19937 rng(static_cast<unsigned>(1000 + ballCount));
  // Fewer balls are larger, so that both sets give surfaces of similar size.
  const float rMin = ballCount <= 64 ? 0.18f : 0.09f;
  const float rMax = ballCount <= 64 ? 0.32f : 0.16f;
  std::uniform_real_distribution<float> pos(-0.65f, 0.65f), rad(rMin, rMax), col(0.0f, 1.0f);
  scene.balls.resize(static_cast<std::size_t>(ballCount));
  for (PointInfo& b : scene.balls) {
    b.center = {pos(rng), pos(rng), pos(rng)};
    b.radius = rad(rng);
    b.density = 1.0f;
    b.baseColor = {col(rng), col(rng), col(rng)};
  }
  return scene;
}

}  // namespace metaball::bench
