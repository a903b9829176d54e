// CPU milliseconds of one Renderer::Render call, on scenes the game shows.
//
// Each case opens an offscreen 540 x 960 context, loads its scene and runs it
// with rendering on until the moment to be drawn (the showcase after 30
// frames, a level at its start or mid-play under the winning input script).
// Then the scene stands still and only the renderer runs: every iteration
// times one Render() and then, untimed, reads the frame back so the GL driver
// finishes its work before the next one.
//
//   SDL_VIDEODRIVER=offscreen bench_render --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/GlWindow.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/input/InputScript.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "game/GameComponents.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr glm::ivec2 kSize{540, 960};

struct Case {
  const char* scene;  // under assets/
  int level = 0;      // one-based game level; 0: not the game
  int frames = 30;    // frames run before timing
  const char* input = nullptr;  // input script under the repository, or none
};

void BM_Render(benchmark::State& state, Case c) {
  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::Log log;
  log.SetSink([](engine::LogChannel, std::string_view) {});
  const fs::path root(GRAVFLOW_SOURCE_DIR);

  auto window = engine::GlWindow::Open({"bench", kSize, true, false});
  if (!window) {
    state.SkipWithError(window.error().message.c_str());
    return;
  }
  engine::Scene scene(registry, log, root / "assets");
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  scene.GetRandom().Seed(1);
  engine::PreferenceStore prefs(fs::path(), log);  // in memory only
  if (c.level > 0) {
    prefs.SetInt("lvl", c.level - 1);
    scene.Provide(&prefs);
  }
  auto made = std::make_unique<engine::Renderer>(engine::RendererOptions{root / "assets", 4, false});
  if (engine::Status s = made->Initialize(kSize); !s) {
    state.SkipWithError(s.error().message.c_str());
    return;
  }
  made->AddOverlay(std::make_unique<engine::CanvasPainter>(made->DefaultFont()));
  engine::Renderer& renderer = scene.AddSystem(std::move(made));
  scene.GetInput().SetScreenSize(glm::vec2(kSize));
  std::optional<engine::InputScript> script;
  if (c.input != nullptr) {
    auto loaded = engine::InputScript::Load((root / c.input).string());
    if (!loaded) {
      state.SkipWithError(loaded.error().message.c_str());
      return;
    }
    script = std::move(*loaded);
    scene.SetInputFeed([&script](engine::Input& input, double now) { script->Feed(input, now); });
  }
  engine::Status ready = scene.Load(c.scene);
  if (ready) ready = renderer.Prepare(scene);
  if (!ready) {
    state.SkipWithError(ready.error().message.c_str());
    renderer.Shutdown();
    return;
  }
  scene.SetRenderingEnabled(true);
  for (int i = 0; i < c.frames; ++i) scene.Frame(1.0f / 60.0f);

  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    renderer.Render(scene);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(renderer.ReadPixels());
  }
  if (!renderer.Health()) state.SkipWithError(renderer.Health().error().message.c_str());
  state.counters["drawCalls"] = renderer.LastFrame().drawCalls;
  state.counters["instances"] = renderer.LastFrame().instances;
  scene.SetInputFeed(nullptr);
  renderer.Shutdown();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Render, showcase, Case{"scenes/showcase.json"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Render, level1_start, Case{"scenes/game.json", 1, 2})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Render, level2_mid, Case{"scenes/game.json", 2, 300, "tests/game/data/input/win.json"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
