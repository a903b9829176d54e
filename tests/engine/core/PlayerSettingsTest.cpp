/*
 * Exercises the player's switches through their whole life: defaults, changes, a restart, bad
 * stored values and no store at all. Settings are built on a PreferenceStore, so a restart is
 * played by opening a second store on the same file and reading the switches back. The fixture
 * gives each test its own folder and one log, which the store and the settings share.
 */
#include "engine/core/PlayerSettings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"

namespace {

namespace fs = std::filesystem;

class PlayerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's files.
    dir_ = fs::temp_directory_path() / ("gravflow-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    file_ = dir_ / "preferences.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
  engine::Log log_;
};

TEST_F(PlayerSettingsTest, StartWithSoundAndVibrationOnAndSurviveARestart) {
  {
    engine::PreferenceStore store(file_, log_);
    engine::PlayerSettings settings(&store, log_);
    EXPECT_TRUE(settings.Sound());
    EXPECT_TRUE(settings.Vibration());
    EXPECT_FALSE(settings.ReducedMotion());
    EXPECT_TRUE(settings.Liquid());
    EXPECT_EQ(settings.MotionScale(), 1.0f);
    settings.SetSound(false);
    settings.SetLiquid(false);
    settings.SetReducedMotion(true);
    EXPECT_FALSE(settings.Sound()) << "applies at once";
    EXPECT_EQ(settings.MotionScale(), engine::PlayerSettings::kReducedMotionScale);
  }
  // The app starts again: a new store on the same file.
  engine::PreferenceStore store(file_, log_);
  // The fallback of -1 tells a stored 0 from a missing key.
  EXPECT_EQ(store.GetInt("sound", -1), 0);
  EXPECT_EQ(store.GetInt("reducedMotion", -1), 1);
  EXPECT_EQ(store.GetInt("liquid", -1), 0);
  EXPECT_FALSE(store.HasKey("vibration")) << "an untouched switch stores nothing";
  const engine::PlayerSettings settings(&store, log_);
  EXPECT_FALSE(settings.Sound());
  EXPECT_TRUE(settings.Vibration());
  EXPECT_TRUE(settings.ReducedMotion());
  EXPECT_FALSE(settings.Liquid());
}

TEST_F(PlayerSettingsTest, AStoredValueOtherThanZeroOrOneKeepsTheDefaultAndSaysSo) {
  engine::LogCapture capture(log_);
  engine::PreferenceStore store(file_, log_);
  store.SetString("sound", "loud");
  store.SetInt("vibration", 7);
  store.SetInt("reducedMotion", 1);
  const engine::PlayerSettings settings(&store, log_);
  EXPECT_TRUE(settings.Sound());
  EXPECT_TRUE(settings.Vibration());
  EXPECT_TRUE(settings.ReducedMotion());
  // Two errors for three keys: the text and the 7 are reported, while the valid 1 for
  // reducedMotion is taken silently.
  ASSERT_EQ(capture.errors.size(), 2u);
  EXPECT_TRUE(capture.HasError("\"sound\" holds something other than 0 or 1; using on"));
  EXPECT_TRUE(capture.HasError("\"vibration\""));
}

TEST_F(PlayerSettingsTest, TheSystemsReducedMotionHoldsUntilThePlayerChooses) {
  engine::PreferenceStore store(file_, log_);
  EXPECT_TRUE(engine::PlayerSettings(&store, log_, {.reducedMotion = true}).ReducedMotion());
  // This instance has no system preference, so its switch is already off. Setting it to false must
  // still store a 0; if an unchanged value were skipped, the next line would fall back to the
  // system's true.
  engine::PlayerSettings(&store, log_).SetReducedMotion(false);
  EXPECT_FALSE(engine::PlayerSettings(&store, log_, {.reducedMotion = true}).ReducedMotion()) << "the player's choice";
}

TEST_F(PlayerSettingsTest, WithoutAStoreTheSwitchesLiveInMemory) {
  engine::PlayerSettings settings(nullptr, log_);
  settings.SetVibration(false);
  EXPECT_FALSE(settings.Vibration());
  // The free functions accept null settings and answer as if motion were not reduced, so callers
  // need no check of their own.
  EXPECT_FALSE(engine::ReducedMotion(nullptr));
  EXPECT_EQ(engine::MotionScale(nullptr), 1.0f);
}

}  // namespace
