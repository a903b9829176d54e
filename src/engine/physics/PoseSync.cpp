// Poses and changed fields in before the step, poses out after it.
//
// In: every actor compares what it was built from with its components now
// (rebuilding what differs), picks up a changed layer and a transform that
// code moved (its version changed), and a body takes the pushes added since
// the last step. Out: every awake dynamic body writes its pose to its
// transform, then drag scales its velocities; satellites follow their bodies.

#include <string>

#include "engine/physics/BulletPose.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorldImpl.h"

namespace engine::detail {

namespace {

// The first part of a body whose trigger flag flipped since it was built.
CollisionShape* FlippedPart(const Actor& a) {
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (Snap(*a.parts[i]).trigger != a.snapshots[i].trigger) return a.parts[i];
  return nullptr;
}

bool PartsChanged(const Actor& a) {
  for (std::size_t i = 0; i < a.parts.size(); ++i)
    if (!Same(Snap(*a.parts[i]), a.snapshots[i])) return true;
  return false;
}

}  // namespace

// ------------------------------------------------------------ in

void PhysicsWorldImpl::Synchronise(bool applyPushes) {
  Flush();
  if (filtersDirty) Refilter();
  const float dt = scene.GetTime().FixedStep();
  // Actors created on the way (by Reconcile) take their turn in this pass.
  for (std::uint32_t slot = 0; slot < actors.Size(); ++slot) {
    const Actor& a = actors[slot];
    if (!a.live) continue;
    if (a.kind == ActorKind::Body)
      SyncBody(slot, applyPushes, dt);
    else
      SyncStatic(slot);
  }
  Flush();  // shapes that changed role on the way
}

// A static shape or a satellite: its fields, and for a static shape its
// layer and pose (a satellite's body carries it).
void PhysicsWorldImpl::SyncStatic(std::uint32_t slot) {
  Actor& a = actors[slot];
  CollisionShape& shape = *a.shape;
  const ShapeSnapshot now = Snap(shape);
  if (!Same(now, a.snapshots[0])) {
    if (now.trigger != a.snapshots[0].trigger) {
      if (a.kind == ActorKind::Satellite) {  // a trigger of a body turned solid: it joins the body
        RemoveActor(slot);
        Enlist(shape);
        return;
      }
      BumpGeneration(slot);  // its pairs change kind: they restart, silently
    }
    a.syncedVersion = a.object->GetTransform().Version();
    BuildSingle(slot);
    return;
  }
  if (a.kind == ActorKind::Satellite) return;
  Transform& t = a.object->GetTransform();
  if (a.layer != a.object->Layer()) {
    a.layer = a.object->Layer();
    WakeAround(a);
    RemoveFromWorld(a);
    AddToWorld(a);
  }
  if (t.Version() == a.syncedVersion) return;
  a.syncedVersion = t.Version();
  if (!PoseValid(t)) {
    GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                   ": its transform has an invalid pose (" + PoseText(t) +
                   "); the shape stays where it was");
    return;
  }
  if (a.badPose || ScaleOf(*a.object) != a.scale) {
    BuildSingle(slot);
    return;
  }
  if (!a.inWorld) return;
  WakeAround(a);
  a.co->setWorldTransform(WithOffset(PoseOf(t), a.offset));
  a.co->setInterpolationWorldTransform(a.co->getWorldTransform());
  world.updateSingleAabb(a.co.get());
  WakeAround(a);
}

void PhysicsWorldImpl::SyncBody(std::uint32_t slot, bool applyPushes, float dt) {
  SyncBodyFields(slot);
  Actor& a = actors[slot];
  SyncBodyLayer(a);
  if (a.object->GetTransform().Version() != a.syncedVersion) SyncBodyPose(slot);
  if (applyPushes && a.body->hasPush_) ApplyPushes(a, dt);
}

// Changed fields of the body and its parts. A part whose trigger flag flipped
// leaves the body and comes back as a satellite; a flipped kinematic flag
// may let mesh shapes join or leave.
void PhysicsWorldImpl::SyncBodyFields(std::uint32_t slot) {
  while (CollisionShape* part = FlippedPart(actors[slot])) {
    WithdrawShape(*part);  // rebuilds the body without it
    Enlist(*part);         // back as a satellite
  }
  const Actor& a = actors[slot];
  const bool rebuild = PartsChanged(a);
  const BodySnapshot body = Snap(*a.body);
  if (!Same(body, a.applied)) {
    if (((body.flags ^ a.applied.flags) & kKinematic) != 0) {
      Reconcile(*a.object);  // may create actors: `a` is not used after it
      BuildBody(slot, false);
      return;
    }
    ConfigureBody(slot, true);
    if (!a.kinematic) a.co->activate(true);
  }
  if (rebuild) BuildBody(slot, false);
}

// A body on another layer re-enters Bullet's world with its satellites.
void PhysicsWorldImpl::SyncBodyLayer(Actor& a) {
  if (a.layer == a.object->Layer()) return;
  a.layer = a.object->Layer();
  RemoveFromWorld(a);
  AddToWorld(a);
  if (!a.kinematic) a.co->activate(true);
  for (std::uint32_t s : a.satellites) {
    Actor& sat = actors[s];
    sat.layer = a.layer;
    RemoveFromWorld(sat);
    AddToWorld(sat);
  }
}

