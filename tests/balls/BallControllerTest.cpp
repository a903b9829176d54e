// The ball controller: the gravity value from pointer drags, the balls in
// play, the lowest ball and resets.

#include <gtest/gtest.h>

#include "GameWorld.h"
#include "balls/BallController.h"
#include "balls/Floater.h"
#include "engine/physics/Physics.h"

namespace {

// Gravity is zero, so the balls do not fall away from where a test puts them. A and B are the
// level's balls; P comes from the pooled template and joins only when a test adds it.
constexpr const char* kScene = R"({"objects": [
  {"name": "Controller", "components": [{"type": "BallController", "changeSpeed": 0.01}]},
  {"template": "templates/ball.json", "name": "A", "transform": {"position": [0, 0, 0]}},
  {"template": "templates/ball.json", "name": "B", "transform": {"position": [1, 0, 0]}},
  {"template": "templates/ball_pooled.json", "name": "P", "transform": {"position": [2, 0, 0]}}],
  "settings": {"physics": {"gravity": [0, 0, 0]}}})";

class BallControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.Load(kScene));
    controller = &w.Get<BallController>("Controller");
    for (const char* name : {"A", "B"}) {
      Floater& b = w.Get<Floater>(name);
      b.Init({}, nullptr, false);
      b.OnLevelInit();
      levelBalls.push_back(&b);
    }
    pooled = &w.Get<Floater>("P");
    pooled->Init({}, nullptr, false);
    // The pooled ball is initialised but not handed over, so the controller starts with two balls
    // in play.
    controller->OnLevelInit(levelBalls);
  }
  /// One frame in which the pointer moves by `dy` pixels (a press first).
  void Drag(float dy) {
    // Press, move and release each get a frame of their own, so the whole `dy` falls into one
    // frame and the next Drag begins with a fresh press.
    engine::Input& input = w.scene.GetInput();
    input.PointerDown(0, {270, 400});
    w.Step();
    input.PointerMove(0, {270, 400 + dy});
    w.Step();
    input.PointerUp(0, {270, 400 + dy});
    w.Step();
  }

  gametest::World w{gametest::GameAssets()};
  BallController* controller = nullptr;
  std::vector<Floater*> levelBalls;
  Floater* pooled = nullptr;
};

TEST_F(BallControllerTest, DragsMoveTheValueWithinItsRange) {
  controller->StartListen(true);
  struct Case {
    float start, dy, expected;
  };
  // 120 px in one frame of 1/60 s at changeSpeed 0.01: 0.02.
  for (const Case c :
       {Case{0.0f, 120.0f, 0.02f}, Case{0.0f, -120.0f, -0.02f}, Case{0.99f, 120.0f, 1.0f},
        Case{-0.99f, -120.0f, -1.0f}, Case{0.3f, 0.0f, 0.3f}}) {
    // Each case sets its own start, so they do not build on each other. The third would reach 0.99
    // + 0.02 = 1.01 and must stop at 1.
    controller->gravityValue = c.start;
    Drag(c.dy);
    EXPECT_NEAR(controller->gravityValue, c.expected, 1e-5f)
        << "from " << c.start << " by " << c.dy << " px";
    EXPECT_NEAR(levelBalls[0]->gravityValue, c.expected, 1e-5f) << "pushed to the balls";
  }
}

TEST_F(BallControllerTest, NothingMovesWhileNotListening) {
  Drag(300.0f);
  EXPECT_FLOAT_EQ(controller->gravityValue, 1.0f);
}

TEST_F(BallControllerTest, PlayStartingMidDragMeasuresFromThePointerNotFromAStalePosition) {
  engine::Input& input = w.scene.GetInput();
  input.PointerDown(0, {270, 700});
  w.Step();
  controller->StartListen(true);  // after the press was seen
  input.PointerMove(0, {270, 640});
  w.Step();
  // The pointer moves from 700 to 640, so -60 px * 1/60 s * 0.01 = -0.01 and the value goes from 1
  // to 0.99. Measured from a stale position such as 0, the move would count as upward in value and
  // stay capped at 1.
  EXPECT_NEAR(controller->gravityValue, 1.0f - 60.0f / 60.0f * 0.01f, 1e-5f);
}

TEST_F(BallControllerTest, CollectedBallsHoldMinusOneUntilReleased) {
  controller->StartListen(true);
  levelBalls[1]->isCollected = true;
  w.scene.Frame(0.02f);  // its physics step takes it to -1
  // Starting from 0 keeps the dragged value, -0.02, well apart from the -1 that the collected ball
  // holds.
  controller->gravityValue = 0.0f;
  Drag(-120.0f);
  EXPECT_FLOAT_EQ(levelBalls[1]->gravityValue, -1.0f);
  EXPECT_NEAR(levelBalls[0]->gravityValue, -0.02f, 1e-5f);
  controller->SetComplete(false);
  // No drag happens here: the value set earlier must reach the released ball by itself.
  w.Step();
  EXPECT_NEAR(levelBalls[1]->gravityValue, -0.02f, 1e-5f)
      << "released balls take the value at the next frame";
}

TEST_F(BallControllerTest, LowestBall) {
  levelBalls[0]->GetTransform().SetPosition({0, -2, 0});
  levelBalls[1]->GetTransform().SetPosition({1, -2, 0});
  EXPECT_EQ(controller->DetectLowestBall(), levelBalls[0]) << "ties go to the ball added first";
  levelBalls[1]->GetTransform().SetPosition({1, -3, 0});
  EXPECT_EQ(controller->DetectLowestBall(), levelBalls[1]);
  // The second ball is still the lower one, at -3 against -2, so getting the first shows that
  // height no longer decides.
  levelBalls[0]->isActive = levelBalls[1]->isActive = false;
  EXPECT_EQ(controller->DetectLowestBall(), levelBalls[0]) << "no active ball: the first one";
  controller->activeBalls.clear();
  EXPECT_EQ(controller->DetectLowestBall(), nullptr);
}

TEST_F(BallControllerTest, KillingAndAddingBallsAndTheReset) {
  controller->AddBall(*pooled);
  EXPECT_TRUE(pooled->isActive);
  EXPECT_EQ(controller->activeBalls.size(), 3u);
  // Three balls are in play, so the first two kills leave one over and return true; the third has
  // none left to leave and returns false.
  EXPECT_TRUE(controller->OnBallKill(*levelBalls[0]));
  EXPECT_TRUE(controller->OnBallKill(*pooled));
  EXPECT_FALSE(controller->OnBallKill(*levelBalls[1])) << "the last ball in play";
  // Listening and -0.5 both differ from what a reset must give, so the checks below cannot pass on
  // leftover state.
  controller->StartListen(true);
  controller->gravityValue = -0.5f;
  controller->OnReset();
  // Comparing the vectors checks the same pointers in the same order, so the killed ball must be
  // back in its old place.
  EXPECT_EQ(controller->activeBalls, levelBalls)
      << "level balls, in their order; pooled balls gone";
  EXPECT_FLOAT_EQ(controller->gravityValue, 1.0f);
  EXPECT_FALSE(controller->IsListening());
  EXPECT_TRUE(levelBalls[0]->Object().ActiveSelf());
  // The reset value must also have reached the ball, not only the controller.
  EXPECT_FLOAT_EQ(levelBalls[0]->gravityValue, 1.0f);
}

}  // namespace
