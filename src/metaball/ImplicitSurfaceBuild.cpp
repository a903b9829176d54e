// The density-grid build: CreateImplicitSurfaceMesh polygonises powers the caller has
// already sampled, at positions the caller gives (a map, not necessarily evenly spaced, or
// coordinates along each axis);
// UpdateImplicitSurfaceMesh (on a map or on axes) redoes only the layers a change of powers
// reaches and splices them between the unchanged parts of the previous mesh.
//
// Both run in two passes over slabs of layers, on the builder's threads. The first pass
// classifies every layer (each slab raising the powers of its own layers in the caller's
// map) and counts the vertices and triangle indices of every layer. The counts fix where
// each layer's output goes: the mesh is allocated at its exact size, and the second pass
// writes every slab straight into its place, with the vertex ids a single run would give.
//
// Their working memory (row states, counts, slabs, the threads' polygoniser arrays) is the
// builder's workspace (detail/MetaballWorkspace.h), kept between builds as for metaball
// builds.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "metaball/MetaballBuilder.h"
#include "metaball/detail/Classify.h"
#include "metaball/detail/MeshArrays.h"
#include "metaball/detail/MetaballWorkspace.h"
#include "metaball/detail/Polygonize.h"
#include "metaball/detail/Slabs.h"
#include "metaball/detail/ThreadPool.h"

namespace metaball {

namespace {

using detail::GridArrays;
using detail::MeshCopy;
using detail::MetaballWorkspace;
using detail::Slab;

// Slabs per thread, so that threads that finish early (or start late, on a busy machine)
// take more: counting slabs each read one layer of a neighbour, writing slabs one more list
// of ids, so counting takes fewer.
constexpr int kCountingSlabsPerThread = 2;
constexpr int kWritingSlabsPerThread = 4;
// Counting slabs are thinner only when the grid is.
constexpr int kMinCountingSlab = 4;
// Below this row length, rows are classified again when writing instead of being looked up.
constexpr int kMinRowForStates = 16;

// Powers with power - threshold in [0, 0.001) become threshold + 0.001.
constexpr float kRaiseBelow = 0.001f;

// Where the grid's points lie: the caller's map by grid index or, without one, the
// coordinates along each axis. A vertex reads the two points of its edge; from the map
// those are two reads far apart in a large array (usually cache misses), from the axes
// three small arrays that stay in cache.
struct GridPoints {
  const glm::vec3* map = nullptr;
  const float *x = nullptr, *y = nullptr, *z = nullptr;
};

// The caller's grid as one slab sees it. The map of powers is shared by all threads: while
// counting, each slab raises the powers of its own layers and reads the one layer of its
// neighbour it needs through relaxed atomic loads, as it is once raised (into a row of the
// thread's scratch); when writing, every power is final and only read.
class DensityGridField {
 public:
  int nx, ny, nz;

  DensityGridField(int countX, int countY, int countZ, const GridPoints& points, std::span<float> powers,
                   float threshold, std::uint8_t* rowStates)
      : nx(countX),
        ny(countY),
        nz(countZ),
        layer_(static_cast<std::size_t>(countX) * static_cast<std::size_t>(countY)),
        points_(points),
        powers_(powers.data()),
        threshold_(threshold),
        raised_(threshold + kRaiseBelow),
        rowStates_(rowStates) {}

  /// The grid `grid` for a slab run on a thread whose row of powers is `rowPowers`.
  DensityGridField(const DensityGridField& grid, std::vector<float>& rowPowers)
      : DensityGridField(grid) {
    rowPowers_ = &rowPowers;
  }

  /// Counting a slab whose own layers are first..last: their powers are raised and their
  /// row states recorded.
  void CountSlab(int first, int last) {
    counting_ = true;
    ownFirst_ = first;
    ownLast_ = last;
  }
  /// Writing: the powers are final, and rows recorded as uniform are not read again.
  void WriteSlab() { counting_ = false; }

  const float* Power(int z) const { return powers_ + static_cast<std::size_t>(z) * layer_; }

  float CountPower(int z, std::size_t i) const {
    float& p = powers_[static_cast<std::size_t>(z) * layer_ + i];
    if (Own(z)) return p;
    float raised = 0.0f;
    detail::LoadRaisedRow(&p, &raised, 1, threshold_, 0.0f, kRaiseBelow, raised_);
    return raised;
  }

  glm::vec3 Position(int x, int y, int z, std::size_t i) const {
    if (points_.map != nullptr) return points_.map[static_cast<std::size_t>(z) * layer_ + i];
    return glm::vec3(points_.x[x], points_.y[y], points_.z[z]);
  }

  void Prefetch(int z, std::size_t i) const {
    if (points_.map != nullptr) detail::PrefetchRead(points_.map + static_cast<std::size_t>(z) * layer_ + i);
  }

