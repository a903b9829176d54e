#pragma once
// What the benchmarks of this program share: the sampled fields, the thread counts and the
// peak memory of a build.

#include <benchmark/benchmark.h>

#include <string>

#include "AllocationCounter.h"
#include "reference/ReferenceBuild.h"

namespace metaball::bench {

/// The powers and positions of field `index` (Scenes.h) on its sample grid, computed once.
const reference::SampledField& SampledField(int index);

/// Arguments {field, threads} for every field and 1, 2, 4 and this machine's threads.
void FieldsAndThreads(benchmark::internal::Benchmark* b);

/// The label of a run: the field's name.
std::string FieldLabel(int field);

/// Runs `build` once more, outside the timed loop, and reports its peak heap use per grid
/// point as the counter peak_B_per_point (what it returns is part of it).
template <class Build>
void ReportPeak(benchmark::State& state, double points, Build build) {
  const std::size_t before = LiveBytes();
  ResetPeak();
  auto made = build();
  benchmark::DoNotOptimize(made);
  state.counters["peak_B_per_point"] = static_cast<double>(PeakBytes() - before) / points;
}

}  // namespace metaball::bench
