// Frames per second of the game headless, by number of balls in play: a tank
// of water with a flow strip, N level balls, the player's value swinging
// between floating and sinking every two seconds. Every frame runs all of its
// steps (input, physics at 50 Hz, frame steps, tweens, late steps).
//
//   bench_game --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include "TankScene.h"

namespace {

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

}  // namespace

BENCHMARK(BM_GameFrame)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

BENCHMARK_MAIN();
