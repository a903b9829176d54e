#include "game/GameSounds.h"

#include "engine/audio/Synth.h"

namespace {

using engine::AudioBus;
using engine::SoundClip;
using engine::SoundOptions;
using namespace engine::synth;

// Notes of the scale the sounds are tuned to, hertz.
constexpr float kC4 = 261.63f, kG4 = 392.00f, kC5 = 523.25f, kE5 = 659.26f, kG5 = 783.99f, kB5 = 987.77f,
                kC6 = 1046.50f;

// ---- the recipes: layers, then the loudness each sound has

// A soft, rounded pluck with a faint octave shimmer. Streaks raise its pitch.
SoundClip GateAdd() {
  SoundClip c = Blank(0.32f);
  Add(c, Pluck{.frequency = kC5, .length = 0.32f, .brightness = 0.55f, .seed = 11});
  Add(c, Tone{.from = kC6, .to = kC6, .length = 0.2f, .decay = 0.05f, .gain = 0.25f});
  Finish(c, 0.40f);
  return c;
}

// Two plucks a fifth apart, the second a moment later: more for more.
SoundClip GateMultiply() {
  SoundClip c = Blank(0.40f);
  Add(c, Pluck{.frequency = kC5, .length = 0.40f, .brightness = 0.6f, .seed = 12});
  Add(c, Pluck{.start = 0.035f, .frequency = kG5, .length = 0.36f, .gain = 0.8f, .brightness = 0.6f, .seed = 13});
  Add(c, Tone{.start = 0.035f, .from = kC6, .to = kC6, .length = 0.2f, .decay = 0.07f, .gain = 0.2f});
  Finish(c, 0.45f);
  return c;
}

// A dull pop that drops in pitch: a ball is gone.
SoundClip GateRemove() {
  SoundClip c = Blank(0.16f);
  Add(c, Tone{.from = 380.0f, .to = 150.0f, .length = 0.16f, .attack = 0.002f, .decay = 0.045f, .harmonics = 0.3f});
  Add(c, Noise{.length = 0.02f, .decay = 0.006f, .gain = 0.3f, .lowpass = 2500.0f, .seed = 14});
  Finish(c, 0.36f);
  return c;
}

// A rubbery bend upward with a wobble: the membrane gives.
SoundClip Stretch() {
  SoundClip c = Blank(0.32f);
  Add(c, Tone{.from = 170.0f, .to = 250.0f, .length = 0.32f, .attack = 0.03f, .decay = 0.14f, .harmonics = 0.8f,
              .vibratoRate = 9.0f, .vibratoDepth = 0.25f});
  Add(c, Tone{.from = 340.0f, .to = 500.0f, .length = 0.32f, .attack = 0.03f, .decay = 0.1f, .gain = 0.2f});
  Finish(c, 0.30f);
  return c;
}

// A crack, a puff of air and a low thump: the membrane bursts.
SoundClip Burst() {
  SoundClip c = Blank(0.45f);
  Add(c, Tone{.from = 1200.0f, .to = 400.0f, .length = 0.05f, .attack = 0.001f, .decay = 0.015f, .gain = 0.5f});
  Add(c, Noise{.length = 0.35f, .attack = 0.001f, .decay = 0.06f, .lowpass = 2200.0f, .highpass = 120.0f, .seed = 15});
  Add(c, Tone{.from = 160.0f, .to = 45.0f, .length = 0.45f, .attack = 0.002f, .decay = 0.12f, .gain = 0.9f});
  Finish(c, 0.60f);
  return c;
}

// A short rising drop; the pipe plays it higher as it fills.
SoundClip PipeFill() {
  SoundClip c = Blank(0.10f);
  Add(c, Tone{.from = 440.0f, .to = 660.0f, .length = 0.10f, .attack = 0.003f, .decay = 0.035f, .harmonics = 0.15f});
  Add(c, Tone{.from = 880.0f, .to = 1320.0f, .length = 0.08f, .attack = 0.003f, .decay = 0.02f, .gain = 0.15f});
  Finish(c, 0.30f);
  return c;
}

// Two bright notes rising a fifth: the target is reached.
SoundClip PreFinish() {
  SoundClip c = Blank(0.60f);
  Add(c, Pluck{.frequency = kE5, .length = 0.6f, .brightness = 0.7f, .seed = 16});
  Add(c, Pluck{.start = 0.09f, .frequency = kB5, .length = 0.5f, .brightness = 0.7f, .seed = 17});
  Add(c, Tone{.from = kE5, .to = kE5, .length = 0.5f, .attack = 0.01f, .decay = 0.2f, .gain = 0.3f});
  Add(c, Tone{.start = 0.09f, .from = kB5, .to = kB5, .length = 0.5f, .attack = 0.01f, .decay = 0.2f, .gain = 0.3f});
  Finish(c, 0.50f);
  return c;
}

// A rising arpeggio into a ringing major chord: the loudest sound of the game.
SoundClip Win() {
  SoundClip c = Blank(1.5f);
  const float notes[] = {kC5, kE5, kG5, kC6};
  for (int i = 0; i < 4; ++i)
    Add(c, Pluck{.start = 0.07f * static_cast<float>(i), .frequency = notes[i], .length = 1.2f, .brightness = 0.75f,
                 .seed = 20u + static_cast<std::uint32_t>(i)});
  for (float note : {kC5, kE5, kG5})
    Add(c, Tone{.start = 0.21f, .from = note, .to = note, .length = 1.29f, .attack = 0.02f, .decay = 0.5f,
                .gain = 0.35f, .harmonics = 0.3f});
  Finish(c, 0.80f);
  return c;
}

// A gentle fall from G to C with a slight waver: try again.
SoundClip Lose() {
  SoundClip c = Blank(1.0f);
  Add(c, Tone{.from = kG4, .to = kC4, .length = 1.0f, .attack = 0.02f, .decay = 0.35f, .harmonics = 0.2f,
              .vibratoRate = 5.0f, .vibratoDepth = 0.1f});
  Add(c, Tone{.from = kG4 / 2.0f, .to = kC4 / 2.0f, .length = 1.0f, .attack = 0.02f, .decay = 0.35f, .gain = 0.4f});
  Finish(c, 0.45f);
  return c;
}

// A soft tick.
SoundClip Tap() {
  SoundClip c = Blank(0.05f);
  Add(c, Tone{.from = 1300.0f, .to = 900.0f, .length = 0.05f, .attack = 0.001f, .decay = 0.012f});
  Add(c, Noise{.length = 0.008f, .attack = 0.0005f, .decay = 0.003f, .gain = 0.2f, .lowpass = 5000.0f, .seed = 18});
  Finish(c, 0.30f);
  return c;
}

struct Recipe {
  const char* name;
  SoundClip (*make)();
  SoundOptions options;
};

// In the order of GameSound. Streams of balls meet rate limits (gates, the
// pipe, the membrane); the screens' sounds outrank everything.
const Recipe kRecipes[kGameSoundCount] = {
    {"gate.add", GateAdd, {.maxVoices = 3, .minInterval = 0.05f}},
    {"gate.multiply", GateMultiply, {.maxVoices = 3, .minInterval = 0.06f}},
    {"gate.remove", GateRemove, {.maxVoices = 2, .minInterval = 0.07f}},
    {"membrane.stretch", Stretch, {.maxVoices = 2, .minInterval = 0.09f, .priority = 1}},
    {"membrane.burst", Burst, {.maxVoices = 1, .minInterval = 0.0f, .priority = 2}},
    {"pipe.fill", PipeFill, {.maxVoices = 3, .minInterval = 0.06f}},
    {"screen.prefinish", PreFinish, {.maxVoices = 1, .minInterval = 0.0f, .priority = 3}},
    {"screen.win", Win, {.maxVoices = 1, .minInterval = 0.0f, .priority = 4}},
    {"screen.lose", Lose, {.maxVoices = 1, .minInterval = 0.0f, .priority = 4}},
    {"ui.tap", Tap, {.bus = AudioBus::Interface, .maxVoices = 2, .minInterval = 0.03f, .priority = 3}},
};

}  // namespace

engine::SoundClip MakeGameSound(GameSound sound) {
  return kRecipes[static_cast<std::size_t>(sound)].make();
}

GameSoundBank AddGameSounds(engine::Mixer& mixer) {
  GameSoundBank bank;
  for (std::size_t i = 0; i < kGameSoundCount; ++i) {
    const Recipe& recipe = kRecipes[i];
    bank.ids_[i] = mixer.Find(recipe.name);
    if (!bank.ids_[i]) bank.ids_[i] = mixer.Add(recipe.name, recipe.make(), recipe.options);
  }
  return bank;
}
