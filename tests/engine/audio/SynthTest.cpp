// The synthesizer's layers sound at the pitch they are asked for, Finish sets
// the loudness and ends without a click, and every clip is the same on every run.

#include "engine/audio/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using engine::Mixer;
using engine::SoundClip;
namespace synth = engine::synth;

/// The pitch of a clip's middle half: the period (50 Hz to 2 kHz) at which
/// the signal best matches itself shifted.
float PitchOf(const SoundClip& clip) {
  const std::vector<float>& x = clip.samples;
  const std::size_t from = x.size() / 4, to = x.size() * 3 / 4;
  std::size_t best = 0;
  double bestScore = 0.0;
  for (std::size_t lag = Mixer::kSampleRate / 2000; lag <= Mixer::kSampleRate / 50; ++lag) {
    double score = 0.0;
    for (std::size_t i = from; i + lag < to; ++i) score += x[i] * x[i + lag];
    // Longer lags sum fewer products, so the first period wins over its multiples.
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best > 0 ? static_cast<float>(Mixer::kSampleRate) / static_cast<float>(best) : 0.0f;
}

struct PitchCase {
  const char* name;
  SoundClip (*make)();
  float hertz;
};

class SynthPitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(SynthPitchTest, SoundsAtTheAskedPitch) {
  const PitchCase& c = GetParam();
  EXPECT_NEAR(PitchOf(c.make()), c.hertz, c.hertz * 0.02f);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, SynthPitchTest,
    ::testing::Values(
        PitchCase{"Sine", [] {
                    SoundClip c = synth::Blank(1.0f);
                    synth::Add(c, synth::Tone{.from = 440.0f, .to = 440.0f, .length = 1.0f, .decay = 10.0f});
                    return c;
                  }, 440.0f},
        // A glide from 200 to 800 Hz is at 400 Hz (the geometric middle) half way.
        PitchCase{"Glide", [] {
                    SoundClip c = synth::Blank(1.0f);
                    synth::Add(c, synth::Tone{.from = 200.0f, .to = 800.0f, .length = 1.0f, .decay = 10.0f});
                    c.samples.erase(c.samples.begin(), c.samples.begin() + Mixer::kSampleRate * 9 / 20);
                    c.samples.resize(Mixer::kSampleRate / 10);
                    return c;
                  }, 400.0f},
        PitchCase{"Pluck", [] {
                    SoundClip c = synth::Blank(0.5f);
                    synth::Add(c, synth::Pluck{.frequency = 330.0f, .length = 0.5f, .brightness = 0.2f});
                    return c;
                  }, 330.0f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SynthTest, FinishSetsThePeakAndEndsInSilence) {
  SoundClip clip = synth::Blank(0.3f);
  synth::Add(clip, synth::Tone{.from = 300.0f, .to = 300.0f, .length = 0.3f, .decay = 1.0f, .harmonics = 1.0f});
  synth::Add(clip, synth::Noise{.length = 0.3f, .decay = 1.0f, .gain = 0.5f});
  synth::Finish(clip, 0.6f);
  EXPECT_NEAR(synth::Peak(clip), 0.6f, 1e-4f);
  EXPECT_EQ(clip.samples.back(), 0.0f);
  EXPECT_LT(std::fabs(clip.samples[clip.samples.size() - 10]), 0.05f);
}

TEST(SynthTest, LayersPastTheEndAreCutAndNoiseRepeatsBySeed) {
  SoundClip a = synth::Blank(0.1f), b = synth::Blank(0.1f), c = synth::Blank(0.1f);
  synth::Add(a, synth::Noise{.start = 0.05f, .length = 1.0f, .seed = 3});
  synth::Add(b, synth::Noise{.start = 0.05f, .length = 1.0f, .seed = 3});
  synth::Add(c, synth::Noise{.start = 0.05f, .length = 1.0f, .seed = 4});
  synth::Add(c, synth::Tone{.start = 5.0f});  // wholly past the end: nothing
  EXPECT_EQ(a.samples.size(), b.samples.size());
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.samples, c.samples);
  EXPECT_EQ(a.samples[100], 0.0f) << "before the layer's start";
}

}  // namespace
