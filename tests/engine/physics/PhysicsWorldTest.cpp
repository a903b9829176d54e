// The world: settings (code, scene files, bad blocks), deterministic replay,
// shapes and their sizes, mesh shapes, bodies gaining and losing shapes, rays.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

// ---------------------------------------------------------------- settings

TEST(PhysicsSettings, SceneFileBlockIsAppliedAndItsComponentsLoad) {
  // The data directory is the asset root, so Load below and the scene file's own paths are given
  // relative to it.
  PhysicsTestContext t(GRAVFLOW_TEST_DATA_DIR);
  ASSERT_TRUE(t.scene.Load("physics_scene.json").ok());
  EXPECT_EQ(t.physics->Gravity(), glm::vec3(0, -5, 0));
  EXPECT_TRUE(t.physics->ReuseCollisionCallbacks());
  // The file lists the pair as 8, 9; asking for 9, 8 shows that a pair counts in both orders.
  EXPECT_FALSE(t.physics->LayersInteract(9, 8));
  EXPECT_EQ(t.physics->Settings().solverIterations, 12);
  EXPECT_EQ(t.physics->Settings().ignoredLayerPairs, (std::vector<std::pair<int, int>>{{8, 9}}));

  SceneObject& ball = t.Object("Ball");
  SceneObject& ghost = t.Object("Ghost");
  const PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  EXPECT_EQ(body.mass, 2.0f);
  EXPECT_TRUE(body.freezePositionZ);
  EXPECT_EQ(ghost.GetComponent<CapsuleShape>()->axis, CapsuleAxis::X);
  // 100 steps of 0.02 s are 2 s. That is enough for the ball to settle on the floor and for the
  // ghost to drop well past it.
  t.Step(100);
  EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.03f) << "landed on the floor";
  EXPECT_LT(ghost.GetTransform().Position().y, -2.0f) << "layer 9 passes through layer 8";

  // Reloading a scene without a physics block restores the defaults.
  t.physics->SetLayersInteract(1, 2, false);
  // An empty object stands for a missing block. The pair 1, 2 was switched off by code and not by
  // the file, so its return shows that the whole layer table is reset, not just the pairs the file
  // had listed.
  ASSERT_TRUE(t.physics->ApplySettings(t.scene, Json::object()).ok());
  EXPECT_EQ(t.physics->Gravity(), glm::vec3(0, -9.81f, 0));
  EXPECT_TRUE(t.physics->LayersInteract(8, 9));
  EXPECT_TRUE(t.physics->LayersInteract(1, 2));
  EXPECT_FALSE(t.physics->ReuseCollisionCallbacks());
  EXPECT_TRUE(t.capture.errors.empty());
}

