// Steady-state steps allocate nothing, however many events they deliver.
// Counts every operator new of this test program (AllocationCounter; Bullet's own pools use
// malloc and are not counted: this is about the layer).

#include <gtest/gtest.h>


#include "AllocationCounter.h"
#include "FunnelScene.h"
#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

class EventCounter final : public Component {
 public:
  template <class V>
  void Fields(V&) {}
  void OnTriggerEnter(CollisionShape&) override { ++count; }
  void OnTriggerExit(CollisionShape&) override { ++count; }
  void OnContactBegin(const Contact& c) override { count += c.other != nullptr ? 1 : 0; }
  void OnContactEnd(const Contact& c) override { count += c.other != nullptr ? 1 : 0; }
  long count = 0;
};

TEST(PhysicsWorld, SteadyStepsDeliverEventsWithoutAllocating) {
  for (const bool reuse : {false, true}) {
    PhysicsTestContext t;
    t.physics->SetReuseCollisionCallbacks(reuse);
    const FunnelLayout funnel = MakeFunnel(300);
    for (const BoxSpec& wall : funnel.walls)
      t.Box("Wall", wall.centre, wall.size).GetTransform().SetRotation(wall.rotation);
    t.Box("Neck", funnel.trigger.centre, funnel.trigger.size, true).AddComponent<EventCounter>();
    std::vector<EventCounter*> counters;
    for (const glm::vec3& at : funnel.spheres)
      counters.push_back(&t.Ball("Ball", at, funnel.radius).AddComponent<EventCounter>());
    t.Step(150);  // the crowd reaches the neck: the busiest part
    long events = 0;
    for (const EventCounter* c : counters) events -= c->count;
    const long before = enginetest::Allocations();
    t.Step(50);
    const long allocations = enginetest::Allocations() - before;
    for (const EventCounter* c : counters) events += c->count;
    EXPECT_GT(events, 100) << "the measured steps are busy";
    EXPECT_EQ(allocations, 0) << "reuse " << reuse << ", over " << events << " events";
  }
}

}  // namespace
}  // namespace engine::test
