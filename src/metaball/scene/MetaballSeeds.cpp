// Mesh creator base, seeds, nodes, UV guide, cell objects and the registration.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/MeshComponents.h"
#include "engine/render/WireDraw.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "metaball/MetaballBuilder.h"
#include "metaball/scene/MetaballComponents.h"
#include "metaball/scene/MetaballDemos.h"

namespace metaball {

namespace {

// Put before the message in both the log line and the label text; _errorMsg itself is stored
// without it.
constexpr const char* kErrorPrefix = "MetaballError : ";
// The error label's place on its canvas (canvas units): below the top bar of a screen,
// clear of the sides.
constexpr int kErrorLabelSortOrder = 1000;
// Used negated as the anchored y, because the box hangs down from the canvas's top edge.
constexpr float kErrorLabelTop = 320.0f;
// Counted twice in the box width, once for each side.
constexpr float kErrorLabelMargin = 60.0f;
constexpr float kErrorLabelHeight = 600.0f;
constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr engine::Color kRed{1.0f, 0.15f, 0.15f, 1.0f};
constexpr engine::Color kBlue{0.25f, 0.45f, 1.0f, 1.0f};

glm::vec3 ToVec3(const engine::Color& c) { return {c.r, c.g, c.b}; }

// The bone shape drawn from a parent node toward its child: a flat cross tapering to the tip.
const engine::Mesh& BoneShapeMesh() {
  static const engine::Mesh mesh = [] {
    engine::Mesh m;
    // Two crossed bars, 0.1 to each side of the axis, lie at z = 0 and the tip at z = 1. The shape
    // is one unit long, so scaling by the distance between two nodes makes it reach from one to
    // the other.
    m.positions = {{0.1f, 0, 0}, {-0.1f, 0, 0}, {0, 0.1f, 0}, {0, -0.1f, 0}, {0, 0, 1}};
    m.normals.assign(5, glm::vec3(0, 0, 1));
    // Two triangles, one for each bar, sharing the tip (vertex 4).
    m.indices = {0, 1, 4, 2, 3, 4};
    return m;
  }();
  return mesh;
}

// Gives `shown` the arrays of `built` and `built` the old arrays of `shown`: neither
// allocates, and the next build writes over memory it already has. Bone weights are
// converted in place (the two types have the same fields).
void SwapArrays(engine::Mesh& shown, metaball::Mesh& built) {
  shown.positions.swap(built.positions);
  shown.normals.swap(built.normals);
  shown.uvs.swap(built.uvs);
  shown.colors.swap(built.colors);
  shown.bindPoses.swap(built.bindPoses);
  shown.indices.swap(built.indices);
  // The weights are copied, not swapped, so `built` keeps its own array. The resize also drops
  // surplus entries when the new mesh has fewer vertices than the old one.
  shown.boneWeights.resize(built.boneWeights.size());
  for (std::size_t i = 0; i < built.boneWeights.size(); ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      shown.boneWeights[i].boneIndex[k] = built.boneWeights[i].boneIndex[k];
      shown.boneWeights[i].weight[k] = built.boneWeights[i].weight[k];
    }
}

}  // namespace

// ---------------------------------------------------------------- base

float ImplicitSurfaceMeshCreaterBase::GridSize() const {
  // A zero or negative gridSize becomes the smallest positive float, so the size handed to the
  // builder stays above zero.
  return std::max(gridSize, std::numeric_limits<float>::denorm_min());
}

void ImplicitSurfaceMeshCreaterBase::GetUVBaseVector(glm::vec3& uDir, glm::vec3& vDir, glm::vec3& offset) const {
  // Without a guide, u follows x and v follows y, measured from the origin.
  if (uvProjectNode == nullptr) {
    uDir = {1.0f, 0.0f, 0.0f};
    vDir = {0.0f, 1.0f, 0.0f};
    offset = glm::vec3(0.0f);
    return;
  }
  const engine::Transform& guide = uvProjectNode->GetTransform();
  // Dividing makes a larger scale give a shorter vector: a uScale of 2 multiplies Right() by 0.5.
  // The floor of 0.001 prevents a division by zero and also catches negative scales, which then
  // count as 0.001.
  uDir = guide.Right() / std::max(uvProjectNode->uScale, 0.001f);
  vDir = guide.Up() / std::max(uvProjectNode->vScale, 0.001f);
  offset = -guide.LocalPosition();
}

// No message and an empty message both mean success. The stored text is replaced either way, so a
// successful build clears the error of the one before it and hides the label.
void ImplicitSurfaceMeshCreaterBase::SetBuildOutcome(const std::optional<std::string>& message) {
  _errorMsg = message.value_or(std::string());
  if (!_errorMsg.empty()) GetScene().GetLog().Error(kErrorPrefix + _errorMsg);
  UpdateErrorLabel();
}

void ImplicitSurfaceMeshCreaterBase::UpdateErrorLabel() {
  if (errorLabel_ != nullptr && errorLabel_->IsDestroyed()) errorLabel_ = nullptr;
  if (_errorMsg.empty()) {
    // Hidden rather than destroyed, so the next failure can show the same label again.
    if (errorLabel_ != nullptr) errorLabel_->SetActive(false);
    return;
  }
  // Made on the first failure, so a creator whose builds succeed adds no canvas to the scene.
  if (errorLabel_ == nullptr) errorLabel_ = &CreateErrorLabel();
  errorLabel_->SetActive(true);
  // The child is found by the name CreateErrorLabel gives it, so the two strings must change
  // together.
  errorLabel_->FindChild("Text")->GetComponent<engine::UiText>()->SetText(kErrorPrefix + _errorMsg);
}

// The label: a canvas of its own (drawn over the others) below this creator, holding a
// text box along the canvas's top edge whose lines wrap to the canvas width.
engine::SceneObject& ImplicitSurfaceMeshCreaterBase::CreateErrorLabel() {
  engine::SceneObject& label = GetScene().CreateObject("MetaballErrorLabel", &Object());
  label.AddComponent<engine::Canvas>().sortOrder = kErrorLabelSortOrder;
  engine::SceneObject& text = GetScene().CreateObject("Text", &label);
  auto& rect = text.AddComponent<engine::UiRect>();
  // Both anchors have y = 1 and their x runs from 0 to 1, so the box is tied to the top edge and
  // stretches with the canvas width.
  rect.anchorMin = {0.0f, 1.0f};
  rect.anchorMax = {1.0f, 1.0f};
  // With the pivot at the top centre, the anchored position places the box's upper edge, and the
  // height extends downward from there.
  rect.pivot = {0.5f, 1.0f};
  rect.anchoredPosition = {0.0f, -kErrorLabelTop};
  // The x size is relative to the stretched width: -2 * 60 = -120 leaves 60 units free on each
  // side.
  rect.size = {-2.0f * kErrorLabelMargin, kErrorLabelHeight};
  auto& ui = text.AddComponent<engine::UiText>();
  ui.fontSize = 46.0f;
  ui.color = engine::Color{0.84f, 0.16f, 0.16f, 1.0f};
  ui.outlineColor = engine::Color{1.0f, 1.0f, 1.0f, 1.0f};
  ui.outlineWidth = 0.08f;
  ui.valign = engine::TextVAlign::Top;
  ui.wrap = true;
  return label;
}

// Call this once for each successful build. The swap leaves the previously shown arrays in built_,
// so a second call without a build between would bring the old geometry back.
engine::Mesh& ImplicitSurfaceMeshCreaterBase::ShowBuilt() {
  // One mesh object serves all builds. Its address stays the same, which lets CreateMesh skip
  // SetMesh when the renderer already shows it.
  if (!shown_) shown_ = std::make_shared<engine::Mesh>();
  SwapArrays(*shown_, built_);
  shown_->RecalculateBounds();  // marks the mesh changed: the renderer uploads it again
  return *shown_;
}

// Authoring shapes are drawn only in a scene that has a wire drawer; elsewhere the step does
// nothing.
void ImplicitSurfaceMeshCreaterBase::OnLateFrameStep() {
  if (engine::FindWireDraw(GetScene()) != nullptr) DrawAuthoring();
}

// ---------------------------------------------------------------- seeds

void MetaballSeedBase::EnumBoneNodes() {
  // Cleared before the null test, so the list is empty when there is no bone root.
  _boneNodes.clear();
  if (boneRoot == nullptr) return;
  // Pre-order: each child, then that child's own descendants.
  auto walk = [&](auto&& self, engine::SceneObject& object) -> void {
    // A destroyed child is skipped together with everything below it. The lambda receives itself
    // as `self` because a lambda cannot call itself by name.
    for (const auto& child : object.Children()) {
      if (child->IsDestroyed()) continue;
      _boneNodes.push_back(child.get());
      self(self, *child);
    }
  };
  // The walk starts at the root's children, so the bone root itself is not recorded.
  walk(walk, boneRoot->Object());
}

// Destroys the objects EnumBoneNodes recorded, while objects hung below them by others stay in the
// scene. The bone root remains.
void MetaballSeedBase::CleanupBoneRoot() {
  if (boneRoot == nullptr) {
    _boneNodes.clear();
    return;
  }
  // Recorded objects may have been destroyed (and freed) since: only those still found
  // below the bone root are touched.
  std::unordered_set<engine::SceneObject*> alive;
  boneRoot->Object().ForEachInHierarchy([&](engine::SceneObject& o) {
    if (!o.IsDestroyed()) alive.insert(&o);
  });
  // Taken out so that the bone root is kept even if the list should hold it.
  alive.erase(&boneRoot->Object());
  engine::Scene& scene = GetScene();
  for (engine::SceneObject* object : _boneNodes) {
    // Children are detached at their world pose before the object goes, since destroying it would
    // take them along. `alive` was gathered beforehand, so a recorded child that was detached here
    // is still destroyed at its own turn, while an unrecorded one stays behind as a top-level
    // object.
    if (alive.count(object) == 0) continue;
    while (object->ChildCount() > 0) object->Child(object->ChildCount() - 1).SetParent(nullptr, true);
    scene.Destroy(*object);
    // An object listed twice is thereby destroyed once.
    alive.erase(object);
  }
  _boneNodes.clear();
}

// Reports the first missing reference, in the order bone root, source root, renderer. The derived
// seed passes its renderer and that field's name, so the message names the field to set. A false
// result means the outcome is already recorded and the caller just returns.
bool MetaballSeedBase::CheckReferences(const void* renderer, const char* rendererField) {
  std::string missing;
  if (boneRoot == nullptr) missing = "boneRoot";
  else if (sourceRoot == nullptr) missing = "sourceRoot";
  else if (renderer == nullptr) missing = rendererField;
  if (missing.empty()) return true;
  // Reads, for example, `StaticMetaballSeed on "Blob": sourceRoot is not set`; a seed without a
  // type name is called "seed".
  SetBuildOutcome(std::string(TypeName().empty() ? "seed" : TypeName()) + " on \"" + Object().Name() + "\": " +
                  missing + " is not set");
  return false;
}

void MetaballSeedBase::DrawAuthoring() {
  if (!bUseFixedBounds) return;
  // Only the seed's position is added to the centre, so the box does not turn or scale with the
  // seed.
  if (engine::WireDraw* wire = engine::FindWireDraw(GetScene()))
    wire->Box(fixedBounds.center + GetTransform().Position(), fixedBounds.size, kWhite);
}

// Expects points_ and `analysed` from the analysis the caller has just run, and writes the mesh
// into built_, not into the one on show. Without a returned message the build succeeded, and
// ShowBuilt may follow.
std::optional<std::string> MetaballSeedBase::Build(const Bounds& analysed, bool withSkin) {
  glm::vec3 uDir, vDir, offset;
  GetUVBaseVector(uDir, vDir, offset);
  // The fixed bounds are handed over only when switched on; otherwise the builder receives nullopt
  // beside the analysed bounds.
  const std::optional<Bounds> fixed = bUseFixedBounds ? std::optional<Bounds>(fixedBounds.ToBounds()) : std::nullopt;
  return MetaballBuilder::Instance().BuildCellMesh(built_, analysed, points_, powerThreshold, GridSize(), uDir, vDir,
                                                   offset, bReverse, fixed, bAutoGridSize, autoGridQuarity, withSkin,
                                                   bUseColor);
}

// Bone k of the last build is kept when it is still alive and has the name of pose k. Going from
// bones a, b, c to a, c keeps a, makes a new c at index 1 because b stood there, and destroys the
// old b and c. A parent must come before its children in `poses`, and with a template cells_ must
// run parallel to it.
void MetaballSeedBase::PlaceBones(const std::vector<BonePose>& poses) {
  // Bones of the last build may have been destroyed (and freed) since: a recorded pointer is
  // compared with those of the live objects below the bone root before it is followed.
  alive_.clear();
  boneRoot->Object().ForEachInHierarchy([&](engine::SceneObject& o) {
    if (!o.IsDestroyed()) alive_.push_back(&o.GetTransform());
  });
  // Sorted for the binary search below, which tests a pointer's value without following it.
  std::sort(alive_.begin(), alive_.end());
  const auto alive = [&](const engine::Transform* t) {
    return t != nullptr && std::binary_search(alive_.begin(), alive_.end(), t);
  };
  // Swapping hands the last build's list over and reuses the older list's storage for the new one.
  previousBones_.swap(bones_);
  bones_.clear();
  // Without a loaded template the bones are plain empty objects.
  const bool fromTemplate = cellObjTemplate && cellObjTemplate->Loaded();
  for (std::size_t k = 0; k < poses.size(); ++k) {
    const BonePose& pose = poses[k];
    // When there are more poses than before, the extra ones have no old bone to reuse.
    engine::Transform* kept = k < previousBones_.size() ? previousBones_[k] : nullptr;
    engine::SceneObject* object = nullptr;
    // The order matters: the name may be read only after the pointer was found among the live
    // ones.
    if (alive(kept) && kept->Object().Name() == pose.name) {
      object = &kept->Object();
      // A kept bone may still hang below another bone of the last build. Moving it to the root
      // puts it in the space its pose is given in, and keeps it from being destroyed along with an
      // old parent.
      object->SetParent(&boneRoot->Object(), /*keepWorldPose=*/false);
      previousBones_[k] = nullptr;  // not to be destroyed
    } else if (fromTemplate) {
      object = &GetScene().Instantiate(*cellObjTemplate, &boneRoot->Object());
      // The next build recognises the bone by this name.
      object->SetName(pose.name);
    } else {
      object = &GetScene().CreateObject(pose.name, &boneRoot->Object());
    }
    // Run for kept bones too, because the cell at this index may have been written over since the
    // last build.
    if (fromTemplate)
      if (auto* cellObject = object->GetComponent<MetaballCellObject>()) cellObject->Setup(*cells_[k]);
    // Poses are given relative to the bone root, so the bone is placed while it is a direct child
    // of that root and moved below its parent afterwards. With an unrotated parent at (1, 0, 0), a
    // child at (3, 0, 0) ends with the local position (2, 0, 0).
    object->GetTransform().SetLocalPose(pose.rootPosition, pose.rootRotation, glm::vec3(1.0f));
    if (pose.parent >= 0)
      object->SetParent(&bones_[static_cast<std::size_t>(pose.parent)]->Object(), /*keepWorldPose=*/true);
    bones_.push_back(&object->GetTransform());
  }
  // Destroying a bone destroys the bones below it, so the later ones may be gone already.
  for (engine::Transform* old : previousBones_)
    if (alive(old) && !old->Object().IsDestroyed()) GetScene().Destroy(old->Object());
}

const engine::Mesh* StaticMetaballSeed::GetMesh() const {
  return meshHolder != nullptr ? meshHolder->GetMesh() : nullptr;
}

void StaticMetaballSeed::SetMesh(engine::MeshRef mesh) {
  if (meshHolder != nullptr) meshHolder->SetMesh(std::move(mesh));
}

void StaticMetaballSeed::ConstructCellCluster(MetaballCellCluster& cluster, const engine::Transform& parentNode,
                                              const glm::mat4& toLocalMtx) const {
  // Starting at the current count means that no existing cell is written over: the nodes are
  // appended.
  int next = cluster.CellCount();
  RefreshCellCluster(cluster, parentNode, toLocalMtx, next);
}

// Walks everything below parentNode, which itself becomes no cell. `next` is shared by the whole
// recursion: it is the index of the next cell to write and, at the end, the number of cells in
// use. Surplus cells are left for the caller to remove.
void StaticMetaballSeed::RefreshCellCluster(MetaballCellCluster& cluster, const engine::Transform& parentNode,
                                            const glm::mat4& toLocalMtx, int& next) const {
  const glm::vec3 seedPosition = GetTransform().Position();
  for (const auto& child : parentNode.Object().Children()) {
    if (child->IsDestroyed()) continue;
    if (const MetaballNode* node = child->GetComponent<MetaballNode>()) {
      const glm::vec3 offset = child->GetTransform().Position() - seedPosition;
      // With w = 0 the matrix applies its rotation and scale but not its translation, since the
      // offset is already relative to the seed. A node 2 units from the seed lands at 1 under a
      // holder scaled by 2.
      const glm::vec3 position = glm::vec3(toLocalMtx * glm::vec4(offset, 0.0f));
      MetaballCell* cell = nullptr;
      if (next < cluster.CellCount()) {  // written over as AddCell would make it
        cell = &cluster.GetCell(next);
        cell->Reset(position, node->baseRadius, ToVec3(node->baseColor), child->Name());
      } else {
        cell = cluster.AddCell(position, 0.0f, node->baseRadius, ToVec3(node->baseColor), child->Name());
      }
      // A refused cell leaves `next` unchanged, so the following node takes that index and the
      // cells stay without gaps.
      if (cell != nullptr) {
        cell->density = node->Density();
        ++next;
      }
    }
    // Descends through objects without a MetaballNode as well, so plain grouping objects may sit
    // between nodes; SkinnedMetaballSeed stops at them.
    RefreshCellCluster(cluster, child->GetTransform(), toLocalMtx, next);
  }
}

void StaticMetaballSeed::CreateMesh() {
  if (!CheckReferences(meshHolder, "meshHolder")) return;
  // The cluster is kept between builds so that its cells can be written over instead of allocated
  // again.
  if (!_cellCluster) _cellCluster = std::make_unique<MetaballCellCluster>();
  MetaballCellCluster& cluster = *_cellCluster;
  int cells = 0;
  // `cells` comes back as the count in use, and the loop after it removes leftovers from the end,
  // where no other index shifts. With 5 cells from the last build and 3 now, cells 4 and 3 go.
  RefreshCellCluster(cluster, sourceRoot->GetTransform(), meshHolder->GetTransform().WorldToLocal(), cells);
  while (cluster.CellCount() > cells) cluster.RemoveCell(&cluster.GetCell(cluster.CellCount() - 1));
  Bounds analysed;
  // Fills points_ and `analysed`, which Build reads next.
  MetaballBuilder::AnalyzeCellCluster(cluster, nullptr, analysed, points_);
  const std::optional<std::string> message = Build(analysed, /*withSkin=*/false);
  SetBuildOutcome(message);
  if (message) return;  // the holder keeps its previous mesh, and its bones stay
  // One bone a cell, at the cell, in cell order.
  poses_.resize(static_cast<std::size_t>(cells));
  cells_.resize(static_cast<std::size_t>(cells));
  for (int k = 0; k < cells; ++k) {
    const MetaballCell& cell = cluster.GetCell(k);
    BonePose& pose = poses_[static_cast<std::size_t>(k)];
    cell.AssignBoneName(pose.name);  // written over, in the name's storage
    // The bones of this seed form no hierarchy: each hangs directly below the bone root, so its
    // root pose and local pose are the same.
    pose.parent = -1;
    pose.rootPosition = pose.localPosition = cell.modelPosition;
    pose.rootRotation = pose.localRotation = cell.modelRotation;
    // PlaceBones passes these cells to the template's cell objects, so they must stay in the order
    // of the poses.
    cells_[static_cast<std::size_t>(k)] = &cell;
  }
  PlaceBones(poses_);
  engine::Mesh& shown = ShowBuilt();
  // The mesh object is reused, so it is assigned only when the holder shows something else, as on
  // the first build.
  if (meshHolder->GetMesh() != &shown) SetMesh(shown_);
  // Runs after the bones are placed, so that CleanupBoneRoot later finds this build's objects,
  // including children a template brought along.
  EnumBoneNodes();
}

const engine::Mesh* SkinnedMetaballSeed::GetMesh() const {
  return skinnedMesh != nullptr ? skinnedMesh->mesh.get() : nullptr;
}

void SkinnedMetaballSeed::SetMesh(engine::MeshRef mesh) {
  if (skinnedMesh != nullptr) skinnedMesh->SetMesh(std::move(mesh));
}

void SkinnedMetaballSeed::ConstructTree(const engine::Transform& node, SkinnedMetaballCell& cell,
                                        const glm::mat4& toLocalMtx) const {
  // Starts behind the existing children, which are therefore kept, and records no order.
  FillTree(node, cell, toLocalMtx, cell.children.size(), nullptr);
}

// Makes one child cell for each child node, writing over the children from index `from` on before
// adding new ones. CreateMesh passes 0 to refill the whole tree. When `order` is given, it
// receives the cells in the order they are visited.
void SkinnedMetaballSeed::FillTree(const engine::Transform& node, SkinnedMetaballCell& cell,
                                   const glm::mat4& toLocalMtx, std::size_t from,
                                   std::vector<const MetaballCell*>* order) const {
  const glm::vec3 seedPosition = GetTransform().Position();
  std::size_t next = from;
  for (const auto& child : node.Object().Children()) {
    if (child->IsDestroyed()) continue;
    const MetaballNode* childNode = child->GetComponent<MetaballNode>();
    if (childNode == nullptr) continue;  // plain objects end the descent
    const glm::vec3 offset = child->GetTransform().Position() - seedPosition;
    const glm::vec3 position = glm::vec3(toLocalMtx * glm::vec4(offset, 0.0f));
    // A kept child is written over as AddChild would make it, tag included.
    SkinnedMetaballCell* added = nullptr;
    if (next < cell.children.size()) {
      added = &cell.ResetChild(next, position, childNode->baseRadius, child->Name());
    } else {
      added = cell.AddChild(position, childNode->baseRadius, 0.0f);
      // A refused cell drops its whole subtree, since there is no cell to hang the descendants on.
      if (added == nullptr) continue;
      added->tag = child->Name();
    }
    ++next;
    added->density = childNode->Density();
    if (order != nullptr) order->push_back(added);  // pre-order, as the analysis numbers the bones
    // Below a refilled child everything is written over from index 0.
    FillTree(child->GetTransform(), *added, toLocalMtx, 0, order);
  }
  // Cuts off children left from an earlier build that had more nodes here.
  cell.children.resize(next);
}

void SkinnedMetaballSeed::CreateMesh() {
  if (!CheckReferences(skinnedMesh, "skinnedMesh")) return;
  // The renderer poses the mesh it shows by the recorded bones, and a refused build leaves
  // that mesh in place: the bones are placed only once a build succeeded.
  if (!_rootCell) _rootCell = std::make_unique<SkinnedMetaballCell>();
  // FillTree handles only what lies below a node, so the root cell is filled from the source root
  // here.
  _rootCell->radius = sourceRoot->baseRadius;
  _rootCell->tag = sourceRoot->Object().Name();
  _rootCell->density = sourceRoot->Density();
  _rootCell->modelPosition = sourceRoot->GetTransform().Position() - GetTransform().Position();
  // The root takes index 0 and FillTree appends the rest, so cells_[k] belongs to poses_[k] when
  // PlaceBones runs.
  cells_.assign(1, _rootCell.get());
  FillTree(sourceRoot->GetTransform(), *_rootCell, skinnedMesh->GetTransform().WorldToLocal(), 0, &cells_);
  Bounds analysed;
  // The bind poses go straight into built_, and ShowBuilt swaps them into the shown mesh with the
  // other arrays.
  MetaballBuilder::AnalyzeCellClusterWithSkeleton(*_rootCell, nullptr, analysed, poses_, built_.bindPoses, points_,
                                                   treeScratch_);
  const std::optional<std::string> message = Build(analysed, /*withSkin=*/true);
  SetBuildOutcome(message);
  if (message) return;
  PlaceBones(poses_);
  // ShowBuilt recalculates the bounds, so the fixed ones below must be set after it.
  engine::Mesh& shown = ShowBuilt();
  // Names, poses and bones share one index, the one the analysis gave each bone.
  shown.boneNames.resize(poses_.size());
  for (std::size_t k = 0; k < poses_.size(); ++k) shown.boneNames[k] = poses_[k].name;
  // Skinned meshes move with their bones: wide fixed bounds instead of the bind pose's.
  shown.bounds = engine::Bounds{glm::vec3(0.0f), glm::vec3(250.0f)};
  skinnedMesh->bones = bones_;
  skinnedMesh->rootBone = boneRoot;
  if (skinnedMesh->mesh.get() != &shown) SetMesh(shown_);
  EnumBoneNodes();
}

// ---------------------------------------------------------------- nodes and guide

void MetaballNode::OnLateFrameStep() {
  engine::WireDraw* wire = engine::FindWireDraw(GetScene());
  if (wire == nullptr) return;
  if (_seed == nullptr || _seed->Object().IsDestroyed()) _seed = Object().GetComponentInParent<MetaballSeedBase>();
  // Nodes without density draw nothing, nor does the seed's source root.
  if (Density() == 0.0f || (_seed != nullptr && _seed->sourceRoot == this)) return;
  // With a seed the sphere shrinks as the threshold rises: a baseRadius of 1 and a threshold of
  // 0.25 give 1 - 0.5 = 0.5.
  const float radius = _seed != nullptr ? baseRadius * (1.0f - std::sqrt(_seed->powerThreshold)) : baseRadius;
  const glm::mat4& toWorld = GetTransform().LocalToWorld();
  // Drawn in the node's own space, so the node's scale stretches the sphere too.
  wire->Sphere(glm::vec3(0.0f), radius, bSubtract ? kRed : kWhite, toWorld);
  engine::SceneObject* parentObject = Object().Parent();
  const MetaballNode* parent = parentObject != nullptr ? parentObject->GetComponent<MetaballNode>() : nullptr;
  // The bone shape needs a parent node with density and a seed that connects its cells as a tree.
  if (parent == nullptr || parent->Density() == 0.0f || _seed == nullptr || !_seed->IsTreeShape()) return;
  const glm::vec3 from = parentObject->GetTransform().Position();
  const glm::vec3 to = GetTransform().Position();
  const float length = glm::distance(from, to);
  // Nodes at the same place have no direction, and the division below would fail.
  if (length <= 0.0f) return;
  const glm::vec3 forward = (to - from) / length;
  // The helper must not be parallel to `forward`, or the cross product would be zero and could not
  // be normalised. Near-vertical bones therefore use x instead of y.
  const glm::vec3 helper = std::abs(forward.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 right = glm::normalize(glm::cross(helper, forward));
  // Already of unit length, being the cross product of two perpendicular unit vectors.
  const glm::vec3 up = glm::cross(forward, right);
  glm::mat4 frame(1.0f);
  // All three axes are scaled by the length, so thickness grows with it: between nodes 2 units
  // apart the shape is 2 long and reaches 0.2 to each side.
  frame[0] = glm::vec4(right * length, 0.0f);
  frame[1] = glm::vec4(up * length, 0.0f);
  frame[2] = glm::vec4(forward * length, 0.0f);
  frame[3] = glm::vec4(from, 1.0f);
  wire->MeshEdges(BoneShapeMesh(), kBlue, frame);
}

void MetaballUVGuide::OnLateFrameStep() {
  // The centre is half the size away from the guide, so the rectangle starts at the guide's
  // position and covers 0 to uScale and 0 to vScale. The depth of 15 is centred on the guide's
  // plane.
  if (engine::WireDraw* wire = engine::FindWireDraw(GetScene()))
    wire->Box({uScale / 2.0f, vScale / 2.0f, 0.0f}, {uScale, vScale, 15.0f}, kWhite, GetTransform().LocalToWorld());
}

// ---------------------------------------------------------------- registration

void RegisterMetaballComponents(engine::ComponentRegistry& registry) {
  // The registered names are separate strings, so renaming a class does not change the name it is
  // registered under.
  registry.Register<StaticMetaballSeed>("StaticMetaballSeed");
  registry.Register<SkinnedMetaballSeed>("SkinnedMetaballSeed");
  registry.Register<MetaballNode>("MetaballNode");
  registry.Register<MetaballRootNode>("MetaballRootNode");
  registry.Register<MetaballUVGuide>("MetaballUVGuide");
  registry.Register<MetaballCellObject>("MetaballCellObject");
  registry.Register<ImplicitSurface>("ImplicitSurface");
  registry.Register<IncrementalModeling>("IncrementalModeling");
  registry.Register<IMBrushSphere>("IMBrushSphere");
  registry.Register<IMBrushBox>("IMBrushBox");
  RegisterMetaballDemoComponents(registry);
}

}  // namespace metaball
