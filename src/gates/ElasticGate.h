#pragma once
// The elastic gate: a stretchy membrane that closes the bottom of one stage.
//
// Every ball that enters the gate's trigger volume (on the gate's own object)
// is collected and counted by the gameplay manager, which then calls
// OnBallCollected. Each call restarts a one-second chase of the stretch
// fraction toward the new fill (collected / target). The fraction drives
// everything that shows: the membrane's stretch blend shape, its three colours,
// the collision pieces moving toward their end poses, the stage's camera
// limiter sinking and the label rising. When the target is reached the
// gameplay manager calls CrushGate: for one more second the membrane stretches
// to full, then it bursts into debris, its collision vanishes so the balls fall
// on, and the stage callback runs.
//
// States: whole (filling) -> breaking (1 s, `isBroken`) -> burst. OnReset
// returns to whole from any state.

#include <functional>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class CollisionShape;
class Material;
class MeshShape;
class PhysicsBody;
class SkinnedRenderer;
class TextLabel;
class Transform;
}  // namespace engine

class ElasticGate final : public engine::Component {
 public:
  /// Index of the membrane's stretch blend shape (index 0 is not the stretch).
  static constexpr int kStretchShape = 1;
  /// Seconds of every stretch and crush tween.
  static constexpr float kTweenSeconds = 1.0f;

  // ---- editor-set
  /// Blend-shape weight of the membrane at full stretch.
  float maxElastic = 1.0f;
  /// The stage's camera limiter; sinks by up to `maxCameraStep` with the fill (required).
  engine::Transform* cameraLimiter = nullptr;
  /// The membrane; blend shape 1 is its stretch (required).
  engine::SkinnedRenderer* elasticTr = nullptr;
  /// Kept with the data; nothing reads it.
  float textPoseIncreaser = 0.0f;
  /// The label's transform, raised with the fill (required).
  engine::Transform* textTr = nullptr;
  /// Shows how many balls are still needed (required).
  engine::TextLabel* scoreText = nullptr;
  /// Debris pieces, hidden under `brokenPlanksparent` until the burst.
  std::vector<engine::PhysicsBody*> brokenRb;
  /// The label's local height at full fill (required).
  engine::Transform* maxTextPose = nullptr;
  /// Kept with the data; nothing reads it.
  engine::MeshShape* meshCol = nullptr;
  /// Enabled while the gate is whole, disabled at the burst (required).
  engine::CollisionShape* col = nullptr;
  /// Colours of the membrane by stretch fraction: "_Color", "_HColor", "_SColor".
  engine::Gradient mainC;
  engine::Gradient HighlightC;
  engine::Gradient ShadowC;
  /// How far the camera limiter sinks at full fill, metres.
  float maxCameraStep = 0.0f;
  /// The membrane's collision pieces, on which the balls rest.
  std::vector<engine::Transform*> colliders;
  /// For each collider at the same index, the pose it takes at full fill.
  std::vector<engine::Transform*> endColTr;
  /// Parent of the collision pieces; present while the gate is whole (required).
  engine::Transform* colliderParent = nullptr;
  /// Strength of the explosion push on the debris.
  float explosionPlankForce = 0.0f;
  /// Parent of the debris; its world position is the explosion centre (required).
  engine::Transform* brokenPlanksparent = nullptr;

  template <class V>
  void Fields(V& v) {
    using engine::kRequired;
    v("maxElastic", maxElastic);
    v("cameraLimiter", cameraLimiter, kRequired);
    v("elasticTr", elasticTr, kRequired);
    v("textPoseIncreaser", textPoseIncreaser);
    v("textTr", textTr, kRequired);
    v("scoreText", scoreText, kRequired);
    v("brokenRb", brokenRb);
    v("maxTextPose", maxTextPose, kRequired);
    v("meshCol", meshCol);
    v("col", col, kRequired);
    v("mainC", mainC);
    v("HighlightC", HighlightC);
    v("ShadowC", ShadowC);
    v("maxCameraStep", maxCameraStep);
    v("colliders", colliders);
    v("endColTr", endColTr);
    v("colliderParent", colliderParent, kRequired);
    v("explosionPlankForce", explosionPlankForce);
    v("brokenPlanksparent", brokenPlanksparent, kRequired);
  }

  // ---- run-time state (the gameplay manager counts `ballsCollected`)
  /// The stage target, set by Init.
  int maxBallScore = 0;
  /// Balls counted since the last reset.
  int ballsCollected = 0;
  /// From CrushGate until the next reset; a broken gate ignores further balls.
  bool isBroken = false;

  /// Once, when the level is built, with the stage's target: records the start
  /// poses of collision pieces, limiter, label and debris, takes the membrane's
  /// own material and hides the debris. Shows the template's own look until the
  /// first ball arrives.
  void Init(int score);
  /// Restart: whole, empty, everything at its recorded start; a running stretch
  /// or crush tween is stopped.
  void OnReset();
  /// After the caller counted one more ball into `ballsCollected`: updates the
  /// label and restarts the stretch chase toward the new fill. True when the
  /// target is reached; false (and nothing changes) while broken.
  [[nodiscard]] bool OnBallCollected();
  /// Counts one ball itself, then OnBallCollected (for callers that do not count).
  [[nodiscard]] bool AddScore();
  /// Breaks the gate: stretch to full over one second, then burst and call
  /// `onCrashComplete` (kept even when the gate is already broken).
  void CrushGate(std::function<void()> onCrashComplete);

  /// The animated stretch fraction, 0..1, that drives every visible effect.
  [[nodiscard]] float LastProcent() const { return lastProcent; }
  /// How full the gate is: balls counted over the target, 0..1 (the fraction
  /// the stretch is chasing; a target of 0 is full at once).
  [[nodiscard]] float Fill() const;
  /// True once the membrane has burst (until the next reset).
  [[nodiscard]] bool HasBurst() const { return burst; }

  void OnDestroyed() override;

 private:
  /// Applies stretch fraction `procentValue` to membrane, colours, limiter,
  /// collision pieces and label; a fraction of 1 bursts the gate.
  void RefreshMesh(float procentValue);
  /// Places each collision piece between its start and end pose.
  void LerpCol(float delta);
  /// The burst: collision and membrane go, the debris fly.
  void CrushGateUpdater();
  /// A tween of the stretch fraction to `target` over one second.
  engine::TweenHandle TweenTo(float target);
  [[nodiscard]] std::size_t ColliderCount() const;
  [[nodiscard]] std::size_t PlankCount() const;
  static void SetActive(engine::Transform* t, bool active);

  float startTextPose = 0.0f;
  float textPosedifference = 0.0f;
  engine::Material* mat = nullptr;
  std::vector<glm::vec3> plankPoses;
  std::vector<glm::quat> plankRotes;
  glm::vec3 cameraLimiterStartPose{0.0f};
  std::vector<glm::vec3> StartColPoses;
  std::vector<glm::quat> startColRotes;
  float lastProcent = 0.0f;
  engine::TweenHandle curveTween;
  engine::TweenHandle debrisTimer;  // hides the planks once they have tumbled away
  std::function<void()> onCrashComplete;
  bool initialised = false;
  bool burst = false;
};
