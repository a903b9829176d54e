#pragma once
// The final pipe: the end of a level. The gameplay manager calls
// OnBallCollected for every ball that enters the pipe's trigger volume; the
// pipe counts it against the level's target, shows "count/target", flashes,
// lowers the last stage's camera limiter with the fill and, once enough balls
// have arrived, raises its floor. The answer is true from the ball that
// reaches the target on, and the gameplay manager then wins the level.

#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {
class AnimationController;
class CollisionShape;
class Material;
class ParticleEffect;
class SkinnedRenderer;
class TextLabel;
class Transform;
}  // namespace engine

class FinalPipe final : public engine::Component {
 public:
  /// Animation state played for every ball.
  static constexpr const char* kBallComeState = "OnBallCome";

  // ---- editor-set
  /// The pipe's floor, raised as balls pile up (required).
  engine::Transform* floor = nullptr;
  /// Kept with the data; nothing reads it.
  engine::CollisionShape* Flowtrigger = nullptr;
  /// The camera limiter of the pipe's stage; sinks by up to `maxCameraStep` (required).
  engine::Transform* cameraLimiter = nullptr;
  /// Plays "OnBallCome" for every ball (optional).
  engine::AnimationController* anim = nullptr;
  /// Puffs for every ball (optional).
  engine::ParticleEffect* onBallComeParticle = nullptr;
  /// The light ray, whose own material's "_TintColor" flashes for every ball (optional).
  engine::SkinnedRenderer* lightRayRenderer = nullptr;
  /// Resting and flash tint of the light ray.
  engine::Color LightRayTintColor1{1.0f, 1.0f, 1.0f, 0.25f};
  engine::Color LightRayTintColor2{1.0f, 1.0f, 1.0f, 0.8f};
  /// Shows "count/target" (required).
  engine::TextLabel* scoreText = nullptr;
  /// Collected balls from which the floor rises.
  float floorShiftStartCount = 0.0f;
  /// How far the camera limiter sinks when the pipe is full, metres.
  float maxCameraStep = 0.0f;
  /// Floor rise, metres, per `floorLiftRate` balls above `floorShiftStartCount`.
  float floorStep = 0.0f;
  /// Balls per `floorStep` of rise; must not be 0 (a 0 keeps the floor still
  /// and is reported once).
  float floorLiftRate = 1.0f;

  template <class V>
  void Fields(V& v) {
    using engine::kRequired;
    v("floor", floor, kRequired);
    v("Flowtrigger", Flowtrigger);
    v("cameraLimiter", cameraLimiter, kRequired);
    v("anim", anim);
    v("onBallComeParticle", onBallComeParticle);
    v("lightRayRenderer", lightRayRenderer);
    v("LightRayTintColor1", LightRayTintColor1);
    v("LightRayTintColor2", LightRayTintColor2);
    v("scoreText", scoreText, kRequired);
    v("floorShiftStartCount", floorShiftStartCount);
    v("maxCameraStep", maxCameraStep);
    v("floorStep", floorStep);
    v("floorLiftRate", floorLiftRate);
  }

  // ---- run-time state
  /// The number of balls that wins the level, set by Init.
  int maxBallScore = 0;
  /// Balls counted since the last reset (not capped at the target).
  int ballsCollected = 0;

  /// Once, when the level is built, with the level's last stage score: records
  /// the start positions of floor and limiter, takes the light ray's own
  /// material, then resets.
  void Init(int score);
  /// Restart: count 0, "0/target", floor and limiter at their start. Flashes
  /// under way finish on their own.
  void OnReset();
  /// Counts one ball (after the caller marked it collected): flash, limiter,
  /// floor, label. True when the count has reached the target, for this ball
  /// and every later one.
  [[nodiscard]] bool OnBallCollected();
  /// The per-ball feedback: the "OnBallCome" animation, the particles (a
  /// calmer puff with the player's reduced motion), and a half-second flash of
  /// the light ray. Flashes of quick balls overlap.
  void ShowFX();
  /// How full the pipe is: balls counted over the target, 0..1 (a target of 0
  /// is full at once).
  [[nodiscard]] float Fill() const;

  void OnDestroyed() override;

 private:
  void ShowCount();

  engine::Material* lightRayMat = nullptr;
  glm::vec3 cameraLimiterStartPose{0.0f};
  glm::vec3 FloorStartPose{0.0f};
};
