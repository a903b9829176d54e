#pragma once
// The scene side of the mesh library: components that turn node hierarchies and density
// grids into meshes shown by the engine's renderers.
//
//   ImplicitSurfaceMeshCreaterBase     settings shared by every mesh creator, UV projection
//     MetaballSeedBase                 node hierarchy -> cells -> mesh, bone objects
//       StaticMetaballSeed             static mesh on a MeshHolder
//       SkinnedMetaballSeed            skinned mesh on a SkinnedRenderer, one bone per node
//     ImplicitSurface                  own density grid over fixed bounds
//       IncrementalModeling            sculpted with brush strokes, with a history
//   MetaballNode / MetaballRootNode    one ball of a hierarchy / its root (adds no power)
//   MetaballUVGuide                    the plane UVs are projected onto
//   MetaballCellObject                 placed on bone objects made from a cell template
//   IMBrush / IMBrushSphere / IMBrushBox   strokes placed from the scene
//
// Nothing rebuilds by itself; some component or tool calls CreateMesh. Messages of a failed
// build go to the scene's error log prefixed with "MetaballError : " and are shown until a
// build succeeds, as a label in screen space: wrapped to the width of the screen, along the
// top edge of a canvas of its own ("MetaballErrorLabel" below the creator), so it keeps to
// the area the canvas lays out.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/core/Result.h"
#include "engine/physics/CollisionShape.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshComponents.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "metaball/MetaballBuilder.h"
#include "metaball/MetaballCell.h"

namespace engine {
class ComponentRegistry;
}  // namespace engine

namespace metaball {

class MetaballNode;
class MetaballUVGuide;

/// Registers every metaball component under its class name.
void RegisterMetaballComponents(engine::ComponentRegistry& registry);

/// Bounds as authored: centre and full size.
struct AuthoredBounds {
  glm::vec3 center{0.0f};
  glm::vec3 size{10.0f};

  template <class V>
  void Fields(V& v) {
    v("center", center);
    v("size", size);
  }
  [[nodiscard]] Bounds ToBounds() const { return {center, size * 0.5f}; }
};

/// The settings and UV projection shared by every mesh creator component.
class ImplicitSurfaceMeshCreaterBase : public engine::Component {
 public:
  float gridSize = 0.2f;                    ///< cell size when not sized automatically
  bool bAutoGridSize = false;               ///< use the automatic cell size
  float autoGridQuarity = 0.2f;             ///< share of 1,000,000 cells, 0..1
  MetaballUVGuide* uvProjectNode = nullptr; ///< UV projection guide, or none
  float powerThreshold = 0.15f;             ///< threshold of the surface
  bool bReverse = false;                    ///< turn the surface inside out
  AuthoredBounds fixedBounds;               ///< bounds used instead of the analysed ones

  template <class V>
  void Fields(V& v) {
    v("gridSize", gridSize);
    v("bAutoGridSize", bAutoGridSize);
    v("autoGridQuarity", autoGridQuarity);
    v("uvProjectNode", uvProjectNode);
    v("powerThreshold", powerThreshold);
    v("bReverse", bReverse);
    v("fixedBounds", fixedBounds);
  }

  /// Rebuilds the mesh.
  virtual void CreateMesh() = 0;
  /// The mesh currently shown (null before the first successful build).
  [[nodiscard]] virtual const engine::Mesh* GetMesh() const = 0;
  virtual void SetMesh(engine::MeshRef mesh) = 0;

  /// `gridSize`, but at least the smallest positive float.
  [[nodiscard]] float GridSize() const;
  /// The UV projection: with a guide, its world right and up axes divided by
  /// max(uScale, 0.001) and max(vScale, 0.001) and the negated guide position; without,
  /// (1, 0, 0), (0, 1, 0) and zero.
  void GetUVBaseVector(glm::vec3& uDir, glm::vec3& vDir, glm::vec3& offset) const;

  /// The message of the last build, empty after a success.
  [[nodiscard]] const std::string& ErrorMessage() const { return _errorMsg; }

  void OnLateFrameStep() override;

 protected:
  /// Records the outcome of a build: an empty message clears the error; otherwise it is
  /// logged as "MetaballError : " + message and shown as a label.
  void SetBuildOutcome(const std::optional<std::string>& message);
  /// Authoring drawings of the concrete creator (called while the overlay is on).
  virtual void DrawAuthoring() {}
  /// Hands the arrays of `built_` to `shown_` (made on first use) and takes the old ones
  /// back for the next build, so that both keep their memory; marks the shown mesh changed.
  engine::Mesh& ShowBuilt();

