// Bodies: force modes, drag, gravity, frozen axes, explosions, teleports,
// sleeping, kinematic bodies and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares axis by axis with EXPECT, so a miss on x still lets y and z report. A tolerance of 0
// demands exact equality, and a NaN on either side fails because its difference is never within
// the tolerance.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance,
                const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// False as soon as one component is NaN or an infinity of either sign.
bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A weightless 2 kg ball of radius 0.5: inertia 0.4 m r^2 = 0.2 kg m^2.
PhysicsBody& FloatingBall(PhysicsTestContext& t, const glm::vec3& at = {0, 0, 0}) {
  // The last two arguments are the radius and the mass. The 2 kg mass overrides the helper's
  // default, and the expected values in the tests below divide by it.
  PhysicsBody& body = *t.Ball("Ball", at, 0.5f, 2.0f).GetComponent<PhysicsBody>();
  // With gravity on, a step would add -0.1962 m/s to y and drown pushes as small as 0.01 m/s.
  body.useGravity = false;
  body.angularDrag = 0.0f;
  return body;
}

// ---------------------------------------------------------------- force modes

TEST(PhysicsBody, ForceModesGiveHandComputedVelocitiesAfterOneStep) {
  // One row is one push through one mode. The flag picks AddTorque over AddForce and also decides
  // which of the two velocities must change and which must stay zero.
  struct Case {
    ForceMode mode;
    bool angular;
    glm::vec3 expected;  // for the push (3, -1, 2) on the ball above, dt = 0.02
  };
  // The x component traced: as a force 3 / 2 kg * 0.02 s = 0.03, as an impulse 3 / 2 = 1.5. As a
  // torque it is 3 / 0.2 * 0.02 = 0.3, as an angular impulse 3 / 0.2 = 15. The acceleration and
  // velocity modes ignore mass and inertia, so their linear and angular rows are equal.
  const Case cases[] = {
      {ForceMode::Force, false, {0.03f, -0.01f, 0.02f}},         // F / m * dt
      {ForceMode::Acceleration, false, {0.06f, -0.02f, 0.04f}},  // a * dt
      {ForceMode::Impulse, false, {1.5f, -0.5f, 1.0f}},          // J / m
      {ForceMode::VelocityChange, false, {3.0f, -1.0f, 2.0f}},   // dv
      {ForceMode::Force, true, {0.3f, -0.1f, 0.2f}},             // tau / I * dt
      {ForceMode::Acceleration, true, {0.06f, -0.02f, 0.04f}},   // alpha * dt
      {ForceMode::Impulse, true, {15.0f, -5.0f, 10.0f}},         // L / I
      {ForceMode::VelocityChange, true, {3.0f, -1.0f, 2.0f}},    // dw
  };
  for (const Case& c : cases) {
    // The enumerator's value is used as an index into the name table, so the label is right only
    // while the table follows the order of the enum. It affects the failure text, not the check.
    const std::string what =
        std::string(c.angular ? "torque " : "force ") +
        std::string(EnumNames<ForceMode>::values[static_cast<int>(c.mode)].second);
    // A fresh world for each row, so that no velocity from the previous push is left over.
    PhysicsTestContext t;
    PhysicsBody& body = FloatingBall(t);
    // The body joins the world in this step. A push given before that would be dropped, as the
    // next test shows for an inactive body.
    t.Step();  // in the world
    if (c.angular)
      body.AddTorque({3, -1, 2}, c.mode);
    else
      body.AddForce({3, -1, 2}, c.mode);
    // Pushes act in the step, not at the call.
    ExpectNear(c.angular ? body.AngularVelocity() : body.Velocity(), {0, 0, 0}, 0.0f,
               what + " before the step");
    t.Step();
    ExpectNear(c.angular ? body.AngularVelocity() : body.Velocity(), c.expected, 1e-5f, what);
    // Tolerance 0: a force must give exactly no spin, and a torque exactly no travel.
    ExpectNear(c.angular ? body.Velocity() : body.AngularVelocity(), {0, 0, 0}, 0.0f,
               what + " leaves the other");
    // A push that stayed queued would act again here, and the first row would read 0.06 instead of
    // 0.03.
    t.Step();  // and only once
    ExpectNear(c.angular ? body.AngularVelocity() : body.Velocity(), c.expected, 1e-5f,
               what + " one step later");
  }
}

