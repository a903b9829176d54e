#pragma once
// Small motion components that make the screens ease instead of pop: an
// entrance played whenever an element is shown, and a gentle loop for hints.
// They only move, scale and fade the rectangle they sit on; they change no
// game state, so a panel behaves the same with or without them.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class UiImage;
class UiRect;
}  // namespace engine

/// Plays an entrance each time its object becomes active: the rectangle on
/// the same object slides in from `offset` (canvas units from where the scene
/// puts it), grows from `fromScale` with a small overshoot, and each image of
/// `fade` fades in to its own alpha. Hidden mid-way, the element goes straight
/// to rest. With the player's reduced motion the entrance only fades, in
/// engine::PlayerSettings::kReducedMotionScale of the time.
class UiAppear final : public engine::Component {
 public:
  glm::vec2 offset{0.0f, 0.0f};
  /// Start scale (1: no scaling).
  float fromScale = 1.0f;
  /// Seconds; 0 shows the element at rest at once.
  float duration = 0.35f;
  /// Seconds before the entrance starts (the element waits at its start state).
  float delay = 0.0f;
  std::vector<engine::UiImage*> fade;

  template <class V>
  void Fields(V& v) {
    v("offset", offset);
    v("fromScale", fromScale);
    v("duration", duration);
    v("delay", delay);
    v("fade", fade);
  }

  /// Starts the entrance again from its start state.
  void Play();
  [[nodiscard]] bool Playing() const { return tween_.IsActive(); }

  void OnCreate() override;
  void OnActivate() override;
  void OnDeactivate() override;
  void OnDestroyed() override;

 private:
  /// Places everything at entrance progress `p` (0 start, 1 rest).
  void Apply(float p);

  engine::UiRect* rect_ = nullptr;
  glm::vec2 restPosition_{0.0f};
  glm::vec3 restScale_{1.0f};
  std::vector<float> restAlpha_;
  float progress_ = 1.0f;
  bool calm_ = false;  // this entrance plays with reduced motion
  engine::TweenHandle tween_;
};

/// Moves its rectangle back and forth between where the scene puts it and
/// `offset` from there, easing at both ends, and breathes its scale by
/// `scalePulse`: a hand that shows how to drag, a hint that pulses. With the
/// player's reduced motion it rests where the scene puts it.
class UiBob final : public engine::Component {
 public:
  glm::vec2 offset{0.0f, 0.0f};
  /// Extra scale at the far end (0.08: eight per cent larger).
  float scalePulse = 0.0f;
  /// Seconds for a full there-and-back; must be > 0.
  float period = 1.2f;

  template <class V>
  void Fields(V& v) {
    v("offset", offset);
    v("scalePulse", scalePulse);
    v("period", period);
  }

  void OnCreate() override;
  void OnActivate() override;
  void OnDeactivate() override;
  void OnFrameStep() override;

 private:
  void Apply(float s);

  engine::UiRect* rect_ = nullptr;
  glm::vec2 restPosition_{0.0f};
  glm::vec3 restScale_{1.0f};
  float time_ = 0.0f;
};
