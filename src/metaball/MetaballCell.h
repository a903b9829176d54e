#pragma once
// Cells: the authoring form of a metaball model.
//
// A cell is one ball with a position and rotation in the local space of a root object, a
// radius, a density, a colour and an optional tag. Cells live either in a flat cluster
// (`MetaballCellCluster`, insertion order) or in a tree (`SkinnedMetaballCell`, one cell per
// node, visited in pre-order). Both implement `MetaballCellClusterInterface`, which is what
// `MetaballBuilder::CreateMesh` consumes, and both have a one-line text form:
//
//   cluster: "(1.000, 2.000, 3.000);(0.000, 0.000, 0.500)"  (positions in list order)
//   tree:    the same, the pre-order positions of the subtree (the hierarchy is not kept)
//
// Depends on glm and the standard library only.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace metaball {

/// A vector text that cannot be read; the message quotes the offending part.
class VectorTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "(x, y, z)" with exactly three decimals per component and a period as decimal separator,
/// whatever the process locale: (1.000, -2.500, 0.125).
[[nodiscard]] std::string FormatVector3(const glm::vec3& v);

/// Reads a vector text: exactly three comma-separated decimal numbers between "(" and ")",
/// with nothing but blanks around the numbers and the parentheses: " (1.5, -2, +3) ".
/// A magnitude too small for a float reads as 0. Throws VectorTextError, quoting `data`,
/// when there is no "(" ... ")" pair, text stands outside it ("(1,2,3)(4,5,6)"), there are
/// not three parts ("(1)", "(1,2,3,4)"), a part is not a finite number, or a number is
/// beyond the float range ("1e39").
[[nodiscard]] glm::vec3 ParseVector3(std::string_view data);

/// One ball of a metaball model.
class MetaballCell {
 public:
  virtual ~MetaballCell() = default;
  MetaballCell() = default;
  MetaballCell(const MetaballCell&) = default;
  MetaballCell& operator=(const MetaballCell&) = default;

  glm::vec3 baseColor{0.0f};         ///< red, green, blue in 0..1
  std::optional<std::string> tag;    ///< optional label; names the cell's bone object
  float radius = 0.0f;               ///< radius of influence
  float density = 1.0f;              ///< scale of the ball's power; negative subtracts
  glm::vec3 modelPosition{0.0f};     ///< centre in the root's local space
  glm::quat modelRotation{1.0f, 0.0f, 0.0f, 0.0f};  ///< orientation in the root's local space

  /// Makes this cell what a new one at `position` with radius `cellRadius`, colour `color`
  /// and tag `cellTag` is: density 1, identity rotation. The one rule of AddCell and
  /// AddChild, also for callers that refill the cells they keep: a tag written over a tag
  /// reuses its storage.
  void Reset(const glm::vec3& position, float cellRadius, const glm::vec3& color,
             std::optional<std::string_view> cellTag = std::nullopt);

  /// The name of the cell's bone object: "Bone" without a tag (or with an empty one), else
  /// the tag followed by "_Bone".
  [[nodiscard]] std::string BoneName() const;
  /// BoneName() written over `name`, in its storage.
  void AssignBoneName(std::string& name) const;
};

/// What the builder needs of a set of cells.
class MetaballCellClusterInterface {
 public:
  using ForeachCellDeleg = std::function<void(const MetaballCell&)>;

  virtual ~MetaballCellClusterInterface() = default;
  /// Radius of cells added without one.
  [[nodiscard]] virtual float BaseRadius() const = 0;
  /// Calls `deleg` once for every cell, in the set's traversal order.
  virtual void DoForeachCell(const ForeachCellDeleg& deleg) const = 0;
  [[nodiscard]] virtual int CellCount() const = 0;
};

/// A flat list of cells in insertion order.
class MetaballCellCluster final : public MetaballCellClusterInterface {
 public:
  [[nodiscard]] float BaseRadius() const override { return _baseRadius; }
  void SetBaseRadius(float radius) { _baseRadius = radius; }
  [[nodiscard]] const glm::vec3& BaseColor() const { return _baseColor; }
  void SetBaseColor(const glm::vec3& color) { _baseColor = color; }

