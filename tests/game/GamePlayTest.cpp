// The gameplay hub, the level model and the camera on a fixture level that
// holds one of every part (tests/game/data/gates_level.json). The handlers are
// driven as a ball's trigger report drives them: with the volume's transform.

#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "GameScenes.h"
#include "GameWorld.h"
#include "balls/BallController.h"
#include "balls/BallPull.h"
#include "balls/Floater.h"
#include "engine/physics/Physics.h"
#include "engine/render/Render.h"
#include "game/CameraController.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Course.h"
#include "game/Level.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/MovingObject.h"
#include "gates/ScoreGate.h"
#include "ui/UiManager.h"

namespace {

using gametest::Data;
using gametest::GameScene;

// Plays ball and volume contacts by hand: a test passes a volume's transform and a ball to the
// gameplay hub, then checks the controller's active balls, the pool, the stage index, the camera
// limiter, the screen and the reported events. SetUp loads the fixture level once and keeps
// pointers into it, which stay usable over RestartLevel because a restart resets the parts in
// place. Removing balls outside the course and detecting unreachable goals work only after
// StartListen, so the tests for them call it first.
class GamePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w.Load(GameScene({Data("gates_level.json")})));
    hub = &w.Find<GamePlayManager>();
    balls = &w.Find<BallController>();
    pool = &w.Find<BallPull>();
    cam = &w.Find<CameraController>();
    level = w.Find<GameManager>().curLevel;
    // Stops the setup here if no level was created, before the tests get to use the pointer.
    ASSERT_NE(level, nullptr);
    b1 = &w.Get<Floater>("B1");
    b2 = &w.Get<Floater>("B2");
  }
  // The hub tells parts apart by the address of their transform, so this must return the scene's
  // own object by reference, not a copy.
  engine::Transform& Volume(const char* name) { return w.Object(name).GetTransform(); }
  static glm::vec3 Pos(const Floater& f) { return f.GetTransform().Position(); }
  static void Near(const glm::vec3& a, const glm::vec3& b, const char* what) {
    // Compares each component on its own, with a tolerance of 0.0001.
    EXPECT_TRUE(glm::all(glm::epsilonEqual(a, b, 1e-4f)))
        << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
        << ", " << b.z << ")";
  }

  gametest::World w{gametest::GameAssets()};
  GamePlayManager* hub = nullptr;
  BallController* balls = nullptr;
  BallPull* pool = nullptr;
  CameraController* cam = nullptr;
  Level* level = nullptr;
  Floater *b1 = nullptr, *b2 = nullptr;
};

TEST_F(GamePlayTest, TheLevelGivesTargetsAndLimitersInStageOrder) {
  LevelInfo& info = *level->Info();
  EXPECT_EQ(level->elasticGates[0]->maxBallScore, 2);
  EXPECT_EQ(level->elasticGates[1]->maxBallScore, 3);
  EXPECT_EQ(level->finalPipe->maxBallScore, 4);
  // The order matters: the stage index picks the limiter from this list, so stages 0 and 1 belong
  // to the elastic gates and stage 2 to the pipe.
  EXPECT_EQ(info.camLimiters,
            (std::vector<engine::Transform*>{level->elasticGates[0]->cameraLimiter,
                                             level->elasticGates[1]->cameraLimiter,
                                             level->finalPipe->cameraLimiter}));
  EXPECT_EQ(info.activeBalls, (std::vector<Floater*>{b1, b2}));
  // Compares addresses, not contents: both lists hold b1 and b2 at this point, yet balls added in
  // play must not end up in the level's own record.
  EXPECT_EQ(&balls->activeBalls == &info.activeBalls, false) << "the controller has its own list";
  EXPECT_EQ(cam->BottomLimiter, info.camLimiters[0]);
  EXPECT_EQ(info.starsPoints, &level->starsPoints);
  // The poolable flag separates the two kinds of ball: one from the pool goes back there when
  // lost, a level ball is only hidden.
  EXPECT_TRUE(b1->isActive && !b1->isPoolable);
  EXPECT_EQ(pool->pool.front()->GetWaveManager(), level->waveManager)
      << "the pool's balls float on this water";
  Near(cam->GetTransform().Position(), {0, -2, -20}, "the camera starts at camPose");
}

