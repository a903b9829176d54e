#pragma once

#include <filesystem>

#include "Options.h"

namespace engine {
class ComponentRegistry;
class Log;
}  // namespace engine

namespace gravflow {

/// Where assets are read from: $GRAVFLOW_ASSETS, else the folder the build
/// was configured with.
[[nodiscard]] std::string AssetRoot();

/// A file named on the command line: from the working folder when something of
/// that name is there, else as given (the loaders look under the asset root).
[[nodiscard]] std::filesystem::path UserPath(const std::string& name);

/// `gravflow --headless [--level N] [--input FILE] ...`: plays the game scene
/// without a window and writes its report (RunHeadlessGame). Returns the exit
/// code: 0, 1 for a scene or level that does not load, 2 for bad input files.
int RunGameHeadless(const Options& options, engine::Log& log);

/// `gravflow --headless --scene FILE ...`: loads the scene, runs the frames at
/// a fixed 60 Hz frame time and writes the report
/// {"scene", "frames", "time", "errors": [lines]}. Returns the exit code:
/// 0, 1 for a scene that does not load, 2 for bad input files.
int RunSceneHeadless(const Options& options, const engine::ComponentRegistry& registry, engine::Log& log);

/// `gravflow --dump FILE`: prints the loaded scene as JSON.
int DumpScene(const Options& options, const engine::ComponentRegistry& registry, engine::Log& log);

}  // namespace gravflow
