#pragma once
// The player's control: the gravity value and the list of balls in play.

#include <glm/vec2.hpp>
#include <memory>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class Floater;
namespace engine {
class OverrideBlock;
}

/// Owns the gravity value (in [-1, 1], 1 at every level start and reset) and
/// the balls in play. While listening, each frame turns the vertical pointer
/// movement into a change of the value and pushes the value to every ball in
/// play that is not collected. While the scene's time is paused it takes no
/// input, and a press that was down during the pause steers nothing after
/// it either, until it lifts.
///
/// Registered with an early execution order: its creation hook makes the
/// shared override block, which the game manager's creation hook (building the
/// first level) already hands to every ball.
class BallController final : public engine::Component {
 public:
  /// Sensitivity: the value changes by Δy · frame time · changeSpeed for a
  /// pointer movement of Δy screen pixels (up raises it).
  float changeSpeed = 0.01f;

  template <class V>
  void Fields(V& v) {
    v("changeSpeed", changeSpeed);
  }

  // ---- run-time state read by others
  float gravityValue = 1.0f;
  /// Balls in play, in the order they were added.
  std::vector<Floater*> activeBalls;

  /// A level was built: `balls` (the level record's own list, kept by
  /// reference for resets) become the balls in play at value 1.
  void OnLevelInit(std::vector<Floater*>& balls);
  /// Input on or off; shows every ball's trail either way.
  void StartListen(bool val);
  /// Sets the collected mark of every ball in play (false releases a stage).
  void SetComplete(bool val);
  /// Pushes the value to every ball in play that is not collected.
  void ControlBalls();
  /// The level restarts: the level's own balls, reset, in their order; value 1;
  /// not listening.
  void OnReset();
  /// Kills `floater` and takes it out of play; false when no ball is left.
  [[nodiscard]] bool OnBallKill(Floater& floater);
  /// Puts a spawned ball in play and marks it active.
  void AddBall(Floater& ball);
  /// A drag period on every ball in play.
  void EnableDrag();
  /// The active ball lowest in world y (ties: the earlier one); the first ball
  /// when none is active; nullptr when no ball is in play.
  [[nodiscard]] Floater* DetectLowestBall() const;

  [[nodiscard]] bool IsListening() const { return isListening; }
  [[nodiscard]] engine::OverrideBlock* SharedBlock() const { return property.get(); }

  BallController();
  ~BallController() override;
  void OnCreate() override;
  void OnFrameStep() override;

 private:
  bool isListening = false;
  std::unique_ptr<engine::OverrideBlock> property;
  std::vector<Floater*>* startBalls = nullptr;
  glm::vec2 mousePos{0.0f};
  // The pointer was down when a pause ended: that press belongs to the card
  // over the game, and steers nothing until it lifts.
  bool pressHeldOver = false;
};
