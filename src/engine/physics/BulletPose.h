#pragma once
// glm and Bullet values, and the poses of transforms as Bullet takes them.
// Private to this folder's .cpp files: it includes Bullet.

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/physics/PhysicsInternal.h"
#include "engine/scene/Transform.h"

namespace engine::detail {

inline btVector3 ToBt(const glm::vec3& v) {
  return {v.x, v.y, v.z};
}
inline glm::vec3 ToGlm(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const glm::quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline glm::quat ToGlm(const btQuaternion& q) {
  return {q.w(), q.x(), q.y(), q.z()};
}

// Rotations drift from unit length through products; a length this far from
// 1 is not drift but a broken value (a zero quaternion, say).
inline constexpr float kMinRotationLength = 1e-3f;

/// Finite position, finite rotation of a usable length.
inline bool PoseValid(const Transform& t) {
  const glm::quat q = t.Rotation();
  return IsFinite(t.Position()) && IsFinite(q) && glm::length(q) > kMinRotationLength;
}

/// Only for poses that PoseValid accepted. The rotation goes in as it is:
/// Bullet builds the matrix from q / |q|^2 itself, and not renormalising here
/// keeps a pose given twice bit-identical.
inline btTransform PoseOf(const Transform& t) {
  btTransform pose;
  pose.setOrigin(ToBt(t.Position()));
  pose.setRotation(ToBt(t.Rotation()));
  return pose;
}

/// "position (x, y, z), rotation (x, y, z, w)", for error lines.
inline std::string PoseText(const Transform& t) {
  const glm::quat q = t.Rotation();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", static_cast<double>(q.x),
                static_cast<double>(q.y), static_cast<double>(q.z), static_cast<double>(q.w));
  return "position " + Text(t.Position()) + ", rotation " + buffer;
}

/// `pose` moved by `offset` in its own frame.
inline btTransform WithOffset(const btTransform& pose, const glm::vec3& offset) {
  if (offset == glm::vec3(0.0f)) return pose;
  btTransform local = btTransform::getIdentity();
  local.setOrigin(ToBt(offset));
  return pose * local;
}

}  // namespace engine::detail