  bool PrepareLayer(int z, std::uint64_t* inside, int words) {
    float* layer = powers_ + static_cast<std::size_t>(z) * layer_;
    std::uint8_t* states = rowStates_ != nullptr ? rowStates_ + static_cast<std::size_t>(z) * ny : nullptr;
    const bool own = Own(z);
    if (counting_ && !own && rowPowers_->size() < static_cast<std::size_t>(nx))
      rowPowers_->resize(static_cast<std::size_t>(nx));
    bool safe = counting_;
    for (int y = 0; y < ny; ++y) {
      float* row = layer + static_cast<std::size_t>(y) * nx;
      std::uint64_t* bits = inside + static_cast<std::size_t>(y) * words;
      // inside = (power - threshold >= 0); 0 <= power - threshold < 0.001 becomes
      // threshold + 0.001.
      if (!counting_) {
        if (states != nullptr && states[y] != detail::kRowMixed) {
          detail::FillRow(bits, words, nx, states[y]);
        } else {
          detail::InsideRow(row, bits, nx, threshold_, 0.0f);
        }
      } else if (own) {
        safe &= detail::ClassifyDistances(row, bits, nx, threshold_, kRaiseBelow, raised_);
        if (states != nullptr) states[y] = detail::RowState(bits, words, nx);
      } else {
        detail::LoadRaisedRow(row, rowPowers_->data(), nx, threshold_, 0.0f, kRaiseBelow, raised_);
        safe &= detail::ClassifyDistances(rowPowers_->data(), bits, nx, threshold_, kRaiseBelow,
                                          raised_);
      }
    }
    return safe;
  }

  void WriteAttributes(const detail::EdgeEnds&, const detail::VertexSlots&, std::size_t) {}

 private:
  bool Own(int z) const { return !counting_ || (z >= ownFirst_ && z <= ownLast_); }

  std::size_t layer_;
  GridPoints points_;
  float* powers_;
  float threshold_, raised_;
  std::uint8_t* rowStates_;  // ny per layer, whole grid; null when rows are short
  bool counting_ = false;
  int ownFirst_ = 0, ownLast_ = -1;
  std::vector<float>* rowPowers_ = nullptr;  // the thread's; a neighbour's row, raised
};

using GridPolygonizer = detail::Polygonizer<DensityGridField>;

// One slab's field and polygoniser, in the arrays of the thread that runs it (as a
// metaball build's slabs: making them costs a few checks of capacities).
struct GridWorker {
  DensityGridField field;
  GridPolygonizer polygonizer;

