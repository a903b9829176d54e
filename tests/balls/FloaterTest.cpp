// The ball body: colours, forces, speed bound, drag period, kill and the
// reactions to trigger volumes by layer.

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "GameWorld.h"
#include "balls/BallController.h"
#include "balls/Floater.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"

namespace {

using gametest::World;

// One ball from the game's own template, a ball controller for the shared
// block, and a trigger volume per layer the ball reacts to.
constexpr const char* kScene = R"({"settings": {"physics": {"gravity": [0, -9.81, 0]}}, "objects": [
  {"name": "Controller", "components": [{"type": "BallController"}]},
  {"template": "templates/ball.json", "name": "B", "transform": {"position": [0, 10, 0], "scale": [0.36, 0.36, 0.36]}},
  {"name": "Volumes", "transform": {"position": [100, 0, 0]}, "children": [
    {"name": "Water", "layer": 8, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Forward", "layer": 9, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Reverse", "layer": 10, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Mega", "layer": 12, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Gate13", "layer": 13, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Gate14", "layer": 14, "components": [{"type": "BoxShape", "isTrigger": true}]},
    {"name": "Other", "layer": 5, "components": [{"type": "BoxShape", "isTrigger": true}]}]}]})";

// The tests call the ball's trigger handlers directly. The volumes stand at x = 100, far from the
// ball, so physics steps do not add overlaps of their own.
class FloaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.Load(kScene));
    ball = &w.Get<Floater>("B");
    // The first callback receives the gate reports, the second answers the acceleration of a mega
    // flow zone. The fixed answer (1, 2, 3) differs on each axis, so swapped components would
    // show.
    FloaterInitialization init(
        [this](engine::Transform& volume, Floater& b) {
          // Names are kept in call order, which lets a test check both which volumes reported and
          // in what sequence.
          reported.push_back(volume.Object().Name());
          EXPECT_EQ(&b, ball);
        },
        [](engine::Transform&) { return glm::vec3(1.0f, 2.0f, 3.0f); });
    ball->Init(init, nullptr, false);
    ball->OnLevelInit();
  }
  engine::CollisionShape& Volume(const char* name) { return w.Get<engine::BoxShape>(name); }
  /// One physics step of 0.02 s from rest; the vertical acceleration it gave.
  float VerticalAcceleration() {
    // Starting from rest makes the velocity after the step equal to acceleration times 0.02, so
    // dividing gives the acceleration back: free fall ends at -0.1962, which is -9.81.
    ball->rb->SetVelocity(glm::vec3(0.0f));
    w.scene.Frame(0.02f);
    return ball->rb->Velocity().y / 0.02f;
  }

  World w{gametest::GameAssets()};
  // Points into the scene held by `w` and is not owned here.
  Floater* ball = nullptr;
  std::vector<std::string> reported;
};

// The value range -1 to 1 maps to the blend as (value + 1) / 2, so 0.5 gives 0.75. The specular
// colour is read from the opposite end of the gradient, at 1 - 0.75 = 0.25.
TEST_F(FloaterTest, SetGravityColoursThroughTheSharedBlockOnceperValue) {
  auto& controller = w.Get<BallController>("Controller");
  engine::OverrideBlock* block = controller.SharedBlock();
  ASSERT_NE(block, nullptr);
  ball->SetGravity(0.5f, block);
  const engine::Gradient& g = ball->gradColor;
  EXPECT_EQ(block->GetColor("_Color"), g.Evaluate(0.75f));
  EXPECT_EQ(block->GetColor("_SpecColor"), g.Evaluate(0.25f));
  EXPECT_FLOAT_EQ(block->GetFloat("_Blend"), 0.75f);
  EXPECT_EQ(ball->mrr->Overrides(), *block) << "the block is applied to the ball's own renderer";
  EXPECT_EQ(ball->trail->startColor, g.Evaluate(0.75f));
  EXPECT_FLOAT_EQ(ball->gravityValue, 0.5f);

  // A value recorded while inactive is not applied again once active.
  ball->isActive = false;
  ball->SetGravity(-0.2f, block);
  EXPECT_FLOAT_EQ(ball->gravityValue, 0.5f);
  ball->isActive = true;
  // The inactive call already stored -0.2 as the last value seen, so this one counts as a repeat
  // and is skipped. Had it been applied, the blend would be 0.4.
  ball->SetGravity(-0.2f, block);
  EXPECT_FLOAT_EQ(ball->gravityValue, 0.5f);
  EXPECT_FLOAT_EQ(block->GetFloat("_Blend"), 0.75f);
}

