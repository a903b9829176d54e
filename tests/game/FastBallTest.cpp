// Balls at the speed bound never pass through the shipped courses: every face
// of every solid box of every level (floors, walls, ramps, the pipe's bottom,
// the membranes' pieces) is hit head-on at 20 m/s from a few heights, so the
// last step before the contact ends anywhere from touching to 0.4 m short.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "ShippedLevels.h"
#include "balls/Floater.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "game/Course.h"

namespace {

constexpr float kSpeedBound = 20.0f;  // Floater's vertical bound after Init, m/s
constexpr float kRadius = 0.18f;      // the ball template's sphere (0.5 × 0.36)

struct Face {
  glm::vec2 point;   // where the ball aims, on the face
  glm::vec2 normal;  // out of the box
  glm::vec2 along;   // the face's direction
  float reach;       // from the aim point to the nearer end of the face
};

// The solid boxes that stay put: static shapes (moving parts are hazards, not
// floors, and a dynamic body gives way).
std::vector<const engine::BoxShape*> FixedBoxes(const engine::SceneObject& root) {
  std::vector<engine::BoxShape*> all;
  root.GetComponentsInChildren(all);
  std::vector<const engine::BoxShape*> fixed;
  for (const engine::BoxShape* box : all) {
    if (!box->isTrigger && box->Object().GetComponent<engine::PhysicsBody>() == nullptr) fixed.push_back(box);
  }
  return fixed;
}

// Aim points on each face: its middle, and two more along long faces, far
// enough from the ends that a ball sliding after the hit stays over the face.
std::vector<Face> Faces(const engine::BoxShape& box) {
  const FlatBox flat = Flatten(box);
  std::vector<Face> faces;
  for (int axis = 0; axis < 2; ++axis)
    for (float side : {1.0f, -1.0f}) {
      const glm::vec2 n = (axis == 0 ? flat.axisX : flat.axisY) * side;
      const glm::vec2 along = axis == 0 ? flat.axisY : flat.axisX;
      const float halfLength = axis == 0 ? flat.half.y : flat.half.x;
      const glm::vec2 middle = flat.centre + n * (axis == 0 ? flat.half.x : flat.half.y);
      faces.push_back({middle, n, along, halfLength});
      if (halfLength > 1.0f)
        for (float t : {-0.6f, 0.6f})
          faces.push_back({middle + along * (halfLength * t), n, along, halfLength * (1.0f - std::abs(t))});
    }
  return faces;
}

class FastBallTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FastBallTest, NoFaceOfTheCourseLetsABallThrough) {
  gametest::World w{gametest::GameAssets()};
  const nlohmann::json scene = {
      {"settings", gametest::GameSettings()},
      {"objects",
       {{{"template", GetParam()}, {"name", "Course"}}, {{"template", "templates/ball.json"}, {"name", "Probe"}}}}};
  ASSERT_TRUE(w.Load(scene.dump()));
  engine::SceneObject& course = w.Object("Course");
  std::vector<Floater*> levelBalls;
  course.GetComponentsInChildren(levelBalls);
  for (Floater* ball : levelBalls) ball->Object().SetActive(false);
  auto& probe = w.Get<Floater>("Probe");
  probe.Init({}, nullptr, false);  // the game's speed bound; inactive, so no control of its own
  ASSERT_TRUE(probe.rb->continuousCollision) << "the ball template sweeps fast balls";

  const std::vector<const engine::BoxShape*> boxes = FixedBoxes(course);
  auto clear = [&](glm::vec2 p, const engine::BoxShape* except) {
    for (const engine::BoxShape* other : boxes)
      if (other != except && Flatten(*other).Distance(p) < kRadius + 0.02f) return false;
    return true;
  };

  int shots = 0;
  std::vector<std::string> through;
  for (const engine::BoxShape* box : boxes)
    for (const Face& face : Faces(*box)) {
      // From 0.2 to 0.6 m off the surface: every phase of the last step.
      const float gap = kRadius + 0.02f + 0.4f * static_cast<float>(shots % 9) / 9.0f;
      const glm::vec2 start = face.point + face.normal * gap;
      bool open = true;
      for (float s = kRadius; s <= gap && open; s += 0.05f) open = clear(face.point + face.normal * s, box);
      if (!open) continue;  // another part is in the way, or touches this face
      ++shots;
      probe.GetTransform().SetPosition({start, 0.0f});
      probe.rb->SetVelocity({-face.normal * kSpeedBound, 0.0f});
      probe.rb->SetAngularVelocity(glm::vec3(0.0f));
      w.Step(8);
      // Through (or stuck in) the part: behind the face, still in front of it
      // sideways. A ball wider than a face may glance past its end.
      const glm::vec2 p(probe.GetTransform().Position());
      if (glm::dot(p - face.point, face.normal) < 0.0f && std::abs(glm::dot(p - face.point, face.along)) < face.reach)
        through.push_back(box->Object().Name() + " n (" + std::to_string(face.normal.x) + ", " + std::to_string(face.normal.y) + ") at (" + std::to_string(face.point.x) + ", " +
                          std::to_string(face.point.y) + ") ended at (" + std::to_string(p.x) + ", " +
                          std::to_string(p.y) + ")");
    }
  EXPECT_GT(shots, 20) << "the course was hit";
  EXPECT_TRUE(through.empty()) << through.size() << " of " << shots << " balls went in or through, first: "
                               << testing::PrintToString(through);
}

INSTANTIATE_TEST_SUITE_P(ShippedLevels, FastBallTest, ::testing::ValuesIn(gametest::ShippedLevels()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return gametest::LevelName(p.param); });

}  // namespace
