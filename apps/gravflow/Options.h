#pragma once
// The gravflow command line.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Result.h"

namespace gravflow {

struct Options {
  bool headless = false;
  bool help = false;
  std::string scene;       ///< --scene FILE (empty: the game scene)
  std::string input;       ///< --input FILE, scripted pointer events
  std::string report;      ///< --report FILE, JSON outcome
  std::string screenshot;  ///< --screenshot FILE.png, offscreen render
  std::string dump;        ///< --dump FILE, the loaded scene as JSON
  std::optional<int> frames;
  std::optional<int> level;  ///< one-based
  std::optional<std::uint64_t> seed;
  int width = 540, height = 960;  ///< --size WxH
  std::optional<bool> liquid;     ///< --look liquid|spheres, for this run only
  /// Remaining words after a command ("levels check", "levels bake FILE",
  /// "bot").
  std::vector<std::string> command;

  // gravflow bot
  bool all = false;                    ///< --all: every authored level, then every random template
  std::optional<int> firstLevel, lastLevel;  ///< --levels A-B
  std::string levelFile;               ///< --file LEVEL.json: that template, under --level's number
  int repeat = 1;                      ///< --repeat N: seeds S .. S+N-1
  std::string player = "bot";          ///< --player bot|idle|hold|random
  std::vector<float> values;           ///< --values A,B,...: the values a holder holds
  float seconds = 180.0f;              ///< --seconds T: game time allowed per run
  std::string record;                  ///< --record FILE: the run's pointer events as an input script
  std::string output;                  ///< -o FILE (levels preview)
};

/// Parses argv; errors name the argument and what was expected.
[[nodiscard]] engine::Result<Options> ParseOptions(int argc, char** argv);

/// The usage text printed for --help and after a bad argument.
[[nodiscard]] const char* Usage();

}  // namespace gravflow
