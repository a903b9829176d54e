// Frames of the game headless.
//
// BM_GameFrame, by number of balls in play: a tank of water with a flow
// strip, N level balls, the player's value swinging between floating and
// sinking every two seconds. Every frame runs all of its steps (input,
// physics at 50 Hz, frame steps, tweens, late steps).
//
// BM_HeaviestLevelAtPeak: the shipped level whose balls and gates can bring
// the most balls, played by the bot's recorded run, timed over the second
// around the moment it has the most balls in play; the balls' swept
// (continuous) collision off (0) and on (1, as shipped).
//
// BM_HeaviestLevelLiquid: the same second with the balls drawn as liquid (1)
// or as spheres (0): the game's frame and the liquid's meshing, without GL.
//
//   bench_game --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/WaveManager.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/render/LiquidSurface.h"
#include "engine/render/SceneView.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Template.h"
#include "game/Bot.h"
#include "game/GameComponents.h"
#include "game/HeadlessGame.h"
#include "game/Level.h"
#include "game/LevelTools.h"
#include "game/Reach.h"

#include "TankScene.h"

namespace {

namespace fs = std::filesystem;

void BM_GameFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  benchscene::Tank tank(n);
  if (!tank.error.empty()) {
    state.SkipWithError(tank.error.c_str());
    return;
  }
  for (int i = 0; i < 240; ++i) tank.Step();  // settle into play
  for (auto _ : state) tank.Step();
  state.counters["balls"] = static_cast<double>(n);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["awake"] = tank.GetScene().Find<engine::PhysicsWorld>()->Stats().awakeBodies;
}

// ---------------------------------------------------------------- a level

const fs::path kAssets = fs::path(GRAVFLOW_SOURCE_DIR) / "assets";

/// A shipped level to play: its number in the game and, for the random
/// pool's, its file.
struct ShippedLevel {
  int number = 0;
  std::string file;
  int reach = 0;
};

ShippedLevel HeaviestLevel() {
  ShippedLevel heaviest;
  auto lists = ReadGameLevels("scenes/game.json", kAssets);
  if (!lists) return heaviest;
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::TemplateLibrary library(registry, kAssets);
  const std::vector<std::string> files = lists->Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto loaded = library.Load(files[i]);
    const Level* level = loaded ? (*loaded)->Root().GetComponent<Level>() : nullptr;
    if (level == nullptr) continue;
    const int reach = Reachable(static_cast<int>(level->balls.size()),
                                MaxGainAtStart(level->increasers, level->multiplyers));
    if (reach > heaviest.reach)
      heaviest = {static_cast<int>(i) + 1, i < lists->authored.size() ? "" : files[i], reach};
  }
  return heaviest;
}

HeadlessGameOptions LevelOptions(const ShippedLevel& level) {
  HeadlessGameOptions options;
  options.assetRoot = kAssets;
  options.level = level.number;
  options.levelFile = level.file;
  options.writeAnalytics = false;
  options.frames = 60 * 60;
  options.stopWhenDecided = true;
  return options;
}

/// The bot's run of the heaviest level, as an input script, and the frame at
/// which it has the most balls in play.
struct PeakRun {
  ShippedLevel level;
  std::optional<engine::InputScript> input;
  int peakFrame = 0;
  std::size_t peakBalls = 0;
};

const PeakRun* FindPeak(engine::Log& log) {
  static const std::optional<PeakRun> run = [&]() -> std::optional<PeakRun> {
    PeakRun peak;
    peak.level = HeaviestLevel();
    if (peak.level.number == 0) return std::nullopt;
    Bot bot;
    std::vector<engine::ScriptedEvent> events;
    HeadlessGameOptions options = LevelOptions(peak.level);
    options.player = &bot;
    options.recording = &events;
    if (!RunHeadlessGame(options, log)) return std::nullopt;
    auto script = engine::InputScript::FromJson(InputScriptJson(events).dump(), "the bot's run");
    if (!script) return std::nullopt;
    peak.input = std::move(*script);
    options = LevelOptions(peak.level);
    options.input = peak.input;
    auto game = HeadlessGame::Start(options, log);
    if (!game) return std::nullopt;
    const auto* balls = (*game)->Scene().FindComponent<BallController>();
    while (!(*game)->Decided() && (*game)->Frames() < options.frames) {
      (*game)->Frame();
      if (balls->activeBalls.size() > peak.peakBalls) {
        peak.peakBalls = balls->activeBalls.size();
        peak.peakFrame = (*game)->Frames();
      }
    }
    return peak;
  }();
  return run ? &*run : nullptr;
}

