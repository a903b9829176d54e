// What the player hears and feels: the game's own sounds (short, none louder
// than the win), streaks of gate hits rising and capped, vibrations where the
// switch allows, and a whole level played with a sound device that never
// clips.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioProbe.h"
#include "GameWorld.h"
#include "engine/app/Haptics.h"
#include "engine/audio/Synth.h"
#include "engine/input/InputScript.h"
#include "game/GameFeedback.h"
#include "game/GameManager.h"
#include "game/GameSounds.h"
#include "ui/UiManager.h"

namespace {

using engine::Mixer;
using engine::SoundClip;

constexpr GameSound kAll[] = {GameSound::GateAdd,  GameSound::GateMultiply, GameSound::GateRemove, GameSound::Stretch,
                              GameSound::Burst,    GameSound::PipeFill,     GameSound::PreFinish,  GameSound::Win,
                              GameSound::Lose,     GameSound::Tap};

/// The loudest 50 ms of a clip (root mean square): how loud it sounds.
float Loudness(const SoundClip& clip) {
  constexpr std::size_t kWindow = Mixer::kSampleRate / 20;
  float loudest = 0.0f;
  for (std::size_t start = 0; start < clip.samples.size(); start += kWindow / 2) {
    const std::size_t end = std::min(clip.samples.size(), start + kWindow);
    double sum = 0.0;
    for (std::size_t i = start; i < end; ++i) sum += clip.samples[i] * clip.samples[i];
    loudest = std::max(loudest, static_cast<float>(std::sqrt(sum / static_cast<double>(kWindow))));
  }
  return loudest;
}

TEST(GameSoundsTest, AreShortSoftAndNoneIsLouderThanTheWin) {
  const SoundClip win = MakeGameSound(GameSound::Win);
  std::size_t bytes = 0;
  for (GameSound sound : kAll) {
    SCOPED_TRACE(static_cast<int>(sound));
    const SoundClip clip = MakeGameSound(sound);
    EXPECT_GT(engine::synth::Peak(clip), 0.1f) << "heard";
    EXPECT_LE(clip.Seconds(), 1.5f) << "short";
    EXPECT_EQ(clip.samples.back(), 0.0f) << "ends without a click";
    if (sound == GameSound::Win) continue;
    EXPECT_LT(engine::synth::Peak(clip), engine::synth::Peak(win));
    EXPECT_LT(Loudness(clip), Loudness(win));
    bytes += clip.samples.size() * sizeof(float);
  }
  // Made at start-up, so nothing to download; in memory a few hundred KB.
  EXPECT_LT(bytes, 1u << 20);
}

TEST(GameSoundsTest, AReloadedSceneFindsTheSoundsItMadeBefore) {
  Mixer mixer;
  const GameSoundBank first = AddGameSounds(mixer);
  const SoundClip* clip = mixer.Clip(first[GameSound::Win]);
  const GameSoundBank again = AddGameSounds(mixer);
  for (GameSound sound : kAll) EXPECT_EQ(first[sound], again[sound]);
  EXPECT_EQ(mixer.Clip(again[GameSound::Win]), clip) << "not made again";
}

/// Vibrations asked for, in order.
class RecordingHaptics final : public engine::Haptics {
 public:
  void Vibrate(std::span<const int> pattern) override { patterns.emplace_back(pattern.begin(), pattern.end()); }
  std::vector<std::vector<int>> patterns;
};

class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.scene.Provide<engine::Haptics>(&haptics);
    ASSERT_TRUE(w.Load(R"({"objects": [{"name": "Feedback", "components": [{"type": "GameFeedback"}]}]})"));
    sound.Step();
  }
  void TearDown() override { w.scene.Provide<engine::Haptics>(nullptr); }
  GameFeedback& Feedback() { return w.Get<GameFeedback>("Feedback"); }

  gametest::World w;
  gametest::AudioProbe sound{w.scene};
  RecordingHaptics haptics;
};