// The first half feeds blocks straight to the static parser, which needs no world. The second half
// sends a bad block through a scene load and checks that neither the world's settings nor the
// running objects change.
TEST(PhysicsSettings, BadBlocksAreRefusedWithTheKeyAndValue) {
  struct Case {
    const char* block;
    const char* error;
  };
  // Each text needs only to occur somewhere in the message, so some rows stop before the "got ..."
  // part. 1e300 is a finite double but far above the largest float (about 3.4e38), so it gets the
  // range message instead of the one about finite numbers.
  const Case cases[] = {
      {R"(5)", "physics: expected an object, got 5"},
      {R"({"gravity": [0, -9.81]})",
       "physics.gravity: expected a list of 3 finite numbers, got a list"},
      {R"({"gravity": [0, "down", 0]})", "physics.gravity: expected a list of 3 finite numbers"},
      {R"({"gravity": [0, 1e300, 0]})", "physics.gravity: number out of range: [0,1e+300,0]"},
      {R"({"reuseCollisionCallbacks": 1})",
       "physics.reuseCollisionCallbacks: expected true or false, got 1"},
      {R"({"ignoredLayerPairs": [[8, 9], [1, 32]]})",
       "physics.ignoredLayerPairs[1]: expected [layer, layer] with layers 0..31, got [1,32]"},
      {R"({"ignoredLayerPairs": [[8]]})", "physics.ignoredLayerPairs[0]: expected [layer, layer]"},
      {R"({"ignoredLayerPairs": {"8": 9}})",
       "physics.ignoredLayerPairs: expected a list of [layer, layer] pairs"},
      {R"({"solverIterations": 0})",
       "physics.solverIterations: expected a whole number 1..100, got 0"},
      {R"({"gravty": [0, -9.81, 0]})", "physics.gravty: unknown key"},
  };
  for (const Case& c : cases) {
    const Result<PhysicsSettings> r = PhysicsWorld::ParseSettings(Json::parse(c.block));
    // Fatal, because the next check reads the error, which only a failed result has.
    ASSERT_FALSE(r.ok()) << c.block;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos)
        << c.block << " gave: " << r.error().message;
  }

  // Through a scene file the message names the file and the full path; the
  // world keeps what it had.
  PhysicsTestContext t(GRAVFLOW_TEST_DATA_DIR);
  // This gravity differs from the default of -9.81, so the last check can tell a world that kept
  // its settings from one that was reset.
  t.physics->SetGravity({0, -1, 0});
  t.scene.CreateObject("running");
  const Status s = t.scene.Load("bad_physics.json");
  EXPECT_NE(t.scene.FindObject("running"), nullptr) << "a refused file leaves the running scene alone";
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find(
                "bad_physics.json: settings.physics.gravity: expected a list of 3 finite numbers"),
            std::string::npos)
      << s.error().message;
  EXPECT_EQ(t.physics->Gravity(), glm::vec3(0, -1, 0));
}

// ---------------------------------------------------------------- determinism

// Balls at seeded random places fall on a floor and a tilted block; some are
// pushed, parked and handed out again, one is teleported. Returns every pose.
std::vector<std::uint32_t> Replay(std::uint64_t seed) {
  // Each call builds its own context, so two replays share no scene, world or random state and the
  // seed is their only input.
  PhysicsTestContext t;
  // Seeding has to come before the first draw. Positions, radii, masses and the later pushes all
  // take numbers from this one generator, so an extra draw anywhere shifts everything after it.
  t.scene.GetRandom().Seed(seed);
  t.Box("Floor", {0, -0.5f, 0}, {12, 1, 12});
  t.Box("Block", {0, 1, 0}, {2, 1, 2}).GetTransform().SetRotation(EulerDegrees({0, 30, 15}));
  Random& random = t.scene.GetRandom();
  std::vector<SceneObject*> balls;
  for (int i = 0; i < 40; ++i) {
    const glm::vec3 at(random.Range(-2.0f, 2.0f), random.Range(2.0f, 8.0f),
                       random.Range(-2.0f, 2.0f));
    balls.push_back(&t.Ball("Ball" + std::to_string(i), at, random.Range(0.2f, 0.4f),
                            random.Range(0.5f, 3.0f)));
    if (i % 4 == 0) balls.back()->GetComponent<PhysicsBody>()->freezePositionZ = true;
  }
  for (int step = 0; step < 250; ++step) {
    // The three balls leave in the order 3, 7, 11 and return 30 steps later as 11, 3, 7. Bodies
    // therefore re-enter the world in another order than they left it, and the replay has to
    // reproduce that too.
    if (step == 60)
      for (int i : {3, 7, 11}) balls[static_cast<std::size_t>(i)]->SetActive(false);
    if (step == 90)
      for (int i : {11, 3, 7}) balls[static_cast<std::size_t>(i)]->SetActive(true);
    if (step == 120) balls[5]->GetTransform().SetPosition({1, 6, 1});
    if (step % 10 == 0)
      balls[2]->GetComponent<PhysicsBody>()->AddForce(random.InsideUnitSphere() * 40.0f,
                                                      ForceMode::Impulse);
    t.Step();
  }
  // Seven words per ball, 280 in all. Raw bits are stricter than comparing floats: 0.0 and -0.0
  // count as different, and a NaN would equal an identical NaN.
  std::vector<std::uint32_t> poses;
  for (const SceneObject* b : balls) {
    const glm::vec3 p = b->GetTransform().Position();
    const glm::quat q = b->GetTransform().Rotation();
    for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w})
      poses.push_back(std::bit_cast<std::uint32_t>(f));
  }
  return poses;
}