TEST_F(GamePlayTest, MultiplyPutsARowOfBallsBelowTheSpawnPointWithTheEnteringVelocity) {
  b1->GetTransform().SetPosition({2, 5, 0});
  b1->rb->SetVelocity({0.5f, -3, 0});
  const float spawnY = w.Object("MulSpawn").GetTransform().Position().y;
  hub->OnBallTrigger(Volume("Mul"), *b1);
  ASSERT_EQ(balls->activeBalls.size(), 4u) << "X3: two new balls";
  for (int i = 0; i < 2; ++i) {
    // The level's own balls take places 0 and 1, so the new ones are at 2 and 3.
    Floater& made = *balls->activeBalls[static_cast<std::size_t>(2 + i)];
    // The row starts at the entering ball's x and goes right in steps of one: x = 2 and x = 3,
    // both one unit below the spawn point.
    Near(Pos(made), {2.0f + i, spawnY - 1.0f, 0}, "row position");
    Near(made.rb->Velocity(), {0.5f, -3, 0}, "velocity");
    EXPECT_TRUE(made.isActive && made.isPoolable && made.IsDragging());
  }
  EXPECT_TRUE(b1->IsDragging());
  EXPECT_EQ(pool->HandedOut().size(), 2u);

  // The budget of two is spent by the second ball; the gate then hides and ignores balls.
  hub->OnBallTrigger(Volume("Mul"), *b2);
  // Four balls and two more make six.
  EXPECT_EQ(balls->activeBalls.size(), 6u);
  auto& gate = w.Get<Multiplyer>("Mul");
  EXPECT_TRUE(gate.isDestroyed);
  hub->OnBallTrigger(Volume("Mul"), *b2);
  EXPECT_EQ(balls->activeBalls.size(), 6u) << "a used-up gate changes nothing";
}

TEST_F(GamePlayTest, IncreasePlacesOneBallThreeUnitsBelowAtRest) {
  b1->GetTransform().SetPosition({1, 4, 0});
  b1->rb->SetVelocity({2, -5, 0});
  hub->OnBallTrigger(Volume("Inc"), *b1);
  ASSERT_EQ(balls->activeBalls.size(), 3u);
  Floater& made = *balls->activeBalls.back();
  // Only the height changes: 4 - 3 = 1, with x kept at 1.
  Near(Pos(made), {1, 1, 0}, "three units below");
  Near(made.rb->Velocity(), {0, 0, 0}, "at rest");
  EXPECT_TRUE(made.isActive);
  Near(b1->rb->Velocity(), {2, -5, 0}, "the entering ball goes on");
}

TEST_F(GamePlayTest, DecreaseReturnsPooledBallsAndSignalsTheLossOnce) {
  hub->OnBallTrigger(Volume("Inc"), *b1);
  Floater* pooled = balls->activeBalls.back();
  // Counted after the increase gate has taken a ball out, so the pooled ball's return must show as
  // exactly one more.
  const std::size_t parked = pool->pool.size();
  hub->OnBallTrigger(Volume("Dec"), *pooled);
  EXPECT_EQ(pool->pool.size(), parked + 1) << "a pooled ball goes back to the pool";
  EXPECT_EQ(pool->pool.back(), pooled);
  EXPECT_FALSE(pooled->isActive);
  hub->OnBallTrigger(Volume("Dec"), *b1);
  EXPECT_FALSE(w.Object("B1").ActiveSelf()) << "a level ball is only hidden";
  // The count stays as it was after the pooled ball: a level ball must not enter the pool.
  EXPECT_EQ(pool->pool.size(), parked + 1);
  EXPECT_EQ(w.Find<UiManager>().Screen(), UiScreen::Ready) << "a ball is left";

  hub->OnBallTrigger(Volume("Dec"),
                     *b2);  // the third ball spends the budget of -3 and the last ball goes
  EXPECT_EQ(w.Find<UiManager>().Screen(), UiScreen::Lost);
  EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"Setup", "MissionStarted", "MissionFailed"}));
  // The last ball uses up the gate and empties the field in the same call, yet the loss may be
  // signalled only once.
  EXPECT_EQ(std::count(w.capture.info.begin(), w.capture.info.end(), "GameOver Zero"), 1);
  EXPECT_TRUE(w.Get<Decreaser>("Dec").isDestroyed);
}

