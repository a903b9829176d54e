// Trigger and contact events: exactly once, layers, silence on deactivation,
// order, hooks that switch things off, and the reused contact report.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FunnelScene.h"
#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

using Journal = std::vector<std::string>;

TEST(TriggerEvents, ABodyPassingThroughATriggerEntersAndExitsExactlyOnce) {
  for (const bool interact : {true, false}) {
    PhysicsTestContext t;
    Journal journal;
    SceneObject& gate = t.Box("Gate", {0, 0, 0}, {4, 1, 4}, true);
    gate.SetLayer(13);
    auto& gateSeen = gate.AddComponent<Recorder>(&journal);
    SceneObject& ball = t.Ball("Ball", {0, 3, 0}, 0.25f);
    auto& ballSeen = ball.AddComponent<Recorder>(&journal);
    if (!interact) t.physics->SetLayersInteract(0, 13, false);
    t.Step(100);  // falls 49 m: through the gate and far below
    ASSERT_LT(ball.GetTransform().Position().y, -10.0f) << "a trigger pushes nothing";
    if (interact) {
      EXPECT_EQ(journal, (Journal{"Gate enter Ball", "Ball enter Gate", "Gate exit Ball",
                                  "Ball exit Gate"}));
    } else {
      EXPECT_TRUE(journal.empty()) << journal.front();
    }
    EXPECT_EQ(gateSeen.events.size(), ballSeen.events.size());
  }
}

TEST(TriggerEvents, EverySphereOfAFunnelCrossesTheNeckTriggerOnce) {
  PhysicsTestContext t;
  const FunnelLayout funnel = MakeFunnel(60);
  for (const BoxSpec& wall : funnel.walls) {
    SceneObject& o = t.Box("Wall", wall.centre, wall.size);
    o.GetTransform().SetRotation(wall.rotation);
  }
  SceneObject& neck = t.Box("Neck", funnel.trigger.centre, funnel.trigger.size, true);
  auto& seen = neck.AddComponent<Recorder>();
  std::vector<Recorder*> spheres;
  for (std::size_t i = 0; i < funnel.spheres.size(); ++i) {
    std::string name = "S";
    name += std::to_string(i);
    spheres.push_back(&t.Ball(name, funnel.spheres[i], funnel.radius).AddComponent<Recorder>());
  }
  for (int i = 0; i < 1500 && seen.Count("exit") < 60; ++i) t.Step();
  EXPECT_EQ(seen.Count("enter"), 60);
  EXPECT_EQ(seen.Count("exit"), 60);
  for (const Recorder* s : spheres) {
    std::vector<std::string> triggerEvents;  // spheres also touch walls and each other
    for (const std::string& e : s->events)
      if (e.rfind("enter ", 0) == 0 || e.rfind("exit ", 0) == 0) triggerEvents.push_back(e);
    EXPECT_EQ(triggerEvents, (std::vector<std::string>{"enter Neck", "exit Neck"}));
  }
}

TEST(TriggerEvents, SwitchingATriggerOffMidOverlapIsSilentUntilItIsBack) {
  // Both ways of switching off: the object, and the shape component alone.
  for (const bool wholeObject : {true, false}) {
    PhysicsTestContext t;
    Journal journal;
    SceneObject& gate = t.Box("Gate", {0, 0, 0}, {4, 4, 4}, true);
    gate.AddComponent<Recorder>(&journal);
    SceneObject& ball = t.Ball("Ball", {0, 0, 0}, 0.25f);
    ball.GetComponent<PhysicsBody>()->useGravity = false;
    ball.AddComponent<Recorder>(&journal);
    t.Step(3);
    ASSERT_EQ(journal, (Journal{"Gate enter Ball", "Ball enter Gate"}));
    journal.clear();

    auto setOn = [&](bool on) {
      if (wholeObject)
        gate.SetActive(on);
      else
        gate.GetComponent<BoxShape>()->SetEnabled(on);
    };
    setOn(false);
    EXPECT_FALSE(gate.GetComponent<BoxShape>()->InWorld()) << "out of the world at once";
    t.Step(10);
    EXPECT_TRUE(journal.empty()) << "no exit and no new enter while off: " << journal.front();
    setOn(true);
    t.Step(5);
    EXPECT_EQ(journal, (Journal{"Gate enter Ball", "Ball enter Gate"})) << "one enter when back";

    // Off and on again between two steps: the overlap restarts.
    journal.clear();
    setOn(false);
    setOn(true);
    t.Step();
    EXPECT_EQ(journal, (Journal{"Gate enter Ball", "Ball enter Gate"}))
        << "switched off and on within one frame";

    // The same for the body's side: a pooled ball parked mid-overlap.
    journal.clear();
    ball.SetActive(false);
    t.Step(3);
    ball.SetActive(true);
    t.Step(3);
    EXPECT_EQ(journal, (Journal{"Gate enter Ball", "Ball enter Gate"}));
  }
}

