// The working memory a builder keeps between builds: metaball builds of similar size
// allocate nothing once it has grown, on any thread count and with any attributes; builds of
// other sizes or of density grids in between change no result; and it is given back once the
// builds have long been small, or when asked. (Density builds that allocate nothing once it
// has grown: tests/metaball/scene/DensitySurfaceTest.cpp, with the sculpting brushes.)

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TestSupport.h"
#include "reference/ReferenceBuild.h"

namespace metaball {
namespace {

using testing::MeshesIdentical;
using testing::PointInfo;

// Frame `frame` of an animation of `start` that repeats every 8 frames: each ball drifts on
// a small loop of its own.
std::vector<PointInfo> Frame(const std::vector<PointInfo>& start, int frame) {
  std::vector<PointInfo> balls = start;
  for (std::size_t k = 0; k < balls.size(); ++k) {
    const float phase = 0.785398f * static_cast<float>(frame % 8) + static_cast<float>(k);
    balls[k].center += 0.02f * glm::vec3(std::cos(phase), std::sin(phase), 0.5f * std::sin(2.0f * phase));
  }
  return balls;
}

std::optional<std::string> Build(const MetaballBuilder& builder, Mesh& mesh, const std::vector<PointInfo>& balls,
                                 float extent, float cell, bool skin, bool color) {
  return builder.BuildMetaballMesh(mesh, {}, glm::vec3(extent), cell, balls, 0.3f, false, testing::kU, testing::kV,
                                   testing::kNoOffset, skin, color);
}

TEST(Workspace, BuildsOfSimilarSizeAllocateNothingOnceItHasGrown) {
  struct Case {
    int threads;
    bool skin, color;
  };
  const Case cases[] = {{1, false, false}, {1, true, true},  {2, false, true},
                        {4, false, false}, {4, true, false}, {4, true, true}};
  std::mt19937 rng(21);
  const std::vector<PointInfo> start = testing::RandomBalls(rng, 16, 0.6f, 0.15f, 0.4f);
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + (c.skin ? ", skin" : "") + (c.color ? ", colour" : ""));
    MetaballBuilder builder;
    builder.SetThreadCount(c.threads);
    builder.SetMinSlabPoints(1);  // small grids split into slabs too
    Mesh mesh;
    // The first round of frames grows the workspace and the mesh; the second must find room.
    for (int f = 0; f < 8; ++f) ASSERT_FALSE(Build(builder, mesh, Frame(start, f), 1.0f, 0.04f, c.skin, c.color));
    std::vector<std::vector<PointInfo>> frames;
    for (int f = 8; f < 16; ++f) frames.push_back(Frame(start, f));
    const long before = enginetest::Allocations();
    for (const std::vector<PointInfo>& balls : frames) (void)Build(builder, mesh, balls, 1.0f, 0.04f, c.skin, c.color);
    EXPECT_EQ(enginetest::Allocations() - before, 0);
    EXPECT_GT(mesh.TriangleCount(), 1000u);
  }
}

TEST(Workspace, BuildsOfOtherSizesInBetweenChangeNoResult) {
  std::mt19937 rng(22);
  const std::vector<PointInfo> balls = testing::RandomBalls(rng, 12, 0.5f, 0.15f, 0.35f);
  // A large grid, a small one and a thin one between two builds of the same grid.
  struct Grid {
    float extent, cell;
  };
  const Grid grids[] = {{1.0f, 0.05f}, {1.4f, 0.02f}, {0.6f, 0.08f}, {1.0f, 0.3f}, {1.0f, 0.05f}};
  for (const int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    MetaballBuilder& kept = testing::BuilderOn(threads);
    for (const Grid& g : grids) {
      SCOPED_TRACE("cell " + std::to_string(g.cell));
      MetaballBuilder fresh;
      fresh.SetThreadCount(threads);
      fresh.SetMinSlabPoints(1);
      Mesh expected, mesh;
      ASSERT_FALSE(Build(fresh, expected, balls, g.extent, g.cell, true, true));
      ASSERT_FALSE(Build(kept, mesh, balls, g.extent, g.cell, true, true));
      EXPECT_TRUE(MeshesIdentical(mesh, expected));
    }
  }
}

