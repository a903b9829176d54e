/*
 * Applies the rules of a level while balls move through it. A ball entering a volume arrives in
 * OnBallTrigger, which picks a handler by layer; the handler finds its gate by the volume's
 * transform and updates the gate, the pool and the ball controller. Init must come before
 * LevelInit, which hands the level the callback records built there. stageIndex ties the camera
 * limiter to the elastic gate in play. Each frame, strays are removed before the balls left are
 * weighed against the goals, and wins and losses both leave through onGameFinish.
 */
#include "game/GamePlayManager.h"

#include <algorithm>
#include <string>

#include "balls/BallController.h"
#include "balls/BallPull.h"
#include "balls/Floater.h"
#include "balls/MegaFlow.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/scene/Scene.h"
#include "game/CameraController.h"
#include "game/GameFeedback.h"
#include "game/Level.h"
#include "game/Reach.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/ScoreGate.h"

namespace {
// Matches by the address of the transform, not its contents, so a copy of a registered transform
// is not found. A miss gives null, which the callers report through Unknown.
template <class Map>
auto Lookup(const Map& map, engine::Transform& key) -> typename Map::mapped_type {
  auto it = map.find(&key);
  return it == map.end() ? nullptr : it->second;
}

// A spawned ball jumps from the pool to its place: no streak across the screen.
void Place(Floater& ball, const glm::vec3& p) {
  ball.GetTransform().SetPosition(p);
  if (ball.trail) ball.trail->Clear();
}
}  // namespace

void GamePlayManager::Init(std::function<void(bool)> gameFinish) {
  onGameFinish = std::move(gameFinish);
  actionsByTrigger = {
      {TriggerType::IncreaseGate, &GamePlayManager::AddBall},
      {TriggerType::DecreaseGate, &GamePlayManager::onBallKill},
      {TriggerType::CollectGate, &GamePlayManager::OnBallCollected},
      {TriggerType::FinishGate, &GamePlayManager::OnBallFinish},
      {TriggerType::MultiplyGate, &GamePlayManager::MultiplyBall},
  };
  // Both callbacks capture this, so the manager must stay at one address for as long as a ball can
  // call them. The level and the pool receive the same record.
  FloaterInitialization floaterInit(
      [this](engine::Transform& obj, Floater& ball) { OnBallTrigger(obj, ball); },
      [this](engine::Transform& zone) { return GetIgnoreForce(zone); });
  levelInitialization = LevelInitialization(floaterInit, [this] { OnStageComplete(); });
  if (ballPull) ballPull->Init(floaterInit);
}

void GamePlayManager::LevelInit(Level& lvl) {
  curLevel = &lvl;
  stageIndex = 0;
  atPipe.clear();
  outOfReach = false;
  // levelinfo points at an object that the level's Init returns by reference; nothing is copied
  // here, and the lines below all read from it.
  levelinfo = &lvl.Init(levelInitialization);
  GetScene().GetLog().Info(std::to_string(levelinfo->activeBalls.size()));
  if (ballPull) ballPull->InitOnLevel(levelinfo->waveManager);
  if (ballController) ballController->OnLevelInit(levelinfo->activeBalls);
  if (cam) {
    if (lvl.camPose) cam->OnLevelInit(lvl.camPose->Position());
    SetCameraLimiter(0);
  }
}

// A stage without a limiter of its own passes null to the camera: with two limiters, stages 0 and
// 1 get theirs and stage 2 gets null.
void GamePlayManager::SetCameraLimiter(int stage) {
  if (cam == nullptr || levelinfo == nullptr) return;
  const auto& limiters = levelinfo->camLimiters;
  cam->SetLimiter(stage >= 0 && stage < static_cast<int>(limiters.size())
                      ? limiters[static_cast<std::size_t>(stage)]
                      : nullptr);
}

void GamePlayManager::StartListen(bool val) {
  if (ballController) ballController->StartListen(val);
}

void GamePlayManager::OnReset() {
  if (ballController) ballController->OnReset();
  if (ballPull) ballPull->OnReset();
  if (curLevel) curLevel->OnReset();
  stageIndex = 0;
  // Balls noted at the pipe in the last try would otherwise still be left out of the moving count,
  // and a set outOfReach would silence the loss in the next try.
  atPipe.clear();
  outOfReach = false;
  if (cam) {
    cam->OnReset();
    SetCameraLimiter(0);
  }
}

void GamePlayManager::Unknown(engine::Transform& volume, const char* kind) {
  GetScene().GetLog().Error("GamePlayManager: trigger volume \"" + volume.Object().Name() +
                            "\" on layer " + std::to_string(volume.Object().Layer()) +
                            " is not a " + kind + " of the level; ball ignored");
}

