// The gravflow executable as a user meets it: arguments, exit codes, reports.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode;
  std::string output;  // stdout and stderr together
};

Outcome Gravflow(const std::string& args) {
  const std::string command = std::string(GRAVFLOW_EXE) + " " + args + " 2>&1";
  Outcome run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(App, BadArgumentsPrintUsageAndExitWith2) {
  for (const char* args : {"--frames x", "--frames", "--nope", "--size 10", "--seed -1", "--level 0", "bogus"}) {
    const Outcome run = Gravflow(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_THAT(run.output, ::testing::HasSubstr("usage: gravflow")) << args;
  }
}

TEST(App, BadBotArgumentsPrintUsageAndExitWith2) {
  for (const char* args : {"bot --level 1 --all", "bot --file levels/level01.json --levels 1-2", "bot --levels 3-1",
                           "bot --player nobody", "bot --values 1.5", "bot --values -1,,0", "bot --repeat 0",
                           "bot --seconds -1", "bot level 1", "bot --all --repeat 2 --record x.json"}) {
    const Outcome run = Gravflow(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_THAT(run.output, ::testing::AnyOf(::testing::HasSubstr("usage: gravflow"),
                                             ::testing::HasSubstr("--record needs a single run")))
        << args;
  }
}

// The bot's run, recorded, plays the same way from the input script.
TEST(App, BotReportsItsRunAndRecordsItForTheHeadlessGame) {
  const std::string stem = (fs::temp_directory_path() / ("gravflow-bot-" + std::to_string(::getpid()))).string();
  const Outcome bot = Gravflow("bot --level 1 --seconds 30 --report " + stem + ".json --record " + stem + "-input.json");
  ASSERT_EQ(bot.exitCode, 0) << bot.output;
  EXPECT_THAT(bot.output, ::testing::HasSubstr("bot: 1 of 1 runs won"));
  const nlohmann::json runs = nlohmann::json::parse(std::ifstream(stem + ".json"))["runs"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["outcome"], "won");
  EXPECT_EQ(runs[0]["ballsAtPipe"], runs[0]["target"]);

  const Outcome replay = Gravflow("--headless --level 1 --input " + stem + "-input.json --frames " +
                                  std::to_string(runs[0]["frames"].get<int>()) + " --report " + stem + "-replay.json");
  ASSERT_EQ(replay.exitCode, 0) << replay.output;
  const nlohmann::json report = nlohmann::json::parse(std::ifstream(stem + "-replay.json"));
  EXPECT_EQ(report["outcome"], "prefinish");
  EXPECT_EQ(report["ballsAtPipe"], runs[0]["ballsAtPipe"]);
  for (const char* suffix : {".json", "-input.json", "-replay.json"}) fs::remove(stem + suffix);
}

TEST(App, HeadlessDemoSceneWritesItsReport) {
  const fs::path report = fs::temp_directory_path() / ("gravflow-demo-" + std::to_string(::getpid()) + ".json");
  const Outcome run = Gravflow("--headless --scene " GRAVFLOW_SOURCE_DIR "/assets/scenes/demo.json --frames 120 --seed 3 --report " +
                           report.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("pulser pulse 1"));
  std::ifstream in(report);
  const nlohmann::json json = nlohmann::json::parse(in);
  EXPECT_EQ(json["frames"], 120);
  EXPECT_NEAR(json["time"].get<double>(), 2.0, 1e-4);
  EXPECT_TRUE(json["errors"].empty());
  fs::remove(report);
}

TEST(App, BrokenSceneGivesTheLoadersMessageAndExitCode1) {
  const fs::path scene = fs::temp_directory_path() / ("gravflow-broken-" + std::to_string(::getpid()) + ".json");
  std::ofstream(scene) << R"({"objects": [{"components": [{"type": "Spinner", "degreesPerSecond": "fast"}]}]})";
  const Outcome run = Gravflow("--headless --scene " + scene.string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, ::testing::HasSubstr("objects[0].components[0](Spinner).degreesPerSecond: expected a list of 3 numbers"));
  fs::remove(scene);
}

}  // namespace
