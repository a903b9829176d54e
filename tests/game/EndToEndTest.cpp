// The shipped game played headless from the game scene, as a player starts
// it: sinking after a moment wins the second level; sinking at once, as a
// player new to the game might, loses the third (its red gate sweeps under the
// funnel just then).

#include <gtest/gtest.h>

#include "GameScenes.h"
#include "GameWorld.h"
#include "engine/core/Log.h"
#include "game/HeadlessGame.h"

namespace {

// One scripted game: input is a file name under the test data's input folder, and events is the
// exact list of event names expected, in order.
struct ScriptedRun {
  const char* name;
  int level;
  const char* input;
  int frames;
  const char* outcome;
  std::vector<std::string> events;
  // GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
  friend void PrintTo(const ScriptedRun& run, std::ostream* out) { *out << run.name; }
};

class EndToEndTest : public ::testing::TestWithParam<ScriptedRun> {
 protected:
  // Checks with EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used
  // here. A failed run yields a null report.
  nlohmann::json Play(std::uint64_t seed) {
    const ScriptedRun& run = GetParam();
    HeadlessGameOptions options;
    options.assetRoot = gametest::GameAssets();
    options.level = GetParam().level;
    options.frames = run.frames;
    options.seed = seed;
    auto script = engine::InputScript::Load(gametest::Data(std::string("input/") + run.input));
    EXPECT_TRUE(script.ok());
    if (script.ok()) options.input = std::move(script.value());
    // Both output files go to the fixture's temporary folder, which two calls within one test
    // share.
    options.preferencesFile = temp.Path() / "preferences.json";
    options.analyticsFile = temp.Path() / "analytics.jsonl";
    engine::Log log;
    engine::LogCapture capture(log);
    auto report = RunHeadlessGame(options, log);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : report.error().message);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(capture.errors.empty()) << capture.errors.front();
    return report.ok() ? report.value() : nlohmann::json();
  }
  gametest::TempFolder temp;
};

TEST_P(EndToEndTest, ScriptedRunEndsAsPlannedAndRepeatsExactly) {
  const ScriptedRun& run = GetParam();
  const nlohmann::json report = Play(7);
  EXPECT_EQ(report["level"], run.level);
  EXPECT_EQ(report["outcome"], run.outcome);
  // The count must equal the number asked for, so a run goes on to its last frame even when the
  // outcome is decided earlier.
  EXPECT_EQ(report["frames"], run.frames);
  std::vector<std::string> names;
  for (const auto& e : report["events"]) names.push_back(e["event"]);
  EXPECT_EQ(names, run.events);
  const std::string n = std::to_string(run.level);
  // The level number is spliced in as both key and value: level 2 expects params of {"2": 2}.
  EXPECT_EQ(report["events"][1],
            nlohmann::json::parse(R"({"event": "MissionStarted", "missionID": )" + n + R"(, "params": {")" + n +
                                  R"(": )" + n + "}}"));
  // Ties the outcome to the count, so a report cannot say "won" with fewer balls at the pipe than
  // the target.
  if (std::string(run.outcome) == "won")
    EXPECT_GE(report["ballsAtPipe"], report["target"]);
  else
    EXPECT_LT(report["ballsAtPipe"], report["target"]);
  // Plays the whole game a second time and compares the entire report, so any value in it that
  // varied between runs, such as a clock time, would fail here.
  EXPECT_EQ(Play(7), report) << "the same seed and input give the same run";
  EXPECT_FALSE(std::filesystem::exists(temp.Path() / "preferences.json"))
      << "--level stores nothing";
}

// The row names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Scripted, EndToEndTest,
    ::testing::Values(
        ScriptedRun{"win", 2, "sink.json", 780, "won", {"Setup", "MissionStarted", "MissionComplete"}},
        ScriptedRun{"lose", 3, "sink_at_once.json", 600, "lost", {"Setup", "MissionStarted", "MissionFailed"}}),
    [](const ::testing::TestParamInfo<ScriptedRun>& p) { return std::string(p.param.name); });

TEST(HeadlessGame, ABrokenSceneIsRefusedWithTheFileNamed) {
  gametest::TempFolder temp;
  HeadlessGameOptions options;
  options.assetRoot = gametest::GameAssets();
  options.preferencesFile = temp.Path() / "preferences.json";
  options.analyticsFile = temp.Path() / "analytics.jsonl";
  engine::Log log;
  engine::LogCapture capture(log);
  options.scene = "scenes/missing.json";
  auto missing = RunHeadlessGame(options, log);
  // Stops here on success, because the next line reads the error, which exists only after a
  // failure.
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("missing.json"), std::string::npos);

  // The level parses as JSON, but its camPose refers to an object that is not in it. The fault
  // thus sits one file below the scene, and the error must name that inner file as well as the
  // reference.
  const auto level = temp.Write(
      "level.json", R"({"name": "L", "components": [{"type": "Level", "camPose": "#Nowhere"}]})");
  options.scene = temp.Write("scene.json", gametest::GameScene({level.string()}));
  auto broken = RunHeadlessGame(options, log);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("level.json"), std::string::npos) << broken.error().message;
  EXPECT_NE(broken.error().message.find("#Nowhere"), std::string::npos) << broken.error().message;
}

}  // namespace
