#pragma once
// Internal: what a builder keeps between its builds.
//
// A build's working memory lives here rather than in the build, so that builds of similar
// size allocate nothing once the arrays have grown, and threads write to memory whose pages
// are already there: for a metaball build the balls' grid ranges, each thread's ring of
// layers and its polygoniser's arrays, the slabs and the pieces they make; for a density-grid
// build the grid's row states, the layers' counts and starts, the slabs and, per thread, the
// same polygoniser's arrays. Each array grows to what a build needs and keeps its storage;
// KeptWorkspace::Review lets everything go once the builds have long been much smaller than
// the largest the workspace grew for.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <mutex>
#include <optional>
#include <vector>

#include "metaball/Mesh.h"
#include "metaball/detail/Polygonize.h"
#include "metaball/detail/Slabs.h"

namespace metaball::detail {

/// A ball with the range of grid points it can reach.
struct BallRange {
  glm::vec3 center;
  float radius;
  float density;
  glm::vec3 color;
  std::int32_t bone;
  int x0, x1, y0, y1, z0, z1;
};

/// The two strongest single contributions at a grid point.
struct WorkingWeights {
  float weight0, weight1;
  std::int32_t bone0, bone1;
};

/// One thread's arrays: the ring of four layers a metaball build's field sums into and the
/// polygoniser's, which density-grid builds use too. Aligned to cache lines, so that threads
/// growing their own arrays share no line.
struct alignas(64) ThreadScratch {
  std::vector<float> power;
  std::vector<glm::vec4> color;
  std::vector<WorkingWeights> weights;
  /// A row of powers: one ball's along a row (for the colours), or the raised powers of a
  /// neighbour's row that a density-grid count reads.
  std::vector<float> rowPowers;
  std::vector<std::int32_t> activeBalls, mergedBalls;  ///< the balls reaching a layer
  PolygonizerScratch polygonizer;

  /// Room (without writing it) for a build of `balls` balls over a grid of `nx` by `ny`
  /// points a layer, with colours and weights when asked.
  void Reserve(int nx, int ny, std::size_t balls, bool withColor, bool withSkin) {
    const std::size_t ring = 4 * static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    power.reserve(ring);
    activeBalls.reserve(balls);
    mergedBalls.reserve(balls);
    if (withColor) {
      color.reserve(ring);
      rowPowers.reserve(static_cast<std::size_t>(nx));
    }
    if (withSkin) weights.reserve(ring);
    polygonizer.Reserve(nx, ny);
  }

  /// Room (without writing it) for a density-grid build over a grid of `nx` by `ny` points a
  /// layer: the polygoniser's arrays and a row of powers.
  void ReserveForGrid(int nx, int ny) {
    rowPowers.reserve(static_cast<std::size_t>(nx));
    polygonizer.Reserve(nx, ny);
  }

  [[nodiscard]] std::size_t Bytes() const {
    return (power.capacity() + rowPowers.capacity()) * sizeof(float) +
           (activeBalls.capacity() + mergedBalls.capacity()) * sizeof(std::int32_t) +
           color.capacity() * sizeof(glm::vec4) + weights.capacity() * sizeof(WorkingWeights) + polygonizer.Bytes();
  }
};

/// What one slab made on its own, with ids counted from 0. Aligned like ThreadScratch: the
/// thread making a piece writes its arrays' ends at every batch.
struct alignas(64) Piece {
  Mesh mesh;
  EmitResult result;
  int invalidWeights = 0;

