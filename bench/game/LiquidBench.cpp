// The liquid look's cost. BM_LiquidMesh/N: grouping and meshing N balls in
// play (frames of the benchmark tank: piles, floating rafts, balls on their
// way between them), milliseconds per frame; BM_LiquidMeshThreads/N/T the
// same on T threads; BM_LiquidMeshTwoColours/N/T with every other ball in the
// held balls' colour, so the surface blends two colours. BM_GameFrameLiquid/N/L: a whole game frame of the tank
// with the liquid drawn (L = 1: meshed as the renderer asks for it) or not (0).
//
// Every benchmark runs a fixed 240 iterations (the meshing ones each of the 120
// frames twice; the game frame 240 steps of play), so that every run, and every
// binary compared, averages the same frames.
//
//   bench_game --benchmark_filter=Liquid

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include "balls/LiquidMesher.h"
#include "balls/LiquidRenderer.h"
#include "engine/render/LiquidSurface.h"
#include "TankScene.h"

namespace {

// A view that sees the whole tank.
engine::LiquidView TankView() {
  return {glm::ortho(-30.0f, 30.0f, -30.0f, 30.0f, -30.0f, 30.0f), glm::vec3(0.0f, 0.0f, -20.0f)};
}

// The balls of 120 frames of play, after two seconds to settle.
std::vector<std::vector<LiquidBall>> PlayedFrames(benchscene::Tank& tank) {
  for (int i = 0; i < 120; ++i) tank.Step();
  std::vector<std::vector<LiquidBall>> frames;
  for (int f = 0; f < 120; ++f) {
    for (int i = 0; i < 4; ++i) tank.Step();  // frames two seconds apart in the value's swing
    std::vector<LiquidBall>& balls = frames.emplace_back();
    for (const Floater* b : tank.balls)
      balls.push_back({b->GetTransform().Position(), 0.18f,
                       b->gradColor.Evaluate((b->gravityValue + 1.0f) * 0.5f).ToVec4()});
  }
  return frames;
}

void MeshFrames(benchmark::State& state, int threads, bool twoColours = false) {
  benchscene::Tank tank(static_cast<int>(state.range(0)));
  if (!tank.error.empty()) {
    state.SkipWithError(tank.error.c_str());
    return;
  }
  std::vector<std::vector<LiquidBall>> frames = PlayedFrames(tank);
  if (twoColours)  // every other ball held (by a gate), in the value -1's colour
    for (std::vector<LiquidBall>& balls : frames)
      for (std::size_t i = 0; i < balls.size(); i += 2) balls[i].color = {0.23f, 0.53f, 1.0f, 1.0f};
  LiquidMesher mesher(threads);
  mesher.settings.budgetMs = 1e9f;  // the whole cost, nothing left to spheres
  engine::LiquidGeometry geometry;
  const engine::LiquidView view = TankView();
  std::size_t frame = 0, vertices = 0, groups = 0;
  double nsPerPoint = 0.0;
  for (auto _ : state) {
    geometry.Clear();
    mesher.Build(frames[frame++ % frames.size()], view, geometry);
    vertices += geometry.VertexCount();
    groups += static_cast<std::size_t>(mesher.LastFrame().groups);
    nsPerPoint += mesher.LastFrame().nsPerPoint;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(vertices) / n;
  state.counters["groups"] = static_cast<double>(groups) / n;
  state.counters["ns/point"] = nsPerPoint / n;
}

void BM_LiquidMesh(benchmark::State& state) {
  MeshFrames(state, 1);
}

void BM_LiquidMeshThreads(benchmark::State& state) {
  MeshFrames(state, static_cast<int>(state.range(1)));
}

void BM_LiquidMeshTwoColours(benchmark::State& state) {
  MeshFrames(state, static_cast<int>(state.range(1)), true);
}

void BM_GameFrameLiquid(benchmark::State& state) {
  benchscene::Tank tank(static_cast<int>(state.range(0)));
  if (!tank.error.empty()) {
    state.SkipWithError(tank.error.c_str());
    return;
  }
  const bool liquid = state.range(1) != 0;
  auto* surface = tank.GetScene().FindComponent<engine::LiquidSurface>();
  auto* renderer = tank.GetScene().FindComponent<LiquidRenderer>();
  renderer->liquid = liquid;
  renderer->budgetMs = 1e9f;
  const engine::LiquidView view = TankView();
  for (int i = 0; i < 240; ++i) tank.Step();
  for (auto _ : state) {
    tank.Step();
    benchmark::DoNotOptimize(surface->Prepare(view).VertexCount());
  }
}

constexpr int kIterations = 240;  // every played frame twice

}  // namespace

BENCHMARK(BM_LiquidMesh)->Arg(40)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_LiquidMeshThreads)->Args({300, 2})->Args({300, 4})->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_LiquidMeshTwoColours)->Args({300, 1})->Args({300, 4})->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_GameFrameLiquid)->Args({300, 0})->Args({300, 1})->Unit(benchmark::kMillisecond)->Iterations(kIterations);
