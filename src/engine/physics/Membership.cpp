// Bodies and shapes entering and leaving the world. Components that start
// running wait in a pending list; before each step (and each query) their
// objects are reconciled: a body made of its solid shapes, with a satellite
// per trigger shape, or one static actor per shape. Leaving happens at once.

#include <algorithm>
#include <string>

#include "engine/physics/BulletPose.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorldImpl.h"

namespace engine::detail {

// ------------------------------------------------------------ pending

void PhysicsWorldImpl::Enlist(PhysicsBody& body) {
  if (body.pendingIndex_ >= 0) return;
  body.pendingIndex_ = static_cast<int>(pending.size());
  pending.push_back(&body);
}

void PhysicsWorldImpl::Enlist(CollisionShape& shape) {
  if (shape.pendingIndex_ >= 0) return;
  shape.pendingIndex_ = static_cast<int>(pending.size());
  pending.push_back(&shape);
}

void PhysicsWorldImpl::Unlist(int& pendingIndex) {
  if (pendingIndex < 0) return;
  pending[static_cast<std::size_t>(pendingIndex)] = nullptr;
  pendingIndex = -1;
}

void PhysicsWorldImpl::Flush() {
  // Reconcile may enlist more (a withdrawn body hands its shapes back); they
  // are handled in this same pass. The components of one object usually come
  // one after the other: their object is reconciled once.
  const SceneObject* last = nullptr;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Component* c = pending[i];
    if (c == nullptr) continue;
    pending[i] = nullptr;
    if (auto* b = dynamic_cast<PhysicsBody*>(c)) b->pendingIndex_ = -1;
    if (auto* s = dynamic_cast<CollisionShape*>(c)) s->pendingIndex_ = -1;
    if (!c->IsActiveAndEnabled() || &c->Object() == last) continue;
    last = &c->Object();
    Reconcile(c->Object());
  }
  pending.clear();
}

// ------------------------------------------------------------ entering

// Brings the object's physics in line with its running components: a body
// made of its solid shapes (and satellites for its triggers), or one static
// entry per shape. Idempotent; only what differs is rebuilt, so pairs of
// untouched shapes carry on.
void PhysicsWorldImpl::Reconcile(SceneObject& object) {
  if (!object.ActiveInHierarchy() || object.IsDestroyed()) return;
  PhysicsBody* body = nullptr;
  std::vector<CollisionShape*> shapes;
  for (const auto& c : object.Components()) {
    if (auto* b = dynamic_cast<PhysicsBody*>(c.get())) {
      if (!b->IsActiveAndEnabled() || b->world_ != &self) continue;
      if (body == nullptr) {
        body = b;
      } else {
        // Appended, not "'" + path: GCC 12 warns of an overlapping copy there.
        GetLog().Error(std::string("'").append(ObjectPath(object)) +
                       "' has more than one PhysicsBody; only the first one acts");
      }
    } else if (auto* s = dynamic_cast<CollisionShape*>(c.get())) {
      if (s->IsActiveAndEnabled() && s->world_ == &self) shapes.push_back(s);
    }
  }
  if (body != nullptr) {
    AttachToBody(*body, shapes);
    return;
  }
  for (CollisionShape* s : shapes) {
    if (s->handle_.Valid() && s->role_ == kRoleStatic) continue;
    if (s->handle_.Valid()) WithdrawShape(*s);  // left over from a body that is gone
    CreateSingle(*s, ActorKind::Static, 0);
  }
}

