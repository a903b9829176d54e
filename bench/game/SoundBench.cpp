// What the game's own sounds cost at start-up: every one synthesized into a
// fresh mixer, as the first scene's feedback does once per run.
//
//   bench_game --benchmark_filter=GameSounds

#include <benchmark/benchmark.h>

#include "engine/audio/Mixer.h"
#include "game/GameSounds.h"

namespace {

void BM_MakeGameSounds(benchmark::State& state) {
  for (auto _ : state) {
    engine::Mixer mixer;
    benchmark::DoNotOptimize(AddGameSounds(mixer));
  }
}
BENCHMARK(BM_MakeGameSounds)->Unit(benchmark::kMillisecond);

}  // namespace