  std::string _errorMsg;
  // The mesh a build writes and the mesh shown, trading arrays at every build: the shown
  // mesh keeps its identity (and so its GPU buffers), and neither reallocates once grown.
  metaball::Mesh built_;
  std::shared_ptr<engine::Mesh> shown_;

 private:
  void UpdateErrorLabel();
  engine::SceneObject& CreateErrorLabel();
  engine::SceneObject* errorLabel_ = nullptr;
};

/// A node hierarchy turned into cells and a mesh.
class MetaballSeedBase : public ImplicitSurfaceMeshCreaterBase {
 public:
  engine::Transform* boneRoot = nullptr;   ///< parent of the bone objects (replaced at each rebuild)
  MetaballNode* sourceRoot = nullptr;      ///< root of the node hierarchy
  engine::TemplateRef cellObjTemplate;     ///< bone objects are copies of it when set
  float baseRadius = 1.0f;                 ///< kept for authoring; not read by the build
  bool bUseFixedBounds = false;            ///< build over `fixedBounds`
  bool bUseColor = true;                   ///< build vertex colours

  template <class V>
  void Fields(V& v) {
    ImplicitSurfaceMeshCreaterBase::Fields(v);
    v("boneRoot", boneRoot);
    v("sourceRoot", sourceRoot);
    v("cellObjTemplate", cellObjTemplate);
    v("baseRadius", baseRadius);
    v("bUseFixedBounds", bUseFixedBounds);
    v("bUseColor", bUseColor);
  }

  [[nodiscard]] virtual bool IsTreeShape() const = 0;

  /// Records every object below `boneRoot`, in pre-order.
  void EnumBoneNodes();
  /// Destroys every recorded object that still exists below `boneRoot` (children detached
  /// first).
  void CleanupBoneRoot();
  [[nodiscard]] const std::vector<engine::SceneObject*>& BoneNodes() const { return _boneNodes; }

 protected:
  /// Checks the references a build needs; on a gap records the message and returns false.
  bool CheckReferences(const void* renderer, const char* rendererField);
  void DrawAuthoring() override;
  /// The sizing rule over `analysed` (or the fixed bounds), then the build into `built_`
  /// from `points_`. Returns the refusal, if any.
  std::optional<std::string> Build(const Bounds& analysed, bool withSkin);
  /// Places one bone object per pose below `boneRoot` (`cells_`: the cell of each pose):
  /// the last build's object of that bone while it still exists under the same name, else
  /// a new one (a copy of `cellObjTemplate` when set); the last build's other bone objects
  /// are destroyed. Records the objects in `bones_`.
  void PlaceBones(const std::vector<BonePose>& poses);

  std::vector<engine::SceneObject*> _boneNodes;
  // Kept between builds, so that a rebuild of a similar seed allocates nothing.
  std::vector<MetaballBuilder::MetaballPointInfo> points_;
  std::vector<BonePose> poses_;
  std::vector<const MetaballCell*> cells_;
  std::vector<engine::Transform*> bones_, previousBones_;
  std::vector<const engine::Transform*> alive_;
};

/// A static mesh from the node hierarchy, shown through a mesh holder.
class StaticMetaballSeed final : public MetaballSeedBase {
 public:
  engine::MeshHolder* meshHolder = nullptr;

  template <class V>
  void Fields(V& v) {
    MetaballSeedBase::Fields(v);
    v("meshHolder", meshHolder);
  }

  void CreateMesh() override;
  [[nodiscard]] const engine::Mesh* GetMesh() const override;
  void SetMesh(engine::MeshRef mesh) override;
  [[nodiscard]] bool IsTreeShape() const override { return false; }

  /// Adds a cell for every node below `parentNode` (depth first, sibling order), also below
  /// plain objects; `toLocalMtx` maps world offsets from the seed into mesh space.
  void ConstructCellCluster(MetaballCellCluster& cluster, const engine::Transform& parentNode,
                            const glm::mat4& toLocalMtx) const;
  [[nodiscard]] const MetaballCellCluster* CellCluster() const { return _cellCluster.get(); }

 private:
  // As ConstructCellCluster, writing over the cells from `next` on before adding any.
  void RefreshCellCluster(MetaballCellCluster& cluster, const engine::Transform& parentNode,
                          const glm::mat4& toLocalMtx, int& next) const;

