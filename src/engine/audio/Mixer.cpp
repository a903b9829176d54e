#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The limiter lets its gain recover with a time constant of 80 ms: slow
// enough not to pump audibly, quick enough that one loud moment does not
// dull the next second.
const float kLimiterRelease = 1.0f - std::exp(-1.0f / (0.08f * Mixer::kSampleRate));

constexpr int BusIndex(AudioBus bus) { return bus == AudioBus::Game ? 0 : 1; }

}  // namespace

float SoundClip::Seconds() const {
  return static_cast<float>(samples.size()) / static_cast<float>(Mixer::kSampleRate);
}

void Mixer::Ramp::Step() {
  constexpr float kStep = 1.0f / static_cast<float>(kFadeSamples);
  if (value < target) value = std::min(target, value + kStep);
  else if (value > target) value = std::max(target, value - kStep);
}

Mixer::Mixer(int maxVoices) : voices_(static_cast<std::size_t>(std::max(1, maxVoices))) {}

SoundId Mixer::Add(std::string name, SoundClip clip, const SoundOptions& options) {
  // Whatever made the clip, the mix only ever sees finite samples in range.
  for (float& s : clip.samples) s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
  Sound sound{std::move(name), std::move(clip), options};
  sound.options.maxVoices = std::max(1, sound.options.maxVoices);
  sound.options.minInterval = std::isfinite(options.minInterval) ? std::max(0.0f, options.minInterval) : 0.0f;
  if (SoundId existing = Find(sound.name)) {
    for (Voice& v : voices_)
      if (v.playing.sound == existing.index || v.next.sound == existing.index) v = Voice{};
    sounds_[static_cast<std::size_t>(existing.index)] = std::move(sound);
    return existing;
  }
  sounds_.push_back(std::move(sound));
  return SoundId{static_cast<int>(sounds_.size()) - 1};
}

SoundId Mixer::Find(std::string_view name) const {
  for (std::size_t i = 0; i < sounds_.size(); ++i)
    if (sounds_[i].name == name) return SoundId{static_cast<int>(i)};
  return {};
}

const SoundClip* Mixer::Clip(SoundId sound) const {
  if (!sound || sound.index >= static_cast<int>(sounds_.size())) return nullptr;
  return &sounds_[static_cast<std::size_t>(sound.index)].clip;
}

bool Mixer::Play(SoundId id, float gain, float pitch) {
  if (!id || id.index >= static_cast<int>(sounds_.size()) || muted_) return false;
  Sound& sound = sounds_[static_cast<std::size_t>(id.index)];
  if (BusHeld(sound.options.bus)) return false;
  const auto interval = static_cast<std::uint64_t>(sound.options.minInterval * kSampleRate);
  if (sound.starts > 0 && clock_ - sound.lastStart < interval) {
    ++stats_.refusedRate;
    return false;
  }
  Voice* voice = VoiceFor(id.index);
  if (voice == nullptr) {
    ++stats_.refusedVoices;
    return false;
  }
  const Start start{id.index, std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f,
                    std::isfinite(pitch) ? std::clamp(pitch, 0.25f, 4.0f) : 1.0f};
  if (voice->Busy()) {
    // Fade the old sound out first; the new one starts when the fade ends.
    voice->next = start;
    if (voice->fadeOut == 0) voice->fadeOut = kFadeSamples;
    ++stats_.takenOver;
  } else {
    Begin(*voice, start);
  }
  voice->startedAt = clock_;
  sound.lastStart = clock_;
  ++sound.starts;
  ++stats_.started;
  return true;
}