  GridWorker(const DensityGridField& grid, const detail::SurfaceParams& params,
             detail::ThreadScratch& scratch)
      : field(grid, scratch.rowPowers), polygonizer(field, params, scratch.polygonizer) {}
};

// The threads of a build and the least points of a slab.
struct Threads {
  detail::ThreadPool& pool;
  int minSlabPoints;
};

// Empties the counts of `grid` for `nz` layers: the vertices of each layer and the indices
// of each cube layer.
void ClearCounts(GridArrays& grid, int nz) {
  grid.layerVertices.assign(static_cast<std::size_t>(nz), 0);
  grid.layerIndices.assign(static_cast<std::size_t>(std::max(nz - 1, 0)), 0);
}

// The first pass over layers first..last: raises, records row states and counts into
// `ws.grid` (see ClearCounts). Returns the threads it ran on.
int CountLayers(const Threads& threads, MetaballWorkspace& ws, const DensityGridField& field,
                const detail::SurfaceParams& params, int first, int last, double layerPoints) {
  detail::ThreadPool& pool = threads.pool;
  const int slabCount =
      detail::SlabCount(pool.Threads(), kCountingSlabsPerThread, layerPoints * (last - first + 1), threads.minSlabPoints);
  detail::EvenSlabs(first, last, slabCount, kMinCountingSlab, ws.slabs);
  const int counters = pool.ThreadsFor(static_cast<int>(ws.slabs.size()));
  std::vector<detail::ThreadScratch>& scratch = ws.GridThreads(counters, field.nx, field.ny);
  auto count = [&](int k, int thread) {
    const Slab& slab = ws.slabs[static_cast<std::size_t>(k)];
    GridWorker w(field, params, scratch[static_cast<std::size_t>(thread)]);
    w.field.CountSlab(slab.first, slab.last);
    w.polygonizer.Count(slab.first, slab.last, ws.grid.layerVertices.data(),
                        ws.grid.layerIndices.data());
  };
  pool.Run(static_cast<int>(ws.slabs.size()), count);
  return counters;
}

// Slabs over first..last of about equal writing work, by the counts, into `ws.slabs`.
void WritingSlabs(const Threads& threads, MetaballWorkspace& ws, int first, int last, int rowLength,
                  double layerPoints) {
  const int count = detail::SlabCount(threads.pool.Threads(), kWritingSlabsPerThread, layerPoints * (last - first + 1),
                                      threads.minSlabPoints);
  if (count <= 1) {
    ws.slabs.assign(1, {first, last});
    return;
  }
  const std::vector<std::int32_t>& vertices = ws.grid.layerVertices;
  const std::vector<std::size_t>& indices = ws.grid.layerIndices;
  ws.layerWork.clear();
  for (int z = first; z <= last; ++z) {
    const auto c = static_cast<std::size_t>(std::min(z, static_cast<int>(indices.size()) - 1));
    const double cubeIndices = indices.empty() ? 0.0 : static_cast<double>(indices[c]);
    // A vertex costs about ten indices; every layer costs a pass over its row states.
    ws.layerWork.push_back(10.0 * vertices[static_cast<std::size_t>(z)] + cubeIndices +
                           0.01 * rowLength + 1.0);
  }
  detail::BalancedSlabs(first, last, count, ws.layerWork, ws.slabs);
}

// One slab of the second pass: writes layers first..last into `mesh` (sized already) with
// vertex ids from `firstId` and indices from `indexBegin` (counted: `indexCount`), the
// region mirrored and reversed when `reverseInPlace`. Returns the indices written.
std::size_t WriteSlab(GridWorker& w, Mesh& mesh, const Slab& slab, std::int32_t firstId, std::size_t indexBegin,
                      std::size_t indexCount, bool reverseInPlace, bool& fault) {
  const std::size_t total = mesh.indices.size();
  const std::size_t begin = reverseInPlace ? total - indexBegin - indexCount : indexBegin;
  detail::MeshOutput out(mesh, static_cast<std::size_t>(firstId), begin, begin + indexCount);
  w.field.WriteSlab();
  w.polygonizer.Emit(slab.first, slab.last, firstId, detail::kVertexLimit, out, [](std::int32_t) { return true; });
  if (out.Overflowed()) fault = true;
  const std::size_t written = out.IndicesWritten();
  if (reverseInPlace) {
    if (written != indexCount) fault = true;
    std::reverse(mesh.indices.begin() + static_cast<std::ptrdiff_t>(begin),
                 mesh.indices.begin() + static_cast<std::ptrdiff_t>(begin + written));
  }
  return written;
}

// Checks the counts and map sizes of a density-grid build (`positionCount`: none for a grid
// given by its axes); reports and returns false when they are refused.
bool MapsFit(const MetaballBuilder& builder, int countX, int countY, int countZ,
             std::optional<std::size_t> positionCount, std::size_t powerCount) {
  // Made only for a message: a build that fits allocates nothing here.
  const auto counts = [&] {
    return std::to_string(countX) + " x " + std::to_string(countY) + " x " + std::to_string(countZ);
  };
  if (countX < 0 || countY < 0 || countZ < 0) {
    builder.ReportError("CreateImplicitSurfaceMesh: negative grid count (" + counts() + ")");
    return false;
  }
  const std::int64_t points = MetaballBuilder::GridPointCount(countX, countY, countZ);
  if (points < 0) {
    builder.ReportError("CreateImplicitSurfaceMesh: grid of " + counts() +
                        " points is too large (more than 2147483647 points)");
    return false;
  }
  if (!positionCount) {
    if (powerCount == static_cast<std::size_t>(points)) return true;
    builder.ReportError("CreateImplicitSurfaceMesh: powerMap has " + std::to_string(powerCount) +
                        " entries, expected " + std::to_string(points) + " (axes of " + counts() +
                        ")");
    return false;
  }
  if (*positionCount != static_cast<std::size_t>(points) ||
      powerCount != static_cast<std::size_t>(points)) {
    builder.ReportError("CreateImplicitSurfaceMesh: positionMap has " +
                        std::to_string(*positionCount) + " entries and powerMap " +
                        std::to_string(powerCount) + ", expected " + std::to_string(points) + " (" +
                        counts() + ")");
    return false;
  }
  return true;
}

// Row states for the whole grid (one byte per row) in `states`, or none (null) when rows are
// too short for them to pay.
std::uint8_t* RowStatesFor(int countX, int countY, int countZ, std::vector<std::uint8_t>& states) {
  if (countX < kMinRowForStates) return nullptr;
  // Rows not counted in this build are classified again (marked mixed).
  states.assign(static_cast<std::size_t>(countY) * static_cast<std::size_t>(countZ),
                detail::kRowMixed);
  return states.data();
}

// Records in `layers` a build of countX x countY x countZ points that cannot be updated
// and polygonised `redone` layers, its arrays emptied (keeping their storage).
void RecordNoLayers(ImplicitSurfaceLayers& layers, int countX, int countY, int countZ, int redone) {
  layers.countX = countX;
  layers.countY = countY;
  layers.countZ = countZ;
  layers.valid = false;
  layers.redoneLayers = redone;
  layers.vertexStart.clear();
  layers.indexStart.clear();
}

void ReportFault(const MetaballBuilder& builder) {
  builder.ReportError("CreateImplicitSurfaceMesh: internal error: the slabs wrote other counts than counted");
}

// A grid's points: the map's size (none for axes) and where they lie.
struct PointSource {
  std::optional<std::size_t> mapSize;
  GridPoints points;

