// Density grid surfaces: ImplicitSurface, IncrementalModeling with its brushes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <glm/geometric.hpp>

#include "engine/physics/CollisionShape.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/WireDraw.h"
#include "engine/scene/Scene.h"
#include "metaball/MetaballBuilder.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaball {

namespace {

// Overlay colours: white for the authored bounds box, green for the outline of a brush that adds
// power, red for one that subtracts.
constexpr engine::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr engine::Color kAddColor{0.3f, 1.0f, 0.4f, 1.0f};
constexpr engine::Color kSubtractColor{1.0f, 0.3f, 0.3f, 1.0f};

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Index range [first, last] of grid points along one axis that can lie within [lo, hi];
// one cell of margin on each side keeps rounding from cutting off a point.
bool AxisRange(float lo, float hi, float origin, float cell, int count, int& first, int& last) {
  // Worked in double and widened by the margin. With origin -1, cell 0.5 and count 5, the interval
  // -0.5..0.5 gives a = 1 - 1 = 0 and b = 3 + 1 = 4, although only points 1..3 lie inside it.
  const double a = std::floor((static_cast<double>(lo) - origin) / cell) - 1.0;
  const double b = std::ceil((static_cast<double>(hi) - origin) / cell) + 1.0;
  // Clipping comes before the casts to int, so a huge or infinite bound cannot overflow them. A
  // NaN bound falls back to that end of the grid, since std::max and std::min return their first
  // argument when the comparison is false.
  const double from = std::max(0.0, a);
  const double to = std::min(count - 1.0, b);
  // Fails when the interval lies wholly beside the grid or the axis has no points; first and last
  // then keep the caller's values.
  if (!(from <= to)) return false;
  first = static_cast<int>(from);
  last = static_cast<int>(to);
  return true;
}

// The grid of a surface over `bounds`: the sizing rule, the layout, and the cell limit
// applied to the grid laid out. The rule's estimate truncates S / cell on each axis, so it
// reads 0 for bounds thinner than a cell while the grid has cells on every axis.
MetaballBuilder::SampleGrid SurfaceGrid(const Bounds& bounds, float gridSize, bool autoSize, float quality) {
  const MetaballBuilder::GridSizing sizing =
      MetaballBuilder::ApplyGridSizingRule(bounds.Size(), gridSize, autoSize, quality);
  if (!sizing.ok()) {
    MetaballBuilder::SampleGrid refused;
    refused.error = *sizing.message;
    return refused;
  }
  MetaballBuilder::SampleGrid grid = MetaballBuilder::LayOutSampleGrid(bounds.center, bounds.extents, sizing.cellSize);
  if (!grid.ok()) return grid;
  // n points along an axis bound n - 1 cells, so 11 x 11 x 11 points make 1000 cells. The 64-bit
  // first factor makes the whole product 64-bit, so a grid far over the limit is still counted
  // correctly.
  const std::int64_t cells = std::int64_t{grid.countX - 1} * (grid.countY - 1) * (grid.countZ - 1);
  if (cells > MetaballBuilder::MaxGridCellCount()) {
    grid.error = "Too many grid cells for building mesh (" + std::to_string(cells) + " > " +
                 std::to_string(MetaballBuilder::MaxGridCellCount()) +
                 " ).\nMake the area smaller or set larger (ImplicitSurface.gridSize)";
  }
  return grid;
}

}  // namespace

// ---------------------------------------------------------------- ImplicitSurface

engine::MeshHolder* ImplicitSurface::MeshHolderRef() {
  if (meshHolder == nullptr) meshHolder = GetComponent<engine::MeshHolder>();
  return meshHolder;
}

// Being const, this does no lookup: the result is null until the field has been set or
// MeshHolderRef has found a holder.
const engine::Mesh* ImplicitSurface::GetMesh() const {
  return meshHolder != nullptr ? meshHolder->GetMesh() : nullptr;
}

// Without a holder the mesh is dropped silently; BuildMesh reports that case itself before it
// builds.
void ImplicitSurface::SetMesh(engine::MeshRef mesh) {
  if (MeshHolderRef() != nullptr) meshHolder->SetMesh(std::move(mesh));
}

