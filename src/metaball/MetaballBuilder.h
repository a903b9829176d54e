#pragma once
// MetaballBuilder: implicit surfaces to triangle meshes.
//
// Two builds share one polygonisation: `BuildMetaballMesh` sums the power of a set of
// metaballs on a regular sample grid, `CreateImplicitSurfaceMesh` takes a density grid the
// caller has filled. Both mark each grid point whose power reaches a threshold as inside,
// place one vertex on every grid edge whose ends lie on different sides (linear
// interpolation of the power), and join the vertices of each grid cube with the triangles
// that the cube pattern table lists for the cube's corner mask (see CubePatterns.h).
//
// Depends on glm and the standard library only. Builds are synchronous and their results
// depend on their arguments alone; the builder object carries its error sink, its threads
// and the working memory of its builds (see WorkspaceBytes), which it keeps between builds
// so that builds of similar size allocate nothing once it has grown. A build splits
// the grid into slabs of layers and runs them on the builder's threads (the machine's cores
// unless SetThreadCount says otherwise), the calling thread among them. Builds may also be
// started on several threads at once, on one builder too if its sink may be called from
// several threads: a build that finds the builder's threads busy runs on its own thread, and
// one that finds its working memory in use works in memory of its own for that build.
//
// Results are exact: the vertices (positions, normals, UVs, colours, weights), their order
// and the triangles are the same bit for bit as those of a plain whole-grid build, whatever
// the number of threads. A build keeps a few layers of the grid in memory per thread, not
// the whole grid, and a density-grid build allocates its mesh at its exact size: it counts
// the vertices and triangles of every layer first, then writes each slab in its place.
//
// Grid conventions shared by both builds:
//   grid index of point (x, y, z) = x + y*countX + z*countX*countY;
//   corner (x+dx, y+dy, z+dz) of the cube with lowest corner (x, y, z) is bit dx + 2dy + 4dz
//   of the corner mask; edge 4k + a + 2b runs along axis k (0 = x, 1 = y, 2 = z) with offset
//   a along axis (k+1) mod 3 and b along axis (k+2) mod 3.

#include <metaball/Mesh.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <memory>
#include <glm/vec3.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>

namespace metaball {

namespace detail {
class ThreadPool;
class KeptWorkspace;
}

class MetaballCellClusterInterface;
class SkinnedMetaballCell;
class BoneFactory;
struct Bounds;
struct BonePose;
struct CellTreeScratch;

/// What a density-grid build records for UpdateImplicitSurfaceMesh: where each layer's
/// output begins. `vertexStart[z]` is the id of the first vertex of layer z (countZ entries,
/// then the vertex count); `indexStart[c]` is where the indices of cube layer c begin in
/// build order, that is before `bReverse` reverses the index list (countZ - 1 entries, then
/// the index count).
struct ImplicitSurfaceLayers {
  int countX = 0, countY = 0, countZ = 0;
  /// Set by a build that finished below the vertex limit; only such a build can be updated.
  bool valid = false;
  /// Layers the last build or update polygonised: countZ for a whole build.
  int redoneLayers = 0;
  std::vector<std::int32_t> vertexStart;
  std::vector<std::size_t> indexStart;
};

/// The arrays of a mesh made by a density-grid build, borrowed for an update.
struct ImplicitSurfaceMeshView {
  std::span<const glm::vec3> positions;
  std::span<const glm::vec3> normals;
  std::span<const glm::vec2> uvs;
  std::span<const std::uint32_t> indices;
};

/// The points of a density grid given by their coordinates along each axis: point
/// (x, y, z) lies at (x[x], y[y], z[z]). A build on axes needs no position map (12 bytes a
/// point, read at every vertex) and gives the mesh of the position map holding those points,
/// bit for bit.
struct GridAxes {
  std::vector<float> x, y, z;