TEST_F(FeedbackTest, AStreakOfGateHitsRisesAlongTheScaleAndStopsAtAnOctave) {
  GameFeedback& feedback = Feedback();
  std::vector<float> pitches;
  for (int hit = 0; hit < 9; ++hit) {
    feedback.GateHit(hit % 3 == 2 ? TriggerType::MultiplyGate : TriggerType::IncreaseGate);
    pitches.push_back(feedback.StreakPitch());
    sound.Step(6);  // 0.1 s apart
  }
  const std::vector<float> semitones = {0, 2, 4, 7, 9, 12, 12, 12, 12};
  for (std::size_t i = 0; i < pitches.size(); ++i)
    EXPECT_FLOAT_EQ(pitches[i], engine::synth::Semitones(semitones[i])) << "hit " << i;
  EXPECT_EQ(feedback.Streak(), 9);
  EXPECT_GT(sound.Starts("gate.add"), 0u);
  EXPECT_GT(sound.Starts("gate.multiply"), 0u);

  sound.Step(40);  // a pause longer than the streak window
  feedback.GateHit(TriggerType::IncreaseGate);
  EXPECT_EQ(feedback.Streak(), 1);
  feedback.GateHit(TriggerType::DecreaseGate);
  EXPECT_EQ(feedback.Streak(), 0) << "a lost ball ends the run";
  EXPECT_EQ(sound.Starts("gate.remove"), 1u);
}

TEST_F(FeedbackTest, VibratesOnStreaksBurstsAndWinsWhenTheSwitchAllows) {
  GameFeedback& feedback = Feedback();
  for (int hit = 0; hit < 2 * feedback.buzzEvery; ++hit) feedback.GateHit(TriggerType::IncreaseGate);
  feedback.MembraneBurst();
  feedback.Won();
  feedback.Lost();
  const std::vector<std::vector<int>> felt = {{12}, {12}, {35}, {30, 60, 30, 60, 80}};
  EXPECT_EQ(haptics.patterns, felt);

  haptics.patterns.clear();
  w.settings.SetVibration(false);
  feedback.MembraneBurst();
  feedback.Won();
  EXPECT_TRUE(haptics.patterns.empty());
  EXPECT_EQ(sound.Starts("membrane.burst"), 2u) << "the sound is another switch";
}

TEST(FeedbackWithoutServices, StaysQuietAndStill) {
  gametest::World w;
  ASSERT_TRUE(w.Load(R"({"objects": [{"name": "Feedback", "components": [{"type": "GameFeedback"}]}]})"));
  GameFeedback& feedback = w.Get<GameFeedback>("Feedback");
  feedback.GateHit(TriggerType::IncreaseGate);
  feedback.Won();
  feedback.ButtonTapped();
  w.Step();
  EXPECT_EQ(feedback.Streak(), 1);
  EXPECT_TRUE(w.capture.errors.empty());
}

// A level won by a recorded player with a sound device that mixes every frame:
// each moment has its sound, and the stream of balls neither clips nor takes
// more voices than the mixer has.
TEST(FeedbackInPlay, AWonLevelSoundsEveryMomentWithinTheLimits) {
  gametest::World w{gametest::GameAssets(), 7};
  gametest::AudioProbe sound(w.scene);
  w.prefs.SetInt("lvl", 4);  // level 5: a x2 gate, a membrane, a +N chute
  w.scene.SetSceneList({"scenes/game.json"});
  // The bot's run of that level (gravflow bot --level 5 --seed 7 --record),
  // then a tap that leaves the pre-finish screen.
  auto script =
      engine::InputScript::Load(std::string(GRAVFLOW_SOURCE_DIR) + "/tests/ui/data/input/win_level05_continue.json");
  ASSERT_TRUE(script.ok()) << script.error().message;
  w.scene.SetInputFeed([&](engine::Input& input, double now) { script->Feed(input, now); });
  ASSERT_TRUE(w.LoadFile("scenes/game.json"));
  for (int frame = 0; frame < 720 && w.Find<UiManager>().Screen() != UiScreen::Won; ++frame) sound.Step();
  ASSERT_EQ(w.Find<UiManager>().Screen(), UiScreen::Won);

  for (const char* moment : {"gate.multiply", "membrane.stretch", "membrane.burst", "pipe.fill", "screen.prefinish",
                             "screen.win", "ui.tap"})
    EXPECT_GT(sound.Starts(moment), 0u) << moment;
  EXPECT_EQ(sound.Starts("screen.lose"), 0u);
  EXPECT_LE(sound.heard.mostVoices, sound.Mixer().MaxVoices());
  EXPECT_LE(sound.heard.peak, Mixer::kCeiling);
  EXPECT_GT(sound.Mixer().GetStats().refusedRate, 0u) << "the stream was thinned";
  EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
}

}  // namespace
