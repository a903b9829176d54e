#pragma once
// The physics world of a scene: one per scene, a SceneSystem that the frame
// loop steps once per fixed step (Time::FixedStep(), 0.02 s unless the scene
// says otherwise).
//
// One fixed step, in order:
//  1. bodies and shapes activated since the last step enter the world, at the
//     pose their transforms have now;
//  2. code changes are picked up: moved transforms (teleports, re-parenting,
//     pools parking objects), changed layers, changed fields of bodies and
//     shapes, forces added since the last step;
//  3. the world steps;
//  4. every body that moved writes its pose back to its transform, then
//     linear and angular drag scale its velocities by 1 / (1 + drag * step);
//  5. trigger and contact events are delivered (exits and ends first, then
//     enters and begins, each group in a fixed order of the pairs) to
//     every running component of both objects. Bullet finds overlaps at the
//     start of a step, so a report comes one step after the move that caused
//     it. A hook may switch either party off or destroy it: the rest of that
//     event, and every later event involving it, is then dropped.
//
// Usage:
//   auto& physics = scene.AddSystem(std::make_unique<PhysicsWorld>(scene));
//   physics.SetLayersInteract(8, 9, false);
//
// Scene file settings (every key optional; unknown keys are errors):
//   "settings": {"physics": {
//      "gravity": [0, -9.81, 0],           // m/s^2
//      "reuseCollisionCallbacks": false,   // see Contact
//      "ignoredLayerPairs": [[8, 9], [13, 13]],  // every other pair interacts
//      "solverIterations": 10              // 1..100
//   }}
// Loading a scene resets the world to these values (defaults for keys left out).
//
// Determinism: given the same objects created, activated, moved and pushed in
// the same order with the same fixed steps, the poses are bit-identical from
// run to run. (De)activation order matters: an object that re-enters the world
// takes its turn after those already in it.

#include <array>
#include <cstdint>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/Result.h"
#include "engine/scene/Scene.h"

namespace engine {

class CollisionShape;
class MeshShape;
class PhysicsBody;

namespace detail {
struct PhysicsWorldImpl;
}

/// Layers are 0..31 (SceneObject::Layer()).
inline constexpr int kLayerCount = 32;

/// World settings, as the scene file's "physics" block gives them.
struct PhysicsSettings {
  /// m/s^2, finite. Default (0, -9.81, 0).
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  /// Hand every contact hook the same Contact object (see Contact). Default false.
  bool reuseCollisionCallbacks = false;
  /// Layer pairs that do not interact (neither collide nor report). Each layer
  /// 0..31; order within a pair does not matter; [a, a] keeps a layer from
  /// interacting with itself. Default: none, every layer interacts with every layer.
  std::vector<std::pair<int, int>> ignoredLayerPairs;
  /// Constraint solver iterations per step, 1..100. Default 10.
  int solverIterations = 10;
};

/// The nearest shape along a ray (PhysicsWorld::Raycast).
struct RaycastHit {
  SceneObject* object = nullptr;
  CollisionShape* shape = nullptr;
  /// nullptr for a static shape.
  PhysicsBody* body = nullptr;
  /// World point where the ray meets the shape, metres.
  glm::vec3 point{0.0f};
  /// Unit surface normal at `point`, facing the ray.
  glm::vec3 normal{0.0f};
  /// From the ray origin to `point`, metres.
  float distance = 0.0f;
};

/// Counts for tests, benchmarks and diagnostics.
struct PhysicsStats {
  int bodies = 0;        ///< bodies in the world (dynamic and kinematic)
  int awakeBodies = 0;   ///< dynamic bodies not sleeping after the last step
  int staticShapes = 0;  ///< shapes without a body in the world
  int triggerPairs = 0;  ///< overlapping trigger pairs after the last step
  int contactPairs = 0;  ///< touching solid pairs after the last step
  std::uint64_t steps = 0;
};

/// Owned by the scene (Scene::AddSystem), destroyed with it after its objects.
/// Bodies and shapes find it through Scene::Find<PhysicsWorld>() when they
/// activate; a body or shape in a scene without one logs an error and takes no
/// part in physics. Add it before the scene's objects activate.
class PhysicsWorld final : public SceneSystem {
 public:
  /// `scene` provides the log (errors go to its error channel) and the time.
  explicit PhysicsWorld(Scene& scene);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // ---- settings (also set from the scene file; see the top of this file)