// Switches the other object off from inside a hook (a gate hiding itself, a
// ball going back to its pool).
class SwitchOff final : public Component {
 public:
  template <class V>
  void Fields(V&) {}
  void OnTriggerEnter(CollisionShape& other) override {
    ++calls;
    SceneObject& target = self ? Object() : other.Object();
    if (destroy)
      GetScene().Destroy(target);
    else
      target.SetActive(false);
  }
  bool self = false;
  bool destroy = false;
  int calls = 0;
};

TEST(TriggerEvents, HooksThatSwitchAPartyOffStopTheRestOfItsReports) {
  {
    // The gate's own components hear the enter first (it entered the world
    // first); the ball's first component hides the gate, so the ball's
    // second component hears nothing, and nobody hears an exit.
    PhysicsTestContext t;
    Journal journal;
    SceneObject& gate = t.Box("Gate", {0, 0, 0}, {4, 1, 4}, true);
    gate.AddComponent<Recorder>(&journal);
    SceneObject& ball = t.Ball("Ball", {0, 3, 0}, 0.25f);
    ball.AddComponent<SwitchOff>();
    ball.AddComponent<Recorder>(&journal);
    t.Step(100);
    EXPECT_EQ(journal, (Journal{"Gate enter Ball"}));
    EXPECT_FALSE(gate.ActiveSelf());
  }
  {
    // A ball entering two volumes in one step, parked by the first report:
    // the second report is dropped.
    PhysicsTestContext t;
    Journal journal;
    t.Box("A", {-1, 0, 0}, {2, 2, 2}, true).AddComponent<Recorder>(&journal);
    t.Box("B", {1, 0, 0}, {2, 2, 2}, true).AddComponent<Recorder>(&journal);
    SceneObject& ball = t.Ball("Ball", {0, 3, 0}, 0.25f);
    ball.AddComponent<SwitchOff>().self = true;
    t.Step(100);
    EXPECT_EQ(journal, (Journal{"A enter Ball"}));
    EXPECT_EQ(ball.GetComponent<SwitchOff>()->calls, 1);
  }
  {
    // The same when the hook destroys the ball (it goes at the end of the frame).
    PhysicsTestContext t;
    Journal journal;
    t.Box("A", {-1, 0, 0}, {2, 2, 2}, true).AddComponent<Recorder>(&journal);
    t.Box("B", {1, 0, 0}, {2, 2, 2}, true).AddComponent<Recorder>(&journal);
    SwitchOff& hook = t.Ball("Ball", {0, 3, 0}, 0.25f).AddComponent<SwitchOff>();
    hook.self = hook.destroy = true;
    t.Step(100);
    EXPECT_EQ(journal, (Journal{"A enter Ball"}));
    EXPECT_EQ(t.scene.FindObject("Ball"), nullptr);
  }
}

TEST(TriggerEvents, OnlyARealOverlapCountsNotTheContactMargin) {
  PhysicsTestContext t;
  t.Box("Gate", {0, -0.5f, 0}, {4, 1, 4}, true);            // top at y = 0
  SceneObject& ball = t.Ball("Ball", {0, 0.51f, 0}, 0.5f);  // 1 cm above it
  auto& seen = ball.AddComponent<Recorder>();
  PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  body.useGravity = false;
  t.Step(10);
  EXPECT_TRUE(seen.events.empty()) << seen.events.front();
  body.SetVelocity({0, -1, 0});
  t.Step(3);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"enter Gate"}));
}

TEST(TriggerEvents, ExitsComeBeforeEntersWithinAStep) {
  // A small fast ball crosses from volume A into the touching volume B in one
  // step; its reactions must see "left A" before "in B".
  PhysicsTestContext t;
  Journal journal;
  t.Box("A", {-1, 0, 0}, {2, 2, 2}, true);
  t.Box("B", {1, 0, 0}, {2, 2, 2}, true);
  SceneObject& ball = t.Ball("Ball", {-0.6f, 0, 0}, 0.1f);
  ball.AddComponent<Recorder>(&journal);
  PhysicsBody& body = *ball.GetComponent<PhysicsBody>();
  body.useGravity = false;
  t.Step(2);
  ASSERT_EQ(journal, (Journal{"Ball enter A"}));
  journal.clear();
  body.SetVelocity({40, 0, 0});  // 0.8 m in one step: from x = -0.6 to x = 0.2
  // The world finds overlaps at the start of a step, so the move shows in
  // the reports of the step after it.
  t.Step();
  EXPECT_TRUE(journal.empty());
  t.Step();
  EXPECT_EQ(journal, (Journal{"Ball exit A", "Ball enter B"}));
}

