/*
 * Plays the game scene in steps of a fixed frame time and describes the outcome as JSON. Start
 * builds the parts, provides the services, loads the scene and may then swap in a level file;
 * Frame advances it, and Report reads the state afterwards. Input reaches each frame through Feed,
 * from a script, a player or both. Analytics events pass through TeeSink, which keeps a copy for
 * the report. RunHeadlessGame ties these steps together and stops at the frame limit or, if asked,
 * once the level is decided.
 */
#include "game/HeadlessGame.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "balls/BallController.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "game/Players.h"
#include "gates/FinalPipe.h"
#include "platform/AnalyticsSdk.h"
#include "ui/UiManager.h"

namespace fs = std::filesystem;

namespace {

/// Records every analytics call for the report and passes it on to the file.
class TeeSink final : public platform::AnalyticsSink {
 public:
  // next is borrowed and may be null; events are then only recorded.
  explicit TeeSink(platform::AnalyticsSink* next) : next_(next) {}
  void Write(const platform::AnalyticsEvent& event) override {
    recorded.Write(event);
    if (next_) next_->Write(event);
  }
  platform::RecordingSink recorded;

 private:
  platform::AnalyticsSink* next_;
};

// The visitor is generic, so the alternative held decides the JSON type, and a number is not
// turned into text.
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
  // Reached only by a value outside the listed screens.
  return "ready";
}

// Feeds the input script, then the player, into the frame about to run; the
// player's events are also recorded when asked.
class Feed {
 public:
  // options is kept by reference and must outlive the feed. The script is copied and rewound, so
  // the run starts at its first event and leaves the caller's script as it was.
  Feed(const HeadlessGameOptions& options, const engine::Scene& scene)
      : options_(options), view_(scene) {
    if (options.input) {
      script_ = options.input;
      script_->Rewind();
    }
  }
  void operator()(engine::Input& input, double now) {
    if (script_) script_->Feed(input, now);
    if (options_.player == nullptr) return;
    // The buffer is reused from frame to frame; events left in it would be fed and recorded a
    // second time.
    events_.clear();
    options_.player->Play(view_, now, options_.frameTime, events_);
    for (const engine::ScriptedEvent& e : events_) {
      engine::FeedEvent(input, e);
      if (options_.recording) options_.recording->push_back(e);
    }
  }

 private:
  const HeadlessGameOptions& options_;
  GameView view_;
  std::optional<engine::InputScript> script_;
  std::vector<engine::ScriptedEvent> events_;
};

// A scene without a UiManager never counts as decided, so such a run goes on to its frame limit.
// PreFinish counts too, although the win screen is not up yet.
bool Decided(const UiManager* ui) {
  return ui != nullptr && (ui->Screen() == UiScreen::PreFinish || ui->Screen() == UiScreen::Won ||
                           ui->Screen() == UiScreen::Lost);
}

// Replaces the level the game chose by `file`, under the same number.
engine::Status PlayLevelFile(engine::Scene& scene, const fs::path& file) {
  // Needs a loaded scene, since the GameManager is looked up in it. The template is loaded before
  // the game is told to play it, so an unreadable file leaves the chosen level in place.
  auto* game = scene.FindComponent<GameManager>();
  if (game == nullptr) return engine::Error{"the scene has no GameManager to play " + file.string()};
  auto level = scene.Templates().Load(file);
  if (!level) return level.error();
  if (!game->PlayTemplate(*level))
    return engine::Error{file.string() + ": no Level component at the root"};
  return {};
}

nlohmann::json Report(engine::Scene& scene, const TeeSink& sink, int frames) {
  // Starts from the same fields as GameState, so a live query and the final report agree on their
  // names and meaning.
  nlohmann::json report = GameState(scene);
  auto* game = scene.FindComponent<GameManager>();
  const Level* level = game ? game->curLevel : nullptr;
  const FinalPipe* pipe = level ? level->finalPipe : nullptr;
  // generic_string writes forward slashes on every platform, which keeps reports comparable.
  report["file"] = game && game->CurrentTemplate() ? game->CurrentTemplate()->File().generic_string() : "";
  report["target"] = pipe ? pipe->maxBallScore : 0;
  report["frames"] = frames;
  report["seconds"] = scene.GetTime().Now();
  nlohmann::json events = nlohmann::json::array();
  for (const platform::AnalyticsEvent& e : sink.recorded.events) {
    nlohmann::json entry = {{"event", e.name}};
    // The key is left out when the event has no mission, rather than written as null.
    if (e.missionID) entry["missionID"] = *e.missionID;
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : e.params) params[key] = ToJson(value);
    entry["params"] = std::move(params);
    events.push_back(std::move(entry));
  }
  report["events"] = std::move(events);
  return report;
}

}  // namespace

// Every component is optional here, and a missing one gives a default instead of an error.
// curLevelCount starts at zero, so 4 is reported as level 5, and level 0 means there is no
// GameManager.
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

nlohmann::json InputScriptJson(const std::vector<engine::ScriptedEvent>& events) {
  nlohmann::json script = nlohmann::json::array();
  for (const engine::ScriptedEvent& e : events) {
    // Any type other than press and move is written as release.
    const char* type = e.type == engine::ScriptedEvent::Type::Press  ? "press"
                       : e.type == engine::ScriptedEvent::Type::Move ? "move"
                                                                     : "release";
    script.push_back({{"t", e.time}, {"type", type}, {"x", e.position.x}, {"y", e.position.y}, {"finger", e.finger}});
  }
  return script;
}

