/*
 * Keeps one gravity value and the list of balls in play, and hands the value with one shared
 * override block to the uncollected ones. OnLevelInit takes over a level's balls, StartListen
 * opens the input, and OnFrameStep turns pointer movement into a new value that ControlBalls
 * pushes out. The balls are borrowed, and the list given to OnLevelInit must stay alive because
 * OnReset reads it again.
 */
#include "balls/BallController.h"

#include <algorithm>

#include "balls/Floater.h"
#include "engine/render/Material.h"
#include "engine/scene/Scene.h"

BallController::BallController() = default;
// Defined here because the header only declares OverrideBlock, and the unique_ptr needs the full
// type to delete it.
BallController::~BallController() = default;

void BallController::OnCreate() {
  property = std::make_unique<engine::OverrideBlock>();
}

void BallController::OnLevelInit(std::vector<Floater*>& balls) {
  startBalls = &balls;
  gravityValue = 1.0f;
  // A copy, so that kills and added balls leave the level's own list intact for OnReset.
  activeBalls = balls;
  ControlBalls();
}

void BallController::StartListen(bool val) {
  isListening = val;
  // Play may start in the middle of a frame whose press this step has already
  // missed: measure the drag from where the pointer is now, not from a stale
  // position.
  if (val) mousePos = GetScene().GetInput().PointerPosition();
  for (Floater* ball : activeBalls) ball->OnStartListining();
}

void BallController::SetComplete(bool val) {
  for (Floater* ball : activeBalls) ball->isCollected = val;
}

void BallController::ControlBalls() {
  engine::OverrideBlock* block = property.get();
  for (Floater* ball : activeBalls)
    if (!ball->isCollected) ball->SetGravity(gravityValue, block);
}

void BallController::OnReset() {
  activeBalls.clear();
  if (startBalls != nullptr)
    for (Floater* ball : *startBalls) {
      ball->OnReset();
      activeBalls.push_back(ball);
    }
  gravityValue = 1.0f;
  ControlBalls();
  isListening = false;
}

bool BallController::OnBallKill(Floater& floater) {
  floater.Kill();
  // A ball that is not in play is still killed; erasing keeps the order of the rest.
  if (auto it = std::find(activeBalls.begin(), activeBalls.end(), &floater);
      it != activeBalls.end())
    activeBalls.erase(it);
  return !activeBalls.empty();
}

void BallController::AddBall(Floater& ball) {
  activeBalls.push_back(&ball);
  ball.isActive = true;
}

void BallController::EnableDrag() {
  for (Floater* ball : activeBalls) ball->EnableDrag();
}

Floater* BallController::DetectLowestBall() const {
  if (activeBalls.empty()) return nullptr;
  Floater* candidate = activeBalls.front();
  float lowest = 100000.0f;
  for (Floater* ball : activeBalls) {
    if (!ball->isActive) continue;
    const float y = ball->GetTransform().Position().y;
    // Strictly lower, so a tie keeps the earlier ball.
    if (y < lowest) {
      lowest = y;
      candidate = ball;
    }
  }
  return candidate;
}

void BallController::OnFrameStep() {
  if (!isListening) return;
  engine::Input& input = GetScene().GetInput();
  if (GetScene().GetTime().Paused()) {
    // Taken anew each paused frame, so a press that lifts before the pause ends is not held over.
    pressHeldOver = input.PointerHeld() || input.PointerPressed();
    return;
  }
  if (!input.PointerHeld()) pressHeldOver = false;
  if (input.PointerPressed() && !pressHeldOver) mousePos = input.PointerPosition();
  if (input.PointerHeld() && !pressHeldOver) {
    const glm::vec2 p = input.PointerPosition();
    const float dy = p.y - mousePos.y;
    // With changeSpeed 0.01, 100 pixels in a 0.02 s frame add 0.02, so 0.99 would reach 1.01 and
    // is held at 1.
    gravityValue = std::min(
        1.0f, std::max(-1.0f, gravityValue + dy * GetScene().GetTime().Delta() * changeSpeed));
    mousePos = p;
  }
  ControlBalls();
}
