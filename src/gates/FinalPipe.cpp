/*
 * Counts the balls that reach the pipe and turns the count into label text, camera limiter height,
 * floor height and a light flash. Init has to come first: it records the start heights that
 * OnReset writes back and OnBallCollected measures from. Heights are computed anew from those
 * starts and the count for each ball, so rounding does not build up. The flash runs apart from the
 * count, as chained tweens linked to the component, which OnDestroyed kills.
 */
#include "gates/FinalPipe.h"

#include <algorithm>
#include <string>

#include "engine/core/PlayerSettings.h"
#include "engine/render/Animation.h"
#include "engine/render/Effects.h"
#include "engine/render/Material.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Scene.h"
#include "gates/GateDetail.h"

using gates_detail::FillFraction;
using gates_detail::ReportError;
using gates_detail::Require;
using gates_detail::SetWorldY;

namespace {

constexpr const char* kTint = "_TintColor";
// One flash: wait, brighten, wait, fade back; 0.5 s in all.
constexpr float kFlashDelay = 0.1f;
constexpr float kFlashSeconds = 0.15f;

/// Emits a burst of `effect`; a calm one has a third of its particles at half
/// their speed (the player's reduced motion).
void Puff(engine::ParticleEffect& effect, bool calm) {
  // The effect's own settings are changed just for the call to Play and then put back. Otherwise
  // calm bursts would compound: 30 particles would become 10, then 3.
  if (!calm) return effect.Play();
  const int count = effect.count;
  const float speedMin = effect.speedMin, speedMax = effect.speedMax;
  // Integer division gives 3 for 10 particles but 0 for 1 or 2, so at least one is kept.
  effect.count = std::max(1, count / 3);
  effect.speedMin *= 0.5f;
  effect.speedMax *= 0.5f;
  effect.Play();
  effect.count = count;
  effect.speedMin = speedMin;
  effect.speedMax = speedMax;
}

}  // namespace

void FinalPipe::Init(int score) {
  Require(*this, floor, "floor (floor)");
  Require(*this, cameraLimiter, "camera limiter (cameraLimiter)");
  Require(*this, scoreText, "label (scoreText)");
  if (floorLiftRate == 0.0f) ReportError(*this, "floorLiftRate is 0; the floor will not rise");
  if (floor) FloorStartPose = floor->Position();
  if (cameraLimiter) cameraLimiterStartPose = cameraLimiter->Position();
  maxBallScore = score;
  lightRayMat = lightRayRenderer ? &lightRayRenderer->GetMaterial() : nullptr;
  // Comes last because it writes the recorded positions back and prints the target.
  OnReset();
}

void FinalPipe::OnReset() {
  ballsCollected = 0;
  ShowCount();
  if (floor) floor->SetPosition(FloorStartPose);
  if (cameraLimiter) cameraLimiter->SetPosition(cameraLimiterStartPose);
}

bool FinalPipe::OnBallCollected() {
  ShowFX();
  // Counted before Fill and the floor formula, so both include this ball.
  ballsCollected += 1;
  // A target of 0 is full at once; a negative one never fills (but is reached).
  const float p = Fill();
  // With a target of 20 and a maxCameraStep of 4, the fifth ball gives p = 0.25 and a limiter 1
  // below its start.
  SetWorldY(cameraLimiter, cameraLimiterStartPose.y - p * maxCameraStep);
  const float count = static_cast<float>(ballsCollected);
  // With start count 10, rate 5 and step 0.5, ball 10 gives no rise and ball 20 gives 2 steps, 1.0
  // above the start. Unlike the limiter, the floor goes on rising past the target.
  if (floorShiftStartCount <= count && floorLiftRate != 0.0f)
    SetWorldY(floor, FloorStartPose.y + floorStep * ((count - floorShiftStartCount) / floorLiftRate));
  ShowCount();
  return ballsCollected >= maxBallScore;
}

float FinalPipe::Fill() const {
  return FillFraction(ballsCollected, maxBallScore);
}

void FinalPipe::ShowCount() {
  if (scoreText) scoreText->SetText(std::to_string(ballsCollected) + "/" + std::to_string(maxBallScore));
}

void FinalPipe::ShowFX() {
  if (anim) (void)anim->Play(kBallComeState);
  if (onBallComeParticle)
    Puff(*onBallComeParticle, engine::ReducedMotion(GetScene().Find<engine::PlayerSettings>()));
  if (lightRayMat == nullptr) return;

  engine::TweenManager& tweens = GetScene().Tweens();
  engine::Material* material = lightRayMat;
  // Delayed callbacks hold copies of this helper, which therefore captures the material pointer by
  // value; the reference is to the scene's tween manager, not to a local object.
  auto tintTo = [&tweens, material, this](engine::Color to, engine::Ease ease) {
    return tweens
        .To<engine::Color>([material] { return material->GetColor(kTint); },
                           [material](engine::Color c) { material->SetColor(kTint, c); }, to, kFlashSeconds)
        .SetEase(ease)
        .SetLink(this);
  };
  // Every ball runs its own chain; chains of quick balls overlap.
  tweens
      .DelayedCall(kFlashDelay,
                   [this, tintTo] {
                     // Brightening starts at 0.1 s and ends at 0.25 s, the fade runs from 0.35 s
                     // to 0.5 s. Each stage is a tween of its own and needs its own link to be
                     // killed with the pipe.
                     tintTo(LightRayTintColor2, engine::Ease::OutCirc).OnComplete([this, tintTo] {
                       GetScene()
                           .Tweens()
                           .DelayedCall(kFlashDelay, [this, tintTo] { tintTo(LightRayTintColor1, engine::Ease::InCirc); })
                           .SetLink(this);
                     });
                   })
      .SetLink(this);
}

void FinalPipe::OnDestroyed() {
  // The flashes call back into this pipe and its material.
  if (engine::Scene* scene = Object().GetScene()) scene->Tweens().KillLinked(this);
}