// Everything a headless game holds, in the order it is built: the scene
// refers to the preferences and analytics, the input feed to the scene.
struct HeadlessGame::Parts {
  // sink may point into the file member, and the scene refers to its neighbours, so a Parts object
  // must not be moved. Start keeps it on the heap for that reason. Without writeAnalytics, file
  // stays empty and the sink gets null.
  Parts(const HeadlessGameOptions& given, engine::Log& log, const fs::path& prefsFile)
      : options(given),
        prefs(prefsFile, log),
        settings(&prefs, log),
        file(given.writeAnalytics ? std::make_optional<platform::JsonLinesSink>(
                                        given.analyticsFile.empty() ? platform::JsonLinesSink::DefaultFile()
                                                                    : given.analyticsFile,
                                        log)
                                  : std::nullopt),
        sink(file ? &*file : nullptr),
        analytics(sink),
        registry(Registry()),
        scene(registry, log, given.assetRoot) {}

  // Returns a filled registry so that the components are already registered when the scene is
  // constructed from it in the initializer list.
  static engine::ComponentRegistry Registry() {
    engine::ComponentRegistry registry;
    RegisterGameSceneComponents(registry);
    return registry;
  }

  // A copy of the caller's options, which may go away after Start; the player and the recording it
  // points to must stay alive.
  HeadlessGameOptions options;
  engine::PreferenceStore prefs;
  engine::PlayerSettings settings;
  std::optional<platform::JsonLinesSink> file;
  TeeSink sink;
  platform::AnalyticsSdk analytics;
  engine::ComponentRegistry registry;
  engine::Scene scene;
  std::optional<Feed> feed;
};

engine::Result<std::unique_ptr<HeadlessGame>> HeadlessGame::Start(const HeadlessGameOptions& options,
                                                                   engine::Log& log) {
  if (options.level && *options.level < 1)
    return engine::Error{"--level: expected a level number >= 1"};

  // A run started at a chosen level keeps its preferences in memory only.
  fs::path prefsFile = options.preferencesFile.empty() ? engine::PreferenceStore::DefaultFile()
                                                       : options.preferencesFile;
  if (options.level) prefsFile.clear();
  auto parts = std::make_unique<Parts>(options, log, prefsFile);
  // Levels are stored from zero: level 5 is saved as 4. This has to happen before the scene loads,
  // and the check above keeps the stored number from going negative.
  if (options.level) parts->prefs.SetInt("lvl", *options.level - 1);

  engine::Scene& scene = parts->scene;
  // The physics system, the services and the random seed are set up before Load, so components can
  // rely on them from the start.
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  scene.Provide(&parts->prefs);
  scene.Provide(&parts->settings);
  scene.Provide(&parts->analytics);
  scene.GetRandom().Seed(options.seed);
  // The feed is built in place inside Parts, so the reference captured below stays valid when the
  // unique_ptr changes hands.
  Feed& feed = parts->feed.emplace(parts->options, scene);
  if (options.input || options.player)
    scene.SetInputFeed([&feed](engine::Input& input, double now) { feed(input, now); });

  scene.SetSceneList({options.scene});  // scene 0, for reloads
  if (engine::Status s = scene.Load(options.scene); !s) return s.error();
  // The file replaces the level only after the scene has loaded, because PlayLevelFile needs its
  // GameManager. An error on either step destroys the half-built game and returns the message.
  if (!options.levelFile.empty())
    if (engine::Status s = PlayLevelFile(scene, options.levelFile); !s) return s.error();
  return std::unique_ptr<HeadlessGame>(new HeadlessGame(std::move(parts)));
}

HeadlessGame::HeadlessGame(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defined here because deleting Parts needs its full definition, which only this file has.
HeadlessGame::~HeadlessGame() = default;

void HeadlessGame::Frame() {
  // Game time moves by the same step however long the work takes: at a frameTime of 0.02, 50 calls
  // make one second.
  parts_->scene.Frame(parts_->options.frameTime);
  ++frames_;
}

// The leading :: selects the free function; without it the name would find this member, which
// takes no arguments.
bool HeadlessGame::Decided() const { return ::Decided(parts_->scene.FindComponent<UiManager>()); }

engine::Scene& HeadlessGame::Scene() { return parts_->scene; }

nlohmann::json HeadlessGame::Report() { return ::Report(parts_->scene, parts_->sink, frames_); }

engine::Result<nlohmann::json> RunHeadlessGame(const HeadlessGameOptions& options,
                                               engine::Log& log) {
  // Zero is allowed and reports the scene just as Start left it.
  if (options.frames < 0) return engine::Error{"--frames: expected a number of frames >= 0"};
  auto game = HeadlessGame::Start(options, log);
  if (!game) return game.error();
  // The clock starts after Start, so loading is not part of the timing. The loop tests its limits
  // before each frame, so it may stop below options.frames.
  const auto start = std::chrono::steady_clock::now();
  while ((*game)->Frames() < options.frames && !(options.stopWhenDecided && (*game)->Decided())) (*game)->Frame();
  const int frames = (*game)->Frames();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  char timing[128];
  // 600 frames in 300 ms print 0.5000 ms per frame; a run of zero frames prints 0 instead of
  // dividing by zero.
  std::snprintf(timing, sizeof timing, "headless: %d frames in %.1f ms (%.4f ms per frame)", frames, ms,
                frames > 0 ? ms / frames : 0.0);
  log.Info(timing);
  return (*game)->Report();
}
