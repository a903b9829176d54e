// The streamed builds against the plain whole-grid reference: same vertices, same order,
// same triangles, bit for bit, over many random inputs, on every thread count of
// testing::ThreadCounts() (so that the slabs of a build join exactly whatever their number).

#include <gtest/gtest.h>

#include <limits>

#include "TestSupport.h"
#include "reference/ReferenceBuild.h"

namespace metaball {
namespace {

using testing::MeshesIdentical;
using testing::PointInfo;

struct BallsCase {
  glm::vec3 center, extent;
  float cellSize, threshold;
  bool reverse, skin, color;
  glm::vec3 uDir, vDir, uvOffset;
  std::vector<PointInfo> balls;
};

// Returns the number of vertices built.
std::size_t ExpectSameAsReference(const BallsCase& c) {
  std::vector<std::string> referenceErrors;
  const Mesh expected =
      reference::BuildMetaballMesh(c.center, c.extent, c.cellSize, c.balls, c.threshold, c.reverse,
                                   c.uDir, c.vDir, c.uvOffset, c.skin, c.color, &referenceErrors);
  for (const int threads : testing::ThreadCounts()) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    MetaballBuilder& builder = testing::BuilderOn(threads);
    testing::ErrorCapture errors(builder);
    Mesh mesh;
    EXPECT_FALSE(builder
                     .BuildMetaballMesh(mesh, c.center, c.extent, c.cellSize, c.balls, c.threshold,
                                        c.reverse, c.uDir, c.vDir, c.uvOffset, c.skin, c.color)
                     .has_value());
    EXPECT_TRUE(MeshesIdentical(mesh, expected));
    EXPECT_EQ(errors.lines, referenceErrors);
  }
  return expected.VertexCount();
}

glm::vec3 RandomVec(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  return {d(rng), d(rng), d(rng)};
}

TEST(ReferenceMatch, BuildMetaballMeshOnRandomBallSets) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> count(1, 10), coin(0, 1);
  std::uniform_real_distribution<float> cell(0.04f, 0.15f), threshold(-0.1f, 0.8f);
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    BallsCase c;
    c.center = RandomVec(rng, -0.3f, 0.3f);
    c.extent = RandomVec(rng, 0.4f, 1.0f);  // balls may reach beyond: cut surfaces
    c.cellSize = cell(rng);
    c.threshold = threshold(rng);
    c.reverse = coin(rng);
    c.skin = coin(rng);
    c.color = coin(rng);
    c.uDir = RandomVec(rng, -1, 1);
    c.vDir = RandomVec(rng, -1, 1);
    c.uvOffset = RandomVec(rng, -2, 2);
    c.balls = testing::RandomBalls(rng, count(rng), 0.9f, 0.1f, 0.7f, -0.5f, 2.0f);
    ExpectSameAsReference(c);
  }
}

TEST(ReferenceMatch, BuildMetaballMeshWithPowersExactlyAtTheThreshold) {
  // Ball centres on grid points give grid points whose power is exactly the density.
  BallsCase c{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0.125f,    1.0f,      false, true,
              true,      {1, 0, 0},          {0, 0, 1}, {0, 0, 0}, {}};
  c.balls = {PointInfo{{0, 0, 0}, 0.25f, 1.0f, {1, 0, 0}},
             PointInfo{{0.25f, 0, 0}, 0.375f, 1.0f, {0, 1, 0}},
             PointInfo{{-0.25f, 0.125f, 0}, 0.5f, 0.5f, {0, 0, 1}}};
  ExpectSameAsReference(c);
  c.threshold = 0.5f;
  c.reverse = true;
  ExpectSameAsReference(c);
}

TEST(ReferenceMatch, BuildMetaballMeshWithColoursThatAreNotFinite) {
  // A ball's infinite or undefined colour reaches the vertices it reaches, and no others.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  BallsCase c{{0, 0, 0}, {0.8f, 0.5f, 0.5f}, 0.06f,     0.2f,      false, false,
              true,      {1, 0, 0},          {0, 1, 0}, {0, 0, 0}, {}};
  c.balls = {PointInfo{{-0.3f, 0, 0}, 0.4f, 1.0f, {inf, 0.5f, nan}},
             PointInfo{{0.3f, 0, 0}, 0.4f, 1.0f, {0, 1, 0}}};
  ExpectSameAsReference(c);
}

TEST(ReferenceMatch, BuildMetaballMeshFarFromTheOrigin) {
  // Grid positions rounded to a float spacing of about a tenth of a cell.
  std::mt19937 rng(8);
  for (const glm::vec3 center :
       {glm::vec3(1.0e5f, -2.5e4f, 300.0f), glm::vec3(-6.0e4f, 0.0f, 0.0f)}) {
    BallsCase c{center, {0.7f, 0.6f, 0.5f}, 0.05f,     0.3f,      false, true,
                true,   {1, 0, 0},          {0, 1, 0}, {0, 0, 0}, {}};
    c.balls = testing::RandomBalls(rng, 6, 0.4f, 0.15f, 0.4f);
    for (PointInfo& b : c.balls) b.center += center;
    EXPECT_GT(ExpectSameAsReference(c), 100u);
  }
}

