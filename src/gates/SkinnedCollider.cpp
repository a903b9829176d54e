/*
 * Copies a skinned mesh's pose at start into a collision shape, moving the vertices from the
 * renderer's frame to the shape's when the two sit on different objects.
 */
#include "gates/SkinnedCollider.h"

#include <vector>

#include "engine/physics/CollisionShape.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshComponents.h"
#include "gates/GateDetail.h"

void SkinnedCollider::OnStart() {
  // Both checks run before the test, so two missing references give two error lines.
  const bool haveSource = gates_detail::Require(*this, mr, "skinned renderer (mr)");
  const bool haveTarget = gates_detail::Require(*this, col, "mesh shape (col)");
  if (!haveSource || !haveTarget) return;
  engine::Mesh baked;
  mr->BakeMesh(baked);
  // The bake is in the renderer's local frame, the shape wants its own.
  std::vector<glm::vec3> vertices = std::move(baked.positions);
  if (&mr->Object() != &col->Object()) {
    // Applied right to left: renderer local to world, then world to shape local.
    const glm::mat4 toShape = col->GetTransform().WorldToLocal() * mr->GetTransform().LocalToWorld();
    for (glm::vec3& v : vertices) v = glm::vec3(toShape * glm::vec4(v, 1.0f));
  }
  col->SetMesh(vertices, baked.indices);
}
