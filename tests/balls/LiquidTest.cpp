// The liquid look: groups split by distance, a lone ball meshed as its own
// sphere, groups out of view skipped, the budget's fallback to spheres without
// a gap (the farthest groups first), frames that allocate nothing once grown,
// and the player's switch over the balls' own renderers.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "AllocationCounter.h"
#include "GameWorld.h"
#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/LiquidMesher.h"
#include "balls/LiquidRenderer.h"
#include "engine/render/Render.h"

namespace {

constexpr float kRadius = 0.18f;  // the game's balls
const glm::vec4 kYellow{1.0f, 0.82f, 0.25f, 1.0f};

/// A view of the box [-half, half]^3 around `center`, the camera in front of it.
engine::LiquidView ViewOf(glm::vec3 center, float half) {
  const glm::mat4 move = glm::translate(glm::mat4(1.0f), -center);
  return {glm::ortho(-half, half, -half, half, -half, half) * move, center - glm::vec3(0.0f, 0.0f, 2.0f * half)};
}
const engine::LiquidView kSeesAll = ViewOf(glm::vec3(0.0f), 100.0f);

/// `count` balls in a row along x from `start`, `spacing` ball radii apart.
std::vector<LiquidBall> Row(int count, glm::vec3 start, float spacing, float radius = kRadius) {
  std::vector<LiquidBall> balls;
  for (int i = 0; i < count; ++i)
    balls.push_back({start + glm::vec3(spacing * radius * static_cast<float>(i), 0.0f, 0.0f), radius, kYellow});
  return balls;
}

int GroupCount(const LiquidMesher& mesher) {
  const std::span<const int> groups = mesher.GroupOf();
  return static_cast<int>(std::set<int>(groups.begin(), groups.end()).size());
}

TEST(LiquidMesher, ALoneBallLooksLikeItsSphere) {
  struct Case {
    glm::vec3 center;
    float radius;
  };
  for (const Case& c : {Case{{0.0f, 0.0f, 0.0f}, kRadius}, Case{{3.31f, -7.07f, 0.0f}, kRadius},
                        Case{{-12.5f, 40.2f, 0.3f}, 0.5f}, Case{{0.04f, 0.11f, 0.0f}, 0.06f}}) {
    LiquidMesher mesher;
    engine::LiquidGeometry out;
    const LiquidBall ball{c.center, c.radius, kYellow};
    mesher.Build(std::span(&ball, 1), kSeesAll, out);
    ASSERT_EQ(mesher.LastFrame().meshedGroups, 1);
    ASSERT_GT(out.indices.size(), 0u);
    EXPECT_TRUE(out.spheres.empty());
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& p : out.positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    const float diameter = 2.0f * c.radius;
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_NEAR(hi[axis] - lo[axis], diameter, 0.05f * diameter) << "axis " << axis << ", r " << c.radius;
      EXPECT_NEAR((hi[axis] + lo[axis]) * 0.5f, c.center[axis], 0.05f * diameter) << "axis " << axis;
    }
    // The surface takes the ball's colour, and its normals point away from the centre.
    for (std::size_t i = 0; i < out.positions.size(); ++i) {
      EXPECT_NEAR(glm::length(glm::vec3(out.colors[i] - kYellow)), 0.0f, 1e-4f);
      EXPECT_GT(glm::dot(out.normals[i], out.positions[i] - c.center), 0.0f);
    }
    // Outward winding: each triangle's face normal agrees with its vertices' normals.
    for (std::size_t t = 0; t + 2 < out.indices.size(); t += 3) {
      const glm::vec3 a = out.positions[out.indices[t]], b = out.positions[out.indices[t + 1]],
                      d = out.positions[out.indices[t + 2]];
      EXPECT_GE(glm::dot(glm::cross(b - a, d - a), out.normals[out.indices[t]]), 0.0f);
    }
  }
}

