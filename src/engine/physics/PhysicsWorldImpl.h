#pragma once
// The inside of a PhysicsWorld: Bullet's world, the actors, the components
// waiting to enter, the settings and the pairs. Its work is split by concern,
// one file each:
//   PhysicsWorld.cpp    the public class, construction and the order of one step
//   Actors.cpp          the actors' slots and generations, snapshots of their fields
//   Membership.cpp      bodies and shapes entering and leaving: which actor holds what
//   BulletObjects.cpp   building an actor's Bullet object and configuring a body's
//   BulletShapes.cpp    our shape components as Bullet shapes
//   PoseSync.cpp        poses and changed fields in before the step, poses out after it
//   PairEvents.cpp      pairs and events
//   PhysicsSettings.cpp gravity, layers, solver; the scene file's block
// Private to this folder's .cpp files: it includes Bullet.

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <array>
#include <cstdint>
#include <glm/common.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/physics/Actors.h"
#include "engine/physics/PairEvents.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::detail {

struct PhysicsWorldImpl {
  PhysicsWorldImpl(PhysicsWorld& owner, Scene& s);
  ~PhysicsWorldImpl();
  PhysicsWorldImpl(const PhysicsWorldImpl&) = delete;
  PhysicsWorldImpl& operator=(const PhysicsWorldImpl&) = delete;

  PhysicsWorld& self;
  Scene& scene;

  // Bullet's world, in construction order.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  PairFilter filter;

  ActorTable actors;                // destroyed before the world they are in
  std::vector<Component*> pending;  // bodies and shapes to bring into the world

  // Settings (PhysicsSettings.cpp).
  std::array<std::uint32_t, kLayerCount> layerMasks{};
  bool filtersDirty = false;  // the masks changed: every actor re-enters at the next step
  glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  bool reuseContacts = false;
  int solverIterations = 10;

  PairEvents pairs;
  PhysicsStats stats;  // steps and awake bodies; the rest is counted when asked

  [[nodiscard]] Log& GetLog() const { return scene.GetLog(); }

  // ---- one step (PhysicsWorld.cpp)
  void Step(float dt);

  // ---- entering and leaving (Membership.cpp)
  void Enlist(PhysicsBody& body);
  void Enlist(CollisionShape& shape);
  void Unlist(int& pendingIndex);
  /// Brings every pending component's object in line with its components.
  void Flush();
  /// Gives the object's running body and shapes the actors they call for.
  void Reconcile(SceneObject& object);
  void AttachToBody(PhysicsBody& body, const std::vector<CollisionShape*>& shapes);
  void AdoptParts(std::uint32_t slot, const std::vector<CollisionShape*>& solid, bool fresh);
  void CreateSingle(CollisionShape& shape, ActorKind kind, std::uint32_t owner);
  /// Takes the actor (and a body's satellites) out and frees the slot.
  void RemoveActor(std::uint32_t slot);
  void WithdrawBody(PhysicsBody& body);
  void WithdrawShape(CollisionShape& shape);
  /// A new generation for the slot, handed to its components: its pairs end
  /// silently, and those still touching begin again.
  void BumpGeneration(std::uint32_t slot);
  /// Every actor leaves Bullet's world and every component forgets its handle.
  void ReleaseAll();

  // ---- Bullet objects (BulletObjects.cpp)
  /// (Re)builds a static or satellite actor from its shape and transform.
  void BuildSingle(std::uint32_t slot);
  /// (Re)builds a body from its parts; `fresh`: new or back, it starts at its transform.
  void BuildBody(std::uint32_t slot, bool fresh);
  void StartBody(Actor& a);
  /// Applies the body's fields to its rigid body: the one place that does.
  void ConfigureBody(std::uint32_t slot, bool report);
  void AddToWorld(Actor& a);
  void RemoveFromWorld(Actor& a);
  void WakeAround(const btVector3& min, const btVector3& max);
  void WakeAround(const Actor& a);
  [[nodiscard]] int GroupOf(const Actor& a) const;
  [[nodiscard]] int MaskOf(const Actor& a) const;

  // ---- poses and fields in, poses out (PoseSync.cpp)
  /// Pending components enter, then every actor takes up what code changed
  /// (and, with `applyPushes`, a body its pushes).
  void Synchronise(bool applyPushes);
  void SyncStatic(std::uint32_t slot);
  void SyncBody(std::uint32_t slot, bool applyPushes, float dt);
  void SyncBodyFields(std::uint32_t slot);
  void SyncBodyLayer(Actor& a);
  void SyncBodyPose(std::uint32_t slot);
  void ApplyPushes(Actor& a, float dt);
  void PlaceSatellites(Actor& body);
  void Refilter();
  /// Awake dynamic bodies write their poses to their transforms; drag applies.
  void WriteBack(float dt);

  // ---- settings (PhysicsSettings.cpp)
  void SetGravity(const glm::vec3& g);
  void SetInteract(int a, int b, bool on);
};

/// |world scale| of the object, as its geometry is built for.
[[nodiscard]] inline glm::vec3 ScaleOf(const SceneObject& o) {
  return glm::abs(o.GetTransform().LossyScale());
}

}  // namespace engine::detail