// The body's solid shapes become its parts, its triggers satellites; mesh
// shapes stay out of a dynamic body.
void PhysicsWorldImpl::AttachToBody(PhysicsBody& body, const std::vector<CollisionShape*>& shapes) {
  std::vector<CollisionShape*> solid, triggers, excluded;
  for (CollisionShape* s : shapes) {
    if (s->isTrigger)
      triggers.push_back(s);
    else if (s->Kind() == ShapeKind::Mesh && !body.isKinematic)
      excluded.push_back(s);
    else
      solid.push_back(s);
  }
  // Shapes that were static (before the body came) or satellites (before
  // they turned solid) leave their own entries, silently.
  for (CollisionShape* s : shapes)
    if (s->handle_.Valid() &&
        (s->role_ == kRoleStatic || (s->role_ == kRoleSatellite && !s->isTrigger)))
      RemoveActor(s->handle_.index);

  const bool fresh = !body.handle_.Valid();
  std::uint32_t slot = body.handle_.index;
  if (fresh) {
    slot = actors.Alloc();
    Actor& a = actors[slot];
    a.kind = ActorKind::Body;
    a.object = &body.Object();
    a.body = &body;
    body.handle_ = actors.HandleOf(slot);
  }
  AdoptParts(slot, solid, fresh);
  for (CollisionShape* s : triggers) {
    if (s->handle_.Valid() && s->role_ == kRoleSatellite) continue;
    if (s->handle_.Valid()) WithdrawShape(*s);
    CreateSingle(*s, ActorKind::Satellite, slot);
  }
  for (CollisionShape* s : excluded) {
    if (s->role_ != kRoleExcluded)
      GetLog().Error(Describe(*s, "MeshShape") +
                     ": a mesh shape cannot be part of a dynamic body (static objects and "
                     "kinematic bodies only); it is left out");
    s->role_ = kRoleExcluded;
  }
}

// Makes `solid` the body's parts and rebuilds it when they differ (or the
// body is new). A part that left restarts the body's pairs.
void PhysicsWorldImpl::AdoptParts(std::uint32_t slot, const std::vector<CollisionShape*>& solid,
                                  bool fresh) {
  Actor& a = actors[slot];
  if (!fresh && a.parts == solid) return;
  bool lost = false;
  for (CollisionShape* old : a.parts)
    if (std::find(solid.begin(), solid.end(), old) == solid.end()) {
      lost = true;
      old->handle_ = {};
      old->role_ = kRoleNone;
    }
  a.parts = solid;
  for (CollisionShape* part : a.parts) {
    part->role_ = kRoleBodyPart;
    part->handle_ = actors.HandleOf(slot);
  }
  if (lost) BumpGeneration(slot);
  BuildBody(slot, fresh);
}

// A static shape, or a satellite of the body in slot `owner`.
void PhysicsWorldImpl::CreateSingle(CollisionShape& shape, ActorKind kind, std::uint32_t owner) {
  SceneObject& object = shape.Object();
  if (kind == ActorKind::Static && object.Parent() != nullptr)
    if (PhysicsBody* above = object.Parent()->GetComponentInParent<PhysicsBody>();
        above && above->IsActiveAndEnabled())
      GetLog().Error(Describe(shape, KindName(shape.Kind())) +
                     ": shapes join a PhysicsBody only on the body's own object ('" +
                     ObjectPath(above->Object()) + "'); this one stays a separate static shape");
  const std::uint32_t slot = actors.Alloc();
  Actor& a = actors[slot];
  a.kind = kind;
  a.object = &object;
  a.shape = &shape;
  a.owner = owner;
  if (kind == ActorKind::Satellite) {
    a.body = actors[owner].body;
    actors[owner].satellites.push_back(slot);
  }
  shape.role_ = kind == ActorKind::Static ? kRoleStatic : kRoleSatellite;
  shape.handle_ = actors.HandleOf(slot);
  a.syncedVersion = object.GetTransform().Version();
  a.layer = object.Layer();
  BuildSingle(slot);
}

void PhysicsWorldImpl::BumpGeneration(std::uint32_t slot) {
  actors.AdvanceGeneration(slot);
  Actor& a = actors[slot];
  const PhysicsHandle handle = actors.HandleOf(slot);
  if (a.kind == ActorKind::Body) {
    a.body->handle_ = handle;
    for (CollisionShape* part : a.parts) part->handle_ = handle;
  } else {
    a.shape->handle_ = handle;
  }
}

// ------------------------------------------------------------ leaving