  static PointSource Map(std::span<const glm::vec3> map) { return {map.size(), {map.data()}}; }
};

// Empties the arrays of `mesh` that a density build does not make, keeping their storage.
void ClearArraysNotMade(Mesh& mesh) {
  mesh.colors.clear();
  mesh.boneWeights.clear();
  mesh.bindPoses.clear();
}

// Empties every array of `mesh`, keeping its storage.
void EmptyArrays(Mesh& mesh) {
  detail::ClearBuiltArrays(mesh);
  mesh.bindPoses.clear();
}

// Builds into `mesh`, writing over its arrays in their storage: every vertex and index is
// written, so the old contents are not cleared first (which would write them twice). Works
// in `ws`.
void BuildGrid(const MetaballBuilder& builder, const Threads& threads, MetaballWorkspace& ws,
               int countX, int countY, int countZ, const PointSource& source,
               std::span<float> powerMap, bool bReverse, float threshold, const glm::vec3& uDir,
               const glm::vec3& vDir, const glm::vec3& uvOffset, ImplicitSurfaceLayers* layers,
               Mesh& mesh) {
  ClearArraysNotMade(mesh);
  if (layers != nullptr) RecordNoLayers(*layers, 0, 0, 0, 0);
  if (!MapsFit(builder, countX, countY, countZ, source.mapSize, powerMap.size())) return EmptyArrays(mesh);
  if (countX == 0 || countY == 0 || countZ == 0) {
    if (layers != nullptr) RecordNoLayers(*layers, countX, countY, countZ, countZ);
    return EmptyArrays(mesh);
  }
  const int nz = countZ;
  const double layerPoints = static_cast<double>(countX) * countY;
  GridArrays& grid = ws.grid;
  const DensityGridField field(countX, countY, countZ, source.points, powerMap, threshold,
                               RowStatesFor(countX, countY, countZ, grid.rowStates));
  const detail::SurfaceParams params{threshold, bReverse, uDir, vDir, uvOffset};
  detail::ThreadPool& pool = threads.pool;

  ClearCounts(grid, nz);
  const int counters = CountLayers(threads, ws, field, params, 0, nz - 1, layerPoints);

  // Where every layer's output starts; vertexStart[nz] and indexStart[nz - 1] are the totals.
  std::vector<std::int64_t>& vertexStart = grid.vertexStart;
  vertexStart.assign(static_cast<std::size_t>(nz) + 1, 0);
  for (int z = 0; z < nz; ++z) vertexStart[z + 1] = vertexStart[z] + grid.layerVertices[z];
  std::vector<std::size_t>& indexStart = grid.indexStart;
  indexStart.assign(static_cast<std::size_t>(nz), 0);
  for (int c = 0; c + 1 < nz; ++c) indexStart[c + 1] = indexStart[c] + grid.layerIndices[c];

  // At the vertex limit the output ends early: cube layers from `cut` on name vertices
  // beyond it (cube layer c names ids below vertexStart[c + 2]) and lose cubes, and layers
  // after cut + 1 make nothing. The last slab then holds cube layers cut and cut + 1, so that
  // only the end of the index list comes out shorter than counted.
  const std::int64_t limit = detail::kVertexLimit;
  const bool reachesLimit = vertexStart[nz] > limit;
  int last = nz - 1, cut = nz;
  if (reachesLimit) {
    cut = 0;
    while (cut + 1 < nz && vertexStart[std::min(cut + 2, nz)] <= limit) ++cut;
    last = std::min(nz - 1, cut + 1);
  }
  const auto vertexCount = static_cast<std::size_t>(std::min(vertexStart[nz], limit));
  // The end of the indices of cube layers first..c (c up to nz - 2).
  const auto indexEnd = [&](int c) { return indexStart[static_cast<std::size_t>(std::min(c + 1, nz - 1))]; };
  const std::size_t indexCount = indexEnd(last);
  detail::SizeMesh(pool, mesh, {vertexCount, indexCount});

  const std::vector<Slab>& slabs = ws.slabs;
  if (!reachesLimit) {
    WritingSlabs(threads, ws, 0, nz - 1, countX, layerPoints);
  } else {
    ws.slabs.clear();
    if (cut > 0) WritingSlabs(threads, ws, 0, cut - 1, countX, layerPoints);
    ws.slabs.push_back({cut, last});
  }
  const int writers = pool.ThreadsFor(static_cast<int>(slabs.size()));
  std::vector<detail::ThreadScratch>& scratch = ws.GridThreads(writers, countX, countY);

  const bool reverseInPlace = bReverse && !reachesLimit;
  std::vector<std::size_t>& written = grid.written;
  written.assign(slabs.size(), 0);
  bool fault = false;
  auto write = [&](int k, int thread) {
    const Slab& slab = slabs[static_cast<std::size_t>(k)];
    const std::size_t begin = indexStart[static_cast<std::size_t>(slab.first)];
    const std::size_t end = indexEnd(slab.last);
    bool slabFault = false;
    GridWorker w(field, params, scratch[static_cast<std::size_t>(thread)]);
    written[static_cast<std::size_t>(k)] =
        WriteSlab(w, mesh, slab, static_cast<std::int32_t>(vertexStart[slab.first]), begin,
                  end - begin, reverseInPlace, slabFault);
    if (slabFault) fault = true;
  };
  pool.Run(static_cast<int>(slabs.size()), write);
  ws.EvenDirectories(std::max(counters, writers));
  if (fault) ReportFault(builder);

  std::size_t made = indexCount;
  if (reachesLimit) {
    made = indexStart[static_cast<std::size_t>(slabs.back().first)] + written.back();
    mesh.indices.resize(made);
    if (bReverse) std::reverse(mesh.indices.begin(), mesh.indices.end());
  }
  if (vertexCount < 4) mesh.indices.clear();

  if (layers != nullptr) {
    layers->countX = countX;
    layers->countY = countY;
    layers->countZ = countZ;
    layers->valid = !reachesLimit && vertexStart[nz] < limit;
    layers->redoneLayers = countZ;
    layers->vertexStart.resize(static_cast<std::size_t>(nz) + 1);
    for (int z = 0; z <= nz; ++z) layers->vertexStart[z] = static_cast<std::int32_t>(std::min(vertexStart[z], limit));
    layers->indexStart.resize(static_cast<std::size_t>(nz));
    for (int c = 0; c < nz; ++c) layers->indexStart[c] = std::min(indexStart[c], made);
  }
}

// The copies of [from, from + count) to `to`, in pieces that threads can share.
void AddCopies(std::vector<MeshCopy>& copies, bool indices, std::size_t from, std::size_t to,
               std::size_t count, std::uint32_t shift) {
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < count; at += kPiece)
    copies.push_back({indices, from + at, to + at, std::min(kPiece, count - at), shift});
}

void RunCopy(const MeshCopy& c, const ImplicitSurfaceMeshView& old, Mesh& mesh) {
  const auto from = static_cast<std::ptrdiff_t>(c.from), count = static_cast<std::ptrdiff_t>(c.count);
  const auto to = static_cast<std::ptrdiff_t>(c.to);
  if (c.indices) {
    std::transform(old.indices.begin() + from, old.indices.begin() + from + count, mesh.indices.begin() + to,
                   [shift = c.shift](std::uint32_t id) { return id + shift; });
    return;
  }
  std::copy_n(old.positions.begin() + from, count, mesh.positions.begin() + to);
  std::copy_n(old.normals.begin() + from, count, mesh.normals.begin() + to);
  std::copy_n(old.uvs.begin() + from, count, mesh.uvs.begin() + to);
}

// Axes longer than grid indices reach are refused, with a line in the error log.
bool AxesFit(const MetaballBuilder& builder, const GridAxes& axes) {
  constexpr std::size_t kMaxCount = std::numeric_limits<int>::max();
  if (axes.x.size() <= kMaxCount && axes.y.size() <= kMaxCount && axes.z.size() <= kMaxCount) return true;
  builder.ReportError("CreateImplicitSurfaceMesh: axes of " + std::to_string(axes.x.size()) + " x " +
                      std::to_string(axes.y.size()) + " x " + std::to_string(axes.z.size()) +
                      " points are too large (more than 2147483647 points)");
  return false;
}

// A grid given by axes that fit: its counts and its points.
struct AxesGrid {
  int countX, countY, countZ;
  PointSource source;

