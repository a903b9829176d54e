// `gravflow levels build`: compact level sources and the level files they make.

#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <map>
#include <string>

#include "GameWorld.h"
#include "ShippedLevels.h"
#include "engine/core/Log.h"
#include "game/LevelSource.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A missing or malformed file makes the parse throw, so it fails the test instead of comparing as
// an empty value.
Json ReadJson(const fs::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

// Each source is built into a temporary folder and compared with the shipped file as parsed JSON,
// so key order and whitespace cannot cause a difference. The shipped files are only read here.
TEST(LevelSource, EveryShippedLevelIsWhatItsSourceBuildsTo) {
  gametest::TempFolder temp;
  engine::Log log;
  engine::LogCapture capture(log);
  int sources = 0;
  for (const auto& entry : fs::directory_iterator(gametest::GameAssets() / kLevelSourceFolder)) {
    ++sources;
    const fs::path built = temp.Path() / entry.path().filename();
    // This stops the test at the first source that fails to build, since the comparison below
    // would otherwise read a file that was not written.
    ASSERT_TRUE(BuildLevelFile(entry.path(), built, gametest::GameAssets(), log)) << entry.path();
    const fs::path shipped = gametest::GameAssets() / LevelFileOf(entry.path());
    EXPECT_EQ(ReadJson(built), ReadJson(shipped))
        << shipped << " differs from its source: run gravflow levels build";
  }
  // The loop runs from sources to levels, so it cannot notice a shipped level that has no source.
  // The count closes that gap, because the list of shipped levels holds each file once.
  EXPECT_EQ(sources, static_cast<int>(gametest::ShippedLevels().size())) << "one source for each shipped level";
}

TEST(LevelSource, ASourceBuildsTheLevelItDescribes) {
  const Json source = Json::parse(R"({
    "name": "Tiny", "about": "A test.", "hint": "HELLO", "targets": [3, 5], "camera": -2,
    "parts": [{"water": [0, 4, 1]}, {"balls": [-1, 1, 3]}, {"wall": [-2, -1, 0, -2]},
              {"minus": [1, -3, 4], "path": [-2, 0], "period": 3}, {"membrane": [0, -5]},
              {"flow": [0, -8, 4, 1], "push": "left"}, {"pipe": [0, -12], "name": "Goal"}]})");
  auto built = BuildLevelTemplate(source, "tiny.json");
  ASSERT_TRUE(built.ok()) << built.error().message;
  const Json& level = (*built)["components"][0];
  EXPECT_EQ(level["stageScores"], Json::parse("[3, 5]"));
  EXPECT_EQ(level["hint"], "HELLO");
  // Lookups by name keep the checks independent of the order of the children. A missing name
  // yields a null value, so a comparison fails with a message instead of throwing.
  std::map<std::string, Json> byName;
  for (const Json& child : (*built)["children"]) byName[child["name"]] = child;
  // The source's single camera number becomes the height, with x at 0 and z at -24.
  EXPECT_EQ(byName["CamPose"]["transform"]["position"], Json::parse("[0, -2, -24]"));
  EXPECT_EQ(byName.count("Balls1_3"), 1u) << "three balls";
  EXPECT_EQ(byName["Minus1"]["overrides"]["Decreaser"]["defaultScore"], -4) << "a -N gate removes N";
  EXPECT_EQ(byName["Minus1"]["components"][0]["type"], "AnimationController") << "it sweeps";
  EXPECT_EQ(byName["Flow1"]["layer"], 10) << "a left push is the reverse flow layer";
  EXPECT_EQ(byName.count("Goal"), 1u) << "a named part keeps its name";
  // The wall runs from point to point, half a thickness past each end.
  const Json& wall = byName["Wall1"]["transform"];
  // From (-2, -1) to (0, -2) the wall spans 2 across and 1 down, about 2.236 long. With 0.125
  // added at each end the scale is about 2.486.
  EXPECT_NEAR(wall["scale"][0].get<float>(), std::hypot(2.0f, 1.0f) + 0.25f, 1e-4f);
  // The angle is in degrees and negative because the wall falls to the right: atan2(-1, 2) is
  // about -26.57.
  EXPECT_NEAR(wall["rotation"][2].get<float>(), std::atan2(-1.0f, 2.0f) * 180.0f / 3.14159265f, 1e-3f);
}

