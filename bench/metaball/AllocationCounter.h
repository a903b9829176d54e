#pragma once
// Counts the bytes live on the heap through operator new (the library allocates nothing
// else), with a resettable peak, to measure a build's memory per grid point.

#include <cstddef>

namespace metaball::bench {

/// Bytes currently allocated through operator new.
std::size_t LiveBytes();
/// Restarts the peak at the current live bytes.
void ResetPeak();
/// Highest live bytes since the last ResetPeak.
std::size_t PeakBytes();

}  // namespace metaball::bench
