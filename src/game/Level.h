#pragma once
// A level: the root component of a level template.

#include <memory>
#include <string>
#include <vector>

#include "balls/Floater.h"
#include "balls/MegaFlow.h"
#include "balls/WaveManager.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/LevelInfo.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/KillObstacle.h"
#include "gates/MovingObject.h"
#include "gates/ScoreGate.h"

/// Knows the level's parts and builds its LevelInfo. Stage i ends at elastic
/// gate i and the last stage at the final pipe; `stageScores` holds the ball
/// target of each.
///
/// The part lists are stored with the template: `gravflow levels bake FILE`
/// fills them from the hierarchy (EditorInit) and `gravflow levels check`
/// validates them. Every list but `movingObjects` must be present in the file.
class Level final : public engine::Component {
 public:
  /// How far beyond its course (see Course.h) a ball may go before it is out
  /// of play, metres: past every wall, well off screen.
  static constexpr float kBoundsMargin = 1.5f;

  std::vector<Floater*> balls;
  std::vector<MegaFlow*> megaFlows;
  std::vector<KillObstacle*> KillObstacles;
  /// Entry i is the target of elastic gate i; the last entry the final pipe's.
  std::vector<int> stageScores;
  /// Kept for the level record; nothing in the game reads the values.
  std::vector<int> starsPoints;
  FinalPipe* finalPipe = nullptr;
  /// In stage order.
  std::vector<ElasticGate*> elasticGates;
  std::vector<Decreaser*> decreasers;
  std::vector<Increaser*> increasers;
  std::vector<MovingObject*> movingObjects;
  std::vector<Multiplyer*> multiplyers;
  /// Its position is the camera's start position.
  engine::Transform* camPose = nullptr;
  WaveManager* waveManager = nullptr;
  /// The designer's note: what the level teaches or tests. Nothing in the
  /// game reads it; `gravflow levels check` prints it.
  std::string about;
  /// One line for the player on the start screen (the default line when empty).
  std::string hint;

  // The lists are not required by the loader, so that `levels bake` can load
  // a template whose lists are still empty; `levels check` insists on them.
  template <class V>
  void Fields(V& v) {
    v("balls", balls);
    v("megaFlows", megaFlows);
    v("KillObstacles", KillObstacles);
    v("stageScores", stageScores);
    v("starsPoints", starsPoints);
    v("finalPipe", finalPipe);
    v("elasticGates", elasticGates);
    v("decreasers", decreasers);
    v("increasers", increasers);
    v("movingObjects", movingObjects);
    v("multiplyers", multiplyers);
    v("camPose", camPose, engine::kRequired);
    v("waveManager", waveManager);
    v("about", about);
    v("hint", hint);
  }

  /// Once per instance: gives every elastic gate and the final pipe its
  /// target, initialises moving obstacles, and builds the record (kept in the
  /// level; the reference stays valid for the instance's life) with the
  /// level's bounds measured as it stands. Only `levelInit.floaterInit` is used.
  LevelInfo& Init(const LevelInitialization& levelInit);
  /// Restart: every gate, moving obstacle and the pipe back to their start.
  void OnReset();
  /// Authoring: fills the part lists from the active objects of the hierarchy.
  void EditorInit();

  /// The record of the last Init, or nullptr.
  [[nodiscard]] LevelInfo* Info() const { return info.get(); }

 private:
  std::unique_ptr<LevelInfo> info;
};
