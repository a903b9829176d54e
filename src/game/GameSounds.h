#pragma once
// The game's sounds, synthesized by the game itself at start-up (no sound
// files): short, soft plucks and pops for the gates, a rubbery stretch and a
// pop for an elastic gate, a rising drop for the final pipe, a gentle lift
// for the pre-finish buttons, a bright chord for a win, a falling tone for a
// loss and a soft tick for buttons. Nothing is louder than the win.

#include <array>
#include <cstddef>

#include "engine/audio/Mixer.h"

/// Every sound the game plays, by the moment that plays it.
enum class GameSound {
  GateAdd,       ///< a ball passes a + gate
  GateMultiply,  ///< a ball passes an X gate
  GateRemove,    ///< a - gate takes a ball
  Stretch,       ///< a ball lands on an elastic gate
  Burst,         ///< an elastic gate bursts
  PipeFill,      ///< a ball arrives in the final pipe
  PreFinish,     ///< the pipe has its target
  Win,
  Lose,
  Tap,           ///< a button is clicked (plays on the interface bus, also while paused)
};
inline constexpr std::size_t kGameSoundCount = 10;

/// The ids of the game's sounds in one mixer.
class GameSoundBank {
 public:
  [[nodiscard]] engine::SoundId operator[](GameSound sound) const { return ids_[static_cast<std::size_t>(sound)]; }

 private:
  friend GameSoundBank AddGameSounds(engine::Mixer& mixer);
  std::array<engine::SoundId, kGameSoundCount> ids_{};
};

/// Makes every game sound in `mixer` (a few milliseconds for all of them);
/// sounds the mixer already holds (a reloaded scene) are found, not made again.
[[nodiscard]] GameSoundBank AddGameSounds(engine::Mixer& mixer);

/// One game sound's clip, as AddGameSounds makes it.
[[nodiscard]] engine::SoundClip MakeGameSound(GameSound sound);
