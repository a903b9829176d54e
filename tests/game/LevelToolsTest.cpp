// `gravflow levels bake` and `gravflow levels check`.

#include <gtest/gtest.h>

#include <fstream>

#include "GameScenes.h"
#include "GameWorld.h"
#include "game/LevelTools.h"

namespace {

using Json = nlohmann::json;

Json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

Json& LevelComponent(Json& level) {
  for (Json& c : level["components"])
    if (c["type"] == "Level") return c;
  throw std::runtime_error("no Level");
}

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
  EXPECT_EQ(baked["balls"], Json::parse(R"(["#B1/Floater", "#B2/Floater"])"))
      << "the hidden ball is left out";
  EXPECT_EQ(baked["elasticGates"], Json::parse(R"(["#Gate1/ElasticGate", "#Gate2/ElasticGate"])"));
  EXPECT_EQ(baked["finalPipe"], "#Pipe/FinalPipe");
  EXPECT_EQ(baked["waveManager"], "#Water/WaveManager");
  EXPECT_EQ(baked["multiplyers"], Json::parse(R"(["#Mul/Multiplyer"])"));
  EXPECT_EQ(baked["stageScores"], Json::parse("[2, 3, 4]")) << "the designer's values stay";
  EXPECT_EQ(baked["camPose"], "#CamPose");
  engine::LogCapture capture(log);
  ASSERT_TRUE(BakeLevel(file, gametest::GameAssets(), log)) << "a baked level bakes again";
}

TEST(LevelTools, CheckNamesFileAndObjectForEveryFault) {
  gametest::TempFolder temp;
  Json level = ReadJson(gametest::Data("gates_level.json"));
  Json& stored = LevelComponent(level);
  stored.erase("KillObstacles");
  stored["stageScores"] = Json::parse("[5]");
  for (Json& child : level["children"]) {
    const std::string name = child.value("name", "");
    if (name == "Water") {
      child["components"][0]["wavelenght"] = 0;
      child["components"][0]["filter"] = "#Water/MeshHolder";
      child["components"].push_back({{"type", "MeshHolder"}, {"mesh", "builtin:quad"}});
    }
    if (name == "Inc")
      child["components"].push_back(child["components"][1]);  // two increase gates on one object
    if (name == "Dec") child["components"].erase(child["components"].begin());  // its volume gone
    if (name == "Mul") child["layer"] = 16;  // a layer with no trigger type
  }
  const auto file = temp.Write("broken.json", level.dump());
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
  engine::Log log;
  engine::LogCapture capture(log);
  EXPECT_EQ(CheckLevels(scene, gametest::GameAssets(), log), 7)
      << ::testing::PrintToString(capture.errors);
  const std::string prefix = file.string() + ": object ";
  for (const std::string fault :
       {"\"TestLevel\": Level lacks the list \"KillObstacles\"",
        "\"TestLevel\": stageScores has 1 entries for 2", "\"Water\": WaveManager.wavelenght is 0",
        "\"Water\": the water's surface mesh has 4 vertices", "\"Inc\": two Increaser components",
        "\"Dec\": gate without a trigger volume", "\"Mul\": gate volume on layer 16"})
    EXPECT_TRUE(capture.HasError(prefix + fault)) << fault;
}

// Found by fuzzing: a component type or an object name of the wrong JSON type made the
// tools throw before the loader could name the fault.
TEST(LevelTools, WrongTypesInTheFileAreFaultsNotExceptions) {
  gametest::TempFolder temp;
  const auto file = temp.Write("odd.json", R"({"name": [], "components": [{"type": ["Level"]}]})");
  const auto scene = temp.Write(
      "scene.json", R"({"objects": [{"components": [{"type": "GameManager", "levels": [")" + file.string() +
                        R"("]}, {"type": 7}]}]})");
  engine::Log log;
  engine::LogCapture capture(log);
  EXPECT_EQ(CheckLevels(scene, gametest::GameAssets(), log), 1);
  EXPECT_TRUE(capture.HasError("odd.json: no Level component at the root")) << ::testing::PrintToString(capture.errors);
  const engine::Status baked = BakeLevel(file, gametest::GameAssets(), log);
  ASSERT_FALSE(baked.ok());
  EXPECT_NE(baked.error().message.find("odd.json: name: expected a string"), std::string::npos) << baked.error().message;
}

}  // namespace