  void DoForeachCell(const ForeachCellDeleg& deleg) const override;
  [[nodiscard]] int CellCount() const override { return static_cast<int>(_cells.size()); }

  /// The cell at `index`; throws std::out_of_range outside 0..CellCount()-1.
  [[nodiscard]] MetaballCell& GetCell(int index) const;
  /// Position of that very cell object in the list, or -1.
  [[nodiscard]] int FindCell(const MetaballCell* cell) const;

  /// Appends a cell at `position` with `radius` (or the base radius) and `baseColor` (or the
  /// base colour), density 1, identity rotation. Refused (returns null, list unchanged) when
  /// some cell already lies closer than radius * minDistanceCoef (squared distances
  /// compared; exactly at the limit is accepted; a coefficient of 0 never refuses).
  MetaballCell* AddCell(const glm::vec3& position, float minDistanceCoef,
                        std::optional<float> radius = std::nullopt,
                        std::optional<glm::vec3> baseColor = std::nullopt,
                        std::optional<std::string> tag = std::nullopt);
  /// Removes that very cell object (does nothing when it is not in the list).
  void RemoveCell(const MetaballCell* cell);
  void ClearCells() { _cells.clear(); }

  /// The cells' positions as vector texts joined by ";" (empty for no cells).
  [[nodiscard]] std::string GetPositionsString() const;
  /// Replaces the cells with one per ";"-separated vector text, each with the base radius
  /// and colour. Blank parts are skipped. On a malformed part throws VectorTextError; the
  /// cells read before it stay.
  void ReadPositionsString(std::string_view positions);
  [[nodiscard]] static glm::vec3 ParseVector3(std::string_view data) {
    return metaball::ParseVector3(data);
  }

 private:
  std::vector<std::unique_ptr<MetaballCell>> _cells;
  float _baseRadius = 0.0f;
  glm::vec3 _baseColor{1.0f};
};

/// A cell of a tree; the root cell stands for the whole tree.
class SkinnedMetaballCell final : public MetaballCell, public MetaballCellClusterInterface {
 public:
  using ForeachSkinnedCellDeleg = std::function<void(SkinnedMetaballCell&)>;
  using ForeachConstSkinnedCellDeleg = std::function<void(const SkinnedMetaballCell&)>;

  SkinnedMetaballCell* parent = nullptr;                      ///< null for the root
  std::vector<std::unique_ptr<SkinnedMetaballCell>> children; ///< owned, in order
  std::vector<SkinnedMetaballCell*> links;                    ///< not used by the builds
  int distanceFromRoot = 0;                                   ///< the parent's + 1

  SkinnedMetaballCell() = default;
  /// Frees the subtree without recursion, however deep it is.
  ~SkinnedMetaballCell() override;
  SkinnedMetaballCell(const SkinnedMetaballCell&) = delete;
  SkinnedMetaballCell& operator=(const SkinnedMetaballCell&) = delete;

  [[nodiscard]] bool IsRoot() const { return parent == nullptr; }
  [[nodiscard]] bool IsTerminal() const { return children.empty(); }
  [[nodiscard]] bool IsBranch() const { return IsRoot() || children.size() > 1; }
  [[nodiscard]] SkinnedMetaballCell& Root();
  [[nodiscard]] const SkinnedMetaballCell& Root() const;

  /// The cell's own radius.
  [[nodiscard]] float BaseRadius() const override { return radius; }
  /// Pre-order: this cell, then each child's subtree in order.
  void DoForeachCell(const ForeachCellDeleg& deleg) const override;
  [[nodiscard]] int CellCount() const override;
  void DoForeachSkinnedCell(const ForeachSkinnedCellDeleg& deleg);
  void DoForeachSkinnedCell(const ForeachConstSkinnedCellDeleg& deleg) const;