// Takes the actor out and frees its slot; what was near it wakes. A body
// keeps its velocities for when it comes back, and takes its satellites along.
void PhysicsWorldImpl::RemoveActor(std::uint32_t slot) {
  Actor& a = actors[slot];
  const bool wasIn = a.inWorld;
  btVector3 min(0, 0, 0), max(0, 0, 0);
  if (wasIn) a.co->getCollisionShape()->getAabb(a.co->getWorldTransform(), min, max);
  RemoveFromWorld(a);
  if (a.kind == ActorKind::Body) {
    PhysicsBody& body = *a.body;
    if (!a.kinematic) {
      const auto& rb = static_cast<const btRigidBody&>(*a.co);
      const glm::vec3 v = ToGlm(rb.getLinearVelocity());
      const glm::vec3 w = ToGlm(rb.getAngularVelocity());
      body.savedVelocity_ = IsFinite(v) ? v : glm::vec3(0.0f);
      body.savedAngularVelocity_ = IsFinite(w) ? w : glm::vec3(0.0f);
    }
    body.handle_ = {};
    for (CollisionShape* part : a.parts) {
      part->handle_ = {};
      part->role_ = kRoleNone;
    }
    const std::vector<std::uint32_t> satellites = std::move(a.satellites);
    for (std::uint32_t s : satellites) RemoveActor(s);
    actors.RemoveBody(slot);
  } else {
    a.shape->handle_ = {};
    a.shape->role_ = kRoleNone;
    if (a.kind == ActorKind::Satellite && actors[a.owner].live) {
      std::vector<std::uint32_t>& list = actors[a.owner].satellites;
      list.erase(std::remove(list.begin(), list.end(), slot), list.end());
    }
  }
  if (wasIn) WakeAround(min, max);
  actors.Free(slot);
}

void PhysicsWorldImpl::WithdrawBody(PhysicsBody& body) {
  Unlist(body.pendingIndex_);
  if (!body.handle_.Valid()) return;
  RemoveActor(body.handle_.index);
  // A body switched off on an object that stays: its shapes become static.
  SceneObject& object = body.Object();
  if (object.ActiveInHierarchy() && !object.IsDestroyed())
    for (const auto& c : object.Components())
      if (auto* s = dynamic_cast<CollisionShape*>(c.get());
          s && s->IsActiveAndEnabled() && s->world_ == &self)
        Enlist(*s);
}

void PhysicsWorldImpl::WithdrawShape(CollisionShape& shape) {
  Unlist(shape.pendingIndex_);
  if (!shape.handle_.Valid()) {
    shape.role_ = kRoleNone;
    return;
  }
  const std::uint32_t slot = shape.handle_.index;
  if (shape.role_ != kRoleBodyPart) {
    RemoveActor(slot);
    return;
  }
  Actor& a = actors[slot];
  a.parts.erase(std::remove(a.parts.begin(), a.parts.end(), &shape), a.parts.end());
  shape.handle_ = {};
  shape.role_ = kRoleNone;
  BumpGeneration(slot);  // the body's pairs end silently; those still touching begin again
  // When the whole object is going, the body leaves right after; otherwise
  // the shape leaves the body now.
  if (a.object->ActiveInHierarchy() && !a.object->IsDestroyed()) BuildBody(slot, false);
}

void PhysicsWorldImpl::ReleaseAll() {
  for (Actor& a : actors) {
    if (!a.live) continue;
    RemoveFromWorld(a);
    if (a.body != nullptr && a.kind == ActorKind::Body) a.body->handle_ = {};
    if (a.shape != nullptr) {
      a.shape->handle_ = {};
      a.shape->role_ = kRoleNone;
    }
    for (CollisionShape* part : a.parts) {
      part->handle_ = {};
      part->role_ = kRoleNone;
    }
  }
  for (Component* c : pending) {
    if (c == nullptr) continue;
    if (auto* b = dynamic_cast<PhysicsBody*>(c)) b->pendingIndex_ = -1;
    if (auto* s = dynamic_cast<CollisionShape*>(c)) s->pendingIndex_ = -1;
  }
}

}  // namespace engine::detail
