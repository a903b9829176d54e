#pragma once
// The levels the game ships: the files its scene lists, authored first, then
// the random pool, each once.

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "GameWorld.h"

namespace gametest {

/// The GameManager entry of the shipped game scene.
inline nlohmann::json GameManagerData() {
  std::ifstream in(GameAssets() / "scenes/game.json");
  const nlohmann::json scene = nlohmann::json::parse(in);
  for (const auto& object : scene["objects"])
    for (const auto& c : object.value("components", nlohmann::json::array()))
      if (c.value("type", "") == "GameManager") return c;
  return {};
}

/// Every level file the game scene lists ("levels/level01.json", ...).
inline std::vector<std::string> ShippedLevels() {
  const nlohmann::json game = GameManagerData();
  std::vector<std::string> files;
  for (const char* list : {"levels", "randomLevel"})
    for (const auto& file : game.value(list, nlohmann::json::array()))
      if (std::find(files.begin(), files.end(), file.get<std::string>()) == files.end())
        files.push_back(file.get<std::string>());
  return files;
}

/// The physics settings of the shipped game scene.
inline nlohmann::json GameSettings() {
  std::ifstream in(GameAssets() / "scenes/game.json");
  return nlohmann::json::parse(in).value("settings", nlohmann::json::object());
}

/// A test name made of a level file's stem ("level01").
inline std::string LevelName(const std::string& file) {
  std::string stem = std::filesystem::path(file).stem().string();
  std::replace_if(stem.begin(), stem.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return stem;
}

}  // namespace gametest
