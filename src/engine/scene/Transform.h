#pragma once
// The pose of a scene object: local position, rotation and scale relative to
// its parent, with the world pose derived (and cached) from the chain.

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace engine {

class SceneObject;

/// Every scene object has exactly one Transform (SceneObject::GetTransform()).
/// World conventions: x right, y up, z away from the viewer (left-handed);
/// lengths in metres. Rotations are unit quaternions.
class Transform {
 public:
  explicit Transform(SceneObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  [[nodiscard]] SceneObject& Object() const { return *owner_; }
  /// The parent's transform, or nullptr for a root object.
  [[nodiscard]] Transform* Parent() const;

  // Local pose (relative to the parent).
  [[nodiscard]] const glm::vec3& LocalPosition() const { return localPosition_; }
  [[nodiscard]] const glm::quat& LocalRotation() const { return localRotation_; }
  [[nodiscard]] const glm::vec3& LocalScale() const { return localScale_; }
  void SetLocalPosition(const glm::vec3& p);
  void SetLocalRotation(const glm::quat& q);
  void SetLocalScale(const glm::vec3& s);
  void SetLocalPose(const glm::vec3& p, const glm::quat& q, const glm::vec3& s);

  // World pose.
  [[nodiscard]] glm::vec3 Position() const;
  [[nodiscard]] glm::quat Rotation() const;
  /// World scale as the product of the local scales (exact without skew).
  [[nodiscard]] glm::vec3 LossyScale() const;
  void SetPosition(const glm::vec3& p);
  void SetRotation(const glm::quat& q);
  void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);

  /// Local-to-world matrix (cached; recomputed after any change up the chain).
  [[nodiscard]] const glm::mat4& LocalToWorld() const;
  [[nodiscard]] glm::mat4 WorldToLocal() const;
  [[nodiscard]] glm::vec3 TransformPoint(const glm::vec3& local) const;
  [[nodiscard]] glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
  /// Rotates a direction (no scale).
  [[nodiscard]] glm::vec3 TransformDirection(const glm::vec3& local) const;
  [[nodiscard]] glm::vec3 InverseTransformDirection(const glm::vec3& world) const;
  [[nodiscard]] glm::vec3 Forward() const { return TransformDirection({0, 0, 1}); }
  [[nodiscard]] glm::vec3 Up() const { return TransformDirection({0, 1, 0}); }
  [[nodiscard]] glm::vec3 Right() const { return TransformDirection({1, 0, 0}); }

  /// Re-parents the owner (see SceneObject::SetParent).
  void SetParent(Transform* parent, bool keepWorldPose = true);
  [[nodiscard]] int ChildCount() const;
  [[nodiscard]] Transform& GetChild(int index) const;

  /// Grows whenever the world pose changes, by this transform or any
  /// ancestor. The physics layer compares it to notice moved bodies.
  [[nodiscard]] std::uint32_t Version() const { return version_; }

 private:
  friend class SceneObject;
  friend class Scene;
  void MarkDirty();
  void Refresh() const;

  SceneObject* owner_;
  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale_{1.0f};

  mutable glm::mat4 world_{1.0f};
  mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable glm::vec3 worldScale_{1.0f};
  // A change marks the whole subtree dirty, so a clean transform has a clean
  // chain of ancestors and its cached world pose is current.
  mutable bool dirty_ = true;
  std::uint32_t version_ = 0;
};

/// Euler angles in degrees to a rotation: about z first, then x, then y
/// (the order level data is authored in).
[[nodiscard]] glm::quat EulerDegrees(const glm::vec3& degrees);
/// The inverse of EulerDegrees, in degrees within (-180, 180].
[[nodiscard]] glm::vec3 ToEulerDegrees(const glm::quat& q);

}  // namespace engine
