// IncrementalModeling: strokes, their history, and undo and redo by steps.
//
// A step saves the powers of the 8 x 8 x 8 blocks of grid points it changes, each block
// once, before the first change to it. Writing them back undoes the step exactly; applying
// the step's strokes again to that state redoes it exactly, since a stroke's result depends
// only on the powers it starts from (every stroke ends with the raise a mesh build would
// make, so no build in between changes what the next stroke finds).

#include <algorithm>
#include <string>

#include "engine/scene/Scene.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaball {

namespace {

constexpr int kBlock = 8;  // grid points per block edge

// A range with first > last counts as empty and yields the other one; {1, 2} and {8, 9} give {1,
// 9}, gap included.
IncrementalModeling::Brush::LayerRange Union(IncrementalModeling::Brush::LayerRange a,
                                             IncrementalModeling::Brush::LayerRange b) {
  if (a.first > a.last) return b;
  if (b.first > b.last) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

}  // namespace

// Capacity is what the vectors really occupy. The result must be the same when a step is dropped
// as when EndGesture added it, or undoBytes_ drifts.
std::size_t IncrementalModeling::UndoStep::Bytes() const {
  return strokes.capacity() * sizeof(Brush) + blocks.capacity() * sizeof(std::uint32_t) +
         before.capacity() * sizeof(float);
}

// ---------------------------------------------------------------- strokes

bool IncrementalModeling::Refuse(const engine::Status& checked) {
  GetScene().GetLog().Error("MetaballError : IncrementalModeling on \"" + Object().Name() +
                            "\": stroke refused: " + checked.error().message);
  return false;
}

bool IncrementalModeling::AddStroke(const Brush& brush) { return AddStrokes(std::span<const Brush>(&brush, 1)); }

bool IncrementalModeling::AddStrokes(std::span<const Brush> brushes) {
  // The whole batch is checked before anything is drawn, so one bad brush refuses all of them and
  // leaves the grid and history untouched.
  for (const Brush& brush : brushes)
    if (engine::Status checked = brush.Check(); !checked) return Refuse(checked);
  if (_bMapsDirty && !ResetMaps()) {
    // No grid to draw on: the strokes take effect through the history once there is one.
    if (bSaveBrushHistory) _brushHistory.insert(_brushHistory.end(), brushes.begin(), brushes.end());
    // These strokes belong to no step. Undo trims strokes from the end of _brushHistory, so older
    // steps kept here would trim the wrong ones.
    SetHistoryFloor();
    return true;
  }
  // Inside a gesture the caller has opened, the strokes join its step; otherwise this call becomes
  // one undo step of its own.
  const bool ownStep = !gestureOpen_;
  if (ownStep) BeginGesture();
  Brush::LayerRange changed;
  for (const Brush& brush : brushes) changed = Union(changed, ApplyStroke(brush, bSaveBrushHistory));
  if (ownStep) EndGesture();
  UpdateMesh(changed.first, changed.last);
  return true;
}

void IncrementalModeling::AddSphere(const engine::Transform& brushTransform, float radius, float powerScale,
                                    float fadeRadius) {
  // Read right to left: from this object's local space to world space, then into the brush's local
  // space.
  const glm::mat4 inv = brushTransform.WorldToLocal() * GetTransform().LocalToWorld();
  AddStroke(Brush(Brush::Shape::sphere, inv, fadeRadius, powerScale, radius, glm::vec3(1.0f)));
}

void IncrementalModeling::AddBox(const engine::Transform& brushTransform, const glm::vec3& extents,
                                 float powerScale, float fadeRadius) {
  const glm::mat4 inv = brushTransform.WorldToLocal() * GetTransform().LocalToWorld();
  AddStroke(Brush(Brush::Shape::box, inv, fadeRadius, powerScale, 1.0f, extents));
}

// With `record` false the powers change but no history does; Redo relies on this because its step
// already holds the strokes and saved blocks.
IncrementalModeling::Brush::LayerRange IncrementalModeling::ApplyStroke(const Brush& brush, bool record) {
  const GridBox reach = brush.Reach(_countX, _countY, _countZ, GridOrigin(), GridCell());
  if (record) {
    ForgetRedo();
    // Must come before Draw, which overwrites the powers to be saved. Undo is exact only if
    // `reach` covers each point that Draw changes.
    SaveBlocks(reach);
    open_.strokes.push_back(brush);
    _brushHistory.push_back(brush);
  }
  const Brush::LayerRange changed = brush.Draw(*this);
  RaiseAtThreshold(reach);
  if (record) open_.layers = Union(open_.layers, changed);
  return changed;
}

// Lifts powers lying less than 0.001 above the threshold, or exactly on it: with a threshold of
// 0.5, 0.5004 becomes 0.501 while 0.4999 stays. Box bounds are inclusive, and repeating the call
// changes nothing further.
void IncrementalModeling::RaiseAtThreshold(const GridBox& box) {
  // The same single-precision test and value as the classification of a mesh build.
  const float raised = powerThreshold + 0.001f;
  const std::size_t nx = static_cast<std::size_t>(_countX), nxy = nx * static_cast<std::size_t>(_countY);
  for (int z = box.z0; z <= box.z1; ++z)
    for (int y = box.y0; y <= box.y1; ++y) {
      float* row = _powerMap.data() + static_cast<std::size_t>(z) * nxy + static_cast<std::size_t>(y) * nx;
      for (int x = box.x0; x <= box.x1; ++x) {
        const float v = row[x] - powerThreshold;
        if (v >= 0.0f && v < 0.001f) row[x] = raised;
      }
    }
}

void IncrementalModeling::InitializePowerMap() {
  EndGesture();
  // On an unchanged grid the undo steps survive, since their block numbers and point order still
  // fit.
  const bool sameLayout = layoutX_ == _countX && layoutY_ == _countY && layoutZ_ == _countZ &&
                          layoutOrigin_ == GridOrigin() && layoutCell_ == GridCell();
  if (!sameLayout) {
    // Saved blocks of another grid mean nothing here.
    SetHistoryFloor();
    layoutX_ = _countX;
    layoutY_ = _countY;
    layoutZ_ = _countZ;
    layoutOrigin_ = GridOrigin();
    layoutCell_ = GridCell();
    // Rounds up, so a partial block at the far edge counts: 65 points give (65 + 7) / 8 = 9
    // blocks, the last one a single point wide.
    blocksX_ = (_countX + kBlock - 1) / kBlock;
    blocksY_ = (_countY + kBlock - 1) / kBlock;
    blocksZ_ = (_countZ + kBlock - 1) / kBlock;
    blockStamp_.assign(static_cast<std::size_t>(blocksX_) * blocksY_ * blocksZ_, 0);
  }
  RaiseAtThreshold({0, _countX - 1, 0, _countY - 1, 0, _countZ - 1});
  // Replays the strokes in their original order, each followed by its raise as in ApplyStroke.
  // Recording them here would append to the very list being walked.
  for (const Brush& brush : _brushHistory) {
    brush.Draw(*this);
    RaiseAtThreshold(brush.Reach(_countX, _countY, _countZ, GridOrigin(), GridCell()));
  }
}

void IncrementalModeling::Rebuild() {
  if (ResetMaps()) CreateMesh();
}

// ---------------------------------------------------------------- steps

void IncrementalModeling::BeginGesture() {
  if (gestureOpen_) return;
  gestureOpen_ = true;
  open_ = UndoStep();
  // A new serial makes all stamps of earlier steps stale at once, without clearing the array. Zero
  // is reserved for blocks never saved.
  if (++stepSerial_ == 0) {  // the stamps wrapped around: none may look saved
    std::fill(blockStamp_.begin(), blockStamp_.end(), 0u);
    stepSerial_ = 1;
  }
}

void IncrementalModeling::EndGesture() {
  if (!gestureOpen_) return;
  gestureOpen_ = false;
  // A gesture without strokes leaves no step, so Undo never spends a call on nothing.
  if (open_.strokes.empty()) return;
  // Measured before the move, which would leave the vectors without their storage.
  undoBytes_ += open_.Bytes();
  undo_.push_back(std::move(open_));
  open_ = UndoStep();
  ForgetOldSteps();
}

// Inverse of the numbering in SaveBlocks. With 3 x 2 blocks per layer, block 11 is bx = 11 % 3 =
// 2, by = 11 / 3 % 2 = 1, bz = 11 / 6 = 1. Bounds are inclusive and cut at the grid's edge: with
// 20 points in x, bx = 2 covers 16 to 19.
GridBox IncrementalModeling::BlockPoints(std::uint32_t block) const {
  const int bx = static_cast<int>(block % static_cast<std::uint32_t>(blocksX_));
  const int by = static_cast<int>(block / static_cast<std::uint32_t>(blocksX_) % static_cast<std::uint32_t>(blocksY_));
  const int bz = static_cast<int>(block / (static_cast<std::uint32_t>(blocksX_) * static_cast<std::uint32_t>(blocksY_)));
  return {bx * kBlock, std::min(bx * kBlock + kBlock, _countX) - 1, by * kBlock, std::min(by * kBlock + kBlock, _countY) - 1,
          bz * kBlock, std::min(bz * kBlock + kBlock, _countZ) - 1};
}

// Calls `f(power)` for each grid point of `box`, x fastest.
template <class F>
static void ForEachPoint(std::vector<float>& power, int countX, int countY, const GridBox& box, F&& f) {
  const std::size_t nx = static_cast<std::size_t>(countX), nxy = nx * static_cast<std::size_t>(countY);
  for (int z = box.z0; z <= box.z1; ++z)
    for (int y = box.y0; y <= box.y1; ++y) {
      float* row = power.data() + static_cast<std::size_t>(z) * nxy + static_cast<std::size_t>(y) * nx;
      for (int x = box.x0; x <= box.x1; ++x) f(row[x]);
    }
}

// Saves whole blocks even where the reach only touches them: x from 5 to 17 takes blocks 0, 1 and
// 2.
void IncrementalModeling::SaveBlocks(const GridBox& reach) {
  if (!gestureOpen_ || reach.Empty()) return;
  for (int bz = reach.z0 / kBlock; bz <= reach.z1 / kBlock; ++bz)
    for (int by = reach.y0 / kBlock; by <= reach.y1 / kBlock; ++by)
      for (int bx = reach.x0 / kBlock; bx <= reach.x1 / kBlock; ++bx) {
        const auto block = static_cast<std::uint32_t>(bx + blocksX_ * (by + blocksY_ * bz));
        // Already saved in this step. A second copy would hold powers from the middle of the step,
        // and RestoreBlocks would write it last.
        if (blockStamp_[block] == stepSerial_) continue;
        blockStamp_[block] = stepSerial_;
        const GridBox points = BlockPoints(block);
        open_.blocks.push_back(block);
        ForEachPoint(_powerMap, _countX, _countY, points, [&](float& p) { open_.before.push_back(p); });
      }
}

// `before` has no offsets per block, so blocks and points must be walked in exactly the order
// SaveBlocks used, on the same grid layout.
void IncrementalModeling::RestoreBlocks(const UndoStep& step) {
  const float* saved = step.before.data();
  for (std::uint32_t block : step.blocks)
    ForEachPoint(_powerMap, _countX, _countY, BlockPoints(block), [&](float& p) { p = *saved++; });
}

bool IncrementalModeling::Undo() {
  // Closes a gesture still in progress, so its strokes so far are what gets undone.
  EndGesture();
  if (undo_.empty()) return false;
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  RestoreBlocks(step);
  // The newest step's strokes are the last ones in the list; the min keeps the unsigned
  // subtraction from wrapping.
  _brushHistory.resize(_brushHistory.size() - std::min(step.strokes.size(), _brushHistory.size()));
  const Brush::LayerRange changed = step.layers;
  // The step keeps its saved blocks for a later undo, so its bytes stay counted in undoBytes_.
  redo_.push_back(std::move(step));
  UpdateMesh(changed.first, changed.last);
  return true;
}

bool IncrementalModeling::Redo() {
  EndGesture();
  if (redo_.empty()) return false;
  UndoStep step = std::move(redo_.back());
  redo_.pop_back();
  Brush::LayerRange changed;
  for (const Brush& brush : step.strokes) {
    // Recording would call ForgetRedo and throw away the steps still waiting to be redone.
    changed = Union(changed, ApplyStroke(brush, false));
    _brushHistory.push_back(brush);
  }
  undo_.push_back(std::move(step));
  UpdateMesh(changed.first, changed.last);
  return true;
}

void IncrementalModeling::ForgetRedo() {
  for (const UndoStep& step : redo_) undoBytes_ -= step.Bytes();
  redo_.clear();
}

// Drops the oldest steps first. Their strokes stay in _brushHistory, so they can no longer be
// undone but are still replayed.
void IncrementalModeling::ForgetOldSteps() {
  // The limit is in units of 2^20 bytes: 64 gives 67108864. Negative values count as 0, which
  // still keeps one step.
  const std::size_t limit = static_cast<std::size_t>(std::max(undoMemoryLimit, 0)) << 20;
  // The newest step stays: one step holds at most one copy of the grid.
  while (undoBytes_ > limit && undo_.size() > 1) {
    undoBytes_ -= undo_.front().Bytes();
    undo_.pop_front();
  }
}

void IncrementalModeling::SetHistoryFloor() {
  // Closed first, so that an open step is cleared with the others instead of being pushed after
  // the floor is set.
  EndGesture();
  undo_.clear();
  redo_.clear();
  undoBytes_ = 0;
}

void IncrementalModeling::ClearHistory() {
  SetHistoryFloor();
  _brushHistory.clear();
}

// Splits the strokes into those no step can undo and the steps themselves. With 10 strokes, steps
// of 3 and 2 and an open one of 1, floor is 10 - 6 = 4, so the first four go to `start`. Undone
// steps are left out.
SculptHistory IncrementalModeling::History() const {
  SculptHistory history;
  std::size_t inSteps = open_.strokes.size();
  for (const UndoStep& step : undo_) inSteps += step.strokes.size();
  const std::size_t floor = _brushHistory.size() - std::min(inSteps, _brushHistory.size());
  history.start.assign(_brushHistory.begin(), _brushHistory.begin() + static_cast<std::ptrdiff_t>(floor));
  for (const UndoStep& step : undo_) history.steps.push_back(step.strokes);
  if (!open_.strokes.empty()) history.steps.push_back(open_.strokes);
  return history;
}

engine::Status IncrementalModeling::LoadHistory(const SculptHistory& history) {
  const auto check = [](const std::vector<Brush>& strokes, const std::string& where) -> engine::Status {
    for (std::size_t i = 0; i < strokes.size(); ++i)
      if (engine::Status checked = strokes[i].Check(); !checked)
        return engine::Error{where + "[" + std::to_string(i) + "]: " + checked.error().message};
    return {};
  };
  // Everything is checked before ClearHistory, so a refused history leaves the current one in
  // place.
  if (engine::Status checked = check(history.start, "start"); !checked) return checked;
  for (std::size_t k = 0; k < history.steps.size(); ++k)
    if (engine::Status checked = check(history.steps[k], "steps[" + std::to_string(k) + "]"); !checked)
      return checked;

  ClearHistory();
  _brushHistory = history.start;  // replayed by ResetMaps as the floor
  if (!ResetMaps()) return engine::Error{ErrorMessage()};
  for (const std::vector<Brush>& step : history.steps) {
    // Drawing step by step saves the blocks anew, which makes the loaded steps undoable; the
    // memory limit may still drop the oldest.
    BeginGesture();
    for (const Brush& brush : step) ApplyStroke(brush, bSaveBrushHistory);
    EndGesture();
  }
  CreateMesh();
  return {};
}

}  // namespace metaball
