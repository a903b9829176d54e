// gravflow: the game, and the tools that run its scenes.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "BotCommand.h"
#include "Demo.h"
#include "Headless.h"
#include "Options.h"
#include "Preview.h"
#include "engine/app/Drivers.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "game/LevelSource.h"
#include "game/LevelTools.h"
#include "metaball/scene/MetaballComponents.h"
#include "platform/AnalyticsSdk.h"

namespace fs = std::filesystem;

namespace {

// Handed on unchanged, while a scene named by the user goes through UserPath first.
constexpr const char* kGameScene = "scenes/game.json";

// The level sources a build covers: those named, or every shipped one.
std::vector<fs::path> LevelSources(const std::vector<std::string>& named) {
  std::vector<fs::path> sources;
  for (const std::string& name : named) sources.push_back(gravflow::UserPath(name));
  // One named source is enough to skip the folder scan, so "levels build a.json" leaves the
  // shipped sources alone.
  if (!named.empty()) return sources;
  const fs::path folder = fs::path(gravflow::AssetRoot()) / kLevelSourceFolder;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty range instead of an exception;
  // BuildLevels then reports the empty list as its error.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json") sources.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps the order of builds and messages the same
  // from run to run.
  std::sort(sources.begin(), sources.end());
  return sources;
}

// A source that fails does not stop the ones after it: with three sources and a bad second one,
// the third is still built and the result is 1.
int BuildLevels(const std::vector<std::string>& named, engine::Log& log) {
  const std::vector<fs::path> sources = LevelSources(named);
  if (sources.empty()) {
    log.Error("gravflow levels build: no level sources in " + (fs::path(gravflow::AssetRoot()) / kLevelSourceFolder).string());
    return 1;
  }
  int failed = 0;
  for (const fs::path& source : sources)
    if (engine::Status built = BuildLevelFile(source, LevelFileOf(source), gravflow::AssetRoot(), log); !built) {
      log.Error(built.error().message);
      ++failed;
    }
  return failed == 0 ? 0 : 1;
}

// Returns 0 for success, 1 when the work itself failed and 2 when the command line was not
// understood. Each form checks its word count, so "levels check extra" matches none of them and
// ends at the usage text.
int Levels(const gravflow::Options& options, const engine::ComponentRegistry& registry, engine::Log& log) {
  const std::vector<std::string>& words = options.command;
  if (words.size() == 2 && words[1] == "check")
    return CheckLevels(kGameScene, gravflow::AssetRoot(), log) == 0 ? 0 : 1;
  if (words.size() == 3 && words[1] == "bake") {
    if (engine::Status baked = BakeLevel(gravflow::UserPath(words[2]), gravflow::AssetRoot(), log); !baked) {
      log.Error(baked.error().message);
      return 1;
    }
    return 0;
  }
  // With no further words the list is empty, which LevelSources takes as every shipped source.
  if (words.size() >= 2 && words[1] == "build")
    return BuildLevels(std::vector<std::string>(words.begin() + 2, words.end()), log);
  int level = 0;
  if (words.size() == 3 && words[1] == "preview") {
    // from_chars stops at the first character it cannot use and still reports success, so end has
    // to be compared too: "3x" yields 3 but leaves the x and is refused. "0" parses fully and
    // falls to the level < 1 test.
    const auto [end, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), level);
    if (ec != std::errc() || end != words[2].data() + words[2].size() || level < 1) {
      std::fprintf(stderr, "gravflow: levels preview: expected a level number >= 1, got \"%s\"\n", words[2].c_str());
      return 2;
    }
    if (options.output.empty()) {
      std::fprintf(stderr, "gravflow: levels preview: expected -o FILE.png\n");
      return 2;
    }
    return gravflow::PreviewLevel(level, options.output, options.width, registry, log);
  }
  std::fprintf(stderr,
               "gravflow: expected \"levels check\", \"levels bake FILE\", \"levels build [SOURCE...]\" or "
               "\"levels preview N -o FILE.png\"\n\n%s",
               gravflow::Usage());
  return 2;
}

// A scene in a window, or rendered offscreen to a PNG. Without --scene it is
// the game, with the player's preferences and analytics.
int Visual(const gravflow::Options& options, const engine::ComponentRegistry& registry, engine::Log& log) {
  const bool game = options.scene.empty();
  engine::Scene scene(registry, log, gravflow::AssetRoot());
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  if (options.seed) scene.GetRandom().Seed(*options.seed);

  // Starting at a chosen level or look stores nothing: the preferences stay in memory.
  const bool stored = !options.level && !options.liquid;
  engine::PreferenceStore prefs(stored ? engine::PreferenceStore::DefaultFile() : fs::path(), log);
  // The option counts levels from one and the preference from zero: level 3 is kept as 2. It is
  // set before the scene runs, so the game finds it at its start.
  if (options.level) prefs.SetInt("lvl", *options.level - 1);
  engine::PlayerSettings settings(&prefs, log);
  if (options.liquid) settings.SetLiquid(*options.liquid);
  platform::JsonLinesSink sink(platform::JsonLinesSink::DefaultFile(), log);
  platform::AnalyticsSdk analytics(sink);
  // A scene chosen with --scene runs without these services, even though the objects are built
  // either way.
  if (game) {
    scene.Provide(&prefs);
    scene.Provide(&settings);
    scene.Provide(&analytics);
  }

  engine::RunOptions run;
  run.sceneFile = game ? fs::path(kGameScene) : gravflow::UserPath(options.scene);
  scene.SetSceneList({run.sceneFile});
  run.engineAssets = gravflow::AssetRoot();
  run.size = {options.width, options.height};
  run.inputScript = options.input;
  run.report = options.report;
  if (options.screenshot.empty()) return engine::RunWindow(scene, run);
  run.screenshot = options.screenshot;
  // At least one frame has to run before there is a picture: no value gives 1, 0 is raised to 1
  // and 30 stays 30.
  run.frames = std::max(1, options.frames.value_or(1));
  return engine::RunScreenshot(scene, run);
}

}  // namespace

// Picks one mode in a fixed order: command, dump, headless, then window or screenshot. When
// options for several modes are given, the earlier one wins. Requested help goes to stdout with 0,
// while bad options print the same usage text to stderr with 2.
int main(int argc, char** argv) {
  engine::Log log;
  auto parsed = gravflow::ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "gravflow: %s\n\n%s", parsed.error().message.c_str(), gravflow::Usage());
    return 2;
  }
  const gravflow::Options& options = *parsed;
  if (options.help) {
    std::fputs(gravflow::Usage(), stdout);
    return 0;
  }

  // Filled before any mode is chosen, because the modes that receive it get a const reference and
  // cannot add component types themselves.
  engine::ComponentRegistry registry;
  gravflow::RegisterDemoComponents(registry);
  RegisterGameSceneComponents(registry);
  metaball::RegisterMetaballComponents(registry);

  // Has to come before the next line, which sends every other command to Levels.
  if (!options.command.empty() && options.command[0] == "bot") return gravflow::RunBots(options, log);
  if (!options.command.empty()) return Levels(options, registry, log);
  if (!options.dump.empty()) return gravflow::DumpScene(options, registry, log);
  if (options.headless)
    return options.scene.empty() ? gravflow::RunGameHeadless(options, log) : gravflow::RunSceneHeadless(options, registry, log);
  return Visual(options, registry, log);
}
