#pragma once
// Collision shapes as components: BoxShape, SphereShape, CapsuleShape and
// MeshShape, and the Contact that contact hooks receive.
//
// A shape on an object with a PhysicsBody is part of that body. A shape on an
// object without one is static: it does not fall, but when code moves its
// transform the shape moves along (and wakes the bodies resting on it). Only
// the body's own object counts: a shape on a child of a body's object is a
// separate static shape (an error line says so).
//
// Sizes are in the object's local frame, in metres, scaled by the object's
// world scale (absolute values: a sphere takes the largest axis, a capsule's
// radius the larger of its two cross axes). A zero scale on some axis takes
// the shape out of play until the scale grows again, without complaint (a
// shrink-to-nothing animation needs no special care); a zero, negative or
// non-finite size of the shape itself is bad data: an error names the object
// and the value, and the shape stays out of play until the value is fixed.
//
// A trigger shape pushes nothing; it reports OnTriggerEnter once when another
// shape starts overlapping it and OnTriggerExit once when the overlap ends,
// to every running component of both objects. Two static shapes never report
// to each other, nor do two kinematic or static solid shapes.
//
// Disabling a shape (SetEnabled(false)) or deactivating its object takes it
// out of the world at once: the overlaps and contacts it was in end without
// exit or end reports, and queued reports that involve it are dropped. When it
// comes back it starts from its current pose, and overlaps report anew.
// On a body with several solid shapes, taking one of them out restarts the
// body's pairs the same way (those still touching begin again).

#include <cstdint>
#include <glm/vec3.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/physics/PhysicsHandle.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {

class PhysicsBody;
class PhysicsWorld;

enum class ShapeKind : std::uint8_t { Box, Sphere, Capsule, Mesh };

/// What OnContactBegin and OnContactEnd receive. A contact begins when two
/// solid shapes come within the contact margin (2 cm) of each other and ends
/// when they part beyond it. The pointers stay valid until the end of the frame.
///
/// With the world's reuseCollisionCallbacks on, every hook call receives the
/// same Contact, refilled for each call: copy what you need to keep. With it
/// off (the default), each call gets its own, valid until the next step.
struct Contact {
  /// The other object (its layer, tag and transform). Never null in a hook.
  SceneObject* other = nullptr;
  /// The other object's shape that touches.
  CollisionShape* otherShape = nullptr;
  /// The other object's body; nullptr when the other object is static.
  PhysicsBody* otherBody = nullptr;
  /// This object's shape that touches.
  CollisionShape* shape = nullptr;
  /// OnContactBegin: the deepest point of the contact, midway between the two
  /// surfaces, world metres. (0, 0, 0) in OnContactEnd.
  glm::vec3 point{0.0f};
  /// OnContactBegin: unit normal from the other object toward this one (the
  /// way this object is pushed). (0, 0, 0) in OnContactEnd.
  glm::vec3 normal{0.0f};
};

/// The common part of every shape. Not registered itself; use the leaves.
class CollisionShape : public Component {
 public:
  /// Offset of the shape from the object's origin, local frame, metres
  /// (scaled with the object). Default (0, 0, 0).
  glm::vec3 centre{0.0f};
  /// A trigger reports overlaps and pushes nothing. Default false.
  bool isTrigger = false;
  /// Friction coefficient, >= 0; the two sides' values multiply. On a body
  /// with several shapes, the first shape's value applies. Default 0.5.
  float friction = 0.5f;
  /// Bounciness, 0 (none) to 1; the two sides' values multiply. On a body
  /// with several shapes, the first shape's value applies. Default 0.
  float bounciness = 0.0f;

  [[nodiscard]] ShapeKind Kind() const { return kind_; }
  /// The body this shape is part of; nullptr when static or out of the world.
  [[nodiscard]] PhysicsBody* AttachedBody() const;
  /// True while the shape is in the world (running, in a scene with a
  /// PhysicsWorld, entered at the last step). A shape of bad size still counts.
  [[nodiscard]] bool InWorld() const { return handle_.Valid(); }

  void OnActivate() override;
  void OnDeactivate() override;