  /// Evenly spaced points: coordinate i of an axis is origin + i * spacing in single
  /// precision (float(i) times the spacing, then the origin added), as a position map laid
  /// out that way holds. A count below 1 gives an empty axis (and an empty grid).
  [[nodiscard]] static GridAxes Regular(int countX, int countY, int countZ, const glm::vec3& origin,
                                        const glm::vec3& spacing);
};

class MetaballBuilder {
 public:
  // --- The cube pattern table (types defined in metaball/CubePatterns.h) ---
  struct MB3DCubeVector;
  struct MB3DCubeInOut;
  struct MB3DCubePrimitivePattern;
  struct MB3DPatternMatchingInfo;
  struct MB3DCubePattern;

  /// Number of stored primitive patterns the 256 table entries are derived from.
  static constexpr int MB3D_PATTERN_COUNT = 15;

  /// True once `__InitCubePatterns` has run. The table is derived when the library is
  /// loaded; a build that finds this false derives it first.
  static bool __bCubePatternsInitialized;
  /// The 256 derived entries, indexed by corner mask.
  static std::array<MB3DCubePattern, 256> __cubePatterns;
  /// The primitive patterns, in their stored order.
  static const std::array<MB3DCubePrimitivePattern, MB3D_PATTERN_COUNT> __primitivePatterns;

  /// Derives all 256 entries of `__cubePatterns` from the primitive patterns and sets
  /// `__bCubePatternsInitialized`. Deterministic; running it again yields the same table.
  /// Not thread-safe: it runs during static initialisation, before any build.
  static void __InitCubePatterns();

  // --- Metaballs ---

  /// One metaball as the builder reads it.
  class MetaballPointInfo {
   public:
    glm::vec3 center{0.0f};     ///< centre, in the local space of the mesh being built
    float radius = 0.0f;        ///< radius of influence (> 0); the power is 0 at and beyond it
    float density = 1.0f;       ///< power at the centre; negative values subtract
    glm::vec3 baseColor{1.0f};  ///< red, green, blue in 0..1 (used with colour)
  };

  /// Receives each line of the error log (for example "invalid boneweight").
  using ErrorSink = std::function<void(std::string_view line)>;

  /// A builder whose error log goes to standard error, building on the machine's cores.
  MetaballBuilder();
  ~MetaballBuilder();
  MetaballBuilder(const MetaballBuilder&) = delete;
  MetaballBuilder& operator=(const MetaballBuilder&) = delete;

  /// The shared builder; created on first use and never replaced.
  [[nodiscard]] static MetaballBuilder& Instance();

  /// Replaces the error sink; an empty function restores the default (standard error).
  /// Not thread-safe with a build running on the same builder.
  void SetErrorSink(ErrorSink sink);
  /// Writes one line to the error sink.
  void ReportError(std::string_view line) const;

  /// Threads a build runs on, the calling thread included.
  [[nodiscard]] int ThreadCount() const;
  /// Sets the threads builds run on, 1 to 256 (1 builds on the calling thread alone, as does
  /// a target without threads); 0 or less means the machine's cores. The threads start
  /// now (as a builder's do when it is made) and live as long as the builder. Not
  /// thread-safe with a build running on this builder.
  void SetThreadCount(int threads);
  /// The number of cores of this machine (1 where it cannot tell or threads are absent).
  [[nodiscard]] static int MachineThreads();
  /// Grid points a slab of a density-grid build holds at least (default 65,536; a metaball
  /// build's slabs twice as many, as they also sum the layers around them): a smaller grid
  /// runs on fewer threads, as handing out its slabs would cost about what they save. 1
  /// splits every grid as finely as the threads allow. Not thread-safe with a build running
  /// on this builder.
  void SetMinSlabPoints(int points) { minSlabPoints_ = std::max(points, 1); }
  [[nodiscard]] int MinSlabPoints() const { return minSlabPoints_; }