TEST_F(GamePlayTest, CollectedBallsCountOnceAndTheBurstOpensTheNextStage) {
  auto& gate = *level->elasticGates[0];
  hub->OnBallTrigger(Volume("Gate1"), *b1);
  hub->OnBallTrigger(Volume("Gate1"), *b1);
  EXPECT_EQ(gate.ballsCollected, 1) << "a collected ball is not counted again";
  EXPECT_TRUE(b1->isCollected);
  hub->OnBallTrigger(Volume("Gate1"), *b2);
  EXPECT_EQ(gate.ballsCollected, 2);
  EXPECT_TRUE(gate.isBroken);
  EXPECT_EQ(hub->StageIndex(), 0) << "the stage opens when the burst completes, not at once";
  // Runs past the end of the tween, as its completion is what advances the stage and releases the
  // held balls.
  w.Step(70);  // the one-second crush tween
  EXPECT_EQ(hub->StageIndex(), 1);
  EXPECT_FALSE(b1->isCollected || b2->isCollected) << "the held balls move on";
  EXPECT_EQ(cam->BottomLimiter, level->Info()->camLimiters[1]);

  // The last stage ends at the pipe: a further burst changes nothing.
  hub->OnStageComplete();
  // There are three limiters, so 2 is the last valid index; the next call must not step beyond it.
  EXPECT_EQ(hub->StageIndex(), 2);
  hub->OnStageComplete();
  EXPECT_EQ(hub->StageIndex(), 2);
  EXPECT_EQ(cam->BottomLimiter, level->Info()->camLimiters[2]);

  hub->OnReset();
  EXPECT_EQ(hub->StageIndex(), 0);
  EXPECT_EQ(cam->BottomLimiter, level->Info()->camLimiters[0]);
}

TEST_F(GamePlayTest, ThePipeSignalsTheWinForEveryBallFromItsTarget) {
  int wins = 0;
  // This counter hears the hub's signals directly. The game manager acts only on the first end
  // signal of a level, so the repeats would not show there.
  hub->Init([&](bool won) { wins += won ? 1 : 0; });
  // Three entries stay one short of the pipe's target of 4.
  for (int i = 0; i < 3; ++i) hub->OnBallTrigger(Volume("PipeVolume"), *b1);
  EXPECT_EQ(wins, 0);
  EXPECT_TRUE(b1->isCollected);
  // The fourth entry reaches the target and signals the first win, the fifth signals the second.
  // Unlike an elastic gate, the pipe counts a ball that is already collected.
  hub->OnBallTrigger(Volume("PipeVolume"), *b1);
  hub->OnBallTrigger(Volume("PipeVolume"), *b2);
  EXPECT_EQ(wins, 2) << "a ball counts every time it enters; each one from the target on signals";
  EXPECT_EQ(level->finalPipe->ballsCollected, 5);
}

TEST_F(GamePlayTest, BadVolumesAreReportedAndIgnored) {
  hub->OnBallTrigger(Volume("Unmapped"), *b1);  // layer 13 but no increase gate there
  EXPECT_TRUE(w.capture.HasError("\"Unmapped\" on layer 13 is not a increase gate"));
  // With its layer unmapped, a working gate cannot be given a type, so the hub reports it instead
  // of multiplying.
  hub->triggerTypesByLayer.erase(19);
  hub->OnBallTrigger(Volume("Mul"), *b1);
  EXPECT_TRUE(w.capture.HasError("layer 19, which triggerTypesByLayer does not map"));
  // Neither rejected call added or removed a ball.
  EXPECT_EQ(balls->activeBalls.size(), 2u);
  EXPECT_EQ(hub->GetIgnoreForce(Volume("Mega")), glm::vec3(3, -1, 0));
  // A volume that has no ignore force yields the zero vector.
  EXPECT_EQ(hub->GetIgnoreForce(Volume("Inc")), glm::vec3(0.0f));
}

