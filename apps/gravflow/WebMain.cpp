// gravflow in the browser: the game in the page's canvas, with the reached
// level kept in the page's storage and analytics handed to the page. With
// arguments (under node) it runs the desktop's headless command lines, so the
// two builds can be compared on the same input.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Headless.h"
#include "Options.h"
#include "engine/app/WebDriver.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "game/HeadlessGame.h"
#include "platform/AnalyticsSdk.h"
#include "platform/PageAnalyticsSink.h"

namespace {

/// The game and every service it was given. Made once on the heap and never
/// freed: the browser calls its frames for as long as the page lives.
struct PageGame {
  engine::Log log;
  engine::ComponentRegistry registry;
  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<engine::PreferenceStore> prefs;
  platform::PageAnalyticsSink sink{log};
  platform::AnalyticsSdk analytics{sink};

  PageGame() {
    RegisterGameSceneComponents(registry);
    scene = std::make_unique<engine::Scene>(registry, log, gravflow::AssetRoot());
    scene->AddSystem(std::make_unique<engine::PhysicsWorld>(*scene));
    prefs = std::make_unique<engine::PreferenceStore>(engine::PreferenceStore::DefaultFile(), log);
    scene->Provide(prefs.get());
    scene->Provide(&analytics);
  }
};

PageGame* page = nullptr;

int CommandLine(int argc, char** argv) {
  engine::Log log;
  auto parsed = gravflow::ParseOptions(argc, argv);
  if (!parsed || !parsed->headless) {
    std::fprintf(stderr, "gravflow (web): %s\n",
                 parsed ? "only --headless runs work outside the page" : parsed.error().message.c_str());
    return 2;
  }
  if (!parsed->scene.empty()) {
    engine::ComponentRegistry registry;
    RegisterGameSceneComponents(registry);
    return gravflow::RunSceneHeadless(*parsed, registry, log);
  }
  return gravflow::RunGameHeadless(*parsed, log);
}

}  // namespace

/// For the page and its tests: the game's state as JSON, {"level", "outcome",
/// "ballsInPlay", "ballsAtPipe", "stage", "time", "paused", "frames"}; "{}"
/// before the game started. The text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* gravflow_state() {
  static std::string text;
  if (page == nullptr) return "{}";
  engine::Scene& scene = *page->scene;
  nlohmann::json state = GameState(scene);
  state["time"] = scene.GetTime().Now();
  state["paused"] = scene.GetTime().Paused();
  state["frames"] = scene.GetTime().FrameCount();
  text = state.dump();
  return text.c_str();
}

int main(int argc, char** argv) {
  if (argc > 1) return CommandLine(argc, argv);
  page = new PageGame();
  engine::RunOptions run;
  run.sceneFile = "scenes/game.json";
  run.engineAssets = gravflow::AssetRoot();
  page->scene->SetSceneList({run.sceneFile});
  return engine::RunInPage(*page->scene, run);
}
