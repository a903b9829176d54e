#include "ui/Panels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "balls/BallController.h"
#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace {

/// Getter and setter of a rectangle's anchored position, for the tweens.
auto PositionOf(engine::UiRect* rect) {
  return std::pair{[rect] { return rect->GetAnchoredPosition(); },
                   [rect](glm::vec2 p) { rect->SetAnchoredPosition(p); }};
}

}  // namespace

// ------------------------------------------------------------ win and lose

void UiWinPanel::OpenPanel() {
  Object().SetActive(true);
}
void UiWinPanel::ClosePanel() {
  Object().SetActive(false);
}
void UiLosePanel::OpenPanel() {
  Object().SetActive(true);
}
void UiLosePanel::ClosePanel() {
  Object().SetActive(false);
}

// ------------------------------------------------------------ pre-finish

void PreFinishPanel::Init() {
  if (restartButton) startRestartPose = restartButton->GetAnchoredPosition();
  if (NextButton) startNextPose = NextButton->GetAnchoredPosition();
}

void PreFinishPanel::StopSlides() {
  restartTween.Kill();
  nextTween.Kill();
}

void PreFinishPanel::Show() {
  // From wherever an earlier slide left the buttons.
  StopSlides();
  engine::TweenManager& tweens = GetScene().Tweens();
  const float time = kSlideTime * engine::MotionScale(GetScene().Find<engine::PlayerSettings>());
  if (restartButton) {
    auto [get, set] = PositionOf(restartButton);
    restartTween = tweens.ToX(get, set, moveRestartPose, time).SetEase(engine::Ease::InOutSine);
  }
  if (NextButton) {
    auto [get, set] = PositionOf(NextButton);
    nextTween = tweens.ToX(get, set, moveNextPose, time).SetEase(engine::Ease::InOutSine);
  }
}

void PreFinishPanel::OnReset() {
  StopSlides();
  if (restartButton) restartButton->SetAnchoredPosition(startRestartPose);
  if (NextButton) NextButton->SetAnchoredPosition(startNextPose);
}

void PreFinishPanel::OnDestroyed() {
  StopSlides();
}

// ------------------------------------------------------------ level slider

void LevelSlider::OnLevelInit(int level) {
  // In 64 bits: the level number of the largest index still has a successor.
  const long long number = static_cast<long long>(level) + 1;
  if (levelText) levelText->SetText(std::to_string(number));
  if (nextLevelText) nextLevelText->SetText(std::to_string(number + 1));
  FillSlider(0.0f);
}

void LevelSlider::OnLevelProgression(float value) {
  FillSlider(value);
}

void LevelSlider::FillSlider(float value) {
  if (sliderImg) sliderImg->SetFillAmount(std::isfinite(value) ? value : 0.0f);
}

void LevelSlider::Reset() {
  GetScene().GetLog().Info("RESET");
  FillSlider(0.0f);
}

void InGamePanel::OnLevelInit(int lvl) {
  if (levelSlider) levelSlider->OnLevelInit(lvl);
}

void InGamePanel::OnLevelProgression(float value) {
  if (levelSlider) levelSlider->FillSlider(value);
}

void InGamePanel::Reset() {
  if (levelSlider) levelSlider->Reset();
}

// ------------------------------------------------------------ finger indicator

float CreoArm::HeightFor(float value) const {
  const float t = (std::clamp(value, -1.0f, 1.0f) + 1.0f) * 0.5f;
  return minH + (maxH - minH) * t;
}

void CreoArm::OnCreate() {
  if (rt) rt->SetAnchoredPosition({rt->GetAnchoredPosition().x, 0.0f});
  twTarget = 0.0f;
}

void CreoArm::PlaceArm() {
  if (rt == nullptr || bC == nullptr) return;
  const float target = HeightFor(bC->gravityValue);
  // One slide at a time: a new target restarts the slide from where the
  // indicator is; an unchanged one lets the running slide finish. (Stacking a
  // fresh slide every frame would leave a dozen slides writing the same value
  // in turn, and the indicator would shudder.)
  if (target == twTarget && (tw.IsActive() || rt->GetAnchoredPosition().y == target)) return;
  tw.Kill();
  twTarget = target;
  auto [get, set] = PositionOf(rt);
  tw = GetScene().Tweens().ToY(get, set, target, kSlideTime).SetEase(engine::Ease::InOutSine);
}

void CreoArm::OnFrameStep() {
  PlaceArm();
}

void CreoArm::OnDeactivate() {
  // A hidden indicator does not keep sliding; it picks up from where it
  // stopped when shown again.
  tw.Kill();
}

void CreoArm::OnDestroyed() {
  tw.Kill();
}

void StartPanel::ShowHint(const std::string& hint) {
  if (hintText == nullptr) return;
  if (!sceneHintKept) {
    sceneHint = hintText->text;
    sceneHintKept = true;
  }
  hintText->SetText(hint.empty() ? sceneHint : hint);
}