TEST(PhysicsBody, PushesAddUpAndWaitWhileTheBodyIsOutOfTheWorld) {
  PhysicsTestContext t;
  PhysicsBody& body = FloatingBall(t);
  t.Step();
  // 10 N / 2 kg * 0.02 s = 0.1 m/s. Together with the 1 m/s below, this shows that pushes of
  // different modes add up within one step instead of the last one winning.
  body.AddForce({10, 0, 0});                            // 0.1 m/s
  body.AddForce({1, 0, 0}, ForceMode::VelocityChange);  // 1 m/s
  body.AddForce({0, 0, 0}, ForceMode::Impulse);         // nothing
  t.Step();
  ExpectNear(body.Velocity(), {1.1f, 0, 0}, 1e-5f, "sum of two pushes");

  // Out of the world: pushes are ignored, a velocity set is kept for later.
  body.Object().SetActive(false);
  // Were this push kept, the body would come back with 100 m/s upwards.
  body.AddForce({0, 100, 0}, ForceMode::VelocityChange);
  body.SetVelocity({0, 0, -2});
  // Read back without a step in between: the body has to remember the velocity itself while it is
  // out of the world.
  EXPECT_EQ(body.Velocity(), glm::vec3(0, 0, -2));
  body.Object().SetActive(true);
  t.Step();
  ExpectNear(body.Velocity(), {0, 0, -2}, 1e-6f, "velocity set while inactive");
  // Dropping a push on an inactive body is normal use and must not log an error.
  EXPECT_TRUE(t.capture.errors.empty());
}

// ---------------------------------------------------------------- drag and gravity

TEST(PhysicsBody, DragScalesVelocityByOneOverOnePlusDragTimesStep) {
  PhysicsTestContext t;
  PhysicsBody& body = FloatingBall(t);
  body.drag = 2.0f;
  body.angularDrag = 1.0f;
  t.Step();
  body.SetVelocity({5, 0, 0});
  body.SetAngularVelocity({0, 0, 4});
  t.Step();
  // The divisor is 1 + 2 * 0.02 = 1.04, so 5 becomes about 4.808. For the spin it is 1 + 1 * 0.02
  // = 1.02, so 4 becomes about 3.922.
  EXPECT_NEAR(body.Velocity().x, 5.0f / 1.04f, 1e-5f);
  EXPECT_NEAR(body.AngularVelocity().z, 4.0f / 1.02f, 1e-5f);
  // The step moved the ball with the velocity before drag.
  EXPECT_NEAR(body.GetTransform().Position().x, 5.0f * 0.02f, 1e-6f);
  // Three steps since the velocity was set, hence the divisor to the third power: 5 / 1.124864 is
  // about 4.445.
  t.Step(2);
  EXPECT_NEAR(body.Velocity().x, 5.0f / (1.04f * 1.04f * 1.04f), 1e-5f);

  // A change to the field takes effect at the next step (the ball's drag period).
  body.drag = 0.0f;
  const float before = body.Velocity().x;
  t.Step();
  EXPECT_FLOAT_EQ(body.Velocity().x, before);
}

