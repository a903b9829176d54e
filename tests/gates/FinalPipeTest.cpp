// The final pipe: count and label, the camera limiter, the floor, the flash.

#include <gtest/gtest.h>

#include <string>

#include "GateWorld.h"
#include "engine/render/Animation.h"
#include "engine/render/Effects.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/SceneView.h"
#include "gates/FinalPipe.h"

namespace {

using engine::SceneObject;

// The overrides fix the numbers that the tests below calculate with, so a change to the template's
// own values does not alter their results: counting starts at ball 10, each 2 balls lift the floor
// 0.5, and the limiter travels at most 4.
constexpr const char* kPipe = R"({
  "template": "templates/gates/final_pipe.json", "name": "Pipe",
  "transform": {"position": [0, -20, 0]},
  "overrides": {"FinalPipe": {"floorShiftStartCount": 10, "floorStep": 0.5, "floorLiftRate": 2,
                              "maxCameraStep": 4.0}}})";

// Spawns one pipe and measures its moving parts against where they stood before Init. The members
// must stay in this order: root is spawned from w, and pipe is looked up on root, so moving either
// up would use something not yet constructed.
struct PipeFixture {
  gatetest::World w;
  SceneObject& root = w.Spawn(kPipe);
  FinalPipe& pipe = w.Get<FinalPipe>(root);
  glm::vec3 floorStart{0.0f}, limiterStart{0.0f};

  // The positions are read before Init, so any movement made by Init itself would show in
  // FloorRise and LimiterDrop too.
  explicit PipeFixture(int target) {
    floorStart = pipe.floor->Position();
    limiterStart = pipe.cameraLimiter->Position();
    pipe.Init(target);
  }
  [[nodiscard]] float FloorRise() const { return pipe.floor->Position().y - floorStart.y; }
  // Start minus current, the reverse of FloorRise, so a downward move counts as positive.
  [[nodiscard]] float LimiterDrop() const { return limiterStart.y - pipe.cameraLimiter->Position().y; }
  [[nodiscard]] std::string Label() const { return pipe.scoreText->GetText(); }
};

TEST(FinalPipe, TheFloorRisesFromItsStartCountByStepPerLiftRate) {
  PipeFixture f(40);
  // ball -> rise of the floor after it (start count 10, step 0.5 per 2 balls)
  const std::pair<int, float> expected[] = {{1, 0.0f},  {9, 0.0f},  {10, 0.0f},
                                            {11, 0.25f}, {12, 0.5f}, {14, 1.0f}};
  // The count carries over from row to row, so the rows must be in ascending order. Going from the
  // row for 12 to the row for 14 collects two more balls, not fourteen.
  int ball = 0;
  for (auto [upTo, rise] : expected) {
    while (ball < upTo) {
      (void)f.pipe.OnBallCollected();
      ++ball;
    }
    // Ball 10 itself lifts nothing. Ball 11 is one past the start and gives 0.5 / 2 = 0.25, and
    // ball 14 gives 4 * 0.25 = 1.0, so the floor moves on every ball and not in jumps of 0.5.
    EXPECT_NEAR(f.FloorRise(), rise, 1e-5f) << "after ball " << ball;
    EXPECT_FLOAT_EQ(f.pipe.floor->Position().x, f.floorStart.x);
  }
}

TEST(FinalPipe, CountsTowardItsTargetAndKeepsCountingPastIt) {
  PipeFixture f(40);
  EXPECT_EQ(f.Label(), "0/40");
  for (int ball = 1; ball <= 19; ++ball) EXPECT_FALSE(f.pipe.OnBallCollected());
  EXPECT_FALSE(f.pipe.OnBallCollected());
  EXPECT_EQ(f.Label(), "20/40");
  // At 20 of 40 balls the limiter has gone half of its 4 units.
  EXPECT_NEAR(f.LimiterDrop(), 4.0f / 2.0f, 1e-5f);
  for (int ball = 21; ball <= 39; ++ball) EXPECT_FALSE(f.pipe.OnBallCollected());
  EXPECT_TRUE(f.pipe.OnBallCollected());  // ball 40 wins
  EXPECT_NEAR(f.LimiterDrop(), 4.0f, 1e-5f);
  const float floorAt40 = f.FloorRise();

  EXPECT_TRUE(f.pipe.OnBallCollected());  // and so does every later ball
  EXPECT_EQ(f.Label(), "41/40");
  // The limiter stops at its full step; growing in proportion, it would be at 4 * 41 / 40 = 4.1.
  EXPECT_NEAR(f.LimiterDrop(), 4.0f, 1e-5f);
  // The floor has no such stop at the target.
  EXPECT_GT(f.FloorRise(), floorAt40);
  EXPECT_FLOAT_EQ(f.pipe.cameraLimiter->Position().x, f.limiterStart.x);

  f.pipe.OnReset();
  EXPECT_EQ(f.Label(), "0/40");
  EXPECT_EQ(f.pipe.ballsCollected, 0);
  EXPECT_NEAR(f.FloorRise(), 0.0f, 1e-6f);
  EXPECT_NEAR(f.LimiterDrop(), 0.0f, 1e-6f);
  // With the count back at 0, the next ball is ball 1 of 40 and no longer wins.
  EXPECT_FALSE(f.pipe.OnBallCollected());
}