TEST(PhysicsWorld, SameSeedAndStepsGiveBitIdenticalPoses) {
  const std::vector<std::uint32_t> first = Replay(7);
  EXPECT_EQ(Replay(7), first);
  EXPECT_NE(Replay(8), first) << "the replay depends on the seed at all";
}

// ---------------------------------------------------------------- shapes

TEST(CollisionShapes, EachShapeRestsAtTheHeightItsSizeAndScaleGive) {
  // The lambdas capture nothing, so they convert to plain function pointers. Each one adds the
  // shape to an object that already has its body.
  struct Case {
    const char* name;
    void (*make)(SceneObject&);
    float restY;  // object height when resting on the floor (top at y = 0)
  };
  // For a shape centred on its object, the rest height is half its scaled height: a box 2 high
  // scaled by 0.5 gives 2 * 0.5 / 2 = 0.5, and the sphere scaled by 2 gives 0.5 * 2 = 1. The
  // offset box is raised by half its height, so its underside lies at the object's origin and the
  // result is 0.
  const Case cases[] = {
      {"sphere", [](SceneObject& o) { o.AddComponent<SphereShape>().radius = 0.5f; }, 0.5f},
      {"scaled sphere",
       [](SceneObject& o) {
         o.GetTransform().SetLocalScale({2, 1, 1});  // a sphere takes the largest axis
         o.AddComponent<SphereShape>().radius = 0.5f;
       },
       1.0f},
      {"box",
       [](SceneObject& o) {
         o.AddComponent<BoxShape>().size = {1, 2, 1};
       },
       1.0f},
      {"scaled box",
       [](SceneObject& o) {
         o.GetTransform().SetLocalScale({1, 0.5f, 1});
         o.AddComponent<BoxShape>().size = {1, 2, 1};
       },
       0.5f},
      {"thin box",
       [](SceneObject& o) {
         o.AddComponent<BoxShape>().size = {1, 0.02f, 1};
       },
       0.01f},
      {"offset box",
       [](SceneObject& o) {
         auto& box = o.AddComponent<BoxShape>();
         box.centre = {0, 0.5f, 0};
       },
       0.0f},
      {"capsule lying",
       [](SceneObject& o) {
         auto& c = o.AddComponent<CapsuleShape>();
         c.axis = CapsuleAxis::X;
       },
       0.5f},
      {"capsule standing",
       [](SceneObject& o) {
         auto& body = *o.GetComponent<PhysicsBody>();
         // Without these locks the capsule could topple and come to rest on its side at 0.5, the
         // height of the lying case.
         body.freezeRotationX = body.freezeRotationZ = true;
         o.AddComponent<CapsuleShape>();
       },
       1.0f},
  };
  for (const Case& c : cases) {
    PhysicsTestContext t;
    t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    SceneObject& o = t.Object("Thing", {0, 3, 0});
    // The body must exist before make runs, since the standing capsule's lambda fetches it to set
    // the locks.
    o.AddComponent<PhysicsBody>();
    c.make(o);
    t.Step(150);
    EXPECT_NEAR(o.GetTransform().Position().y, c.restY, 0.03f) << c.name;
    // The streamed text is evaluated only when the check fails, so errors[0] is never read from an
    // empty list.
    EXPECT_TRUE(t.capture.errors.empty()) << c.name << ": " << t.capture.errors[0];
  }
}