  [[nodiscard]] std::size_t Bytes() const {
    return mesh.positions.capacity() * sizeof(glm::vec3) + mesh.normals.capacity() * sizeof(glm::vec3) +
           mesh.uvs.capacity() * sizeof(glm::vec2) + mesh.colors.capacity() * sizeof(glm::vec4) +
           mesh.boneWeights.capacity() * sizeof(BoneWeight) + mesh.indices.capacity() * sizeof(std::uint32_t);
  }
};

/// A range of a previous mesh that a density-grid update copies into the new one: vertices
/// (positions, normals, UVs) or indices, these with `shift` added (modular: a negative shift
/// too).
struct MeshCopy {
  bool indices;
  std::size_t from, to, count;
  std::uint32_t shift;
};

/// The arrays of a density-grid build besides the threads' and the slabs'.
struct GridArrays {
  std::vector<std::uint8_t> rowStates;      ///< one per row of the grid, when rows are long
  std::vector<std::int32_t> layerVertices;  ///< the vertices of each layer, counted
  std::vector<std::size_t> layerIndices;    ///< the indices of each cube layer, counted
  std::vector<std::int64_t> vertexStart;    ///< where each layer's vertices start
  std::vector<std::size_t> indexStart;      ///< where each cube layer's indices start
  std::vector<std::int32_t> slabFirstId;    ///< an update's slabs: their first vertex id,
  std::vector<std::size_t> slabIndex, slabIndexEnd;  ///< and their indices' range
  std::vector<std::size_t> written;                  ///< the indices each slab wrote
  std::vector<MeshCopy> copies;                      ///< an update's ranges of the previous mesh

  /// Bytes held, storage not yet in use included.
  [[nodiscard]] std::size_t Bytes() const {
    return rowStates.capacity() +
           (layerVertices.capacity() + slabFirstId.capacity()) * sizeof(std::int32_t) +
           (layerIndices.capacity() + indexStart.capacity() + slabIndex.capacity() +
            slabIndexEnd.capacity() + written.capacity()) *
               sizeof(std::size_t) +
           vertexStart.capacity() * sizeof(std::int64_t) + copies.capacity() * sizeof(MeshCopy);
  }
};

/// The working memory of a build: a metaball build's arrays, a density-grid build's
/// (`grid`), and the threads', slabs' and layers' work that both use.
struct MetaballWorkspace {
  std::vector<BallRange> balls;                 ///< the balls that reach the grid
  bool finiteColors = true;                     ///< every one of their colours is finite
  std::vector<std::int32_t> arrivalStart, arrivals;  ///< the balls by their first layer
  std::vector<float> axisX, axisY, axisZ;       ///< the grid's point positions along each axis
  std::vector<ThreadScratch> threads;           ///< one per thread of the build
  std::vector<double> layerWork;                ///< the work of each layer, to balance slabs
  GridArrays grid;                              ///< a density-grid build's
  std::vector<double> layerVertices;            ///< the vertices of each layer, roughly
  std::vector<Slab> slabs;
  std::vector<Piece> pieces;                    ///< one per slab
  std::vector<std::atomic<std::int32_t>> made;  ///< vertices each slab made so far
  std::vector<std::size_t> vertexAt, indexAt;   ///< where each piece goes in the mesh

  /// The first `count` thread scratches, made as needed, each with room for a build of the
  /// workspace's balls over a grid of `nx` by `ny` points a layer (see
  /// ThreadScratch::Reserve), and their layer directories evened (see EvenDirectories).
  std::vector<ThreadScratch>& Threads(int count, int nx, int ny, bool withColor, bool withSkin) {
    return ReservedThreads(count, [&](ThreadScratch& t) { t.Reserve(nx, ny, balls.size(), withColor, withSkin); });
  }

  /// The same for a density-grid build over a grid of `nx` by `ny` points a layer (see
  /// ThreadScratch::ReserveForGrid).
  std::vector<ThreadScratch>& GridThreads(int count, int nx, int ny) {
    return ReservedThreads(count, [&](ThreadScratch& t) { t.ReserveForGrid(nx, ny); });
  }

  /// The first `count` thread scratches, made as needed, `reserve` called on each, and their
  /// layer directories evened.
  template <class Reserve>
  std::vector<ThreadScratch>& ReservedThreads(int count, Reserve reserve) {
    const auto n = static_cast<std::size_t>(count);
    if (threads.size() < n) threads.resize(n);
    for (std::size_t k = 0; k < n; ++k) reserve(threads[k]);
    EvenDirectories(count);
    return threads;
  }

  /// Gives the layer directories of the first `count` thread scratches the room of the
  /// largest of them (they grow with the layers a thread polygonises). Which thread runs
  /// which slab is the scheduling's choice: evened before a build and after it, it decides
  /// neither an allocation of the next build nor the memory the workspace holds.
  void EvenDirectories(int count) {
    const auto n = std::min(static_cast<std::size_t>(count), threads.size());
    std::size_t room = 0;
    for (std::size_t k = 0; k < n; ++k)
      for (const LayerDirectory& d : threads[k].polygonizer.directories) room = std::max(room, d.entries.capacity());
    for (std::size_t k = 0; k < n; ++k)
      for (LayerDirectory& d : threads[k].polygonizer.directories) d.entries.reserve(room);
  }

