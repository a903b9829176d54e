// The gravflow executable as a user meets it: arguments, exit codes, reports.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// What one run of the executable left behind. An exitCode of -1 means that the command could not
// be started or did not exit normally.
struct Outcome {
  int exitCode;
  std::string output;  // stdout and stderr together
};

// Runs the executable through the shell and waits for it to end. The environment text goes in
// front of the executable, so it can hold variable settings and also a wrapping command, as in
// "GRAVFLOW_DATA_DIR=/tmp/x timeout 60 gravflow --headless". Nothing is quoted: the shell splits
// args at spaces, so a path inside them must not contain any.
Outcome Gravflow(const std::string& args, const std::string& environment = "") {
  const std::string command = environment + (environment.empty() ? "" : " ") + GRAVFLOW_EXE + " " + args + " 2>&1";
  Outcome run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  // The loop above has read to the end of the output first. Closing earlier could cut off a child
  // that is still writing.
  const int status = pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit. Otherwise -1 is kept, which matches none
  // of the codes the tests expect.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(App, BadArgumentsPrintUsageAndExitWith2) {
  // The list mixes options without their value, values that do not parse or are out of range, and
  // unknown words. Exit code 2 is kept for the command line; a bad scene file gives 1.
  for (const char* args :
       {"--frames x", "--frames", "--nope", "--size 10", "--seed -1", "--level 0", "--look", "--look marbles", "bogus"}) {
    const Outcome run = Gravflow(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_THAT(run.output, ::testing::HasSubstr("usage: gravflow")) << args;
  }
}

TEST(App, BadBotArgumentsPrintUsageAndExitWith2) {
  // Some rows fail only by combination, such as --level with --all. Others hold a malformed list:
  // "3-1" runs backwards and "-1,,0" has an empty entry. The last row asks for repeated runs with
  // --record, which has its own message instead of the usage text, hence the AnyOf below.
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
  // The process id keeps test processes that run at the same time from sharing files. The report,
  // the recorded input and the replay's report all take their names from this stem.
  const std::string stem = (fs::temp_directory_path() / ("gravflow-bot-" + std::to_string(::getpid()))).string();
  const Outcome bot = Gravflow("bot --level 1 --seconds 30 --report " + stem + ".json --record " + stem + "-input.json");
  // Checked before the report is parsed, so a failed run shows its output and not just a JSON
  // error.
  ASSERT_EQ(bot.exitCode, 0) << bot.output;
  EXPECT_THAT(bot.output, ::testing::HasSubstr("bot: 1 of 1 runs won"));
  const nlohmann::json runs = nlohmann::json::parse(std::ifstream(stem + ".json"))["runs"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["outcome"], "won");
  EXPECT_EQ(runs[0]["ballsAtPipe"], runs[0]["target"]);

  // The replay runs for exactly the number of frames in the bot's report, so both are compared at
  // the same moment of play.
  const Outcome replay = Gravflow("--headless --level 1 --input " + stem + "-input.json --frames " +
                                  std::to_string(runs[0]["frames"].get<int>()) + " --report " + stem + "-replay.json");
  ASSERT_EQ(replay.exitCode, 0) << replay.output;
  const nlohmann::json report = nlohmann::json::parse(std::ifstream(stem + "-replay.json"));
  // The same win has two names: the bot reports "won", the headless game the state it is in at
  // that frame, "prefinish".
  EXPECT_EQ(report["outcome"], "prefinish");
  EXPECT_EQ(report["ballsAtPipe"], runs[0]["ballsAtPipe"]);
  // A failed ASSERT above returns before this line and leaves the files in the temporary folder.
  for (const char* suffix : {".json", "-input.json", "-replay.json"}) fs::remove(stem + suffix);
}

TEST(App, HeadlessDemoSceneWritesItsReport) {
  const fs::path report = fs::temp_directory_path() / ("gravflow-demo-" + std::to_string(::getpid()) + ".json");
  // GRAVFLOW_SOURCE_DIR must be a string literal, since it is joined to its neighbours at compile
  // time.
  const Outcome run = Gravflow("--headless --scene " GRAVFLOW_SOURCE_DIR "/assets/scenes/demo.json --frames 120 --seed 3 --report " +
                           report.string());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("pulser pulse 1"));
  std::ifstream in(report);
  const nlohmann::json json = nlohmann::json::parse(in);
  EXPECT_EQ(json["frames"], 120);
  // 120 frames in 2 seconds: a headless frame lasts 1/60 s, however long the run really takes.
  EXPECT_NEAR(json["time"].get<double>(), 2.0, 1e-4);
  EXPECT_TRUE(json["errors"].empty());
  fs::remove(report);
}

