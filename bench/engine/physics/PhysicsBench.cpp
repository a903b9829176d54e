// The physics layer against the same scene built directly on Bullet.
//
// N spheres fall through a square funnel of static boxes, across one trigger
// volume at its neck, into a bin (the tests' funnel scene), stepping at 50 Hz.
// Each run builds a fresh scene, takes one untimed step (bodies enter the
// world) and then times kSteps steps; the reported time is the mean cost of
// one step. Both variants hand every moved pose to the app (our layer writes
// transforms, the plain one copies poses out) and count trigger entries.
//
//   bench_physics --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "FunnelScene.h"
#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

constexpr int kSteps = 150;  // 3 s: the block falls, crowds the funnel and streams through the neck

using Clock = std::chrono::steady_clock;

class NeckCounter final : public Component {
 public:
  template <class V>
  void Fields(V&) {}
  void OnTriggerEnter(CollisionShape&) override { ++enters; }
  int enters = 0;
};

void BM_PhysicsLayer(benchmark::State& state) {
  const FunnelLayout funnel = MakeFunnel(static_cast<int>(state.range(0)));
  int enters = 0, awake = 0;
  double heights = 0.0;  // the same in both variants when they simulate the same thing
  for (auto _ : state) {
    PhysicsTestContext t;
    for (const BoxSpec& wall : funnel.walls)
      t.Box("Wall", wall.centre, wall.size).GetTransform().SetRotation(wall.rotation);
    NeckCounter& counter =
        t.Box("Neck", funnel.trigger.centre, funnel.trigger.size, true).AddComponent<NeckCounter>();
    for (const glm::vec3& at : funnel.spheres) {
      SceneObject& ball = t.Ball("Ball", at, funnel.radius, funnel.mass);
      ball.GetComponent<PhysicsBody>()->angularDrag =
          0.0f;  // the plain scene has no damping either
    }
    t.Step();
    const Clock::time_point start = Clock::now();
    t.Step(kSteps);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds / kSteps);
    enters = counter.enters;
    awake = t.physics->Stats().awakeBodies;
    heights = 0.0;
    for (const auto& root : t.scene.Roots())
      if (root->GetComponent<PhysicsBody>() != nullptr)
        heights += root->GetTransform().Position().y;
  }
  state.counters["neck_enters"] = enters;
  state.counters["awake"] = awake;
  state.counters["height_sum"] = heights;
}

void BM_PlainBullet(benchmark::State& state) {
  const FunnelLayout funnel = MakeFunnel(static_cast<int>(state.range(0)));
  const auto n = funnel.spheres.size();
  int enters = 0, awake = 0;
  double heights = 0.0;
  for (auto _ : state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);  // as the layer does: statics never move here

    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    auto box = [&](const BoxSpec& spec) {
      const btVector3 half(spec.size.x * 0.5f, spec.size.y * 0.5f, spec.size.z * 0.5f);
      auto shape = std::make_unique<btBoxShape>(half);
      shape->setMargin(
          std::min(0.04f, 0.25f * std::min({half.x(), half.y(), half.z()})));  // as the layer
      btTransform pose(
          btQuaternion(spec.rotation.x, spec.rotation.y, spec.rotation.z, spec.rotation.w),
          btVector3(spec.centre.x, spec.centre.y, spec.centre.z));
      btCollisionShape* raw = shape.get();
      shapes.push_back(std::move(shape));
      return std::make_pair(raw, pose);
    };
    for (const BoxSpec& wall : funnel.walls) {
      auto [shape, pose] = box(wall);
      auto body = std::make_unique<btRigidBody>(0.0f, nullptr, shape);
      body->setWorldTransform(pose);
      world.addRigidBody(body.get());
      objects.push_back(std::move(body));
    }
    auto [neckShape, neckPose] = box(funnel.trigger);
    auto neck = std::make_unique<btCollisionObject>();
    neck->setCollisionShape(neckShape);
    neck->setWorldTransform(neckPose);
    neck->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                            btCollisionObject::CF_NO_CONTACT_RESPONSE);
    neck->setActivationState(ISLAND_SLEEPING);
    world.addCollisionObject(neck.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);

    btSphereShape sphere(funnel.radius);
    btVector3 inertia;
    sphere.calculateLocalInertia(funnel.mass, inertia);
    std::vector<btRigidBody*> bodies;
    for (std::size_t i = 0; i < n; ++i) {
      btRigidBody::btRigidBodyConstructionInfo info(funnel.mass, nullptr, &sphere, inertia);
      auto body = std::make_unique<btRigidBody>(info);
      const glm::vec3& at = funnel.spheres[i];
      body->setWorldTransform(
          btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
      body->setUserIndex(static_cast<int>(i));
      world.addRigidBody(body.get());
      bodies.push_back(body.get());
      objects.push_back(std::move(body));
    }
    std::vector<btTransform> poses(n);
    std::vector<unsigned char> inside(n, 0), insideNow(n, 0);
    int counted = 0;
    auto step = [&] {
      world.stepSimulation(0.02f, 0);
      // Trigger entries from the neck's manifolds.
      std::fill(insideNow.begin(), insideNow.end(), 0);
      for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        const btCollisionObject* other = manifold->getBody0() == neck.get()   ? manifold->getBody1()
                                         : manifold->getBody1() == neck.get() ? manifold->getBody0()
                                                                              : nullptr;
        if (other == nullptr) continue;
        for (int p = 0; p < manifold->getNumContacts(); ++p)
          if (manifold->getContactPoint(p).getDistance() < 0) {
            insideNow[static_cast<std::size_t>(other->getUserIndex())] = 1;
            break;
          }
      }
      for (std::size_t i = 0; i < n; ++i) counted += insideNow[i] && !inside[i] ? 1 : 0;
      inside.swap(insideNow);
      // Hand the moved poses to the app.
      for (std::size_t i = 0; i < n; ++i)
        if (bodies[i]->isActive()) poses[i] = bodies[i]->getWorldTransform();
    };
    step();
    const Clock::time_point start = Clock::now();
    for (int s = 0; s < kSteps; ++s) step();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds / kSteps);
    benchmark::DoNotOptimize(poses.data());
    enters = counted;
    awake = 0;
    heights = 0.0;
    for (btRigidBody* b : bodies) {
      awake += b->isActive() ? 1 : 0;
      heights += b->getWorldTransform().getOrigin().y();
    }
    for (auto& o : objects)
      if (auto* rb = btRigidBody::upcast(o.get())) world.removeRigidBody(rb);
    world.removeCollisionObject(neck.get());
  }
  state.counters["neck_enters"] = enters;
  state.counters["awake"] = awake;
  state.counters["height_sum"] = heights;
}

// Interleaved by size so that both variants of a size run close in time.
BENCHMARK(BM_PhysicsLayer)->Arg(250)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBullet)->Arg(250)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsLayer)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBullet)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsLayer)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBullet)->Arg(2000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsLayer)
    ->Arg(4000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBullet)->Arg(4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine::test

BENCHMARK_MAIN();