  explicit AxesGrid(const GridAxes& axes)
      : countX(static_cast<int>(axes.x.size())),
        countY(static_cast<int>(axes.y.size())),
        countZ(static_cast<int>(axes.z.size())),
        source{std::nullopt, {nullptr, axes.x.data(), axes.y.data(), axes.z.data()}} {}

  [[nodiscard]] std::int64_t PointCount() const {
    return MetaballBuilder::GridPointCount(countX, countY, countZ);
  }
};

// What a change in the powers of layers z0..z1 reaches:
//   - vertex values (position weights, normals) of layers z0-2..z1+1: a vertex of layer z
//     reads the powers of layers z-1..z+2 (its edge's ends and their central differences
//     along z);
//   - which edges have a vertex, in layers z0-1..z1 only: that depends on the flags and
//     powers of the edge's ends, in layers z and z+1;
//   - triangles of cube layers z0-2..z1: cube layer c reads the flags of layers c and c+1
//     and which edges of those two layers have a vertex.
// The update therefore redoes vertex layers a = z0-2 .. b = z1+1 and cube layers a..b (the
// last of them unchanged, but the slabs make it anyway). Cube layer a-1 is unchanged: it
// names vertices of layers a-1 and a, and the vertices of layer a sit on the same edges with
// the same ids. After layer b the output is the old one with every vertex id shifted by the
// change in the vertex count of layers a..b. Everything before layer a is unchanged, ids
// included.
// Into `mesh` and in `ws`, as BuildGrid; `previous` views other arrays than those of `mesh`.
void UpdateGrid(const MetaballBuilder& builder, const Threads& threads, MetaballWorkspace& ws,
                int countX, int countY, int countZ, const PointSource& source,
                std::span<float> powerMap, bool bReverse, float threshold, const glm::vec3& uDir,
                const glm::vec3& vDir, const glm::vec3& uvOffset,
                const ImplicitSurfaceMeshView& previous, int changedFirstZ, int changedLastZ,
                ImplicitSurfaceLayers& layers, Mesh& mesh) {
  const auto fullBuild = [&] {
    BuildGrid(builder, threads, ws, countX, countY, countZ, source, powerMap, bReverse, threshold,
              uDir, vDir, uvOffset, &layers, mesh);
  };
  const auto nz = static_cast<std::size_t>(std::max(countZ, 0));
  if (!layers.valid || layers.countX != countX || layers.countY != countY ||
      layers.countZ != countZ || countX <= 0 || countY <= 0 || countZ <= 0 ||
      layers.vertexStart.size() != nz + 1 || layers.indexStart.size() != nz)
    return fullBuild();
  const std::int64_t points = MetaballBuilder::GridPointCount(countX, countY, countZ);
  if (points < 0 || (source.mapSize && *source.mapSize != static_cast<std::size_t>(points)) ||
      powerMap.size() != static_cast<std::size_t>(points))
    return fullBuild();
  const std::int32_t oldVertices = layers.vertexStart[nz];
  const std::size_t oldIndices = layers.indexStart[nz - 1];
  // Below 4 vertices a build drops its indices, so the previous index list may be partial.
  if (oldVertices < 4 || previous.positions.size() != static_cast<std::size_t>(oldVertices) ||
      previous.normals.size() != previous.positions.size() ||
      previous.uvs.size() != previous.positions.size() || previous.indices.size() != oldIndices)
    return fullBuild();

  changedFirstZ = std::max(changedFirstZ, 0);
  changedLastZ = std::min(changedLastZ, countZ - 1);
  if (changedFirstZ > changedLastZ) {  // nothing changed: the same mesh
    EmptyArrays(mesh);
    mesh.positions.assign(previous.positions.begin(), previous.positions.end());
    mesh.normals.assign(previous.normals.begin(), previous.normals.end());
    mesh.uvs.assign(previous.uvs.begin(), previous.uvs.end());
    mesh.indices.assign(previous.indices.begin(), previous.indices.end());
    layers.redoneLayers = 0;
    return;
  }
  const int a = std::max(0, changedFirstZ - 2);
  const int b = std::min(countZ - 1, changedLastZ + 1);
  // Past three quarters of the layers, splicing saves too little.
  if (4 * static_cast<std::int64_t>(b - a + 1) > 3 * static_cast<std::int64_t>(countZ))
    return fullBuild();

  // Count the band.
  const double layerPoints = static_cast<double>(countX) * countY;
  GridArrays& grid = ws.grid;
  const DensityGridField field(countX, countY, countZ, source.points, powerMap, threshold,
                               RowStatesFor(countX, countY, countZ, grid.rowStates));
  const detail::SurfaceParams params{threshold, bReverse, uDir, vDir, uvOffset};
  detail::ThreadPool& pool = threads.pool;
  ClearCounts(grid, countZ);
  const int counters = CountLayers(threads, ws, field, params, a, b, layerPoints);
  const std::vector<std::int32_t>& vertexCounts = grid.layerVertices;
  const std::vector<std::size_t>& indexCounts = grid.layerIndices;

  // The new mesh: the old head (layers before a), the band, the old tail shifted.
  const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  const std::int32_t headVertices = layers.vertexStart[ua];
  const std::size_t headIndices = layers.indexStart[ua];
  const std::int32_t oldTailVertex = layers.vertexStart[ub + 1];
  const std::size_t oldTailIndex = ub + 1 < nz ? layers.indexStart[ub + 1] : oldIndices;
  std::int64_t bandVertices = 0;
  std::size_t bandIndices = 0;
  for (int z = a; z <= b; ++z) {
    bandVertices += vertexCounts[static_cast<std::size_t>(z)];
    if (z + 1 < countZ) bandIndices += indexCounts[static_cast<std::size_t>(z)];
  }
  const std::int64_t total = headVertices + bandVertices + (oldVertices - oldTailVertex);
  if (total >= detail::kVertexLimit) return fullBuild();  // a whole build would stop early
  const auto shift = static_cast<std::int32_t>(headVertices + bandVertices - oldTailVertex);
  const std::size_t tailIndices = oldIndices - oldTailIndex;
  const std::size_t indexCount = headIndices + bandIndices + tailIndices;

  ClearArraysNotMade(mesh);
  detail::SizeMesh(pool, mesh, {static_cast<std::size_t>(total), indexCount});

  // The band's slabs, with their ids and index offsets in build order.
  WritingSlabs(threads, ws, a, b, countX, layerPoints);
  const std::vector<Slab>& slabs = ws.slabs;
  std::vector<std::int32_t>& slabFirstId = grid.slabFirstId;
  std::vector<std::size_t>&slabIndex = grid.slabIndex, &slabIndexEnd = grid.slabIndexEnd;
  slabFirstId.clear();
  slabIndex.clear();
  slabIndexEnd.clear();
  {
    std::int32_t id = headVertices;
    std::size_t index = headIndices;
    for (const Slab& slab : slabs) {
      slabFirstId.push_back(id);
      slabIndex.push_back(index);
      for (int z = slab.first; z <= slab.last; ++z) {
        id += vertexCounts[static_cast<std::size_t>(z)];
        if (z + 1 < countZ) index += indexCounts[static_cast<std::size_t>(z)];
      }
      slabIndexEnd.push_back(index);
    }
  }
  // The kept parts. A reversed list holds the same in reverse, so the kept parts sit at the
  // other ends of it.
  std::vector<MeshCopy>& copies = grid.copies;
  copies.clear();
  const auto delta = static_cast<std::uint32_t>(shift);  // modular: adds a negative shift too
  const std::size_t tailTo = static_cast<std::size_t>(headVertices + bandVertices);
  AddCopies(copies, false, 0, 0, static_cast<std::size_t>(headVertices), 0);
  AddCopies(copies, false, static_cast<std::size_t>(oldTailVertex), tailTo,
            static_cast<std::size_t>(oldVertices - oldTailVertex), 0);
  if (!bReverse) {
    AddCopies(copies, true, 0, 0, headIndices, 0);
    AddCopies(copies, true, oldTailIndex, headIndices + bandIndices, tailIndices, delta);
  } else {
    AddCopies(copies, true, 0, 0, tailIndices, delta);
    AddCopies(copies, true, oldIndices - headIndices, indexCount - headIndices, headIndices, 0);
  }

  // Slabs and copies share the threads: any of them may run a slab.
  const int writers = pool.ThreadsFor(static_cast<int>(slabs.size() + copies.size()));
  std::vector<detail::ThreadScratch>& scratch = ws.GridThreads(writers, countX, countY);
  bool fault = false;
  auto work = [&](int k, int thread) {
    const auto task = static_cast<std::size_t>(k);
    if (task >= slabs.size()) {
      RunCopy(copies[task - slabs.size()], previous, mesh);
      return;
    }
    bool slabFault = false;
    GridWorker w(field, params, scratch[static_cast<std::size_t>(thread)]);
    WriteSlab(w, mesh, slabs[task], slabFirstId[task], slabIndex[task],
              slabIndexEnd[task] - slabIndex[task], bReverse, slabFault);
    if (slabFault) fault = true;
  };
  pool.Run(static_cast<int>(slabs.size() + copies.size()), work);
  ws.EvenDirectories(std::max(counters, writers));
  if (fault) ReportFault(builder);
  if (total < 4) mesh.indices.clear();

  // The new starts: unchanged up to a, the band's from a to b, shifted after b.
  std::int32_t id = headVertices;
  std::size_t index = headIndices;
  for (std::size_t z = ua; z <= ub; ++z) {
    layers.vertexStart[z] = id;
    layers.indexStart[z] = index;
    id += vertexCounts[z];
    if (z + 1 < nz) index += indexCounts[z];
  }
  for (std::size_t z = ub + 1; z <= nz; ++z) layers.vertexStart[z] += shift;
  for (std::size_t c = ub + 1; c < nz; ++c)
    layers.indexStart[c] = layers.indexStart[c] - oldTailIndex + headIndices + bandIndices;
  layers.valid = total >= 4;
  layers.redoneLayers = b - a + 1;
}

}  // namespace

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir,
                                                const glm::vec3& uvOffset) const {
  Mesh mesh;
  detail::BuildWorkspace ws(*workspace_, GridPointCount(countX, countY, countZ));
  BuildGrid(*this, {*pool_, minSlabPoints_}, *ws, countX, countY, countZ,
            PointSource::Map(positionMap), powerMap, bReverse, threshold, uDir, vDir, uvOffset,
            nullptr, mesh);
  return mesh;
}

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                ImplicitSurfaceLayers& layers) const {
  Mesh mesh;
  detail::BuildWorkspace ws(*workspace_, GridPointCount(countX, countY, countZ));
  BuildGrid(*this, {*pool_, minSlabPoints_}, *ws, countX, countY, countZ,
            PointSource::Map(positionMap), powerMap, bReverse, threshold, uDir, vDir, uvOffset,
            &layers, mesh);
  return mesh;
}

