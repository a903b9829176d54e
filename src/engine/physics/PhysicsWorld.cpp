// The public PhysicsWorld: construction, the order of one fixed step, the
// queries and the calls from the components. The work itself is done by the
// pieces that PhysicsWorldImpl.h lists.

#include "engine/physics/PhysicsWorld.h"

#include <cassert>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/BulletPose.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorldImpl.h"

namespace engine {

namespace detail {

namespace {

// The nearest hit among shapes on the layers of `mask` (triggers only when
// asked), remembering the compound child that was hit.
struct RayCallback final : btCollisionWorld::ClosestRayResultCallback {
  RayCallback(const btVector3& from, const btVector3& to, std::uint32_t mask, bool triggers)
      : ClosestRayResultCallback(from, to), layerMask(mask), hitTriggers(triggers) {}
  // Replaces Bullet's own group and mask test. The proxy's filter group is matched against the
  // ray's layer mask, and an object without contact response counts as a trigger.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if ((static_cast<std::uint32_t>(proxy->m_collisionFilterGroup) & layerMask) == 0) return false;
    const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return hitTriggers || co->hasContactResponse();
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                           bool normalInWorldSpace) override {
    // Bullet passes a compound's child number in m_triangleIndex; a plain convex shape comes
    // without this info and gives -1. Bullet reports only hits at least as near as the best so
    // far, so overwriting `child` each time keeps it matched to the hit the base class stores.
    child = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
  }
  std::uint32_t layerMask;
  bool hitTriggers;
  int child = -1;
};

}  // namespace

PhysicsWorldImpl::PhysicsWorldImpl(PhysicsWorld& owner, Scene& s) : self(owner), scene(s) {
  world.getPairCache()->setOverlapFilterCallback(&filter);
  // Static shapes only change bounds when they are moved, and the world
  // updates those itself; Bullet need not recompute every static box per step.
  world.setForceUpdateAllAabbs(false);
  // Gravity and iterations are copied from the members' initial values, so Bullet and the values
  // reported by Settings() agree from the start.
  world.setGravity(ToBt(gravity));
  world.getSolverInfo().m_numIterations = solverIterations;
  // All 32 bits set: every layer interacts with every layer until a pair is switched off.
  layerMasks.fill(~0u);
}

// Bullet's world must forget every object before the objects go.
PhysicsWorldImpl::~PhysicsWorldImpl() {
  ReleaseAll();
}

// Runs one fixed step. Pending changes go in first so that the simulation sees them, and hooks run
// last, because they may disable or destroy objects that the earlier stages are still using.
void PhysicsWorldImpl::Step(float dt) {
  Synchronise(true);
  // One step of exactly dt: no sub-stepping, no interpolation (the scene
  // already runs fixed steps).
  world.stepSimulation(dt, 0);
  // Poses are written back before events go out, so a hook reads the transforms of the step just
  // made.
  WriteBack(dt);
  pairs.Collect(dispatcher, actors);
  pairs.Compare(actors);
  // Counted before delivery, so a hook that calls Stats() finds this step included.
  ++stats.steps;
  pairs.Deliver(actors, reuseContacts);
}

}  // namespace detail

using detail::PhysicsWorldImpl;

PhysicsWorld::PhysicsWorld(Scene& scene)
    : impl_(std::make_unique<PhysicsWorldImpl>(*this, scene)) {}

PhysicsWorld::~PhysicsWorld() = default;

Log& PhysicsWorld::GetLog() const {
  return impl_->GetLog();
}

float PhysicsWorld::StepLength() const {
  return impl_->scene.GetTime().FixedStep();
}

void PhysicsWorld::FixedStep(Scene& scene) {
  // Only debug builds check this; the cast below keeps the parameter from being reported as unused
  // when assert compiles to nothing. The step always runs on the scene given at construction.
  assert(&scene == &impl_->scene && "a PhysicsWorld steps the scene it was made for");
  (void)scene;
  impl_->Step(impl_->scene.GetTime().FixedStep());
}

// ------------------------------------------------------------ queries