TEST(LiquidMesher, GroupsSplitWhereTheBallsInfluencesStopOverlapping) {
  // Influences reach two radii: centres closer than four radii share a group.
  struct Case {
    const char* name;
    std::vector<LiquidBall> balls;
    int groups;
  };
  std::vector<LiquidBall> twoRows = Row(5, {0.0f, 0.0f, 0.0f}, 2.0f);
  for (const LiquidBall& b : Row(5, {0.0f, 5.0f * kRadius, 0.0f}, 2.0f)) twoRows.push_back(b);
  std::vector<LiquidBall> mixed = {{{0.0f, 0.0f, 0.0f}, 0.5f, kYellow}, {{1.3f, 0.0f, 0.0f}, 0.2f, kYellow}};
  const Case cases[] = {
      {"touching", Row(2, {0, 0, 0}, 2.0f), 1},
      {"just within reach", Row(2, {0, 0, 0}, 3.9f), 1},
      {"just out of reach", Row(2, {0, 0, 0}, 4.1f), 2},
      {"a long chain", Row(40, {-3, 1, 0}, 3.0f), 1},
      {"beads far apart", Row(6, {-3, 1, 0}, 9.0f), 6},
      {"two rows five radii apart", twoRows, 2},
      {"a big and a small ball", mixed, 1},  // 1.3 < 2 * (0.5 + 0.2)
  };
  for (const Case& c : cases) {
    LiquidMesher mesher;
    mesher.settings.budgetMs = 1e9f;  // every group meshed, however busy the machine
    engine::LiquidGeometry out;
    mesher.Build(c.balls, kSeesAll, out);
    EXPECT_EQ(GroupCount(mesher), c.groups) << c.name;
    EXPECT_EQ(mesher.LastFrame().groups, c.groups) << c.name;
    EXPECT_EQ(mesher.LastFrame().meshedBalls, static_cast<int>(c.balls.size())) << c.name;
  }
}

TEST(LiquidMesher, GroupsAreThoseOfEveryPairOfBallsCompared) {
  // Random piles of mixed radii across cell borders and both signs of x and y, grouped as
  // comparing every pair of balls groups them.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const float spread : {0.5f, 2.0f, 8.0f}) {
    std::vector<LiquidBall> balls;
    for (int i = 0; i < 300; ++i)
      balls.push_back({{spread * (2.0f * unit(random) - 1.0f), spread * (2.0f * unit(random) - 1.0f),
                        0.2f * unit(random)},
                       0.05f + 0.2f * unit(random), kYellow});
    LiquidMesher mesher;
    mesher.settings.budgetMs = 0.0f;  // grouping only
    engine::LiquidGeometry out;
    mesher.Build(balls, kSeesAll, out);
    std::vector<int> root(balls.size());
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&](int i) {
      while (root[i] != i) i = root[i];
      return i;
    };
    for (std::size_t i = 0; i < balls.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        const float touch = mesher.settings.reach * (balls[i].radius + balls[j].radius);
        const glm::vec3 d = balls[i].center - balls[j].center;
        if (glm::dot(d, d) < touch * touch) root[find(static_cast<int>(i))] = find(static_cast<int>(j));
      }
    const std::span<const int> group = mesher.GroupOf();
    for (std::size_t i = 0; i < balls.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        ASSERT_EQ(group[i] == group[j], find(static_cast<int>(i)) == find(static_cast<int>(j)))
            << "spread " << spread << ", balls " << i << " and " << j;
  }
}

TEST(LiquidMesher, LeavesOutBallsItCannotDrawAndGroupsOutOfView) {
  std::vector<LiquidBall> balls = Row(3, {0, 0, 0}, 2.0f);           // in view
  for (const LiquidBall& b : Row(3, {50, 0, 0}, 2.0f)) balls.push_back(b);  // out of view
  balls.push_back({{1, 1, 0}, 0.0f, kYellow});
  balls.push_back({{1, std::nanf(""), 0}, kRadius, kYellow});
  LiquidMesher mesher;
  engine::LiquidGeometry out;
  mesher.Build(balls, ViewOf({0, 0, 0}, 5.0f), out);
  const LiquidMesher::Stats& s = mesher.LastFrame();
  EXPECT_EQ(s.groups, 2);
  EXPECT_EQ(s.meshedBalls, 3);
  EXPECT_EQ(s.hiddenBalls, 3);
  EXPECT_EQ(mesher.GroupOf()[6], -1);
  EXPECT_EQ(mesher.GroupOf()[7], -1);
  for (const glm::vec3& p : out.positions) EXPECT_LT(p.x, 5.0f);
}

// Twelve blobs of ten balls, one behind another from the camera.
std::vector<LiquidBall> Blobs() {
  std::vector<LiquidBall> balls;
  for (int blob = 0; blob < 12; ++blob)
    for (const LiquidBall& b : Row(10, {-1.0f, 3.0f * static_cast<float>(blob), 0.0f}, 2.0f)) balls.push_back(b);
  return balls;
}