GridAxes GridAxes::Regular(int countX, int countY, int countZ, const glm::vec3& origin, const glm::vec3& spacing) {
  const auto axis = [](int count, float start, float step) {
    std::vector<float> coordinates(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) coordinates[static_cast<std::size_t>(i)] = start + static_cast<float>(i) * step;
    return coordinates;
  };
  return {axis(countX, origin.x, spacing.x), axis(countY, origin.y, spacing.y), axis(countZ, origin.z, spacing.z)};
}

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                                const glm::vec3& uvOffset) const {
  if (!AxesFit(*this, axes)) return {};
  const AxesGrid grid(axes);
  Mesh mesh;
  detail::BuildWorkspace ws(*workspace_, grid.PointCount());
  BuildGrid(*this, {*pool_, minSlabPoints_}, *ws, grid.countX, grid.countY, grid.countZ,
            grid.source, powerMap, bReverse, threshold, uDir, vDir, uvOffset, nullptr, mesh);
  return mesh;
}

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                                const glm::vec3& uvOffset, ImplicitSurfaceLayers& layers) const {
  Mesh mesh;
  CreateImplicitSurfaceMesh(mesh, axes, powerMap, bReverse, threshold, uDir, vDir, uvOffset, layers);
  return mesh;
}

void MetaballBuilder::CreateImplicitSurfaceMesh(Mesh& mesh, const GridAxes& axes, std::span<float> powerMap,
                                                bool bReverse, float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                ImplicitSurfaceLayers& layers) const {
  if (!AxesFit(*this, axes)) {
    RecordNoLayers(layers, 0, 0, 0, 0);
    return EmptyArrays(mesh);
  }
  const AxesGrid grid(axes);
  detail::BuildWorkspace ws(*workspace_, grid.PointCount());
  BuildGrid(*this, {*pool_, minSlabPoints_}, *ws, grid.countX, grid.countY, grid.countZ,
            grid.source, powerMap, bReverse, threshold, uDir, vDir, uvOffset, &layers, mesh);
}