TEST(PhysicsBody, GravityActsOnlyOnBodiesThatUseIt) {
  PhysicsTestContext t;
  PhysicsBody& falling = *t.Ball("Falling", {0, 10, 0}).GetComponent<PhysicsBody>();
  PhysicsBody& floating = *t.Ball("Floating", {5, 10, 0}).GetComponent<PhysicsBody>();
  floating.useGravity = false;
  t.Step();  // enter the world (the step already moves them)
  t.Step(10);
  // Eleven steps count, the one that brought the ball into the world and the ten after it: 11 *
  // 0.1962 = 2.158 m/s downwards.
  EXPECT_NEAR(falling.Velocity().y, -9.81f * 0.02f * 11, 1e-4f);
  // Exact equality, for velocity and position alike: a body without gravity must not even pick up
  // rounding noise.
  EXPECT_EQ(floating.Velocity(), glm::vec3(0.0f));
  EXPECT_EQ(floating.GetTransform().Position(), glm::vec3(5, 10, 0));

  // Switched at run time, and the world's gravity itself.
  floating.useGravity = true;
  // The two balls swap roles. The one that was falling must keep its speed rather than stop.
  falling.useGravity = false;
  const float fallingSpeed = falling.Velocity().y;
  t.Step();
  EXPECT_NEAR(floating.Velocity().y, -0.1962f, 1e-5f);
  EXPECT_FLOAT_EQ(falling.Velocity().y, fallingSpeed);
  t.physics->SetGravity({0, 5, 0});
  // The new gravity adds to the speed already gained: from about -0.196 to about -0.096, since 5 *
  // 0.02 = 0.1.
  const float v = floating.Velocity().y;
  t.Step();
  EXPECT_NEAR(floating.Velocity().y, v + 0.1f, 1e-5f);
  EXPECT_EQ(t.physics->Gravity(), glm::vec3(0, 5, 0));
}

// ---------------------------------------------------------------- frozen axes

TEST(PhysicsBody, FrozenAxesStayExactlyAsTheyWere) {
  // A ball rolls down a slope tilted about x and z, which pushes it in x and z
  // and spins it about every axis, unless frozen as the levels freeze balls.
  for (const bool frozen : {false, true}) {
    PhysicsTestContext t;
    SceneObject& slope = t.Box("Slope", {0, 0, 0}, {20, 1, 20});
    slope.GetTransform().SetRotation(EulerDegrees({25, 0, 20}));
    SceneObject& ball = t.Ball("Ball", {0, 3, 0.25f}, 0.5f);
    PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
    // Set before the first step, so the ball has no chance to drift before the axes are locked.
    body.freezePositionZ = frozen;
    body.freezeRotationX = frozen;
    body.freezeRotationY = frozen;
    t.Step(60);
    // The lock has to hold against a velocity and a force given from code along the frozen axis,
    // not just against the contact with the slope.
    body.SetVelocity({0, 0, 3});
    body.AddForce({0, 0, 50});
    t.Step(40);
    const glm::vec3 p = ball.GetTransform().Position();
    const glm::quat q = ball.GetTransform().Rotation();
    if (frozen) {
      // Compared exactly, because a frozen axis may not creep at all. The value is the z at which
      // the ball was created.
      EXPECT_EQ(p.z, 0.25f);
      EXPECT_EQ(body.Velocity().z, 0.0f);
      EXPECT_EQ(body.AngularVelocity().x, 0.0f);
      EXPECT_EQ(body.AngularVelocity().y, 0.0f);
      EXPECT_EQ(q.x, 0.0f);
      EXPECT_EQ(q.y, 0.0f);
      EXPECT_NE(q.z, 0.0f);  // it still rolls in the x-y plane
      // The turn about z lifts the +x side of the slope, so the ball runs towards -x.
      EXPECT_LT(p.x, -0.5f);
    } else {
      // The control run: the same scene must move a free ball in z, otherwise the frozen run would
      // prove nothing.
      EXPECT_GT(std::abs(p.z - 0.25f), 0.5f) << "the slope moves a free ball in z";
      EXPECT_NE(q.x, 0.0f);
    }
  }
}

// ---------------------------------------------------------------- explosions