TEST_F(GamePlayTest, ABallThatLeavesTheLevelIsOutOfPlayAndTheLastOneLoses) {
  const CourseBox& bounds = level->Info()->bounds;
  EXPECT_TRUE(bounds.Contains({0, 0}) && bounds.Contains({70, -32}) && !bounds.Contains({0, -60}))
      << "the course (every shape of the level) and a margin";
  // Far below the course, but play has not started, so the ball stays active.
  b1->GetTransform().SetPosition({0, -100, 0});
  w.Step();
  EXPECT_TRUE(b1->isActive) << "before play starts nothing is taken out";

  // From here on the bounds are checked; b1 is still at y -100 and goes on the next step.
  w.Find<GameManager>().StartListen();
  balls->gravityValue = 0.0f;  // the balls hover where they are put
  hub->OnBallTrigger(Volume("Inc"), *b2);
  Floater* pooled = balls->activeBalls.back();
  // Out to the side this time. Together with b1 this covers a level ball and a pooled ball in the
  // same step.
  pooled->GetTransform().SetPosition({200, 0, 0});
  w.Step();
  EXPECT_FALSE(b1->isActive || pooled->isActive);
  EXPECT_FALSE(w.Object("B1").ActiveSelf()) << "a level ball is hidden, as a decrease gate hides it";
  EXPECT_EQ(pool->pool.back(), pooled) << "a pooled ball goes back to the pool";
  EXPECT_EQ(balls->activeBalls, (std::vector<Floater*>{b2}));
  // Two balls are gone but b2 remains, so no loss is reported yet.
  EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"Setup", "MissionStarted"}));

  // Leaving over the top counts as well, and since this is the last ball the level is lost.
  b2->GetTransform().SetPosition({0, 50, 0});
  w.Step();
  EXPECT_EQ(w.EventNames(), (std::vector<std::string>{"Setup", "MissionStarted", "MissionFailed"}));
  EXPECT_EQ(std::count(w.capture.info.begin(), w.capture.info.end(), "GameOver Zero"), 1);
}

TEST_F(GamePlayTest, ALevelIsLostOnceItsGoalsAreOutOfReach) {
  // Targets 2 and 3 at the elastic gates, 4 at the pipe; two balls, and gates
  // that can add six more.
  w.Find<GameManager>().StartListen();
  balls->gravityValue = 0.0f;
  // Setup and MissionStarted are the first two events, so a third one means MissionFailed.
  const auto lost = [&] { return w.EventNames().size() == 3; };
  w.Step();
  EXPECT_FALSE(lost());

  hub->OnBallTrigger(Volume("Gate1"), *b1);
  // The multiplier accounts for four of the six possible extra balls: two uses with two new balls
  // each. What is left is 2 + 2 = 4, just enough for the pipe's target of 4.
  w.Get<Multiplyer>("Mul").Disactivate();
  w.Step();
  EXPECT_FALSE(lost()) << "one free ball and an unused +2 gate: gate 2 and the pipe may still fill";

  // Now the total is stuck at 2, below the second gate's target of 3.
  w.Get<Increaser>("Inc").Disactivate();
  w.Step();
  EXPECT_TRUE(lost()) << "two balls, nothing to add: gate 2 needs three";
  EXPECT_EQ(w.EventNames().back(), "MissionFailed");
  // The goals stay out of reach during these steps, so a check that signalled on each step would
  // show up in the count.
  w.Step(5);
  EXPECT_EQ(std::count(w.capture.info.begin(), w.capture.info.end(), "GameOver Unreachable"), 1)
      << "signalled once";

  w.Find<GameManager>().RestartLevel();
  w.Find<GameManager>().StartListen();
  w.Step();
  // The count of 3 still includes the earlier loss, and a restart reports nothing; a fourth event
  // would be a new loss.
  EXPECT_EQ(w.EventNames().size(), 3u) << "after a restart the gates are back: in reach again";
  hub->OnBallTrigger(Volume("Gate1"), *b1);
  hub->OnBallTrigger(Volume("Gate1"), *b2);  // the gate's target: it breaks
  w.Step();
  EXPECT_EQ(w.EventNames().size(), 3u) << "a breaking gate holding every ball is not a loss";
}

