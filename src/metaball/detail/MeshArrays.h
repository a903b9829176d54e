#pragma once
// Internal: sizing a mesh's arrays for a build's output.
//
// Memory fresh from the system costs a page fault the first time each page is written, and
// resizing a std::vector writes every element (zeroes) on the calling thread: for the
// megabytes of a large mesh the faults alone can take longer than the build. The arrays are
// therefore reserved first and their new pages touched by the builder's threads together,
// one byte a page, before they are resized (which then writes to pages already there).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metaball/Mesh.h"
#include "metaball/detail/ThreadPool.h"

namespace metaball::detail {

/// The sizes of the arrays of a mesh a build is about to write.
struct MeshSize {
  std::size_t vertices = 0, indices = 0;
  bool colors = false, boneWeights = false;
};

/// Calls `f(array, length)` for each array of `mesh` that a build of `size` writes:
/// positions, normals, UVs and indices, and colours and weights when asked.
template <class F>
void ForEachOutputArray(Mesh& mesh, const MeshSize& size, F f) {
  f(mesh.positions, size.vertices);
  f(mesh.normals, size.vertices);
  f(mesh.uvs, size.vertices);
  f(mesh.indices, size.indices);
  if (size.colors) f(mesh.colors, size.vertices);
  if (size.boneWeights) f(mesh.boneWeights, size.vertices);
}

/// The room to give a vector that has `capacity` and needs `n` (more): exactly `n` for an
/// empty one; for one that had room already (a mesh rebuilt into the same arrays) at least
/// half again as much as it had, as a growing vector would, so that a mesh getting a few
/// vertices more at each rebuild is not moved every time.
[[nodiscard]] inline std::size_t GrownRoom(std::size_t capacity, std::size_t n) {
  return std::max(n, capacity + capacity / 2);
}

/// Gives vectors more room and has the threads touch the new memory.
class FreshPages {
 public:
  /// Room for `n` elements in `v` (see GrownRoom); new room large enough to be worth it is
  /// listed to touch.
  template <class T>
  void Reserve(std::vector<T>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    v.reserve(GrownRoom(v.capacity(), n));
    // The storage past the elements is the allocator's raw memory: writing its bytes
    // creates no element, and the resize that follows writes every new element anyway.
    unsigned char* fresh = reinterpret_cast<unsigned char*>(v.data() + v.size());
    const std::size_t bytes = (n - v.size()) * sizeof(T);
    if (bytes >= kWorthIt) ranges_.push_back({fresh, bytes});
  }

  /// Writes one byte of every page listed, the threads sharing the pages.
  void Touch(ThreadPool& pool) {
    if (ranges_.empty() || pool.Threads() == 1) return;
    std::vector<Range> pieces;
    for (const Range& r : ranges_)
      for (std::size_t at = 0; at < r.bytes; at += kPiece) pieces.push_back({r.begin + at, std::min(kPiece, r.bytes - at)});
    auto touch = [&](int k, int) {
      const Range& p = pieces[static_cast<std::size_t>(k)];
      for (std::size_t at = 0; at < p.bytes; at += kPage) static_cast<volatile unsigned char*>(p.begin)[at] = 0;
    };
    pool.Run(static_cast<int>(pieces.size()), touch);
  }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kPiece = std::size_t{1} << 20;    // bytes a task touches
  static constexpr std::size_t kWorthIt = std::size_t{2} << 20;  // smaller room: the resize touches it

  struct Range {
    unsigned char* begin;
    std::size_t bytes;
  };
  std::vector<Range> ranges_;
};

/// Empties the arrays a build writes (all but the bind poses), keeping their storage.
inline void ClearBuiltArrays(Mesh& mesh) {
  mesh.positions.clear();
  mesh.normals.clear();
  mesh.uvs.clear();
  mesh.colors.clear();
  mesh.boneWeights.clear();
  mesh.indices.clear();
}

/// Sizes `mesh`'s positions, normals, UVs, indices and (when asked) colours and weights,
/// keeping their contents up to the new sizes; arrays not asked for are left as they are.
inline void SizeMesh(ThreadPool& pool, Mesh& mesh, const MeshSize& size) {
  FreshPages fresh;
  ForEachOutputArray(mesh, size, [&](auto& v, std::size_t n) { fresh.Reserve(v, n); });
  fresh.Touch(pool);
  ForEachOutputArray(mesh, size, [](auto& v, std::size_t n) { v.resize(n); });
}

/// Room (see GrownRoom) in `mesh`'s arrays for a build's output of about `size`, without
/// writing it: an output growing into them then moves nothing, and the pages past what it
/// makes are never touched, so an estimate's slack costs address space, not memory.
inline void ReserveOutput(Mesh& mesh, const MeshSize& size) {
  ForEachOutputArray(mesh, size, [](auto& v, std::size_t n) {
    if (n > v.capacity()) v.reserve(GrownRoom(v.capacity(), n));
  });
}

}  // namespace metaball::detail
