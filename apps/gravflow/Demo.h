#pragma once
// Small components for the demo scene: they move, tween and log, so a
// headless run shows the frame loop at work.

#include <string>

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class ComponentRegistry;
}

namespace gravflow {

/// Turns its object at a constant rate (degrees per second about x, y, z).
class Spinner final : public engine::Component {
 public:
  glm::vec3 degreesPerSecond{0.0f, 90.0f, 0.0f};
  template <class V>
  void Fields(V& v) {
    v("degreesPerSecond", degreesPerSecond);
  }
  void OnFrameStep() override;
};

/// Moves its object up and down around its start height.
class Bobber final : public engine::Component {
 public:
  float amplitude = 0.5f;  ///< metres
  float period = 2.0f;     ///< seconds
  template <class V>
  void Fields(V& v) {
    v("amplitude", amplitude);
    v("period", period);
  }
  void OnStart() override;
  void OnPhysicsStep() override;

 private:
  glm::vec3 start_{0.0f};
  double time_ = 0.0;
};

/// Tweens its object's scale up to `peak` and back, `times` times, logging
/// "<name> pulse N" on the info channel after each.
class Pulse final : public engine::Component {
 public:
  float peak = 1.5f;
  float duration = 0.5f;  ///< seconds for one way
  int times = 3;
  template <class V>
  void Fields(V& v) {
    v("peak", peak);
    v("duration", duration);
    v("times", times);
  }
  void OnStart() override;
  void OnDeactivate() override { tween_.Kill(); }

 private:
  void Beat();
  int done_ = 0;
  engine::TweenHandle tween_;
};

/// Logs "<name> frame N" every `every` frames.
class Heartbeat final : public engine::Component {
 public:
  int every = 60;
  template <class V>
  void Fields(V& v) {
    v("every", every);
  }
  void OnFrameStep() override;

 private:
  int frames_ = 0;
};

void RegisterDemoComponents(engine::ComponentRegistry& registry);

}  // namespace gravflow
