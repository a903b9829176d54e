#pragma once
// The per-level lookup record: starting balls, the final pipe, every part by
// the transform of its own object, and the camera limiter of each stage.

#include <unordered_map>
#include <vector>

#include "game/Course.h"
#include "game/LevelInitialization.h"

namespace engine {
class Transform;
}
class Floater;
class MegaFlow;
class KillObstacle;
class Decreaser;
class Increaser;
class Multiplyer;
class ElasticGate;
class FinalPipe;
class WaveManager;

/// Built once per level instance by Level::Init and valid for the instance's
/// life (a restart keeps it). The maps are keyed by transform identity. It
/// shares the level's lists and parts; it owns its maps, `activeBalls` and
/// `camLimiters`.
class LevelInfo {
 public:
  /// Initialises the score gates (decrease, increase, multiply, in that order)
  /// and the starting balls, and indexes everything.
  LevelInfo(const LevelInitialization& levelInit, FinalPipe* finalPipe,
            const std::vector<Floater*>& floaters, const std::vector<MegaFlow*>& Mflows,
            const std::vector<KillObstacle*>& KillObstacles, const std::vector<int>& starsPoints,
            const std::vector<ElasticGate*>& gates, const std::vector<Decreaser*>& decreasers,
            const std::vector<Increaser*>& increasers, const std::vector<Multiplyer*>& multiplyers,
            WaveManager* waveManager);

  /// The starting balls, in the level's order (the ball controller keeps this list).
  std::vector<Floater*> activeBalls;
  FinalPipe* finalPipe = nullptr;
  std::unordered_map<engine::Transform*, Floater*> ballCollection;
  std::unordered_map<engine::Transform*, MegaFlow*> megaFlowsCollection;
  std::unordered_map<engine::Transform*, KillObstacle*> killObstacleCollection;
  std::unordered_map<engine::Transform*, Decreaser*> decreaserCollection;
  std::unordered_map<engine::Transform*, Increaser*> increaseCollection;
  std::unordered_map<engine::Transform*, Multiplyer*> multiplyCollection;
  std::unordered_map<engine::Transform*, ElasticGate*> gatesCollection;
  const std::vector<int>* starsPoints = nullptr;
  const std::vector<ElasticGate*>* elasticGates = nullptr;
  /// Entry i bounds the camera in stage i: each elastic gate's limiter, then
  /// the final pipe's. These are the parts' own objects, so they move with the fill.
  std::vector<engine::Transform*> camLimiters;
  WaveManager* waveManager = nullptr;
  /// Where balls may be: the course (every collision shape of the level, as
  /// built) grown by Level::kBoundsMargin. A ball outside is out of play.
  CourseBox bounds;
};