TEST(App, BrokenSceneGivesTheLoadersMessageAndExitCode1) {
  const fs::path scene = fs::temp_directory_path() / ("gravflow-broken-" + std::to_string(::getpid()) + ".json");
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the game opens it.
  std::ofstream(scene) << R"({"objects": [{"components": [{"type": "Spinner", "degreesPerSecond": "fast"}]}]})";
  const Outcome run = Gravflow("--headless --scene " + scene.string());
  EXPECT_EQ(run.exitCode, 1);
  // The message must lead to the exact value: first object, first component, its type, then the
  // field.
  EXPECT_THAT(run.output, ::testing::HasSubstr("objects[0].components[0](Spinner).degreesPerSecond: expected a list of 3 numbers"));
  fs::remove(scene);
}

// The settings of a scene are as strict as its objects, also for blocks whose system does
// not run (there is no renderer headless); these used to be accepted with exit code 0.
TEST(App, UnknownSettingsAreRefusedEvenWithoutTheirSystem) {
  const fs::path scene = fs::temp_directory_path() / ("gravflow-settings-" + std::to_string(::getpid()) + ".json");
  // Each row pairs one settings block with the text it must produce: unknown keys at the top and
  // in a nested block, a number in place of a boolean, and a list with two entries in place of
  // three.
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"({"bogus": 1})",
       R"(settings.bogus: unknown key (expected "fixedStep", "timeScale", "physics", "render"))"},
      {R"({"render": {"bogus": 2}})", R"(settings.render.bogus: unknown key (expected "wire" or "showBounds"))"},
      {R"({"render": {"wire": 1}})", "settings.render.wire: expected true or false, got 1"},
      {R"({"physics": {"gravity": [0, 1]}})", "settings.physics.gravity: expected a list of 3 finite numbers"},
  };
  for (const auto& c : cases) {
    // Opening the stream again empties the file, so each case replaces the one before it.
    std::ofstream(scene) << R"({"objects": [], "settings": )" << c.settings << "}";
    const Outcome run = Gravflow("--headless --frames 1 --scene " + scene.string());
    EXPECT_EQ(run.exitCode, 1) << c.settings << ": " << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.message));
  }
  fs::remove(scene);
}

// Paths that name no readable file end in a message and exit code 1, never in
// an uncaught exception.
TEST(App, ASceneThatIsNoFileIsRefusedByName) {
  const fs::path folder = fs::temp_directory_path() / ("gravflow-folder-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The first path exists but is a folder. The second has a name of 305 characters, above the
  // usual limit of 255, so the system refuses it before looking for a file.
  const struct {
    std::string scene;
    const char* message;
  } cases[] = {
      {folder.string(), "is a folder, not a file"},
      {std::string(300, 's') + ".json", "cannot open the file (File name too long)"},
  };
  for (const auto& c : cases) {
    const Outcome run = Gravflow("--headless --frames 1 --scene " + c.scene);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr(c.message));
  }
  fs::remove_all(folder);
}

// A report that cannot be written used to end the game's headless run with exit code 1
// and nothing said.
TEST(App, AReportThatCannotBeWrittenIsNamed) {
  const fs::path folder = fs::temp_directory_path() / ("gravflow-report-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Runs once without and once with a scene file, so both ways of starting must report the
  // failure. The report path is a folder, which cannot be opened for writing whatever the user's
  // permissions.
  for (const std::string scene : {"", " --scene " GRAVFLOW_SOURCE_DIR "/assets/scenes/demo.json"}) {
    const Outcome run = Gravflow("--headless --frames 1 --level 1 --report " + folder.string() + scene);
    EXPECT_EQ(run.exitCode, 1) << scene;
    EXPECT_THAT(run.output, ::testing::HasSubstr("cannot write " + folder.string())) << scene;
  }
  fs::remove_all(folder);
}

// A FIFO in place of the preference file used to block the game at start.
TEST(App, APreferenceFileThatIsAFifoDoesNotHoldUpTheStart) {
  const fs::path data = fs::temp_directory_path() / ("gravflow-fifo-" + std::to_string(::getpid()));
  fs::create_directories(data);
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nothing here
  // ever does.
  ASSERT_EQ(::mkfifo((data / "preferences.json").c_str(), 0600), 0);
  // The time limit turns a game that hangs into a failed check: timeout ends it after 60 seconds
  // and returns 124, while a game that ends in time passes on its own exit code.
  const Outcome run = Gravflow("--headless --frames 2 --report -", "GRAVFLOW_DATA_DIR=" + data.string() + " timeout 60");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, ::testing::HasSubstr("preferences.json: is a FIFO, not a file; using defaults"));
  fs::remove_all(data);
}

}  // namespace
