// The ball pool: growth by ten, first-in first-out, returns and the reset.

#include <gtest/gtest.h>

#include <string>

#include "GameWorld.h"
#include "balls/BallPull.h"
#include "balls/Floater.h"

namespace {

/// A pool holding `n` stored balls under an inactive container.
std::string PoolScene(int n) {
  // Builds two comma-separated lists side by side, the child objects and the references to their
  // Floater components, so both hold the same names in the same order and Stored0 heads the queue.
  std::string balls, refs;
  for (int i = 0; i < n; ++i) {
    // The comma goes before each entry but the first, as JSON allows no trailing one; with n = 0
    // both lists stay empty.
    if (i) {
      balls += ",";
      refs += ",";
    }
    balls +=
        R"({"template": "templates/ball_pooled.json", "name": "Stored)" + std::to_string(i) + "\"}";
    refs += "\"#Stored" + std::to_string(i) + "/Floater\"";
  }
  return R"({"objects": [
    {"name": "Pool", "components": [{"type": "BallPull", "ballTemplate": "templates/ball_pooled.json",
      "parent": "#Parking", "pool": [)" +
         refs + R"(]}]},
    {"name": "Parking", "active": false, "transform": {"position": [0, 500, 0]}, "children": [)" +
         balls + "]}]}";
}

class BallPullTest : public ::testing::Test {
 protected:
  // Has to return void, because ASSERT_TRUE leaves the function with a plain return.
  void Load(int n) {
    ASSERT_TRUE(w.Load(PoolScene(n)));
    pool = &w.Get<BallPull>("Pool");
    pool->Init({});
  }
  gametest::World w{gametest::GameAssets()};
  BallPull* pool = nullptr;
};

// The count is checked before a ball is taken: 2 stored gives 1 left, then 1 stored grows to 11
// and gives 10.
TEST_F(BallPullTest, GrowsByTenWhenOneBallOrNoneIsLeft) {
  Load(2);
  Floater* first = pool->pool.front();
  Floater* b = pool->GetFromPool();
  EXPECT_EQ(b, first);
  EXPECT_EQ(pool->pool.size(), 1u) << "two balls: no growth";
  Floater* second = pool->GetFromPool();
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(pool->pool.size(), 10u) << "one ball: ten more first (11), then one out";
  EXPECT_EQ(pool->HandedOut().size(), 2u);

  // A handed-out ball is reset, inactive, at the top of the scene and active there.
  EXPECT_FALSE(b->isActive);
  EXPECT_TRUE(b->isPoolable);
  // Without a parent the ball no longer inherits the container's inactive state, so its object is
  // active although its own isActive flag is still false.
  EXPECT_EQ(b->GetTransform().Parent(), nullptr);
  EXPECT_TRUE(b->Object().ActiveInHierarchy());
  EXPECT_FALSE(pool->pool.back()->Object().ActiveInHierarchy())
      << "parked balls sit in the inactive container";
}

TEST_F(BallPullTest, ReturnedBallsQueueAtTheBack) {
  Load(4);
  Floater* a = pool->GetFromPool();
  pool->SetToPool(*a);
  EXPECT_EQ(pool->pool.back(), a);
  EXPECT_EQ(a->GetTransform().Parent(), pool->parent);
  EXPECT_EQ(a->GetTransform().LocalPosition(), glm::vec3(0.0f));
  EXPECT_TRUE(pool->HandedOut().empty());
  // These draws take the queue from 4 to 1. The next call adds ten balls behind `a` before taking
  // the front, so `a` still comes out.
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool->GetFromPool(), a);
  EXPECT_EQ(pool->GetFromPool(), a) << "after every ball ahead of it";
}

TEST_F(BallPullTest, ResetTakesEveryBallBackLastHandedOutFirst) {
  Load(5);
  Floater* a = pool->GetFromPool();
  Floater* b = pool->GetFromPool();
  Floater* c = pool->GetFromPool();
  c->isCollected = true;
  pool->OnReset();
  EXPECT_TRUE(pool->HandedOut().empty());
  ASSERT_EQ(pool->pool.size(), 5u);
  // Two balls were never handed out and keep indices 0 and 1; the returned ones follow as c, b, a.
  EXPECT_EQ(pool->pool[2], c);
  EXPECT_EQ(pool->pool[3], b);
  EXPECT_EQ(pool->pool[4], a);
  EXPECT_FALSE(c->isCollected);
}

TEST_F(BallPullTest, AStrangerReturnedIsParkedAndQueued) {
  Load(3);
  ASSERT_TRUE(w.Load(PoolScene(3)));
  pool = &w.Get<BallPull>("Pool");
  pool->Init({});
  auto made = w.scene.Instantiate(std::filesystem::path("templates/ball_pooled.json"));
  ASSERT_TRUE(made);
  // Made straight from the template, this ball never went through GetFromPool, so the pool has no
  // record of handing it out.
  Floater* stranger = (*made)->GetComponent<Floater>();
  pool->SetToPool(*stranger);
  EXPECT_EQ(pool->pool.back(), stranger);
  EXPECT_EQ(stranger->GetTransform().Parent(), pool->parent);
}

}  // namespace