  /// Bytes of working memory the builder keeps for its builds: for metaball builds the balls'
  /// ranges, a ring of four layers of the grid (powers, and colours and weights when asked
  /// for) per thread that built, and on several threads each slab's output before it is
  /// joined; for density-grid builds and updates a byte per row of the grid, the counts and
  /// starts of its layers and the slabs' offsets; for both the polygoniser's arrays per
  /// thread that built. It grows to what the largest recent build needed; once 64 builds in
  /// a row (of either kind) had fewer than half the grid points of the largest since it grew,
  /// and it holds more than 1 MiB, it is freed. Waits for a build running in it.
  [[nodiscard]] std::size_t WorkspaceBytes() const;
  /// Frees that working memory now (the next build grows it again). Waits for a build
  /// running in it.
  void ReleaseWorkspace();

  /// Limit on the grid cell estimate of the sizing rule: 1,000,000 cells.
  [[nodiscard]] static constexpr int MaxGridCellCount() { return _maxGridCellCount; }
  /// One more than the number of vertices a build creates at most: 300,000
  /// (a build stops creating vertices once 299,999 exist).
  [[nodiscard]] static constexpr int MaxVertexCount() { return _maxVertexCount; }
  /// Largest number of grid points a build accepts (grid indices stay 32-bit): 2^31 - 1.
  [[nodiscard]] static constexpr std::int64_t MaxGridPointCount() { return 2147483647; }
  /// Largest layer (countX * countY points) of a sample grid the builder lays out itself:
  /// 2^22. Every grid the sizing rule accepts has smaller layers (at most about 4,000,016
  /// points); the bound keeps the few layers a metaball build holds per thread within memory.
  [[nodiscard]] static constexpr std::int64_t MaxLayerPointCount() { return 4194304; }
  /// countX * countY * countZ computed without overflow, or -1 when a count is negative or
  /// the product exceeds `MaxGridPointCount()`.
  [[nodiscard]] static std::int64_t GridPointCount(std::int64_t countX, std::int64_t countY, std::int64_t countZ);

  /// Power of one metaball at offset `relativePos` from its centre:
  /// (1 - d)^2 * density with d = |relativePos| / radius, and 0 where d > 1.
  [[nodiscard]] static float CalcPower(const glm::vec3& relativePos, float radius, float density);

  /// Result of the grid sizing rule.
  struct GridSizing {
    float cellSize = 0.0f;           ///< cell size to build with (valid when `message` is empty)
    double cellCountEstimate = 0.0;  ///< cells along each axis, multiplied (see the rule)
    std::optional<std::string> message;  ///< the refusal, or none when the build may run

    [[nodiscard]] bool ok() const { return !message.has_value(); }
  };

  /// The grid sizing rule, applied before a build over bounds of full size `boundsSize`.
  /// With `bAutoGridSize` the cell size is (S.x*S.y*S.z / target)^(1/3) for
  /// target = int(clamp(autoGridQuarity, 0, 1) * 1,000,000) cells (at least 1); otherwise it
  /// is `gridCellSize`. The estimate multiplies the cells along each axis, int(S/cell)
  /// truncated, but at least 1: the grid laid out is at least one cell thick along every
  /// axis, so bounds thin along one axis still count the cells of the other two. Refuses,
  /// with the message to show, when the estimate exceeds `MaxGridCellCount()` ("Too many grid
  /// cells for building mesh (8000000 > 1000000 )." and a hint on a second line), when the
  /// cell size is not a positive finite number, or when the bounds are negative or not
  /// finite. An estimate of exactly 1,000,000 passes. This rule, with LayOutSampleGrid, is
  /// what keeps every grid the library lays out (metaball builds, seeds with fixed bounds,
  /// density-grid maps) within the limit.
  [[nodiscard]] static GridSizing ApplyGridSizingRule(const glm::vec3& boundsSize,
                                                      float gridCellSize, bool bAutoGridSize,
                                                      float autoGridQuarity);

