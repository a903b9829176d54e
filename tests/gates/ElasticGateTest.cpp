// The elastic gate: the fill chase, the one-second burst, late balls, resets.

#include <gtest/gtest.h>

#include <string>

#include "GateWorld.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/SceneView.h"
#include "gates/ElasticGate.h"

namespace {

using engine::SceneObject;

// The shipped template, with numbers that make the checks easy to read.
constexpr const char* kGate = R"({
  "template": "templates/gates/elastic_gate.json", "name": "Gate",
  "transform": {"position": [1, 10, 0]},
  "overrides": {"ElasticGate": {"maxElastic": 2.0, "maxCameraStep": 3.0}}})";

// The members are initialised in the order they are declared, and each needs the one before: the
// world spawns the root, the root holds the gate, and the gate refers to the membrane. Init runs
// last, in the constructor body. Keep this order when adding members.
struct GateFixture {
  gatetest::World w;
  SceneObject& root = w.Spawn(kGate);
  ElasticGate& gate = w.Get<ElasticGate>(root);
  engine::SkinnedRenderer& membrane = *gate.elasticTr;
  int stageCalls = 0;

  explicit GateFixture(int target) { gate.Init(target); }

  /// What the gameplay manager does for a ball that enters the volume.
  bool Ball() {
    // The count goes up before the call because the gate judges its fill by it. The crush is
    // started only by the ball that reaches the target, and its callback counts the stages
    // advanced.
    gate.ballsCollected += 1;
    const bool reached = gate.OnBallCollected();
    if (reached) gate.CrushGate([this] { ++stageCalls; });
    return reached;
  }
  [[nodiscard]] float LabelY() const { return gate.textTr->LocalPosition().y; }
  [[nodiscard]] std::string Label() const { return gate.scoreText->GetText(); }
  // Reads the renderer's own material, not the shared one that other gates from the template use.
  [[nodiscard]] engine::Color MembraneColor() const { return membrane.GetMaterial().GetColor("_Color"); }
};