TEST(PhysicsBody, ExplosionPushFallsLinearlyToNothingAtTheRadius) {
  struct Case {
    glm::vec3 position;
    float upwards;
    ForceMode mode;
    glm::vec3 expected;  // velocity of the 2 kg ball after one step; strength 10, radius 10
  };
  // In the row with upwards 4, the strength and the direction use different centres. The strength
  // falls off with the distance of 3 to the real centre: 10 * (1 - 3 / 10) / 2 = 3.5. The
  // direction points away from the lowered centre (0, -4, 0): (3, 4, 0) / 5. Measuring both from
  // the lowered centre would give 2.5 instead.
  const Case cases[] = {
      {{0, 0, 0}, 0, ForceMode::Impulse, {0, 5, 0}},         // at the centre: straight up, full
      {{2.5f, 0, 0}, 0, ForceMode::Impulse, {3.75f, 0, 0}},  // 10 * 0.75 / 2
      {{0, 0, -5}, 0, ForceMode::Impulse, {0, 0, -2.5f}},    // 10 * 0.5 / 2
      {{-6, 8, 0}, 0, ForceMode::Impulse, {0, 0, 0}},        // at the radius
      {{12, 0, 0}, 0, ForceMode::Impulse, {0, 0, 0}},        // beyond
      {{3, 0, 0}, 4, ForceMode::Impulse, {2.1f, 2.8f, 0}},  // from (0, -4, 0): 3.5 along (0.6, 0.8)
      {{5, 0, 0}, 0, ForceMode::Force, {0.05f, 0, 0}},      // 5 N / 2 kg * 0.02 s
      {{5, 0, 0}, 0, ForceMode::VelocityChange, {5, 0, 0}},  // 10 * 0.5
  };
  for (const Case& c : cases) {
    PhysicsTestContext t;
    // The explosion stays at the origin and the ball is moved about. Being weightless, it is still
    // at the given position when the push comes.
    PhysicsBody& body = FloatingBall(t, c.position);
    t.Step();
    body.AddExplosionForce(10.0f, {0, 0, 0}, 10.0f, c.upwards, c.mode);
    t.Step();
    ExpectNear(body.Velocity(), c.expected, 1e-5f,
               "at " + std::to_string(c.position.x) + ", " + std::to_string(c.position.y) + ", " +
                   std::to_string(c.position.z) + " upwards " + std::to_string(c.upwards));
  }
}

// ---------------------------------------------------------------- moving bodies from code

TEST(PhysicsBody, CodeThatMovesTheTransformMovesTheBody) {
  PhysicsTestContext t;
  t.Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  SceneObject& ball = t.Ball("Ball", {0, 0.5f, 0});
  PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  // 200 steps are 4 s, time for the ball to fall asleep on the floor. The teleport below must
  // start from a sleeping body to show that it wakes.
  t.Step(200);
  ASSERT_TRUE(body.IsSleeping());

  // A teleport wakes the body and it carries on from the new place.
  ball.GetTransform().SetPosition({8, 4, 0});
  t.Step();
  EXPECT_FALSE(body.IsSleeping());
  EXPECT_NEAR(ball.GetTransform().Position().x, 8.0f, 1e-5f);
  EXPECT_LT(ball.GetTransform().Position().y, 4.0f);
  // One step of free fall is about 0.004 m, so the ball ends just under y = 4.
  EXPECT_GT(ball.GetTransform().Position().y, 3.9f);

  // A teleport keeps the velocity.
  body.useGravity = false;
  body.SetVelocity({2, 0, 0});
  t.Step();
  ball.GetTransform().SetPosition({-8, 6, 3});
  t.Step();
  // The step after the teleport adds 2 m/s * 0.02 s = 0.04 m to the new x, so the move neither
  // stops the ball nor counts as motion of its own.
  EXPECT_NEAR(ball.GetTransform().Position().x, -8.0f + 0.04f, 1e-5f);
  EXPECT_NEAR(body.Velocity().x, 2.0f, 1e-5f);

  // Re-parenting and moving the parent move the body with them.
  SceneObject& holder = t.Object("Holder", {0, 10, 0});
  body.SetVelocity({0, 0, 0});
  // The ball's y of 6 becomes its local y, so under a holder at 10 it lands at 16, and at 26 once
  // the holder is at 20.
  ball.SetParent(&holder, false);  // local pose kept: world pose jumps by the parent's
  t.Step();
  EXPECT_NEAR(ball.GetTransform().Position().y, 16.0f, 1e-4f);
  holder.GetTransform().SetPosition({0, 20, 0});
  t.Step();
  EXPECT_NEAR(ball.GetTransform().Position().y, 26.0f, 1e-4f);

  // A pool parks the ball (inactive, moved), then hands it out again: it
  // comes back at its current pose.
  ball.SetActive(false);
  ball.SetParent(nullptr);
  ball.GetTransform().SetPosition({3, 1, 0});
  // Steps taken while the ball is parked must neither move it nor bring it back into the world.
  t.Step(3);
  EXPECT_FALSE(body.InWorld());
  ball.SetActive(true);
  body.SetVelocity({0, 0, 0});
  t.Step();
  EXPECT_TRUE(body.InWorld());
  ExpectNear(ball.GetTransform().Position(), {3, 1, 0}, 1e-5f, "back at its new pose");
  EXPECT_TRUE(t.capture.errors.empty());
}

