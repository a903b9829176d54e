/*
 * Links shape components to their scene's PhysicsWorld and takes in mesh data. Activation looks
 * the world up and enlists the shape, and deactivation withdraws it through the same pointer.
 * SetMesh checks everything before it changes any member, so refused data leaves the old mesh and
 * revision as they were. The component types and the "physics" settings check are registered here
 * too.
 */
#include "engine/physics/CollisionShape.h"

#include <limits>
#include <string>

#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"

namespace engine {

void CollisionShape::OnActivate() {
  world_ = GetScene().Find<PhysicsWorld>();
  if (world_ == nullptr) {
    // Logged once per component: the flag is not reset here, so toggling the shape does not repeat
    // the error.
    if (!reportedNoWorld_)
      GetScene().GetLog().Error(
          detail::Describe(*this, detail::KindName(kind_)) +
          ": the scene has no PhysicsWorld; the shape takes no part in physics");
    reportedNoWorld_ = true;
    return;
  }
  world_->Enlist(*this);
}

void CollisionShape::OnDeactivate() {
  if (world_ != nullptr) world_->Withdraw(*this);
}

PhysicsBody* CollisionShape::AttachedBody() const {
  // OnDeactivate leaves world_ set, so the pointer alone does not prove membership; the handle
  // must be valid too.
  return world_ != nullptr && handle_.Valid() ? world_->ShapeBody(*this) : nullptr;
}

void MeshShape::SetMesh(std::span<const glm::vec3> vertices,
                        std::span<const std::uint32_t> indices) {
  std::string problem;
  if (vertices.empty() || indices.empty()) {
    problem = "an empty mesh (" + std::to_string(vertices.size()) + " vertices, " +
              std::to_string(indices.size()) + " indices)";
  } else if (indices.size() % 3 != 0) {
    problem = std::to_string(indices.size()) + " indices, not a multiple of 3";
  } else if (vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    // This cap keeps accepted indices below 2^31, as BuildMesh passes them to Bullet as signed
    // ints.
    problem = std::to_string(vertices.size()) + " vertices, more than a mesh can index";
  } else {
    // Stops at the first bad index: with 4 vertices, 3 passes and 4 is refused.
    for (std::size_t i = 0; i < indices.size() && problem.empty(); ++i)
      if (indices[i] >= vertices.size())
        problem = "index " + std::to_string(indices[i]) + " at position " + std::to_string(i) +
                  " for " + std::to_string(vertices.size()) + " vertices";
    for (std::size_t i = 0; i < vertices.size() && problem.empty(); ++i)
      if (!detail::IsFinite(vertices[i]))
        problem = "vertex " + std::to_string(i) + " is " + detail::Text(vertices[i]);
  }
  if (!problem.empty()) {
    // Outside a scene there is no log, so the refusal is silent.
    if (Object().GetScene() != nullptr)
      Object().GetScene()->GetLog().Error(detail::Describe(*this, "MeshShape") + ": SetMesh got " +
                                          problem + "; the previous mesh stays");
    return;
  }
  // The world's triangle structures point into the old arrays: keep them
  // alive until the world has rebuilt from the new ones.
  std::vector<glm::vec3> oldVertices(vertices.begin(), vertices.end());
  std::vector<std::uint32_t> oldIndices(indices.begin(), indices.end());
  // Swapping after both copies also lets a caller pass this mesh's own Vertices() or Indices().
  vertices_.swap(oldVertices);
  indices_.swap(oldIndices);
  ++revision_;
  if (world_ != nullptr && handle_.Valid()) world_->MeshChanged(*this);
}

void RegisterPhysicsComponents(ComponentRegistry& registry) {
  registry.Register<PhysicsBody>("PhysicsBody");
  registry.Register<BoxShape>("BoxShape");
  registry.Register<SphereShape>("SphereShape");
  registry.Register<CapsuleShape>("CapsuleShape");
  registry.Register<MeshShape>("MeshShape");
  // The parsed settings are dropped; only success or the error is passed on.
  registry.AddSettingsBlock("physics", [](const Json& block) -> Status {
    Result<PhysicsSettings> parsed = PhysicsWorld::ParseSettings(block);
    return parsed ? Status{} : Status{parsed.error()};
  });
}

}  // namespace engine
