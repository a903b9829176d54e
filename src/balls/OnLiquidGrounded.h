#pragma once
// Drives the animation flag "IsGrounded" while its object touches the ground
// (an object tagged "Ground").

#include "engine/render/Animation.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class OnLiquidGrounded final : public engine::Component {
 public:
  /// The controller whose "IsGrounded" follows the contact; when left empty,
  /// the controller on the same object.
  engine::AnimationController* FluidAnimator = nullptr;

  template <class V>
  void Fields(V& v) {
    v("FluidAnimator", FluidAnimator);
  }

  void OnStart() override;
  void OnContactBegin(const engine::Contact& contact) override;
  void OnContactEnd(const engine::Contact& contact) override;
};