TEST(PhysicsBody, RestingBodiesSleepAndWakeWhenTouchedPushedOrLeftWithoutSupport) {
  PhysicsTestContext t;
  SceneObject& floor = t.Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  SceneObject& ball = t.Ball("Ball", {0, 0.5f, 0});
  PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  auto settle = [&] {
    // Gives the ball up to 400 steps, 8 s, and stops as soon as it sleeps. Each part of the test
    // starts with this, so that a later awake state can only come from that part's own cause.
    for (int i = 0; i < 400 && !body.IsSleeping(); ++i) t.Step();
    ASSERT_TRUE(body.IsSleeping());
  };

  settle();
  // The ball is the sole body here; the static floor does not count as awake.
  EXPECT_EQ(t.physics->Stats().awakeBodies, 0);
  body.AddForce({0, 0, 0});  // a zero push does not count
  t.Step();
  EXPECT_TRUE(body.IsSleeping());
  body.AddForce({30, 0, 0});
  // A push acts in the step, so the wake-up is looked for after one. The velocity set further down
  // must wake the body at the call, with no step in between.
  t.Step();
  EXPECT_FALSE(body.IsSleeping());

  settle();
  body.SetVelocity({0, 1, 0});
  EXPECT_FALSE(body.IsSleeping());

  settle();
  const glm::vec3 rest = ball.GetTransform().Position();
  // Dropped 0.3 m off centre, so that the hit shoves the resting ball sideways. The 2.3 m fall
  // takes about 34 steps, well within the 60.
  t.Ball("Dropped", rest + glm::vec3(0.3f, 3, 0), 0.3f);
  t.Step(60);
  EXPECT_GT(glm::length(ball.GetTransform().Position() - rest), 0.01f)
      << "the falling ball woke and moved it";

  settle();
  // The floor's top goes from y = 0 to y = -2.5. In 10 steps the ball falls about 0.2 m, from 0.5
  // to about 0.3, still far above its new support.
  floor.GetTransform().SetPosition({0, -3, 0});  // the support moves away
  t.Step(10);
  EXPECT_FALSE(body.IsSleeping());
  EXPECT_LT(ball.GetTransform().Position().y, 0.4f);

  settle();
  floor.SetActive(false);  // the support vanishes
  t.Step(20);
  EXPECT_FALSE(body.IsSleeping());
  // The ball had settled with its centre at about y = -2, and 20 steps of free fall take it some
  // 0.8 m lower.
  EXPECT_LT(ball.GetTransform().Position().y, -2.6f);
}

TEST(PhysicsBody, KinematicBodiesFollowTheirTransformAndPushDynamicOnes) {
  PhysicsTestContext t;
  t.Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
  SceneObject& ball = t.Ball("Ball", {2, 0.5f, 0});
  SceneObject& pusher = t.Box("Pusher", {0, 0.5f, 0}, {1, 1, 1});
  PhysicsBody& kinematic = pusher.AddComponent<PhysicsBody>();
  // Set before the first step, so the box does not enter the world as a dynamic body and fall.
  kinematic.isKinematic = true;
  t.Step(5);
  EXPECT_EQ(pusher.GetTransform().Position(), glm::vec3(0, 0.5f, 0))
      << "no gravity on a kinematic body";
  kinematic.SetVelocity({10, 0, 0});
  kinematic.AddForce({1000, 0, 0});
  t.Step();
  EXPECT_EQ(pusher.GetTransform().Position(), glm::vec3(0, 0.5f, 0))
      << "velocity and forces do nothing";

  // The box moves 0.05 m per step and ends at x = 2.45. Its front face meets the ball at x = 1.5,
  // when the box is at x = 1, and pushes it from there on.
  for (int i = 0; i < 50; ++i) {
    pusher.GetTransform().SetPosition({0.05f * static_cast<float>(i), 0.5f, 0});
    t.Step();
  }
  EXPECT_GT(ball.GetTransform().Position().x, 2.5f) << "the moving box pushed the ball";
  // 0.05 m / 0.02 s = 2.5 m/s, taken from the moves; the 10 m/s set earlier must not show up.
  EXPECT_NEAR(kinematic.Velocity().x, 2.5f, 0.1f) << "velocity implied by the moves";
}