TEST(ReferenceMatch, BuildMetaballMeshAtTheVertexLimit) {
  std::mt19937 rng(99);
  BallsCase c{{0, 0, 0}, {1, 1, 1}, 0.02f,     0.1f,      false, true,
              true,      {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {}};
  c.balls = testing::RandomBalls(rng, 5000, 1.0f, 0.05f, 0.08f);
  EXPECT_EQ(ExpectSameAsReference(c), 299999u);
}

struct GridCase {
  int nx, ny, nz;
  std::vector<glm::vec3> positions;
  std::vector<float> powers;
};

GridCase RandomGrid(std::mt19937& rng, int nx, int ny, int nz, float threshold) {
  GridCase g{nx, ny, nz, {}, {}};
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f), power(0.0f, 1.0f);
  std::uniform_int_distribution<int> special(0, 9);
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        g.positions.emplace_back(x + jitter(rng), y + jitter(rng), z + jitter(rng));
        const int s = special(rng);
        // Now and then exactly on, or just above, the threshold.
        g.powers.push_back(s == 0 ? threshold : s == 1 ? threshold + 0.0004f : power(rng));
      }
    }
  }
  return g;
}

// Returns the number of vertices built.
std::size_t ExpectGridSameAsReference(const GridCase& g, float threshold, bool reverse) {
  std::vector<float> referencePowers = g.powers;
  const glm::vec3 u(0.3f, 0.1f, -0.2f), v(0.0f, 1.0f, 0.5f), offset(1.0f, 2.0f, 3.0f);
  const Mesh expected = reference::CreateImplicitSurfaceMesh(
      g.nx, g.ny, g.nz, g.positions, referencePowers, reverse, threshold, u, v, offset);
  for (const int threads : testing::ThreadCounts()) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<float> powers = g.powers;
    const Mesh mesh = testing::BuilderOn(threads).CreateImplicitSurfaceMesh(
        g.nx, g.ny, g.nz, g.positions, powers, reverse, threshold, u, v, offset);
    EXPECT_TRUE(MeshesIdentical(mesh, expected));
    EXPECT_TRUE(testing::SameBits(powers, referencePowers));
  }
  return expected.VertexCount();
}

TEST(ReferenceMatch, CreateImplicitSurfaceMeshOnRandomGrids) {
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int> dim(1, 17), coin(0, 1);
  std::uniform_real_distribution<float> threshold(0.2f, 0.8f);
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const float t = threshold(rng);
    ExpectGridSameAsReference(RandomGrid(rng, dim(rng), dim(rng), dim(rng), t), t, coin(rng));
  }
}

// The position map of a grid given by its axes, laid out as callers lay out theirs.
std::vector<glm::vec3> MapOf(const GridAxes& axes) {
  std::vector<glm::vec3> map;
  for (const float z : axes.z)
    for (const float y : axes.y)
      for (const float x : axes.x) map.emplace_back(x, y, z);
  return map;
}

// Builds on `axes` give the reference mesh of their position map, on every thread count.
void ExpectAxesSameAsReference(const GridAxes& axes, const std::vector<float>& powers, float threshold,
                               bool reverse) {
  const std::vector<glm::vec3> map = MapOf(axes);
  std::vector<float> referencePowers = powers;
  const glm::vec3 u(0.3f, 0.1f, -0.2f), v(0.0f, 1.0f, 0.5f), offset(1.0f, 2.0f, 3.0f);
  const auto nx = static_cast<int>(axes.x.size()), ny = static_cast<int>(axes.y.size()),
             nz = static_cast<int>(axes.z.size());
  const Mesh expected =
      reference::CreateImplicitSurfaceMesh(nx, ny, nz, map, referencePowers, reverse, threshold, u, v, offset);
  for (const int threads : testing::ThreadCounts()) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<float> built = powers;
    EXPECT_TRUE(MeshesIdentical(
        testing::BuilderOn(threads).CreateImplicitSurfaceMesh(axes, built, reverse, threshold, u, v, offset),
        expected));
    EXPECT_TRUE(testing::SameBits(built, referencePowers));
  }
}