TEST(LiquidMesher, PastTheBudgetTheFarthestGroupsAreSpheresAndEveryBallIsDrawn) {
  const std::vector<LiquidBall> balls = Blobs();
  const engine::LiquidView view = ViewOf({0, 15, 0}, 30.0f);  // the camera sits in front of blob 5
  for (const float budget : {0.0f, 0.05f, 0.3f, 1e9f}) {
    LiquidMesher mesher;
    mesher.settings.budgetMs = budget;
    engine::LiquidGeometry out;
    mesher.Build(balls, view, out);
    const LiquidMesher::Stats& s = mesher.LastFrame();
    SCOPED_TRACE("budget " + std::to_string(budget) + " ms");
    EXPECT_EQ(s.meshedBalls + s.sphereBalls, static_cast<int>(balls.size()));
    EXPECT_EQ(s.meshedGroups + s.fallbackGroups, 12);
    ASSERT_EQ(out.spheres.size(), static_cast<std::size_t>(s.sphereBalls));
    if (budget == 0.0f) {
      EXPECT_EQ(s.meshedGroups, 0);
    }
    if (budget == 1e9f) {
      EXPECT_EQ(s.sphereBalls, 0);
    }
    EXPECT_EQ(out.indices.empty(), s.meshedGroups == 0);

    // A sphere stands for each ball of a group past the budget, all of them
    // farther from the camera than any group meshed.
    std::set<int> sphereGroups;
    float nearestSphere = 1e9f;
    for (const engine::LiquidSphere& sphere : out.spheres) {
      const auto at = std::find_if(balls.begin(), balls.end(), [&](const LiquidBall& b) { return b.center == sphere.center; });
      ASSERT_NE(at, balls.end());
      EXPECT_EQ(sphere.radius, kRadius);
      sphereGroups.insert(mesher.GroupOf()[at - balls.begin()]);
      nearestSphere = std::min(nearestSphere, std::abs(sphere.center.y - 15.0f));
    }
    EXPECT_EQ(static_cast<int>(sphereGroups.size()), s.fallbackGroups);
    for (std::size_t i = 0; i < balls.size(); ++i) {
      if (!sphereGroups.contains(mesher.GroupOf()[i])) {
        EXPECT_LE(std::abs(balls[i].center.y - 15.0f), nearestSphere + 0.01f);
      }
    }
  }
}

TEST(LiquidMesher, GroupsOfMoreBallsMeshWithLargerCells) {
  const LiquidMesher mesher;
  EXPECT_FLOAT_EQ(mesher.CellSize(1, kRadius), mesher.settings.cellOfOne * kRadius);
  float last = 0.0f;
  for (const int n : {1, 2, 10, 40, 150, 300}) {
    const float cell = mesher.CellSize(n, kRadius);
    EXPECT_GE(cell, last) << n;
    EXPECT_LE(cell, mesher.settings.cellMax * kRadius) << n;
    last = cell;
  }
  EXPECT_GT(mesher.CellSize(300, kRadius), mesher.CellSize(1, kRadius));
}

TEST(LiquidMesher, AFrameAllocatesNothingOnceItsArraysHaveGrown) {
  // Frames that only move the balls (the moves repeat every three frames): the liquid's own
  // work (grouping, ordering, the geometry's arrays) with every group past the budget, and
  // that work with every group meshed, on one thread and on four.
  struct Case {
    const char* name;
    float budgetMs;
    int threads;
  };
  const Case cases[] = {{"spheres", 0.0f, 1}, {"meshed", 1e9f, 1}, {"meshed on 4 threads", 1e9f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LiquidBall> balls = Blobs();
    LiquidMesher mesher(c.threads);
    mesher.settings.budgetMs = c.budgetMs;
    engine::LiquidGeometry out;
    const auto frame = [&](int f) {
      for (std::size_t i = 0; i < balls.size(); ++i)
        balls[i].center.x += 0.01f * static_cast<float>((static_cast<int>(i) + f) % 3 - 1);
      out.Clear();
      mesher.Build(balls, kSeesAll, out);
    };
    for (int f = 0; f < 3; ++f) frame(f);
    const long before = enginetest::Allocations();
    for (int f = 3; f < 30; ++f) frame(f);
    EXPECT_EQ(enginetest::Allocations() - before, 0);
    EXPECT_EQ(mesher.LastFrame().meshedGroups, c.budgetMs > 0.0f ? 12 : 0);
  }
}

TEST(LiquidMesher, ThreadsMeshTheSameSurface) {
  std::vector<LiquidBall> balls = Row(150, {-10, 0, 0}, 1.0f);
  LiquidMesher one(1), four(4);
  one.settings.budgetMs = four.settings.budgetMs = 1e9f;  // both meshed, however busy the machine
  engine::LiquidGeometry a, b;
  one.Build(balls, kSeesAll, a);
  four.Build(balls, kSeesAll, b);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.indices, b.indices);
}