  std::unique_ptr<MetaballCellCluster> _cellCluster;
};

/// A skinned mesh with one bone per node, shown through a skinned renderer. A refused
/// rebuild keeps the shown mesh together with the bone objects it is posed by; the old
/// bones go when a later build succeeds.
class SkinnedMetaballSeed final : public MetaballSeedBase {
 public:
  engine::SkinnedRenderer* skinnedMesh = nullptr;

  template <class V>
  void Fields(V& v) {
    MetaballSeedBase::Fields(v);
    v("skinnedMesh", skinnedMesh);
  }

  void CreateMesh() override;
  [[nodiscard]] const engine::Mesh* GetMesh() const override;
  void SetMesh(engine::MeshRef mesh) override;
  [[nodiscard]] bool IsTreeShape() const override { return true; }

  /// Adds a child cell for every node child of `node` and descends into it; objects without
  /// a node end the descent.
  void ConstructTree(const engine::Transform& node, SkinnedMetaballCell& cell, const glm::mat4& toLocalMtx) const;
  [[nodiscard]] const SkinnedMetaballCell* RootCell() const { return _rootCell.get(); }

 private:
  // As ConstructTree, writing over the children of `cell` from `from` on before adding any
  // (over those of deeper cells from the first) and dropping those left over; appends the
  // cells it fills to `order` in pre-order when given.
  void FillTree(const engine::Transform& node, SkinnedMetaballCell& cell, const glm::mat4& toLocalMtx,
                std::size_t from, std::vector<const MetaballCell*>* order) const;

  std::unique_ptr<SkinnedMetaballCell> _rootCell;
  CellTreeScratch treeScratch_;  // the skeleton analysis's walk, kept between builds
};

/// One ball of a node hierarchy.
class MetaballNode : public engine::Component {
 public:
  float baseRadius = 1.0f;
  bool bSubtract = false;
  engine::Color baseColor{1.0f, 1.0f, 1.0f, 1.0f};

  template <class V>
  void Fields(V& v) {
    v("baseRadius", baseRadius);
    v("bSubtract", bSubtract);
    v("baseColor", baseColor);
  }

  /// -1 for a subtractive node, else 1.
  [[nodiscard]] virtual float Density() const { return bSubtract ? -1.0f : 1.0f; }
  [[nodiscard]] float Radius() const { return baseRadius; }

  void OnLateFrameStep() override;

 private:
  MetaballSeedBase* _seed = nullptr;
};

/// The root of a node hierarchy: a node that adds no power.
class MetaballRootNode final : public MetaballNode {
 public:
  template <class V>
  void Fields(V& v) {
    MetaballNode::Fields(v);
  }
  [[nodiscard]] float Density() const override { return 0.0f; }
};

/// The plane UVs are projected onto: one UV unit per uScale along its right axis and per
/// vScale along its up axis, zero at its position.
class MetaballUVGuide final : public engine::Component {
 public:
  float uScale = 1.0f;
  float vScale = 1.0f;

  template <class V>
  void Fields(V& v) {
    v("uScale", uScale);
    v("vScale", vScale);
  }

  void OnLateFrameStep() override;
};

/// Placed on bone objects made from a cell object template; knows its cell.
class MetaballCellObject : public engine::Component {
 public:
  template <class V>
  void Fields(V&) {}

  [[nodiscard]] const MetaballCell& Cell() const { return _cell; }
  virtual void Setup(const MetaballCell& cell) { _cell = cell; }

 protected:
  MetaballCell _cell;
};

/// A mesh creator with its own density grid over `fixedBounds` (local space).
class ImplicitSurface : public ImplicitSurfaceMeshCreaterBase {
 public:
  engine::MeshHolder* meshHolder = nullptr;     ///< shows the mesh (looked up on the object when unset)
  engine::MeshShape* meshCollisionShape = nullptr;  ///< receives every new mesh when set

  template <class V>
  void Fields(V& v) {
    ImplicitSurfaceMeshCreaterBase::Fields(v);
    v("meshHolder", meshHolder);
    v("meshCollisionShape", meshCollisionShape);
  }

  /// The mesh holder, looked up on the own object (and stored) when unset.
  [[nodiscard]] engine::MeshHolder* MeshHolderRef();

  void CreateMesh() override;
  [[nodiscard]] const engine::Mesh* GetMesh() const override;
  void SetMesh(engine::MeshRef mesh) override;

