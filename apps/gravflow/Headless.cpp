/*
 * Runs the program without a window and turns the result into JSON and an exit code. The game run
 * hands its settings to RunHeadlessGame, while the scene run builds its own scene, steps it at a
 * fixed frame time and gathers the logged errors. The dump loads a scene and steps no frame. All
 * three end in WriteText, where an empty report name means stdout, so printing is the default.
 */
#include "Headless.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/core/Log.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Dump.h"
#include "engine/scene/Scene.h"
#include "game/HeadlessGame.h"

namespace gravflow {

namespace fs = std::filesystem;

std::string AssetRoot() {
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("GRAVFLOW_ASSETS"); dir != nullptr && dir[0] != '\0') return dir;
  return GRAVFLOW_ASSET_DIR;
}

fs::path UserPath(const std::string& name) {
  std::error_code ec;  // a name too long for the file system is the loader's to report
  // The error_code overloads report file system errors without throwing; on failure the name goes
  // on unchanged.
  if (!fs::exists(name, ec)) return name;
  fs::path absolute = fs::absolute(name, ec);
  return ec ? fs::path(name) : absolute;
}

static bool WriteText(const std::string& file, const std::string& text, engine::Log& log) {
  if (file.empty() || file == "-") {
    std::cout << text << std::endl;
    return true;
  }
  std::ofstream out(file, std::ios::binary);
  out << text << '\n';
  // Flushing pushes the buffered text out now, so a file that did not open and a write that failed
  // both show up here.
  if (!out.flush()) {
    log.Error("cannot write " + file);
    return false;
  }
  return true;
}

int RunGameHeadless(const Options& options, engine::Log& log) {
  HeadlessGameOptions game;
  game.assetRoot = AssetRoot();
  game.level = options.level;
  game.frames = options.frames.value_or(600);
  game.seed = options.seed.value_or(1);
  if (!options.input.empty()) {
    auto script = engine::InputScript::Load(options.input);
    if (!script) {
      log.Error(script.error().message);
      return 2;
    }
    game.input = std::move(*script);
  }
  auto report = RunHeadlessGame(game, log);
  if (!report) {
    log.Error(report.error().message);
    return 1;
  }
  return WriteText(options.report, report->dump(2), log) ? 0 : 1;
}

int RunSceneHeadless(const Options& options, const engine::ComponentRegistry& registry, engine::Log& log) {
  engine::LogCapture capture(log, /*passThrough=*/true);
  engine::Scene scene(registry, log, AssetRoot());
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  // Seeded before the load, so random numbers drawn while the scene loads follow the seed too.
  if (options.seed) scene.GetRandom().Seed(*options.seed);

  std::optional<engine::InputScript> script;
  if (!options.input.empty()) {
    auto loaded = engine::InputScript::Load(options.input);
    if (!loaded) {
      log.Error(loaded.error().message);
      return 2;
    }
    script = std::move(*loaded);
    // The feed holds a reference to the local script, which must therefore stay in place while the
    // frames run.
    scene.SetInputFeed([&script](engine::Input& input, double now) { script->Feed(input, now); });
  }

  const fs::path file = UserPath(options.scene);
  scene.SetSceneList({file});
  if (engine::Status loaded = scene.Load(file); !loaded) {
    log.Error(loaded.error().message);
    return 1;
  }

  // By default 600 frames of 1/60 s, ten seconds of frame time.
  const int frames = options.frames.value_or(600);
  constexpr float kFrameTime = 1.0f / 60.0f;
  for (int i = 0; i < frames; ++i) scene.Frame(kFrameTime);

  const engine::Json report = {{"scene", options.scene},
                               {"frames", frames},
                               {"time", scene.GetTime().Now()},
                               {"errors", capture.errors}};
  // Errors logged during the run are listed in the report but do not change the exit code.
  return WriteText(options.report, report.dump(2), log) ? 0 : 1;
}

int DumpScene(const Options& options, const engine::ComponentRegistry& registry, engine::Log& log) {
  engine::Scene scene(registry, log, AssetRoot());
  if (engine::Status loaded = scene.Load(UserPath(options.dump)); !loaded) {
    log.Error(loaded.error().message);
    return 1;
  }
  engine::Json objects = engine::Json::array();
  for (const auto& root : scene.Roots()) objects.push_back(engine::DumpObject(*root, registry));
  return WriteText(options.report, engine::Json{{"settings", scene.Settings()}, {"objects", objects}}.dump(2), log) ? 0 : 1;
}

}  // namespace gravflow
