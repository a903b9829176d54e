// Every shipped level played headless, as the game plays it, by the players of
// `gravflow bot`: the bot wins it, no held value or random dragger leaves it
// playing for good, past the first two levels holding one value never wins,
// and a recorded run replays exactly. One ctest entry per level and kind, so
// that they run side by side.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "ShippedLevels.h"
#include "engine/core/Log.h"
#include "game/Bot.h"
#include "game/HeadlessGame.h"
#include "game/LevelTools.h"
#include "game/Players.h"

namespace {

constexpr int kFps = 60;

/// A shipped level: its number in the game and its file (the random pool's
/// templates come after the authored levels and are played by file).
struct ShippedLevel {
  int number = 1;
  std::string file;
  bool random = false;
  friend void PrintTo(const ShippedLevel& level, std::ostream* out) { *out << level.file; }
};

std::vector<ShippedLevel> Shipped() {
  auto lists = ReadGameLevels("scenes/game.json", gametest::GameAssets());
  std::vector<ShippedLevel> levels;
  if (!lists) return levels;
  for (std::size_t i = 0; i < lists->authored.size(); ++i)
    levels.push_back({static_cast<int>(i) + 1, lists->authored[i], false});
  for (std::size_t i = 0; i < lists->random.size(); ++i)
    levels.push_back({static_cast<int>(lists->authored.size() + i) + 1, lists->random[i], true});
  return levels;
}

struct Played {
  std::string outcome;  // "won" (the pipe's target reached), "lost" or "playing"
  int frames = 0;
  nlohmann::json report;
};

class LevelPlayTest : public ::testing::TestWithParam<ShippedLevel> {
 protected:
  /// Plays the level with `player` for at most `seconds` of game time.
  Played Play(Player& player, float seconds, std::uint64_t seed = 1,
           std::vector<engine::ScriptedEvent>* recording = nullptr) {
    HeadlessGameOptions options = Options(seconds, seed);
    options.player = &player;
    options.recording = recording;
    return Finish(RunHeadlessGame(options, log));
  }
  /// Plays the level from an input script.
  Played Replay(const engine::InputScript& script, float seconds, std::uint64_t seed) {
    HeadlessGameOptions options = Options(seconds, seed);
    options.input = script;
    return Finish(RunHeadlessGame(options, log));
  }

  HeadlessGameOptions Options(float seconds, std::uint64_t seed) {
    HeadlessGameOptions options;
    options.assetRoot = gametest::GameAssets();
    options.level = GetParam().number;
    if (GetParam().random) options.levelFile = GetParam().file;
    options.frames = static_cast<int>(seconds * kFps);
    options.seed = seed;
    options.stopWhenDecided = true;
    options.preferencesFile = temp.Path() / "preferences.json";
    options.analyticsFile = temp.Path() / "analytics.jsonl";
    return options;
  }
  static Played Finish(const engine::Result<nlohmann::json>& report) {
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error().message);
    if (!report.ok()) return {};
    const nlohmann::json& r = report.value();
    const std::string screen = r["outcome"];
    return {screen == "prefinish" || screen == "won" ? "won" : screen, r["frames"].get<int>(), r};
  }
  /// Who played how, for failure messages.
  static std::string Who(const Player& player, const Played& run) {
    return player.Name() + ": " + run.outcome + " after " + std::to_string(run.frames / kFps) + " s with " +
           run.report.value("ballsAtPipe", nlohmann::json(0)).dump() + "/" +
           run.report.value("target", nlohmann::json(0)).dump() + " at the pipe";
  }

  gametest::TempFolder temp;
  engine::Log log;
  engine::LogCapture quiet{log};
};

// The values a holder holds: every tenth from -1 to -0.1 sinks the balls;
// 0 and above keep them afloat, waiting for the player.
std::vector<float> SinkingValues() {
  std::vector<float> values;
  for (int i = 10; i >= 1; --i) values.push_back(-0.1f * static_cast<float>(i));
  return values;
}

TEST_P(LevelPlayTest, TheBotWinsForFiveSeedsWithinAMinute) {
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    Bot bot;
    const Played run = Play(bot, 60.0f, seed);
    EXPECT_EQ(run.outcome, "won") << "seed " << seed << ", " << Who(bot, run);
  }
}

TEST_P(LevelPlayTest, EverySinkingHoldEndsWithinThreeMinutesAndWinsOnlyTheFirstTwo) {
  for (float value : SinkingValues()) {
    HoldPlayer holder(value);
    const Played run = Play(holder, 180.0f);
    EXPECT_NE(run.outcome, "playing") << "stuck: " << Who(holder, run);
    if (GetParam().number > 2) {
      EXPECT_NE(run.outcome, "won") << Who(holder, run);
    }
  }
}

TEST_P(LevelPlayTest, TwentyRandomDraggersEachEndWithinThreeMinutes) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    RandomPlayer dragger(seed);
    const Played run = Play(dragger, 180.0f, seed);
    EXPECT_NE(run.outcome, "playing") << "stuck: " << Who(dragger, run);
  }
}

TEST_P(LevelPlayTest, PastTheSecondLevelNeitherWaitingNorFloatingWins) {
  if (GetParam().number <= 2) GTEST_SKIP() << "the first two levels may be won by holding";
  IdlePlayer idle;
  const Played waited = Play(idle, 180.0f);
  EXPECT_NE(waited.outcome, "won") << Who(idle, waited);
  for (float value : {0.0f, 0.5f, 1.0f}) {
    HoldPlayer holder(value);
    const Played run = Play(holder, 180.0f);
    EXPECT_NE(run.outcome, "won") << Who(holder, run);
  }
}

TEST_P(LevelPlayTest, ARecordedBotRunReplaysExactly) {
  Bot bot;
  std::vector<engine::ScriptedEvent> recorded;
  const Played played = Play(bot, 60.0f, 3, &recorded);
  ASSERT_FALSE(recorded.empty());
  auto input = engine::InputScript::FromJson(InputScriptJson(recorded).dump(), "recorded");
  ASSERT_TRUE(input.ok()) << input.error().message;
  const Played replayed = Replay(*input, 60.0f, 3);
  EXPECT_EQ(replayed.report, played.report) << "the bot's pointer events alone make its run";
  Bot again;
  EXPECT_EQ(Play(again, 60.0f, 3).report, played.report) << "the same seed plays the same way";
}

INSTANTIATE_TEST_SUITE_P(ShippedLevels, LevelPlayTest, ::testing::ValuesIn(Shipped()),
                         [](const ::testing::TestParamInfo<ShippedLevel>& p) { return gametest::LevelName(p.param.file); });

}  // namespace
