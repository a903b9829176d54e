#pragma once
// PhysicsBody: makes its scene object a rigid body, moved by gravity, forces
// and contacts (or, kinematic, moved only by code through its transform).
//
// The body's shape is made of the CollisionShape components on the same
// object (none: it falls but touches nothing). Shapes on child objects do not
// join the body. The centre of mass is the object's origin; the inertia comes
// from the shapes (a shapeless body has that of a 0.5 m solid sphere).
//
// Fields may be changed at any time; the world picks the change up at its next
// step. Velocities and forces act in world space (m/s, rad/s, N, N m).
// While the component is not running (object inactive or body disabled) the
// body is out of the world: velocity setters store the value for when it
// comes back, forces and torques are ignored.

#include <cstdint>
#include <glm/vec3.hpp>
#include <string_view>
#include <utility>

#include "engine/physics/PhysicsHandle.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {

class PhysicsWorld;

/// How AddForce and AddTorque interpret their vector. The change in velocity
/// after the next step, for a body of mass m and step length dt (torques use
/// the inverse inertia tensor I^-1 in place of 1/m):
enum class ForceMode : std::uint8_t {
  Force,           ///< newtons: dv = F / m * dt
  Acceleration,    ///< m/s^2, ignores the mass: dv = a * dt
  Impulse,         ///< N s: dv = J / m
  VelocityChange,  ///< m/s, ignores the mass: dv = v
};

template <>
struct EnumNames<ForceMode> {
  static constexpr std::pair<ForceMode, std::string_view> values[] = {
      {ForceMode::Force, "Force"},
      {ForceMode::Acceleration, "Acceleration"},
      {ForceMode::Impulse, "Impulse"},
      {ForceMode::VelocityChange, "VelocityChange"},
  };
};

class PhysicsBody final : public Component {
 public:
  /// kg, > 0 for a dynamic body (a bad value is logged and 1 kg used). Ignored
  /// when kinematic. Default 1.
  float mass = 1.0f;
  /// Linear drag, 1/s, >= 0: after each step velocity *= 1 / (1 + drag * step).
  /// Default 0.
  float drag = 0.0f;
  /// Angular drag, 1/s, >= 0, same formula on the angular velocity. Default 0.05.
  float angularDrag = 0.05f;
  /// Whether world gravity acts on the body. Default true.
  bool useGravity = true;
  /// A kinematic body is moved only through its transform; it pushes dynamic
  /// bodies (with the velocity its moves imply) and nothing pushes it. Forces
  /// and velocity setters do nothing on it. Default false.
  bool isKinematic = false;
  /// Frozen axes (world axes): the body neither moves along them nor turns
  /// about them, whatever pushes it. Levels play in the x-y plane: balls freeze
  /// position z and rotation x and y. Default all free.
  bool freezePositionX = false;
  bool freezePositionY = false;
  bool freezePositionZ = false;
  bool freezeRotationX = false;
  bool freezeRotationY = false;
  bool freezeRotationZ = false;
  /// Whether the body may fall asleep after resting about 2 s (below 0.8 m/s
  /// and 1 rad/s). Sleeping bodies cost little and wake when touched, pushed,
  /// given a velocity or moved. Default true.
  bool canSleep = true;
  /// Sweeps the body between steps so that fast, small bodies do not pass
  /// through thin shapes. Costs more; for bullets and fast balls. Default false.
  bool continuousCollision = false;

  template <class V>
  void Fields(V& v) {
    v("mass", mass);
    v("drag", drag);
    v("angularDrag", angularDrag);
    v("useGravity", useGravity);
    v("isKinematic", isKinematic);
    v("freezePositionX", freezePositionX);
    v("freezePositionY", freezePositionY);
    v("freezePositionZ", freezePositionZ);
    v("freezeRotationX", freezeRotationX);
    v("freezeRotationY", freezeRotationY);
    v("freezeRotationZ", freezeRotationZ);
    v("canSleep", canSleep);
    v("continuousCollision", continuousCollision);
  }

  /// Linear velocity, m/s (as of the last step, or as last set).
  [[nodiscard]] glm::vec3 Velocity() const;
  /// Replaces the linear velocity (frozen axes stay 0) and wakes the body.
  /// A non-finite value is logged and ignored.
  void SetVelocity(const glm::vec3& velocity);
  /// Angular velocity, rad/s, about world axes.
  [[nodiscard]] glm::vec3 AngularVelocity() const;
  /// Replaces the angular velocity (frozen axes stay 0) and wakes the body.
  /// A non-finite value is logged and ignored.
  void SetAngularVelocity(const glm::vec3& angularVelocity);

  /// Pushes the body at its centre of mass; takes effect in the next step
  /// (velocity reads show it after that step). Several calls add up. Wakes
  /// the body. A non-finite vector is logged and ignored.
  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  /// Turns the body: a torque (N m), an angular acceleration (rad/s^2), an
  /// angular impulse (N m s) or an angular velocity change (rad/s), as for AddForce.
  void AddTorque(const glm::vec3& torque, ForceMode mode = ForceMode::Force);
  /// An explosion push: along the direction from `centre` to the body's centre
  /// of mass, of size strength * (1 - distance / radius) — full at the centre,
  /// nothing at `radius` (metres, > 0) or beyond — applied in `mode`
  /// (strength in that mode's units). `upwardsModifier` (metres) moves the
  /// point the direction is taken from down by that much, so the push leans
  /// upward; the distance is always measured from `centre`. A body exactly at
  /// the centre is pushed straight up. Non-finite input or radius <= 0 is
  /// logged and ignored.
  void AddExplosionForce(float strength, const glm::vec3& centre, float radius,
                         float upwardsModifier = 0.0f, ForceMode mode = ForceMode::Force);

  /// True while the body rests asleep (see canSleep).
  [[nodiscard]] bool IsSleeping() const;
  /// Wakes a sleeping body (and resets its rest timer).
  void WakeUp();
  /// True while the body takes part in the simulation.
  [[nodiscard]] bool InWorld() const { return handle_.Valid(); }

  void OnActivate() override;
  void OnDeactivate() override;

 private:
  friend class PhysicsWorld;
  friend struct detail::PhysicsWorldImpl;

  [[nodiscard]] bool CheckFinite(const char* what, const glm::vec3& v) const;

  PhysicsWorld* world_ = nullptr;
  PhysicsHandle handle_;
  int pendingIndex_ = -1;
  bool reportedNoWorld_ = false;
  // Velocities while out of the world (restored when it comes back).
  glm::vec3 savedVelocity_{0.0f};
  glm::vec3 savedAngularVelocity_{0.0f};
  // Pushes added since the last step, by how the step turns them into
  // velocity: *_Rate are multiplied by the step length, the others are not.
  glm::vec3 linearRate_{0.0f};      // m/s^2 (force / mass + acceleration)
  glm::vec3 linearChange_{0.0f};    // m/s (impulse / mass + velocity change)
  glm::vec3 torque_{0.0f};          // N m, through the inverse inertia
  glm::vec3 angularImpulse_{0.0f};  // N m s, through the inverse inertia
  glm::vec3 angularRate_{0.0f};     // rad/s^2
  glm::vec3 angularChange_{0.0f};   // rad/s
  bool hasPush_ = false;
};

}  // namespace engine
