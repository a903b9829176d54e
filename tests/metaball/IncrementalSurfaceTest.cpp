// UpdateImplicitSurfaceMesh: after powers change in a band of layers, the spliced mesh must
// equal a whole CreateImplicitSurfaceMesh of the same powers bit for bit, and leave the
// power map classified the same way, on any number of threads (each random sequence updates
// on one thread count of testing::ThreadCounts(), the whole builds run on one thread).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "TestSupport.h"

namespace metaball {
namespace {

using testing::MeshesIdentical;
using testing::SameBits;

struct Grid {
  int nx, ny, nz;
  std::vector<glm::vec3> positions;
  std::vector<float> power;

  [[nodiscard]] std::size_t Index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * (y + static_cast<std::size_t>(ny) * z);
  }
};

// A grid with jittered positions (vertices interpolate the stored positions) and one blob.
Grid MakeGrid(std::mt19937& rng, int nx, int ny, int nz) {
  Grid g{nx, ny, nz, {}, {}};
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        g.positions.emplace_back(x + jitter(rng), y + jitter(rng), z + jitter(rng));
        const float d = glm::length(glm::vec3(x - nx * 0.5f, y - ny * 0.5f, z - nz * 0.5f));
        g.power.push_back(std::clamp(1.0f - d / (0.35f * static_cast<float>(std::min({nx, ny, nz}))), 0.0f, 1.0f));
      }
  return g;
}

// One random edit of layers [z0, z1] (clamped to the grid); returns the layers it spans.
std::pair<int, int> RandomEdit(std::mt19937& rng, Grid& g, float threshold) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> kindOf(0, 9);
  const int kind = kindOf(rng);
  // Centres reach past both z edges so that bands get clipped there.
  const float cx = unit(rng) * g.nx, cy = unit(rng) * g.ny, cz = unit(rng) * (g.nz + 6) - 3;
  const float r = 1.0f + unit(rng) * 0.15f * g.nz;
  int z0 = static_cast<int>(std::floor(cz - r)), z1 = static_cast<int>(std::ceil(cz + r));
  if (kind == 8) z0 = 0, z1 = g.nz - 1;  // the whole grid
  z0 = std::max(z0, 0);
  z1 = std::min(z1, g.nz - 1);
  const float scale = unit(rng) < 0.5f ? 1.0f : -1.0f;
  for (int z = z0; z <= z1; ++z)
    for (int y = 0; y < g.ny; ++y)
      for (int x = 0; x < g.nx; ++x) {
        float& p = g.power[g.Index(x, y, z)];
        const float d = glm::length(glm::vec3(x - cx, y - cy, z - cz));
        const bool inBox = std::abs(x - cx) < r && std::abs(y - cy) < r && std::abs(z - cz) < r;
        switch (kind) {
          case 0:
          case 1:  // soft sphere, add or subtract
            if (d < r) p = std::clamp(p + scale * std::min(1.0f, (r - d) / 1.5f), 0.0f, 1.0f);
            break;
          case 2:
          case 3:  // hard box
            if (inBox) p = std::clamp(p + scale, 0.0f, 1.0f);
            break;
          case 4:  // fill the band
            p = 1.0f;
            break;
          case 5:  // empty the band
            p = 0.0f;
            break;
          case 6:  // noise: many small pieces
            if (inBox) p = unit(rng);
            break;
          case 7:  // powers on and just above the threshold
            if (d < r) p = threshold + 0.0005f * std::floor(unit(rng) * 3.0f);
            break;
          default:  // whole grid: fill, empty or blob again
            p = scale > 0 ? (unit(rng) < 0.5f ? 1.0f : 0.0f) : p * 0.5f;
            break;
        }
      }
  if (unit(rng) < 0.1f) return {z1 + 1, z1};  // nothing reported changed: only when nothing did
  return {z0, z1};
}

struct Params {
  bool reverse;
  float threshold;
  glm::vec3 u, v, offset;
};

