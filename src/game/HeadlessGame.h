#pragma once
// Playing the game without a window: `gravflow --headless` and the tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "engine/core/Result.h"
#include "engine/input/InputScript.h"

namespace engine {
class Log;
class Scene;
}
class Player;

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
  /// Whether the analytics lines go to that file at all; the report lists
  /// the events either way. Tools that play many runs leave the file alone.
  bool writeAnalytics = true;
  /// Plays along with (after) the input script: asked for its pointer events
  /// before every frame. Not owned; none by default.
  Player* player = nullptr;
  /// A level template (relative to the asset root) to play in place of the
  /// one the level number selects, under that number: the tools reach the
  /// random pool's templates this way. Empty: the game's own choice.
  std::filesystem::path levelFile;
  /// End the run as soon as the level is decided: the pipe has its target
  /// (the pre-finish screen) or the level is lost. `frames` stays the limit.
  bool stopWhenDecided = false;
  /// When set, receives every pointer event the player made, in order (an
  /// input script that replays the run).
  std::vector<engine::ScriptedEvent>* recording = nullptr;
};

/// The state of the game running in `scene`: {"level": one-based, "outcome":
/// the screen shown ("ready", "playing", "prefinish", "won", "lost"),
/// "ballsInPlay", "ballsAtPipe", "stage", "gravity": the value the player
/// moves, -1..1}; zeros and "ready" where the scene has no game.
[[nodiscard]] nlohmann::json GameState(engine::Scene& scene);

/// `events` as the JSON of an input script file (engine::InputScript) that
/// plays them again: what `gravflow bot --record` writes.
[[nodiscard]] nlohmann::json InputScriptJson(const std::vector<engine::ScriptedEvent>& events);

/// A game loaded headless as a player would start it (creation hooks, stored
/// level, the first touch starts play), stepped by the caller one frame at a
/// time: RunHeadlessGame runs one, the benchmarks step into the moment they
/// measure.
class HeadlessGame {
 public:
  /// Loads the scene and the level the options name. Fails (with a message
  /// naming the file) on a broken scene or level, and on level < 1.
  [[nodiscard]] static engine::Result<std::unique_ptr<HeadlessGame>> Start(const HeadlessGameOptions& options,
                                                                            engine::Log& log);
  ~HeadlessGame();
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  /// Runs one frame of `frameTime`, the script's and the player's input first.
  void Frame();
  /// The level is decided: the pipe has its target (the pre-finish screen)
  /// or the level is lost.
  [[nodiscard]] bool Decided() const;
  [[nodiscard]] int Frames() const { return frames_; }
  [[nodiscard]] engine::Scene& Scene();
  /// The report RunHeadlessGame returns, for the frames run so far.
  [[nodiscard]] nlohmann::json Report();

 private:
  struct Parts;
  explicit HeadlessGame(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
  int frames_ = 0;
};

/// Loads the game scene as a player would start it (creation hooks, stored
/// level, the first touch starts play), runs it and returns the report:
///   {"level": 1, "file": "levels/level01.json",
///    "outcome": "ready"|"playing"|"prefinish"|"won"|"lost",
///    "ballsInPlay": n, "ballsAtPipe": n, "target": n, "stage": i, "gravity": g,
///    "frames": n, "seconds": s,
///    "events": [{"event": "MissionStarted", "missionID": 1, "params": {"1": 1}}, ...]}
/// `level` is one-based; `frames` and `seconds` count what ran (fewer than
/// asked when the run stopped at the decision); `target` is the final pipe's;
/// `events` lists every analytics call in order (Setup first). Fails (with a
/// message naming the file) on a broken scene or level, and on frames < 0 or
/// level < 1. Log lines go to `log`, the last one the time the frames took:
/// "headless: 600 frames in 41.2 ms (0.0687 ms per frame)".
[[nodiscard]] engine::Result<nlohmann::json> RunHeadlessGame(const HeadlessGameOptions& options,
                                                             engine::Log& log);
