#pragma once
// The gameplay hub: takes each level over, routes every ball event by the
// layer of the trigger volume, advances stages and signals win and loss.

#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <vector>

#include "balls/BallController.h"
#include "balls/BallPull.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/CameraController.h"
#include "game/LevelInitialization.h"
#include "game/TriggerType.h"

class Floater;
class GameFeedback;
class Level;
class LevelInfo;

/// One in the game scene. A ball that enters a volume on a gate layer calls
/// OnBallTrigger with the volume's transform; `triggerTypesByLayer` turns the
/// volume's layer into a TriggerType and the type picks one of five handlers.
///
/// While the player steers, each frame step also keeps the level from getting
/// stuck: a ball that leaves the level's bounds (LevelInfo::bounds) is taken
/// out of play as a decrease gate takes it, and once the balls left (with
/// everything the gates can still add, see Reach.h) are too few for the
/// current elastic gate, a later one or the final pipe, the level is lost.
///
/// Bad data never faults: a layer missing from the table, or a volume whose
/// transform is not a key of its kind's map, is ignored with one error line
/// naming the object.
class GamePlayManager final : public engine::Component {
 public:
  BallController* ballController = nullptr;
  CameraController* cam = nullptr;
  BallPull* ballPull = nullptr;
  /// Layer number of a trigger volume → the kind of gate behind it.
  std::map<int, TriggerType> triggerTypesByLayer;
  /// Hears and feels the gates, elastic gates and the pipe (optional).
  GameFeedback* feedback = nullptr;

  template <class V>
  void Fields(V& v) {
    v("ballController", ballController, engine::kRequired);
    v("cam", cam, engine::kRequired);
    v("ballPull", ballPull, engine::kRequired);
    v("triggerTypesByLayer", triggerTypesByLayer);
    v("feedback", feedback);
  }

  using Handler = void (GamePlayManager::*)(engine::Transform&, Floater&);

  /// Once at start-up: keeps the game-end callback (true: won, false: no ball
  /// left; it may come several times per level), builds the dispatch table and
  /// the callback records, and initialises the pool.
  void Init(std::function<void(bool)> onGameFinish);
  /// Takes a freshly instantiated level over (stage 0).
  void LevelInit(Level& lvl);
  /// Player input on or off.
  void StartListen(bool val);
  /// Puts the level in play back to its start.
  void OnReset();

  /// A ball entered a volume on a gate layer.
  void OnBallTrigger(engine::Transform& obj, Floater& ball);
  /// The acceleration of the mega-flow zone on `zone` (zero for an unknown zone).
  [[nodiscard]] glm::vec3 GetIgnoreForce(engine::Transform& zone);

  // The handlers, each with (volume, ball).
  void AddBall(engine::Transform& obstacle, Floater& floater);
  void MultiplyBall(engine::Transform& obstacle, Floater& floater);
  void onBallKill(engine::Transform& obstacle, Floater& floater);
  void OnBallCollected(engine::Transform& pipe, Floater& ball);
  void OnBallFinish(engine::Transform& tr, Floater& ball);
  /// An elastic gate burst: releases the held balls and opens the next stage.
  void OnStageComplete();

  void CheckForgottenBalls() {}
  void ListenBalls() {}

  /// The out-of-bounds and out-of-reach rules, while the player steers.
  void OnFrameStep() override;

  [[nodiscard]] int StageIndex() const { return stageIndex; }
  [[nodiscard]] Level* CurrentLevel() const { return curLevel; }
  [[nodiscard]] LevelInfo* Info() const { return levelinfo; }
  [[nodiscard]] const LevelInitialization& Initialization() const { return levelInitialization; }

 private:
  void SetCameraLimiter(int stage);
  void Unknown(engine::Transform& volume, const char* kind);
  /// Takes a ball out of play (back to the pool if it came from there); the
  /// last one loses the level.
  void RemoveBall(Floater& ball);
  void RemoveStrays();
  /// True once no goal left can be reached (see Reach.h).
  [[nodiscard]] bool OutOfReach() const;

  int stageIndex = 0;
  Level* curLevel = nullptr;
  LevelInfo* levelinfo = nullptr;
  LevelInitialization levelInitialization;
  std::map<TriggerType, Handler> actionsByTrigger;
  std::function<void(bool)> onGameFinish;
  // Balls that have entered the final pipe (collected there for good).
  std::vector<const Floater*> atPipe;
  // The out-of-reach loss is signalled once per level start or reset.
  bool outOfReach = false;
  std::vector<Floater*> strays;  // scratch of RemoveStrays
};