TEST(IncrementalSurface, RandomEditsMatchWholeBuilds) {
  std::mt19937 rng(20240611);
  const std::vector<int> threadCounts = testing::ThreadCounts();
  const MetaballBuilder& whole1 = testing::BuilderOn(1);
  int sequences = 0, updates = 0, partial = 0;
  for (int seq = 0; seq < 60; ++seq, ++sequences) {
    const int threads = threadCounts[static_cast<std::size_t>(seq) % threadCounts.size()];
    const MetaballBuilder& builder = testing::BuilderOn(threads);
    std::uniform_int_distribution<int> side(6, 24), depth(24, 48);
    Grid incremental = MakeGrid(rng, side(rng), side(rng), depth(rng));
    const Params params{seq % 2 == 1, 0.3f + 0.05f * static_cast<float>(seq % 5),
                        {1.0f, 0.1f * static_cast<float>(seq % 3), 0.0f}, {0.0f, 1.0f, 0.2f},
                        {0.5f, -0.25f, static_cast<float>(seq)}};
    Grid whole = incremental;
    ImplicitSurfaceLayers layers;
    Mesh mesh = builder.CreateImplicitSurfaceMesh(incremental.nx, incremental.ny, incremental.nz,
                                                  incremental.positions, incremental.power, params.reverse,
                                                  params.threshold, params.u, params.v, params.offset, layers);
    for (int step = 0; step < 12; ++step, ++updates) {
      Grid before = incremental;
      const auto [z0, z1] = RandomEdit(rng, incremental, params.threshold);
      if (z0 > z1) incremental.power = before.power;  // an empty range promises no change
      whole.power = incremental.power;
      const ImplicitSurfaceMeshView view{mesh.positions, mesh.normals, mesh.uvs, mesh.indices};
      Mesh next = builder.UpdateImplicitSurfaceMesh(incremental.nx, incremental.ny, incremental.nz,
                                                    incremental.positions, incremental.power, params.reverse,
                                                    params.threshold, params.u, params.v, params.offset, view,
                                                    z0, z1, layers);
      partial += layers.redoneLayers < incremental.nz;
      const Mesh expected = whole1.CreateImplicitSurfaceMesh(whole.nx, whole.ny, whole.nz, whole.positions,
                                                             whole.power, params.reverse, params.threshold,
                                                             params.u, params.v, params.offset);
      ASSERT_TRUE(MeshesIdentical(next, expected)) << "sequence " << seq << " step " << step << " threads "
                                                   << threads;
      ASSERT_TRUE(SameBits(incremental.power, whole.power)) << "sequence " << seq << " step " << step;
      mesh = std::move(next);
    }
  }
  // Most updates must really have been partial, or the test proves nothing.
  EXPECT_GT(partial, updates / 2) << partial << " of " << updates << " in " << sequences << " sequences";
}

// Noise added band by band crosses the vertex limit, then is removed band by band.
TEST(IncrementalSurface, VertexLimitFallsBackToWholeBuilds) {
  std::mt19937 rng(77);
  const MetaballBuilder& builder = testing::BuilderOn(MetaballBuilder::MachineThreads());
  Grid g = MakeGrid(rng, 72, 72, 64);
  Grid whole = g;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  ImplicitSurfaceLayers layers;
  Mesh mesh = builder.CreateImplicitSurfaceMesh(g.nx, g.ny, g.nz, g.positions, g.power, false, 0.5f,
                                                testing::kU, testing::kV, testing::kNoOffset, layers);
  bool reached = false, validAgain = false;
  for (int step = 0; step < 16; ++step) {
    const int band = step < 8 ? step : 15 - step;
    const int z0 = band * 8, z1 = z0 + 7;
    for (int z = z0; z <= z1; ++z)
      for (int y = 0; y < g.ny; ++y)
        for (int x = 0; x < g.nx; ++x) g.power[g.Index(x, y, z)] = step < 8 ? unit(rng) : 0.0f;
    whole.power = g.power;
    const ImplicitSurfaceMeshView view{mesh.positions, mesh.normals, mesh.uvs, mesh.indices};
    Mesh next = builder.UpdateImplicitSurfaceMesh(g.nx, g.ny, g.nz, g.positions, g.power, false, 0.5f,
                                                  testing::kU, testing::kV, testing::kNoOffset, view, z0, z1,
                                                  layers);
    const Mesh expected = testing::BuilderOn(1).CreateImplicitSurfaceMesh(
        whole.nx, whole.ny, whole.nz, whole.positions, whole.power, false, 0.5f, testing::kU, testing::kV,
        testing::kNoOffset);
    ASSERT_TRUE(MeshesIdentical(next, expected)) << "step " << step;
    ASSERT_TRUE(SameBits(g.power, whole.power)) << "step " << step;
    reached = reached || next.VertexCount() + 1 >= static_cast<std::size_t>(MetaballBuilder::MaxVertexCount());
    validAgain = validAgain || (reached && layers.valid && layers.redoneLayers < g.nz);
    mesh = std::move(next);
  }
  EXPECT_TRUE(reached);
  EXPECT_TRUE(validAgain);  // below the limit again, updates are partial again
}