TEST_F(FloaterTest, ACollectedBallWithoutABlockTakesItsColoursWhenTheBlockArrives) {
  ball->isCollected = true;
  w.scene.Frame(0.02f);  // recolours as -1, but has no block yet: no fault
  EXPECT_FLOAT_EQ(ball->gravityValue, -1.0f);
  engine::OverrideBlock block;
  ball->SetGravity(-1.0f, &block);  // the same value, but the first block
  // The fallback of 9 tells a blend really written as 0 from one that was never set.
  EXPECT_FLOAT_EQ(block.GetFloat("_Blend", 9.0f), 0.0f);
  EXPECT_EQ(block.GetColor("_Color"), ball->gradColor.Evaluate(0.0f));
}

TEST_F(FloaterTest, BuoyancyAndControlGiveTheVerticalAcceleration) {
  // In air the expected acceleration is value * speed * step with gravity cancelled. In water it
  // is a share of `full` minus gravity, the share growing with depth until depthBeforeSubMerge is
  // reached.
  const float g = 9.81f, speed = ball->speed, step = 0.02f, full = ball->dsiplacementAmount * g;
  const float depth = ball->depthBeforeSubMerge;
  struct Case {
    const char* name;
    bool inWater;
    float value;
    float y;  // ball height; the floating surface is at startP = 0
    float expected;
  };
  // At y = -depth / 2 half of the buoyancy acts, and at -3 all of it. A negative value in water
  // gets no buoyancy, and a ball above the surface gets none either, even while it counts as
  // floating.
  const Case cases[] = {
      {"air, value 1: rises, gravity cancelled", false, 1.0f, 5.0f, speed * step},
      {"air, value -0.5: falls at half rate", false, -0.5f, 5.0f, -0.5f * speed * step},
      {"air, value 0: hovers", false, 0.0f, 5.0f, 0.0f},
      {"water, value -0.1: sinks under gravity alone", true, -0.1f, -1.0f, -g},
      {"water, half depth: half buoyancy", true, 0.5f, -depth / 2, 0.5f * full - g},
      {"water, deep: full buoyancy", true, 0.5f, -3.0f, full - g},
      {"water, above the surface: gravity", true, 1.0f, 0.5f, -g},
  };
  ball->OnTriggerEnter(Volume("Water"));
  bool inWater = true;
  for (const Case& c : cases) {
    // Enter and exit are called only when the medium changes, so they stay paired as they would be
    // for a real crossing.
    if (c.inWater != inWater) {
      if (c.inWater)
        ball->OnTriggerEnter(Volume("Water"));
      else
        ball->OnTriggerExit(Volume("Water"));
      inWater = c.inWater;
    }
    ASSERT_EQ(ball->IsFloating(), c.inWater) << c.name;
    // Without a block the value still drives the forces; only the colouring through the block is
    // left out.
    ball->SetGravity(c.value, nullptr);
    // Each case sets the height anew, since the step before it has moved the ball.
    ball->GetTransform().SetPosition({0.0f, c.y, 0.0f});
    EXPECT_NEAR(VerticalAcceleration(), c.expected, 0.05f) << c.name;
  }
}

