/*
 * On each late frame step, takes the lowest ball's height, or the limiter's when that is higher,
 * and eases the transform towards that point plus the offset, while level start and reset set the
 * position directly from a stored pose.
 */
#include "game/CameraController.h"

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "engine/core/SmoothDamp.h"
#include "engine/scene/Scene.h"

void CameraController::OnCreate() {
  tr = &GetTransform();
}

engine::Transform& CameraController::Tr() {
  // The game manager may start a level before this creation hook has run.
  if (tr == nullptr) tr = &GetTransform();
  return *tr;
}

void CameraController::OnLevelInit(const glm::vec3& pose) {
  startPose = pose;
  Tr().SetPosition(pose);
}

void CameraController::OnReset() {
  Tr().SetPosition(startPose);
}

void CameraController::OnLateFrameStep() {
  if (controller == nullptr) return;
  const Floater* lowest = controller->DetectLowestBall();
  if (lowest == nullptr) return;
  const float y = lowest->GetTransform().Position().y;
  // Written as a negation so that a NaN height also leaves the camera still.
  if (!(y < offset)) return;
  float h = y;
  if (BottomLimiter != nullptr) {
    const float limit = BottomLimiter->Position().y;
    // With offset 4, a limit of -10 and a ball at -12, the target height is -6.
    if (!(y > limit)) h = limit;
  }
  engine::Transform& t = Tr();
  const glm::vec3 current = t.Position();
  const glm::vec3 target{current.x, h + offset, current.z};
  t.SetPosition(
      engine::SmoothDamp(current, target, velocity, smoothTime, GetScene().GetTime().Delta()));
}