// ---------------------------------------------------------------- in a scene

constexpr const char* kScene = R"({"objects": [
  {"name": "Balls", "components": [{"type": "BallController"}, {"type": "LiquidSurface"},
                                   {"type": "LiquidRenderer", "balls": "#Balls/BallController"}]},
  {"template": "templates/ball.json", "name": "A", "transform": {"position": [0, 0, 0], "scale": [0.36, 0.36, 0.36]}},
  {"template": "templates/ball.json", "name": "B", "transform": {"position": [0.3, 0, 0], "scale": [0.36, 0.36, 0.36]}},
  {"template": "templates/ball.json", "name": "C", "transform": {"position": [0, -5, 0], "scale": [0.36, 0.36, 0.36]}}]})";

class LiquidRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.Load(kScene));
    for (const char* name : {"A", "B", "C"}) {
      Floater& ball = w.Get<Floater>(name);
      ball.Init({}, nullptr, false);
      ball.OnLevelInit();
      balls.push_back(&ball);
    }
    w.Get<BallController>("Balls").OnLevelInit(balls);
    w.Get<LiquidRenderer>("Balls").budgetMs = 1e9f;  // every group meshed, however busy the machine
  }
  engine::LiquidGeometry& Draw() { return w.Get<engine::LiquidSurface>("Balls").Prepare(kSeesAll); }

  gametest::World w{gametest::GameAssets()};
  std::vector<Floater*> balls;
};

TEST_F(LiquidRendererTest, ThePlayersSwitchTakesTheBallsFromTheirRenderersToTheLiquidAndBack) {
  w.Step();
  for (Floater* ball : balls) EXPECT_FALSE(ball->mrr->Enabled());
  const engine::LiquidGeometry& on = Draw();
  EXPECT_GT(on.indices.size(), 0u);
  EXPECT_EQ(w.Get<LiquidRenderer>("Balls").Mesher().LastFrame().meshedGroups, 2);

  w.settings.SetLiquid(false);
  w.Step();
  for (Floater* ball : balls) EXPECT_TRUE(ball->mrr->Enabled());
  const engine::LiquidGeometry& off = Draw();
  EXPECT_TRUE(off.indices.empty());
  EXPECT_TRUE(off.spheres.empty());
  EXPECT_EQ(w.prefs.GetInt(engine::PlayerSettings::kLiquidKey, -1), 0);
}

TEST_F(LiquidRendererTest, BallsInTheFinalPipeAreSpheresAndHiddenBallsAreNotDrawn) {
  balls[2]->inFinalPipe = true;
  balls[1]->Object().SetActive(false);
  w.Step();
  const engine::LiquidGeometry& g = Draw();
  ASSERT_EQ(g.spheres.size(), 1u);
  EXPECT_EQ(g.spheres[0].center, balls[2]->GetTransform().Position());
  EXPECT_NEAR(g.spheres[0].radius, 0.18f, 1e-6f);
  EXPECT_EQ(w.Get<LiquidRenderer>("Balls").LastBalls().size(), 1u);  // A alone is meshed
  // The ball's colour: the gradient at its value (1 floats: the light end).
  EXPECT_NEAR(glm::length(g.spheres[0].color - balls[2]->gradColor.Evaluate(1.0f).ToVec4()), 0.0f, 1e-5f);
}

TEST_F(LiquidRendererTest, AHeadlessRunMeshesNothing) {
  w.Step(10);  // no renderer asks
  EXPECT_EQ(w.Get<LiquidRenderer>("Balls").Mesher().LastFrame().groups, 0);
  EXPECT_TRUE(w.Get<engine::LiquidSurface>("Balls").Geometry().positions.empty());
}

}  // namespace