// An unmapped layer is logged even when no level is loaded. The levelinfo check after it covers
// all five handlers, which use levelinfo without testing it.
void GamePlayManager::OnBallTrigger(engine::Transform& obj, Floater& ball) {
  const int layer = obj.Object().Layer();
  auto type = triggerTypesByLayer.find(layer);
  if (type == triggerTypesByLayer.end()) {
    GetScene().GetLog().Error("GamePlayManager: trigger volume \"" + obj.Object().Name() +
                              "\" is on layer " + std::to_string(layer) +
                              ", which triggerTypesByLayer does not map; ball ignored");
    return;
  }
  if (levelinfo == nullptr) return;
  if (auto handler = actionsByTrigger.find(type->second); handler != actionsByTrigger.end())
    (this->*(handler->second))(obj, ball);
}

glm::vec3 GamePlayManager::GetIgnoreForce(engine::Transform& zone) {
  MegaFlow* flow = levelinfo ? Lookup(levelinfo->megaFlowsCollection, zone) : nullptr;
  if (flow == nullptr) {
    Unknown(zone, "mega-flow zone");
    return glm::vec3(0.0f);
  }
  return flow->flowForce;
}

// The gate takes the hit and gives its feedback before a ball is requested, so an empty pool still
// uses the gate but adds nothing. The new ball starts 3 units below the one that entered: from y =
// 10 it appears at y = 7.
void GamePlayManager::AddBall(engine::Transform& obstacle, Floater& floater) {
  Increaser* gate = Lookup(levelinfo->increaseCollection, obstacle);
  if (gate == nullptr) return Unknown(obstacle, "increase gate");
  if (gate->isDestroyed) return;
  gate->OnBallCollide();
  if (feedback) feedback->GateHit(TriggerType::IncreaseGate);
  Floater* b = ballPull ? ballPull->GetFromPool() : nullptr;
  if (b == nullptr) return;
  Place(*b, floater.GetTransform().Position() - glm::vec3(0.0f, 3.0f, 0.0f));
  ballController->AddBall(*b);
  b->EnableDrag();
  b->isActive = true;
}

void GamePlayManager::MultiplyBall(engine::Transform& obstacle, Floater& floater) {
  Multiplyer* gate = Lookup(levelinfo->multiplyCollection, obstacle);
  if (gate == nullptr) return Unknown(obstacle, "multiply gate");
  if (gate->isDestroyed) return;
  gate->OnBallCollide();
  if (feedback) feedback->GateHit(TriggerType::MultiplyGate);
  const glm::vec3 p = floater.GetTransform().Position();
  const glm::vec3 v = floater.rb ? floater.rb->Velocity() : glm::vec3(0.0f);
  floater.EnableDrag();
  // The row lies 1 unit below the gate's spawn point, or below the entering ball if the gate has
  // none.
  const float rowY = (gate->spawnPoint ? gate->spawnPoint->Position().y : p.y) - 1.0f;
  // The entering ball counts as one of the result: a multiplyer of 3 runs i = 0 and 1 and adds two
  // balls, while 1 or less adds none. The new balls stand 1 unit apart along x, starting at the
  // entering ball's x, and take over its velocity. If the pool runs dry, the row just ends early.
  for (int i = 0; i <= gate->multiplyer - 2; ++i) {
    Floater* b = ballPull ? ballPull->GetFromPool() : nullptr;
    if (b == nullptr) return;
    Place(*b, {p.x + static_cast<float>(i), rowY, p.z});
    ballController->AddBall(*b);
    b->EnableDrag();
    b->isActive = true;
    if (b->rb) b->rb->SetVelocity(v);
  }
}

void GamePlayManager::onBallKill(engine::Transform& obstacle, Floater& floater) {
  Decreaser* gate = Lookup(levelinfo->decreaserCollection, obstacle);
  if (gate == nullptr) return Unknown(obstacle, "decrease gate");
  if (gate->isDestroyed) return;
  gate->OnBallCollide();
  if (feedback) feedback->GateHit(TriggerType::DecreaseGate);
  RemoveBall(floater);
}

void GamePlayManager::RemoveBall(Floater& ball) {
  if (ball.isPoolable && ballPull) ballPull->SetToPool(ball);
  // Pooled balls are used again at the same address, so an entry left here would make a respawned
  // ball look as if it were already in the pipe.
  std::erase(atPipe, &ball);
  // A false result from the controller is taken as the loss of the last ball.
  if (!ballController->OnBallKill(ball)) {
    if (onGameFinish) onGameFinish(false);
    GetScene().GetLog().Info("GameOver Zero");
  }
}