TEST(ContactEvents, BeginAndEndOnceWithTheOtherPartysTagLayerAndTouchPoint) {
  PhysicsTestContext t;
  Journal journal;
  SceneObject& floor = t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  floor.SetTag("Ground");
  floor.SetLayer(3);
  auto& floorSeen = floor.AddComponent<Recorder>(&journal);
  SceneObject& ball = t.Ball("Ball", {1, 2, 0}, 0.5f);
  ball.SetTag("Ball");
  auto& ballSeen = ball.AddComponent<Recorder>(&journal);
  t.Step(80);  // lands and comes to rest
  ASSERT_EQ(journal, (Journal{"Floor begin Ball", "Ball begin Floor"}));

  const Contact& fromBall = ballSeen.contacts[0];
  EXPECT_EQ(fromBall.other, &floor);
  EXPECT_EQ(fromBall.other->Tag(), "Ground");
  EXPECT_EQ(fromBall.other->Layer(), 3);
  EXPECT_EQ(fromBall.otherBody, nullptr);
  EXPECT_EQ(fromBall.otherShape, floor.GetComponent<BoxShape>());
  EXPECT_EQ(fromBall.shape, ball.GetComponent<SphereShape>());
  EXPECT_NEAR(fromBall.normal.y, 1.0f, 1e-3f) << "pushes the ball up";
  EXPECT_NEAR(fromBall.point.x, 1.0f, 1e-2f);
  EXPECT_NEAR(fromBall.point.y, 0.0f, 0.03f);
  const Contact& fromFloor = floorSeen.contacts[0];
  EXPECT_EQ(fromFloor.other->Tag(), "Ball");
  EXPECT_EQ(fromFloor.otherBody, ball.GetComponent<PhysicsBody>());
  EXPECT_NEAR(fromFloor.normal.y, -1.0f, 1e-3f);

  journal.clear();
  ball.GetComponent<PhysicsBody>()->SetVelocity({0, 6, 0});
  t.Step(30);
  EXPECT_EQ(journal, (Journal{"Floor end Ball", "Ball end Floor"}));
  EXPECT_EQ(ballSeen.contacts.back().other->Tag(), "Ground");
  EXPECT_EQ(ballSeen.contacts.back().normal, glm::vec3(0.0f));
}

TEST(ContactEvents, ReuseSettingHandsEveryHookTheSameContact) {
  for (const bool reuse : {false, true}) {
    PhysicsTestContext t;
    t.physics->SetReuseCollisionCallbacks(reuse);
    t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
    auto& a = t.Ball("A", {-2, 0.6f, 0}).AddComponent<Recorder>();
    auto& b = t.Ball("B", {2, 0.6f, 0}).AddComponent<Recorder>();
    t.Step(10);
    ASSERT_EQ(a.addresses.size(), 1u);
    ASSERT_EQ(b.addresses.size(), 1u);
    if (reuse) {
      EXPECT_EQ(a.addresses[0], b.addresses[0]);
    } else {
      EXPECT_NE(a.addresses[0], b.addresses[0]);
    }
  }
  // Without reuse, a kept Contact still describes its own event after the
  // others of the step were delivered.
  PhysicsTestContext t;
  t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  SceneObject& ball = t.Ball("A", {-2, 0.6f, 0});
  auto& a = ball.AddComponent<Recorder>();
  t.Ball("B", {2, 0.6f, 0});
  for (int i = 0; i < 10 && a.addresses.empty(); ++i) t.Step();
  ASSERT_EQ(a.addresses.size(), 1u);
  EXPECT_EQ(a.addresses[0]->other->Name(), "Floor");
  EXPECT_EQ(a.addresses[0]->shape, ball.GetComponent<SphereShape>());
}

TEST(ContactEvents, LayersThatDoNotInteractNeitherCollideNorReport) {
  PhysicsTestContext t;
  SceneObject& floor = t.Box("Floor", {0, -0.5f, 0}, {20, 1, 20});
  floor.SetLayer(5);
  auto& seen = floor.AddComponent<Recorder>();
  SceneObject& ghost = t.Ball("Ghost", {0, 2, 0});
  ghost.SetLayer(9);
  t.physics->SetLayersInteract(9, 5, false);
  EXPECT_FALSE(t.physics->LayersInteract(5, 9));
  EXPECT_TRUE(t.physics->LayersInteract(5, 5));
  t.Step(60);
  EXPECT_LT(ghost.GetTransform().Position().y, -1.0f);
  EXPECT_TRUE(seen.events.empty());

  // Moving the object to a layer that interacts takes effect at the next step.
  SceneObject& ball = t.Ball("Ball", {4, 2, 0});
  ball.SetLayer(9);
  t.Step(20);
  ball.SetLayer(4);
  t.Step(60);
  EXPECT_NEAR(ball.GetTransform().Position().y, 0.5f, 0.05f);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"begin Ball"}));
}

}  // namespace
}  // namespace engine::test