Mesh MetaballBuilder::UpdateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                const ImplicitSurfaceMeshView& previous,
                                                int changedFirstZ, int changedLastZ,
                                                ImplicitSurfaceLayers& layers) const {
  Mesh mesh;
  detail::BuildWorkspace ws(*workspace_, GridPointCount(countX, countY, countZ));
  UpdateGrid(*this, {*pool_, minSlabPoints_}, *ws, countX, countY, countZ,
             PointSource::Map(positionMap), powerMap, bReverse, threshold, uDir, vDir, uvOffset,
             previous, changedFirstZ, changedLastZ, layers, mesh);
  return mesh;
}

Mesh MetaballBuilder::UpdateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                                const glm::vec3& uvOffset, const ImplicitSurfaceMeshView& previous,
                                                int changedFirstZ, int changedLastZ,
                                                ImplicitSurfaceLayers& layers) const {
  Mesh mesh;
  UpdateImplicitSurfaceMesh(mesh, axes, powerMap, bReverse, threshold, uDir, vDir, uvOffset, previous, changedFirstZ,
                            changedLastZ, layers);
  return mesh;
}

void MetaballBuilder::UpdateImplicitSurfaceMesh(Mesh& mesh, const GridAxes& axes, std::span<float> powerMap,
                                                bool bReverse, float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                const ImplicitSurfaceMeshView& previous, int changedFirstZ,
                                                int changedLastZ, ImplicitSurfaceLayers& layers) const {
  if (!AxesFit(*this, axes)) {
    RecordNoLayers(layers, 0, 0, 0, 0);
    return EmptyArrays(mesh);
  }
  const AxesGrid grid(axes);
  detail::BuildWorkspace ws(*workspace_, grid.PointCount());
  UpdateGrid(*this, {*pool_, minSlabPoints_}, *ws, grid.countX, grid.countY, grid.countZ,
             grid.source, powerMap, bReverse, threshold, uDir, vDir, uvOffset, previous,
             changedFirstZ, changedLastZ, layers, mesh);
}

}  // namespace metaball