bool ImplicitSurface::ResetMaps() {
  // The raw gridSize: a zero or negative size is refused rather than replaced.
  const MetaballBuilder::SampleGrid grid = SurfaceGrid(fixedBounds.ToBounds(), gridSize, bAutoGridSize, autoGridQuarity);
  _builtLayers.valid = false;  // new maps: the next build is a whole one
  // A refusal empties every map and leaves the dirty flag set, so the next build comes back here
  // and picks up corrected bounds or cell size.
  if (!grid.ok()) {
    _positionMap.clear();
    gridAxes_ = GridAxes{};
    _powerMap.clear();
    _powerMapMask.clear();
    _countX = _countY = _countZ = 0;
    _bMapsDirty = true;
    SetBuildOutcome(grid.error);
    return false;
  }
  _countX = grid.countX;
  _countY = grid.countY;
  _countZ = grid.countZ;
  gridOrigin_ = grid.origin;
  gridCell_ = grid.cellSize;
  // The builds read the grid's points off its axes; the brushes read the same points from
  // the map.
  gridAxes_ = GridAxes::Regular(_countX, _countY, _countZ, grid.origin, glm::vec3(grid.cellSize));
  const auto n = static_cast<std::size_t>(grid.PointCount());
  _positionMap.assign(n, glm::vec3(0.0f));
  _powerMap.assign(n, 0.0f);
  _powerMapMask.assign(n, 0.0f);
  const float A = grid.cellSize;
  // i advances with x fastest, then y, then z, so point (x, y, z) sits at x + y * _countX + z *
  // _countX * _countY. Brush::Apply computes the same index and relies on this order.
  std::size_t i = 0;
  for (int z = 0; z < _countZ; ++z)
    for (int y = 0; y < _countY; ++y)
      for (int x = 0; x < _countX; ++x, ++i) {
        // Each point is computed from its index rather than by adding A repeatedly, so rounding
        // errors do not pile up across the grid.
        _positionMap[i] = grid.origin + glm::vec3(static_cast<float>(x) * A, static_cast<float>(y) * A,
                                                  static_cast<float>(z) * A);
        // Strokes multiply their result by this mask, which holds the outermost points at zero
        // power however often they are painted. A 5 x 5 x 5 grid has 27 paintable points inside
        // and 98 fixed ones around them.
        const bool border = x == 0 || x == _countX - 1 || y == 0 || y == _countY - 1 || z == 0 || z == _countZ - 1;
        _powerMapMask[i] = border ? 0.0f : 1.0f;
      }
  // Runs after all three maps and the counts are set, because an override may replay strokes that
  // read them.
  InitializePowerMap();
  _bMapsDirty = false;
  return true;
}

// The layer range is ignored for a whole build, so an empty one is passed.
void ImplicitSurface::CreateMesh() { BuildMesh(false, 0, -1); }

void ImplicitSurface::UpdateMesh(int firstZ, int lastZ) { BuildMesh(true, firstZ, lastZ); }

// Both entry points end here: lay out the grid if needed, find the holder, update or create the
// mesh in built_, swap it into view, then pass it to the collider and holder. An early return
// leaves the shown mesh as it was.
void ImplicitSurface::BuildMesh(bool partial, int firstZ, int lastZ) {
  // ResetMaps has already recorded its message when it fails. When it succeeds it has also
  // invalidated _builtLayers, so even a partial request becomes a whole build.
  if (_bMapsDirty && !ResetMaps()) return;
  if (MeshHolderRef() == nullptr) {
    SetBuildOutcome("ImplicitSurface on \"" + Object().Name() + "\": no meshHolder set or found on the object");
    return;
  }
  glm::vec3 uDir, vDir, offset;
  GetUVBaseVector(uDir, vDir, offset);
  // Only a build of the same grid with the same parameters can be updated. The update
  // reads the shown mesh while it writes the other one.
  const bool reusable = partial && _builtLayers.valid && shown_ != nullptr && builtReverse_ == bReverse &&
                        builtThreshold_ == powerThreshold && builtU_ == uDir && builtV_ == vDir &&
                        builtOffset_ == offset;
  const MetaballBuilder& builder = MetaballBuilder::Instance();
  if (reusable) {
    const ImplicitSurfaceMeshView previous{shown_->positions, shown_->normals, shown_->uvs, shown_->indices};
    builder.UpdateImplicitSurfaceMesh(built_, gridAxes_, _powerMap, bReverse, powerThreshold, uDir, vDir, offset,
                                      previous, firstZ, lastZ, _builtLayers);
    // The update may still end up redoing every layer; only one that redid fewer counts as
    // partial.
    if (_builtLayers.redoneLayers < _countZ) ++partialRemeshes_;
  } else {
    builder.CreateImplicitSurfaceMesh(built_, gridAxes_, _powerMap, bReverse, powerThreshold, uDir, vDir, offset,
                                      _builtLayers);
  }
  // From here on built_ holds the previous arrays, so the collider and the holder must be fed from
  // the shown mesh.
  const engine::Mesh& shown = ShowBuilt();
  // Remembered for the reuse test above: a change to any of these affects layers outside the
  // stroke's range, so the next build must be a whole one.
  builtReverse_ = bReverse;
  builtThreshold_ = powerThreshold;
  builtU_ = uDir;
  builtV_ = vDir;
  builtOffset_ = offset;
  if (meshCollisionShape != nullptr) {
    // The collider follows the surface; with no surface it is switched off.
    const bool any = !shown.indices.empty();
    if (any) meshCollisionShape->SetMesh(shown.positions, shown.indices);
    meshCollisionShape->SetEnabled(any);
  }
  // The shown mesh object stays the same between builds, so the holder needs it only the first
  // time or after something else was put there.
  if (meshHolder->GetMesh() != &shown) SetMesh(shown_);
  SetBuildOutcome(std::nullopt);
}