  /// World gravity in m/s^2; bodies with useGravity feel it. Wakes every body.
  /// A non-finite value is logged and ignored.
  void SetGravity(const glm::vec3& gravity);
  [[nodiscard]] glm::vec3 Gravity() const;

  /// Whether layers `a` and `b` (0..31) collide and report to each other. The
  /// table is symmetric; all pairs interact by default. Takes effect at the
  /// next step: pairs that stop interacting end (with exit/end reports),
  /// pairs that start interacting begin. Out-of-range layers are logged and ignored.
  void SetLayersInteract(int a, int b, bool interact);
  [[nodiscard]] bool LayersInteract(int a, int b) const;
  /// Bit i set when `layer` interacts with layer i.
  [[nodiscard]] std::uint32_t LayerMask(int layer) const;

  /// See Contact. Default false.
  void SetReuseCollisionCallbacks(bool reuse);
  [[nodiscard]] bool ReuseCollisionCallbacks() const;

  /// Replaces every setting at once (ignoredLayerPairs rebuilds the layer table).
  /// Invalid values are refused with an error naming the key; nothing changes then.
  Status Apply(const PhysicsSettings& settings);
  /// The current settings (ignoredLayerPairs lists every non-interacting pair once, a <= b).
  [[nodiscard]] PhysicsSettings Settings() const;
  /// Reads a "physics" settings block strictly. Messages name the key and the
  /// value: "physics.gravity: expected a list of 3 numbers, got ...".
  [[nodiscard]] static Result<PhysicsSettings> ParseSettings(const Json& block);

  // ---- queries

  /// The nearest shape hit by the ray from `origin` along `direction` (any
  /// length but zero) within `maxDistance` metres, among shapes on the layers
  /// set in `layerMask`; triggers only with `hitTriggers`. Sees objects
  /// activated or moved since the last step. Non-finite input or a zero
  /// direction is logged and returns nothing.
  [[nodiscard]] std::optional<RaycastHit> Raycast(const glm::vec3& origin,
                                                  const glm::vec3& direction, float maxDistance,
                                                  std::uint32_t layerMask = ~0u,
                                                  bool hitTriggers = false);

  [[nodiscard]] PhysicsStats Stats() const;

  // ---- SceneSystem
  void FixedStep(Scene& scene) override;
  /// Applies settings["physics"] (defaults when absent); see the top of this file.
  Status ApplySettings(Scene& scene, const Json& settings) override;

 private:
  friend class PhysicsBody;
  friend class CollisionShape;
  friend class MeshShape;
  friend struct detail::PhysicsWorldImpl;

  // Calls from the components (their activation hooks and queries).
  void Enlist(Component& bodyOrShape);
  void Withdraw(PhysicsBody& body);
  void Withdraw(CollisionShape& shape);
  void MeshChanged(MeshShape& shape);
  [[nodiscard]] glm::vec3 BodyVelocity(const PhysicsBody& body, bool angular) const;
  void SetBodyVelocity(PhysicsBody& body, const glm::vec3& velocity, bool angular);
  [[nodiscard]] bool BodySleeping(const PhysicsBody& body) const;
  void WakeBody(PhysicsBody& body);
  [[nodiscard]] PhysicsBody* ShapeBody(const CollisionShape& shape) const;
  [[nodiscard]] Log& GetLog() const;
  [[nodiscard]] float StepLength() const;

  std::unique_ptr<detail::PhysicsWorldImpl> impl_;
};

/// Registers PhysicsBody, BoxShape, SphereShape, CapsuleShape and MeshShape
/// under those names, and the "physics" block of scene settings.
void RegisterPhysicsComponents(ComponentRegistry& registry);

}  // namespace engine