// Updates on a grid given by its axes splice the same mesh as updates on the position map of
// those points, and record the same layers, over random edits of evenly spaced grids.
TEST(IncrementalSurface, UpdatesOnAxesGiveTheUpdatesOfTheirPositionMap) {
  struct Spacing {
    glm::vec3 origin, step;
  };
  const Spacing spacings[] = {{glm::vec3(0.0f), glm::vec3(1.0f)},
                              {glm::vec3(-0.99f), glm::vec3(1.0f / 99.0f)},
                              {glm::vec3(1e5f, -2.5e4f, 300.0f), glm::vec3(0.1f, 0.37f, 2.5f)}};
  std::mt19937 rng(4711);
  const std::vector<int> threadCounts = testing::ThreadCounts();
  for (int seq = 0; seq < 12; ++seq) {
    const Spacing& spacing = spacings[static_cast<std::size_t>(seq) % std::size(spacings)];
    const int threads = threadCounts[static_cast<std::size_t>(seq) % threadCounts.size()];
    const MetaballBuilder& builder = testing::BuilderOn(threads);
    std::uniform_int_distribution<int> side(6, 20), depth(24, 40);
    Grid g = MakeGrid(rng, side(rng), side(rng), depth(rng));
    const GridAxes axes = GridAxes::Regular(g.nx, g.ny, g.nz, spacing.origin, spacing.step);
    for (int z = 0; z < g.nz; ++z)
      for (int y = 0; y < g.ny; ++y)
        for (int x = 0; x < g.nx; ++x) g.positions[g.Index(x, y, z)] = {axes.x[x], axes.y[y], axes.z[z]};
    const bool reverse = seq % 2 == 1;
    const float threshold = 0.3f + 0.05f * static_cast<float>(seq % 4);
    Grid onAxes = g;
    ImplicitSurfaceLayers mapLayers, axesLayers;
    Mesh map = builder.CreateImplicitSurfaceMesh(g.nx, g.ny, g.nz, g.positions, g.power, reverse, threshold,
                                                 testing::kU, testing::kV, testing::kNoOffset, mapLayers);
    Mesh onGrid = builder.CreateImplicitSurfaceMesh(axes, onAxes.power, reverse, threshold, testing::kU, testing::kV,
                                                    testing::kNoOffset, axesLayers);
    ASSERT_TRUE(MeshesIdentical(onGrid, map)) << "sequence " << seq;
    for (int step = 0; step < 10; ++step) {
      const Grid before = g;
      const auto [z0, z1] = RandomEdit(rng, g, threshold);
      if (z0 > z1) g.power = before.power;
      onAxes.power = g.power;
      const ImplicitSurfaceMeshView mapView{map.positions, map.normals, map.uvs, map.indices};
      const ImplicitSurfaceMeshView axesView{onGrid.positions, onGrid.normals, onGrid.uvs, onGrid.indices};
      Mesh nextMap = builder.UpdateImplicitSurfaceMesh(g.nx, g.ny, g.nz, g.positions, g.power, reverse, threshold,
                                                       testing::kU, testing::kV, testing::kNoOffset, mapView, z0, z1,
                                                       mapLayers);
      Mesh nextAxes = builder.UpdateImplicitSurfaceMesh(axes, onAxes.power, reverse, threshold, testing::kU,
                                                        testing::kV, testing::kNoOffset, axesView, z0, z1, axesLayers);
      ASSERT_TRUE(MeshesIdentical(nextAxes, nextMap)) << "sequence " << seq << " step " << step;
      ASSERT_TRUE(SameBits(onAxes.power, g.power)) << "sequence " << seq << " step " << step;
      ASSERT_EQ(axesLayers.redoneLayers, mapLayers.redoneLayers);
      ASSERT_EQ(axesLayers.vertexStart, mapLayers.vertexStart);
      ASSERT_EQ(axesLayers.indexStart, mapLayers.indexStart);
      map = std::move(nextMap);
      onGrid = std::move(nextAxes);
    }
  }
}

}  // namespace
}  // namespace metaball