std::optional<RaycastHit> PhysicsWorld::Raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                float maxDistance, std::uint32_t layerMask,
                                                bool hitTriggers) {
  const float length = glm::length(direction);
  // An infinite maxDistance is refused as well, because the ray needs a finite end point; a caller
  // wanting a long ray passes a large number. Zero is accepted.
  if (!detail::IsFinite(origin) || !detail::IsFinite(direction) || !std::isfinite(maxDistance) ||
      maxDistance < 0.0f || !(length > 0.0f)) {
    GetLog().Error(
        "PhysicsWorld: Raycast needs a finite origin, a non-zero finite direction and a distance "
        ">= 0, got " +
        detail::Text(origin) + ", " + detail::Text(direction) + ", " + detail::Text(maxDistance));
    return std::nullopt;
  }
  PhysicsWorldImpl& w = *impl_;
  // Brings in objects activated or moved since the last step, which is why a query is not const
  // and can change the world's internal state.
  w.Synchronise(false);
  // With the direction at unit length, maxDistance is in metres whatever length the caller gave.
  // From (0, 5, 0) along (0, -2, 0) with maxDistance 10 the ray ends at (0, -5, 0); a floor at y =
  // 0 is hit at fraction 0.5, so the distance is 5.
  const glm::vec3 unit = direction / length;
  const btVector3 from = detail::ToBt(origin);
  const btVector3 to = detail::ToBt(origin + unit * maxDistance);
  detail::RayCallback callback(from, to, layerMask, hitTriggers);
  w.world.rayTest(from, to, callback);
  if (!callback.hasHit()) return std::nullopt;
  // The collision object's user index holds its actor's slot, which leads back to the scene
  // object, body and shape.
  const auto slot = static_cast<std::uint32_t>(callback.m_collisionObject->getUserIndex());
  const detail::Actor& a = w.actors[slot];
  RaycastHit hit;
  hit.object = a.object;
  hit.shape = a.ShapeAt(callback.child);
  hit.body = a.body;
  hit.point = detail::ToGlm(callback.m_hitPointWorld);
  hit.normal = glm::normalize(detail::ToGlm(callback.m_hitNormalWorld));
  hit.distance = callback.m_closestHitFraction * maxDistance;
  return hit;
}

PhysicsStats PhysicsWorld::Stats() const {
  // Step and awake counts come from the stored stats; the other counts are taken at the time of
  // the call.
  PhysicsStats s = impl_->stats;
  s.bodies = static_cast<int>(impl_->actors.Bodies().size());
  int statics = 0;
  // Walks the whole actor table, skipping entries that are not live, so the cost grows with the
  // number of actors.
  for (const detail::Actor& a : impl_->actors)
    statics += a.live && a.kind == detail::ActorKind::Static ? 1 : 0;
  s.staticShapes = statics;
  s.triggerPairs = impl_->pairs.TriggerPairs();
  s.contactPairs = impl_->pairs.ContactPairs();
  return s;
}

// ------------------------------------------------------------ calls from the components

void PhysicsWorld::Enlist(Component& bodyOrShape) {
  // The concrete type picks the overload; a component that is neither body nor shape is ignored.
  if (auto* b = dynamic_cast<PhysicsBody*>(&bodyOrShape)) impl_->Enlist(*b);
  if (auto* s = dynamic_cast<CollisionShape*>(&bodyOrShape)) impl_->Enlist(*s);
}

void PhysicsWorld::Withdraw(PhysicsBody& body) {
  impl_->WithdrawBody(body);
}

void PhysicsWorld::Withdraw(CollisionShape& shape) {
  impl_->WithdrawShape(shape);
}

void PhysicsWorld::MeshChanged(MeshShape& shape) {
  // Without a valid handle the shape has no entry in the world to rebuild.
  if (!shape.handle_.Valid()) return;
  // A shape that is part of a body shares the body's entry, so its handle names the body and the
  // whole body is rebuilt. Any other shape has its entry rebuilt alone.
  if (shape.role_ == detail::kRoleBodyPart)
    impl_->BuildBody(shape.handle_.index, false);
  else
    impl_->BuildSingle(shape.handle_.index);
}

glm::vec3 PhysicsWorld::BodyVelocity(const PhysicsBody& body, bool angular) const {
  // The handle is not checked here or in the body calls below: the body must be in the world, as a
  // default handle's index 0 may belong to another entry.
  const auto& rb = static_cast<const btRigidBody&>(*impl_->actors[body.handle_.index].co);
  return detail::ToGlm(angular ? rb.getAngularVelocity() : rb.getLinearVelocity());
}

void PhysicsWorld::SetBodyVelocity(PhysicsBody& body, const glm::vec3& velocity, bool angular) {
  detail::Actor& a = impl_->actors[body.handle_.index];
  if (a.kinematic) return;  // Bullet derives a kinematic body's velocity from its moves
  auto& rb = static_cast<btRigidBody&>(*a.co);
  if (angular)
    rb.setAngularVelocity(detail::ToBt(velocity) * a.angularFactor);
  else
    rb.setLinearVelocity(detail::ToBt(velocity) * a.linearFactor);
  // Setting a velocity does not wake a body in Bullet; a sleeping one would stay put without this.
  rb.activate(true);
}

bool PhysicsWorld::BodySleeping(const PhysicsBody& body) const {
  const detail::Actor& a = impl_->actors[body.handle_.index];
  // A kinematic body never counts as sleeping, whatever state Bullet holds for it.
  return !a.kinematic && !a.co->isActive();
}

void PhysicsWorld::WakeBody(PhysicsBody& body) {
  detail::Actor& a = impl_->actors[body.handle_.index];
  // Activation also restarts Bullet's rest timer, so the body must rest for the full period again
  // before it sleeps.
  if (!a.kinematic) a.co->activate(true);
}

PhysicsBody* PhysicsWorld::ShapeBody(const CollisionShape& shape) const {
  // Only these two roles have a handle that leads to a body's entry; other shapes get nullptr
  // before the handle is used.
  if (shape.role_ != detail::kRoleBodyPart && shape.role_ != detail::kRoleSatellite) return nullptr;
  return impl_->actors[shape.handle_.index].body;
}

}  // namespace engine