TEST_F(GamePlayTest, RestartPutsEverythingBackWithoutRebuilding) {
  // Kept to compare addresses later. The record's collections use transform addresses as keys, so
  // a restart has to reset the parts in place for those keys to stay valid.
  LevelInfo* info = level->Info();
  b1->GetTransform().SetPosition({5, -7, 0});
  // The two gates hand out three pooled balls, one here and two from the multiplier, and the
  // restart must take all of them back.
  hub->OnBallTrigger(Volume("Inc"), *b1);
  hub->OnBallTrigger(Volume("Mul"), *b2);
  w.Object("Mover").GetTransform().SetPosition({100, -9, 0});
  cam->GetTransform().SetPosition({0, -30, -20});
  w.Find<GameManager>().RestartLevel();
  EXPECT_EQ(level->Info(), info) << "the same record";
  EXPECT_EQ(info->increaseCollection.at(&Volume("Inc")), &w.Get<Increaser>("Inc"));
  EXPECT_EQ(balls->activeBalls, (std::vector<Floater*>{b1, b2}));
  EXPECT_TRUE(pool->HandedOut().empty());
  Near(Pos(*b1), {0, 0, 0}, "the level ball is back");
  Near(w.Object("Mover").GetTransform().Position(), {100, 0, 0}, "the moving object is back");
  // Checked without a step in between: the restart places the camera directly and does not let it
  // glide back.
  Near(cam->GetTransform().Position(), {0, -2, -20}, "the camera is back at once");
  EXPECT_FALSE(w.Get<Increaser>("Inc").isDestroyed);
}

TEST_F(GamePlayTest, TheCameraFollowsTheLowestBallDownToTheLimiter) {
  // offset -2: the camera follows a ball below y = -2, staying 2 m below it.
  for (Floater* b : {b1, b2}) {
    // Kinematic bodies are not moved by gravity, so the camera's target stays exactly where the
    // test puts it.
    b->rb->isKinematic = true;  // placed by hand
    b->isActive = false;
  }
  const glm::vec3 start = cam->GetTransform().Position();
  w.Step(10);
  Near(cam->GetTransform().Position(), start,
       "no active ball: the first ball is at y 0, above the offset");

  b1->isActive = true;
  // At -1.5 the ball is still above the follow height of -2.
  b1->GetTransform().SetPosition({0, -1.5f, 0});
  w.Step(10);
  Near(cam->GetTransform().Position(), start, "a ball above the offset height is not followed");

  const float limit = cam->BottomLimiter->Position().y;  // gate 1's limiter at -11
  b1->GetTransform().SetPosition({0, -5, 0});
  // The camera needs time to close in on its target; 240 steps bring it within 0.001 of the ball's
  // -5 plus the offset of -2, which is -7.
  w.Step(240);
  EXPECT_NEAR(cam->GetTransform().Position().y, -7.0f, 1e-3f);
  // The ball is now far below the limiter at -11, so the limiter sets the stop: -11 - 2 = -13.
  b1->GetTransform().SetPosition({0, -40, 0});
  w.Step(240);
  EXPECT_NEAR(cam->GetTransform().Position().y, limit - 2.0f, 1e-3f)
      << "settles above the limiter, not the ball";
  // Lowers the limiter from -11 to -14, so the camera must settle at -16, which is limit - 5
  // because limit keeps the old height. The x of 60 shows that the camera takes only the height
  // from it.
  cam->BottomLimiter->SetPosition({60, limit - 3.0f, 0});
  w.Step(240);
  EXPECT_NEAR(cam->GetTransform().Position().y, limit - 5.0f, 1e-3f) << "sinks with the limiter";
  EXPECT_FLOAT_EQ(cam->GetTransform().Position().x, start.x);
  cam->OnReset();
  Near(cam->GetTransform().Position(), start, "reset: at once");
}

TEST_F(GamePlayTest, EditorInitGathersActivePartsInHierarchyOrder) {
  // Gathers the level's part lists anew from the hierarchy, so the checks below see what it found.
  level->EditorInit();
  EXPECT_EQ(level->balls, (std::vector<Floater*>{b1, b2}))
      << "the ball under the inactive object is left out";
  EXPECT_EQ(level->elasticGates.size(), 2u);
  // The order of the gates sets the order of the stages, so the first one in the hierarchy must
  // come first.
  EXPECT_EQ(level->elasticGates[0]->Object().Name(), "Gate1");
  EXPECT_EQ(level->movingObjects.size(), 1u);
  EXPECT_EQ(level->finalPipe, &w.Get<FinalPipe>("Pipe"));
}

}  // namespace
