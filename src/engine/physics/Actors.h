#pragma once
// The world's entries ("actors"): one Bullet collision object each and what
// it stands for, kept in slots with generations (ActorTable, Actors.cpp).
// Private to this folder's .cpp files: it includes Bullet.

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "engine/physics/BulletShapes.h"
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsHandle.h"

namespace engine::detail {

/// How a shape is held by the world (CollisionShape::role_).
enum Role : std::uint8_t {
  kRoleNone = 0,
  kRoleStatic,
  kRoleSatellite,
  kRoleBodyPart,
  kRoleExcluded,  ///< a mesh shape on a dynamic body: out of the world, already reported
};

enum class ActorKind : std::uint8_t {
  Static,     ///< a shape without a body: a static collision object
  Satellite,  ///< a trigger shape of a body: its own object, carried along by the body
  Body,       ///< a rigid body made of the solid shapes of its object
};

/// What the world built a shape from; a difference means "rebuild". Plain
/// 32-bit members only, compared bytewise so that a NaN field reads as "no
/// change" on the following steps instead of as a change every step.
struct ShapeSnapshot {
  glm::vec3 centre{0.0f};
  glm::vec3 dims{0.0f};
  std::uint32_t meshRevision = 0;
  std::uint32_t axis = 0;
  std::uint32_t trigger = 0;
  float friction = 0.0f;
  float bounciness = 0.0f;
};
static_assert(sizeof(ShapeSnapshot) == 11 * 4, "no padding: compared with memcmp");

/// The body fields the world applies when they change (bytewise, as above).
struct BodySnapshot {
  float mass = 0.0f;
  float drag = 0.0f;
  float angularDrag = 0.0f;
  std::uint32_t flags = 0;  ///< BodyFlag bits
};
static_assert(sizeof(BodySnapshot) == 4 * 4, "no padding: compared with memcmp");

enum BodyFlag : std::uint32_t {
  kUseGravity = 1u << 0,
  kKinematic = 1u << 1,
  kFreezePosX = 1u << 2,
  kFreezePosY = 1u << 3,
  kFreezePosZ = 1u << 4,
  kFreezeRotX = 1u << 5,
  kFreezeRotY = 1u << 6,
  kFreezeRotZ = 1u << 7,
  kCanSleep = 1u << 8,
  kContinuous = 1u << 9,
};

[[nodiscard]] ShapeSnapshot Snap(const CollisionShape& shape);
[[nodiscard]] BodySnapshot Snap(const PhysicsBody& body);
[[nodiscard]] bool Same(const ShapeSnapshot& a, const ShapeSnapshot& b);
[[nodiscard]] bool Same(const BodySnapshot& a, const BodySnapshot& b);

/// One Bullet collision object and what it stands for.
struct Actor {
  std::uint32_t generation = 1;
  bool live = false;
  bool inWorld = false;    ///< the collision object is in the Bullet world
  bool shapeless = false;  ///< Body: no usable solid shape (placeholder, pairs with nothing)
  bool badPose = false;    ///< Static: out of the world until its transform is valid
  ActorKind kind = ActorKind::Static;
  SceneObject* object = nullptr;
  PhysicsBody* body = nullptr;            ///< Body: the body; Satellite: the body that carries it
  CollisionShape* shape = nullptr;        ///< Static, Satellite: the shape
  std::vector<CollisionShape*> parts;     ///< Body: its solid shapes, in component order
  std::vector<CollisionShape*> children;  ///< Body: the parts in the Bullet shape, in child order
  std::vector<ShapeSnapshot> snapshots;   ///< one per shape (parts for a Body)
  std::vector<std::uint32_t> satellites;  ///< Body: slots of its trigger shapes
  std::uint32_t owner = 0;                ///< Satellite: the body's slot
  std::unique_ptr<btCollisionObject> co;  ///< a btRigidBody for a Body
  BulletShape geometry;
  glm::vec3 offset{0.0f};  ///< Static, Satellite: scaled centre, in the object's frame
  glm::vec3 scale{1.0f};   ///< |world scale| the geometry was built for
  std::uint32_t syncedVersion = 0;  ///< the transform's version the pose was last synced at
  int layer = 0;
  int bodyIndex = -1;  ///< Body: position in ActorTable::Bodies()
  BodySnapshot applied;
  // Body: the fields as the simulation uses them (bad values replaced).
  float drag = 0.0f;
  float angularDrag = 0.0f;
  btVector3 linearFactor{1, 1, 1};
  btVector3 angularFactor{1, 1, 1};
  bool kinematic = false;

  /// The shape behind Bullet's child index `child` (a compound's child; any
  /// other value means the first), nullptr for a shapeless body.
  [[nodiscard]] CollisionShape* ShapeAt(int child) const;
};

/// The actors by slot. A freed slot is reused with its generation advanced,
/// so handles and queued events of the old occupant no longer match.
class ActorTable {
 public:
  /// A live, empty actor in a free slot (or a new one: references to actors
  /// do not survive this call).
  [[nodiscard]] std::uint32_t Alloc();
  /// Empties the slot and advances its generation.
  void Free(std::uint32_t slot);
  /// Advances the slot's generation in place (never to 0, "not in the world").
  void AdvanceGeneration(std::uint32_t slot);

  [[nodiscard]] bool Alive(std::uint32_t slot, std::uint32_t generation) const {
    return actors_[slot].live && actors_[slot].generation == generation;
  }
  [[nodiscard]] PhysicsHandle HandleOf(std::uint32_t slot) const {
    return {slot, actors_[slot].generation};
  }

  Actor& operator[](std::uint32_t slot) { return actors_[slot]; }
  const Actor& operator[](std::uint32_t slot) const { return actors_[slot]; }
  /// Slots in use or free; slots below it may be indexed.
  [[nodiscard]] std::uint32_t Size() const { return static_cast<std::uint32_t>(actors_.size()); }
  [[nodiscard]] auto begin() { return actors_.begin(); }
  [[nodiscard]] auto end() { return actors_.end(); }
  [[nodiscard]] auto begin() const { return actors_.begin(); }
  [[nodiscard]] auto end() const { return actors_.end(); }

  /// The slots of Body actors, in the order they came; a removed one's place
  /// goes to the last.
  [[nodiscard]] const std::vector<std::uint32_t>& Bodies() const { return bodies_; }
  void AddBody(std::uint32_t slot);
  void RemoveBody(std::uint32_t slot);

 private:
  std::vector<Actor> actors_;
  std::vector<std::uint32_t> freeSlots_;
  std::vector<std::uint32_t> bodies_;
};

}  // namespace engine::detail
