/*
 * Joins a body to the scene's world while it is active and serves its velocity, push and sleep
 * calls. Velocity calls reach the simulated body while the handle is valid and otherwise use the
 * saved values, which RemoveActor also fills when a non-kinematic body leaves. Pushes are not
 * applied here: they add up in separate accumulators, and hasPush_ marks that something is
 * waiting.
 */
#include "engine/physics/PhysicsBody.h"

#include <glm/geometric.hpp>

#include "engine/physics/PhysicsInternal.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

// The world is looked up again on each activation, but its absence is logged once per component.
// Enlisting only queues the body, so handle_ can stay invalid until the pending list is
// reconciled.
void PhysicsBody::OnActivate() {
  world_ = GetScene().Find<PhysicsWorld>();
  if (world_ == nullptr) {
    if (!reportedNoWorld_)
      GetScene().GetLog().Error(
          detail::Describe(*this, "PhysicsBody") +
          ": the scene has no PhysicsWorld; the body takes no part in physics");
    reportedNoWorld_ = true;
    return;
  }
  world_->Enlist(*this);
}

void PhysicsBody::OnDeactivate() {
  if (world_ != nullptr) world_->Withdraw(*this);
}

// A false result means the caller must drop the vector. With no scene there is no log, so the
// rejection is silent.
bool PhysicsBody::CheckFinite(const char* what, const glm::vec3& v) const {
  if (detail::IsFinite(v)) return true;
  if (Object().GetScene() != nullptr)
    Object().GetScene()->GetLog().Error(detail::Describe(*this, "PhysicsBody") + ": " + what +
                                        " got a non-finite vector " + detail::Text(v) +
                                        "; ignored");
  return false;
}

glm::vec3 PhysicsBody::Velocity() const {
  // A body that is still pending has no valid handle yet, so it reports the saved value.
  return world_ != nullptr && handle_.Valid() ? world_->BodyVelocity(*this, false) : savedVelocity_;
}

glm::vec3 PhysicsBody::AngularVelocity() const {
  return world_ != nullptr && handle_.Valid() ? world_->BodyVelocity(*this, true)
                                              : savedAngularVelocity_;
}

void PhysicsBody::SetVelocity(const glm::vec3& velocity) {
  if (!CheckFinite("SetVelocity", velocity)) return;
  // Frozen world axes are zeroed before the value is stored or passed on: (3, 4, 5) with
  // freezePositionY set becomes (3, 0, 5).
  const glm::vec3 kept(freezePositionX ? 0.0f : velocity.x, freezePositionY ? 0.0f : velocity.y,
                       freezePositionZ ? 0.0f : velocity.z);
  if (world_ != nullptr && handle_.Valid())
    world_->SetBodyVelocity(*this, kept, false);
  else
    savedVelocity_ = kept;
}

void PhysicsBody::SetAngularVelocity(const glm::vec3& angularVelocity) {
  if (!CheckFinite("SetAngularVelocity", angularVelocity)) return;
  const glm::vec3 kept(freezeRotationX ? 0.0f : angularVelocity.x,
                       freezeRotationY ? 0.0f : angularVelocity.y,
                       freezeRotationZ ? 0.0f : angularVelocity.z);
  if (world_ != nullptr && handle_.Valid())
    world_->SetBodyVelocity(*this, kept, true);
  else
    savedAngularVelocity_ = kept;
}

void PhysicsBody::AddForce(const glm::vec3& force, ForceMode mode) {
  if (!CheckFinite("AddForce", force)) return;
  // Unlike a velocity, a push on an inactive body is dropped, not saved. The handle is not tested,
  // so an active body that is still pending does collect pushes.
  if (world_ == nullptr || !IsActiveAndEnabled() || isKinematic) return;
  if (force == glm::vec3(0.0f)) return;  // a zero push must not keep a body awake
  // A bad mass was reported when the body entered the world; it simulates as 1 kg.
  const float m = mass > 0.0f && detail::IsFinite(mass) ? mass : 1.0f;
  // Rates and one-off changes are summed apart. With a mass of 2, a Force of 10 adds 5 to
  // linearRate_, and an Impulse of 10 adds 5 to linearChange_.
  switch (mode) {
    case ForceMode::Force:
      linearRate_ += force / m;
      break;
    case ForceMode::Acceleration:
      linearRate_ += force;
      break;
    case ForceMode::Impulse:
      linearChange_ += force / m;
      break;
    case ForceMode::VelocityChange:
      linearChange_ += force;
      break;
  }
  hasPush_ = true;
}

void PhysicsBody::AddTorque(const glm::vec3& torque, ForceMode mode) {
  if (!CheckFinite("AddTorque", torque)) return;
  if (world_ == nullptr || !IsActiveAndEnabled() || isKinematic) return;
  if (torque == glm::vec3(0.0f)) return;
  // Force and Impulse torques are kept undivided in their own sums, because turning them into
  // angular acceleration takes the body's inertia, not just its mass.
  switch (mode) {
    case ForceMode::Force:
      torque_ += torque;
      break;
    case ForceMode::Acceleration:
      angularRate_ += torque;
      break;
    case ForceMode::Impulse:
      angularImpulse_ += torque;
      break;
    case ForceMode::VelocityChange:
      angularChange_ += torque;
      break;
  }
  hasPush_ = true;
}

void PhysicsBody::AddExplosionForce(float strength, const glm::vec3& centre, float radius,
                                    float upwardsModifier, ForceMode mode) {
  if (!detail::IsFinite(strength) || !detail::IsFinite(centre) || !detail::IsFinite(radius) ||
      !detail::IsFinite(upwardsModifier) || radius <= 0.0f) {
    if (Object().GetScene() != nullptr)
      Object().GetScene()->GetLog().Error(
          detail::Describe(*this, "PhysicsBody") +
          ": AddExplosionForce needs finite values and a radius > 0, got strength " +
          detail::Text(strength) + ", centre " + detail::Text(centre) + ", radius " +
          detail::Text(radius) + ", upwards modifier " + detail::Text(upwardsModifier) +
          "; ignored");
    return;
  }
  const glm::vec3 position = GetTransform().Position();
  const float distance = glm::length(position - centre);
  // Written as a negation so that a NaN distance is rejected too; a body exactly at the radius
  // gets nothing.
  if (!(distance < radius)) return;
  // Lowering the centre tilts the push upwards, while the falloff still uses the true distance.
  // Centre at the origin, body at (3, 0, 0), modifier 4, strength 10, radius 6: direction (0.6,
  // 0.8, 0), falloff 0.5, push (3, 4, 0).
  glm::vec3 direction = position - (centre - glm::vec3(0.0f, upwardsModifier, 0.0f));
  const float length = glm::length(direction);
  // A body at the lowered centre has no direction to normalise, so it is pushed straight up
  // instead of dividing by zero.
  direction = length > 1e-6f ? direction / length : glm::vec3(0.0f, 1.0f, 0.0f);
  AddForce(direction * (strength * (1.0f - distance / radius)), mode);
}

bool PhysicsBody::IsSleeping() const {
  // A body without a valid handle counts as awake.
  return world_ != nullptr && handle_.Valid() && world_->BodySleeping(*this);
}

void PhysicsBody::WakeUp() {
  if (world_ != nullptr && handle_.Valid()) world_->WakeBody(*this);
}

}  // namespace engine