void ImplicitSurface::DrawAuthoring() {
  if (engine::WireDraw* wire = engine::FindWireDraw(GetScene()))
    wire->Box(fixedBounds.center + GetTransform().Position(), fixedBounds.size, kWhite);
}

// ---------------------------------------------------------------- brushes

IncrementalModeling::Brush::Brush(Shape shape_, const glm::mat4& invTransform_, float fadeRadius_,
                                  float powerScale_, float sphereRadius_, const glm::vec3& boxExtents_)
    : fadeRadius(fadeRadius_),
      powerScale(powerScale_),
      invTransform(invTransform_),
      sphereRadius(sphereRadius_),
      boxExtents(boxExtents_),
      shape(shape_) {}

IncrementalModeling::Brush::LayerRange IncrementalModeling::Brush::Draw(IncrementalModeling& model) const {
  return Apply(model._positionMap, model._powerMap, model._powerMapMask, model._countX, model._countY, model._countZ,
        model.GridOrigin(), model.GridCell());
}

static bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

engine::Status IncrementalModeling::Brush::Check() const {
  if (shape != Shape::sphere && shape != Shape::box)
    return engine::Error{"unknown brush shape " + std::to_string(static_cast<int>(shape))};
  if (!Finite(invTransform)) return engine::Error{"the brush transform is not finite"};
  // Inverting a singular matrix divides by a zero determinant and yields infinities or NaNs, which
  // this catches. Reach needs the inverse to bring the brush's corners into surface space.
  if (!Finite(glm::inverse(invTransform)))
    return engine::Error{"the brush transform has no finite inverse (scaled to 0 on an axis?)"};
  if (!std::isfinite(fadeRadius) || !std::isfinite(powerScale) || !std::isfinite(sphereRadius) ||
      !std::isfinite(boxExtents.x) || !std::isfinite(boxExtents.y) || !std::isfinite(boxExtents.z))
    return engine::Error{"the radius, extents, fade and power of a brush must be finite"};
  return {};
}

// The stroke at one grid point. A distance that is not a number leaves the point alone.
static inline void StrokePoint(const IncrementalModeling::Brush& b, const glm::vec3& position, float& power,
                               float mask) {
  using Shape = IncrementalModeling::Brush::Shape;
  // From here on distances are in the brush's own space, so a scaled or rotated brush needs no
  // special handling.
  const glm::vec3 p = glm::vec3(b.invTransform * glm::vec4(position, 1.0f));
  if (b.shape == Shape::sphere) {
    const float d = glm::length(p);
    if (!(d < b.sphereRadius)) return;
    // The weight climbs from 0 at the rim to 1 at fadeRadius inside it. With radius 1, fade 0.25
    // and d = 0.9 it is 0.4, so power 0.3 with scale 1 becomes 0.7. A hard brush skips the
    // division.
    const float w = b.fadeRadius > 0.0f ? Clamp01((b.sphereRadius - d) / b.fadeRadius) : 1.0f;
    // Clamping loses information: 0.8 plus 1 is stored as 1, and taking 1 away again gives 0, not
    // 0.8. An opposite stroke therefore cannot serve as an undo.
    power = Clamp01(power + w * b.powerScale) * mask;
  } else if (b.shape == Shape::box) {
    float w = 1.0f;
    for (int a = 0; a < 3; ++a) {
      const float q = std::abs(p[a]);
      if (!(q < b.boxExtents[a])) return;
      // The axis weights multiply, so edges and corners fade faster than faces. With extents 1 and
      // fade 0.5, the point (0.75, 0.75, 0) gets 0.5 * 0.5 * 1 = 0.25.
      if (b.fadeRadius > 0.0f) w *= Clamp01((b.boxExtents[a] - q) / b.fadeRadius);
    }
    if (w > 0.0f) power = Clamp01(power + w * b.powerScale) * mask;
  }
}

void IncrementalModeling::Brush::ApplyEverywhere(std::span<const glm::vec3> positions, std::span<float> power,
                                                 std::span<const float> mask) const {
  if (power.size() != positions.size() || mask.size() != positions.size()) return;
  for (std::size_t i = 0; i < positions.size(); ++i) StrokePoint(*this, positions[i], power[i], mask[i]);
}