  /// The sample grid that `BuildMetaballMesh` lays over bounds of centre C, half-size E and
  /// cell size A: count = 2 * (ceil(E/A) + 1) points per axis, origin C - (ceil(E/A) + 1) * A,
  /// point (x, y, z) at origin + (x, y, z) * A.
  struct SampleGrid {
    int countX = 0, countY = 0, countZ = 0;
    glm::vec3 origin{0.0f};
    float cellSize = 0.0f;
    std::string error;  ///< why the grid cannot be built; empty when it can

    [[nodiscard]] bool ok() const { return error.empty(); }
    [[nodiscard]] std::int64_t PointCount() const { return GridPointCount(countX, countY, countZ); }
  };

  /// Lays out the sample grid of a build (see SampleGrid). Refuses a cell size that is not
  /// positive and finite, a centre or extent that is not finite, a negative extent, grids of
  /// more than `MaxGridPointCount()` points and layers of more than `MaxLayerPointCount()`.
  [[nodiscard]] static SampleGrid LayOutSampleGrid(const glm::vec3& center, const glm::vec3& extent,
                                                   float cellSize);

  /// Builds the surface where the summed power of `points` reaches `powerThreshold`.
  ///
  /// - `center`, `extent`: centre and half-size of the bounds to cover (same units as the
  ///   ball centres); the grid covers them with at least one spare cell below.
  /// - `cellSize`: edge length of a grid cube (> 0). Apply `ApplyGridSizingRule` first to
  ///   keep the grid within `MaxGridCellCount()`; this function itself only refuses grids
  ///   that `LayOutSampleGrid` refuses. A build holds a few layers of the grid per thread and
  ///   runs on fewer threads where those would take more than 1 GiB.
  /// - `points`: the balls; the index of a ball is its bone index in the skin weights.
  ///   Balls with a radius <= 0 or a non-finite centre, radius or density add nothing.
  /// - `bReverse`: turn the surface inside out (normals negated, index list reversed).
  /// - `uDir`, `vDir`, `uvOffset`: uv = ((p + uvOffset) . uDir, (p + uvOffset) . vDir).
  /// - `withSkin`: also fill `boneWeights` (the two strongest balls at each vertex).
  /// - `withColor`: also fill `colors` (power-weighted ball colours, alpha 1).
  ///
  /// Replaces `positions`, `uvs`, `normals`, `indices` and, when requested, `colors` and
  /// `boneWeights` of `mesh` (clearing them otherwise); leaves `bindPoses` as they are.
  /// At most 299,999 vertices are made; cubes that would use a vertex beyond the limit are
  /// left out whole. Fewer than 4 vertices give no triangles.
  /// Returns none on success, or the refusal message (the mesh is then left empty).
  std::optional<std::string> BuildMetaballMesh(Mesh& mesh, const glm::vec3& center,
                                               const glm::vec3& extent, float cellSize,
                                               std::span<const MetaballPointInfo> points,
                                               float powerThreshold, bool bReverse,
                                               const glm::vec3& uDir, const glm::vec3& vDir,
                                               const glm::vec3& uvOffset, bool withSkin,
                                               bool withColor) const;

