#pragma once
// Counts the bytes live on the C heap (malloc and its kin, which operator new also uses),
// with a resettable peak, to measure the memory per grid point of a build and of a peer.

#include <cstddef>

namespace metaball::bench {

/// Bytes currently allocated on the heap.
std::size_t LiveBytes();
/// Restarts the peak at the current live bytes.
void ResetPeak();
/// Highest live bytes since the last ResetPeak.
std::size_t PeakBytes();

}  // namespace metaball::bench