  /// Makes the first `count` pieces and slab counters as needed and sets the counters to 0.
  void Pieces(std::size_t count) {
    if (pieces.size() < count) pieces.resize(count);
    if (made.size() < count) made = std::vector<std::atomic<std::int32_t>>(count);
    for (std::size_t k = 0; k < count; ++k) made[k].store(0, std::memory_order_relaxed);
  }

  /// Bytes held, storage not yet in use included.
  [[nodiscard]] std::size_t Bytes() const {
    std::size_t bytes = balls.capacity() * sizeof(BallRange) +
                        (arrivalStart.capacity() + arrivals.capacity()) * sizeof(std::int32_t) +
                        (axisX.capacity() + axisY.capacity() + axisZ.capacity()) * sizeof(float) +
                        threads.capacity() * sizeof(ThreadScratch) +
                        (layerWork.capacity() + layerVertices.capacity()) * sizeof(double) +
                        slabs.capacity() * sizeof(Slab) + pieces.capacity() * sizeof(Piece) +
                        made.capacity() * sizeof(std::atomic<std::int32_t>) +
                        (vertexAt.capacity() + indexAt.capacity()) * sizeof(std::size_t) +
                        grid.Bytes();
    for (const ThreadScratch& t : threads) bytes += t.Bytes();
    for (const Piece& p : pieces) bytes += p.Bytes();
    return bytes;
  }
};

/// The workspace a builder keeps between builds, used by one build at a time, and how long
/// it keeps it.
class KeptWorkspace {
 public:
  /// Held by the build that uses the workspace; a build finding it held uses one of its own.
  std::mutex inUse;
  MetaballWorkspace workspace;

  /// Frees every array.
  void Release() {
    workspace = MetaballWorkspace{};
    grownFor_ = recentLargest_ = 0;
    reviewIn_ = kReviewBuilds;
  }

  /// Called after each build, with its grid points. Every kReviewBuilds builds, when the
  /// largest of them had less than half the points of the largest build since the arrays
  /// last started growing and more than kKeptBytes are held, frees every array: a builder
  /// that once meshed a huge grid does not keep that memory while it builds small ones.
  void Review(std::int64_t points) {
    grownFor_ = std::max(grownFor_, points);
    recentLargest_ = std::max(recentLargest_, points);
    if (--reviewIn_ > 0) return;
    const std::int64_t recent = recentLargest_;
    const bool shrunk = 2 * recent < grownFor_;
    reviewIn_ = kReviewBuilds;
    recentLargest_ = 0;
    if (shrunk && workspace.Bytes() > kKeptBytes) {
      Release();
      grownFor_ = recent;
    }
  }

  static constexpr int kReviewBuilds = 64;
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

 private:
  std::int64_t grownFor_ = 0, recentLargest_ = 0;
  int reviewIn_ = kReviewBuilds;
};

/// The workspace one build works in: the builder's kept one or, while another build holds
/// that, one of the build's own. The kept one is reviewed (KeptWorkspace::Review) with the
/// build's grid points when the build is done.
class BuildWorkspace {
 public:
  BuildWorkspace(KeptWorkspace& kept, std::int64_t points)
      : kept_(kept), points_(points), lock_(kept.inUse, std::try_to_lock) {
    if (!lock_.owns_lock()) own_.emplace();
  }
  ~BuildWorkspace() {
    if (lock_.owns_lock()) kept_.Review(points_);
  }
  BuildWorkspace(const BuildWorkspace&) = delete;
  BuildWorkspace& operator=(const BuildWorkspace&) = delete;

  MetaballWorkspace& operator*() { return own_ ? *own_ : kept_.workspace; }

 private:
  KeptWorkspace& kept_;
  std::int64_t points_;
  std::unique_lock<std::mutex> lock_;
  std::optional<MetaballWorkspace> own_;
};

}  // namespace metaball::detail
