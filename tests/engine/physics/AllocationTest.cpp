// Steady-state steps allocate nothing, however many events they deliver.
// Counts every operator new of this test program (Bullet's own pools use
// malloc and are not counted: this is about the layer).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "FunnelScene.h"
#include "PhysicsTestContext.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The whole family of plain forms, so that every new meets its own delete
// (the sanitizers check the pairing). GCC's -Wmismatched-new-delete sees the
// inlined malloc behind a replaced operator new and calls the pairing wrong.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    const long before = g_allocations.load();
    t.Step(50);
    const long allocations = g_allocations.load() - before;
    for (const EventCounter* c : counters) events += c->count;
    EXPECT_GT(events, 100) << "the measured steps are busy";
    EXPECT_EQ(allocations, 0) << "reuse " << reuse << ", over " << events << " events";
  }
}

}  // namespace
}  // namespace engine::test