// Four of ten balls give a fill of 0.4, and everything the gate drives must stand at that same
// fraction: stretch, label, camera limiter, collider pieces and colours.
TEST(ElasticGate, SettlesAtTheFillOfEachBall) {
  GateFixture f(10);
  const float labelStart = f.LabelY();
  const float labelTop = f.gate.maxTextPose->LocalPosition().y;
  // The start positions are copied before any ball arrives, because the gate moves these objects
  // afterwards.
  const glm::vec3 limiterStart = f.gate.cameraLimiter->Position();
  const glm::vec3 pieceStart = f.gate.colliders[1]->Position();
  EXPECT_EQ(f.Label(), "10");

  for (int ball = 1; ball <= 4; ++ball) {
    EXPECT_FALSE(f.Ball());
    f.w.Run(1.2f);  // more than the one-second chase
  }
  EXPECT_FLOAT_EQ(f.gate.LastProcent(), 0.4f);
  EXPECT_EQ(f.Label(), "6");
  EXPECT_FLOAT_EQ(f.membrane.GetBlendShapeWeight(ElasticGate::kStretchShape), 0.4f * 2.0f);
  EXPECT_FLOAT_EQ(f.membrane.GetBlendShapeWeight(0), 0.0f) << "the stretch is blend shape 1, not 0";
  EXPECT_NEAR(f.LabelY(), labelStart + 0.4f * (labelTop - labelStart), 1e-5f);
  // The limiter sinks by the fill times maxCameraStep: 0.4 * 3.0 = 1.2 units down, with x
  // unchanged.
  EXPECT_NEAR(f.gate.cameraLimiter->Position().y, limiterStart.y - 0.4f * 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(f.gate.cameraLimiter->Position().x, limiterStart.x);
  const glm::vec3 pieceEnd = f.gate.endColTr[1]->Position();
  // Each piece moves in a straight line from its start to its end marker, here 0.4 of the way.
  const glm::vec3 expected = pieceStart + 0.4f * (pieceEnd - pieceStart);
  EXPECT_NEAR(glm::distance(f.gate.colliders[1]->Position(), expected), 0.0f, 1e-5f);
  EXPECT_EQ(f.MembraneColor(), f.gate.mainC.Evaluate(0.4f));
  EXPECT_EQ(f.membrane.GetMaterial().GetColor("_SColor"), f.gate.ShadowC.Evaluate(0.4f));
}

TEST(ElasticGate, ColoursGoToTheGatesOwnMaterialOnly) {
  GateFixture f(2);
  SceneObject& other = f.w.Spawn(R"({"template": "templates/gates/elastic_gate.json", "name": "Other"})");
  // The second gate's colour is read before the ball, so the last check can show that the shared
  // material did not change.
  const engine::Color untouched = f.w.Get<ElasticGate>(other).elasticTr->SharedMaterial()->GetColor("_Color");
  // One ball of two gives a fill of 0.5, far enough along the gradient to tell the new colour from
  // the old.
  f.Ball();
  f.w.Run(1.2f);
  EXPECT_EQ(f.MembraneColor(), f.gate.mainC.Evaluate(0.5f));
  EXPECT_NE(f.MembraneColor(), untouched);
  EXPECT_EQ(f.w.Get<ElasticGate>(other).elasticTr->SharedMaterial()->GetColor("_Color"), untouched);
}

TEST(ElasticGate, QuickBallsKeepTheMembraneChasingTheLatestFill) {
  GateFixture f(10);
  EXPECT_FALSE(f.Ball());
  f.w.Run(0.3f);
  const float midway = f.gate.LastProcent();
  // After 0.3 s of a one-second chase toward 0.1, the membrane must be on its way but not there
  // yet.
  EXPECT_GT(midway, 0.0f);
  EXPECT_LT(midway, 0.1f);
  EXPECT_FALSE(f.Ball());  // restarts the chase from where the membrane is, toward 0.2
  f.w.Run(0.05f);
  // A value above the earlier one so soon after the second ball shows that the new chase did not
  // drop back to zero.
  EXPECT_GT(f.gate.LastProcent(), midway);
  f.w.Run(1.0f);
  // By now 1.05 s have passed since the second ball, so the restarted chase has ended at its fill
  // of 2/10.
  EXPECT_FLOAT_EQ(f.gate.LastProcent(), 0.2f);
}

TEST(ElasticGate, TheLastBallShowsZeroAndTheGateBurstsOneSecondLater) {
  GateFixture f(10);
  for (int ball = 1; ball <= 9; ++ball) EXPECT_FALSE(f.Ball());
  EXPECT_TRUE(f.Ball());
  EXPECT_EQ(f.Label(), "0");
  EXPECT_TRUE(f.gate.isBroken);

  // The checks bracket the one-second delay: nothing has burst at 0.9 s, and the further 0.15 s
  // below brings it to 1.05 s. Until then the trigger and the membrane stay in place.
  f.w.Run(0.9f);
  EXPECT_FALSE(f.gate.HasBurst());
  EXPECT_EQ(f.stageCalls, 0);
  EXPECT_TRUE(f.gate.col->Enabled());
  EXPECT_TRUE(f.membrane.Object().ActiveSelf());

  // A ball during the breaking second changes nothing.
  const float fraction = f.gate.LastProcent();
  // The count is raised by hand because the helper would also start a crush if the gate answered
  // true.
  f.gate.ballsCollected += 1;
  EXPECT_FALSE(f.gate.OnBallCollected());
  EXPECT_EQ(f.Label(), "0");
  EXPECT_FLOAT_EQ(f.gate.LastProcent(), fraction);

  f.w.Run(0.15f);
  ASSERT_TRUE(f.gate.HasBurst());
  EXPECT_EQ(f.stageCalls, 1);
  // The gate logs this exact text when it bursts, so a count of one shows that the burst ran once.
  EXPECT_EQ(std::count(f.w.capture.info.begin(), f.w.capture.info.end(), "WTF"), 1);
  EXPECT_FLOAT_EQ(f.gate.LastProcent(), 1.0f);
  EXPECT_FLOAT_EQ(f.membrane.GetBlendShapeWeight(ElasticGate::kStretchShape), 2.0f);
  EXPECT_FALSE(f.gate.col->Enabled());
  EXPECT_FALSE(f.gate.colliderParent->Object().ActiveSelf());
  EXPECT_FALSE(f.membrane.Object().ActiveSelf());
  EXPECT_FALSE(f.gate.scoreText->Object().ActiveSelf());
  EXPECT_TRUE(f.gate.brokenPlanksparent->Object().ActiveSelf());

  // The debris fly up and out, away from the gate's centre.
  const glm::vec3 centre = f.gate.brokenPlanksparent->Position();
  const glm::vec3 before = f.gate.brokenRb.front()->GetTransform().Position();
  f.w.Run(0.1f);
  const glm::vec3 after = f.gate.brokenRb.front()->GetTransform().Position();
  EXPECT_GT(after.y, before.y);
  // Comparing distances from the centre works for a plank on either side of the gate, where
  // comparing x alone would depend on the side.
  EXPECT_GT(std::abs(after.x - centre.x), std::abs(before.x - centre.x));

  // Balls after the burst change nothing either, and the stage advances once.
  f.gate.ballsCollected += 1;
  EXPECT_FALSE(f.gate.OnBallCollected());
  // A crush asked of a burst gate must not run its callback, even after two more seconds.
  f.gate.CrushGate([&f] { ++f.stageCalls; });
  f.w.Run(2.0f);
  EXPECT_EQ(f.stageCalls, 1);
  EXPECT_EQ(f.Label(), "0");
}

TEST(ElasticGate, ResetAfterTheBurstRestoresTheWholeGate) {
  GateFixture f(3);
  const glm::vec3 limiterStart = f.gate.cameraLimiter->Position();
  const glm::vec3 pieceStart = f.gate.colliders[0]->Position();
  const glm::quat pieceRotation = f.gate.colliders[0]->Rotation();
  const float labelStart = f.LabelY();
  engine::PhysicsBody& plank = *f.gate.brokenRb[1];
  // Planks are compared in local space, relative to their parent, while the collider pieces above
  // are compared in world space.
  const glm::vec3 plankStart = plank.GetTransform().LocalPosition();
  const glm::quat plankRotation = plank.GetTransform().LocalRotation();

  for (int ball = 0; ball < 3; ++ball) f.Ball();
  // This runs half a second past the burst, so the planks have been thrown and the reset has
  // something to undo.
  f.w.Run(1.5f);
  ASSERT_TRUE(f.gate.HasBurst());

  // No frame runs between the reset and the checks below, so it must restore everything at once
  // and not through a tween.
  f.gate.OnReset();
  EXPECT_FALSE(f.gate.isBroken);
  EXPECT_EQ(f.gate.ballsCollected, 0);
  EXPECT_EQ(f.gate.LastProcent(), 0.0f);
  EXPECT_EQ(f.membrane.GetBlendShapeWeight(ElasticGate::kStretchShape), 0.0f);
  EXPECT_EQ(f.MembraneColor(), f.gate.mainC.Evaluate(0.0f));
  EXPECT_EQ(f.membrane.GetMaterial().GetColor("_HColor"), f.gate.HighlightC.Evaluate(0.0f));
  EXPECT_TRUE(f.membrane.Object().ActiveSelf());
  EXPECT_TRUE(f.gate.col->Enabled());
  EXPECT_TRUE(f.gate.colliderParent->Object().ActiveSelf());
  EXPECT_NEAR(glm::distance(f.gate.colliders[0]->Position(), pieceStart), 0.0f, 1e-5f);
  EXPECT_LT(gatetest::AngleBetween(f.gate.colliders[0]->Rotation(), pieceRotation), 0.01f);
  EXPECT_NEAR(glm::distance(f.gate.cameraLimiter->Position(), limiterStart), 0.0f, 1e-5f);
  EXPECT_EQ(f.Label(), "3");
  EXPECT_FLOAT_EQ(f.LabelY(), labelStart);
  EXPECT_TRUE(f.gate.scoreText->Object().ActiveSelf());
  EXPECT_FALSE(f.gate.brokenPlanksparent->Object().ActiveSelf());
  EXPECT_EQ(plank.GetTransform().LocalPosition(), plankStart);
  EXPECT_LT(gatetest::AngleBetween(plank.GetTransform().LocalRotation(), plankRotation), 0.01f);
  // A plank that kept its speed would not start the next burst from rest.
  EXPECT_EQ(plank.Velocity(), glm::vec3(0.0f));
  EXPECT_EQ(plank.AngularVelocity(), glm::vec3(0.0f));

  // And it works again: the same target bursts it a second time.
  for (int ball = 0; ball < 2; ++ball) EXPECT_FALSE(f.Ball());
  EXPECT_TRUE(f.Ball());
  f.w.Run(1.5f);
  EXPECT_TRUE(f.gate.HasBurst());
  // The counter is not cleared by the reset, so the second burst brings it to two.
  EXPECT_EQ(f.stageCalls, 2);
}

TEST(ElasticGate, ResetWhileBreakingStopsTheBurst) {
  GateFixture f(2);
  f.Ball();
  EXPECT_TRUE(f.Ball());
  // Half a second is midway through the breaking delay, with the burst still pending.
  f.w.Run(0.5f);
  f.gate.OnReset();
  // Two more seconds go well past the moment the burst was due, so a tween that survived the reset
  // would show up here.
  f.w.Run(2.0f);
  EXPECT_FALSE(f.gate.HasBurst());
  EXPECT_EQ(f.stageCalls, 0);
  EXPECT_EQ(f.gate.LastProcent(), 0.0f);
  EXPECT_EQ(f.membrane.GetBlendShapeWeight(ElasticGate::kStretchShape), 0.0f);
  EXPECT_TRUE(f.membrane.Object().ActiveSelf());
}

// A plain subtraction would put -1 or -3 on the label after the first ball. The gate must show 0
// instead and keep the usual one-second delay.
TEST(ElasticGate, ATargetOfZeroOrLessBreaksOnTheFirstBallAfterOneSecond) {
  for (int target : {0, -2}) {
    SCOPED_TRACE("target " + std::to_string(target));
    GateFixture f(target);
    EXPECT_TRUE(f.Ball());
    EXPECT_EQ(f.Label(), "0");
    f.w.Run(0.9f);
    EXPECT_FALSE(f.gate.HasBurst());
    f.w.Run(0.15f);
    EXPECT_TRUE(f.gate.HasBurst());
    EXPECT_EQ(f.stageCalls, 1);
  }
}

// The override leaves only two end markers for a longer list of pieces. Pieces with a marker move
// to it, the last piece stays where it was, and the gate still bursts.
TEST(ElasticGate, MismatchedPieceListsAreReportedAndTheCommonPartMoves) {
  gatetest::World w;
  SceneObject& root = w.Spawn(R"({
    "template": "templates/gates/elastic_gate.json", "name": "Short",
    "overrides": {"ElasticGate": {"endColTr": ["#PieceEnd0", "#PieceEnd1"]}}})");
  auto& gate = w.Get<ElasticGate>(root);
  const glm::vec3 lastStart = gate.colliders.back()->Position();
  gate.Init(2);
  // The mismatch gives a single error line, and that line names the object so that the gate can be
  // found in its level.
  ASSERT_EQ(w.capture.errors.size(), 1u);
  EXPECT_NE(w.capture.errors[0].find("\"Short\""), std::string::npos) << w.capture.errors[0];
  // The count is set straight to the target, so one call completes the gate.
  gate.ballsCollected = 2;
  EXPECT_TRUE(gate.OnBallCollected());
  // The stage callback is optional; a null one must not stop the burst.
  gate.CrushGate(nullptr);
  w.Run(0.9f);
  // At 0.9 s the chase has not quite ended, which is why the tolerance is 0.05 here and not the
  // 1e-5 used for settled pieces.
  EXPECT_NEAR(glm::distance(gate.colliders[0]->Position(), gate.endColTr[0]->Position()), 0.0f, 0.05f);
  EXPECT_EQ(gate.colliders.back()->Position(), lastStart);
  w.Run(0.2f);
  EXPECT_TRUE(gate.HasBurst());
}

