#pragma once
// Internal: how a band of layers is split into slabs for several threads.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace metaball::detail {

/// The layers first..last of one slab.
struct Slab {
  int first = 0, last = 0;
};

/// How many slabs `threads` threads should split `points` grid points into: one for one
/// thread, else `perThread` each at most, and no fewer than `minPoints` points in a slab.
[[nodiscard]] inline int SlabCount(int threads, int perThread, double points, int minPoints) {
  if (threads <= 1) return 1;
  return static_cast<int>(std::clamp(points / minPoints, 1.0, static_cast<double>(threads) * perThread));
}

/// Slabs of about equal thickness over first..last (first <= last) into `slabs`: as many as
/// `count` asks, but none thinner than `minThickness` layers (so at least one, and one when
/// count <= 1).
inline void EvenSlabs(int first, int last, int count, int minThickness, std::vector<Slab>& slabs) {
  const int layers = last - first + 1;
  const int n = std::clamp(std::min(count, layers / std::max(minThickness, 1)), 1, layers);
  slabs.clear();
  slabs.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int begin = first + static_cast<int>(static_cast<long long>(layers) * k / n);
    const int end = first + static_cast<int>(static_cast<long long>(layers) * (k + 1) / n);
    slabs.push_back({begin, end - 1});
  }
}

/// The same slabs, returned.
[[nodiscard]] inline std::vector<Slab> EvenSlabs(int first, int last, int count, int minThickness) {
  std::vector<Slab> slabs;
  EvenSlabs(first, last, count, minThickness, slabs);
  return slabs;
}

/// Up to `count` slabs over first..last of about equal work, where `work[z - first]` is the
/// work of layer z (positive), into `slabs`: a slab ends at the first layer where the work so
/// far reaches its share, or where the layers left only just suffice for the slabs left.
inline void BalancedSlabs(int first, int last, int count, std::span<const double> work, std::vector<Slab>& slabs) {
  const int n = std::clamp(count, 1, last - first + 1);
  double total = 0.0;
  for (const double w : work) total += w;
  slabs.clear();
  slabs.reserve(static_cast<std::size_t>(n));
  double sum = 0.0;
  int begin = first;
  for (int z = first; z < last; ++z) {
    sum += work[static_cast<std::size_t>(z - first)];
    const int made = static_cast<int>(slabs.size());
    if (made + 1 == n) break;  // the last slab takes the rest
    const int slabsAfter = n - made - 1, layersAfter = last - z;
    if (sum >= total * (made + 1) / n || layersAfter == slabsAfter) {
      slabs.push_back({begin, z});
      begin = z + 1;
    }
  }
  slabs.push_back({begin, last});
}

/// The same slabs, returned.
[[nodiscard]] inline std::vector<Slab> BalancedSlabs(int first, int last, int count, std::span<const double> work) {
  std::vector<Slab> slabs;
  BalancedSlabs(first, last, count, work, slabs);
  return slabs;
}

}  // namespace metaball::detail
