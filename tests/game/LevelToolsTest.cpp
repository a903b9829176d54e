// `gravflow levels bake` and `gravflow levels check`.

#include <gtest/gtest.h>

#include <fstream>

#include "GameScenes.h"
#include "GameWorld.h"
#include "game/LevelSource.h"
#include "game/LevelTools.h"

namespace {

using Json = nlohmann::json;

Json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

// Returns a reference into the given document, so writing through it changes the level itself. It
// throws when there is no Level, which ends the test at the cause.
Json& LevelComponent(Json& level) {
  for (Json& c : level["components"])
    if (c["type"] == "Level") return c;
  throw std::runtime_error("no Level");
}

// The check returns the number of faults it logged. The first of them is printed on failure.
TEST(LevelTools, TheShippedLevelsAreSound) {
  engine::Log log;
  engine::LogCapture capture(log);
  EXPECT_EQ(CheckLevels("scenes/game.json", gametest::GameAssets(), log), 0)
      << (capture.errors.empty() ? "" : capture.errors.front());
}

TEST(LevelTools, BakeFillsThePartListsFromTheHierarchy) {
  gametest::TempFolder temp;
  Json level = ReadJson(gametest::Data("gates_level.json"));
  Json& stored = LevelComponent(level);
  // The stored lists and references are emptied first, so whatever is found after the bake must
  // have come from the hierarchy and not from the data file.
  for (const char* list : {"balls", "megaFlows", "KillObstacles", "elasticGates", "decreasers",
                           "increasers", "movingObjects", "multiplyers"})
    stored[list] = Json::array();
  stored["finalPipe"] = nullptr;
  stored["waveManager"] = nullptr;
  const auto file = temp.Write("level.json", level.dump());

  engine::Log log;
  ASSERT_TRUE(BakeLevel(file, gametest::GameAssets(), log));
  Json bakedFile = ReadJson(file);
  Json& baked = LevelComponent(bakedFile);
  // A baked reference is the object's name after a hash, then the component type. The list follows
  // the hierarchy's order, which this comparison fixes as well.
  EXPECT_EQ(baked["balls"], Json::parse(R"(["#B1/Floater", "#B2/Floater"])"))
      << "the hidden ball is left out";
  EXPECT_EQ(baked["elasticGates"], Json::parse(R"(["#Gate1/ElasticGate", "#Gate2/ElasticGate"])"));
  EXPECT_EQ(baked["finalPipe"], "#Pipe/FinalPipe");
  EXPECT_EQ(baked["waveManager"], "#Water/WaveManager");
  EXPECT_EQ(baked["multiplyers"], Json::parse(R"(["#Mul/Multiplyer"])"));
  EXPECT_EQ(baked["stageScores"], Json::parse("[2, 3, 4]")) << "the designer's values stay";
  EXPECT_EQ(baked["camPose"], "#CamPose");
  engine::LogCapture capture(log);
  // The second bake starts from lists that are already filled, where the first started from empty
  // ones.
  ASSERT_TRUE(BakeLevel(file, gametest::GameAssets(), log)) << "a baked level bakes again";
}

// A sound little level, made from a source, for the check's faults to be
// written into.
Json SoundLevel() {
  // The two membranes and the pipe make three stages, which is why there are three targets. Most
  // parts are named so that the tests can find them and predict the names in messages; the balls
  // become Ball_1 and so on.
  auto built = BuildLevelTemplate(Json::parse(R"({
    "name": "TestLevel", "about": "For the check.", "targets": [5, 6, 8],
    "parts": [{"water": [0, 5, 1]}, {"balls": [-2, 2, 6], "name": "Ball"},
              {"plus": [0, -3, 2], "name": "Inc"}, {"minus": [0, -4, 2], "name": "Dec"},
              {"times": [0, -5, 2, 2], "name": "Mul"}, {"flow": [0, -6, 4, 1], "push": "right", "name": "Drift"},
              {"membrane": [0, -9], "name": "Gate1"}, {"membrane": [0, -14], "name": "Gate2"},
              {"pipe": [0, -20], "name": "Pipe"}]})"),
                                     "test.json");
  // A fatal assertion cannot be used in a function that returns a value, so a failed build is
  // recorded here and a null document goes back to the caller.
  EXPECT_TRUE(built.ok()) << built.error().message;
  return built.ok() ? *built : Json();
}

// The reference points into the children array. Adding a child may move the array's storage, so
// finish using the reference before any push_back.
Json& Child(Json& level, const std::string& name) {
  for (Json& child : level["children"])
    if (child.value("name", "") == name) return child;
  throw std::runtime_error("no child " + name);
}

// Bakes a sound level, writes faults into a copy of its JSON and expects one message for each. The
// broken copy is not baked again, since a bake would fill the erased list and hide that fault.
TEST(LevelTools, CheckNamesFileAndObjectForEveryFault) {
  gametest::TempFolder temp;
  engine::Log log;
  const auto sound = temp.Write("sound.json", SoundLevel().dump());
  ASSERT_TRUE(BakeLevel(sound, gametest::GameAssets(), log));
  Json level = ReadJson(sound);
  Json& stored = LevelComponent(level);
  stored.erase("KillObstacles");
  stored["stageScores"] = Json::parse("[5]");
  stored["about"] = "";
  // This one line makes two faults. It has 32 characters although the last letter takes two bytes
  // in UTF-8, so the length must be counted in characters, and that letter is also missing from
  // the font.
  stored["hint"] = "LET THE BALLS FLOAT, THEN SINK \u00c9";
  Json& surface = Child(level, "Surface");
  surface["components"][2]["wavelenght"] = 0;
  surface["components"][0]["mesh"] = "builtin:quad";
  Child(level, "Inc")["components"] =
      Json::array({Json{{"type", "Increaser"}, {"tmp", "#Inc/Count/TextLabel"}, {"extraText", "#Inc/Plus/TextLabel"}}});  // a second one
  Json& dec = Child(level, "Dec");
  dec["overrides"]["BoxShape"] = {{"isTrigger", false}};  // its volume gone
  Json& mul = Child(level, "Mul");
  mul["layer"] = 16;  // a layer with no trigger type
  // Moving the gate to x 3 and raising its factor from 2 to 3 gives each ball two new ones, in a
  // row that reaches x 5.20. Together with the layer above, this object has two separate faults.
  mul["transform"]["position"][0] = 3.0;
  mul["overrides"]["Multiplyer"]["multiplyer"] = 3;  // its two new balls land past the right edge
  Child(level, "Drift")["children"][0]["components"][2]["offsetSpeed"] = 0.6;  // scrolls against the push
  // The ball's expected extent is 5.32 to 5.68, which is 0.18 either side of its centre at 5.5.
  Child(level, "Ball_1")["transform"]["position"] = Json::parse("[5.5, 0.2, 0]");
  // The added wall spans x 4.00 to 5.00 around its centre at 4.5. It comes after the edits made
  // through child references, which this push_back could leave dangling.
  level["children"].push_back({{"name", "Far"},
                               {"template", "templates/wall.json"},
                               {"transform", {{"position", {4.5, -2, 0}}}}});
  const auto file = temp.Write("broken.json", level.dump());
  // A scene with only the two managers is enough for the check: one lists the level file, the
  // other maps layers to trigger types. Layer 16 is absent from that map, so the gate moved there
  // is reported.
  const auto scene = temp.Write(
      "scene.json",
      Json{{"objects",
            Json::array(
                {Json{{"name", "Game"},
                      {"components", Json::array({Json{{"type", "GameManager"},
                                                       {"levels", Json::array({file.string()})}},
                                                  Json{{"type", "GamePlayManager"},
                                                       {"triggerTypesByLayer",
                                                        {{"13", "IncreaseGate"},
                                                         {"14", "CollectGate"},
                                                         {"17", "DecreaseGate"},
                                                         {"18", "FinishGate"}}}}})}}})}}
          .dump());
  engine::LogCapture capture(log);
  const std::string prefix = file.string() + ": object ";
  // The entries are the starts of messages, some cut off in mid-sentence, so a change of wording
  // after the cut does not break the test.
  const std::vector<std::string> faults = {
      "\"TestLevel\": Level lacks the list \"KillObstacles\"",
      "\"TestLevel\": stageScores has 1 entries for 2",
      "\"TestLevel\": Level.about is empty",
      "\"Surface\": WaveManager.wavelenght is 0",
      "\"Surface\": the water's surface mesh has 4 vertices",
      "\"Inc\": two Increaser components",
      "\"Dec\": gate without a trigger volume",
      "\"Mul\": gate volume on layer 16",
      "\"Mul\": its new balls reach x 5.20 at y -6.20, past the frame (a row of 2",
      "\"TestLevel\": Level.hint \"LET THE BALLS FLOAT, THEN SINK \u00c9\" has 32 characters",
      "\"TestLevel\": Level.hint \"LET THE BALLS FLOAT, THEN SINK \u00c9\" has a character the game's font lacks",
      "\"DriftStrip\": the chevrons scroll against the way the flow pushes",
      "\"Far\": reaches past the 9:16 frame (x 4.00 to 5.00",
      "\"Ball_1\": reaches past the 9:16 frame (x 5.32 to 5.68",
  };
  // The count must match exactly, so an unexpected extra fault fails the test even when all the
  // listed ones are found.
  EXPECT_EQ(CheckLevels(scene, gametest::GameAssets(), log), static_cast<int>(faults.size()))
      << ::testing::PrintToString(capture.errors);
  for (const std::string& fault : faults) EXPECT_TRUE(capture.HasError(prefix + fault)) << fault;
}

TEST(LevelTools, CheckReportsWhatALevelTeachesAndWhatItCanReach) {
  gametest::TempFolder temp;
  engine::Log log;
  Json level = SoundLevel();
  // Only the last target is impossible: 5 and 6 lie within the reach of 10, so exactly one fault
  // is expected. The message calls it stage 2 because stages count from 0.
  LevelComponent(level)["stageScores"] = Json::parse("[5, 6, 99]");
  const auto file = temp.Write("level.json", level.dump());
  // The bake fills the level's part lists before the check, so missing lists add no faults of
  // their own.
  ASSERT_TRUE(BakeLevel(file, gametest::GameAssets(), log));
  const auto scene = temp.Write("scene.json", gametest::GameScene({file.string()}));
  engine::LogCapture capture(log);
  EXPECT_EQ(CheckLevels(scene, gametest::GameAssets(), log), 1);
  EXPECT_TRUE(capture.HasInfo(file.string() + " (TestLevel): For the check."));
  // Six balls, a +2 and a x2 used twice: 6 + 2 + 2 = 10.
  EXPECT_TRUE(capture.HasInfo(file.string() + ": reach: at most 10 balls (6 to start) for the targets 5, 6, 99"));
  EXPECT_TRUE(capture.HasError("target 99 of stage 2 is out of reach: its balls and gates give at most 10"));
}

// Found by fuzzing: a component type or an object name of the wrong JSON type made the
// tools throw before the loader could name the fault.
TEST(LevelTools, WrongTypesInTheFileAreFaultsNotExceptions) {
  gametest::TempFolder temp;
  // The name is an array and so is the type, even though that array contains the word Level. It
  // must not count as a Level component.
  const auto file = temp.Write("odd.json", R"({"name": [], "components": [{"type": ["Level"]}]})");
  const auto scene = temp.Write(
      "scene.json", R"({"objects": [{"components": [{"type": "GameManager", "levels": [")" + file.string() +
                        R"("]}, {"type": 7}]}]})");
  engine::Log log;
  engine::LogCapture capture(log);
  // The scene also has a component whose type is a number. It adds no fault here: the single one
  // expected is the level's missing root component.
  EXPECT_EQ(CheckLevels(scene, gametest::GameAssets(), log), 1);
  EXPECT_TRUE(capture.HasError("odd.json: no Level component at the root")) << ::testing::PrintToString(capture.errors);
  // Baking the same file reports a different fault, the name of the wrong type, and returns it as
  // a status instead of logging a count.
  const engine::Status baked = BakeLevel(file, gametest::GameAssets(), log);
  ASSERT_FALSE(baked.ok());
  EXPECT_NE(baked.error().message.find("odd.json: name: expected a string"), std::string::npos) << baked.error().message;
}

}  // namespace
