#pragma once
// A small synthesizer for short sound effects, so a game makes its own sounds
// at start-up instead of shipping sound files: tones with a pitch glide,
// plucked strings and filtered noise, drawn into a clip one layer at a time.
//
//   SoundClip pop = synth::Blank(0.2f);
//   synth::Add(pop, synth::Tone{.from = 420.0f, .to = 160.0f, .length = 0.12f, .decay = 0.04f});
//   synth::Add(pop, synth::Noise{.length = 0.03f, .gain = 0.3f, .lowpass = 3000.0f});
//   synth::Finish(pop, 0.4f);
//
// Times are seconds from the start of the clip, frequencies hertz. Layers add
// up; Finish scales the result to the loudness the sound should have. Noise
// and plucks draw from their own seeds, so a clip is the same on every run.

#include <cstdint>

#include "engine/audio/Mixer.h"

namespace engine::synth {

/// A clip of `seconds` of silence (at Mixer::kSampleRate) to draw into.
[[nodiscard]] SoundClip Blank(float seconds);

/// A tone gliding from `from` to `to` (exponentially, as the ear hears pitch)
/// over its length, with a linear attack and an exponential decay.
struct Tone {
  float start = 0.0f;
  float from = 440.0f;
  float to = 440.0f;
  float length = 0.2f;
  float attack = 0.004f;
  /// Time constant of the fade after the attack: the level falls to 37 % in this time.
  float decay = 0.08f;
  float gain = 1.0f;
  /// 0: a pure sine; toward 1, more of the 2nd and 3rd partials (brighter, rounder).
  float harmonics = 0.0f;
  /// Pitch wobble: rate in hertz and depth in semitones (0: none).
  float vibratoRate = 0.0f;
  float vibratoDepth = 0.0f;
};

/// A plucked string (a delay line fed with a burst of noise and averaged on
/// each pass): a soft, natural pluck that darkens as it rings.
struct Pluck {
  float start = 0.0f;
  float frequency = 440.0f;
  float length = 0.4f;
  float gain = 1.0f;
  /// 0..1: how long the high partials ring (1: bright and long, 0: muted).
  float brightness = 0.5f;
  std::uint32_t seed = 1;
};

/// A burst of noise shaped by a one-pole low-pass and high-pass.
struct Noise {
  float start = 0.0f;
  float length = 0.05f;
  float attack = 0.002f;
  float decay = 0.02f;
  float gain = 1.0f;
  float lowpass = 8000.0f;  ///< hertz; above it the noise falls away
  float highpass = 60.0f;   ///< hertz; below it the noise falls away
  std::uint32_t seed = 1;
};

/// Adds a layer to `clip`; whatever falls past the clip's end is cut.
void Add(SoundClip& clip, const Tone& tone);
void Add(SoundClip& clip, const Pluck& pluck);
void Add(SoundClip& clip, const Noise& noise);

/// Scales `clip` so its loudest sample is `peak` (0..1), and fades its last
/// few milliseconds so it never ends in a click.
void Finish(SoundClip& clip, float peak);

/// The loudest sample of `clip` (its magnitude).
[[nodiscard]] float Peak(const SoundClip& clip);

/// `semitones` as a playback-rate ratio (12 semitones: 2, an octave up).
[[nodiscard]] float Semitones(float semitones);

}  // namespace engine::synth
