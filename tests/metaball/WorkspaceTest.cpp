// The working memory a builder keeps between metaball builds: builds of similar size
// allocate nothing once it has grown, on any thread count and with any attributes; builds of
// other sizes in between change no result; and it is given back once the builds have long
// been small, or when asked.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TestSupport.h"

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
