/*
 * Reduces three-dimensional collision shapes to flat bounds in world x and y. MeasureCourse walks
 * an object tree through Measure, which asks ShapeBox for each shape's rectangle and merges it
 * into one running CourseBox. Flatten takes a separate path: it keeps a box's rotation in a
 * FlatBox, whose distance and nearest-point queries work in that box's own frame.
 */
#include "game/Course.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "balls/Floater.h"
#include "engine/physics/CollisionShape.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

void CourseBox::Add(glm::vec2 p) {
  min = glm::min(min, p);
  max = glm::max(max, p);
}

void CourseBox::Add(const CourseBox& other) {
  // An empty box holds min +infinity and max -infinity; added as points, these would stretch this
  // box over the whole plane.
  if (other.Empty()) return;
  Add(other.min);
  Add(other.max);
}

CourseBox CourseBox::Grown(float margin) const {
  if (Empty()) return *this;
  CourseBox grown = *this;
  grown.min -= glm::vec2(margin);
  grown.max += glm::vec2(margin);
  return grown;
}

glm::vec2 FlatBox::ToLocal(glm::vec2 p) const {
  const glm::vec2 d = p - centre;
  return {glm::dot(d, axisX), glm::dot(d, axisY)};
}

glm::vec2 FlatBox::ToWorld(glm::vec2 local) const {
  return centre + axisX * local.x + axisY * local.y;
}

glm::vec2 FlatBox::Closest(glm::vec2 p) const {
  return ToWorld(glm::clamp(ToLocal(p), -half, half));
}

float FlatBox::Distance(glm::vec2 p) const {
  // Each part of q tells how far the point lies past the sides on that axis, negative when between
  // them. With half (2, 1), local (5, 5) gives q (3, 4) and distance 5; local (1.5, 0) gives q
  // (-0.5, -1) and the result -0.5, the nearest side.
  const glm::vec2 q = glm::abs(ToLocal(p)) - half;
  const float outside = glm::length(glm::max(q, glm::vec2(0.0f)));
  return outside > 0.0f ? outside : std::max(q.x, q.y);
}

FlatBox Flatten(const engine::BoxShape& box) {
  const glm::mat4& m = box.GetTransform().LocalToWorld();
  glm::vec3 axes[3];
  float lengths[3];
  for (int i = 0; i < 3; ++i) {
    axes[i] = glm::vec3(m[i]) * (std::abs(box.size[i]) * 0.5f);  // half extent along local axis i
    lengths[i] = glm::length(axes[i]);
  }
  // Drop the axis that points most along z.
  int drop = 0;
  float most = -1.0f;
  for (int i = 0; i < 3; ++i) {
    // A zero-length axis has no direction to divide out, so it scores a full 1 and tends to be the
    // one dropped.
    const float along = lengths[i] > 0.0f ? std::abs(axes[i].z) / lengths[i] : 1.0f;
    if (along > most) {
      most = along;
      drop = i;
    }
  }
  // The two kept axes in rising order: dropping 0 leaves 1 and 2, dropping 1 leaves 0 and 2,
  // dropping 2 leaves 0 and 1.
  const int a = drop == 0 ? 1 : 0;
  const int b = drop == 2 ? 1 : 2;
  FlatBox flat;
  flat.centre = glm::vec2(m * glm::vec4(box.centre, 1.0f));
  const glm::vec2 ax(axes[a]), ay(axes[b]);
  flat.half = {glm::length(ax), glm::length(ay)};
  if (flat.half.x > 0.0f) flat.axisX = ax / flat.half.x;
  // A box with no extent on an axis must not divide by zero: axisX then keeps its default, and
  // axisY becomes axisX turned by 90 degrees.
  flat.axisY = flat.half.y > 0.0f ? ay / flat.half.y : glm::vec2(-flat.axisX.y, flat.axisX.x);
  return flat;
}

namespace {

// The eight corners of a local box, through the object's world matrix.
CourseBox LocalBox(const glm::mat4& toWorld, const glm::vec3& centre, const glm::vec3& half) {
  CourseBox box;
  // The three low bits of i pick the sign on x, y and z. All eight corners are needed because
  // under rotation any of them can be the outermost.
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 corner = centre + glm::vec3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y,
                                                i & 4 ? half.z : -half.z);
    const glm::vec3 p = glm::vec3(toWorld * glm::vec4(corner, 1.0f));
    box.Add(glm::vec2(p));
  }
  return box;
}

}  // namespace

CourseBox ShapeBox(const engine::CollisionShape& shape) {
  const engine::Transform& t = shape.GetTransform();
  const glm::mat4& toWorld = t.LocalToWorld();
  switch (shape.Kind()) {
    case engine::ShapeKind::Box: {
      const auto& box = static_cast<const engine::BoxShape&>(shape);
      return LocalBox(toWorld, box.centre, glm::abs(box.size) * 0.5f);
    }
    case engine::ShapeKind::Sphere: {
      const auto& sphere = static_cast<const engine::SphereShape&>(shape);
      const glm::vec3 scale = glm::abs(t.LossyScale());
      // The largest axis scale is used, so under uneven scaling the rectangle is sized for the
      // widest direction.
      const float r = sphere.radius * std::max({scale.x, scale.y, scale.z});
      const glm::vec2 c(t.TransformPoint(sphere.centre));
      return CourseBox{c - glm::vec2(r), c + glm::vec2(r)};
    }
    case engine::ShapeKind::Capsule: {
      const auto& capsule = static_cast<const engine::CapsuleShape&>(shape);
      // The height includes the round ends, so it counts as at least two radii. Radius 0.5 and
      // height 3 give a half extent of 1.5 along the axis and 0.5 across it.
      const float length = std::max(capsule.height, 2.0f * capsule.radius) * 0.5f;
      glm::vec3 half(capsule.radius);
      half[static_cast<int>(capsule.axis)] = length;
      return LocalBox(toWorld, capsule.centre, half);
    }
    case engine::ShapeKind::Mesh: {
      CourseBox box;
      for (const glm::vec3& v : static_cast<const engine::MeshShape&>(shape).Vertices())
        box.Add(glm::vec2(t.TransformPoint(v)));
      return box;
    }
  }
  return {};
}

namespace {

void Measure(const engine::SceneObject& object, CourseBox& box) {
  // Returning here skips the children too, so a whole inactive or ball subtree adds nothing.
  if (!object.ActiveSelf() || object.GetComponent<Floater>() != nullptr) return;
  for (const auto& c : object.Components())
    if (const auto* shape = dynamic_cast<const engine::CollisionShape*>(c.get()))
      box.Add(ShapeBox(*shape));
  for (const auto& child : object.Children()) Measure(*child, box);
}

}  // namespace

CourseBox MeasureCourse(const engine::SceneObject& root) {
  CourseBox box;
  Measure(root, box);
  return box;
}