  /// Polygonises a density grid the caller has filled.
  ///
  /// - `countX`, `countY`, `countZ`: grid points per axis (>= 1; a count of 1 gives no cubes).
  /// - `positionMap`: countX*countY*countZ positions by grid index; need not be evenly
  ///   spaced (vertices are interpolated between the two stored ends of their edge).
  /// - `powerMap`: the power at each grid point. Powers in [threshold, threshold + 0.001)
  ///   are raised to threshold + 0.001 in place, so a second call gives the same mesh.
  /// - `bReverse`, `threshold`, `uDir`, `vDir`, `uvOffset`: as in `BuildMetaballMesh`.
  ///
  /// Returns a mesh with positions, UVs, normals and indices (no colours or weights), at
  /// most 299,999 vertices. Maps whose sizes do not match the counts, and negative counts,
  /// give an empty mesh and one line in the error log.
  [[nodiscard]] Mesh CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                               std::span<const glm::vec3> positionMap,
                                               std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir,
                                               const glm::vec3& vDir,
                                               const glm::vec3& uvOffset) const;
  /// The same build, also recording into `layers` where each layer's output begins.
  [[nodiscard]] Mesh CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                               std::span<const glm::vec3> positionMap,
                                               std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir,
                                               const glm::vec3& vDir, const glm::vec3& uvOffset,
                                               ImplicitSurfaceLayers& layers) const;
  /// The same build on a grid given by its axes (counts: the axes' sizes; `powerMap` by grid
  /// index as above): bit for bit the mesh of the position map of those points. Counts that
  /// do not match `powerMap` give an empty mesh and one line in the error log.
  [[nodiscard]] Mesh CreateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                               const glm::vec3& uvOffset) const;
  /// The same build on axes, also recording into `layers` where each layer's output begins.
  [[nodiscard]] Mesh CreateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                               const glm::vec3& uvOffset, ImplicitSurfaceLayers& layers) const;
  /// That build into `mesh`, written over in its arrays' storage: a caller rebuilding into
  /// meshes it keeps allocates no new mesh.
  void CreateImplicitSurfaceMesh(Mesh& mesh, const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                 float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                 const glm::vec3& uvOffset, ImplicitSurfaceLayers& layers) const;
  /// The mesh of CreateImplicitSurfaceMesh, bit for bit, after the powers changed only in
  /// the layers changedFirstZ..changedLastZ (none when first > last) since the build that
  /// made `previous` and recorded `layers`, with the same counts, positions and parameters.
  /// Redoes the vertex layers changedFirstZ-2..changedLastZ+1 and the cube layers
  /// changedFirstZ-2..changedLastZ (all that such a change can alter), keeps the output
  /// before them and reuses the output after them with its vertex ids shifted. Builds the whole grid instead when `layers` is not valid or does not fit
  /// the grid or `previous`, the mesh has fewer than 4 vertices, the vertex limit is
  /// reached, or the changed layers cover most of the grid. Updates `layers` either way.
  [[nodiscard]] Mesh UpdateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                               std::span<const glm::vec3> positionMap,
                                               std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir,
                                               const glm::vec3& vDir, const glm::vec3& uvOffset,
                                               const ImplicitSurfaceMeshView& previous,
                                               int changedFirstZ, int changedLastZ,
                                               ImplicitSurfaceLayers& layers) const;
  /// The same update on a grid given by its axes: bit for bit the update of the position map
  /// of those points, after a build on the same axes.
  [[nodiscard]] Mesh UpdateImplicitSurfaceMesh(const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                               float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                               const glm::vec3& uvOffset, const ImplicitSurfaceMeshView& previous,
                                               int changedFirstZ, int changedLastZ,
                                               ImplicitSurfaceLayers& layers) const;
  /// That update into `mesh`, written over in its arrays' storage; `previous` views another
  /// mesh's arrays (the one shown, while `mesh` is the one to show next).
  void UpdateImplicitSurfaceMesh(Mesh& mesh, const GridAxes& axes, std::span<float> powerMap, bool bReverse,
                                 float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
                                 const glm::vec3& uvOffset, const ImplicitSurfaceMeshView& previous,
                                 int changedFirstZ, int changedLastZ, ImplicitSurfaceLayers& layers) const;

  // --- Cells (types in metaball/MetaballCell.h) ---

  /// Cell analysis of a cluster or tree: bounds around the root's origin and every cell
  /// (position +- radius per axis), one metaball per cell in traversal order, and, when
  /// `root` is given, one bone object per cell created through it (below the root at the
  /// cell's position and rotation).
  static void AnalyzeCellCluster(const MetaballCellClusterInterface& cellCluster, BoneFactory* root,
                                 Bounds& bounds, std::vector<MetaballPointInfo>& ballPoints);
  /// Skeleton analysis of a tree (pre-order): as AnalyzeCellCluster, and the bone of every
  /// cell but the root starts at its parent cell's centre, turned like the cell, below its
  /// parent cell's bone. Fills the bone poses and the bind poses (root space to bone space).
  static void AnalyzeCellClusterWithSkeleton(const SkinnedMetaballCell& rootCell, BoneFactory* root,
                                             Bounds& bounds, std::vector<BonePose>& bones,
                                             std::vector<glm::mat4>& bindPoses,
                                             std::vector<MetaballPointInfo>& ballPoints);
  /// The same analysis walking the tree in `scratch`, which the caller keeps between
  /// analyses: into arrays that have room (and bone names that fit the names they replace),
  /// an analysis allocates nothing.
  static void AnalyzeCellClusterWithSkeleton(const SkinnedMetaballCell& rootCell, BoneFactory* root,
                                             Bounds& bounds, std::vector<BonePose>& bones,
                                             std::vector<glm::mat4>& bindPoses,
                                             std::vector<MetaballPointInfo>& ballPoints,
                                             CellTreeScratch& scratch);

  /// The build step of both entries below, for callers that keep their mesh and analysis
  /// between builds: `fixedBounds` in place of the analysed bounds when given, the grid
  /// sizing rule, then BuildMetaballMesh into `mesh` (its storage reused). Returns none on
  /// success, else the message of the sizing rule or the build.
  std::optional<std::string> BuildCellMesh(Mesh& mesh, const Bounds& analysed,
                                           std::span<const MetaballPointInfo> points, float powerThreshold,
                                           float gridCellSize, const glm::vec3& uDir, const glm::vec3& vDir,
                                           const glm::vec3& uvOffset, bool bReverse,
                                           const std::optional<Bounds>& fixedBounds, bool bAutoGridSize,
                                           float autoGridQuarity, bool withSkin, bool withColor) const;
  /// Static mesh of a cell set: the cell analysis (bones through `root`, which may be null),
  /// `fixedBounds` in place of the analysed bounds when given, the grid sizing rule, then
  /// BuildMetaballMesh without skin. `out_mesh` always receives a new mesh (empty when
  /// refused). Returns none on success, else the message of the sizing rule.
  std::optional<std::string> CreateMesh(const MetaballCellClusterInterface& rootCell, BoneFactory* root,
                                        float powerThreshold, float gridCellSize, const glm::vec3& uDir,
                                        const glm::vec3& vDir, const glm::vec3& uvOffset, Mesh& out_mesh,
                                        bool bReverse, std::optional<Bounds> fixedBounds,
                                        bool bAutoGridSize, float autoGridQuarity, bool withColor) const;
  /// Skinned mesh of a cell tree: the skeleton analysis, bind poses set on the mesh, the
  /// grid sizing rule, then BuildMetaballMesh with skin (bone k = k-th cell in pre-order =
  /// `out_bones[k]`). `out_mesh` and `out_bones` are handed out on both paths.
  std::optional<std::string> CreateMeshWithSkeleton(const SkinnedMetaballCell& rootCell, BoneFactory* root,
                                                    float powerThreshold, float gridCellSize,
                                                    const glm::vec3& uDir, const glm::vec3& vDir,
                                                    const glm::vec3& uvOffset, Mesh& out_mesh,
                                                    std::vector<BonePose>& out_bones, bool bReverse,
                                                    std::optional<Bounds> fixedBounds, bool bAutoGridSize,
                                                    float autoGridQuarity, bool withColor) const;

 private:
  static constexpr int _maxGridCellCount = 1000000;
  static constexpr int _maxVertexCount = 300000;

  ErrorSink errorSink_;
  std::unique_ptr<detail::ThreadPool> pool_;
  std::unique_ptr<detail::KeptWorkspace> workspace_;
  int minSlabPoints_ = 65536;
};

}  // namespace metaball
