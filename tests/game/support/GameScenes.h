/*
 * Builds the JSON text of a scene with the game's managers already wired to each other, so a test
 * only chooses the levels, the random pool and the number of pooled balls. The text is raw JSON
 * with these parts spliced in. Each pooled ball is written twice, as a child of the parking object
 * and as a reference in the pool's list, and the two names must agree.
 */
#pragma once
// Game scenes for the tests: every manager of the real game scene, with the
// level lists and pool size a case needs.

#include <string>
#include <vector>

namespace gametest {

// Two items a and b give "a","b", and an empty list gives nothing, which leaves a valid empty
// array. Items are not escaped.
inline std::string Quoted(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "\"" : ",\"") + item + "\"";
  return out;
}

/// The game's managers wired as in assets/scenes/game.json. Level files are
/// paths (absolute, or under the asset root).
inline std::string GameScene(const std::vector<std::string>& levels,
                             const std::vector<std::string>& random = {}, int pooled = 4) {
  // With pooled at 2 the names are Pooled0 and Pooled1. At 0 both strings stay empty and the
  // arrays around them remain valid.
  std::string balls, refs;
  for (int i = 0; i < pooled; ++i) {
    balls += std::string(i ? "," : "") +
             R"({"template": "templates/ball_pooled.json", "name": "Pooled)" + std::to_string(i) +
             "\"}";
    refs += std::string(i ? "," : "") + "\"#Pooled" + std::to_string(i) + "/Floater\"";
  }
  // References go by object name, so renaming an object here means changing every reference to it.
  // The parked balls sit under an inactive parent.
  return R"({"settings": {"physics": {"gravity": [0, -9.81, 0]}}, "objects": [
    {"name": "UI", "components": [{"type": "UiManager", "startPanel": "#Start", "inGamePanel": "#InGame",
      "preFinishPanel": "#PreFinish", "winPanel": "#Win", "losePanel": "#Lose", "armCanvas": "#Arm"}],
     "children": [{"name": "Start"}, {"name": "InGame"}, {"name": "PreFinish"}, {"name": "Win"}, {"name": "Lose"},
                  {"name": "Arm"}]},
    {"name": "Balls", "components": [{"type": "BallController", "changeSpeed": 0.375}]},
    {"name": "Camera", "transform": {"position": [0, 0, -24]},
     "components": [{"type": "CameraController", "controller": "#Balls/BallController", "offset": -2, "smoothTime": 0.3}]},
    {"name": "Pool", "components": [{"type": "BallPull", "ballTemplate": "templates/ball_pooled.json",
      "parent": "#Parking", "poolCount": )" +
         std::to_string(pooled) + R"(, "pool": [)" + refs + R"(]}]},
    {"name": "Parking", "active": false, "transform": {"position": [0, 500, 0]}, "children": [)" +
         balls + R"(]},
    {"name": "GamePlay", "components": [{"type": "GamePlayManager", "ballController": "#Balls/BallController",
      "cam": "#Camera/CameraController", "ballPull": "#Pool/BallPull",
      "triggerTypesByLayer": {"13": "IncreaseGate", "14": "CollectGate", "17": "DecreaseGate", "18": "FinishGate",
                              "19": "MultiplyGate"}}]},
    {"name": "Game", "components": [{"type": "GameManager", "gamePlayManager": "#GamePlay/GamePlayManager",
      "uiManager": "#UI/UiManager", "levels": [)" +
         Quoted(levels) + R"(], "randomLevel": [)" + Quoted(random) + R"(]}]}]})";
}

// The folder comes from a macro that the build must define.
inline std::string Data(const std::string& file) {
  return std::string(GRAVFLOW_TEST_DATA_DIR) + "/" + file;
}

}  // namespace gametest