TEST(ReferenceMatch, CreateImplicitSurfaceMeshOnAxesGivesTheMeshOfTheirPositionMap) {
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> dim(1, 19), coin(0, 1);
  std::uniform_real_distribution<float> threshold(0.2f, 0.8f), step(0.2f, 3.0f);
  // Spacings as callers choose them (unit, 1/99, tiny, uneven by axis), origins near and
  // far from zero, and axes spaced at will.
  const glm::vec3 spacings[] = {glm::vec3(1.0f), glm::vec3(1.0f / 99.0f), glm::vec3(1.0e-3f),
                                glm::vec3(0.1f, 0.37f, 2.5f), glm::vec3(-0.25f, 0.5f, 1.0f / 3.0f)};
  const glm::vec3 origins[] = {glm::vec3(0.0f), glm::vec3(-0.99f), glm::vec3(1.0e5f, -2.5e4f, 300.0f)};
  for (int k = 0; k < 30; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const int nx = dim(rng), ny = dim(rng), nz = dim(rng);
    GridAxes axes;
    if (k % 6 == 5) {  // increasing, spaced at will
      for (const auto& [axis, count] : {std::pair{&axes.x, nx}, std::pair{&axes.y, ny}, std::pair{&axes.z, nz}}) {
        float at = -1.0f;
        for (int i = 0; i < count; ++i) axis->push_back(at += step(rng));
      }
    } else {
      axes = GridAxes::Regular(nx, ny, nz, origins[k % 3], spacings[k % 5]);
    }
    const float t = threshold(rng);
    ExpectAxesSameAsReference(axes, RandomGrid(rng, nx, ny, nz, t).powers, t, coin(rng));
  }
}

TEST(ReferenceMatch, RegularAxesHoldThePointsOfAnEvenlySpacedMap) {
  // A sampled metaball field (smooth surfaces, several slabs) on the map the sampling lays
  // out, against the same powers on regular axes.
  std::mt19937 rng(616);
  const std::vector<PointInfo> balls = testing::RandomBalls(rng, 8, 0.6f, 0.2f, 0.5f);
  const glm::vec3 center(0.1f, 0.0f, -0.1f), extent(0.9f, 0.8f, 1.0f);
  const float cell = 1.0f / 33.0f;
  reference::SampledField field = reference::SampleMetaballField(center, extent, cell, balls);
  const GridAxes axes = GridAxes::Regular(field.countX, field.countY, field.countZ, field.positions.front(),
                                          glm::vec3(cell));
  ASSERT_TRUE(testing::SameBits(MapOf(axes), field.positions));
  ExpectAxesSameAsReference(axes, field.powers, 0.25f, false);
}

TEST(ReferenceMatch, CreateImplicitSurfaceMeshWhereInsideEndsSitOnTheThreshold) {
  // At a threshold of 1e5, threshold + 0.001 rounds back to the threshold: inside points
  // exactly on it stay there, their edges have no crossing and get no vertex, and the cubes
  // that would use those edges are left out.
  std::mt19937 rng(77);
  const float t = 100000.0f;
  GridCase g{19, 8, 23, {}, {}};  // deep enough for several slabs
  std::uniform_int_distribution<int> pick(0, 2);
  for (int z = 0; z < g.nz; ++z) {
    for (int y = 0; y < g.ny; ++y) {
      for (int x = 0; x < g.nx; ++x) {
        g.positions.emplace_back(x, y, z);
        const int k = pick(rng);
        g.powers.push_back(k == 0 ? t : k == 1 ? t + 0.0625f : t - 0.0625f);
      }
    }
  }
  const std::size_t vertices = ExpectGridSameAsReference(g, t, false);
  EXPECT_GT(vertices, 100u);
}

TEST(ReferenceMatch, CreateImplicitSurfaceMeshAtTheVertexLimit) {
  std::mt19937 rng(5);
  // Noise crosses the threshold on about half of all edges: the limit falls mid-grid.
  EXPECT_EQ(ExpectGridSameAsReference(RandomGrid(rng, 67, 61, 59, 0.5f), 0.5f, true), 299999u);
}

TEST(ReferenceMatch, DensityGridOfASampledFieldGivesTheMetaballMesh) {
  std::mt19937 rng(4242);
  for (int k = 0; k < 10; ++k) {
    const std::vector<PointInfo> balls = testing::RandomBalls(rng, 6, 0.6f, 0.2f, 0.6f);
    const glm::vec3 center(0.1f, 0.0f, -0.1f), extent(0.9f, 0.8f, 1.0f);
    reference::SampledField field = reference::SampleMetaballField(center, extent, 0.05f, balls);
    const Mesh fromGrid = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        field.countX, field.countY, field.countZ, field.positions, field.powers, false, 0.25f,
        testing::kU, testing::kV, testing::kNoOffset);
    Mesh fromBalls;
    ASSERT_FALSE(MetaballBuilder::Instance()
                     .BuildMetaballMesh(fromBalls, center, extent, 0.05f, balls, 0.25f, false,
                                        testing::kU, testing::kV, testing::kNoOffset, false, false)
                     .has_value());
    ASSERT_FALSE(fromBalls.indices.empty());
    EXPECT_TRUE(MeshesIdentical(fromGrid, fromBalls));
  }
}

}  // namespace
}  // namespace metaball
