// The mixer rendered into buffers, no device: its voice and rate limits under
// a stream of gate hits, the limiter's ceiling, holding a bus, muting, and
// bad numbers kept out of the mix.

#include "engine/audio/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/audio/Synth.h"

namespace {

using engine::AudioBus;
using engine::Mixer;
using engine::SoundClip;
using engine::SoundId;
using engine::SoundOptions;
namespace synth = engine::synth;

constexpr int kRate = Mixer::kSampleRate;

/// A loud pluck of `seconds` whose loudest sample is full scale.
SoundClip LoudPluck(float seconds, float frequency) {
  SoundClip clip = synth::Blank(seconds);
  synth::Add(clip, synth::Pluck{.frequency = frequency, .length = seconds, .brightness = 0.8f});
  synth::Add(clip, synth::Tone{.from = frequency * 2.0f, .to = frequency * 2.0f, .length = seconds, .decay = seconds});
  synth::Finish(clip, 1.0f);
  return clip;
}

/// Renders `seconds` and returns the samples.
std::vector<float> Render(Mixer& mixer, float seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  mixer.Render(out);
  return out;
}

float PeakOf(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

/// Samples until every voice has finished (rendering in 1 ms steps).
int SamplesUntilQuiet(Mixer& mixer) {
  int rendered = 0;
  std::vector<float> step(kRate / 1000);
  while (mixer.PlayingVoices() > 0 && rendered < 10 * kRate) {
    mixer.Render(step);
    rendered += static_cast<int>(step.size());
  }
  return rendered;
}

struct StreamCase {
  const char* name;
  SoundOptions options;
  float gain;
};

class MixerStreamTest : public ::testing::TestWithParam<StreamCase> {};

// 200 gate hits a second for three seconds, spread over four sounds of full
// scale, each hit at a pitch one step higher than the last: never more voices
// than the limits allow, never a sample beyond the ceiling.
TEST_P(MixerStreamTest, TwoHundredHitsASecondStayWithinTheLimitsAndNeverClip) {
  const StreamCase& c = GetParam();
  Mixer mixer;
  std::vector<SoundId> sounds;
  for (int k = 0; k < 4; ++k)
    sounds.push_back(mixer.Add("gate" + std::to_string(k), LoudPluck(0.4f, 330.0f * (1.0f + 0.25f * k)), c.options));

  constexpr int kHitsPerSecond = 200;
  constexpr int kSeconds = 3;
  std::vector<float> slice(kRate / kHitsPerSecond);
  float peak = 0.0f;
  int mostVoices = 0;
  for (int hit = 0; hit < kHitsPerSecond * kSeconds; ++hit) {
    const SoundId sound = sounds[static_cast<std::size_t>(hit % 4)];
    mixer.Play(sound, c.gain, synth::Semitones(static_cast<float>(hit % 12)));
    mostVoices = std::max(mostVoices, mixer.PlayingVoices());
    for (SoundId s : sounds) ASSERT_LE(mixer.PlayingVoices(s), c.options.maxVoices) << "hit " << hit;
    mixer.Render(slice);
    for (float s : slice) peak = std::max(peak, std::fabs(s));
  }

  EXPECT_LE(mostVoices, mixer.MaxVoices());
  EXPECT_LE(peak, Mixer::kCeiling);
  EXPECT_GT(peak, 0.3f) << "the stream should be heard";
  const Mixer::Stats& stats = mixer.GetStats();
  EXPECT_EQ(stats.started + stats.refusedRate + stats.refusedVoices,
            static_cast<std::uint64_t>(kHitsPerSecond * kSeconds));
  if (c.options.minInterval > 0.0f) {
    // Each sound starts at most once per interval: the rate limit did the thinning.
    const double perSound = kSeconds / static_cast<double>(c.options.minInterval) + 1.0;
    EXPECT_LE(static_cast<double>(stats.started), 4.0 * perSound);
    EXPECT_GT(stats.refusedRate, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MixerStreamTest,
    ::testing::Values(
        // The game's gate sounds: a few voices each, a start every 40 ms at most.
        StreamCase{"GateSounds", {.maxVoices = 3, .minInterval = 0.04f}, 1.0f},
        // No rate limit at all: only the voice limit and the limiter hold the mix.
        StreamCase{"VoicesOnly", {.maxVoices = 12, .minInterval = 0.0f}, 1.0f},
        StreamCase{"OneVoiceEach", {.maxVoices = 1, .minInterval = 0.0f}, 1.0f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixerTest, AFullMixHandsTheOldestVoiceOnlyToAsImportantASound) {
  Mixer mixer(4);
  const SoundId common = mixer.Add("common", LoudPluck(1.0f, 220.0f), {.maxVoices = 4, .minInterval = 0.0f});
  const SoundId win = mixer.Add("win", LoudPluck(1.0f, 440.0f), {.maxVoices = 1, .minInterval = 0.0f, .priority = 2});
  const SoundId hum = mixer.Add("hum", LoudPluck(1.0f, 110.0f), {.maxVoices = 1, .minInterval = 0.0f, .priority = -1});
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(mixer.Play(common));
    Render(mixer, 0.01f);
  }
  ASSERT_EQ(mixer.PlayingVoices(), 4);

  // At its own limit a sound retakes its own oldest voice: the newest is heard.
  EXPECT_TRUE(mixer.Play(common));
  // A more important sound takes the oldest voice of a lesser one.
  EXPECT_TRUE(mixer.Play(win));
  EXPECT_EQ(mixer.GetStats().takenOver, 2u);
  EXPECT_EQ(mixer.PlayingVoices(), 4);
  EXPECT_EQ(mixer.PlayingVoices(win), 1);
  // A less important one finds nothing it may take.
  EXPECT_FALSE(mixer.Play(hum));
  EXPECT_EQ(mixer.GetStats().refusedVoices, 1u);

  // The taken voices fade out for a few milliseconds, then the new sounds play.
  const std::vector<float> out = Render(mixer, 0.02f);
  EXPECT_LE(PeakOf(out), Mixer::kCeiling);
  EXPECT_EQ(mixer.PlayingVoices(), 4);
}

TEST(MixerTest, ASoundStartsAtMostOncePerInterval) {
  Mixer mixer;
  const SoundId tap = mixer.Add("tap", LoudPluck(0.1f, 880.0f), {.maxVoices = 4, .minInterval = 0.05f});
  EXPECT_TRUE(mixer.Play(tap));
  EXPECT_FALSE(mixer.Play(tap)) << "same instant";
  Render(mixer, 0.04f);
  EXPECT_FALSE(mixer.Play(tap)) << "40 ms later";
  Render(mixer, 0.011f);
  EXPECT_TRUE(mixer.Play(tap)) << "51 ms later";
  EXPECT_EQ(mixer.GetStats().refusedRate, 2u);
}

// A held game sound neither restarts nor is lost: it goes on after the
// release from where it was, while interface sounds play through the hold.
TEST(MixerTest, AHeldBusGoesOnWhereItWas) {
  const SoundClip clip = LoudPluck(0.5f, 440.0f);
  Mixer plain;
  plain.Play(plain.Add("chord", clip));
  const int unheld = SamplesUntilQuiet(plain);

  Mixer mixer;
  const SoundId chord = mixer.Add("chord", clip);
  const SoundId tap = mixer.Add("tap", LoudPluck(0.05f, 880.0f), {.bus = AudioBus::Interface});
  mixer.Play(chord);
  Render(mixer, 0.2f);
  mixer.SetBusHeld(AudioBus::Game, true);
  Render(mixer, 0.01f);  // the fade-out
  EXPECT_FALSE(mixer.Play(chord)) << "no game sound starts while held";
  EXPECT_TRUE(mixer.Play(tap));
  const std::vector<float> held = Render(mixer, 1.0f);
  EXPECT_GT(PeakOf(std::vector<float>(held.begin(), held.begin() + kRate / 20)), 0.1f) << "the tap is heard";
  EXPECT_EQ(PeakOf(std::vector<float>(held.begin() + kRate / 10, held.end())), 0.0f) << "the chord is silent";
  EXPECT_EQ(mixer.PlayingVoices(chord), 1) << "and still there";
  mixer.SetBusHeld(AudioBus::Game, false);
  const int total = static_cast<int>(0.21f * kRate) + kRate + SamplesUntilQuiet(mixer);

  // It finished one second (the hold) later, give or take the fades and the
  // 1 ms steps of the count; a restart would take half a second more.
  EXPECT_NEAR(total - kRate, unheld, Mixer::kFadeSamples * 2 + kRate / 1000);
}

TEST(MixerTest, MutingStopsEverySoundAndRefusesNewOnes) {
  Mixer mixer;
  const SoundId chord = mixer.Add("chord", LoudPluck(1.0f, 440.0f));
  mixer.Play(chord);
  Render(mixer, 0.1f);
  mixer.SetMuted(true);
  const std::vector<float> out = Render(mixer, 0.05f);
  EXPECT_EQ(PeakOf(std::vector<float>(out.begin() + Mixer::kFadeSamples, out.end())), 0.0f);
  EXPECT_EQ(mixer.PlayingVoices(), 0);
  EXPECT_FALSE(mixer.Play(chord));
  mixer.SetMuted(false);
  EXPECT_TRUE(mixer.Play(chord));
  EXPECT_GT(PeakOf(Render(mixer, 0.05f)), 0.1f);
}

TEST(MixerTest, BadNumbersNeverReachTheOutput) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Mixer mixer;
  SoundClip bad = synth::Blank(0.1f);
  bad.samples[10] = kNaN;
  bad.samples[11] = kInf;
  bad.samples[12] = 7.0f;
  const SoundId sound = mixer.Add("bad", bad, {.minInterval = 0.0f});
  EXPECT_TRUE(mixer.Play(sound, kNaN, kInf));
  EXPECT_TRUE(mixer.Play(sound, 5.0f, -3.0f));
  EXPECT_FALSE(mixer.Play(SoundId{}));
  EXPECT_FALSE(mixer.Play(SoundId{99}));
  for (float s : Render(mixer, 0.2f)) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= Mixer::kCeiling);
}

}  // namespace
