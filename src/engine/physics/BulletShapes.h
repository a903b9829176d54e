#pragma once
// Our collision shape components as Bullet shapes (BulletShapes.cpp).
// Private to this folder's .cpp files: it includes Bullet.

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "engine/physics/CollisionShape.h"

namespace engine::detail {

/// The Bullet shapes of one world entry and the triangle arrays of its
/// meshes, owned together (a compound's children, a scaled mesh's mesh).
struct BulletShape {
  std::vector<std::unique_ptr<btCollisionShape>> owned;
  std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
};

/// Builds `shape` at `scale` (the object's |world scale|) into `into` and
/// returns it, centred on the shape's own origin (the caller applies the
/// centre). nullptr when the shape takes no part: bad fields (logged, naming
/// the shape and the field), a zero scale or an empty mesh (silently).
/// A mesh shape's Bullet shape reads the component's arrays in place.
[[nodiscard]] btCollisionShape* BuildShape(const CollisionShape& shape, const glm::vec3& scale,
                                           BulletShape& into, Log& log);

}  // namespace engine::detail
