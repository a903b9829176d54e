// The sound service around the mixer: it feeds its device once per frame,
// not while suspended, follows the player's sound switch, takes a device
// late, and drops one that fails with one line, playing on silently.

#include "engine/audio/Audio.h"

#include <gtest/gtest.h>

#include "engine/audio/Synth.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"

namespace {

using engine::Audio;
using engine::AudioDevice;
using engine::Mixer;

/// Counts what the service asks of it; fails from `failAt` feeds on.
class CountingDevice final : public AudioDevice {
 public:
  struct Seen {
    int feeds = 0;
    int suspensions = 0;
    bool suspended = false;
  };
  explicit CountingDevice(Seen& seen, int failAt = -1) : seen_(seen), failAt_(failAt) {}
  engine::Status Feed(Mixer& mixer) override {
    if (++seen_.feeds == failAt_) return engine::Error{"unplugged"};
    std::vector<float> buffer(480);
    mixer.Render(buffer);
    return {};
  }
  void SetSuspended(bool suspended) override {
    seen_.suspended = suspended;
    seen_.suspensions += suspended ? 1 : 0;
  }

 private:
  Seen& seen_;
  int failAt_;
};

engine::SoundClip Beep() {
  engine::SoundClip clip = engine::synth::Blank(0.5f);
  engine::synth::Add(clip, engine::synth::Tone{.length = 0.5f});
  engine::synth::Finish(clip, 0.5f);
  return clip;
}

TEST(AudioTest, FeedsItsDeviceEachUpdateButNotWhileOutOfSight) {
  CountingDevice::Seen seen;
  Audio audio(std::make_unique<CountingDevice>(seen));
  const engine::SoundId beep = audio.GetMixer().Add("beep", Beep());
  audio.Update();
  audio.Update();
  EXPECT_EQ(seen.feeds, 2);

  audio.SetSuspended(true);
  EXPECT_TRUE(seen.suspended);
  EXPECT_FALSE(audio.Play(beep)) << "nothing starts out of sight";
  audio.Update();
  EXPECT_EQ(seen.feeds, 2);
  audio.SetSuspended(false);
  EXPECT_FALSE(seen.suspended);
  EXPECT_TRUE(audio.Play(beep));
  audio.Update();
  EXPECT_EQ(seen.feeds, 3);
}

TEST(AudioTest, FollowsThePlayersSoundSwitch) {
  engine::Log log;
  engine::PlayerSettings settings(nullptr, log);
  CountingDevice::Seen seen;
  Audio audio(std::make_unique<CountingDevice>(seen));
  audio.FollowSettings(&settings);
  const engine::SoundId beep = audio.GetMixer().Add("beep", Beep(), {.minInterval = 0.0f});
  ASSERT_TRUE(audio.Play(beep));
  settings.SetSound(false);
  audio.Update();
  EXPECT_EQ(audio.GetMixer().PlayingVoices(), 0) << "what played stopped";
  EXPECT_FALSE(audio.Play(beep));
  settings.SetSound(true);
  EXPECT_TRUE(audio.Play(beep)) << "on again, at once";
}

TEST(AudioTest, TakesADeviceLateAndDropsOneThatFails) {
  engine::Log log;
  engine::LogCapture capture(log);
  Audio audio(nullptr, &log);
  EXPECT_FALSE(audio.HasDevice());
  audio.Update();  // no device: nothing to feed, no complaint
  audio.SetSuspended(true);

  CountingDevice::Seen seen;
  audio.SetDevice(std::make_unique<CountingDevice>(seen, /*failAt=*/2));
  EXPECT_TRUE(seen.suspended) << "a late device starts as the service is";
  audio.SetSuspended(false);
  audio.Update();
  audio.Update();  // fails
  audio.Update();
  EXPECT_EQ(seen.feeds, 2);
  EXPECT_FALSE(audio.HasDevice());
  ASSERT_EQ(capture.errors.size(), 1u);
  EXPECT_EQ(capture.errors[0], "audio: unplugged; playing on without sound");
}

}  // namespace