// isCollected lets a ball count only once, however often it touches the membrane. It is set after
// the lookup, so a ball hitting an unknown volume stays free.
void GamePlayManager::OnBallCollected(engine::Transform& pipe, Floater& ball) {
  if (ball.isCollected) return;
  ElasticGate* gate = Lookup(levelinfo->gatesCollection, pipe);
  if (gate == nullptr) return Unknown(pipe, "elastic gate");
  ball.isCollected = true;
  gate->ballsCollected += 1;
  // A broken gate counts the ball but no longer gives under it.
  if (feedback && !gate->isBroken) feedback->MembraneFilled(gate->Fill());
  // The burst feedback and the stage change sit in the callback, so they wait until CrushGate runs
  // it.
  if (gate->OnBallCollected())
    gate->CrushGate([this] {
      if (feedback) feedback->MembraneBurst();
      OnStageComplete();
    });
}

void GamePlayManager::OnBallFinish(engine::Transform& /*tr*/, Floater& ball) {
  ball.isCollected = true;
  ball.inFinalPipe = true;
  // A ball that enters the volume again is not listed twice. Being listed takes it out of the
  // moving count in OutOfReach.
  if (std::find(atPipe.begin(), atPipe.end(), &ball) == atPipe.end()) atPipe.push_back(&ball);
  FinalPipe* pipe = levelinfo->finalPipe;
  if (pipe == nullptr) return;
  const bool full = pipe->OnBallCollected();
  if (feedback) feedback->PipeFilled(pipe->Fill());
  if (full && onGameFinish) onGameFinish(true);
}

void GamePlayManager::OnStageComplete() {
  if (levelinfo == nullptr) return;
  // With three limiters the stages run from 0 to 2; a call at stage 2 returns before it releases
  // balls or moves the camera.
  if (stageIndex >= static_cast<int>(levelinfo->camLimiters.size()) - 1) return;
  ballController->SetComplete(false);
  stageIndex += 1;
  SetCameraLimiter(stageIndex);
}

void GamePlayManager::OnFrameStep() {
  if (levelinfo == nullptr || ballController == nullptr || !ballController->IsListening()) return;
  RemoveStrays();
  if (!outOfReach && OutOfReach()) {
    outOfReach = true;
    if (onGameFinish) onGameFinish(false);
    GetScene().GetLog().Info("GameOver Unreachable");
  }
}

// Strays are gathered first and removed afterwards, because RemoveBall goes through the controller
// and may change the list being walked. Only x and y are tested, so depth never makes a ball a
// stray.
void GamePlayManager::RemoveStrays() {
  const CourseBox& bounds = levelinfo->bounds;
  if (bounds.Empty()) return;
  strays.clear();
  for (Floater* ball : ballController->activeBalls)
    if (ball->isActive && !bounds.Contains(glm::vec2(ball->GetTransform().Position())))
      strays.push_back(ball);
  for (Floater* ball : strays) RemoveBall(*ball);
}

bool GamePlayManager::OutOfReach() const {
  const FinalPipe* pipe = levelinfo->finalPipe;
  if (pipe == nullptr) return false;
  int free = 0;  // balls the player still steers
  int moving = 0;  // balls not in the pipe: free ones and those an elastic gate holds
  // With 3 loose balls, 2 held by an elastic gate and 4 in the pipe, free is 3 and moving is 5.
  for (const Floater* ball : ballController->activeBalls) {
    if (!ball->isActive) continue;
    if (!ball->isCollected) ++free;
    if (std::find(atPipe.begin(), atPipe.end(), ball) == atPipe.end()) ++moving;
  }
  const int gain = MaxGain(curLevel->increasers, curLevel->multiplyers);
  const std::vector<ElasticGate*>& gates = curLevel->elasticGates;
  for (std::size_t i = static_cast<std::size_t>(std::max(stageIndex, 0)); i < gates.size(); ++i) {
    const ElasticGate* gate = gates[i];
    if (gate == nullptr || gate->isBroken) continue;
    // The gate in play fills only from free balls (the ones it holds are
    // counted); later gates can count on every ball that is not in the pipe.
    const bool current = static_cast<int>(i) == stageIndex;
    // A gate in play that wants 10 and holds 4 needs 6 more; a later gate needs its full score.
    // One gate out of reach is enough to lose.
    const int need = gate->maxBallScore - (current ? gate->ballsCollected : 0);
    if (need > Reachable(current ? free : moving, gain)) return true;
  }
  return pipe->maxBallScore - pipe->ballsCollected > Reachable(moving, gain);
}
