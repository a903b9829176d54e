// Meshes from cells: the cell and skeleton analyses and the two entries CreateMesh and
// CreateMeshWithSkeleton.

#include <algorithm>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "metaball/MetaballBuilder.h"
#include "metaball/MetaballCell.h"

namespace metaball {

namespace {

using PointInfo = MetaballBuilder::MetaballPointInfo;

// Grows [lo, hi] per axis to reach position +- radius.
void Grow(glm::vec3& lo, glm::vec3& hi, const MetaballCell& cell) {
  // A cell at x = 2 with radius 0.5 takes a box of 0..0 to 0..2.5: lo stays, since the box never
  // shrinks.
  lo = glm::min(lo, cell.modelPosition - glm::vec3(cell.radius));
  hi = glm::max(hi, cell.modelPosition + glm::vec3(cell.radius));
}

PointInfo PointOf(const MetaballCell& cell) {
  PointInfo point;
  point.center = cell.modelPosition;
  point.radius = cell.radius;
  point.density = cell.density;
  point.baseColor = cell.baseColor;
  return point;
}

}  // namespace

// Inverse of "rotate, then move to rootPosition", so it takes model space to bone space. With no
// rotation and a bone at y = 2, a model point at y = 3 lands at y = 1. The conjugate is the
// inverse just for unit quaternions, so rootRotation must be normalised.
glm::mat4 BonePose::BindPose() const {
  return glm::mat4_cast(glm::conjugate(rootRotation)) * glm::translate(glm::mat4(1.0f), -rootPosition);
}

std::optional<std::string> MetaballBuilder::BuildCellMesh(Mesh& mesh, const Bounds& analysed,
                                                          std::span<const MetaballPointInfo> points,
                                                          float powerThreshold, float gridCellSize,
                                                          const glm::vec3& uDir, const glm::vec3& vDir,
                                                          const glm::vec3& uvOffset, bool bReverse,
                                                          const std::optional<Bounds>& fixedBounds,
                                                          bool bAutoGridSize, float autoGridQuarity,
                                                          bool withSkin, bool withColor) const {
  // Fixed bounds replace the analysed ones entirely; the two are not merged.
  const Bounds bounds = fixedBounds.value_or(analysed);
  const GridSizing sizing = ApplyGridSizingRule(bounds.Size(), gridCellSize, bAutoGridSize, autoGridQuarity);
  // A rejected grid size returns here, before the mesh is touched.
  if (!sizing.ok()) return sizing.message;
  return BuildMetaballMesh(mesh, bounds.center, bounds.extents, sizing.cellSize, points, powerThreshold, bReverse,
                           uDir, vDir, uvOffset, withSkin, withColor);
}

// Collects points, bounds and, when `root` is given, bones in a single walk over the cells. Bone i
// and point i belong to the same cell.
void MetaballBuilder::AnalyzeCellCluster(const MetaballCellClusterInterface& cellCluster, BoneFactory* root,
                                         Bounds& bounds, std::vector<MetaballPointInfo>& ballPoints) {
  // The walk's state, captured by one reference: a callable that small is held inside the
  // std::function, so an analysis into points that have room allocates nothing.
  struct Walk {
    glm::vec3 lo{0.0f}, hi{0.0f};  // the bounds always hold the root's origin
    BoneFactory* root;
    std::vector<MetaballPointInfo>& points;
  } walk{glm::vec3(0.0f), glm::vec3(0.0f), root, ballPoints};
  ballPoints.clear();
  // A negative count would turn into a huge size in the cast, hence the floor of 0.
  ballPoints.reserve(static_cast<std::size_t>(std::max(0, cellCluster.CellCount())));
  cellCluster.DoForeachCell([&walk](const MetaballCell& cell) {
    Grow(walk.lo, walk.hi, cell);
    if (walk.root != nullptr) {
      BonePose pose;
      pose.name = cell.BoneName();
      // This walk records no parent for a cell, so the local pose equals the pose in model space.
      pose.rootPosition = pose.localPosition = cell.modelPosition;
      pose.rootRotation = pose.localRotation = cell.modelRotation;
      // Runs before the push_back below, so the size is still this cell's own index, starting at
      // 0.
      walk.root->CreateBone(static_cast<int>(walk.points.size()), cell, pose);
    }
    walk.points.push_back(PointOf(cell));
  });
  bounds = Bounds::FromMinMax(walk.lo, walk.hi);
}

void MetaballBuilder::AnalyzeCellClusterWithSkeleton(const SkinnedMetaballCell& rootCell, BoneFactory* root,
                                                     Bounds& bounds, std::vector<BonePose>& bones,
                                                     std::vector<glm::mat4>& bindPoses,
                                                     std::vector<MetaballPointInfo>& ballPoints) {
  // The stack lives for this one call; a caller that analyses repeatedly can pass its own scratch
  // and keep the storage.
  CellTreeScratch scratch;
  AnalyzeCellClusterWithSkeleton(rootCell, root, bounds, bones, bindPoses, ballPoints, scratch);
}

// Walks the cell tree and fills bones, bindPoses and ballPoints in step, so one index means the
// same cell in all three. For a root A with children B and C, where B has a child D, the order is
// A 0, B 1, D 2, C 3 with parents -1, 0, 1, 0. A parent comes before its children, which lets a
// child read its parent's finished pose.
void MetaballBuilder::AnalyzeCellClusterWithSkeleton(const SkinnedMetaballCell& rootCell, BoneFactory* root,
                                                     Bounds& bounds, std::vector<BonePose>& bones,
                                                     std::vector<glm::mat4>& bindPoses,
                                                     std::vector<MetaballPointInfo>& ballPoints,
                                                     CellTreeScratch& scratch) {
  glm::vec3 lo{0.0f}, hi{0.0f};
  bindPoses.clear();
  ballPoints.clear();
  // Pre-order on a stack of cells to visit, each carrying its parent's bone index: the tree
  // is handed in by its root, so the root is placed like a root even when it has a parent.
  // The bone poses are written over those of the last analysis, so their names keep their
  // storage.
  std::vector<std::pair<const SkinnedMetaballCell*, int>>& pending = scratch.pending;
  // Replaces whatever the scratch still held; the index -1 marks the cell without a parent bone.
  pending.assign(1, {&rootCell, -1});
  std::size_t count = 0;
  while (!pending.empty()) {
    // Copied, not bound by reference, because pop_back ends the element's life.
    const auto [cell, parent] = pending.back();
    pending.pop_back();
    const int index = static_cast<int>(count++);
    // Growing may move the poses in memory, so the references to this pose and its parent's are
    // taken after it.
    if (bones.size() < count) bones.emplace_back();
    BonePose& pose = bones[count - 1];
    cell->AssignBoneName(pose.name);
    pose.parent = parent;
    pose.rootRotation = cell->modelRotation;
    // A reused pose still holds old values, so both branches must set the root position, local
    // position and local rotation.
    if (parent < 0) {
      pose.rootPosition = glm::vec3(0.0f);
      pose.localPosition = pose.rootPosition;
      pose.localRotation = pose.rootRotation;
    } else {
      const BonePose& up = bones[static_cast<std::size_t>(parent)];
      // A bone starts at the parent's cell, not at its own. A chain of cells at x = 0, 1, 3 gets
      // bones at 0, 0 and 1. This reads the cell's parent pointer, which must be set for each cell
      // below the root.
      pose.rootPosition = cell->parent->modelPosition;
      const glm::quat upInverse = glm::conjugate(up.rootRotation);
      // The offset is in model space and has to be turned into the parent bone's frame: under a
      // parent turned 90 degrees about z, an offset of (0, 1, 0) becomes (1, 0, 0).
      pose.localPosition = upInverse * (pose.rootPosition - up.rootPosition);
      pose.localRotation = upInverse * pose.rootRotation;
    }
    Grow(lo, hi, *cell);
    if (root != nullptr) root->CreateBone(index, *cell, pose);
    bindPoses.push_back(pose.BindPose());
    ballPoints.push_back(PointOf(*cell));
    // Children go on in reverse, so the first comes off next.
    for (auto child = cell->children.rbegin(); child != cell->children.rend(); ++child)
      pending.emplace_back(child->get(), index);
  }
  // Drops poses left from a larger earlier tree: after 10 bones, a tree of 6 cells leaves 6.
  bones.resize(count);
  bounds = Bounds::FromMinMax(lo, hi);
}

// Builds into a local mesh and moves it out at the end. On failure the caller's old mesh is
// therefore replaced by a cleared one, and the message is returned; an empty optional means
// success.
std::optional<std::string> MetaballBuilder::CreateMesh(const MetaballCellClusterInterface& rootCell,
                                                       BoneFactory* root, float powerThreshold,
                                                       float gridCellSize, const glm::vec3& uDir,
                                                       const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                       Mesh& out_mesh, bool bReverse,
                                                       std::optional<Bounds> fixedBounds, bool bAutoGridSize,
                                                       float autoGridQuarity, bool withColor) const {
  Mesh mesh;
  Bounds bounds;
  std::vector<MetaballPointInfo> points;
  AnalyzeCellCluster(rootCell, root, bounds, points);
  std::optional<std::string> message = BuildCellMesh(mesh, bounds, points, powerThreshold, gridCellSize, uDir, vDir,
                                                     uvOffset, bReverse, fixedBounds, bAutoGridSize,
                                                     autoGridQuarity, /*withSkin=*/false, withColor);
  if (message) mesh.Clear();
  out_mesh = std::move(mesh);
  return message;
}

// Works like CreateMesh but walks the cell tree and also hands out the bones, which the caller
// receives even when the mesh could not be built.
std::optional<std::string> MetaballBuilder::CreateMeshWithSkeleton(
    const SkinnedMetaballCell& rootCell, BoneFactory* root, float powerThreshold, float gridCellSize,
    const glm::vec3& uDir, const glm::vec3& vDir, const glm::vec3& uvOffset, Mesh& out_mesh,
    std::vector<BonePose>& out_bones, bool bReverse, std::optional<Bounds> fixedBounds, bool bAutoGridSize,
    float autoGridQuarity, bool withColor) const {
  Mesh mesh;
  Bounds bounds;
  std::vector<BonePose> bones;
  std::vector<MetaballPointInfo> points;
  // The bind poses go straight into the mesh, in the same order as `bones` and `points`.
  AnalyzeCellClusterWithSkeleton(rootCell, root, bounds, bones, mesh.bindPoses, points);
  std::optional<std::string> message = BuildCellMesh(mesh, bounds, points, powerThreshold, gridCellSize, uDir, vDir,
                                                     uvOffset, bReverse, fixedBounds, bAutoGridSize,
                                                     autoGridQuarity, /*withSkin=*/true, withColor);
  if (message) {  // the empty mesh keeps its bind poses
    // Moved aside so that they outlast Clear and still match out_bones index for index.
    std::vector<glm::mat4> bindPoses = std::move(mesh.bindPoses);
    mesh.Clear();
    mesh.bindPoses = std::move(bindPoses);
  }
  out_mesh = std::move(mesh);
  out_bones = std::move(bones);
  return message;
}

}  // namespace metaball
