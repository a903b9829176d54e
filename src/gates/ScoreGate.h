#pragma once
// Counting gates: a gate stands in the path of the balls, acts on a limited
// number of them (its budget), shows that budget (or its factor) on a label and
// hides itself once the budget is used up.
//
// The gates only count, label and hide themselves. Spawning and removing balls
// is the gameplay manager's job: for every ball that enters a gate's trigger
// volume it skips a gate whose `isDestroyed` is set, calls OnBallCollide, and
// then applies the effect, so the ball that uses up the budget still gets it.
//
// The level calls Init once when it is built (decrease gates, then increase,
// then multiply gates) and OnReset at every restart.

#include <string>

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/TriggerType.h"

namespace engine {
class TextLabel;
class Transform;
}  // namespace engine

/// Base of the three counting gates. Not registered on its own: a level places
/// an Increaser, a Multiplyer or a Decreaser.
class ScoreGate : public engine::Component {
 public:
  // ---- editor-set
  /// Kind of the gate, for the reader of the data; the ball's dispatch goes by
  /// the layer of the trigger volume and nothing reads this field. Written
  /// "gateType" in the data, because a component entry's "type" key already
  /// names the component type.
  TriggerType type = TriggerType::IncreaseGate;
  /// Budget restored by every reset. Increase and multiply gates: how many
  /// balls the gate acts on (values below 1 act on one ball). Decrease gate:
  /// minus the number of balls it removes (-5 removes five; values above -1
  /// remove one).
  int defaultScore = 1;
  /// The main label: the remaining budget, or the factor of a multiply gate
  /// (required).
  engine::TextLabel* tmp = nullptr;

  template <class V>
  void Fields(V& v) {
    v("gateType", type);
    v("defaultScore", defaultScore);
    v("tmp", tmp, engine::kRequired);
  }

  // ---- run-time state (read by the gameplay manager)
  /// Current budget: counts down toward 0 (increase, multiply) or up toward 0
  /// (decrease).
  int score = 0;
  /// True once the budget is used up; the gameplay manager then ignores the gate.
  bool isDestroyed = false;

  /// Once, when the level is built: reports missing references (one error line
  /// each) and resets the gate through the virtual OnReset, so every kind
  /// starts with its own labels.
  virtual void Init();
  /// A ball entered the volume of a gate that is not used up; called before the
  /// gameplay manager applies the effect. Base: nothing.
  virtual void OnBallCollide();
  /// Restart: the gate is visible again with its full budget on its label.
  virtual void OnReset();

  /// Marks the gate used up and hides its object (with it the label and the
  /// trigger volume, which then stops reporting balls).
  void Disactivate();

 protected:
  /// Writes `text` to a label; a missing label was reported by Init.
  static void SetLabel(engine::TextLabel* label, const std::string& text);
  /// One error line for each required reference that is missing.
  virtual void CheckReferences();
};

/// Adds a ball for each ball that enters, `defaultScore` times (at least once).
/// Labels: "+" on `extraText` and the remaining count on `tmp`; the count never
/// shows 0, because the gate hides itself as the last ball passes.
class Increaser final : public ScoreGate {
 public:
  // ---- editor-set
  /// Spawn-push tuning that the game does not apply (kept with the data).
  engine::Transform* spawnPoint = nullptr;
  /// The second label, showing "+" (required).
  engine::TextLabel* extraText = nullptr;
  float spawnForceMin = 0.0f;
  float spawnPoseMax = 0.0f;
  float pushForce = 0.0f;
  glm::vec3 SpawnDirection{0.0f};

  template <class V>
  void Fields(V& v) {
    ScoreGate::Fields(v);
    v("spawnPoint", spawnPoint);
    v("extraText", extraText, engine::kRequired);
    v("spawnForceMin", spawnForceMin);
    v("spawnPoseMax", spawnPoseMax);
    v("pushForce", pushForce);
    v("SpawnDirection", SpawnDirection);
  }

  void OnBallCollide() override;
  void OnReset() override;

 protected:
  void CheckReferences() override;
};

/// Turns each ball that enters into `multiplyer` balls (the ball itself plus
/// `multiplyer` - 1 new ones one unit below `spawnPoint`), `defaultScore` times
/// (at least once). The label always reads "X" and the factor.
class Multiplyer final : public ScoreGate {
 public:
  // ---- editor-set
  /// Balls that leave for each ball that enters (1 or less: no new balls).
  int multiplyer = 2;
  /// New balls appear one unit below its height (required).
  engine::Transform* spawnPoint = nullptr;
  /// Spawn-push tuning that the game does not apply (kept with the data).
  float spawnForceMin = 0.0f;
  float spawnPoseMax = 0.0f;
  float pushForce = 0.0f;
  glm::vec3 SpawnDirection{0.0f};

  template <class V>
  void Fields(V& v) {
    ScoreGate::Fields(v);
    v("multiplyer", multiplyer);
    v("spawnPoint", spawnPoint, engine::kRequired);
    v("spawnForceMin", spawnForceMin);
    v("spawnPoseMax", spawnPoseMax);
    v("pushForce", pushForce);
    v("SpawnDirection", SpawnDirection);
  }

  void OnBallCollide() override;
  void OnReset() override;

 protected:
  void CheckReferences() override;
};

/// Removes each ball that enters, -`defaultScore` times (at least once). The
/// label shows the negative remaining count: -3, -2, -1, then the gate hides.
class Decreaser final : public ScoreGate {
 public:
  template <class V>
  void Fields(V& v) {
    ScoreGate::Fields(v);
  }

  void OnBallCollide() override;
};
