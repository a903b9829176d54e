#include "game/HeadlessGame.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "balls/BallController.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "gates/FinalPipe.h"
#include "platform/AnalyticsSdk.h"
#include "ui/UiManager.h"

namespace fs = std::filesystem;

namespace {

/// Records every analytics call for the report and passes it on to the file.
class TeeSink final : public platform::AnalyticsSink {
 public:
  explicit TeeSink(platform::AnalyticsSink* next) : next_(next) {}
  void Write(const platform::AnalyticsEvent& event) override {
    recorded.Write(event);
    if (next_) next_->Write(event);
  }
  platform::RecordingSink recorded;

 private:
  platform::AnalyticsSink* next_;
};

nlohmann::json ToJson(const platform::ParamValue& value) {
  return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

const char* OutcomeName(UiScreen screen) {
  switch (screen) {
    case UiScreen::Ready:
      return "ready";
    case UiScreen::Playing:
      return "playing";
    case UiScreen::PreFinish:
      return "prefinish";
    case UiScreen::Won:
      return "won";
    case UiScreen::Lost:
      return "lost";
  }
  return "ready";
}

}  // namespace

nlohmann::json GameState(engine::Scene& scene) {
  auto* game = scene.FindComponent<GameManager>();
  auto* ui = scene.FindComponent<UiManager>();
  auto* gameplay = scene.FindComponent<GamePlayManager>();
  auto* balls = scene.FindComponent<BallController>();
  const Level* level = game ? game->curLevel : nullptr;
  const FinalPipe* pipe = level ? level->finalPipe : nullptr;
  nlohmann::json state = nlohmann::json::object();
  state["level"] = game ? game->curLevelCount + 1 : 0;
  state["outcome"] = OutcomeName(ui ? ui->Screen() : UiScreen::Ready);
  state["ballsInPlay"] = balls ? balls->activeBalls.size() : 0;
  state["ballsAtPipe"] = pipe ? pipe->ballsCollected : 0;
  state["stage"] = gameplay ? gameplay->StageIndex() : 0;
  state["gravity"] = balls ? balls->gravityValue : 1.0f;
  return state;
}

engine::Result<nlohmann::json> RunHeadlessGame(const HeadlessGameOptions& options,
                                               engine::Log& log) {
  if (options.frames < 0) return engine::Error{"--frames: expected a number of frames >= 0"};
  if (options.level && *options.level < 1)
    return engine::Error{"--level: expected a level number >= 1"};

  std::optional<engine::InputScript> script = options.input;
  if (script) script->Rewind();

  // A run started at a chosen level keeps its preferences in memory only.
  fs::path prefsFile = options.preferencesFile.empty() ? engine::PreferenceStore::DefaultFile()
                                                       : options.preferencesFile;
  if (options.level) prefsFile.clear();
  engine::PreferenceStore prefs(prefsFile, log);
  if (options.level) prefs.SetInt("lvl", *options.level - 1);

  platform::JsonLinesSink file(options.analyticsFile.empty()
                                   ? platform::JsonLinesSink::DefaultFile()
                                   : options.analyticsFile,
                               log);
  TeeSink sink(&file);
  platform::AnalyticsSdk analytics(sink);

  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::Scene scene(registry, log, options.assetRoot);
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  scene.Provide(&prefs);
  scene.Provide(&analytics);
  scene.GetRandom().Seed(options.seed);
  if (script)
    scene.SetInputFeed([&script](engine::Input& input, double now) { script->Feed(input, now); });

  scene.SetSceneList({options.scene});  // scene 0, for reloads
  if (engine::Status s = scene.Load(options.scene); !s) return s.error();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < options.frames; ++i) scene.Frame(options.frameTime);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char timing[128];
  std::snprintf(timing, sizeof timing, "headless: %d frames in %.1f ms (%.4f ms per frame)", options.frames, ms,
                options.frames > 0 ? ms / options.frames : 0.0);
  log.Info(timing);

  nlohmann::json report = GameState(scene);
  report["frames"] = options.frames;
  nlohmann::json events = nlohmann::json::array();
  for (const platform::AnalyticsEvent& e : sink.recorded.events) {
    nlohmann::json entry = {{"event", e.name}};
    if (e.missionID) entry["missionID"] = *e.missionID;
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : e.params) params[key] = ToJson(value);
    entry["params"] = std::move(params);
    events.push_back(std::move(entry));
  }
  report["events"] = std::move(events);
  return report;
}
