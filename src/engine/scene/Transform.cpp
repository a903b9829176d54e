/*
 * Keeps the world pose as a lazy cache over the local pose. Setters store local values and end in
 * MarkDirty, which flags the subtree; world readers go through Refresh, which rebuilds from the
 * parent and climbs only as far as the chain is dirty. World-space setters convert into the
 * parent's space first, so the local values stay the single source. The parent and child links
 * belong to the owning SceneObject.
 */
#include "engine/scene/Transform.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine/scene/SceneObject.h"

namespace engine {

Transform* Transform::Parent() const {
  SceneObject* parent = owner_->Parent();
  return parent ? &parent->GetTransform() : nullptr;
}

void Transform::MarkDirty() {
  // Walks the whole subtree (no early stop at dirty children) so that every
  // descendant's version moves: physics relies on it to notice moved bodies.
  ++version_;
  dirty_ = true;
  for (const auto& child : owner_->Children()) child->GetTransform().MarkDirty();
}

void Transform::Refresh() const {
  if (!dirty_) return;
  glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) * glm::mat4_cast(localRotation_);
  local = glm::scale(local, localScale_);
  if (const Transform* parent = Parent()) {
    // LocalToWorld refreshes the parent, so it must come before the two direct reads of the
    // parent's cached rotation and scale.
    world_ = parent->LocalToWorld() * local;
    worldRotation_ = parent->worldRotation_ * localRotation_;
    worldScale_ = parent->worldScale_ * localScale_;
  } else {
    world_ = local;
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(const glm::vec3& p) {
  localPosition_ = p;
  MarkDirty();
}

void Transform::SetLocalRotation(const glm::quat& q) {
  localRotation_ = q;
  MarkDirty();
}

void Transform::SetLocalScale(const glm::vec3& s) {
  localScale_ = s;
  MarkDirty();
}

void Transform::SetLocalPose(const glm::vec3& p, const glm::quat& q, const glm::vec3& s) {
  localPosition_ = p;
  localRotation_ = q;
  localScale_ = s;
  MarkDirty();
}

glm::vec3 Transform::Position() const { return glm::vec3(LocalToWorld()[3]); }

glm::quat Transform::Rotation() const {
  Refresh();
  return worldRotation_;
}

glm::vec3 Transform::LossyScale() const {
  Refresh();
  return worldScale_;
}

const glm::mat4& Transform::LocalToWorld() const {
  Refresh();
  return world_;
}

glm::mat4 Transform::WorldToLocal() const { return glm::inverse(LocalToWorld()); }

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(LocalToWorld() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(WorldToLocal() * glm::vec4(world, 1.0f));
}

glm::vec3 Transform::TransformDirection(const glm::vec3& local) const { return Rotation() * local; }

glm::vec3 Transform::InverseTransformDirection(const glm::vec3& world) const {
  return glm::inverse(Rotation()) * world;
}

// The parent's inverse matrix undoes its scale too: under an unrotated parent at x = 10 with scale
// 2, world x = 14 is stored as local 2.
void Transform::SetPosition(const glm::vec3& p) {
  if (const Transform* parent = Parent())
    localPosition_ = parent->InverseTransformPoint(p);
  else
    localPosition_ = p;
  MarkDirty();
}

void Transform::SetRotation(const glm::quat& q) {
  // The parent's inverse goes on the left because world rotation is parent times local;
  // normalizing keeps rounding out of the stored quaternion.
  if (const Transform* parent = Parent())
    localRotation_ = glm::normalize(glm::inverse(parent->Rotation()) * q);
  else
    localRotation_ = q;
  MarkDirty();
}

void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
  if (const Transform* parent = Parent()) {
    localPosition_ = parent->InverseTransformPoint(p);
    localRotation_ = glm::normalize(glm::inverse(parent->Rotation()) * q);
  } else {
    localPosition_ = p;
    localRotation_ = q;
  }
  // Both values share one walk over the subtree, so versions grow by one, not two.
  MarkDirty();
}

void Transform::SetParent(Transform* parent, bool keepWorldPose) {
  owner_->SetParent(parent ? &parent->Object() : nullptr, keepWorldPose);
}

int Transform::ChildCount() const { return owner_->ChildCount(); }

Transform& Transform::GetChild(int index) const { return owner_->Child(index).GetTransform(); }

glm::quat EulerDegrees(const glm::vec3& degrees) {
  const glm::vec3 r = glm::radians(degrees);
  return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

glm::vec3 ToEulerDegrees(const glm::quat& q) {
  // Inverse of R = Ry * Rx * Rz: the matrix element m[2][1] (row 1, column 2
  // in glm's column-major indexing) carries -sin(x).
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  const float sx = -m[2][1];
  float x, y, z;
  // Below the limit cos(x) is positive and scales both arguments of each atan2, so it cancels out.
  // The limit, about 89.7 degrees, also keeps asin's argument in range when rounding pushes sx
  // past 1.
  if (std::abs(sx) < 0.99999f) {
    x = std::asin(sx);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    x = sx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    // Here y and z turn about the same axis and can't be told apart, so y takes the whole turn:
    // (90, 50, 20) comes back as (90, 30, 0), the same rotation.
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0.0f;
  }
  return glm::degrees(glm::vec3(x, y, z));
}

}  // namespace engine