// Code moved the body's transform (a teleport, a new parent, a pool parking
// it): the body goes there. An invalid pose is refused and overwritten.
void PhysicsWorldImpl::SyncBodyPose(std::uint32_t slot) {
  Actor& a = actors[slot];
  auto& rb = static_cast<btRigidBody&>(*a.co);
  Transform& t = a.object->GetTransform();
  a.syncedVersion = t.Version();
  if (!PoseValid(t)) {
    GetLog().Error(Describe(*a.body, "PhysicsBody") + ": its transform has an invalid pose (" +
                   PoseText(t) + "); the body stays where it was");
    const btTransform& x = rb.getWorldTransform();
    t.SetPositionAndRotation(ToGlm(x.getOrigin()), ToGlm(x.getRotation()));
    a.syncedVersion = t.Version();
    return;
  }
  if (ScaleOf(*a.object) != a.scale) BuildBody(slot, false);
  WakeAround(a);  // whatever rested on it
  if (a.kinematic) {
    // Bullet derives the kinematic velocity from the move, so it pushes.
    rb.setWorldTransform(PoseOf(t));
  } else {
    rb.setCenterOfMassTransform(PoseOf(t));
    rb.activate(true);
  }
  world.updateSingleAabb(&rb);
  PlaceSatellites(a);
}

// The pushes added since the last step become velocity (see PhysicsBody's
// push fields); a kinematic body drops them.
void PhysicsWorldImpl::ApplyPushes(Actor& a, float dt) {
  PhysicsBody& body = *a.body;
  if (!a.kinematic) {
    auto& rb = static_cast<btRigidBody&>(*a.co);
    const btVector3 linear =
        (ToBt(body.linearRate_) * dt + ToBt(body.linearChange_)) * a.linearFactor;
    const btVector3 angular =
        (rb.getInvInertiaTensorWorld() * (ToBt(body.torque_) * dt + ToBt(body.angularImpulse_)) +
         ToBt(body.angularRate_) * dt + ToBt(body.angularChange_)) *
        a.angularFactor;
    rb.setLinearVelocity(rb.getLinearVelocity() + linear);
    rb.setAngularVelocity(rb.getAngularVelocity() + angular);
    rb.activate(true);
  }
  body.linearRate_ = body.linearChange_ = glm::vec3(0.0f);
  body.torque_ = body.angularImpulse_ = body.angularRate_ = body.angularChange_ = glm::vec3(0.0f);
  body.hasPush_ = false;
}

// A body's triggers go where it is, and sleep when it sleeps: their overlaps
// with other resting things then cost nothing and stay as they are.
void PhysicsWorldImpl::PlaceSatellites(Actor& a) {
  const bool awake = a.co->isActive();
  for (std::uint32_t s : a.satellites) {
    Actor& sat = actors[s];
    if (!sat.inWorld) continue;
    sat.co->setWorldTransform(WithOffset(a.co->getWorldTransform(), sat.offset));
    sat.co->setInterpolationWorldTransform(sat.co->getWorldTransform());
    if (awake != sat.co->isActive())
      sat.co->forceActivationState(awake ? ACTIVE_TAG : ISLAND_SLEEPING);
    world.updateSingleAabb(sat.co.get());
  }
}

// The layer masks changed: every actor re-enters under its new mask.
void PhysicsWorldImpl::Refilter() {
  filtersDirty = false;
  for (Actor& a : actors) {
    if (!a.live || !a.inWorld) continue;
    RemoveFromWorld(a);
    AddToWorld(a);
    // Resting pairs are only found again when one side is awake.
    if (a.kind == ActorKind::Body && !a.kinematic) a.co->activate(true);
  }
}

// ------------------------------------------------------------ out

void PhysicsWorldImpl::WriteBack(float dt) {
  int awake = 0;
  for (std::uint32_t slot : actors.Bodies()) {
    Actor& a = actors[slot];
    if (a.kinematic) continue;
    auto& rb = static_cast<btRigidBody&>(*a.co);
    if (!rb.isActive()) {
      if (!a.satellites.empty()) PlaceSatellites(a);
      continue;
    }
    ++awake;
    const btTransform& x = rb.getWorldTransform();
    const glm::vec3 position = ToGlm(x.getOrigin());
    const glm::quat rotation = ToGlm(x.getRotation());
    glm::vec3 v = ToGlm(rb.getLinearVelocity());
    glm::vec3 w = ToGlm(rb.getAngularVelocity());
    Transform& t = a.object->GetTransform();
    if (!IsFinite(position) || !IsFinite(rotation) || !IsFinite(v) || !IsFinite(w)) {
      GetLog().Error(Describe(*a.body, "PhysicsBody") +
                     ": the simulation gave it a non-finite pose or velocity; it is put back at "
                     "its last pose and stopped");
      rb.setCenterOfMassTransform(PoseValid(t) ? PoseOf(t) : btTransform::getIdentity());
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
      continue;
    }
    if (a.drag > 0.0f) {
      v *= 1.0f / (1.0f + a.drag * dt);
      rb.setLinearVelocity(ToBt(v));
    }
    if (a.angularDrag > 0.0f) {
      w *= 1.0f / (1.0f + a.angularDrag * dt);
      rb.setAngularVelocity(ToBt(w));
    }
    t.SetPositionAndRotation(position, rotation);
    a.syncedVersion = t.Version();
    if (!a.satellites.empty()) PlaceSatellites(a);
  }
  stats.awakeBodies = awake;
}

}  // namespace engine::detail