TEST(CollisionShapes, AZeroScaleTakesAShapeOutWithoutComplaint) {
  PhysicsTestContext t;
  SceneObject& floor = t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  floor.GetTransform().SetLocalScale({0, 0, 0});  // an obstacle shrunk to nothing
  SceneObject& first = t.Ball("First", {0, 2, 0});
  // In 1.2 s a free fall covers about 7 m, so a ball from height 2 ends far below -1 unless
  // something stops it.
  t.Step(60);
  EXPECT_LT(first.GetTransform().Position().y, -1.0f);
  floor.GetTransform().SetLocalScale({1, 1, 1});
  // A new ball is needed because the first is already below the floor. It starts at x = 5, still
  // over the floor, which reaches from -10 to 10.
  SceneObject& second = t.Ball("Second", {5, 2, 0});
  t.Step(60);
  EXPECT_NEAR(second.GetTransform().Position().y, 0.5f, 0.03f);
  EXPECT_TRUE(t.capture.errors.empty());
}

TEST(CollisionShapes, MeshShapesTakeTheirMeshAtRunTime) {
  PhysicsTestContext t;
  MeshShape& ground = t.Object("Ground", {0, 0, 0}).AddComponent<MeshShape>();
  // Builds a 10 by 10 square at height y from two triangles sharing the diagonal 0-2. Calling it
  // again replaces the ground's mesh.
  auto plane = [&](float y) {
    const glm::vec3 v[] = {{-5, y, -5}, {5, y, -5}, {5, y, 5}, {-5, y, 5}};
    const std::uint32_t i[] = {0, 1, 2, 0, 2, 3};
    ground.SetMesh(v, i);
  };
  SceneObject& ball = t.Ball("Ball", {0, 2, 0});
  t.Step(40);
  EXPECT_LT(ball.GetTransform().Position().y, 0.0f) << "no mesh yet: nothing to land on";

  ball.GetTransform().SetPosition({0, 2, 0});
  // Moving the ball does not stand in for stopping it: 0.8 s of falling gave it nearly 8 m/s
  // downwards, which is cleared so that the second drop starts from rest.
  ball.GetComponent<PhysicsBody>()->SetVelocity({0, 0, 0});
  plane(0.0f);
  EXPECT_EQ(ground.TriangleCount(), 2);
  t.Step(200);
  EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.03f);
  // Fatal, because the next step shows something only if the ball really sleeps; an awake ball
  // would fall to the lower mesh anyway.
  ASSERT_TRUE(ball.GetComponent<PhysicsBody>()->IsSleeping());

  plane(-1.0f);  // the sleeping ball wakes and falls to the new mesh
  t.Step(60);
  EXPECT_NEAR(ball.GetTransform().Position().y, -0.5f, 0.03f);

  // A kinematic body may carry a mesh shape.
  SceneObject& platform = t.Object("Platform", {0, 5, 0});
  platform.AddComponent<PhysicsBody>().isKinematic = true;
  const glm::vec3 v[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const std::uint32_t i[] = {0, 1, 2};
  platform.AddComponent<MeshShape>().SetMesh(v, i);
  t.Step();
  EXPECT_EQ(platform.GetComponent<MeshShape>()->AttachedBody(),
            platform.GetComponent<PhysicsBody>());
  EXPECT_TRUE(t.capture.errors.empty());
}

