#include "engine/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::synth {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kRate = static_cast<float>(Mixer::kSampleRate);

/// A small, fast generator of its own (xorshift32): noise must not draw from
/// the game's random sequence, and must be the same on every run.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
  /// Uniform in [-1, 1].
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) / 2147483648.0f - 1.0f;
  }

 private:
  std::uint32_t state_;
};

/// Linear rise over `attack`, then an exponential fall with time constant `decay`.
float Envelope(float t, float attack, float decay) {
  if (attack > 0.0f && t < attack) return t / attack;
  return decay > 0.0f ? std::exp(-(t - std::max(attack, 0.0f)) / decay) : 1.0f;
}

/// The first sample and the number of samples of a layer, cut to the clip.
struct Span {
  std::size_t first = 0;
  std::size_t count = 0;
};
Span Cut(const SoundClip& clip, float start, float length) {
  const auto first = static_cast<std::size_t>(std::max(0.0f, start) * kRate);
  if (first >= clip.samples.size() || !(length > 0.0f)) return {};
  const auto count = static_cast<std::size_t>(length * kRate);
  return {first, std::min(count, clip.samples.size() - first)};
}

/// Coefficient of a one-pole filter with corner frequency `hz`.
float OnePole(float hz) {
  return 1.0f - std::exp(-2.0f * kPi * std::clamp(hz, 1.0f, kRate * 0.45f) / kRate);
}

}  // namespace

SoundClip Blank(float seconds) {
  SoundClip clip;
  clip.samples.assign(static_cast<std::size_t>(std::max(0.0f, seconds) * kRate), 0.0f);
  return clip;
}

float Semitones(float semitones) {
  return std::exp2(semitones / 12.0f);
}

void Add(SoundClip& clip, const Tone& tone) {
  const Span span = Cut(clip, tone.start, tone.length);
  const double ratio = tone.from > 0.0f && tone.to > 0.0f ? tone.to / tone.from : 1.0;
  // The frequency grows by the same factor every sample: an exponential glide.
  const double glideStep = std::pow(ratio, 1.0 / (static_cast<double>(tone.length) * kRate));
  const float h = std::clamp(tone.harmonics, 0.0f, 1.0f);
  const float norm = 1.0f / (1.0f + 0.75f * h);
  double frequency = tone.from;
  float phase = 0.0f;
  for (std::size_t n = 0; n < span.count; ++n, frequency *= glideStep) {
    const float t = static_cast<float>(n) / kRate;
    const float vibrato = tone.vibratoDepth != 0.0f
                              ? Semitones(tone.vibratoDepth * std::sin(2.0f * kPi * tone.vibratoRate * t))
                              : 1.0f;
    phase += 2.0f * kPi * static_cast<float>(frequency) * vibrato / kRate;
    if (phase > 2.0f * kPi) phase -= 2.0f * kPi;
    float wave = std::sin(phase);
    if (h > 0.0f) wave += h * (0.5f * std::sin(2.0f * phase) + 0.25f * std::sin(3.0f * phase));
    clip.samples[span.first + n] += tone.gain * Envelope(t, tone.attack, tone.decay) * wave * norm;
  }
}

void Add(SoundClip& clip, const Pluck& pluck) {
  const Span span = Cut(clip, pluck.start, pluck.length);
  if (span.count == 0 || !(pluck.frequency > 0.0f)) return;
  // The averaging filter delays by half a sample, so the line is that much shorter.
  const auto period = static_cast<std::size_t>(std::max(2.0f, std::round(kRate / pluck.frequency - 0.5f)));
  const float bright = std::clamp(pluck.brightness, 0.0f, 1.0f);
  // The excitation: noise, softened for a darker pluck.
  std::vector<float> line(period);
  NoiseSource noise(pluck.seed);
  const float soften = 0.25f + 0.75f * bright;
  float smooth = 0.0f;
  for (float& s : line) s = smooth += soften * (noise.Next() - smooth);
  const float feedback = 0.985f + 0.0135f * bright;
  constexpr float kAttack = 0.002f;  // seconds: takes the edge off the first pass
  for (std::size_t n = 0, i = 0; n < span.count; ++n) {
    const std::size_t j = i + 1 < period ? i + 1 : 0;
    const float out = line[i];
    line[i] = feedback * 0.5f * (line[i] + line[j]);
    i = j;
    const float t = static_cast<float>(n) / kRate;
    clip.samples[span.first + n] += pluck.gain * std::min(1.0f, t / kAttack) * out;
  }
}

void Add(SoundClip& clip, const Noise& spec) {
  const Span span = Cut(clip, spec.start, spec.length);
  NoiseSource noise(spec.seed);
  const float lowA = OnePole(spec.lowpass);
  const float highA = OnePole(spec.highpass);
  float low = 0.0f, rumble = 0.0f;
  for (std::size_t n = 0; n < span.count; ++n) {
    const float t = static_cast<float>(n) / kRate;
    low += lowA * (noise.Next() - low);
    rumble += highA * (low - rumble);
    clip.samples[span.first + n] += spec.gain * Envelope(t, spec.attack, spec.decay) * (low - rumble);
  }
}

float Peak(const SoundClip& clip) {
  float peak = 0.0f;
  for (float s : clip.samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

void Finish(SoundClip& clip, float peak) {
  const float loudest = Peak(clip);
  if (loudest > 0.0f) {
    const float scale = std::clamp(peak, 0.0f, 1.0f) / loudest;
    for (float& s : clip.samples) s *= scale;
  }
  const std::size_t fade = std::min(clip.samples.size(), static_cast<std::size_t>(0.003f * kRate));
  for (std::size_t k = 0; k < fade; ++k)
    clip.samples[clip.samples.size() - 1 - k] *= static_cast<float>(k) / static_cast<float>(fade);
}

}  // namespace engine::synth
