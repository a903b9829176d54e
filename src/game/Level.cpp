/*
 * Readies a loaded level for play, puts it back to its start, and fills its part lists when a
 * template is baked. Init hands out the ball targets, initialises the moving obstacles and then
 * builds the LevelInfo record, which points back into this component's own lists. OnReset works
 * through the same lists and leaves the record as it is. EditorInit is the authoring side: it
 * walks the hierarchy and stores what it finds, and Init relies on lists filled beforehand.
 */
#include "game/Level.h"

#include <string>

#include "engine/scene/Scene.h"

LevelInfo& Level::Init(const LevelInitialization& levelInit) {
  engine::Log& log = GetScene().GetLog();
  for (std::size_t i = 0; i < elasticGates.size(); ++i) {
    if (elasticGates[i] == nullptr) continue;
    if (i < stageScores.size()) {
      // With stageScores {10, 20, 50} and two gates, gate 0 gets 10, gate 1 gets 20 and the pipe
      // below takes the last entry, 50.
      elasticGates[i]->Init(stageScores[i]);
    } else {
      // Too few stage scores: the gate still works, with a target of one ball.
      log.Error("Level \"" + Object().Name() + "\": no stage score for elastic gate " +
                std::to_string(i));
      elasticGates[i]->Init(1);
    }
  }
  if (finalPipe != nullptr) {
    if (stageScores.empty()) log.Error("Level \"" + Object().Name() + "\": stageScores is empty");
    finalPipe->Init(stageScores.empty() ? 1 : stageScores.back());
  } else {
    log.Error("Level \"" + Object().Name() + "\": no final pipe");
  }
  for (MovingObject* moving : movingObjects)
    if (moving) moving->Init();
  // Replaces the record of an earlier Init, whose references then dangle.
  info = std::make_unique<LevelInfo>(levelInit, finalPipe, balls, megaFlows, KillObstacles,
                                     starsPoints, elasticGates, decreasers, increasers, multiplyers,
                                     waveManager);
  // Measured last, once the obstacles, score gates and balls have been initialised.
  info->bounds = MeasureCourse(Object()).Grown(kBoundsMargin);
  return *info;
}

void Level::OnReset() {
  for (ElasticGate* gate : elasticGates)
    if (gate) gate->OnReset();
  for (Decreaser* gate : decreasers)
    if (gate) gate->OnReset();
  for (Increaser* gate : increasers)
    if (gate) gate->OnReset();
  for (Multiplyer* gate : multiplyers)
    if (gate) gate->OnReset();
  for (MovingObject* moving : movingObjects)
    if (moving) moving->OnReset();
  if (finalPipe) finalPipe->OnReset();
}

namespace {
// Hierarchy order (parent before children, components in their order),
// skipping every object that is not active itself or under an inactive
// parent. Works on live objects and on template prototypes alike.
template <class T>
void Gather(const engine::SceneObject& object, std::vector<T*>& out) {
  if (!object.ActiveSelf()) return;
  for (const auto& c : object.Components())
    if (T* found = dynamic_cast<T*>(c.get())) out.push_back(found);
  for (const auto& child : object.Children()) Gather(*child, out);
}
template <class T>
std::vector<T*> Gather(const engine::SceneObject& root) {
  std::vector<T*> found;
  Gather(root, found);
  return found;
}
template <class T>
T* First(const engine::SceneObject& root) {
  std::vector<T*> found = Gather<T>(root);
  return found.empty() ? nullptr : found.front();
}
}  // namespace

void Level::EditorInit() {
  const engine::SceneObject& root = Object();
  waveManager = First<WaveManager>(root);
  balls = Gather<Floater>(root);
  megaFlows = Gather<MegaFlow>(root);
  KillObstacles = Gather<KillObstacle>(root);
  finalPipe = First<FinalPipe>(root);
  // Hierarchy order becomes stage order here, so moving a gate among its siblings changes which
  // stageScores entry it gets.
  elasticGates = Gather<ElasticGate>(root);
  decreasers = Gather<Decreaser>(root);
  multiplyers = Gather<Multiplyer>(root);
  increasers = Gather<Increaser>(root);
  movingObjects = Gather<MovingObject>(root);
}
