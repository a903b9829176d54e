// Our collision shape components as Bullet shapes: one builder per kind,
// each checking the fields it reads.

#include "engine/physics/BulletShapes.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/physics/BulletPose.h"
#include "engine/physics/PhysicsInternal.h"

namespace engine::detail {

namespace {

// Collision margin of boxes: Bullet's default 4 cm, but never more than a
// quarter of the smallest half extent so that thin boxes keep their size.
constexpr float kBoxMargin = 0.04f;

// What a builder gives: a shape (nullptr when it takes no part silently), or
// the reason its fields are refused.
struct Built {
  btCollisionShape* shape = nullptr;
  std::string problem;
};

Built Refused(std::string problem) {
  return {nullptr, std::move(problem)};
}

// Adds `shape` to `into` and hands it out.
template <class T>
Built Keep(std::unique_ptr<T> shape, BulletShape& into) {
  into.owned.push_back(std::move(shape));
  return {into.owned.back().get(), {}};
}

// A zero scale is a shape shrunk to nothing, not a mistake: the builders
// leave it out silently.

Built BuildBox(const BoxShape& box, const glm::vec3& scale, BulletShape& into) {
  const glm::vec3 size = box.size;
  if (!(size.x > 0 && size.y > 0 && size.z > 0) || !IsFinite(size))
    return Refused("size must be > 0 on every axis, got " + Text(size));
  const glm::vec3 half = size * scale * 0.5f;
  if (!(half.x > 0 && half.y > 0 && half.z > 0)) return {};
  auto shape = std::make_unique<btBoxShape>(ToBt(half));
  shape->setMargin(std::min(kBoxMargin, 0.25f * std::min({half.x, half.y, half.z})));
  return Keep(std::move(shape), into);
}

// A sphere stays round: the largest axis of the scale sizes it.
Built BuildSphere(const SphereShape& sphere, const glm::vec3& scale, BulletShape& into) {
  if (!(sphere.radius > 0) || !std::isfinite(sphere.radius))
    return Refused("radius must be > 0, got " + Text(sphere.radius));
  const float r = sphere.radius * std::max({scale.x, scale.y, scale.z});
  if (!(r > 0)) return {};
  return Keep(std::make_unique<btSphereShape>(r), into);
}

// The scale along the axis stretches the height, the larger of the other two
// the radius. `height` is the full length, caps included.
Built BuildCapsule(const CapsuleShape& capsule, const glm::vec3& scale, BulletShape& into) {
  if (!(capsule.radius > 0) || !std::isfinite(capsule.radius))
    return Refused("radius must be > 0, got " + Text(capsule.radius));
  if (!(capsule.height > 0) || !std::isfinite(capsule.height))
    return Refused("height must be > 0, got " + Text(capsule.height));
  const int axis = static_cast<int>(capsule.axis);
  const float along = scale[axis];
  const float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
  const float r = capsule.radius * across;
  const float h = capsule.height * along;
  if (!(r > 0 && h > 0)) return {};
  const float cylinder = std::max(0.0f, h - 2.0f * r);
  if (axis == 0) return Keep(std::make_unique<btCapsuleShapeX>(r, cylinder), into);
  if (axis == 1) return Keep(std::make_unique<btCapsuleShape>(r, cylinder), into);
  return Keep(std::make_unique<btCapsuleShapeZ>(r, cylinder), into);
}

Built BuildMesh(const MeshShape& mesh, const glm::vec3& scale, BulletShape& into) {
  if (mesh.Indices().empty()) return {};  // waiting for SetMesh
  if (!(scale.x > 0 && scale.y > 0 && scale.z > 0)) return {};
  // SetMesh checked the data; Bullet reads it in place (3 floats per
  // vertex, 3 ints per triangle; indices are below 2^31).
  auto array = std::make_unique<btTriangleIndexVertexArray>(
      mesh.TriangleCount(),
      reinterpret_cast<int*>(const_cast<std::uint32_t*>(mesh.Indices().data())),
      static_cast<int>(3 * sizeof(std::uint32_t)), static_cast<int>(mesh.Vertices().size()),
      const_cast<btScalar*>(&mesh.Vertices()[0].x), static_cast<int>(sizeof(glm::vec3)));
  auto bvh = std::make_unique<btBvhTriangleMeshShape>(array.get(), true, true);
  btBvhTriangleMeshShape* unscaled = bvh.get();
  into.meshes.push_back(std::move(array));
  Built built = Keep(std::move(bvh), into);
  if (scale != glm::vec3(1.0f))
    built = Keep(std::make_unique<btScaledBvhTriangleMeshShape>(unscaled, ToBt(scale)), into);
  return built;
}

Built BuildKind(const CollisionShape& shape, const glm::vec3& scale, BulletShape& into) {
  switch (shape.Kind()) {
    case ShapeKind::Box:
      return BuildBox(static_cast<const BoxShape&>(shape), scale, into);
    case ShapeKind::Sphere:
      return BuildSphere(static_cast<const SphereShape&>(shape), scale, into);
    case ShapeKind::Capsule:
      return BuildCapsule(static_cast<const CapsuleShape&>(shape), scale, into);
    case ShapeKind::Mesh:
      return BuildMesh(static_cast<const MeshShape&>(shape), scale, into);
  }
  return {};
}

}  // namespace

btCollisionShape* BuildShape(const CollisionShape& shape, const glm::vec3& scale, BulletShape& into,
                             Log& log) {
  Built built = IsFinite(shape.centre)
                    ? BuildKind(shape, scale, into)
                    : Refused("centre must be finite, got " + Text(shape.centre));
  if (!built.problem.empty())
    log.Error(Describe(shape, KindName(shape.Kind())) + ": " + built.problem +
              "; the shape takes no part until it is fixed");
  return built.shape;
}

}  // namespace engine::detail