  /// Lays the grid over `fixedBounds` and zeroes it, then InitializePowerMap. Refuses
  /// (records the message, keeps the old maps dirty and empty) a cell size that is not
  /// positive and finite or a grid that has more than 1,000,000 cells as laid out (cells
  /// on every axis, however thin the bounds). Returns true when built.
  bool ResetMaps();
  /// Fills the freshly zeroed power map (here: leaves it zero).
  virtual void InitializePowerMap() {}

  [[nodiscard]] int CountX() const { return _countX; }
  [[nodiscard]] int CountY() const { return _countY; }
  [[nodiscard]] int CountZ() const { return _countZ; }
  [[nodiscard]] const std::vector<glm::vec3>& PositionMap() const { return _positionMap; }
  /// The power map for editing: the next stroke then re-meshes the whole grid, since the
  /// edit may have touched any layer.
  [[nodiscard]] std::vector<float>& PowerMap() {
    _builtLayers.valid = false;
    return _powerMap;
  }
  [[nodiscard]] const std::vector<float>& PowerMap() const { return _powerMap; }
  [[nodiscard]] const std::vector<float>& PowerMapMask() const { return _powerMapMask; }
  [[nodiscard]] bool MapsDirty() const { return _bMapsDirty; }
  /// Grid origin and cell size of the current maps.
  [[nodiscard]] const glm::vec3& GridOrigin() const { return gridOrigin_; }
  [[nodiscard]] float GridCell() const { return gridCell_; }
  /// Re-meshes that redid only the layers a stroke reached (for checks and statistics).
  [[nodiscard]] std::size_t PartialRemeshCount() const { return partialRemeshes_; }

 protected:
  void DrawAuthoring() override;
  /// CreateMesh after the powers changed only in layers firstZ..lastZ since the last build:
  /// redoes just the layers that change reaches when the last build can be reused (same
  /// grid and parameters, below the vertex limit), else builds the whole grid. The mesh is
  /// the same either way.
  void UpdateMesh(int firstZ, int lastZ);

  std::vector<glm::vec3> _positionMap;
  std::vector<float> _powerMap;
  std::vector<float> _powerMapMask;
  int _countX = 0, _countY = 0, _countZ = 0;
  bool _bMapsDirty = true;

  /// Where each layer's output begins in the last build (invalid when that build cannot be
  /// updated, or the maps changed since in ways not reported to UpdateMesh).
  ImplicitSurfaceLayers _builtLayers;

 private:
  void BuildMesh(bool partial, int firstZ, int lastZ);

  glm::vec3 gridOrigin_{0.0f};
  float gridCell_ = 0.0f;
  GridAxes gridAxes_;  // the points of the position map, along each axis
  // The mesh of the last build and the parameters it was made with.
  bool builtReverse_ = false;
  float builtThreshold_ = 0.0f;
  glm::vec3 builtU_{0.0f}, builtV_{0.0f}, builtOffset_{0.0f};
  std::size_t partialRemeshes_ = 0;
};

/// Grid points by index, x0..x1 by y0..y1 by z0..z1 (inclusive); empty when any first
/// index exceeds its last.
struct GridBox {
  int x0 = 0, x1 = -1, y0 = 0, y1 = -1, z0 = 0, z1 = -1;
  [[nodiscard]] bool Empty() const { return x0 > x1 || y0 > y1 || z0 > z1; }
};

struct SculptHistory;

/// A density grid sculpted with sphere and box strokes, with a history of them.
///
/// Undo and redo go by steps: the strokes between BeginGesture and EndGesture (one drag
/// of a sculpting tool) are one step, and a stroke made outside a gesture is a step of
/// its own. A step keeps the old powers of the grid blocks it touched, so undoing it
/// writes them back and redoing it applies its strokes again: either costs what the step
/// touched, however long the history. SetHistoryFloor makes the strokes so far the floor
/// (an authored start shape): undo goes no further back. When the steps hold more than
/// `undoMemoryLimit` MiB the oldest ones join the floor.
///
/// A stroke leaves the grid as a mesh build would (powers in [threshold, threshold +
/// 0.001) raised to threshold + 0.001, see CreateImplicitSurfaceMesh), so a replay of the
/// history (a Rebuild, a redo, a loaded sculpt) gives the powers of the live session bit
/// for bit while `powerThreshold` stays the same.
class IncrementalModeling final : public ImplicitSurface {
 public:
  /// One stroke.
  struct Brush {
    enum class Shape { sphere = 0, box = 1 };

