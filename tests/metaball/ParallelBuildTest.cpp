// Builds on several threads: the pool that runs the slabs, how layers are split into slabs,
// and builds whose grids are thinner than a slab, exactly one slab per thread, or started on
// several threads at once. (The random cases of ReferenceMatchTest and IncrementalSurfaceTest
// run on every thread count as well.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "metaball/detail/Slabs.h"
#include "metaball/detail/ThreadPool.h"
#include "reference/ReferenceBuild.h"

namespace metaball {
namespace {

using detail::Slab;
using detail::ThreadPool;
using testing::MeshesIdentical;

TEST(ThreadPool, RunsEveryTaskOnceAndNamesItsThread) {
  ThreadPool pool(4);
  for (int round = 0; round < 20; ++round) {  // the same workers, job after job
    std::vector<std::atomic<int>> runs(57);
    std::atomic<bool> threadsInRange{true};
    auto task = [&](int k, int thread) {
      ++runs[static_cast<std::size_t>(k)];
      if (thread < 0 || thread >= pool.Threads()) threadsInRange = false;
    };
    pool.Run(57, task);
    for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
    EXPECT_TRUE(threadsInRange);
  }
}

TEST(ThreadPool, AJobOfFewTasksRunsOnNoMoreThreadsThanItHasTasks) {
  ThreadPool pool(8);
  auto nothing = [](int, int) {};
  for (int round = 0; round < 50; ++round) {
    pool.Run(64, nothing);  // every worker awake and spinning
    const int count = 1 + round % 4;
    std::atomic<int> highest{0};
    auto task = [&](int, int thread) {
      for (int seen = highest.load(); thread > seen && !highest.compare_exchange_weak(seen, thread);) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // room for others to join
    };
    pool.Run(count, task);
    ASSERT_LT(highest.load(), count);
  }
}

TEST(ThreadPool, RethrowsAFailedTaskAfterTheOthersRan) {
  ThreadPool pool(3);
  std::atomic<int> ran{0};
  auto task = [&](int k, int) {
    ++ran;
    if (k == 5) throw std::runtime_error("task 5");
  };
  EXPECT_THROW(pool.Run(40, task), std::runtime_error);
  EXPECT_EQ(ran.load(), 40);
  auto fine = [&](int, int) { ++ran; };
  pool.Run(10, fine);  // still usable
  EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadPool, ARunInsideATaskOrFromAnotherThreadStillRunsEverything) {
  ThreadPool pool(4);
  std::atomic<int> inner{0}, outer{0};
  auto nested = [&](int, int thread) {
    ++outer;
    auto leaf = [&](int, int innerThread) {
      EXPECT_EQ(innerThread, 0);  // on the task's own thread
      ++inner;
    };
    pool.Run(3, leaf);
    (void)thread;
  };
  std::thread other([&] { pool.Run(8, nested); });
  pool.Run(8, nested);
  other.join();
  EXPECT_EQ(outer.load(), 16);
  EXPECT_EQ(inner.load(), 48);
}

TEST(Slabs, CoverEveryLayerOnceInOrder) {
  struct Case {
    int first, last, count, minThickness;
    std::size_t slabs;  // expected number
  };
  const Case cases[] = {
      {0, 0, 8, 4, 1},      // one layer
      {0, 2, 8, 4, 1},      // thinner than a slab
      {0, 31, 8, 4, 8},     // exactly the slabs asked for
      {0, 30, 8, 4, 7},     // one layer short of it: fewer, thicker slabs
      {5, 204, 15, 4, 15},  // a band not starting at 0
      {0, 99, 1, 4, 1},     // one thread
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " in " + std::to_string(c.count));
    const std::vector<Slab> slabs = detail::EvenSlabs(c.first, c.last, c.count, c.minThickness);
    ASSERT_EQ(slabs.size(), c.slabs);
    int next = c.first;
    for (const Slab& s : slabs) {
      EXPECT_EQ(s.first, next);
      EXPECT_GE(s.last - s.first + 1, std::min(c.minThickness, c.last - c.first + 1));
      next = s.last + 1;
    }
    EXPECT_EQ(next, c.last + 1);
  }
}

TEST(Slabs, CountFollowsThreadsAndGridSize) {
  EXPECT_EQ(detail::SlabCount(1, 2, 1e9, 1), 1);           // one thread: one slab, whatever the grid
  EXPECT_EQ(detail::SlabCount(8, 2, 1e9, 65536), 16);      // large grid: the slabs per thread
  EXPECT_EQ(detail::SlabCount(8, 2, 200000, 65536), 3);    // small grid: few slabs
  EXPECT_EQ(detail::SlabCount(8, 2, 1000, 65536), 1);
}

TEST(Slabs, BalancedSlabsShareTheWork) {
  // All the work in the middle third: the slabs there are thin, the others thick.
  std::vector<double> work(90, 1.0);
  for (int z = 30; z < 60; ++z) work[static_cast<std::size_t>(z)] = 100.0;
  const std::vector<Slab> slabs = detail::BalancedSlabs(0, 89, 6, work);
  ASSERT_EQ(slabs.size(), 6u);
  const double total = std::accumulate(work.begin(), work.end(), 0.0);
  int next = 0;
  for (const Slab& s : slabs) {
    ASSERT_EQ(s.first, next);
    ASSERT_GE(s.last, s.first);
    const double share = std::accumulate(work.begin() + s.first, work.begin() + s.last + 1, 0.0);
    EXPECT_LT(share, 2.0 * total / 6) << s.first << ".." << s.last;
    next = s.last + 1;
  }
  EXPECT_EQ(next, 90);
  // More slabs than layers: one layer each.
  EXPECT_EQ(detail::BalancedSlabs(0, 3, 8, std::vector<double>(4, 1.0)).size(), 4u);
}

TEST(Builder, ThreadCountIsASetting) {
  MetaballBuilder builder;
  EXPECT_EQ(builder.ThreadCount(), MetaballBuilder::MachineThreads());
  builder.SetThreadCount(3);
  EXPECT_EQ(builder.ThreadCount(), 3);
  builder.SetThreadCount(0);
  EXPECT_EQ(builder.ThreadCount(), MetaballBuilder::MachineThreads());
  builder.SetThreadCount(100000);
  EXPECT_EQ(builder.ThreadCount(), 256);
}

// A blob of balls filling bounds `depth` cells deep along z, on every thread count.
void ExpectSameOnEveryThreadCount(int depthCells, std::uint32_t seed) {
  SCOPED_TRACE("depth " + std::to_string(depthCells));
  std::mt19937 rng(seed);
  const float cell = 0.0625f;  // exact, so that the layer counts below are exact too
  const glm::vec3 center(0.0f), extent(0.6f, 0.5f, 0.5f * cell * static_cast<float>(depthCells));
  std::vector<testing::PointInfo> balls = testing::RandomBalls(rng, 12, 0.45f, 0.1f, 0.3f);
  for (testing::PointInfo& b : balls) b.center.z *= extent.z / 0.45f;
  const Mesh expected = reference::BuildMetaballMesh(center, extent, cell, balls, 0.2f, false, testing::kU,
                                                     testing::kV, testing::kNoOffset, true, true);
  reference::SampledField field = reference::SampleMetaballField(center, extent, cell, balls);
  const std::vector<float> powers = field.powers;
  const Mesh expectedGrid = reference::CreateImplicitSurfaceMesh(
      field.countX, field.countY, field.countZ, field.positions, field.powers, true, 0.2f, testing::kU, testing::kV,
      testing::kNoOffset);
  for (const int threads : testing::ThreadCounts()) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    MetaballBuilder& builder = testing::BuilderOn(threads);
    Mesh mesh;
    ASSERT_FALSE(builder
                     .BuildMetaballMesh(mesh, center, extent, cell, balls, 0.2f, false, testing::kU, testing::kV,
                                        testing::kNoOffset, true, true)
                     .has_value());
    EXPECT_TRUE(MeshesIdentical(mesh, expected));
    std::vector<float> p = powers;
    EXPECT_TRUE(MeshesIdentical(builder.CreateImplicitSurfaceMesh(field.countX, field.countY, field.countZ,
                                                                  field.positions, p, true, 0.2f, testing::kU,
                                                                  testing::kV, testing::kNoOffset),
                                expectedGrid));
  }
}

