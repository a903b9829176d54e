/*
 * Computes each pose from a rest position and scale recorded in OnCreate, so repeated motion does
 * not add up to drift. UiAppear drives its Apply with a tween from 0 to 1 and lands at rest; UiBob
 * drives its own from frame time, from 0 to 1 and back. Both ask the player's reduced-motion
 * setting: UiAppear when an entrance starts, UiBob each frame.
 */
#include "ui/UiMotion.h"

#include <algorithm>
#include <cmath>

#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Fast start, soft end: 0.5 gives 1 - 0.125 = 0.875.
float OutCubic(float t) {
  const float u = 1.0f - t;
  return 1.0f - u * u * u;
}

// Overshoots by about 10 % before settling: a card that lands with a bounce.
float OutBack(float t) {
  // Exactly 0 at t = 0 and 1 at t = 1; halfway it is already past the end, at about 1.088.
  constexpr float c = 1.70158f;
  const float u = t - 1.0f;
  return 1.0f + (c + 1.0f) * u * u * u + c * u * u;
}

}  // namespace

// ------------------------------------------------------------ UiAppear

void UiAppear::OnCreate() {
  rect_ = GetComponent<engine::UiRect>();
  if (rect_ == nullptr)
    GetScene().GetLog().Error("UiAppear on \"" + Object().Name() +
                              "\": the object has no UiRect; it only fades");
  if (rect_) restPosition_ = rect_->GetAnchoredPosition();
  restScale_ = GetTransform().LocalScale();
  restAlpha_.clear();
  // One entry for each slot of `fade`, with 1 for an empty slot, so both lists share their
  // indices.
  for (const engine::UiImage* image : fade) restAlpha_.push_back(image ? image->color.a : 1.0f);
}

void UiAppear::Apply(float p) {
  progress_ = p;
  // With reduced motion an entrance only fades: no slide, no growth.
  if (rect_) rect_->SetAnchoredPosition(restPosition_ + (calm_ ? glm::vec2(0.0f) : offset * (1.0f - OutCubic(p))));
  if (fromScale != 1.0f) {
    // With fromScale 0.8, p = 0.5 gives 0.8 + 0.2 * 1.088, about 1.018: slightly too large before
    // it settles at 1.
    const float s = calm_ ? 1.0f : fromScale + (1.0f - fromScale) * OutBack(p);
    GetTransform().SetLocalScale({restScale_.x * s, restScale_.y * s, restScale_.z});
  }
  for (std::size_t i = 0; i < fade.size() && i < restAlpha_.size(); ++i)
    if (fade[i]) fade[i]->color.a = restAlpha_[i] * std::clamp(p, 0.0f, 1.0f);
}

void UiAppear::Play() {
  tween_.Kill();
  const auto* settings = GetScene().Find<engine::PlayerSettings>();
  calm_ = engine::ReducedMotion(settings);
  const float scale = engine::MotionScale(settings);
  if (!(duration > 0.0f)) {
    Apply(1.0f);
    return;
  }
  // Takes the start pose at once, so the element does not flash at rest while the delay runs.
  Apply(0.0f);
  // Linear, because Apply bends the progress itself for slide and scale; an eased tween would
  // curve them twice.
  tween_ = GetScene()
               .Tweens()
               .To<float>([this] { return progress_; }, [this](float p) { Apply(p); }, 1.0f, duration * scale)
               .SetEase(engine::Ease::Linear)
               .SetDelay(delay * scale)
               .SetLink(this);
}

void UiAppear::OnActivate() {
  Play();
}

void UiAppear::OnDeactivate() {
  // Back at rest, so the next entrance and the scene data agree.
  tween_.Kill();
  Apply(1.0f);
}

void UiAppear::OnDestroyed() {
  tween_.Kill();
}

// ------------------------------------------------------------ UiBob

void UiBob::OnCreate() {
  rect_ = GetComponent<engine::UiRect>();
  // A bob that only pulses its scale needs no rectangle, so it is no error then.
  if (rect_ == nullptr && offset != glm::vec2(0.0f))
    GetScene().GetLog().Error("UiBob on \"" + Object().Name() +
                              "\": the object has no UiRect to move");
  if (rect_) restPosition_ = rect_->GetAnchoredPosition();
  restScale_ = GetTransform().LocalScale();
  // The period is a divisor and the fmod modulus; 0 would turn the pose into NaN.
  if (!(period > 0.0f)) {
    GetScene().GetLog().Error("UiBob on \"" + Object().Name() +
                              "\": period must be > 0; using 1 s");
    period = 1.0f;
  }
}

void UiBob::Apply(float s) {
  if (rect_) rect_->SetAnchoredPosition(restPosition_ + offset * s);
  if (scalePulse != 0.0f) {
    const float k = 1.0f + scalePulse * s;
    GetTransform().SetLocalScale({restScale_.x * k, restScale_.y * k, restScale_.z});
  }
}

void UiBob::OnActivate() {
  time_ = 0.0f;
  Apply(0.0f);
}

void UiBob::OnDeactivate() {
  Apply(0.0f);
}

void UiBob::OnFrameStep() {
  // Asked each frame, so flipping the switch takes effect while the hint is on screen.
  if (engine::ReducedMotion(GetScene().Find<engine::PlayerSettings>())) {
    // Reduced motion: the element rests where the scene put it.
    time_ = 0.0f;
    Apply(0.0f);
    return;
  }
  time_ = std::fmod(time_ + GetScene().GetTime().Delta(), period);
  // With period 1.2 this gives 0 at 0 s, 0.5 at 0.3 s, 1 at 0.6 s and 0.5 again at 0.9 s, with no
  // speed at either end.
  Apply((1.0f - std::cos(2.0f * kPi * time_ / period)) * 0.5f);
}
