// An actor's Bullet object: built from its shapes and transform, configured
// from its body's fields, put in and taken out of Bullet's world under its
// layer's group and mask, and the waking of sleepers around it.

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/physics/BulletPose.h"
#include "engine/physics/BulletShapes.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorldImpl.h"

namespace engine::detail {

namespace {

// Bodies asleep next to something that moves or vanishes are woken within
// this distance of its bounds.
constexpr float kWakeMargin = 0.05f;
// A shapeless body still needs a Bullet shape; it never takes part in pairs.
constexpr float kPlaceholderRadius = 0.05f;
// Inertia of a shapeless body: a solid sphere of this radius.
constexpr float kShapelessInertiaRadius = 0.5f;

// Wakes sleeping dynamic bodies whose bounds meet a box.
struct WakeCallback final : btBroadphaseAabbCallback {
  bool process(const btBroadphaseProxy* proxy) override {
    auto* co = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (btRigidBody::upcast(co) != nullptr && !co->isStaticOrKinematicObject() && !co->isActive())
      co->activate(true);
    return true;
  }
};

// The Bullet shape of a body: its parts' shapes, in a compound unless a
// single part sits at the body's origin; a placeholder sphere when no part
// is usable. Records the parts' snapshots, the compound's children and
// whether the body is shapeless.
btCollisionShape* BuildBodyShape(Actor& a, BulletShape& geometry, Log& log) {
  a.snapshots.resize(a.parts.size());
  a.children.clear();
  std::vector<std::pair<btCollisionShape*, glm::vec3>> many;  // built shapes and their offsets
  for (std::size_t i = 0; i < a.parts.size(); ++i) {
    a.snapshots[i] = Snap(*a.parts[i]);
    if (btCollisionShape* built = BuildShape(*a.parts[i], a.scale, geometry, log)) {
      many.emplace_back(built, a.parts[i]->centre * a.scale);
      a.children.push_back(a.parts[i]);
    }
  }
  a.shapeless = many.empty();
  if (a.shapeless) {
    geometry.owned.push_back(std::make_unique<btSphereShape>(kPlaceholderRadius));
    return geometry.owned.back().get();
  }
  if (many.size() == 1 && many[0].second == glm::vec3(0.0f)) return many[0].first;
  auto compound = std::make_unique<btCompoundShape>(many.size() > 8);
  for (const auto& [child, offset] : many) {
    btTransform local = btTransform::getIdentity();
    local.setOrigin(ToBt(offset));
    compound->addChildShape(local, child);
  }
  geometry.owned.push_back(std::move(compound));
  return geometry.owned.back().get();
}

// ---- configuring a body's rigid body, one concern each (ConfigureBody)

// The body's fields as the simulation uses them: a bad mass or drag is
// reported (when `log` is given) and replaced. Returns the mass.
float CheckFields(Actor& a, const PhysicsBody& body, Log* log) {
  float mass = body.mass;
  if (!a.kinematic && !(mass > 0.0f && std::isfinite(mass))) {
    if (log != nullptr)
      log->Error(Describe(body, "PhysicsBody") + ": mass must be > 0 for a dynamic body, got " +
                 Text(mass) + "; using 1 kg");
    mass = 1.0f;
  }
  auto validDrag = [&](float value, const char* name) {
    if (value >= 0.0f && std::isfinite(value)) return value;
    if (log != nullptr)
      log->Error(Describe(body, "PhysicsBody") + ": " + name + " must be >= 0, got " +
                 Text(value) + "; using 0");
    return 0.0f;
  };
  a.drag = validDrag(body.drag, "drag");
  a.angularDrag = validDrag(body.angularDrag, "angularDrag");
  a.linearFactor = btVector3(body.freezePositionX ? 0 : 1, body.freezePositionY ? 0 : 1,
                             body.freezePositionZ ? 0 : 1);
  a.angularFactor = btVector3(body.freezeRotationX ? 0 : 1, body.freezeRotationY ? 0 : 1,
                              body.freezeRotationZ ? 0 : 1);
  return mass;
}

// Mass, inertia, sleeping, and the collision flags that follow from them.
void ConfigureMass(btRigidBody& rb, const Actor& a, float mass, bool canSleep) {
  if (a.kinematic) {
    rb.setMassProps(0.0f, btVector3(0, 0, 0));
    rb.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    btVector3 inertia(0, 0, 0);
    if (a.shapeless) {
      const float i = 0.4f * mass * kShapelessInertiaRadius * kShapelessInertiaRadius;
      inertia = btVector3(i, i, i);
    } else {
      rb.getCollisionShape()->calculateLocalInertia(mass, inertia);
    }
    rb.setMassProps(mass, inertia);
    if (!canSleep)
      rb.forceActivationState(DISABLE_DEACTIVATION);
    else if (rb.getActivationState() == DISABLE_DEACTIVATION)
      rb.forceActivationState(ACTIVE_TAG);
  }
  // After setMassProps, which marks a massless body static: a kinematic body
  // is not static to Bullet (it must be in the list of moving bodies).
  int flags = rb.getCollisionFlags() &
              ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                btCollisionObject::CF_NO_CONTACT_RESPONSE);
  if (a.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  if (a.shapeless) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  rb.setCollisionFlags(flags);
}

// Frozen axes, gravity and the forces Bullet adds on its own.
void ConfigureMotion(btRigidBody& rb, const Actor& a, const PhysicsBody& body,
                     const glm::vec3& gravity) {
  rb.setLinearFactor(a.linearFactor);
  rb.setAngularFactor(a.angularFactor);
  rb.updateInertiaTensor();
  rb.setLinearVelocity(rb.getLinearVelocity() * a.linearFactor);
  rb.setAngularVelocity(rb.getAngularVelocity() * a.angularFactor);
  if (body.useGravity && !a.kinematic) {
    rb.setFlags(rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(ToBt(gravity));
  } else {
    rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    rb.setGravity(btVector3(0, 0, 0));
  }
  rb.setDamping(0.0f, 0.0f);  // drag is ours (WriteBack): Bullet's damping follows another formula
  // Bullet's gyroscopic term bypasses the angular factor; a body with a
  // frozen rotation axis must not turn about it by any route.
  const bool rotationFrozen = body.freezeRotationX || body.freezeRotationY || body.freezeRotationZ;
  rb.setFlags(rotationFrozen ? rb.getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY
                             : rb.getFlags() | BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
}

// continuousCollision: Bullet sweeps a sphere of half the body's bounding
// radius when the body moves more than that in one step.
void ConfigureContinuousCollision(btRigidBody& rb, const Actor& a, const PhysicsBody& body) {
  if (body.continuousCollision && !a.shapeless) {
    btVector3 centre;
    btScalar radius = 0;
    rb.getCollisionShape()->getBoundingSphere(centre, radius);
    rb.setCcdMotionThreshold(radius * 0.5f);
    rb.setCcdSweptSphereRadius(radius * 0.5f);
  } else {
    rb.setCcdMotionThreshold(0.0f);
    rb.setCcdSweptSphereRadius(0.0f);
  }
}

// One rigid body has one friction and bounciness: its first part's.
void ConfigureSurface(btRigidBody& rb, const Actor& a) {
  const CollisionShape* first = a.children.empty() ? nullptr : a.children.front();
  rb.setFriction(first != nullptr ? std::max(0.0f, first->friction) : 0.5f);
  rb.setRestitution(first != nullptr ? std::clamp(first->bounciness, 0.0f, 1.0f) : 0.0f);
}

}  // namespace

// ------------------------------------------------------------ statics and satellites

// (Re)builds a static or satellite entry from its shape and transform.
void PhysicsWorldImpl::BuildSingle(std::uint32_t slot) {
  Actor& a = actors[slot];
  if (a.inWorld) WakeAround(a);
  RemoveFromWorld(a);
  CollisionShape& shape = *a.shape;
  const Transform& t = a.object->GetTransform();
  a.scale = a.kind == ActorKind::Satellite ? actors[a.owner].scale : ScaleOf(*a.object);
  a.snapshots.assign(1, Snap(shape));
  a.offset = shape.centre * a.scale;
  BulletShape geometry;
  btCollisionShape* built = BuildShape(shape, a.scale, geometry, GetLog());
  if (!a.co) {
    a.co = std::make_unique<btCollisionObject>();
    a.co->setUserIndex(static_cast<int>(slot));
    a.co->setUserPointer(a.object);
  }
  btCollisionObject& co = *a.co;
  int flags = a.kind == ActorKind::Static ? btCollisionObject::CF_STATIC_OBJECT
                                          : btCollisionObject::CF_KINEMATIC_OBJECT;
  if (shape.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  co.setCollisionFlags(flags);
  co.setFriction(std::max(0.0f, shape.friction));
  co.setRestitution(std::clamp(shape.bounciness, 0.0f, 1.0f));
  co.setCollisionShape(built);
  a.geometry = std::move(geometry);
  if (built == nullptr) return;
  if (a.kind == ActorKind::Static) {
    if (!PoseValid(t)) {
      if (!a.badPose)
        GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                       ": its transform has an invalid pose (" + PoseText(t) +
                       "); the shape takes no part until it is valid");
      a.badPose = true;
      return;
    }
    a.badPose = false;
    co.forceActivationState(ISLAND_SLEEPING);
    co.setWorldTransform(WithOffset(PoseOf(t), a.offset));
  } else {
    const Actor& body = actors[a.owner];
    co.forceActivationState(body.co->isActive() ? ACTIVE_TAG : ISLAND_SLEEPING);
    co.setWorldTransform(WithOffset(body.co->getWorldTransform(), a.offset));
  }
  co.setInterpolationWorldTransform(co.getWorldTransform());
  AddToWorld(a);
  WakeAround(a);
}

// ------------------------------------------------------------ bodies

// (Re)builds a body's Bullet shape from its parts and applies its fields.
// `fresh`: the body is new (or back), so it takes its pose and velocities
// from the transform and the component.
void PhysicsWorldImpl::BuildBody(std::uint32_t slot, bool fresh) {
  Actor& a = actors[slot];
  if (a.inWorld) WakeAround(a);
  RemoveFromWorld(a);
  a.scale = ScaleOf(*a.object);
  BulletShape geometry;
  btCollisionShape* root = BuildBodyShape(a, geometry, GetLog());
  if (!a.co) {
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, root);
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    a.co = std::make_unique<btRigidBody>(info);
    a.co->setUserIndex(static_cast<int>(slot));
    a.co->setUserPointer(a.object);
    actors.AddBody(slot);
  } else {
    a.co->setCollisionShape(root);
  }
  a.geometry = std::move(geometry);
  ConfigureBody(slot, fresh);
  if (fresh) StartBody(a);
  AddToWorld(a);
  auto& rb = static_cast<btRigidBody&>(*a.co);
  if (!rb.isStaticOrKinematicObject()) rb.activate(true);
  PlaceSatellites(a);
}

// A body entering the world starts at its transform's pose (the origin, if
// that pose is broken) with the velocities it had when it left.
void PhysicsWorldImpl::StartBody(Actor& a) {
  auto& rb = static_cast<btRigidBody&>(*a.co);
  PhysicsBody& body = *a.body;
  Transform& t = a.object->GetTransform();
  if (PoseValid(t)) {
    rb.setCenterOfMassTransform(PoseOf(t));
  } else {
    GetLog().Error(Describe(body, "PhysicsBody") + ": its transform has an invalid pose (" +
                   PoseText(t) + "); the body starts at the origin instead");
    rb.setCenterOfMassTransform(btTransform::getIdentity());
    t.SetPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  }
  a.syncedVersion = t.Version();
  a.layer = a.object->Layer();
  if (!a.kinematic) {
    rb.setLinearVelocity(ToBt(body.savedVelocity_) * a.linearFactor);
    rb.setAngularVelocity(ToBt(body.savedAngularVelocity_) * a.angularFactor);
  }
}

// The one place where a body's fields become settings of its rigid body
// (at every build and whenever a field changes). A bad value is reported
// when `report` is set or the fields changed since the last time.
void PhysicsWorldImpl::ConfigureBody(std::uint32_t slot, bool report) {
  Actor& a = actors[slot];
  const PhysicsBody& body = *a.body;
  auto& rb = static_cast<btRigidBody&>(*a.co);
  const BodySnapshot now = Snap(body);
  report = report || !Same(now, a.applied);
  a.applied = now;
  a.kinematic = body.isKinematic;
  const float mass = CheckFields(a, body, report ? &GetLog() : nullptr);
  ConfigureMass(rb, a, mass, body.canSleep);
  ConfigureMotion(rb, a, body, gravity);
  ConfigureContinuousCollision(rb, a, body);
  ConfigureSurface(rb, a);
}

// ------------------------------------------------------------ Bullet's world

// A shapeless body pairs with nothing; every other actor meets the layers
// its own layer interacts with.
int PhysicsWorldImpl::GroupOf(const Actor& a) const {
  if (a.kind == ActorKind::Body && a.shapeless) return 0;
  return static_cast<int>(1u << static_cast<unsigned>(a.layer));
}

int PhysicsWorldImpl::MaskOf(const Actor& a) const {
  if (a.kind == ActorKind::Body && a.shapeless) return 0;
  return static_cast<int>(layerMasks[static_cast<std::size_t>(a.layer)]);
}

void PhysicsWorldImpl::AddToWorld(Actor& a) {
  if (a.inWorld || !a.co || a.co->getCollisionShape() == nullptr) return;
  if (a.kind == ActorKind::Body)
    world.addRigidBody(static_cast<btRigidBody*>(a.co.get()), GroupOf(a), MaskOf(a));
  else
    world.addCollisionObject(a.co.get(), GroupOf(a), MaskOf(a));
  a.inWorld = true;
}

void PhysicsWorldImpl::RemoveFromWorld(Actor& a) {
  if (!a.inWorld) return;
  if (a.kind == ActorKind::Body)
    world.removeRigidBody(static_cast<btRigidBody*>(a.co.get()));
  else
    world.removeCollisionObject(a.co.get());
  a.inWorld = false;
}

void PhysicsWorldImpl::WakeAround(const btVector3& min, const btVector3& max) {
  WakeCallback wake;
  const btVector3 margin(kWakeMargin, kWakeMargin, kWakeMargin);
  broadphase.aabbTest(min - margin, max + margin, wake);
}

void PhysicsWorldImpl::WakeAround(const Actor& a) {
  if (!a.inWorld) return;
  btVector3 min, max;
  a.co->getCollisionShape()->getAabb(a.co->getWorldTransform(), min, max);
  WakeAround(min, max);
}

}  // namespace engine::detail