TEST_F(FloaterTest, FlowPushScalesWithTheValueAndStopsForACollectedBall) {
  ball->OnTriggerEnter(Volume("Forward"));
  EXPECT_FLOAT_EQ(ball->ExtraForce, ball->ExFMulty);
  ball->SetGravity(1.0f, nullptr);
  ball->rb->SetVelocity(glm::vec3(0.0f));
  w.scene.Frame(0.02f);
  // The push is 10 * ExtraForce * value, and one step turns it into velocity as force * 0.02 /
  // mass. With the value at 1, only ExFMulty and the mass remain.
  EXPECT_NEAR(ball->rb->Velocity().x, 10.0f * ball->ExFMulty * 0.02f / ball->rb->mass, 1e-4f);

  // Collected: this step still pushes with the old value, then the ball holds -1.
  ball->isCollected = true;
  ball->rb->SetVelocity(glm::vec3(0.0f));
  w.scene.Frame(0.02f);
  EXPECT_GT(ball->rb->Velocity().x, 0.0f);
  EXPECT_FLOAT_EQ(ball->gravityValue, -1.0f);
  // Velocity is cleared again so that this second step shows only the forces on a ball already
  // holding -1.
  ball->rb->SetVelocity(glm::vec3(0.0f));
  w.scene.Frame(0.02f);
  EXPECT_NEAR(ball->rb->Velocity().x, 0.0f, 1e-6f);
  EXPECT_NEAR(ball->rb->Velocity().y, -9.81f * 0.02f, 1e-3f) << "a collected ball only falls";

  ball->OnTriggerExit(Volume("Forward"));
  EXPECT_FLOAT_EQ(ball->ExtraForce, ball->ExFMulty) << "a collected ball keeps its flow state";
}

// Layers 9 and 10 set the flow force with opposite signs, 12 switches the mega flow flag, 13 and
// 14 report through the callback, and layer 5 has no effect.
TEST_F(FloaterTest, TriggerVolumesByLayer) {
  ball->OnTriggerEnter(Volume("Reverse"));
  EXPECT_FLOAT_EQ(ball->ExtraForce, -ball->ExFMulty);
  ball->OnTriggerExit(Volume("Reverse"));
  EXPECT_FLOAT_EQ(ball->ExtraForce, 0.0f);

  ball->OnTriggerEnter(Volume("Mega"));
  EXPECT_TRUE(ball->onMegaFlow);
  ball->OnTriggerExit(Volume("Mega"));
  EXPECT_FALSE(ball->onMegaFlow);

  ball->OnTriggerEnter(Volume("Other"));
  ball->OnTriggerEnter(Volume("Gate13"));
  ball->isCollected = true;
  ball->OnTriggerEnter(Volume("Gate14"));
  ball->OnTriggerEnter(Volume("Water"));
  EXPECT_FALSE(ball->IsFloating()) << "a collected ball does not start floating";
  EXPECT_EQ(reported, (std::vector<std::string>{"Gate13", "Gate14"}))
      << "gates report, collected or not";
  // Leaving layer 13 must not release the ball, so this exit comes first, while isCollected is
  // still set.
  ball->OnTriggerExit(Volume("Gate13"));
  EXPECT_TRUE(ball->isCollected);
  ball->OnTriggerExit(Volume("Gate14"));
  EXPECT_FALSE(ball->isCollected) << "leaving a layer-14 volume releases the ball";

  ball->isActive = false;
  ball->OnTriggerEnter(Volume("Gate13"));
  ball->OnTriggerEnter(Volume("Water"));
  // The two earlier reports remain and Gate13 adds no third.
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_FALSE(ball->IsFloating()) << "an inactive ball ignores every volume";
}

TEST_F(FloaterTest, MegaFlowAccelerationReplacesBuoyancyAndControl) {
  ball->OnTriggerEnter(Volume("Mega"));  // the query answers (1, 2, 3)
  // At value 1 the control force would cancel gravity and lift the ball, so the expected fall of
  // (2 - 9.81) * 0.02 = -0.156 shows that it is left out.
  ball->SetGravity(1.0f, nullptr);
  ball->rb->SetVelocity(glm::vec3(0.0f));
  w.scene.Frame(0.02f);
  const glm::vec3 v = ball->rb->Velocity();
  EXPECT_NEAR(v.x, 1.0f * 0.02f, 1e-4f);
  EXPECT_NEAR(v.y, (2.0f - 9.81f) * 0.02f, 1e-3f)
      << "the zone's acceleration plus gravity, no control";
}