void SweptCollision(engine::Scene& scene, bool on) {
  std::vector<Floater*> balls;
  scene.FindComponents(balls);
  for (Floater* b : balls)
    if (b->rb) b->rb->continuousCollision = on;
}

/// Times the frames of the second around the heaviest level's peak, again and
/// again: the run goes as shipped up to the window, `setUp` changes the game
/// there, and `afterFrame` runs after each timed frame.
template <class SetUp, class AfterFrame>
void TimePeakWindow(benchmark::State& state, SetUp setUp, AfterFrame afterFrame) {
  engine::Log log;
  log.SetSink([](engine::LogChannel, std::string_view) {});
  const PeakRun* peak = FindPeak(log);
  if (peak == nullptr) {
    state.SkipWithError("the heaviest level did not play");
    return;
  }
  const int from = std::max(0, peak->peakFrame - 30), to = peak->peakFrame + 30;
  HeadlessGameOptions options = LevelOptions(peak->level);
  options.input = peak->input;
  std::unique_ptr<HeadlessGame> game;
  auto rewind = [&] {
    auto started = HeadlessGame::Start(options, log);
    if (!started) return false;
    game = std::move(*started);
    while (game->Frames() < from) game->Frame();
    setUp(game->Scene());
    return true;
  };
  for (auto _ : state) {
    if (!game || game->Frames() >= to) {
      state.PauseTiming();
      if (!rewind()) return state.SkipWithError("the level did not load");
      state.ResumeTiming();
    }
    game->Frame();
    afterFrame(game->Scene());
  }
  state.SetLabel(peak->level.file.empty() ? "level " + std::to_string(peak->level.number) : peak->level.file);
  state.counters["balls"] = static_cast<double>(peak->peakBalls);
}

void BM_HeaviestLevelAtPeak(benchmark::State& state) {
  const bool swept = state.range(0) != 0;
  TimePeakWindow(state, [&](engine::Scene& scene) { SweptCollision(scene, swept); }, [](engine::Scene&) {});
}

/// The camera's view of a 9:16 screen, as the renderer's liquid pass sees it.
engine::LiquidView PhoneView(const engine::Scene& scene) {
  const auto* camera = scene.FindComponent<engine::Camera>();
  if (camera == nullptr) return {};
  return {camera->ProjectionMatrix(9.0f / 16.0f) * camera->ViewMatrix(), camera->GetTransform().Position()};
}

// The same window with the balls drawn as liquid (1: meshed as the renderer
// would ask for it, within the shipped budget) or as spheres (0); drawing
// itself is not part of it.
void BM_HeaviestLevelLiquid(benchmark::State& state) {
  const bool liquid = state.range(0) != 0;
  TimePeakWindow(
      state, [&](engine::Scene& scene) { scene.Find<engine::PlayerSettings>()->SetLiquid(liquid); },
      [](engine::Scene& scene) {
        if (auto* surface = scene.FindComponent<engine::LiquidSurface>())
          benchmark::DoNotOptimize(surface->Prepare(PhoneView(scene)).VertexCount());
      });
}

}  // namespace

BENCHMARK(BM_HeaviestLevelAtPeak)->ArgName("swept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_HeaviestLevelLiquid)->ArgName("liquid")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK(BM_GameFrame)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

BENCHMARK_MAIN();
