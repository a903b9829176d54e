#pragma once
// One ball of the stream: answers the gravity value, floats on the water,
// is pushed by flows, and reports the gate volumes it enters.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "balls/FloaterInitialization.h"
#include "engine/core/Color.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/Effects.h"
#include "engine/render/MeshComponents.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class WaveManager;
namespace engine {
class PhysicsWorld;
}

/// Trigger layers a ball reacts to (see OnTriggerEnter).
namespace ball_layers {
inline constexpr int kWater = 8;
inline constexpr int kForwardFlow = 9;
inline constexpr int kReverseFlow = 10;
inline constexpr int kMegaFlow = 12;
/// Gate layers: every entry is reported to the gameplay manager.
inline constexpr int kGates[] = {13, 14, 17, 18, 19};
/// Leaving a volume on this layer releases a collected ball.
inline constexpr int kRelease = 14;
[[nodiscard]] constexpr bool IsGate(int layer) {
  for (int g : kGates)
    if (g == layer) return true;
  return false;
}
}  // namespace ball_layers

/// A ball. Level balls are placed in a level template and reset to their
/// placed pose on restart; pooled balls (`isPoolable`) come from the BallPull.
///
/// Per physics step, while `isActive`: the flow-strip push, then either the
/// mega-flow acceleration, or (collected) nothing of its own, or buoyancy in
/// the water and the player's control outside it. Per frame step (active or
/// not): the drag period and the vertical speed bound.
class Floater final : public engine::Component {
 public:
  // ---- editor-set
  /// The ball's body. Without one the ball still counts, colours and reports
  /// gates but no force reaches it (Init reports it once).
  engine::PhysicsBody* rb = nullptr;
  /// Depth below the floating surface at which buoyancy reaches full strength, m (> 0).
  float depthBeforeSubMerge = 0.5f;
  /// Full buoyancy as a multiple of the world gravity (above 1 lifts the ball).
  float dsiplacementAmount = 2.0f;
  /// World height of the floating surface's baseline, m.
  float startP = 0.0f;
  /// The streak behind the ball; its start colour follows the gravity value.
  engine::Trail* trail = nullptr;
  /// Colours by gravity value: t = (value + 1) / 2, so -1 reads t = 0.
  engine::Gradient gradColor;
  /// Set on the pool's ball template; level balls are cleared by OnLevelInit.
  bool isPoolable = false;
  /// Rate of the free rise and fall outside the water: the vertical
  /// acceleration is value · speed · step length (m/s² at value 1 = speed · 0.02).
  float speed = 500.0f;
  /// Sideways push factor of a flow strip (the push is 10 · ExFMulty at value 1).
  float ExFMulty = 1.0f;
  /// The renderer of the ball's mesh; it receives the colour overrides.
  engine::MeshRenderer* mrr = nullptr;

  template <class V>
  void Fields(V& v) {
    v("rb", rb);
    v("depthBeforeSubMerge", depthBeforeSubMerge);
    v("dsiplacementAmount", dsiplacementAmount);
    v("startP", startP);
    v("trail", trail);
    v("gradColor", gradColor);
    v("isPoolable", isPoolable);
    v("speed", speed);
    v("ExFMulty", ExFMulty);
    v("mrr", mrr);
  }

  // ---- run-time state that the game reads and sets
  /// The ball's own transform (set by Init).
  engine::Transform* tr = nullptr;
  /// The value in force on this ball; -1 while collected.
  float gravityValue = 1.0f;
  /// Takes part in play: forces, triggers, colour updates.
  bool isActive = false;
  /// Inside a mega-flow zone.
  bool onMegaFlow = false;
  /// Held by an elastic gate or the final pipe.
  bool isCollected = false;
  /// Counted by the final pipe (cleared by a reset or a new spawn): the
  /// liquid draws it apart, as a sphere in the pipe's pile.
  bool inFinalPipe = false;
  /// Bound of the vertical speed, m/s (negative): -5 at creation, -20 after Init.
  float maxNegativeYSpeed = -5.0f;
  /// Sideways push factor of the flow strip the ball is in; 0 outside.
  float ExtraForce = 0.0f;

  /// Once per ball, by the level (level balls) or the pool. The third argument
  /// is not used (callers pass false). Switches the physics world to reusing
  /// one contact report.
  void Init(const FloaterInitialization& info, WaveManager* waveManager, bool isPoolable);
  /// Replaces the water surface (nullptr: no water).
  void SetWaveManager(WaveManager* waveManager);
  /// Marks a level ball and records its placed local pose; makes it active.
  void OnLevelInit();
  /// Shows the trail (play starts or stops).
  void OnStartListining();
  /// Applies a gravity value and recolours the ball through `block` (the shared
  /// override block, remembered) when the value differs from the last one.
  void SetGravity(float val, engine::OverrideBlock* block);
  /// Takes the ball out of play; a level ball also hides its object.
  void Kill();
  /// Back to the state before play (a level ball to its placed pose, active;
  /// a pooled ball inactive).
  void OnReset();
  /// A 0.1 s spell of drag 10; does nothing while one runs.
  void EnableDrag();
  void DisableDrag();
  /// Ends a running drag period when due (part of the frame step).
  void TimeDrag();
  /// Starts a drag period and makes the ball active; `force` is not applied.
  void OnSpawn(const glm::vec3& force);
  void Activate() { isActive = true; }
  /// The free rise and fall outside the water (part of the physics step).
  void Control();
  void CollectBall() { isCollected = true; }

  [[nodiscard]] bool IsFloating() const { return isFloating; }
  [[nodiscard]] bool IsDragging() const { return isDragging; }
  [[nodiscard]] WaveManager* GetWaveManager() const { return waveManager; }

  void OnPhysicsStep() override;
  void OnFrameStep() override;
  void OnTriggerEnter(engine::CollisionShape& other) override;
  void OnTriggerExit(engine::CollisionShape& other) override;

 private:
  void Recolour(float t);
  [[nodiscard]] float WorldGravityY() const;

  WaveManager* waveManager = nullptr;
  bool isFloating = false;
  glm::vec3 startPose{0.0f};
  glm::quat startRot{1.0f, 0.0f, 0.0f, 0.0f};
  FloaterInitialization::MegaFlowQuery getMegaFlow;
  glm::vec3 megaFlowForce{0.0f};
  FloaterInitialization::TriggerCallback OnBallTrigger;
  engine::OverrideBlock* property = nullptr;
  float lastGravVal = 0.0f;
  bool isDragging = false;
  float timeDrag = 0.0f;
  // A ball collected before any override block reached it could not colour
  // itself; it does so as soon as a block arrives.
  bool colourPending = false;
  engine::PhysicsWorld* world = nullptr;
};
