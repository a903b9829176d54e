/*
 * Turns game events into sounds and vibration patterns. The event methods go through Play and
 * Buzz, which do nothing when their service is absent. Gate hits share a streak counter and the
 * time of the last hit, which together set the pitch and decide when to vibrate. Button taps only
 * raise a flag, which the late frame step turns into a sound.
 */
#include "game/GameFeedback.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/app/Haptics.h"
#include "engine/audio/Audio.h"
#include "engine/audio/Synth.h"
#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace {
constexpr std::size_t kStreakStepCount = std::size(GameFeedback::kStreakSteps);
}  // namespace

void GameFeedback::OnCreate() {
  audio = GetScene().Find<engine::Audio>();
  if (audio) sounds = AddGameSounds(audio->GetMixer());
}

void GameFeedback::OnStart() {
  // Every button of the scene ticks, the ones shown later too. The buttons
  // live and go with the scene, as this component does.
  std::vector<engine::UiButton*> buttons;
  GetScene().FindComponents(buttons, /*includeInactive=*/true);
  for (engine::UiButton* button : buttons) button->AddListener([this] { ButtonTapped(); });
}

void GameFeedback::Play(GameSound sound, float gain, float pitch) {
  if (audio) audio->Play(sounds[sound], gain, pitch);
}

void GameFeedback::Buzz(std::initializer_list<int> pattern) {
  const auto* settings = GetScene().Find<engine::PlayerSettings>();
  // Without a settings service vibration counts as allowed; only an explicit switch-off stops it.
  if (settings != nullptr && !settings->Vibration()) return;
  if (auto* haptics = GetScene().Find<engine::Haptics>())
    haptics->Vibrate(std::span<const int>(pattern.begin(), pattern.size()));
}

float GameFeedback::StreakPitch() const {
  if (streak <= 0) return 1.0f;
  // Streak 1 reads step 0 and streak 6 reads step 5, 12 semitones up; longer streaks stay on that
  // last step.
  const std::size_t step = std::min(static_cast<std::size_t>(streak - 1), kStreakStepCount - 1);
  return engine::synth::Semitones(kStreakSteps[step]);
}

void GameFeedback::GateHit(TriggerType gate) {
  if (gate == TriggerType::DecreaseGate) {
    // lastHit can stay as it is: with the streak at 0, the next counted hit gives 1 whether or not
    // it falls within the window.
    streak = 0;
    Play(GameSound::GateRemove, 0.9f);
    return;
  }
  const double now = GetScene().GetTime().Now();
  // The window runs from the previous hit, not from the start of the streak, so a streak lasts as
  // long as no gap exceeds it.
  streak = now - lastHit <= streakWindow ? streak + 1 : 1;
  lastHit = now;
  Play(gate == TriggerType::MultiplyGate ? GameSound::GateMultiply : GameSound::GateAdd, 0.9f, StreakPitch());
  // The lower bound of 1 prevents a modulo by zero. With buzzEvery at 8, hits 8, 16 and 24
  // vibrate.
  if (streak % std::max(1, buzzEvery) == 0) Buzz({12});
}

void GameFeedback::MembraneFilled(float fill) {
  // Up to a fifth higher as the membrane fills.
  Play(GameSound::Stretch, 0.8f, engine::synth::Semitones(7.0f * std::clamp(fill, 0.0f, 1.0f)));
}

void GameFeedback::MembraneBurst() {
  Play(GameSound::Burst, 1.0f);
  Buzz({35});
}

void GameFeedback::PipeFilled(float fill) {
  // Up to an octave higher as the pipe fills.
  Play(GameSound::PipeFill, 0.85f, engine::synth::Semitones(12.0f * std::clamp(fill, 0.0f, 1.0f)));
}

void GameFeedback::PreFinish() {
  Play(GameSound::PreFinish, 1.0f);
}

void GameFeedback::Won() {
  Play(GameSound::Win, 1.0f);
  Buzz({30, 60, 30, 60, 80});
}

void GameFeedback::Lost() {
  Play(GameSound::Lose, 1.0f);
}

void GameFeedback::ButtonTapped() {
  tapped = true;
}

void GameFeedback::OnLateFrameStep() {
  if (!tapped) return;
  // Cleared before playing, so several taps within one frame make a single tick.
  tapped = false;
  Play(GameSound::Tap, 0.8f);
}