  /// Appends a child at `position` with radius `in_radius` and this cell's colour. Refused
  /// (returns null, tree unchanged) when any cell of the whole tree lies closer than
  /// in_radius * minDistanceCoef; an accepted child gets its rotation from CalcRotation.
  /// Constant time when that limit is 0; otherwise it visits the whole tree.
  SkinnedMetaballCell* AddChild(const glm::vec3& position, float in_radius, float minDistanceCoef);
  /// Makes child `index` (below children.size()) what AddChild(position, in_radius, 0)
  /// would append, tagged `childTag`, in place: the same object, its storage and its own
  /// children kept (for a caller that refills the tree it keeps). Throws std::out_of_range
  /// for an index past the children.
  SkinnedMetaballCell& ResetChild(std::size_t index, const glm::vec3& position, float in_radius,
                                  std::optional<std::string_view> childTag = std::nullopt);

  /// Root: the shortest-arc rotation from +z to +y. Otherwise: the parent's rotation followed
  /// by the shortest arc from the parent's forward axis to the direction parent -> this cell
  /// (no turn when the two positions coincide), so the forward axis points away from the
  /// parent and the twist is carried down the tree.
  void CalcRotation();

  /// The subtree's positions in pre-order, as vector texts joined by ";".
  [[nodiscard]] std::string GetStringExpression() const;
  /// A tree from a GetStringExpression text: the first part is the root (radius `radius`,
  /// colour black), every further part a direct child of it. Blank parts are skipped; a text
  /// without any part, or with a malformed one, throws VectorTextError (no tree is made).
  [[nodiscard]] static std::unique_ptr<SkinnedMetaballCell> ConstructFromString(std::string_view data,
                                                                                float radius);
  [[nodiscard]] static glm::vec3 ParseVector3(std::string_view data) {
    return metaball::ParseVector3(data);
  }

 private:
  // What AddChild and ResetChild make of `child` below this cell.
  void Adopt(SkinnedMetaballCell& child, const glm::vec3& position, float in_radius,
             std::optional<std::string_view> childTag);
};

/// Working memory of a walk over a cell tree. A caller that analyses the same tree again
/// and again (a seed rebuilding every frame) keeps one, so that its walks allocate nothing
/// once it has grown.
struct CellTreeScratch {
  /// The cells still to visit, each with its parent's index in the walk (-1: none).
  std::vector<std::pair<const SkinnedMetaballCell*, int>> pending;
};

/// An axis-aligned box by centre and half sizes (bounds of a cell analysis, fixed bounds).
struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};  ///< half the size along each axis

  [[nodiscard]] glm::vec3 Size() const { return extents * 2.0f; }
  [[nodiscard]] static Bounds FromMinMax(const glm::vec3& lo, const glm::vec3& hi) {
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
  }
};

/// The pose of one bone of a cell analysis. Bone k stands for the k-th cell in traversal
/// order; its pose is given relative to the root (the space the cells live in) and, for
/// skeletons, relative to its parent bone.
struct BonePose {
  std::string name;                 ///< "Bone" or the cell's tag + "_Bone"
  int parent = -1;                  ///< parent bone index; -1: directly below the root
  glm::vec3 rootPosition{0.0f};     ///< position in the root's local space
  glm::quat rootRotation{1.0f, 0.0f, 0.0f, 0.0f};  ///< rotation in the root's local space
  glm::vec3 localPosition{0.0f};    ///< position relative to the parent bone (or the root)
  glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f}; ///< rotation relative to the parent bone

  /// Root space to bone space: the inverse of the bone's pose in the root's space.
  [[nodiscard]] glm::mat4 BindPose() const;
};

/// Makes the bone objects of a cell analysis. The library itself knows no scene: a scene
/// layer implements this to create one object per bone below its root object. Bones are
/// created in index order, so a parent bone always exists before its children.
class BoneFactory {
 public:
  virtual ~BoneFactory() = default;
  /// Creates bone `index` standing for `cell`: named `pose.name`, placed below the root at
  /// `pose.rootPosition` / `pose.rootRotation` with scale 1, and then, when `pose.parent`
  /// is not -1, moved below that bone keeping its pose.
  virtual void CreateBone(int index, const MetaballCell& cell, const BonePose& pose) = 0;
};

}  // namespace metaball
