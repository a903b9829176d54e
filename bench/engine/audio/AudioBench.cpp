// The mixer's cost: one 10 ms buffer (what the device asks for at a time) with
// a number of voices sounding, each at its own pitch. Real time is 10 ms a
// buffer; the mix takes a small fraction of it on one core.
//
//   bench_audio

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/audio/Mixer.h"
#include "engine/audio/Synth.h"

namespace {

namespace synth = engine::synth;

void MixTenMilliseconds(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  engine::Mixer mixer;
  engine::SoundClip clip = synth::Blank(2.0f);
  synth::Add(clip, synth::Pluck{.frequency = 330.0f, .length = 2.0f, .brightness = 0.7f});
  synth::Finish(clip, 0.8f);
  const engine::SoundId sound = mixer.Add("pluck", clip, {.maxVoices = voices, .minInterval = 0.0f});
  std::vector<float> buffer(engine::Mixer::kSampleRate / 100);
  for (auto _ : state) {
    // Keep every voice sounding (a voice frees itself when its clip ends).
    while (mixer.PlayingVoices() < voices)
      mixer.Play(sound, 1.0f, synth::Semitones(static_cast<float>(mixer.PlayingVoices())));
    mixer.Render(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["voices"] = static_cast<double>(mixer.PlayingVoices());
}
BENCHMARK(MixTenMilliseconds)->Arg(1)->Arg(4)->Arg(engine::Mixer::kDefaultVoices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
