// Obstacles: kill, moving-object reset, rotator rate, skinned collider bake.

#include <gtest/gtest.h>

#include <string>

#include "GateWorld.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/MeshComponents.h"
#include "engine/scene/Transform.h"
#include "gates/KillObstacle.h"
#include "gates/MovingObject.h"
#include "gates/Rotator.h"
#include "gates/SkinnedCollider.h"

namespace {

using engine::SceneObject;

TEST(KillObstacle, KillSwitchesTheObstacleOffOnce) {
  gatetest::World w;
  SceneObject& root = w.Spawn(R"({"template": "templates/gates/kill_obstacle.json"})");
  auto& obstacle = w.Get<KillObstacle>(root);
  obstacle.Kill();
  EXPECT_TRUE(obstacle.isDestroyed);
  EXPECT_FALSE(obstacle.col->Enabled());
  EXPECT_EQ(root.GetTransform().LocalScale(), glm::vec3(0.0f));

  // A second Kill changes nothing, whatever happened to the obstacle since.
  root.GetTransform().SetLocalScale(glm::vec3(1.0f));
  // Scale and collider are put back by hand while isDestroyed stays true. A second Kill that did
  // its work again would undo both, so the checks below can tell a skipped call from a repeated
  // one.
  obstacle.col->SetEnabled(true);
  obstacle.Kill();
  EXPECT_EQ(root.GetTransform().LocalScale(), glm::vec3(1.0f));
  EXPECT_TRUE(obstacle.col->Enabled());
}

TEST(MovingObject, ResetPutsItBackAtRestButKeepsItsTurn) {
  gatetest::World w;
  SceneObject& root = w.Spawn(R"({"template": "templates/gates/moving_object.json",
                                  "transform": {"position": [2, 3, 0]}})");
  auto& moving = w.Get<MovingObject>(root);
  // Init runs while the object still stands at (2, 3, 0), the position that OnReset must bring
  // back.
  moving.Init();
  w.Run(0.5f);  // falls
  ASSERT_LT(root.GetTransform().Position().y, 2.5f);
  // The spin is set only after the fall, and the short run that follows lets it turn the body, so
  // the reset has a position, a velocity, a rotation and a spin to deal with.
  moving.rb->SetAngularVelocity({0.0f, 0.0f, 2.0f});
  w.Run(0.2f);
  const glm::quat turned = root.GetTransform().Rotation();
  const glm::vec3 spin = moving.rb->AngularVelocity();
  // Without a visible turn, a reset that wrongly restored the starting rotation would pass
  // unnoticed.
  ASSERT_GT(gatetest::AngleBetween(turned, glm::quat(1, 0, 0, 0)), 1.0f);

  moving.OnReset();
  EXPECT_EQ(root.GetTransform().Position(), glm::vec3(2.0f, 3.0f, 0.0f));
  EXPECT_EQ(moving.rb->Velocity(), glm::vec3(0.0f));
  EXPECT_LT(gatetest::AngleBetween(root.GetTransform().Rotation(), turned), 1e-3f);
  // Only the linear velocity is cleared; the body goes on spinning from its restored position.
  EXPECT_EQ(moving.rb->AngularVelocity(), spin);
}

TEST(Rotator, TurnsAtItsRateAboutItsOwnUpAxisAtAnyFrameRate) {
  struct Case {
    float speed;
    float frameSeconds;
  };
  // Each case runs for one second, so 10, 60 and 144 frames must all add up to the same 90
  // degrees. The negative speed checks the direction.
  for (Case c : {Case{90.0f, 1.0f / 10.0f}, Case{90.0f, 1.0f / 60.0f}, Case{90.0f, 1.0f / 144.0f},
                 Case{-90.0f, 1.0f / 60.0f}}) {
    SCOPED_TRACE(std::to_string(c.speed) + " deg/s at " + std::to_string(1.0f / c.frameSeconds) + " fps");
    gatetest::World w;
    // Tilted, so that turning about the parent's up axis would give another result.
    SceneObject& root = w.Spawn(R"({"name": "Spinner", "transform": {"rotation": [-90, 0, 30]},
                                    "components": [{"type": "Rotator", "rotateSpeed": 0}]})");
    // Set before the first frame, so the whole second runs at this speed.
    w.Get<Rotator>(root).rotateSpeed = c.speed;
    const glm::quat start = root.GetTransform().LocalRotation();
    w.Run(1.0f, c.frameSeconds);
    // Multiplying on the right turns about the object's own axis. The reverse order, turn * start,
    // would turn about the parent's up axis and, with this tilt, end elsewhere.
    const glm::quat expected = start * glm::angleAxis(glm::radians(c.speed), glm::vec3(0, 1, 0));
    EXPECT_LT(gatetest::AngleBetween(root.GetTransform().LocalRotation(), expected), 0.01f);
  }
}

TEST(SkinnedCollider, TheShapeKeepsThePoseOfTheStart) {
  gatetest::World w;
  SceneObject& root = w.Spawn(R"({"template": "templates/gates/soft_bumper.json"})");
  auto& collider = w.Get<SkinnedCollider>(root);
  engine::Mesh atStart;
  // The reference mesh is baked before the first frame, in the pose that the collider's shape is
  // expected to keep.
  collider.mr->BakeMesh(atStart);
  w.Run(1.0f / 60.0f);
  // The sizes must match before the comparison: std::equal with three iterators reads as many
  // elements from the second range as the first one has.
  ASSERT_EQ(collider.col->Vertices().size(), atStart.positions.size());
  EXPECT_TRUE(std::equal(atStart.positions.begin(), atStart.positions.end(), collider.col->Vertices().begin()));
  EXPECT_EQ(collider.col->TriangleCount(), static_cast<int>(atStart.TriangleCount()));

  // Later deformation does not reach the shape.
  const std::uint32_t revision = collider.col->Revision();
  collider.mr->SetBlendShapeWeight(1, 1.0f);
  w.Run(0.2f);
  // The revision is compared as well as the vertices, so a rebuild that happened to give the same
  // points would also be noticed.
  EXPECT_EQ(collider.col->Revision(), revision);
  EXPECT_TRUE(std::equal(atStart.positions.begin(), atStart.positions.end(), collider.col->Vertices().begin()));
}

}  // namespace
