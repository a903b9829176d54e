#pragma once
// Internal: the polygonisation both builds share, run over a slab of layers of the grid.
//
// The grid is processed one layer of points at a time (z outermost), so the working memory
// is a few layers, not the whole grid:
//   - the field finalises the powers of a layer (summed or read, and raised) and writes its
//     inside flags as bits, one 64-bit word per 64 points of a row, into a ring of four
//     layers;
//   - the vertex pass of layer z visits the points y, then x, then the axes x, y, z, and puts
//     a vertex on every crossing edge that starts there (gradients are taken on the fly from
//     the powers of layers z-1..z+2); it lists, row by row, the points that got vertices with
//     the id of their first vertex: the layer's directory;
//   - the triangle pass of cube layer z-1 then finds the ids of a cube's edges in the
//     directories of layers z-1 and z, with one cursor per row that only moves forward.
// Vertices and triangles come out in exactly the order of a whole-grid build: vertices by
// (z, y, x, axis), triangles by cube (z, y, x) and table order.
//
// That order lets a run cover any band of layers (a slab) given the id of its first vertex:
// Emit makes the vertices of layers first..last and the triangles of cube layers
// first..last, reading the ids of layer last+1 (the next slab's first layer) from a
// directory it lists without making vertices. Slabs thus join bit for bit: run one after the
// other, or at once on several threads with ids that a counting pass (Count) has fixed.
//
// Edges whose ends differ in their flags are the only ones with vertices and the only ones a
// cube's table entry names. Such an edge still gets no vertex when the product
// (p0 - threshold) * (p1 - threshold) is not negative (an inside end exactly on the threshold,
// or an underflow), or when the vertex limit is reached; a cube naming it is left out whole.
// A field that checks its powers' distances from the threshold (Classify.h) tells when that
// cannot happen in a layer, so that Count can count vertices as differing flags and
// triangles from the table alone.
//
// A layer's vertices are made in batches: one pass lists the edges whose ends differ (and
// asks the field to prefetch the end positions, which in a caller's position map are far
// apart in memory); the next gathers the ends' powers, gradients and positions; the
// arithmetic of all vertices (weights, normals) then runs in one loop over parallel arrays,
// which vectorises; the vertices are written in list order at the end.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vector>

#include "metaball/Mesh.h"
#include "metaball/detail/Classify.h"
#include "metaball/detail/CubeCases.h"

