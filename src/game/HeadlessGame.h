#pragma once
// Playing the game without a window: `gravflow --headless` and the tests.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/Result.h"
#include "engine/input/InputScript.h"

namespace engine {
class Log;
class Scene;
}

/// What a headless game run starts from.
struct HeadlessGameOptions {
  /// Folder holding scenes/, levels/ and templates/.
  std::filesystem::path assetRoot;
  /// The scene to play, relative to the asset root (the game scene by default).
  std::filesystem::path scene = "scenes/game.json";
  /// One-based level to start at, as if the stored index were level − 1; the
  /// stored index is then neither read nor written by the run.
  std::optional<int> level;
  /// Frames to run, each of `frameTime` seconds.
  int frames = 600;
  float frameTime = 1.0f / 60.0f;
  std::uint64_t seed = 1;
  /// Scripted pointer events, loaded by the caller (engine::InputScript::Load,
  /// whose errors are bad arguments), or none.
  std::optional<engine::InputScript> input;
  /// Preference store file; empty: the user's data folder.
  std::filesystem::path preferencesFile;
  /// Analytics lines file; empty: the user's data folder.
  std::filesystem::path analyticsFile;
};

/// The state of the game running in `scene`: {"level": one-based, "outcome":
/// the screen shown ("ready", "playing", "prefinish", "won", "lost"),
/// "ballsInPlay", "ballsAtPipe", "stage", "gravity": the value the player
/// moves, -1..1}; zeros and "ready" where the scene has no game.
[[nodiscard]] nlohmann::json GameState(engine::Scene& scene);

/// Loads the game scene as a player would start it (creation hooks, stored
/// level, the first touch starts play), runs it and returns the report:
///   {"level": 1, "outcome": "ready"|"playing"|"prefinish"|"won"|"lost",
///    "ballsInPlay": n, "ballsAtPipe": n, "stage": i, "gravity": g, "frames": n,
///    "events": [{"event": "MissionStarted", "missionID": 1, "params": {"1": 1}}, ...]}
/// `level` is one-based; `events` lists every analytics call in order (Setup
/// first). Fails (with a message naming the file) on a broken scene or level,
/// and on frames < 0 or level < 1. Log lines go to `log`, the last one the
/// time the frames took: "headless: 600 frames in 41.2 ms (0.0687 ms per frame)".
[[nodiscard]] engine::Result<nlohmann::json> RunHeadlessGame(const HeadlessGameOptions& options,
                                                             engine::Log& log);