TEST_F(FloaterTest, VerticalSpeedIsBoundInBothDirections) {
  struct Case {
    float in, out;
  };
  // The bound is 20 each way: -35 becomes -20 and 25 becomes 20, while 19, -5 and exactly -20 pass
  // unchanged.
  for (const Case c : {Case{-35, -20}, Case{25, 20}, Case{19, 19}, Case{-20, -20}, Case{-5, -5}}) {
    ball->rb->SetVelocity({1.5f, c.in, 0.0f});
    // Called without a physics step, so gravity cannot alter the velocity between setting and
    // reading it.
    ball->OnFrameStep();
    EXPECT_FLOAT_EQ(ball->rb->Velocity().y, c.out) << "from " << c.in;
    EXPECT_FLOAT_EQ(ball->rb->Velocity().x, 1.5f);
  }
}

TEST_F(FloaterTest, ADragPeriodLastsAboutATenthOfASecondAndIsNotExtended) {
  // Counts the frames until the drag ends, optionally enabling it again after the third. Starting
  // with DisableDrag gives both runs the same state.
  auto framesUntilDragEnds = [&](bool enableAgainMidway) {
    ball->DisableDrag();
    ball->EnableDrag();
    EXPECT_FLOAT_EQ(ball->rb->drag, 10.0f);
    int frames = 0;
    // The cap of 100 frames turns a drag that never ends into a failed check instead of an endless
    // loop.
    while (ball->IsDragging() && frames < 100) {
      w.Step();
      ++frames;
      if (enableAgainMidway && frames == 3) ball->EnableDrag();
    }
    EXPECT_FLOAT_EQ(ball->rb->drag, 0.0f);
    return frames;
  };
  const int plain = framesUntilDragEnds(false);
  EXPECT_GE(plain, 6);
  EXPECT_LE(plain, 8);
  // If the second EnableDrag restarted the period, this run would last about three frames longer.
  EXPECT_EQ(framesUntilDragEnds(true), plain);
}

TEST_F(FloaterTest, KillTakesTheBallOutOfPlay) {
  ball->Kill();
  EXPECT_FALSE(ball->isActive);
  EXPECT_FALSE(ball->Object().ActiveSelf()) << "a level ball hides its object";
  // Only the object is switched back on; isActive stays false. A second Kill that did any work
  // would hide the object again.
  ball->Object().SetActive(true);
  ball->Kill();
  EXPECT_TRUE(ball->Object().ActiveSelf()) << "killing an inactive ball does nothing";

  ball->isActive = true;
  // From here the same ball counts as pooled, so Kill clears isActive but leaves the object's own
  // active state alone.
  ball->isPoolable = true;
  ball->Kill();
  EXPECT_FALSE(ball->isActive);
  EXPECT_TRUE(ball->Object().ActiveSelf()) << "a pooled ball keeps its object for the pool";
}

TEST_F(FloaterTest, ResetPutsALevelBallBackAtItsPlacedPose) {
  // Read before the ball is moved, as this is the pose the reset has to restore.
  const glm::vec3 placed = ball->GetTransform().LocalPosition();
  ball->GetTransform().SetPosition({3, -8, 0});
  ball->rb->SetVelocity({1, 2, 0});
  ball->isCollected = true;
  ball->ExtraForce = 2;
  // Kill hides the object and clears isActive, so the reset has to undo both as well as the pose,
  // velocity and collected flag.
  ball->Kill();
  ball->OnReset();
  EXPECT_TRUE(ball->Object().ActiveSelf());
  EXPECT_TRUE(glm::all(glm::epsilonEqual(ball->GetTransform().LocalPosition(), placed, 1e-5f)));
  EXPECT_TRUE(ball->isActive);
  EXPECT_TRUE(ball->IsFloating());
  EXPECT_FALSE(ball->isCollected);
  EXPECT_EQ(ball->rb->Velocity(), glm::vec3(0.0f));
  EXPECT_FALSE(ball->trail->emitting) << "the trail shows again when play starts";
  // The trail starts emitting only with this call, after the ball has been moved back to its
  // place.
  ball->OnStartListining();
  EXPECT_TRUE(ball->trail->emitting);
}

}  // namespace