TEST(CollisionShapes, BodiesGainAndLoseShapesAndTriggersRideAlong) {
  PhysicsTestContext t;
  std::vector<std::string> journal;
  t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  SceneObject& ball = t.Ball("Ball", {0, 4, 0});
  // The sensor reaches 1.5 below the centre and the sphere only 0.5. The sensor thus meets the
  // floor when the ball is at y = 1.5, a metre before the sphere touches.
  auto& sensor = ball.AddComponent<BoxShape>();  // a trigger carried by the body
  sensor.isTrigger = true;
  sensor.size = {3, 3, 3};
  ball.AddComponent<Recorder>(&journal);
  PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  t.Step();
  EXPECT_EQ(sensor.AttachedBody(), &body);
  EXPECT_EQ(ball.GetComponent<SphereShape>()->AttachedBody(), &body);

  t.Step(100);
  // The comparison covers the whole journal, so it also rules out repeated events and any between
  // the sensor and the sphere on the same object.
  EXPECT_EQ(journal, (std::vector<std::string>{"Ball enter Floor", "Ball begin Floor"}))
      << "the wide sensor reaches the floor first";
  EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.03f) << "the sensor pushes nothing";

  // Without its body, the object's shapes stay where they are, as static shapes.
  body.SetVelocity({0, 8, 0});
  t.Step(10);
  // Taken while the ball is still in the air, so that staying put afterwards cannot be mistaken
  // for resting on the floor.
  const float height = ball.GetTransform().Position().y;
  body.SetEnabled(false);
  // Checked before the next step: the shapes lose their body as soon as it is disabled.
  EXPECT_EQ(sensor.AttachedBody(), nullptr);
  t.Step(20);
  // Exact equality on purpose: a static shape must not drift at all, not even within a tolerance.
  EXPECT_EQ(ball.GetTransform().Position().y, height);
  EXPECT_TRUE(ball.GetComponent<SphereShape>()->InWorld());
  body.SetEnabled(true);
  t.Step(150);
  EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.03f) << "back as a body, it lands again";

  // A shape disabled on the body leaves it at once: the ball falls through.
  ball.GetComponent<SphereShape>()->SetEnabled(false);
  t.Step(30);
  EXPECT_LT(ball.GetTransform().Position().y, 0.0f);
  EXPECT_TRUE(t.capture.errors.empty());
}

// ---------------------------------------------------------------- rays

TEST(PhysicsWorld, RaycastFindsTheNearestShapeOnTheGivenLayers) {
  PhysicsTestContext t;
  t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20}).SetLayer(1);
  SceneObject& ball = t.Ball("Ball", {0, 2, 0});
  ball.GetComponent<PhysicsBody>()->useGravity = false;
  // The trigger spans y = 3.5 to 4.5, between the ray's start and the ball, so the first ray has
  // to pass through it.
  t.Box("Volume", {0, 4, 0}, {1, 1, 1}, true);
  // Seen before any step.
  std::optional<RaycastHit> hit = t.physics->Raycast({0, 10, 0}, {0, -3, 0}, 100.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object, &ball);
  EXPECT_EQ(hit->shape, ball.GetComponent<SphereShape>());
  EXPECT_EQ(hit->body, ball.GetComponent<PhysicsBody>());
  // The direction has length 3, yet the distance is in world units: from y = 10 to the ball's top
  // at 2.5 is 7.5, not 2.5.
  EXPECT_NEAR(hit->distance, 7.5f, 1e-4f);
  EXPECT_NEAR(hit->point.y, 2.5f, 1e-4f);
  EXPECT_NEAR(hit->normal.y, 1.0f, 1e-4f);

  hit = t.physics->Raycast({0, 10, 0}, {0, -1, 0}, 100.0f, ~0u, true);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object->Name(), "Volume");
  // The mask has one bit per layer. With only bit 1 set, the ray ignores the ball and reaches the
  // floor, a shape without a body.
  hit = t.physics->Raycast({0, 10, 0}, {0, -1, 0}, 100.0f, 1u << 1);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->object->Name(), "Floor");
  EXPECT_EQ(hit->body, nullptr);
  // A ray of length 5 ends at y = 5, above everything in the scene. Finding nothing is no error,
  // which the next line confirms before the zero direction provokes one.
  EXPECT_FALSE(t.physics->Raycast({0, 10, 0}, {0, -1, 0}, 5.0f).has_value());
  EXPECT_TRUE(t.capture.errors.empty());
  EXPECT_FALSE(t.physics->Raycast({0, 10, 0}, {0, 0, 0}, 5.0f).has_value());
  EXPECT_TRUE(t.capture.HasError("Raycast needs"));
}

}  // namespace
}  // namespace engine::test
