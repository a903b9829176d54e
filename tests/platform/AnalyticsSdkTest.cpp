/*
 * Checks how mission events travel from AnalyticsSdk into a sink, first with a sink that keeps
 * them in memory, then with one that appends JSON lines to a file. The SDK refers to the sink it
 * is given, so the tests declare the sink first and it outlives the SDK. The file tests work
 * inside a temporary folder and read the result back from disk, while a log capture shows whether
 * writing failed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "platform/AnalyticsSdk.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder,
    // so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "gravflow-analytics-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error code, remove_all reports a failure there instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened gives an empty list, so a missing file shows up as a failed
// comparison.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AnalyticsSdk, PassesEveryCallToTheSinkInOrder) {
  RecordingSink recorder;
  AnalyticsSdk sdk(recorder);
  EXPECT_FALSE(sdk.IsSetUp());
  sdk.Setup();
  sdk.MissionStarted(1, {{"1", 1}});
  sdk.MissionFailed({{"1", 1}});
  sdk.MissionStarted(2, {{"2", 2}, {"hard", true}, {"speed", 1.5f}, {"name", "caves"}});
  sdk.MissionComplete({});
  EXPECT_TRUE(sdk.IsSetUp());

  // The literals spell out the stored types: an int arrives as a 64-bit integer, 1.5f as a double
  // and "caves" as a string, not a bool.
  const std::vector<AnalyticsEvent> expected = {
      {"Setup", std::nullopt, {}},
      {"MissionStarted", 1, {{"1", std::int64_t{1}}}},
      {"MissionFailed", std::nullopt, {{"1", std::int64_t{1}}}},
      {"MissionStarted",
       2,
       {{"2", std::int64_t{2}}, {"hard", true}, {"speed", 1.5}, {"name", std::string("caves")}}},
      {"MissionComplete", std::nullopt, {}},
  };
  EXPECT_EQ(recorder.events, expected);

  AnalyticsSdk silent;  // no sink: calls are dropped, nothing breaks
  silent.Setup();
  silent.MissionStarted(3);
}

TEST(JsonLinesSink, AppendsOneStampedLinePerEventCreatingTheFolder) {
  TempFolder temp;
  const fs::path file = temp.path() / "nested" / "folder" / "analytics.jsonl";
  engine::Log log;
  engine::LogCapture capture(log);
  // 2024-05-01T12:00:00.250Z, then one second later per event.
  auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714564800250));
  JsonLinesSink sink(file, log, [&] {
    auto now = when;
    when += std::chrono::seconds(1);
    return now;
  });
  AnalyticsSdk sdk(sink);
  sdk.Setup();
  sdk.MissionStarted(3, {{"3", 3}});
  {
    // A second run appends to the same file.
    JsonLinesSink again(file, log, [&] { return when; });
    AnalyticsSdk(again).MissionComplete({{"3", 3}, {"note", "a\"b"}, {"ratio", 0.5}});
  }

  // The first sink's clock returns 00.250 and 01.250 and leaves the shared time at 02.250, which
  // the second sink stamps on its event.
  EXPECT_EQ(
      Lines(file),
      (std::vector<std::string>{
          R"({"time":"2024-05-01T12:00:00.250Z","event":"Setup","params":{}})",
          R"({"time":"2024-05-01T12:00:01.250Z","event":"MissionStarted","missionID":3,"params":{"3":3}})",
          R"({"time":"2024-05-01T12:00:02.250Z","event":"MissionComplete","params":{"3":3,"note":"a\"b","ratio":0.5}})",
      }));
  EXPECT_TRUE(capture.errors.empty());
}

TEST(JsonLinesSink, WriteFailureLogsOneLineAndCarriesOn) {
  TempFolder temp;
  const fs::path blocker = temp.path() / "blocker";
  std::ofstream(blocker) << "a file where the folder should be";
  engine::Log log;
  engine::LogCapture capture(log);
  JsonLinesSink sink(blocker / "analytics.jsonl", log);
  AnalyticsSdk sdk(sink);
  sdk.Setup();
  sdk.MissionStarted(1, {{"1", 1}});
  sdk.MissionFailed({{"1", 1}});
  // Three events failed to write, yet just one error is logged.
  ASSERT_EQ(capture.errors.size(), 1u);
  EXPECT_NE(capture.errors[0].find(blocker.string()), std::string::npos) << capture.errors[0];

  // Once the path works again, events are written again.
  fs::remove(blocker);
  sdk.MissionStarted(2, {{"2", 2}});
  // One line means the three events that failed earlier are dropped, not kept and written later.
  EXPECT_EQ(Lines(blocker / "analytics.jsonl").size(), 1u);
}

TEST(JsonLinesSink, DefaultFileLivesInTheUserDataFolder) {
  TempFolder temp;
  const char* previous = std::getenv("GRAVFLOW_DATA_DIR");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = previous ? previous : "";
  setenv("GRAVFLOW_DATA_DIR", temp.path().c_str(), 1);
  EXPECT_EQ(JsonLinesSink::DefaultFile(), temp.path() / "analytics.jsonl");
  if (previous)
    setenv("GRAVFLOW_DATA_DIR", saved.c_str(), 1);
  else
    unsetenv("GRAVFLOW_DATA_DIR");
}

}  // namespace
}  // namespace platform
