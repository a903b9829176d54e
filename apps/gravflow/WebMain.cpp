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
#include "engine/app/FrameTimes.h"
#include "engine/app/WebDriver.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "game/GameComponents.h"
#include "game/HeadlessGame.h"
#include "platform/AnalyticsSdk.h"
#include "platform/PageAnalyticsSink.h"

namespace {

// The system's reduced-motion wish (prefers-reduced-motion), the default of
// the player's switch until they set it.
EM_JS(bool, SystemPrefersReducedMotion, (), {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
});

/// The game and every service it was given. Made once on the heap and never
/// freed: the browser calls its frames for as long as the page lives.
struct PageGame {
  engine::Log log;
  engine::ComponentRegistry registry;
  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<engine::PreferenceStore> prefs;
  std::unique_ptr<engine::PlayerSettings> settings;
  platform::PageAnalyticsSink sink{log};
  platform::AnalyticsSdk analytics{sink};

  PageGame() {
    RegisterGameSceneComponents(registry);
    scene = std::make_unique<engine::Scene>(registry, log, gravflow::AssetRoot());
    scene->AddSystem(std::make_unique<engine::PhysicsWorld>(*scene));
    prefs = std::make_unique<engine::PreferenceStore>(engine::PreferenceStore::DefaultFile(), log);
    settings = std::make_unique<engine::PlayerSettings>(prefs.get(), log,
                                                        engine::PlayerSettings::Defaults{.reducedMotion = SystemPrefersReducedMotion()});
    scene->Provide(prefs.get());
    scene->Provide(settings.get());
    scene->Provide(&analytics);
  }
};

PageGame* page = nullptr;

/// Where `rect` is drawn, as fractions of the canvas from its top left: [left, top, right, bottom].
nlohmann::json DrawnBox(const engine::UiRect& rect) {
  const engine::Input& input = page->scene->GetInput();
  const glm::vec2 screen = input.ScreenSize();
  const engine::UiBox box = rect.ScreenBox(screen, input.SafeArea());
  return {box.min.x / screen.x, 1.0f - box.max.y / screen.y, box.max.x / screen.x, 1.0f - box.min.y / screen.y};
}

/// Every button a player can press now: [{"name": "Parent/Button", "box": [...]}, ...].
nlohmann::json ShownButtons() {
  std::vector<engine::UiButton*> buttons;
  page->scene->FindComponents(buttons);
  nlohmann::json shown = nlohmann::json::array();
  for (const engine::UiButton* button : buttons) {
    const engine::UiRect* rect = button->GetComponent<engine::UiRect>();
    if (!button->IsActiveAndEnabled() || !button->interactable || rect == nullptr) continue;
    const engine::SceneObject* parent = button->Object().Parent();
    shown.push_back({{"name", (parent ? parent->Name() + "/" : std::string()) + button->Object().Name()}, {"box", DrawnBox(*rect)}});
  }
  return shown;
}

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
/// "ballsInPlay", "ballsAtPipe", "stage", "gravity", "time", "paused", "frames",
/// "buttons": every button a player can press now, {"name", "box"} as in
/// gravflow_ui_box, "settings": the player's {"sound", "vibration",
/// "reducedMotion", "liquid"}, "frameTimes": {"cpuMs", "renderMs", "intervalMs"}, means
/// over the last second}; "{}"
/// before the game started. The text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* gravflow_state() {
  static std::string text;
  if (page == nullptr) return "{}";
  engine::Scene& scene = *page->scene;
  nlohmann::json state = GameState(scene);
  state["time"] = scene.GetTime().Now();
  state["paused"] = scene.GetTime().Paused();
  state["frames"] = scene.GetTime().FrameCount();
  state["buttons"] = ShownButtons();
  const engine::PlayerSettings& settings = *page->settings;
  state["settings"] = {{"sound", settings.Sound()}, {"vibration", settings.Vibration()},
                       {"reducedMotion", settings.ReducedMotion()}, {"liquid", settings.Liquid()}};
  if (const auto* times = scene.Find<engine::FrameTimes>())
    state["frameTimes"] = {{"cpuMs", times->cpuMs}, {"renderMs", times->renderMs}, {"intervalMs", times->intervalMs}};
  text = state.dump();
  return text.c_str();
}

/// For the page's tests: where the UI element at `path` ("WinCard",
/// "WinButton/Face": an object's name, then children) is drawn, as fractions
/// of the canvas from its top left, {"active", "box": [left, top, right, bottom]};
/// "null" when there is no such element. The text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* gravflow_ui_box(const char* path) {
  static std::string text;
  const std::string_view whole(path);
  const std::size_t slash = whole.find('/');
  engine::SceneObject* object = page ? page->scene->FindObject(whole.substr(0, slash)) : nullptr;
  if (object && slash != std::string_view::npos) object = object->FindByPath(whole.substr(slash + 1));
  const engine::UiRect* rect = object ? object->GetComponent<engine::UiRect>() : nullptr;
  if (rect == nullptr) return "null";
  text = nlohmann::json{{"active", object->ActiveInHierarchy()}, {"box", DrawnBox(*rect)}}.dump();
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
