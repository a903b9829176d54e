/*
 * Sets one animation flag from contact events: touching an object tagged Ground turns it on and
 * the end of such a contact turns it off, while contacts without a controller or another object
 * are ignored.
 */
#include "balls/OnLiquidGrounded.h"

#include "engine/physics/CollisionShape.h"
#include "engine/scene/SceneObject.h"

namespace {
constexpr const char* kGroundTag = "Ground";
constexpr const char* kFlag = "IsGrounded";
}  // namespace

void OnLiquidGrounded::OnStart() {
  if (FluidAnimator == nullptr) FluidAnimator = GetComponent<engine::AnimationController>();
}

void OnLiquidGrounded::OnContactBegin(const engine::Contact& contact) {
  if (FluidAnimator && contact.other && contact.other->CompareTag(kGroundTag))
    FluidAnimator->SetBool(kFlag, true);
}

void OnLiquidGrounded::OnContactEnd(const engine::Contact& contact) {
  if (FluidAnimator && contact.other && contact.other->CompareTag(kGroundTag))
    FluidAnimator->SetBool(kFlag, false);
}