// ---------------------------------------------------------------- bad input

TEST(PhysicsBody, BadInputLogsOneClearErrorAndTheWorldCarriesOn) {
  struct Case {
    const char* name;
    std::function<void(PhysicsTestContext&, SceneObject& bad)> act;
    // Matched as a part of the logged line, so a row may give just the telling piece, such as "got
    // -3".
    const char* error;  // must appear in the one error line
  };
  // Each action runs in a world that has already made one step. Rows that need further objects
  // place them far below the floor or off to the side, where they cannot touch the good ball.
  const Case cases[] = {
      {"zero mass", [](auto&, SceneObject& o) { o.GetComponent<PhysicsBody>()->mass = 0; },
       "PhysicsBody on 'Bad': mass must be > 0 for a dynamic body, got 0; using 1 kg"},
      {"negative mass", [](auto&, SceneObject& o) { o.GetComponent<PhysicsBody>()->mass = -3; },
       "got -3"},
      {"NaN mass", [](auto&, SceneObject& o) { o.GetComponent<PhysicsBody>()->mass = kNaN; },
       "got nan"},
      {"negative drag", [](auto&, SceneObject& o) { o.GetComponent<PhysicsBody>()->drag = -1; },
       "drag must be >= 0, got -1"},
      {"NaN force",
       [](auto&, SceneObject& o) {
         o.GetComponent<PhysicsBody>()->AddForce({kNaN, 0, 0});
       },
       "PhysicsBody on 'Bad': AddForce got a non-finite vector (nan, 0, 0); ignored"},
      {"infinite torque",
       [](auto&, SceneObject& o) {
         o.GetComponent<PhysicsBody>()->AddTorque({0, kInf, 0}, ForceMode::Impulse);
       },
       "AddTorque got a non-finite vector (0, inf, 0)"},
      {"infinite velocity",
       [](auto&, SceneObject& o) {
         o.GetComponent<PhysicsBody>()->SetVelocity({0, -kInf, 0});
       },
       "SetVelocity got a non-finite vector"},
      {"NaN angular velocity",
       [](auto&, SceneObject& o) {
         o.GetComponent<PhysicsBody>()->SetAngularVelocity({kNaN, kNaN, kNaN});
       },
       "SetAngularVelocity got a non-finite vector"},
      {"explosion radius 0",
       [](auto&, SceneObject& o) {
         o.GetComponent<PhysicsBody>()->AddExplosionForce(5, {0, 0, 0}, 0);
       },
       "AddExplosionForce needs finite values and a radius > 0"},
      {"NaN teleport",
       [](auto&, SceneObject& o) {
         o.GetTransform().SetPosition({kNaN, 1, 0});
       },
       "PhysicsBody on 'Bad': its transform has an invalid pose (position (nan"},
      {"zero rotation",
       [](auto& t, SceneObject&) {
         t.Box("Wall", {0, -20, 0}, {1, 1, 1})
             .GetTransform()
             .SetRotation(glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
       },
       "BoxShape on 'Wall': its transform has an invalid pose (position (0, -20, 0), rotation (0, "
       "0, 0, 0)); the shape "
       "takes no part until it is valid"},
      {"zero box size",
       [](auto&, SceneObject& o) {
         // The size is written after the component was added, so the check has to read the field
         // later than that. The ball's own sphere stays valid.
         o.AddComponent<BoxShape>().size = {1, 0, 1};
       },
       "BoxShape on 'Bad': size must be > 0 on every axis, got (1, 0, 1); the shape takes no part"},
      {"negative radius", [](auto&, SceneObject& o) { o.GetComponent<SphereShape>()->radius = -1; },
       "SphereShape on 'Bad': radius must be > 0, got -1"},
      {"NaN capsule height",
       [](auto&, SceneObject& o) {
         auto& c = o.AddComponent<CapsuleShape>();
         c.height = kNaN;
       },
       "CapsuleShape on 'Bad': height must be > 0, got nan"},
      {"empty mesh",
       [](auto& t, SceneObject&) {
         t.Object("Ground", {0, -20, 0}).template AddComponent<MeshShape>().SetMesh({}, {});
       },
       "MeshShape on 'Ground': SetMesh got an empty mesh (0 vertices, 0 indices); the previous "
       "mesh stays"},
      {"mesh index out of range",
       [](auto& t, SceneObject&) {
         // Three vertices allow the indices 0 to 2, so the 3 below is the first value out of
         // range.
         const glm::vec3 v[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
         const std::uint32_t i[] = {0, 1, 3};
         t.Object("Ground", {0, -20, 0}).template AddComponent<MeshShape>().SetMesh(v, i);
       },
       "SetMesh got index 3 at position 2 for 3 vertices"},
      {"mesh on a dynamic body",  // reported once, though three components arrive together
       [](auto& t, SceneObject&) {
         const glm::vec3 v[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
         const std::uint32_t i[] = {0, 1, 2};
         SceneObject& rider = t.Object("Rider", {-6, 3, 0});
         // Inactive while it is put together, so that body, mesh and sphere enter the world at one
         // moment. The mesh itself is valid, which leaves the dynamic body as the one reason for
         // the error.
         rider.SetActive(false);
         rider.template AddComponent<PhysicsBody>();
         rider.template AddComponent<MeshShape>().SetMesh(v, i);
         rider.template AddComponent<SphereShape>();
         rider.SetActive(true);
       },
       "MeshShape on 'Rider': a mesh shape cannot be part of a dynamic body"},
  };
  // The reference: where the good ball is after 30 steps with nothing bad around.
  glm::vec3 reference;
  {
    PhysicsTestContext t;
    t.Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& good = t.Ball("Good", {0, 3, 0});
    t.Step(30);
    reference = good.GetTransform().Position();
  }
  for (const Case& c : cases) {
    PhysicsTestContext t;
    t.Box("Floor", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& good = t.Ball("Good", {0, 3, 0});
    SceneObject& bad = t.Ball("Bad", {6, 3, 0});
    t.Step();
    c.act(t, bad);
    // With the step before the action this makes 30, the same number as in the reference run. The
    // exact comparison of positions below depends on that.
    t.Step(29);
    // Exactly one error after 29 more steps also shows that a lasting fault is not reported again
    // each step. ASSERT stops here on a wrong count, because the next check reads the first entry.
    ASSERT_EQ(t.capture.errors.size(), 1u)
        << c.name << (t.capture.errors.empty() ? "" : ": " + t.capture.errors[0]);
    EXPECT_TRUE(t.capture.HasError(c.error)) << c.name << ": " << t.capture.errors[0];
    EXPECT_EQ(good.GetTransform().Position(), reference)
        << c.name << ": the other ball is untouched";
    // For the NaN teleport this means that the invalid position must have been replaced by a
    // finite one by now.
    EXPECT_TRUE(Finite(bad.GetTransform().Position())) << c.name;
    EXPECT_TRUE(Finite(bad.GetComponent<PhysicsBody>()->Velocity())) << c.name;
  }
}

TEST(PhysicsBody, ABadMassSimulatesAsOneKilogram) {
  PhysicsTestContext t;
  PhysicsBody& body = FloatingBall(t);
  body.mass = 0;
  t.Step();
  body.AddForce({2, 0, 0});
  t.Step();
  // 2 N / 1 kg * 0.02 s = 0.04 m/s. Falling back to the ball's earlier 2 kg would give 0.02.
  EXPECT_NEAR(body.Velocity().x, 2.0f * 0.02f, 1e-6f);
  EXPECT_EQ(t.capture.errors.size(), 1u) << "reported once, not every step";
}

}  // namespace
}  // namespace engine::test