TEST(LevelSource, BadSourcesNameThePartAndTheField) {
  struct Case {
    const char* parts;
    const char* targets;
    const char* message;
  };
  // Water, balls and a pipe come before the tested part, so it is always parts[3]. A membrane and
  // the pipe make two stages, hence the complaint about a single target. The unnamed pipe already
  // has the name Pipe1, which the named box then collides with. 2147483648 is one past the largest
  // 32-bit int, and 4294967297 would wrap round to a valid 1 if it were cut to 32 bits.
  const Case cases[] = {
      {R"({"box": [0, 0, 1]})", "[1]", "parts[3] (box), \"box\": expected 4 numbers"},
      {R"({"wall": [0, 0, 1, 1], "colour": "red"})", "[1]", "parts[3] (wall): unknown key \"colour\""},
      {R"({"tree": [0, 0]})", "[1]", "parts[3]: expected an object naming its kind"},
      {R"({"plus": [0, 0, 2.5]})", "[1]", "\"plus\": expected a whole number of at least 1"},
      {R"({"flow": [0, 0, 1, 1], "push": "up"})", "[1]", "\"push\": expected \"right\" or \"left\""},
      {R"({"minus": [0, 0, 3], "path": [1, 0]})", "[1]", "\"period\": expected the seconds of one sweep"},
      {R"({"membrane": [0, 0]})", "[4]", "\"targets\": expected 2 whole numbers"},
      {R"({"box": [0, 0, 1, 1], "name": "Pipe1"})", "[1]", "\"name\": \"Pipe1\" is used twice"},
      // Numbers the builder cannot hold: a float overflows, a count would be a billion objects.
      {R"({"box": [1e39, 0, 1, 1]})", "[1]", "\"box\": expected finite numbers within ±3.4e38"},
      {R"({"rotator": [0, 0], "speed": -1e300})", "[1]", "\"speed\": expected a finite number within ±3.4e38"},
      {R"({"balls": [0, 1, 1e9]})", "[1]", "\"balls\": expected a whole number of at least 1 and at most 1000"},
      {R"({"plus": [0, 0, 1e30]})", "[1]", "\"plus\": expected a whole number of at least 1 and at most 1000"},
      {R"({"times": [0, 0, 2147483648, 1]})", "[1]", "\"times\": expected a whole number of at least 2"},
      {R"({"box": [0, 0, 1, 1]})", "[4294967297]", "\"targets\": expected 1 whole numbers from 1 to 1000000"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"name": "Bad", "about": "x", "targets": )") + c.targets +
                             R"(, "parts": [{"water": [0, 4, 1]}, {"balls": [0, 1, 2]}, {"pipe": [0, -5]}, )" +
                             c.parts + "]}";
    auto built = BuildLevelTemplate(Json::parse(text), "bad.json");
    ASSERT_FALSE(built.ok()) << c.parts;
    EXPECT_NE(built.error().message.find(c.message), std::string::npos) << built.error().message;
    // Searching backwards from position 0 can only match at the start, so this checks a prefix and
    // not just that the name occurs somewhere.
    EXPECT_EQ(built.error().message.rfind("bad.json", 0), 0u) << "the file first: " << built.error().message;
  }
  auto noAbout = BuildLevelTemplate(Json::parse(R"({"name": "X", "targets": [1], "parts": []})"), "x.json");
  ASSERT_FALSE(noAbout.ok());
  EXPECT_NE(noAbout.error().message.find("\"about\": missing"), std::string::npos);
}

TEST(LevelSource, ASourceThatIsNoLevelSourceFileIsRefusedAndNothingIsWritten) {
  gametest::TempFolder temp;
  engine::Log log;
  // The brackets balance, so the text is well-formed and its depth is the one thing to refuse: 200
  // levels against a limit of 128.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string name;
    std::string text;  // empty: the source is a folder
    const char* message;
  };
  // The NUL is appended as a character because a plain literal would end at it. The text before it
  // has 12 characters, which puts the NUL at column 13.
  const Case cases[] = {
      {"nul.json", std::string(R"({"name": "A")") + '\0' + "}", "malformed JSON: a NUL byte at line 1, column 13"},
      {"deep.json", R"({"name": )" + deep + "}", "JSON nested deeper than 128 levels"},
      {"folder.json", "", "is a folder, not a file"},
  };
  for (const Case& c : cases) {
    const fs::path source = temp.Path() / c.name;
    if (c.text.empty()) fs::create_directories(source);
    else temp.Write(c.name, c.text);
    const fs::path target = temp.Path() / ("built-" + c.name);
    const engine::Status built = BuildLevelFile(source, target, gametest::GameAssets(), log);
    ASSERT_FALSE(built.ok()) << c.name;
    EXPECT_NE(built.error().message.find(c.message), std::string::npos) << built.error().message;
    // A refused source must leave no target behind, not even an empty one.
    EXPECT_FALSE(fs::exists(target)) << c.name;
  }
}

}  // namespace