// The component is added to an empty object, so none of its references are set. Init reports them,
// and the count, the delayed callback and the reset must all work without them.
TEST(ElasticGate, AGateWithoutItsPartsReportsThemAndStillRunsItsStages) {
  gatetest::World w;
  auto& gate = w.scene.CreateObject("Bare").AddComponent<ElasticGate>();
  gate.Init(1);
  EXPECT_EQ(w.capture.errors.size(), 8u);  // one line per missing reference
  int stageCalls = 0;
  // Unlike the fixture's helper, this test does not raise the count itself. With a target of 1,
  // the first call already reports the target reached.
  EXPECT_TRUE(gate.AddScore());
  gate.CrushGate([&] { ++stageCalls; });
  w.Run(1.2f);
  EXPECT_EQ(stageCalls, 1);
  gate.OnReset();
  EXPECT_FALSE(gate.isBroken);
}

TEST(ElasticGate, DestroyingTheGateMidBurstStopsItsTweens) {
  gatetest::World w;
  SceneObject& root = w.Spawn(kGate);
  auto& gate = w.Get<ElasticGate>(root);
  gate.Init(1);
  int stageCalls = 0;
  EXPECT_TRUE(gate.AddScore());
  gate.CrushGate([&] { ++stageCalls; });
  w.Run(0.5f);
  // The gate is destroyed half a second into the delay. The run that follows passes the moment of
  // the burst, and the callback must not be called for a gate that is gone.
  w.scene.Destroy(root);
  w.Run(1.0f);  // under the address sanitizer, a tween left running would touch freed memory
  EXPECT_EQ(stageCalls, 0);
}

}  // namespace