    float fadeRadius = 0.0f;          ///< width of the soft edge; <= 0: hard
    float powerScale = 1.0f;          ///< power added at full strength; negative removes
    glm::mat4 invTransform{1.0f};     ///< surface local space -> brush local space
    float sphereRadius = 1.0f;
    glm::vec3 boxExtents{1.0f};
    Shape shape = Shape::sphere;

    Brush() = default;
    Brush(Shape shape, const glm::mat4& invTransform, float fadeRadius, float powerScale, float sphereRadius,
          const glm::vec3& boxExtents);
    /// Whether the stroke can be applied: a known shape, finite sizes, fade and power, and
    /// a finite transform with a finite inverse (a brush scaled to 0 on an axis has none).
    /// The error says what is wrong.
    [[nodiscard]] engine::Status Check() const;

    /// The layers (z indices) a stroke may have changed; none when first > last.
    struct LayerRange {
      int first = 0, last = -1;
    };

    /// Applies the stroke to the model's power map (border kept at 0, powers in 0..1).
    LayerRange Draw(IncrementalModeling& model) const;
    /// The same on bare maps of a regular grid (`origin`, `cell`, `countX` x `countY` x
    /// `countZ` points by grid index). Only the points the brush can reach are visited;
    /// returns the layers they lie in. A stroke that fails Check changes nothing.
    LayerRange Apply(std::span<const glm::vec3> positions, std::span<float> power, std::span<const float> mask,
                     int countX, int countY, int countZ, const glm::vec3& origin, float cell) const;
    /// The grid points of such a grid that the stroke can change (empty when it misses).
    [[nodiscard]] GridBox Reach(int countX, int countY, int countZ, const glm::vec3& origin, float cell) const;
    /// The reference rule applied to every grid point (for checks and comparisons).
    void ApplyEverywhere(std::span<const glm::vec3> positions, std::span<float> power,
                         std::span<const float> mask) const;
  };

  bool bSaveBrushHistory = true;  ///< record strokes (off: strokes are neither kept nor undoable)
  int undoMemoryLimit = 64;       ///< MiB the undo steps may hold; the oldest beyond it join the floor

  template <class V>
  void Fields(V& v) {
    ImplicitSurface::Fields(v);
    v("bSaveBrushHistory", bSaveBrushHistory);
    v("undoMemoryLimit", undoMemoryLimit);
  }

  /// A stroke with a sphere of `radius` in the frame of `brushTransform`, applied at once,
  /// recorded (when bSaveBrushHistory), then the mesh is rebuilt.
  void AddSphere(const engine::Transform& brushTransform, float radius, float powerScale, float fadeRadius);
  void AddBox(const engine::Transform& brushTransform, const glm::vec3& extents, float powerScale,
              float fadeRadius);
  /// The same strokes from poses given as surface-local -> brush-local matrices. A stroke
  /// that fails Brush::Check is refused: one error line, nothing applied or recorded, and
  /// false is returned.
  bool AddStroke(const Brush& brush);
  /// Several strokes, in order, then one mesh update for all of them (the dabs a sculpting
  /// tool lays in a frame). Refused as a whole, as AddStroke, when any stroke fails Check.
  bool AddStrokes(std::span<const Brush> brushes);

  /// Starts a step: the strokes until EndGesture are undone and redone together. Nothing
  /// happens while a gesture is open already.
  void BeginGesture();
  /// Ends the open gesture; a gesture without strokes leaves no step.
  void EndGesture();
  [[nodiscard]] bool InGesture() const { return gestureOpen_; }
  /// Puts the grid back as it was before the last step (ending an open gesture first) and
  /// updates the mesh. False when there is no step to undo.
  bool Undo();
  /// Applies the last undone step again. False when there is none; any new stroke forgets
  /// the undone steps.
  bool Redo();
  [[nodiscard]] bool CanUndo() const { return !undo_.empty() || (gestureOpen_ && !open_.strokes.empty()); }
  [[nodiscard]] bool CanRedo() const { return !redo_.empty(); }
  /// Makes every stroke so far part of the floor: no undo goes back past this point.
  void SetHistoryFloor();
  /// The recorded strokes: the floor and the undo steps (not the undone ones).
  [[nodiscard]] SculptHistory History() const;
  /// Starts over from `history`: a zero grid, its floor, then its steps as undo steps, and a
  /// new mesh. Refused without any change when a stroke fails Brush::Check; an error when
  /// the grid cannot be laid out.
  engine::Status LoadHistory(const SculptHistory& history);

