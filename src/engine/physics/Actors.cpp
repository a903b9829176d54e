// The world's entries: snapshots of what they were built from, and the slot
// table with its generations.

#include "engine/physics/Actors.h"

#include <cstring>

namespace engine::detail {

// ------------------------------------------------------------ snapshots

ShapeSnapshot Snap(const CollisionShape& shape) {
  // Fields that a kind does not fill keep their zero defaults, so they can never make two
  // snapshots of the same kind differ.
  ShapeSnapshot s;
  s.centre = shape.centre;
  s.trigger = shape.isTrigger ? 1u : 0u;
  s.friction = shape.friction;
  s.bounciness = shape.bounciness;
  switch (shape.Kind()) {
    case ShapeKind::Box:
      s.dims = static_cast<const BoxShape&>(shape).size;
      break;
    case ShapeKind::Sphere:
      s.dims = glm::vec3(static_cast<const SphereShape&>(shape).radius, 0.0f, 0.0f);
      break;
    case ShapeKind::Capsule: {
      const auto& capsule = static_cast<const CapsuleShape&>(shape);
      s.dims = glm::vec3(capsule.radius, capsule.height, 0.0f);
      s.axis = static_cast<std::uint32_t>(capsule.axis);
      break;
    }
    case ShapeKind::Mesh:
      // The mesh data itself is not copied; a change to it is noticed only through a different
      // revision number.
      s.meshRevision = static_cast<const MeshShape&>(shape).Revision();
      break;
  }
  return s;
}

BodySnapshot Snap(const PhysicsBody& body) {
  BodySnapshot s;
  s.mass = body.mass;
  s.drag = body.drag;
  s.angularDrag = body.angularDrag;
  // Ten booleans packed into one word, which keeps the struct free of padding for the bytewise
  // comparison.
  s.flags = (body.useGravity ? kUseGravity : 0u) | (body.isKinematic ? kKinematic : 0u) |
            (body.freezePositionX ? kFreezePosX : 0u) | (body.freezePositionY ? kFreezePosY : 0u) |
            (body.freezePositionZ ? kFreezePosZ : 0u) | (body.freezeRotationX ? kFreezeRotX : 0u) |
            (body.freezeRotationY ? kFreezeRotY : 0u) | (body.freezeRotationZ ? kFreezeRotZ : 0u) |
            (body.canSleep ? kCanSleep : 0u) | (body.continuousCollision ? kContinuous : 0u);
  return s;
}

// Comparing bytes also means that 0.0 and -0.0 count as different, so a switch between them reads
// as a change.
bool Same(const ShapeSnapshot& a, const ShapeSnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool Same(const BodySnapshot& a, const BodySnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ------------------------------------------------------------ actors

CollisionShape* Actor::ShapeAt(int child) const {
  if (kind != ActorKind::Body) return shape;
  if (children.empty()) return nullptr;
  if (child >= 0 && static_cast<std::size_t>(child) < children.size())
    return children[static_cast<std::size_t>(child)];
  return children.front();
}

// ------------------------------------------------------------ the table

std::uint32_t ActorTable::Alloc() {
  std::uint32_t slot;
  // A reused slot keeps the generation that Free gave it; only a brand new one starts at 1.
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = Size();
    actors_.emplace_back();
  }
  actors_[slot].live = true;
  return slot;
}

void ActorTable::Free(std::uint32_t slot) {
  // Read before the reset below, which would put it back to 1 and let old handles match again.
  // After 0xFFFFFFFF the sum wraps to 0, which is skipped.
  std::uint32_t generation = actors_[slot].generation + 1;
  if (generation == 0) generation = 1;
  // Destroys the collision object the actor owns. Neither the Bullet world nor bodies_ is updated
  // here, so the caller has to deal with both.
  actors_[slot] = Actor{};
  actors_[slot].generation = generation;
  freeSlots_.push_back(slot);
}

void ActorTable::AdvanceGeneration(std::uint32_t slot) {
  Actor& a = actors_[slot];
  if (++a.generation == 0) a.generation = 1;
}

void ActorTable::AddBody(std::uint32_t slot) {
  actors_[slot].bodyIndex = static_cast<int>(bodies_.size());
  bodies_.push_back(slot);
}

// Fills the gap with the last entry: removing slot 4 from {4, 7, 9} leaves {9, 7}, and actor 9
// gets bodyIndex 0. The slot must be in the list, since a bodyIndex of -1 would index far out of
// range.
void ActorTable::RemoveBody(std::uint32_t slot) {
  const auto index = static_cast<std::size_t>(actors_[slot].bodyIndex);
  bodies_[index] = bodies_.back();
  actors_[bodies_[index]].bodyIndex = static_cast<int>(index);
  bodies_.pop_back();
}

}  // namespace engine::detail
