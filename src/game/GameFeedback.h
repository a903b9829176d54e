#pragma once
// What the player hears and feels of a level: the game's sounds and the
// device's vibration, played for what happens.

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "game/GameSounds.h"
#include "game/TriggerType.h"

namespace engine {
class Audio;
}

/// One in the game scene. The gameplay manager reports gates, elastic gates
/// and the final pipe, the game manager the end of a level; the feedback
/// turns them into sounds (engine::Audio) and short vibrations
/// (engine::Haptics) as the player's switches allow (engine::PlayerSettings).
/// Every button of the scene ticks when clicked, at the end of the frame, so
/// the tick follows what the click did (a switch that turned the sound off
/// stays silent).
///
/// Gate hits that follow each other within `streakWindow` form a streak: each
/// hit of + and X gates plays one step higher on a pentatonic scale, up to an
/// octave, and every `buzzEvery`th hit of a streak is felt. A - gate ends the
/// streak. The mixer's rate limits thin a dense stream, so many balls at once
/// sound like a run of notes, not a buzz.
///
/// It changes nothing in the game: without an Audio service (headless and
/// offscreen runs) or a Haptics service (the desktop) it stays quiet.
class GameFeedback final : public engine::Component {
 public:
  /// Game seconds between two gate hits that keep a streak going.
  float streakWindow = 0.5f;
  /// A streak is felt at every this many hits (at least 1).
  int buzzEvery = 8;

  template <class V>
  void Fields(V& v) {
    v("streakWindow", streakWindow);
    v("buzzEvery", buzzEvery);
  }

  /// Scale steps of a streak, in semitones; the last is the cap.
  static constexpr float kStreakSteps[] = {0.0f, 2.0f, 4.0f, 7.0f, 9.0f, 12.0f};

  /// A gate counted a ball (IncreaseGate, MultiplyGate or DecreaseGate).
  void GateHit(TriggerType gate);
  /// A ball landed on an elastic gate that is now `fill` (0..1) full.
  void MembraneFilled(float fill);
  void MembraneBurst();
  /// A ball arrived in the final pipe, now `fill` (0..1) of its target.
  void PipeFilled(float fill);
  void PreFinish();
  void Won();
  void Lost();
  void ButtonTapped();

  /// Hits in the streak so far (0 when none is running).
  [[nodiscard]] int Streak() const { return streak; }
  /// The pitch of the streak's latest note, as a playback-rate ratio.
  [[nodiscard]] float StreakPitch() const;

  void OnCreate() override;
  void OnStart() override;
  void OnLateFrameStep() override;

 private:
  void Play(GameSound sound, float gain, float pitch = 1.0f);
  /// Vibrates in `pattern` (milliseconds on, off, ...), where allowed.
  void Buzz(std::initializer_list<int> pattern);

  engine::Audio* audio = nullptr;
  GameSoundBank sounds;
  int streak = 0;
  double lastHit = -1.0e9;
  bool tapped = false;
};
