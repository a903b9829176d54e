#pragma once
// The game camera: sinks with the lowest ball, never below the stage's limiter.

#include <glm/vec3.hpp>

#include "balls/BallController.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

/// On the camera object. Every late frame step, once the lowest ball in play is
/// below the `offset` height, the camera glides (critically damped) to `offset`
/// above that ball, or above the current stage's limiter when the ball is
/// lower than it. Only the camera's height changes.
class CameraController final : public engine::Component {
 public:
  /// World height below which the lowest ball is followed, and the camera's
  /// height above the followed point, m.
  float offset = 4.0f;
  /// Source of the lowest ball (required).
  BallController* controller = nullptr;
  /// Smooth time of the glide, s.
  float smoothTime = 0.3f;

  template <class V>
  void Fields(V& v) {
    v("offset", offset);
    v("controller", controller, engine::kRequired);
    v("smoothTime", smoothTime);
  }

  /// The camera limiter of the current stage (set by the gameplay manager).
  engine::Transform* BottomLimiter = nullptr;

  /// Level start: remembers `startPose` and jumps there.
  void OnLevelInit(const glm::vec3& startPose);
  void SetLimiter(engine::Transform* bottomLimiter) { BottomLimiter = bottomLimiter; }
  /// Restart: jumps back to the level's start position (the glide's velocity is kept).
  void OnReset();

  [[nodiscard]] const glm::vec3& Velocity() const { return velocity; }

  void OnCreate() override;
  void OnLateFrameStep() override;

 private:
  [[nodiscard]] engine::Transform& Tr();

  glm::vec3 velocity{0.0f};
  glm::vec3 startPose{0.0f};
  engine::Transform* tr = nullptr;
};