GridBox IncrementalModeling::Brush::Reach(int countX, int countY, int countZ, const glm::vec3& O, float A) const {
  // Only the grid points inside the brush's box (in the surface's space) can change. The
  // grid is regular, so that box maps to an index range.
  if (!Check() || !(A > 0.0f)) return {};
  const glm::vec3 reach = shape == Shape::sphere ? glm::vec3(sphereRadius) : boxExtents;
  // invTransform leads from surface to brush space, so its inverse carries the brush's corners
  // back to the surface.
  const glm::mat4 toSurface = glm::inverse(invTransform);
  glm::vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
  // Each bit of corner picks the sign on one axis; 5 (binary 101) is +x, -y, +z. The transformed
  // corners bound the whole brush: a box of extents 1 turned 45 degrees about z reaches about 1.41
  // in x and y.
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 local((corner & 1) ? reach.x : -reach.x, (corner & 2) ? reach.y : -reach.y,
                          (corner & 4) ? reach.z : -reach.z);
    const glm::vec3 p = glm::vec3(toSurface * glm::vec4(local, 1.0f));
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  GridBox box;
  if (!AxisRange(lo.x, hi.x, O.x, A, countX, box.x0, box.x1) || !AxisRange(lo.y, hi.y, O.y, A, countY, box.y0, box.y1) ||
      !AxisRange(lo.z, hi.z, O.z, A, countZ, box.z0, box.z1))
    return {};  // misses the grid
  return box;
}

IncrementalModeling::Brush::LayerRange IncrementalModeling::Brush::Apply(
    std::span<const glm::vec3> positions, std::span<float> power, std::span<const float> mask, int countX,
    int countY, int countZ, const glm::vec3& O, float A) const {
  if (!Check()) return {};
  // Negative counts are treated as 0, since converting them directly would wrap to huge sizes.
  const std::size_t n = static_cast<std::size_t>(std::max(countX, 0)) * static_cast<std::size_t>(std::max(countY, 0)) *
                        static_cast<std::size_t>(std::max(countZ, 0));
  if (positions.empty() || positions.size() != n || power.size() != n || mask.size() != n) return {};
  if (!(A > 0.0f)) {  // not a regular grid: no shortcut
    ApplyEverywhere(positions, power, mask);
    return {0, countZ - 1};
  }
  const GridBox box = Reach(countX, countY, countZ, O, A);
  // The box may hold points the brush does not cover, such as the corners around a sphere;
  // StrokePoint makes the final decision for each.
  if (box.Empty()) return {};
  const std::size_t nx = static_cast<std::size_t>(countX);
  const std::size_t nxy = nx * static_cast<std::size_t>(countY);
  for (int z = box.z0; z <= box.z1; ++z)
    for (int y = box.y0; y <= box.y1; ++y) {
      // Index of the row's first point. With countX 5 and countY 4, y = 2 and z = 1 give 10 + 20 =
      // 30.
      const std::size_t row = static_cast<std::size_t>(y) * nx + static_cast<std::size_t>(z) * nxy;
      for (int x = box.x0; x <= box.x1; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x);
        StrokePoint(*this, positions[i], power[i], mask[i]);
      }
    }
  // These are the layers visited, margin included, so the range may be wider than what changed but
  // misses no changed layer.
  return {box.z0, box.z1};
}

// ---------------------------------------------------------------- brush components

void IMBrush::Draw() {
  if (im == nullptr) im = Object().GetComponentInParent<IncrementalModeling>();
  if (im == nullptr) {
    GetScene().GetLog().Error("no IncrementalModeling component for this brush found in hierarchy.");
    return;
  }
  DoDraw();
}

void IMBrush::OnLateFrameStep() {
  if (engine::FindWireDraw(GetScene()) != nullptr) DrawOutline();
}

void IMBrushSphere::DoDraw() { im->AddSphere(GetTransform(), radius, PowerScale(), fadeRadius); }

void IMBrushSphere::DrawOutline() {
  // The outline is given in brush space and placed by the object's matrix, so it shows the
  // object's scale and rotation too.
  if (engine::WireDraw* wire = engine::FindWireDraw(GetScene()))
    wire->Sphere(glm::vec3(0.0f), radius, bSubtract ? kSubtractColor : kAddColor, GetTransform().LocalToWorld());
}

void IMBrushBox::DoDraw() { im->AddBox(GetTransform(), extents, PowerScale(), fadeRadius); }

void IMBrushBox::DrawOutline() {
  // extents are half sizes, as in the stroke's test, while the wire box takes full ones: extents
  // of 1 draw a box 2 wide.
  if (engine::WireDraw* wire = engine::FindWireDraw(GetScene()))
    wire->Box(glm::vec3(0.0f), extents * 2.0f, bSubtract ? kSubtractColor : kAddColor, GetTransform().LocalToWorld());
}

}  // namespace metaball