TEST(FinalPipe, TargetsOfZeroOrLessAreReachedByTheFirstBall) {
  // target -> limiter drop after one ball (a full pipe, or a pipe that never fills)
  for (auto [target, drop] : {std::pair{0, 4.0f}, std::pair{-3, 0.0f}}) {
    SCOPED_TRACE("target " + std::to_string(target));
    PipeFixture f(target);
    // One ball is already at or above a target of 0 or -3.
    EXPECT_TRUE(f.pipe.OnBallCollected());
    EXPECT_NEAR(f.LimiterDrop(), drop, 1e-5f);
  }
}

TEST(FinalPipe, AZeroLiftRateIsReportedAndKeepsTheFloorStill) {
  gatetest::World w;
  SceneObject& root = w.Spawn(R"({"template": "templates/gates/final_pipe.json", "name": "FlatPipe",
      "overrides": {"FinalPipe": {"floorShiftStartCount": 0, "floorStep": 0.5, "floorLiftRate": 0}}})");
  auto& pipe = w.Get<FinalPipe>(root);
  const glm::vec3 floorStart = pipe.floor->Position();
  pipe.Init(5);
  ASSERT_EQ(w.capture.errors.size(), 1u);
  EXPECT_NE(w.capture.errors[0].find("\"FlatPipe\""), std::string::npos) << w.capture.errors[0];
  // With a start count of 0 these balls are all past the start, so only the zero rate can keep the
  // floor still. A division by it would leave a position that is not finite.
  for (int ball = 0; ball < 8; ++ball) (void)pipe.OnBallCollected();
  EXPECT_EQ(pipe.floor->Position(), floorStart);
  // Still the single error from Init: the balls add none of their own.
  EXPECT_EQ(w.capture.errors.size(), 1u);
}

TEST(FinalPipe, EveryBallPlaysTheAnimationAndParticlesAndFlashesTheLightRay) {
  PipeFixture f(40);
  auto& anim = *f.pipe.anim;
  auto& puff = *f.pipe.onBallComeParticle;
  // Held by reference so that later reads see the colour change, while rest is a copy of the
  // colour before any ball.
  const engine::Material& ray = f.pipe.lightRayRenderer->GetMaterial();
  const engine::Color rest = ray.GetColor("_TintColor");
  // If the two colours were equal, the later check for LightRayTintColor2 would pass without a
  // flash.
  ASSERT_NE(rest, f.pipe.LightRayTintColor2);
  f.w.Run(0.1f);

  (void)f.pipe.OnBallCollected();
  EXPECT_GT(puff.AliveCount(), 0);
  f.w.Run(1.0f / 60.0f);
  EXPECT_EQ(anim.CurrentState(), FinalPipe::kBallComeState);
  EXPECT_EQ(ray.GetColor("_TintColor"), rest) << "the flash waits 0.1 s";
  f.w.Run(0.32f);
  // About 0.34 s after the ball, well past the 0.1 s wait.
  EXPECT_EQ(ray.GetColor("_TintColor"), f.pipe.LightRayTintColor2);
  f.w.Run(0.4f);
  EXPECT_EQ(ray.GetColor("_TintColor"), f.pipe.LightRayTintColor1);

  // The flash runs on through a restart.
  (void)f.pipe.OnBallCollected();
  // No time passes between the ball and the reset, so the flash is still waiting when the reset
  // comes.
  f.pipe.OnReset();
  f.w.Run(0.32f);
  EXPECT_EQ(ray.GetColor("_TintColor"), f.pipe.LightRayTintColor2);
}

TEST(FinalPipe, DestroyingThePipeMidFlashStopsTheFlash) {
  PipeFixture f(5);
  (void)f.pipe.OnBallCollected();
  // 0.2 s is past the wait, so the pipe is destroyed while the colour is changing.
  f.w.Run(0.2f);
  f.w.scene.Destroy(f.root);
  f.w.Run(1.0f);  // under the address sanitizer, a flash left running would touch freed memory
  // This check finds a leftover tween even in a build without the sanitizer.
  EXPECT_EQ(f.w.scene.Tweens().ActiveCount(), 0u);
}

}  // namespace