TEST(ParallelBuild, GridsThinnerThanASlab) {
  // The grid has 2 * (ceil(depth / 2) + 1) layers: 2, 4 and 6 here, fewer than a slab holds.
  for (const int depth : {0, 1, 3}) ExpectSameOnEveryThreadCount(depth, 11);
}

TEST(ParallelBuild, OneSlabPerThreadAndMore) {
  // 8 threads: 64 layers give a metaball build exactly one slab of 8 layers per thread (and
  // a density grid's count two of 4); 128 and 130 layers give two per thread and a remainder.
  for (const int depth : {62, 126, 128}) ExpectSameOnEveryThreadCount(depth, 12);
}

TEST(ParallelBuild, OutputRoomTooSmallOrTooLargeChangesNothing) {
  // A build reserves its output's room from the balls' own surfaces. Weak balls that make a
  // surface only together leave it with no room at all, and packed balls with far too much;
  // balls of negative density cut holes into the others' surfaces.
  struct Case {
    const char* name;
    float densityMin, densityMax, spread;
  };
  const Case cases[] = {
      {"weak balls, each below the threshold alone", 0.12f, 0.18f, 0.3f},
      {"packed balls", 1.0f, 1.0f, 0.12f},
      {"balls of both signs", -1.0f, 1.0f, 0.5f},
  };
  const glm::vec3 extent(0.75f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(21);
    const std::vector<testing::PointInfo> balls =
        testing::RandomBalls(rng, 60, c.spread, 0.1f, 0.3f, c.densityMin, c.densityMax);
    const Mesh expected = reference::BuildMetaballMesh({}, extent, 0.025f, balls, 0.2f, false, testing::kU,
                                                       testing::kV, testing::kNoOffset, true, true);
    EXPECT_GT(expected.positions.size(), 1000u);
    for (const int threads : testing::ThreadCounts()) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      Mesh mesh;
      ASSERT_FALSE(testing::BuilderOn(threads)
                       .BuildMetaballMesh(mesh, {}, extent, 0.025f, balls, 0.2f, false, testing::kU, testing::kV,
                                          testing::kNoOffset, true, true)
                       .has_value());
      EXPECT_TRUE(MeshesIdentical(mesh, expected));
    }
  }
}

TEST(ParallelBuild, BuildsStartedOnSeveralThreadsAtOnce) {
  std::mt19937 rng(13);
  const std::vector<testing::PointInfo> balls = testing::RandomBalls(rng, 20, 0.7f, 0.1f, 0.4f);
  const glm::vec3 extent(1.0f);
  Mesh expected;
  ASSERT_FALSE(testing::BuilderOn(1)
                   .BuildMetaballMesh(expected, {}, extent, 0.03f, balls, 0.3f, false, testing::kU, testing::kV,
                                      testing::kNoOffset, false, true)
                   .has_value());
  MetaballBuilder& shared = testing::BuilderOn(4);
  std::vector<Mesh> meshes(4);
  std::vector<std::thread> callers;
  for (Mesh& m : meshes) {
    callers.emplace_back([&] {
      for (int k = 0; k < 3; ++k) {
        (void)shared.BuildMetaballMesh(m, {}, extent, 0.03f, balls, 0.3f, false, testing::kU, testing::kV,
                                       testing::kNoOffset, false, true);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const Mesh& m : meshes) EXPECT_TRUE(MeshesIdentical(m, expected));
}

}  // namespace
}  // namespace metaball