  /// ResetMaps (which replays the history once), then CreateMesh. Undo steps stay when the
  /// grid keeps its layout.
  void Rebuild();
  /// Forgets the history, the floor and the undo steps; grid and mesh stay.
  void ClearHistory();
  [[nodiscard]] const std::vector<Brush>& BrushHistory() const { return _brushHistory; }
  /// Bytes the undo and redo steps hold.
  [[nodiscard]] std::size_t UndoMemory() const { return undoBytes_; }

  /// Replays the history on the freshly zeroed map, each stroke as AddStroke applies it.
  /// A grid of another layout than before forgets the undo steps (their strokes join the floor).
  void InitializePowerMap() override;

 private:
  // One undo step: its strokes and the powers of the grid blocks they changed, as they
  // were before the step's first change to each block.
  struct UndoStep {
    std::vector<Brush> strokes;
    std::vector<std::uint32_t> blocks;
    std::vector<float> before;  // block after block, x fastest
    Brush::LayerRange layers;   // the grid layers its strokes changed
    [[nodiscard]] std::size_t Bytes() const;
  };

  // Applies one checked stroke as AddStroke does, without the mesh update: into the open
  // step (saving the blocks it reaches first) and the history when `record`.
  Brush::LayerRange ApplyStroke(const Brush& brush, bool record);
  // Raises the powers in `box` that a mesh build would raise.
  void RaiseAtThreshold(const GridBox& box);
  void SaveBlocks(const GridBox& box);
  void RestoreBlocks(const UndoStep& step);
  [[nodiscard]] GridBox BlockPoints(std::uint32_t block) const;
  void ForgetRedo();
  void ForgetOldSteps();
  bool Refuse(const engine::Status& checked);

  std::vector<Brush> _brushHistory;
  std::deque<UndoStep> undo_;  // oldest first
  std::vector<UndoStep> redo_;  // the last undone at the back
  UndoStep open_;
  bool gestureOpen_ = false;
  std::size_t undoBytes_ = 0;
  // Which blocks the open step has saved: stamp == stepSerial_.
  std::vector<std::uint32_t> blockStamp_;
  std::uint32_t stepSerial_ = 0;
  int blocksX_ = 0, blocksY_ = 0, blocksZ_ = 0;
  // The layout the steps' blocks refer to.
  int layoutX_ = 0, layoutY_ = 0, layoutZ_ = 0;
  glm::vec3 layoutOrigin_{0.0f};
  float layoutCell_ = 0.0f;
};

/// The strokes of a sculpt as its history holds them; what a sculpt file keeps.
struct SculptHistory {
  std::vector<IncrementalModeling::Brush> start;               ///< the floor, which no undo reaches
  std::vector<std::vector<IncrementalModeling::Brush>> steps;  ///< undo steps, oldest first
};

/// Base of the brush components: applies a stroke to the IncrementalModeling of its object
/// or nearest ancestor.
class IMBrush : public engine::Component {
 public:
  IncrementalModeling* im = nullptr;  ///< found on first use when unset
  float fadeRadius = 0.2f;
  bool bSubtract = false;

  template <class V>
  void Fields(V& v) {
    v("im", im);
    v("fadeRadius", fadeRadius);
    v("bSubtract", bSubtract);
  }

  [[nodiscard]] float PowerScale() const { return bSubtract ? -1.0f : 1.0f; }
  /// Applies the brush once to its surface.
  void Draw();
  void OnLateFrameStep() override;

 protected:
  virtual void DoDraw() {}
  virtual void DrawOutline() {}
};

class IMBrushSphere final : public IMBrush {
 public:
  float radius = 1.0f;

  template <class V>
  void Fields(V& v) {
    IMBrush::Fields(v);
    v("radius", radius);
  }

 protected:
  void DoDraw() override;
  void DrawOutline() override;
};

class IMBrushBox final : public IMBrush {
 public:
  glm::vec3 extents{1.0f};

  template <class V>
  void Fields(V& v) {
    IMBrush::Fields(v);
    v("extents", extents);
  }

 protected:
  void DoDraw() override;
  void DrawOutline() override;
};

}  // namespace metaball