Mixer::Voice* Mixer::VoiceFor(int sound) {
  const SoundOptions& options = sounds_[static_cast<std::size_t>(sound)].options;
  auto older = [](const Voice* a, const Voice& b) { return a == nullptr || b.startedAt < a->startedAt; };

  // At its own limit, a sound takes over its own oldest voice.
  int own = 0;
  Voice* oldestOwn = nullptr;
  for (Voice& v : voices_)
    if (v.Busy() && v.Owner() == sound) {
      ++own;
      if (older(oldestOwn, v)) oldestOwn = &v;
    }
  if (own >= options.maxVoices) return oldestOwn;

  for (Voice& v : voices_)
    if (!v.Busy()) return &v;

  // Every voice busy: the oldest of a sound that is not more important, and
  // never a held voice (it must be there on release) or one already handed on.
  Voice* victim = nullptr;
  for (Voice& v : voices_) {
    const Sound& owner = sounds_[static_cast<std::size_t>(v.Owner())];
    if (owner.options.priority > options.priority || BusHeld(owner.options.bus) || v.next.sound >= 0) continue;
    if (older(victim, v)) victim = &v;
  }
  return victim;
}

void Mixer::Begin(Voice& voice, const Start& start) {
  voice.playing = start;
  voice.next = {};
  voice.position = 0.0;
  voice.fadeOut = 0;
}

float Mixer::Sample(Voice& voice) {
  const std::vector<float>& data = sounds_[static_cast<std::size_t>(voice.playing.sound)].clip.samples;
  const auto i = static_cast<std::size_t>(voice.position);
  if (i + 1 >= data.size()) {
    // The clip is over; a sound waiting for this voice starts now.
    if (voice.next.sound >= 0) Begin(voice, voice.next);
    else voice = Voice{};
    return 0.0f;
  }
  const float frac = static_cast<float>(voice.position - static_cast<double>(i));
  const float x = data[i] + (data[i + 1] - data[i]) * frac;
  voice.position += voice.playing.pitch;
  float gain = voice.playing.gain;
  if (voice.fadeOut > 0) {
    gain *= static_cast<float>(voice.fadeOut) / static_cast<float>(kFadeSamples);
    if (--voice.fadeOut == 0) Begin(voice, voice.next);
  }
  return x * gain;
}

float Mixer::Limit(float x) {
  // Instant attack: the gain drops at once to what keeps this sample within
  // the ceiling, so no sample ever exceeds it; then it recovers slowly.
  const float magnitude = std::fabs(x);
  const float allowed = magnitude > kCeiling ? kCeiling / magnitude : 1.0f;
  limiterGain_ = std::min(allowed, limiterGain_ + (1.0f - limiterGain_) * kLimiterRelease);
  // The clamp only catches the last bit of float rounding.
  return std::clamp(x * limiterGain_, -kCeiling, kCeiling);
}

void Mixer::Render(std::span<float> out) {
  for (float& sample : out) {
    master_.Step();
    for (Ramp& bus : buses_) bus.Step();
    float sum = 0.0f;
    for (Voice& voice : voices_) {
      if (!voice.Busy()) continue;
      const Ramp& bus = buses_[BusIndex(sounds_[static_cast<std::size_t>(voice.playing.sound)].options.bus)];
      if (bus.value == 0.0f && bus.target == 0.0f) continue;  // held: frozen where it is
      sum += Sample(voice) * bus.value;
    }
    sample = Limit(sum * kHeadroom * master_.value);
    ++clock_;
  }
  if (muted_ && master_.value == 0.0f) StopAll();
}

void Mixer::SetBusHeld(AudioBus bus, bool held) {
  buses_[BusIndex(bus)].target = held ? 0.0f : 1.0f;
}

bool Mixer::BusHeld(AudioBus bus) const {
  return buses_[BusIndex(bus)].target == 0.0f;
}

void Mixer::SetMuted(bool muted) {
  muted_ = muted;
  master_.target = muted ? 0.0f : 1.0f;
}

void Mixer::StopAll() {
  for (Voice& v : voices_) v = Voice{};
}

std::uint64_t Mixer::Starts(SoundId sound) const {
  return Clip(sound) ? sounds_[static_cast<std::size_t>(sound.index)].starts : 0;
}

int Mixer::PlayingVoices() const {
  return static_cast<int>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.Busy(); }));
}

int Mixer::PlayingVoices(SoundId sound) const {
  return static_cast<int>(std::count_if(voices_.begin(), voices_.end(),
                                        [&](const Voice& v) { return v.Busy() && v.Owner() == sound.index; }));
}

}  // namespace engine
