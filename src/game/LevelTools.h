#pragma once
// Level authoring tools: `gravflow levels bake FILE` and `gravflow levels check`.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace engine {
class Log;
}

/// Fills the stored part lists of the Level component at the root of the level
/// template `file` from its own hierarchy (active objects only, hierarchy
/// order) and rewrites the file, leaving everything else as it was. `file` is
/// relative to `assetRoot` or absolute. Fails with a message naming the file
/// when it does not load or has no Level at its root.
[[nodiscard]] engine::Status BakeLevel(const std::filesystem::path& file,
                                       const std::filesystem::path& assetRoot, engine::Log& log);

/// The levels a game scene lists: its GameManager's `levels` (authored, in
/// play order) and `randomLevel` (the random pool), as written, and the
/// layers its GamePlayManager's triggerTypesByLayer maps.
struct GameLevels {
  std::vector<std::string> authored;
  std::vector<std::string> random;
  std::set<int> mappedLayers;
  /// Every file once, authored first.
  [[nodiscard]] std::vector<std::string> Files() const;
};

/// Reads the level lists of `sceneFile` (relative to `assetRoot` or
/// absolute). Fails with a message naming the file when it does not parse or
/// has no GameManager.
[[nodiscard]] engine::Result<GameLevels> ReadGameLevels(const std::filesystem::path& sceneFile,
                                                       const std::filesystem::path& assetRoot);

/// Validates every level that the game scene lists (GameManager.levels and
/// randomLevel): the file loads; every part list but movingObjects is present;
/// stageScores holds at least one entry and one per elastic gate; every
/// elastic gate, score gate and mega-flow zone carries its trigger volume on
/// its own object; every gate-layer trigger volume has an entry in the
/// gameplay manager's triggerTypesByLayer; no object carries two components of
/// one kind; the water has a wavelenght other than 0 and a surface mesh of at
/// least 11 vertices. Each fault is one error line naming file and object.
/// Returns the number of faults (0: every level is sound).
[[nodiscard]] int CheckLevels(const std::filesystem::path& sceneFile,
                              const std::filesystem::path& assetRoot, engine::Log& log);