// Density-grid builds use the same workspace (the threads' polygoniser arrays among it):
// metaball and density builds of other sizes taking turns change neither kind's result.
TEST(Workspace, DensityBuildsInBetweenChangeNoResult) {
  std::mt19937 rng(24);
  const std::vector<PointInfo> balls = testing::RandomBalls(rng, 12, 0.5f, 0.15f, 0.35f);
  const float cells[] = {0.05f, 0.02f, 0.1f, 0.05f};
  for (const int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    MetaballBuilder kept;
    kept.SetThreadCount(threads);
    kept.SetMinSlabPoints(1);
    for (const float cell : cells) {
      SCOPED_TRACE("cell " + std::to_string(cell));
      MetaballBuilder fresh;
      fresh.SetThreadCount(threads);
      fresh.SetMinSlabPoints(1);
      reference::SampledField field =
          reference::SampleMetaballField({}, glm::vec3(1.0f), cell, balls);
      std::vector<float> powers = field.powers;  // a build raises the powers it is given
      const Mesh expected = fresh.CreateImplicitSurfaceMesh(
          field.countX, field.countY, field.countZ, field.positions, field.powers, false, 0.3f,
          testing::kU, testing::kV, testing::kNoOffset);
      EXPECT_GT(fresh.WorkspaceBytes(), 0u) << "a density build's memory is kept";
      const Mesh mesh = kept.CreateImplicitSurfaceMesh(
          field.countX, field.countY, field.countZ, field.positions, powers, false, 0.3f,
          testing::kU, testing::kV, testing::kNoOffset);
      EXPECT_TRUE(MeshesIdentical(mesh, expected));
      // A metaball build on a grid of another size in between.
      Mesh balled, balledFresh;
      ASSERT_FALSE(Build(fresh, balledFresh, balls, 1.0f, 1.5f * cell, true, true));
      ASSERT_FALSE(Build(kept, balled, balls, 1.0f, 1.5f * cell, true, true));
      EXPECT_TRUE(MeshesIdentical(balled, balledFresh));
    }
    kept.ReleaseWorkspace();
    EXPECT_EQ(kept.WorkspaceBytes(), 0u);
  }
}

// An update of one grid after a whole build of another of the same size: what the workspace
// kept of that build (its row states among it) must not stand in for this grid's.
TEST(Workspace, AnUpdateAfterABuildOfAnotherGridChangesNoResult) {
  std::mt19937 rng(25);
  const std::vector<PointInfo> ballsA = testing::RandomBalls(rng, 10, 0.5f, 0.15f, 0.35f);
  const std::vector<PointInfo> ballsB = testing::RandomBalls(rng, 10, 0.5f, 0.15f, 0.35f);
  const auto sample = [](const std::vector<PointInfo>& balls) {
    return reference::SampleMetaballField({}, glm::vec3(1.0f), 0.04f, balls);
  };
  for (const int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    MetaballBuilder& kept = testing::BuilderOn(threads);
    reference::SampledField a = sample(ballsA), b = sample(ballsB);
    const auto build = [&](reference::SampledField& f, ImplicitSurfaceLayers& layers) {
      return kept.CreateImplicitSurfaceMesh(f.countX, f.countY, f.countZ, f.positions, f.powers,
                                            false, 0.3f, testing::kU, testing::kV,
                                            testing::kNoOffset, layers);
    };
    ImplicitSurfaceLayers layersA, layersB;
    const Mesh before = build(a, layersA);
    (void)build(b, layersB);
    // A few middle layers of the first grid made stronger.
    const int z0 = a.countZ / 2 - 2, z1 = a.countZ / 2 + 1;
    const auto layer = static_cast<std::size_t>(a.countX) * static_cast<std::size_t>(a.countY);
    for (std::size_t i = layer * static_cast<std::size_t>(z0);
         i < layer * static_cast<std::size_t>(z1 + 1); ++i)
      a.powers[i] *= 1.5f;
    std::vector<float> powers = a.powers;
    const Mesh expected = testing::BuilderOn(1).CreateImplicitSurfaceMesh(
        a.countX, a.countY, a.countZ, a.positions, powers, false, 0.3f, testing::kU, testing::kV,
        testing::kNoOffset);
    const ImplicitSurfaceMeshView previous{before.positions, before.normals, before.uvs,
                                           before.indices};
    const Mesh updated = kept.UpdateImplicitSurfaceMesh(
        a.countX, a.countY, a.countZ, a.positions, a.powers, false, 0.3f, testing::kU, testing::kV,
        testing::kNoOffset, previous, z0, z1, layersA);
    EXPECT_LT(layersA.redoneLayers, a.countZ);
    EXPECT_TRUE(MeshesIdentical(updated, expected));
  }
}

TEST(Workspace, IsGivenBackOnceBuildsHaveLongBeenSmallOrWhenAsked) {
  std::mt19937 rng(23);
  const std::vector<PointInfo> balls = testing::RandomBalls(rng, 8, 0.5f, 0.2f, 0.4f);
  MetaballBuilder builder;
  builder.SetThreadCount(2);
  Mesh mesh;
  const auto build = [&](float cell, int times) {
    for (int k = 0; k < times; ++k) ASSERT_FALSE(Build(builder, mesh, balls, 1.0f, cell, true, true));
  };
  build(0.015f, 1);  // 136^3 points
  const std::size_t large = builder.WorkspaceBytes();
  build(0.1f, 1);  // 24^3
  EXPECT_EQ(builder.WorkspaceBytes(), large);  // kept for a while

  // The builder reviews its memory every 64 builds: the first review still saw the large
  // build, the second (the 128th build) saw only small ones.
  build(0.1f, 126);
  EXPECT_EQ(builder.WorkspaceBytes(), 0u);
  build(0.1f, 1);
  const std::size_t small = builder.WorkspaceBytes();
  EXPECT_GT(small, 0u);
  EXPECT_LT(small * 10, large);
  build(0.1f, 200);
  EXPECT_EQ(builder.WorkspaceBytes(), small);  // builds of one size keep theirs

  builder.ReleaseWorkspace();
  EXPECT_EQ(builder.WorkspaceBytes(), 0u);
  build(0.015f, 1);
  EXPECT_EQ(builder.WorkspaceBytes(), large);
}

}  // namespace
}  // namespace metaball
