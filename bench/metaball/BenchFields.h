#pragma once
// The sampled fields of the benchmark scenes, shared by the benchmarks of this program.

#include "reference/ReferenceBuild.h"

namespace metaball::bench {

/// The powers and positions of scene (balls, gridPoints) on its sample grid, computed once.
const reference::SampledField& SampledField(int balls, int gridPoints);

}  // namespace metaball::bench