namespace metaball::detail {

/// Vertex creation stops once this many vertices exist (one less than the builder's
/// MaxVertexCount).
inline constexpr std::int32_t kVertexLimit = 299999;
static_assert(kVertexLimit < (1 << 28), "vertex ids share a word with three flags");

/// Parameters of the surface common to both builds.
struct SurfaceParams {
  float threshold = 0.0f;
  bool reverse = false;
  glm::vec3 uDir{1.0f, 0.0f, 0.0f};
  glm::vec3 vDir{0.0f, 1.0f, 0.0f};
  glm::vec3 uvOffset{0.0f};
};

/// a * t + b * s, component by component.
inline glm::vec3 Lerp(const glm::vec3& a, const glm::vec3& b, float t, float s) {
  return glm::vec3(a.x * t + b.x * s, a.y * t + b.y * s, a.z * t + b.z * s);
}

inline float Dot(const glm::vec3& a, const glm::vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// Asks for the cache line holding `p` (a hint; no effect where unsupported).
inline void PrefetchRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

/// The set bits of three words. Without a population-count instruction compilers call a
/// library routine for each; this adds the bits up in parallel and shares the last steps.
inline int PopCount3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
#if defined(__POPCNT__) || !(defined(__x86_64__) || defined(__i386__))
  return std::popcount(a) + std::popcount(b) + std::popcount(c);
#else
  const auto nibbles = [](std::uint64_t w) {  // set bits of each 4-bit group
    w = w - ((w >> 1) & 0x5555555555555555ull);
    return (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  };
  const std::uint64_t sum = nibbles(a) + nibbles(b) + nibbles(c);  // at most 12 a group
  const std::uint64_t bytes = (sum & 0x0F0F0F0F0F0F0F0Full) + ((sum >> 4) & 0x0F0F0F0F0F0F0F0Full);
  return static_cast<int>((bytes * 0x0101010101010101ull) >> 56);
#endif
}

/// The two ends of a crossing edge, handed to a field that adds per-vertex attributes.
struct EdgeEnds {
  int zA, zB;          ///< layers of this point and of its neighbour
  std::size_t iA, iB;  ///< indices within their layers
  float pA, pB;        ///< their powers
  float t, s;          ///< interpolation weights of the neighbour and of this point (s = 1 - t)
};

/// The arithmetic of a batch of vertices, as parallel arrays so that it runs in SIMD lanes:
/// from the powers p0, p1 and the raw gradients g0, g1 at the two ends of each crossing edge
/// to the interpolation weights t (of end 1) and s = 1 - t, and the unit normal direction n
/// (before its sign is chosen). Per vertex, in single precision:
///   g = g / |g| at each end where |g|^2 > 0.001 (else g stays);
///   t = (threshold - p0) / (p1 - p0);
///   n = g1 * t + g0 * s, then n / |n| where |n| > 0.00001, else 0.
/// Each division is done unconditionally and selected afterwards, so the loop vectorises;
/// the lanes give exactly the values of the scalar formulas.
struct VertexBatch {
  std::vector<float> p0, p1, g0x, g0y, g0z, g1x, g1y, g1z, t, s, nx, ny, nz;
  std::vector<glm::vec3> position0, position1;  // the ends' positions

  // Every float array, for the loops over all of them.
  template <class Batch>
  static auto Floats(Batch& b) {
    return std::array{&b.p0, &b.p1, &b.g0x, &b.g0y, &b.g0z, &b.g1x, &b.g1y, &b.g1z, &b.t, &b.s, &b.nx, &b.ny, &b.nz};
  }

  /// Bytes held.
  [[nodiscard]] std::size_t Bytes() const {
    std::size_t bytes = (position0.capacity() + position1.capacity()) * sizeof(glm::vec3);
    for (const std::vector<float>* v : Floats(*this)) bytes += v->capacity() * sizeof(float);
    return bytes;
  }

  void Reserve(std::size_t n) {
    for (std::vector<float>* v : Floats(*this)) v->reserve(n);
    position0.reserve(n);
    position1.reserve(n);
  }

  void Resize(std::size_t n) {
    for (std::vector<float>* v : Floats(*this)) v->resize(n);
    position0.resize(n);
    position1.resize(n);
  }

  [[nodiscard]] bool Crosses(float threshold, std::size_t k) const {
    return (p0[k] - threshold) * (p1[k] - threshold) < 0.0f;
  }

  [[nodiscard]] bool AllCross(float threshold, std::size_t n) const {
    bool all = true;
    for (std::size_t k = 0; k < n; ++k) all &= Crosses(threshold, k);
    return all;
  }

  // Entry `from` to slot `to` (to <= from), for every array filled before Compute.
  void Move(std::size_t from, std::size_t to) {
    for (std::vector<float>* v : {&p0, &p1, &g0x, &g0y, &g0z, &g1x, &g1y, &g1z})
      (*v)[to] = (*v)[from];
    position0[to] = position0[from];
    position1[to] = position1[from];
  }

  void Compute(float threshold, std::size_t n) {
    Kernel(threshold, n, p0.data(), p1.data(), g0x.data(), g0y.data(), g0z.data(), g1x.data(),
           g1y.data(), g1z.data(), t.data(), s.data(), nx.data(), ny.data(), nz.data());
  }

  static void Kernel(float threshold, std::size_t n, const float* __restrict p0,
                     const float* __restrict p1, const float* __restrict g0x,
                     const float* __restrict g0y, const float* __restrict g0z,
                     const float* __restrict g1x, const float* __restrict g1y,
                     const float* __restrict g1z, float* __restrict t, float* __restrict s,
                     float* __restrict nx, float* __restrict ny, float* __restrict nz) {
    for (std::size_t k = 0; k < n; ++k) {
      const float a2 = g0x[k] * g0x[k] + g0y[k] * g0y[k] + g0z[k] * g0z[k];
      const float aLength = std::sqrt(a2);
      const bool aUnit = a2 > 0.001f;  // then the length exceeds 0.00001 as well
      const float ax = aUnit ? g0x[k] / aLength : g0x[k];
      const float ay = aUnit ? g0y[k] / aLength : g0y[k];
      const float az = aUnit ? g0z[k] / aLength : g0z[k];
      const float b2 = g1x[k] * g1x[k] + g1y[k] * g1y[k] + g1z[k] * g1z[k];
      const float bLength = std::sqrt(b2);
      const bool bUnit = b2 > 0.001f;
      const float bx = bUnit ? g1x[k] / bLength : g1x[k];
      const float by = bUnit ? g1y[k] / bLength : g1y[k];
      const float bz = bUnit ? g1z[k] / bLength : g1z[k];
      const float tk = (threshold - p0[k]) / (p1[k] - p0[k]);
      const float sk = 1.0f - tk;
      const float mx = bx * tk + ax * sk, my = by * tk + ay * sk, mz = bz * tk + az * sk;
      const float mLength = std::sqrt(mx * mx + my * my + mz * mz);
      const bool keep = mLength > 0.00001f;
      t[k] = tk;
      s[k] = sk;
      nx[k] = keep ? mx / mLength : 0.0f;
      ny[k] = keep ? my / mLength : 0.0f;
      nz[k] = keep ? mz / mLength : 0.0f;
    }
  }
};

/// Room for a number of consecutive vertices (colours and weights are null when not made).
struct VertexSlots {
  glm::vec3* positions = nullptr;
  glm::vec3* normals = nullptr;
  glm::vec2* uvs = nullptr;
  glm::vec4* colors = nullptr;
  BoneWeight* boneWeights = nullptr;
};

/// Where a run writes its vertices and triangle indices: appended to a mesh of its own
/// (growing its arrays), or into a mesh sized beforehand, at a given place (several runs at
/// once into one mesh, each into its own range).
class MeshOutput {
 public:
  /// Appends to `mesh`, whose arrays are empty; `colors` and `boneWeights` say which of
  /// those the run makes. Room the arrays have already (see ReserveOutput) is filled before
  /// they move.
  MeshOutput(Mesh& mesh, bool colors, bool boneWeights)
      : mesh_(mesh), growing_(true), colors_(colors), boneWeights_(boneWeights) {}
  /// Writes into `mesh` as it is sized: vertices from `firstVertex` on, indices into
  /// [indexBegin, indexEnd).
  MeshOutput(Mesh& mesh, std::size_t firstVertex, std::size_t indexBegin, std::size_t indexEnd)
      : mesh_(mesh),
        growing_(false),
        colors_(!mesh.colors.empty()),
        boneWeights_(!mesh.boneWeights.empty()),
        vertexAt_(firstVertex),
        indexBegin_(indexBegin),
        indexAt_(indexBegin),
        indexEnd_(indexEnd) {}

  /// Room for the next `count` vertices; none (null positions) if a fixed range would
  /// overflow, which a correct count never lets happen.
  VertexSlots NextVertices(std::size_t count) {
    const std::size_t at = vertexAt_;
    if (growing_) {
      const std::size_t size = at + count;
      mesh_.positions.resize(size);
      mesh_.normals.resize(size);
      mesh_.uvs.resize(size);
      if (colors_) mesh_.colors.resize(size);
      if (boneWeights_) mesh_.boneWeights.resize(size);
    } else if (count > mesh_.positions.size() - at) {
      overflowed_ = true;
      return {};
    }
    vertexAt_ += count;
    return {mesh_.positions.data() + at, mesh_.normals.data() + at, mesh_.uvs.data() + at,
            colors_ ? mesh_.colors.data() + at : nullptr,
            boneWeights_ ? mesh_.boneWeights.data() + at : nullptr};
  }

  /// Room for `count` more indices, or null if a fixed range would overflow.
  std::uint32_t* IndexRoom(std::size_t count) {
    if (count <= indexEnd_ - indexAt_) return mesh_.indices.data() + indexAt_;
    if (!growing_) {
      overflowed_ = true;
      return nullptr;
    }
    // Within the room reserved, a step at a time, so that the pages past the indices made
    // stay untouched (a resize writes every new index); past it, doubling.
    const std::size_t need = indexAt_ + count, room = mesh_.indices.capacity();
    mesh_.indices.resize(need <= room ? std::min(room, std::max(need, indexAt_ + kIndexStep))
                                      : std::max<std::size_t>(2 * mesh_.indices.size(), need + 4096));
    indexEnd_ = mesh_.indices.size();
    return mesh_.indices.data() + indexAt_;
  }
  void CommitIndices(std::size_t count) { indexAt_ += count; }

  [[nodiscard]] std::size_t IndicesWritten() const { return indexAt_ - indexBegin_; }
  [[nodiscard]] bool Overflowed() const { return overflowed_; }

  /// A growing output drops the index room it did not use.
  void Finish() {
    if (growing_) mesh_.indices.resize(indexAt_);
  }

 private:
  static constexpr std::size_t kIndexStep = 16384;  // 64 KiB of indices

  Mesh& mesh_;
  const bool growing_, colors_, boneWeights_;
  std::size_t vertexAt_ = 0;
  std::size_t indexBegin_ = 0, indexAt_ = 0, indexEnd_ = 0;
  bool overflowed_ = false;
};

/// The points of one layer that have vertices, row by row, in build order: their x, the id
/// of their first vertex and which of their +x, +y, +z edges have one (bits 0, 1, 2). The
/// ids of a point's vertices follow each other in axis order.
class LayerDirectory {
 public:
  /// A point: its x, and the id of its first vertex with the axes in the low three bits
  /// (ids stay below the vertex limit, far from the top bits).
  struct Entry {
    std::int32_t x;
    std::uint32_t idAndAxes;

    [[nodiscard]] std::int32_t FirstId() const { return static_cast<std::int32_t>(idAndAxes >> 3); }
    [[nodiscard]] std::uint32_t Axes() const { return idAndAxes & 7u; }
  };

  std::vector<std::int32_t> rowStart;  // ny + 1 entries: the first entry of each row, then the end
  std::vector<Entry> entries;
  /// Every edge of the layer whose ends differ in their flags has its vertex here (none
  /// without a crossing, none beyond the vertex limit).
  bool complete = true;

  void Begin(int ny) {
    rowStart.resize(static_cast<std::size_t>(ny) + 1);
    entries.clear();
    complete = true;
    rowsStarted_ = 0;
  }

  /// Records that the edge along `axis` from point (px, y) has vertex `id`; points come in
  /// build order, and a point's edges in axis order.
  void Add(int y, int px, int axis, std::int32_t id) {
    if (rowsStarted_ == y + 1 && !entries.empty() && entries.back().x == px) {
      entries.back().idAndAxes |= 1u << axis;
      return;
    }
    if (rowsStarted_ <= y) StartRows(y + 1);
    entries.push_back({px, static_cast<std::uint32_t>(id) << 3 | 1u << axis});
  }

  void End() { StartRows(static_cast<int>(rowStart.size())); }

 private:
  // Rows before `end` not started yet start at the current end of the entries.
  void StartRows(int end) {
    while (rowsStarted_ < end) rowStart[static_cast<std::size_t>(rowsStarted_++)] = static_cast<std::int32_t>(entries.size());
  }

  int rowsStarted_ = 0;
};

/// Edges listed before their vertices are made (a point adds up to three more).
inline constexpr std::size_t kBatchEdges = 128;

/// An edge listed for the next batch of vertices: the point it starts at and its axis.
struct CrossingEdge {
  int x, y, axis;
};

/// The vertex ids of one point, looked up by the triangle pass: id[a] for its edge along
/// axis a, which has a vertex when bit a of `axes` is set.
struct Slot {
  std::int32_t id[3];
  std::uint32_t axes;
};

/// One row of a layer's directory spread out by x, for the triangle pass; four of them (by
/// the parity of layer and row) hold the rows that a row of cubes reads.
struct DenseRow {
  int layer = -1, row = -1;
  std::vector<Slot> slots;         // nx, axes 0 where a point has no vertex
  std::vector<std::int32_t> used;  // the x with axes set
};

/// The working arrays of a Polygonizer: a few layers of flags, the directories, the dense
/// rows and a batch of vertices. A caller that keeps them between runs (a builder's
/// workspace) lets runs on grids of similar size allocate nothing: a Polygonizer sizes them
/// for its grid, keeping their storage.
struct PolygonizerScratch {
  std::vector<std::uint64_t> flags;  // four layers of inside bits
  std::vector<std::uint8_t> rowStates;  // four layers of row states
  LayerDirectory directories[2];
  DenseRow dense[4];
  std::vector<CrossingEdge> crossings;
  VertexBatch batch;

  /// Room (without writing it) for a grid of `nx` by `ny` points a layer, so that a
  /// polygoniser over such a grid allocates nothing but the directories' entries, which grow
  /// with the surface.
  void Reserve(int nx, int ny) {
    const auto rows = static_cast<std::size_t>(ny), width = static_cast<std::size_t>(nx);
    flags.reserve(4 * rows * static_cast<std::size_t>(WordsPerRow(nx)));
    rowStates.reserve(4 * rows);
    for (LayerDirectory& d : directories) d.rowStart.reserve(rows + 1);
    for (DenseRow& r : dense) {
      r.slots.reserve(width);
      r.used.reserve(width);
    }
    crossings.reserve(kBatchEdges + 3);
    batch.Reserve(kBatchEdges + 3);
  }

  /// Bytes held, storage not yet in use included.
  [[nodiscard]] std::size_t Bytes() const {
    std::size_t bytes = flags.capacity() * sizeof(std::uint64_t) + rowStates.capacity() +
                        crossings.capacity() * sizeof(CrossingEdge) + batch.Bytes();
    for (const LayerDirectory& d : directories)
      bytes += d.rowStart.capacity() * sizeof(std::int32_t) + d.entries.capacity() * sizeof(LayerDirectory::Entry);
    for (const DenseRow& r : dense) bytes += r.slots.capacity() * sizeof(Slot) + r.used.capacity() * sizeof(std::int32_t);
    return bytes;
  }
};

/// What Emit made.
struct EmitResult {
  std::int32_t vertices = 0;       ///< vertices made
  std::int32_t idEnd = 0;          ///< the indices name only ids below this
  bool reachedLimit = false;       ///< the ids reached the limit given
  bool cancelled = false;          ///< stopped by the caller's check before the end
};

/// Runs the polygonisation of `field` over slabs of layers.
///
/// A Field provides:
///   int nx, ny, nz;
///   // finalise the powers of layer z and write its inside bits: ny rows of `words` words;
///   // true when every power is safely away from the threshold (false when not checked)
///   bool PrepareLayer(int z, std::uint64_t* inside, int words);
///   const float* Power(int z) const;  // Emit: valid for the four most recently prepared layers
///   float CountPower(int z, std::size_t i) const;  // Count: a prepared layer's final power
///   glm::vec3 Position(int x, int y, int z, std::size_t i) const;  // i = x + y*nx
///   void Prefetch(int z, std::size_t i) const;  // a position will be read soon (may do nothing)
///   void WriteAttributes(const EdgeEnds&, const VertexSlots&, std::size_t k);  // colours, weights
template <class Field>
class Polygonizer {
 public:
  /// A polygoniser of `field` working in `scratch`, which it sizes for the field's grid
  /// and which must outlive it (and serve no other polygoniser at the same time).
  Polygonizer(Field& field, const SurfaceParams& params, PolygonizerScratch& scratch)
      : field_(field),
        params_(params),
        nx_(field.nx),
        ny_(field.ny),
        nz_(field.nz),
        words_(WordsPerRow(field.nx)),
        layerWords_(static_cast<std::size_t>(ny_) * static_cast<std::size_t>(words_)),
        cases_(CubeCases()),
        flags_(scratch.flags),
        rowStates_(scratch.rowStates),
        directories_(scratch.directories),
        dense_(scratch.dense),
        crossings_(scratch.crossings),
        batch_(scratch.batch) {
    scratch.Reserve(nx_, ny_);
    // Every element is written before it is read: growing only (no clearing) suffices.
    flags_.resize(std::max(flags_.size(), 4 * layerWords_));
    rowStates_.resize(std::max(rowStates_.size(), 4 * static_cast<std::size_t>(ny_)));
    crossings_.resize(kBatchEdges + 3);
    // Dense rows of this width with every slot empty: rows of another width are made anew,
    // the others have the slots that `used` names emptied.
    for (DenseRow& r : dense_) {
      if (r.slots.size() == static_cast<std::size_t>(nx_)) continue;
      r.slots.assign(static_cast<std::size_t>(nx_), Slot{{0, 0, 0}, 0});
      r.used.clear();
    }
    ClearDenseRows();
  }

  /// Counts the vertices of layers first..last into vertexCounts[first..last] and the
  /// indices of cube layers first..last (up to nz-2) into indexCounts[first..], as Emit
  /// makes them without a vertex limit. Prepares layers first..last+1.
  void Count(int first, int last, std::int32_t* vertexCounts, std::size_t* indexCounts) {
    prepared_ = first;
    for (int z = first; z <= last; ++z) {
      Prepare(std::min(z + 1, nz_ - 1));
      vertexCounts[z] = CountVertexLayer(z);
      if (z > first) indexCounts[z - 1] = CountCubeLayer(z - 1);
    }
    if (last + 1 < nz_) indexCounts[last] = CountCubeLayer(last);
  }

  /// Makes the vertex layers first..last and the cube layers first..last (up to nz-2) into
  /// `out`, numbering vertices from `firstId`, exactly as a whole-grid run does when its ids
  /// reach `firstId` at layer `first`. No vertex gets an id of `idLimit` or more; once the
  /// ids reach it before a layer, that layer is the last one visited (its cubes reach into
  /// it). `keepGoing(made)`, asked before each layer with the number of vertices made so far,
  /// may stop the run early. Prepares layers first-1..last+2 (up to the grid's end).
  template <class KeepGoing>
  EmitResult Emit(int first, int last, std::int32_t firstId, std::int32_t idLimit, MeshOutput& out,
                  KeepGoing keepGoing) {
    out_ = &out;
    nextId_ = firstId;
    idLimit_ = idLimit;
    ClearDenseRows();
    EmitResult result;
    prepared_ = std::max(first - 1, 0);
    int z = first;
    for (; z <= last; ++z) {
      if (!keepGoing(nextId_ - firstId)) {
        result.cancelled = true;
        break;
      }
      Prepare(std::min(z + 2, nz_ - 1));
      const bool stoppedBefore = nextId_ >= idLimit_;
      VertexLayer(z);
      if (z > first) TriangleLayer(z - 1);
      if (stoppedBefore) break;
    }
    result.idEnd = nextId_;
    if (z > last && last + 1 < nz_) {  // the last cube layer reaches into the next slab
      result.idEnd = HasLayer(last + 1);
      TriangleLayer(last);
    }
    result.vertices = nextId_ - firstId;
    result.reachedLimit = nextId_ >= idLimit_;
    return result;
  }

 private:
  std::uint64_t* Flags(int z) const { return flags_.data() + static_cast<std::size_t>(z & 3) * layerWords_; }
  const std::uint8_t* RowStates(int z) const { return rowStates_.data() + static_cast<std::size_t>(z & 3) * ny_; }
  LayerDirectory& Directory(int z) { return directories_[z & 1]; }

  // Bits of word k of a row for the points x whose +x neighbour exists.
  std::uint64_t EdgeMask(int k) const { return LowBits(nx_ - 1 - 64 * k); }

  // Word k of `row` moved down one point: bit x holds the flag of point x+1.
  std::uint64_t Next(const std::uint64_t* row, int k) const {
    return (row[k] >> 1) | (k + 1 < words_ ? row[k + 1] << 63 : 0);
  }

  void Prepare(int upTo) {
    for (; prepared_ <= upTo; ++prepared_) {
      const int z = prepared_;
      safe_[z & 3] = field_.PrepareLayer(z, Flags(z), words_);
      ComputeRowStates(z);
    }
  }

  void ComputeRowStates(int z) {
    const std::uint64_t* flags = Flags(z);
    std::uint8_t* states = rowStates_.data() + static_cast<std::size_t>(z & 3) * ny_;
    for (int y = 0; y < ny_; ++y) states[y] = RowState(flags + static_cast<std::size_t>(y) * words_, words_, nx_);
  }

  // Calls visit(y, k, dx, dy, dz) for every word k of every row y of layer z where some
  // point has a neighbour along +x, +y or +z with another flag (bit x of dx and so on).
  template <class Visit>
  void ForEachDifferingWord(int z, Visit visit) const {
    const std::uint64_t* flags = Flags(z);
    const std::uint64_t* flagsZ = z + 1 < nz_ ? Flags(z + 1) : nullptr;
    const std::uint8_t* states = RowStates(z);
    const std::uint8_t* statesZ = z + 1 < nz_ ? RowStates(z + 1) : nullptr;
    for (int y = 0; y < ny_; ++y) {
      const bool lastRow = y + 1 >= ny_;
      // A uniform row whose neighbours along +y and +z are uniform alike has no edge to cut.
      if (states[y] != kRowMixed && (lastRow || states[y + 1] == states[y]) &&
          (statesZ == nullptr || statesZ[y] == states[y]))
        continue;
      const std::uint64_t* row = flags + static_cast<std::size_t>(y) * words_;
      const std::uint64_t* rowY = lastRow ? nullptr : row + words_;
      const std::uint64_t* rowZ = flagsZ != nullptr ? flagsZ + static_cast<std::size_t>(y) * words_ : nullptr;
      for (int k = 0; k < words_; ++k) {
        const std::uint64_t w = row[k];
        const std::uint64_t dx = (w ^ Next(row, k)) & EdgeMask(k);
        const std::uint64_t dy = rowY != nullptr ? w ^ rowY[k] : 0;
        const std::uint64_t dz = rowZ != nullptr ? w ^ rowZ[k] : 0;
        if ((dx | dy | dz) != 0) visit(y, k, dx, dy, dz);
      }
    }
  }

  // Calls beginRow(y) for every row of cubes of cube layer c that may hold a cut cube, then
  // cube(x, mask) for each cube of the row with some corner inside and some outside.
  template <class BeginRow, class Cube>
  void ForEachCutCube(int c, BeginRow beginRow, Cube cube) const {
    const std::uint64_t* flags0 = Flags(c);
    const std::uint64_t* flags1 = Flags(c + 1);
    const std::uint8_t* states0 = RowStates(c);
    const std::uint8_t* states1 = RowStates(c + 1);
    for (int y = 0; y + 1 < ny_; ++y) {
      const std::uint8_t s = states0[y];
      if (s != kRowMixed && states0[y + 1] == s && states1[y] == s && states1[y + 1] == s) continue;
      beginRow(y);
      // Corner rows: bit dx + 2dy + 4dz of the mask.
      const std::uint64_t* r00 = flags0 + static_cast<std::size_t>(y) * words_;  // dy 0, dz 0
      const std::uint64_t* r10 = r00 + words_;                                    // dy 1, dz 0
      const std::uint64_t* r01 = flags1 + static_cast<std::size_t>(y) * words_;  // dy 0, dz 1
      const std::uint64_t* r11 = r01 + words_;                                    // dy 1, dz 1
      for (int k = 0; k < words_; ++k) {
        const std::uint64_t c0 = r00[k], c1 = Next(r00, k), c2 = r10[k], c3 = Next(r10, k);
        const std::uint64_t c4 = r01[k], c5 = Next(r01, k), c6 = r11[k], c7 = Next(r11, k);
        const std::uint64_t any = c0 | c1 | c2 | c3 | c4 | c5 | c6 | c7;
        const std::uint64_t all = c0 & c1 & c2 & c3 & c4 & c5 & c6 & c7;
        for (std::uint64_t cut = any & ~all & EdgeMask(k); cut != 0; cut &= cut - 1) {
          const int b = std::countr_zero(cut);
          const unsigned mask = static_cast<unsigned>(
              ((c0 >> b) & 1u) | ((c1 >> b) & 1u) << 1 | ((c2 >> b) & 1u) << 2 | ((c3 >> b) & 1u) << 3 |
              ((c4 >> b) & 1u) << 4 | ((c5 >> b) & 1u) << 5 | ((c6 >> b) & 1u) << 6 | ((c7 >> b) & 1u) << 7);
          cube(64 * k + b, mask);
        }
      }
    }
  }

  // The neighbour one step along `axis`, without branching on it (the axes of a layer's
  // edges follow no pattern a branch predictor could learn).
  void Neighbour(int axis, int& x, int& y, int& z, std::size_t& i) const {
    x += axis == 0;
    y += axis == 1;
    z += axis == 2;
    i += axis == 0 ? 1 : axis == 1 ? static_cast<std::size_t>(nx_) : 0;
  }

  // Whether the edge along `axis` from point i of layer z crosses the threshold, from the
  // powers of a prepared layer (Emit) or the final powers (Count).
  template <bool kCounting>
  bool EdgeCrosses(int z, std::size_t i, int axis) const {
    int x1 = 0, y1 = 0, z1 = z;
    std::size_t i1 = i;
    Neighbour(axis, x1, y1, z1, i1);
    const float t = params_.threshold;
    if constexpr (kCounting) {
      return (field_.CountPower(z, i) - t) * (field_.CountPower(z1, i1) - t) < 0.0f;
    } else {
      return (field_.Power(z)[i] - t) * (field_.Power(z1)[i1] - t) < 0.0f;
    }
  }

  bool CrossingsCertain(int c) const {
    return safe_[c & 3] && (c + 1 >= nz_ || safe_[(c + 1) & 3]);
  }

  std::int32_t CountVertexLayer(int z) const {
    std::int32_t count = 0;
    if (CrossingsCertain(z)) {
      ForEachDifferingWord(z, [&](int, int, std::uint64_t dx, std::uint64_t dy, std::uint64_t dz) {
        count += PopCount3(dx, dy, dz);
      });
      return count;
    }
    ForEachDifferingWord(z, [&](int y, int k, std::uint64_t dx, std::uint64_t dy, std::uint64_t dz) {
      for (std::uint64_t differ = dx | dy | dz; differ != 0; differ &= differ - 1) {
        const int b = std::countr_zero(differ);
        const std::size_t i = static_cast<std::size_t>(y) * nx_ + static_cast<std::size_t>(64 * k + b);
        const std::uint64_t* axes[3] = {&dx, &dy, &dz};
        for (int axis = 0; axis < 3; ++axis)
          if (((*axes[axis] >> b) & 1u) != 0 && EdgeCrosses<true>(z, i, axis)) ++count;
      }
    });
    return count;
  }

  // Start offsets (x, y, z) of the twelve edges of a cube: edge 4k + a + 2b starts at offset
  // a along axis k+1 and b along axis k+2.
  static constexpr std::uint8_t kEdgeStart[12][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1},
                                                     {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1},
                                                     {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

  std::size_t CountCubeLayer(int c) const {
    std::size_t count = 0;
    if (CrossingsCertain(c)) {
      ForEachCutCube(c, [](int) {}, [&](int, unsigned mask) { count += cases_[mask].count; });
      return count;
    }
    int row = 0;
    ForEachCutCube(c, [&](int y) { row = y; }, [&](int x, unsigned mask) {
      const CubeCase& entry = cases_[mask];
      for (unsigned edges = entry.edgeMask; edges != 0; edges &= edges - 1) {
        const int e = std::countr_zero(edges);
        const std::size_t i = static_cast<std::size_t>(row + kEdgeStart[e][1]) * nx_ +
                              static_cast<std::size_t>(x + kEdgeStart[e][0]);
        if (!EdgeCrosses<true>(c + kEdgeStart[e][2], i, e / 4)) return;
      }
      count += entry.count;
    });
    return count;
  }

  // The central differences of the power at (x, y, z) for an interior point, zero on the
  // boundary of the grid (1 <= x <= nx - 2 and so on, each as one unsigned comparison).
  glm::vec3 RawGradient(int x, int y, int z, std::size_t i) const {
    if (static_cast<unsigned>(x - 1) >= static_cast<unsigned>(nx_ - 2) ||
        static_cast<unsigned>(y - 1) >= static_cast<unsigned>(ny_ - 2) ||
        static_cast<unsigned>(z - 1) >= static_cast<unsigned>(nz_ - 2)) {
      return glm::vec3(0.0f);
    }
    const float* p = field_.Power(z);
    return glm::vec3(p[i + 1] - p[i - 1], p[i + nx_] - p[i - nx_],
                     field_.Power(z + 1)[i] - field_.Power(z - 1)[i]);
  }

  // Lists the edges from point (x, y, z) whose ends differ in their flags (bit a of `axes`
  // for axis a), in axis order, and asks for the positions their vertices will read. Writes
  // all three and keeps those listed, so that no branch depends on the axes.
  void CollectPoint(int x, int y, int z, std::size_t i, unsigned axes) {
    CrossingEdge* e = crossings_.data();
    std::size_t n = crossingCount_;
    e[n] = {x, y, 0};
    n += axes & 1u;
    e[n] = {x, y, 1};
    n += (axes >> 1) & 1u;
    e[n] = {x, y, 2};
    n += (axes >> 2) & 1u;
    crossingCount_ = n;
    field_.Prefetch(z, i);
    if ((axes & 1u) != 0) field_.Prefetch(z, i + 1);
    if ((axes & 2u) != 0) field_.Prefetch(z, i + static_cast<std::size_t>(nx_));
    if ((axes & 4u) != 0) field_.Prefetch(z + 1, i);
  }

  void VertexLayer(int z) {
    LayerDirectory& directory = Directory(z);
    directory.Begin(ny_);
    crossingCount_ = 0;
    ForEachDifferingWord(z, [&](int y, int k, std::uint64_t dx, std::uint64_t dy, std::uint64_t dz) {
      for (std::uint64_t differ = dx | dy | dz; differ != 0; differ &= differ - 1) {
        const int b = std::countr_zero(differ);
        const unsigned axes = static_cast<unsigned>(((dx >> b) & 1u) | ((dy >> b) & 1u) << 1 | ((dz >> b) & 1u) << 2);
        const int x = 64 * k + b;
        CollectPoint(x, y, z, static_cast<std::size_t>(y) * nx_ + static_cast<std::size_t>(x), axes);
        if (crossingCount_ >= kBatchEdges) MakeVertices(z, directory);
      }
    });
    MakeVertices(z, directory);
    directory.End();
  }

  // The directory of layer z without making its vertices: the ids they get in the next
  // slab, which starts with this layer. Returns the id after the last of them.
  std::int32_t HasLayer(int z) {
    LayerDirectory& directory = Directory(z);
    directory.Begin(ny_);
    std::int32_t id = nextId_;
    ForEachDifferingWord(z, [&](int y, int k, std::uint64_t dx, std::uint64_t dy, std::uint64_t dz) {
      const std::uint64_t* differ[3] = {&dx, &dy, &dz};
      for (std::uint64_t any = dx | dy | dz; any != 0; any &= any - 1) {
        const int b = std::countr_zero(any);
        const int x = 64 * k + b;
        const std::size_t i = static_cast<std::size_t>(y) * nx_ + static_cast<std::size_t>(x);
        for (int axis = 0; axis < 3; ++axis) {
          if (((*differ[axis] >> b) & 1u) == 0) continue;
          if (id >= idLimit_ || !EdgeCrosses<false>(z, i, axis)) {
            directory.complete = false;
            continue;
          }
          directory.Add(y, x, axis, id++);
        }
      }
    });
    directory.End();
    return id;
  }

  // Makes the vertices of the listed edges of layer z, in list order, and enters them in
  // the directory.
  void MakeVertices(int z, LayerDirectory& directory) {
    std::size_t count = crossingCount_;
    if (count == 0) return;
    batch_.Resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      const CrossingEdge& e = crossings_[k];
      const std::size_t i = static_cast<std::size_t>(e.y) * nx_ + e.x;
      int x1 = e.x, y1 = e.y, z1 = z;
      std::size_t i1 = i;
      Neighbour(e.axis, x1, y1, z1, i1);
      batch_.p0[k] = field_.Power(z)[i];
      batch_.p1[k] = field_.Power(z1)[i1];
      const glm::vec3 g0 = RawGradient(e.x, e.y, z, i), g1 = RawGradient(x1, y1, z1, i1);
      batch_.g0x[k] = g0.x;
      batch_.g0y[k] = g0.y;
      batch_.g0z[k] = g0.z;
      batch_.g1x[k] = g1.x;
      batch_.g1y[k] = g1.y;
      batch_.g1z[k] = g1.z;
      // Read here rather than below, so that the position loads (often cache misses in a
      // caller's map) overlap with the gradient work.
      batch_.position0[k] = field_.Position(e.x, e.y, z, i);
      batch_.position1[k] = field_.Position(x1, y1, z1, i1);
    }
    // Edges whose ends differ in their flags nearly always cross the threshold; one whose
    // product (p0 - threshold) * (p1 - threshold) is not negative gets no vertex.
    const std::size_t listed = count;
    if (!batch_.AllCross(params_.threshold, count)) count = DropEdgesWithoutCrossing();
    // Vertices beyond the limit are not made either.
    count = std::min(count, static_cast<std::size_t>(std::max(idLimit_ - nextId_, 0)));
    if (count != listed) directory.complete = false;
    batch_.Compute(params_.threshold, count);

    const VertexSlots out = out_->NextVertices(count);
    if (out.positions == nullptr) {
      count = 0;
      directory.complete = false;
    }
    const float sign = params_.reverse ? 1.0f : -1.0f;
    for (std::size_t k = 0; k < count; ++k) {
      const CrossingEdge& e = crossings_[k];
      const std::size_t i = static_cast<std::size_t>(e.y) * nx_ + e.x;
      int x1 = e.x, y1 = e.y, z1 = z;
      std::size_t i1 = i;
      Neighbour(e.axis, x1, y1, z1, i1);
      const float t = batch_.t[k], s = batch_.s[k];
      const glm::vec3 position = Lerp(batch_.position1[k], batch_.position0[k], t, s);
      const glm::vec3 uvPoint = position + params_.uvOffset;
      out.positions[k] = position;
      out.uvs[k] = glm::vec2(Dot(uvPoint, params_.uDir), Dot(uvPoint, params_.vDir));
      // Normals point down the gradient (out of the inside), or up it when reversed;
      // multiplying by -1 or 1 is an exact negation or copy.
      out.normals[k] = glm::vec3(batch_.nx[k] * sign, batch_.ny[k] * sign, batch_.nz[k] * sign);
      field_.WriteAttributes(EdgeEnds{z, z1, i, i1, batch_.p0[k], batch_.p1[k], t, s}, out, k);
      directory.Add(e.y, e.x, e.axis, nextId_++);
    }
    crossingCount_ = 0;
  }

  // Removes the listed edges that do not cross from the list and the batch; returns the
  // number left.
  std::size_t DropEdgesWithoutCrossing() {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < crossingCount_; ++k) {
      if (!batch_.Crosses(params_.threshold, k)) continue;
      crossings_[kept] = crossings_[k];
      batch_.Move(k, kept);
      ++kept;
    }
    crossingCount_ = kept;
    return kept;
  }

  void ClearDenseRows() {
    for (DenseRow& r : dense_) {
      for (const std::int32_t x : r.used) r.slots[static_cast<std::size_t>(x)].axes = 0;
      r.used.clear();
      r.layer = r.row = -1;
    }
  }

  const Slot* Spread(const LayerDirectory& d, int z, int y) {
    DenseRow& r = dense_[((z & 1) << 1) | (y & 1)];
    if (r.layer != z || r.row != y) Fill(r, d, z, y);
    return r.slots.data();
  }

  void Fill(DenseRow& r, const LayerDirectory& d, int z, int y) {
    for (const std::int32_t x : r.used) r.slots[static_cast<std::size_t>(x)].axes = 0;
    r.used.clear();
    const LayerDirectory::Entry* entries = d.entries.data();
    for (std::int32_t k = d.rowStart[static_cast<std::size_t>(y)]; k < d.rowStart[static_cast<std::size_t>(y) + 1]; ++k) {
      const LayerDirectory::Entry& e = entries[k];
      const std::uint32_t axes = e.Axes();
      const std::int32_t first = e.FirstId(), alongY = first + static_cast<std::int32_t>(axes & 1u);
      r.slots[static_cast<std::size_t>(e.x)] = {{first, alongY, alongY + static_cast<std::int32_t>((axes >> 1) & 1u)}, axes};
      r.used.push_back(e.x);
    }
    r.layer = z;
    r.row = y;
  }

  // Appends the triangles of one cube, unless one of its edges has no vertex: then the
  // cube is left out whole (which `complete` layers rule out). `rows` holds rows y and y+1
  // of layer z, then of layer z+1.
  template <bool kComplete>
  void EmitCube(unsigned mask, int x, const Slot* const (&rows)[4]) {
    const CubeCase& entry = cases_[mask];
    const Slot &a = rows[0][x], &b = rows[0][x + 1], &c = rows[1][x], &d = rows[1][x + 1];
    const Slot &e = rows[2][x], &f = rows[2][x + 1], &g = rows[3][x];
    // Edge 4k + a + 2b starts at offset a along axis k+1 and b along axis k+2.
    const unsigned have = (a.axes & 1u) | (c.axes & 1u) << 1 | (e.axes & 1u) << 2 | (g.axes & 1u) << 3 |
                          (a.axes & 2u) << 3 | (e.axes & 2u) << 4 | (b.axes & 2u) << 5 | (f.axes & 2u) << 6 |
                          (a.axes & 4u) << 6 | (b.axes & 4u) << 7 | (c.axes & 4u) << 8 | (d.axes & 4u) << 9;
    if (!kComplete && (entry.edgeMask & ~have) != 0) return;
    const std::int32_t ids[12] = {a.id[0], c.id[0], e.id[0], g.id[0], a.id[1], e.id[1],
                                  b.id[1], f.id[1], a.id[2], b.id[2], c.id[2], d.id[2]};
    const int count = entry.count;
    std::uint32_t* out = out_->IndexRoom(static_cast<std::size_t>(count));
    if (out == nullptr) return;
    for (int k = 0; k < count; k += 3) {  // whole triangles
      out[k] = static_cast<std::uint32_t>(ids[entry.edges[k]]);
      out[k + 1] = static_cast<std::uint32_t>(ids[entry.edges[k + 1]]);
      out[k + 2] = static_cast<std::uint32_t>(ids[entry.edges[k + 2]]);
    }
    out_->CommitIndices(static_cast<std::size_t>(count));
  }

  void TriangleLayer(int c) {
    if (Directory(c).complete && Directory(c + 1).complete) {
      TriangleLayer<true>(c);
    } else {
      TriangleLayer<false>(c);
    }
  }

  template <bool kComplete>
  void TriangleLayer(int c) {
    const LayerDirectory& below = Directory(c);
    const LayerDirectory& above = Directory(c + 1);
    const Slot* rows[4] = {};
    ForEachCutCube(
        c,
        [&](int y) {
          rows[0] = Spread(below, c, y);
          rows[1] = Spread(below, c, y + 1);
          rows[2] = Spread(above, c + 1, y);
          rows[3] = Spread(above, c + 1, y + 1);
        },
        [&](int x, unsigned mask) { EmitCube<kComplete>(mask, x, rows); });
  }

  Field& field_;
  const SurfaceParams params_;
  const int nx_, ny_, nz_;
  const int words_;
  const std::size_t layerWords_;
  const CubeCase* cases_;

  // The working arrays, in the caller's scratch.
  std::vector<std::uint64_t>& flags_;
  std::vector<std::uint8_t>& rowStates_;
  LayerDirectory (&directories_)[2];
  DenseRow (&dense_)[4];
  // The edges listed for the next batch (CollectPoint writes three, keeps those listed).
  std::vector<CrossingEdge>& crossings_;
  VertexBatch& batch_;
  bool safe_[4] = {};
  int prepared_ = 0;
  std::size_t crossingCount_ = 0;

  MeshOutput* out_ = nullptr;
  std::int32_t nextId_ = 0, idLimit_ = kVertexLimit;
};

}  // namespace metaball::detail
