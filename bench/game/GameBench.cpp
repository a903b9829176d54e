// Frames per second of the game headless, by number of balls in play: a tank
// of water with a flow strip, N level balls, the player's value swinging
// between floating and sinking every two seconds. Every frame runs all of its
// steps (input, physics at 50 Hz, frame steps, tweens, late steps).
//
//   bench_game --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "balls/WaveManager.h"
#include "engine/core/Log.h"
#include "engine/physics/Physics.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"

namespace {

namespace fs = std::filesystem;

std::string Wall(const char* name, float x, float y, float w, float h) {
  return std::string(R"({"template": "templates/wall.json", "name": ")") + name +
         R"(", "transform": {"position": [)" + std::to_string(x) + "," + std::to_string(y) +
         R"(, 0], "scale": [)" + std::to_string(w) + "," + std::to_string(h) + ", 1.2]}}";
}

/// A tank `width` metres wide holding `balls` balls, half water.
std::string TankScene(int balls, float width) {
  std::string objects =
      R"({"name": "Balls", "components": [{"type": "BallController", "changeSpeed": 0.375}]},)";
  objects += Wall("Floor", 0, -6, width + 1, 0.5) + "," + Wall("Lid", 0, 8, width + 1, 0.5) + "," +
             Wall("Left", -width / 2, 1, 0.5, 14) + "," + Wall("Right", width / 2, 1, 0.5, 14) +
             ",";
  objects += R"({"name": "Water", "layer": 8, "transform": {"position": [0, -3, 0]},
     "components": [{"type": "BoxShape", "isTrigger": true, "size": [)" +
             std::to_string(width) + R"(, 6, 2]}]},
    {"name": "Drift", "layer": 9, "transform": {"position": [0, 4, 0]},
     "components": [{"type": "BoxShape", "isTrigger": true, "size": [)" +
             std::to_string(width) + R"(, 2, 2]}]},
    {"name": "Surface", "components": [{"type": "WaveManager", "amplitude": 0.12, "wavelenght": 0.3}]})";
  const int perRow = static_cast<int>((width - 1.0f) / 0.4f);
  for (int i = 0; i < balls; ++i) {
    const float x = -width / 2 + 0.7f + 0.4f * static_cast<float>(i % perRow);
    const float y = -5.0f + 0.4f * static_cast<float>(i / perRow);
    objects += R"(,{"template": "templates/ball.json", "name": "B)" + std::to_string(i) +
               R"(", "transform": {"position": [)" + std::to_string(x) + "," + std::to_string(y) +
               ", 0]}}";
  }
  return R"({"settings": {"physics": {"solverIterations": 6}}, "objects": [)" + objects + "]}";
}

void BM_GameFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const float width = 8.0f + static_cast<float>(n) / 60.0f;
  const fs::path file =
      fs::temp_directory_path() / ("gravflow-bench-" + std::to_string(n) + ".json");
  std::ofstream(file) << TankScene(n, width);

  engine::ComponentRegistry registry;
  RegisterGameSceneComponents(registry);
  engine::Log log;
  log.SetSink([](engine::LogChannel, std::string_view) {});
  engine::Scene scene(registry, log, fs::path(GRAVFLOW_SOURCE_DIR) / "assets");
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  if (engine::Status s = scene.Load(file); !s) {
    state.SkipWithError(s.error().message.c_str());
    return;
  }
  fs::remove(file);
  auto* controller = scene.FindComponent<BallController>();
  std::vector<Floater*> balls;
  scene.FindComponents(balls);
  for (Floater* b : balls) {
    b->Init({}, scene.FindComponent<WaveManager>(), false);
    b->OnLevelInit();
  }
  controller->OnLevelInit(balls);
  controller->StartListen(true);

  // The value swings between 1 (float) and -0.6 (sink) every two seconds.
  int frame = 0;
  auto step = [&] {
    const bool sinking = (frame / 120) % 2 == 1;
    controller->gravityValue = sinking ? -0.6f : 1.0f;
    scene.Frame(1.0f / 60.0f);
    ++frame;
  };
  for (int i = 0; i < 240; ++i) step();  // settle into play
  for (auto _ : state) step();
  state.counters["balls"] = static_cast<double>(n);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["awake"] = scene.Find<engine::PhysicsWorld>()->Stats().awakeBodies;
}

}  // namespace

BENCHMARK(BM_GameFrame)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

BENCHMARK_MAIN();