 protected:
  explicit CollisionShape(ShapeKind kind) : kind_(kind) {}

  /// The fields every shape lists first.
  template <class V>
  void CommonFields(V& v) {
    v("centre", centre);
    v("isTrigger", isTrigger);
    v("friction", friction);
    v("bounciness", bounciness);
  }

 private:
  friend class PhysicsWorld;
  friend class MeshShape;
  friend struct detail::PhysicsWorldImpl;

  ShapeKind kind_;
  PhysicsWorld* world_ = nullptr;
  PhysicsHandle handle_;   // the world entry that holds this shape (its own, or its body's)
  std::uint8_t role_ = 0;  // how that entry holds it (detail::Role, Actors.h)
  int pendingIndex_ = -1;
  bool reportedNoWorld_ = false;
};

/// A box. `size` is the full extent along each local axis.
class BoxShape final : public CollisionShape {
 public:
  BoxShape() : CollisionShape(ShapeKind::Box) {}
  /// Full extents, metres, each > 0. Default (1, 1, 1).
  glm::vec3 size{1.0f};

  template <class V>
  void Fields(V& v) {
    CommonFields(v);
    v("size", size);
  }
};

/// A sphere (balls).
class SphereShape final : public CollisionShape {
 public:
  SphereShape() : CollisionShape(ShapeKind::Sphere) {}
  /// Metres, > 0. Default 0.5.
  float radius = 0.5f;

  template <class V>
  void Fields(V& v) {
    CommonFields(v);
    v("radius", radius);
  }
};

enum class CapsuleAxis : std::uint8_t { X, Y, Z };

template <>
struct EnumNames<CapsuleAxis> {
  static constexpr std::pair<CapsuleAxis, std::string_view> values[] = {
      {CapsuleAxis::X, "X"}, {CapsuleAxis::Y, "Y"}, {CapsuleAxis::Z, "Z"}};
};

/// A capsule: a cylinder with half-sphere caps, along a local axis.
class CapsuleShape final : public CollisionShape {
 public:
  CapsuleShape() : CollisionShape(ShapeKind::Capsule) {}
  /// Metres, > 0. Default 0.5.
  float radius = 0.5f;
  /// Full length including both caps, metres, > 0; below 2 * radius the
  /// capsule is a sphere. Default 2.
  float height = 2.0f;
  /// The local axis the capsule lies along. Default Y.
  CapsuleAxis axis = CapsuleAxis::Y;

  template <class V>
  void Fields(V& v) {
    CommonFields(v);
    v("radius", radius);
    v("height", height);
    v("axis", axis);
  }
};

/// A triangle mesh, given at run time with SetMesh (the skinned collider bakes
/// a pose into one). For static shapes and kinematic bodies only: a dynamic
/// body leaves its mesh shapes out, with an error. Until it has a mesh it
/// takes no part (no error: it is waiting for one). Triangles collide from
/// both sides. Copying the object (instantiation) does not copy the mesh.
class MeshShape final : public CollisionShape {
 public:
  MeshShape() : CollisionShape(ShapeKind::Mesh) {}

  template <class V>
  void Fields(V& v) {
    CommonFields(v);
  }

  /// Replaces the mesh: `vertices` in the object's local frame (metres),
  /// `indices` three per triangle. The data is copied. Takes effect at once.
  /// An empty mesh, an index count that is not a multiple of 3, an index out
  /// of range or a non-finite vertex is logged (naming the object and the
  /// value) and the previous mesh stays.
  void SetMesh(std::span<const glm::vec3> vertices, std::span<const std::uint32_t> indices);
  [[nodiscard]] std::span<const glm::vec3> Vertices() const { return vertices_; }
  [[nodiscard]] std::span<const std::uint32_t> Indices() const { return indices_; }
  [[nodiscard]] int TriangleCount() const { return static_cast<int>(indices_.size() / 3); }
  /// Grows with every accepted SetMesh.
  [[nodiscard]] std::uint32_t Revision() const { return revision_; }

 private:
  std::vector<glm::vec3> vertices_;
  std::vector<std::uint32_t> indices_;
  std::uint32_t revision_ = 0;
};

}  // namespace engine
