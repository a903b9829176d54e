// The metaball build: the power function, the grid sizing rule, the sample grid and
// BuildMetaballMesh.
//
// The power of the balls is summed one layer of grid points at a time, just ahead of the
// polygonisation that consumes it (see detail/Polygonize.h), so a build keeps four layers
// of powers (and of colours and weights when asked for) instead of the whole grid. Every
// point still receives its balls' contributions in array order, so the sums are the same
// as those of a whole-grid pass.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include "metaball/MetaballBuilder.h"
#include "metaball/detail/Classify.h"
#include "metaball/detail/MeshArrays.h"
#include "metaball/detail/MetaballWorkspace.h"
#include "metaball/detail/Polygonize.h"
#include "metaball/detail/Slabs.h"
#include "metaball/detail/ThreadPool.h"

namespace metaball {

namespace {

using detail::BallRange;
using detail::EdgeEnds;
using detail::MetaballWorkspace;
using detail::ThreadScratch;
using detail::WorkingWeights;
using PointInfo = MetaballBuilder::MetaballPointInfo;

// The power of a ball at squared distance `distanceSq` from its centre. The one formula
// both CalcPower and the grid accumulation use.
inline float BallPower(float distanceSq, float radius, float density) {
  const float d = std::sqrt(distanceSq) / radius;
  const float falloff = (1.0f - d) * (1.0f - d);
  return d > 1.0f ? 0.0f : (falloff > 0.0f ? falloff : 0.0f) * density;
}

bool IsFinite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// "%.7G": seven significant digits, exponent form for large values (1E+12).
std::string FormatGeneral(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7G", value);
  return text;
}

std::string FormatVector(const glm::vec3& v) {
  return FormatGeneral(v.x) + ", " + FormatGeneral(v.y) + ", " + FormatGeneral(v.z);
}

std::string InvalidCellSizeMessage(float cellSize) {
  return "Invalid grid cell size for building mesh (" + FormatGeneral(cellSize) +
         "): it must be a positive finite number.";
}

// Grid range [max(0, B + floor(lo)), min(count - 1, B + ceil(hi))] along one axis, with the
// rounding done in double so that far-away balls cannot overflow an int.
bool AxisRange(float lo, float hi, int half, int count, int& first, int& last) {
  if (std::isnan(lo) || std::isnan(hi)) return false;
  const double a = std::max(0.0, half + std::floor(static_cast<double>(lo)));
  const double b = std::min(count - 1.0, half + std::ceil(static_cast<double>(hi)));
  if (a > b) return false;
  first = static_cast<int>(a);
  last = static_cast<int>(b);
  return true;
}

// The balls that reach the grid, with their ranges, into `balls`.
void BallRanges(std::span<const PointInfo> points, const glm::vec3& center, const MetaballBuilder::SampleGrid& grid,
                std::vector<BallRange>& balls) {
  const float A = grid.cellSize;
  balls.clear();
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PointInfo& p = points[k];
    if (!IsFinite(p.center) || !std::isfinite(p.radius) || !std::isfinite(p.density) ||
        !(p.radius > 0.0f) || p.density == 0.0f) {
      continue;  // adds nothing to any point
    }
    BallRange b{p.center, p.radius, p.density, p.baseColor, static_cast<std::int32_t>(k), 0, 0, 0,
                0,        0,        0};
    const glm::vec3 rel = p.center - center;
    if (AxisRange((rel.x - p.radius) / A, (rel.x + p.radius) / A, grid.countX / 2, grid.countX,
                  b.x0, b.x1) &&
        AxisRange((rel.y - p.radius) / A, (rel.y + p.radius) / A, grid.countY / 2, grid.countY,
                  b.y0, b.y1) &&
        AxisRange((rel.z - p.radius) / A, (rel.z + p.radius) / A, grid.countZ / 2, grid.countZ,
                  b.z0, b.z1)) {
      balls.push_back(b);
    }
  }
}

// The balls by the first layer they reach, in the order of `balls` within a layer: the balls
// whose ranges start at layer z are arrivals[arrivalStart[z]..arrivalStart[z+1]).
void Arrivals(const std::vector<BallRange>& balls, int countZ, std::vector<std::int32_t>& arrivalStart,
              std::vector<std::int32_t>& arrivals) {
  arrivalStart.assign(static_cast<std::size_t>(countZ) + 1, 0);
  for (const BallRange& b : balls) ++arrivalStart[static_cast<std::size_t>(b.z0) + 1];
  for (std::size_t z = 1; z < arrivalStart.size(); ++z) arrivalStart[z] += arrivalStart[z - 1];
  arrivals.resize(balls.size());
  // Each ball into its layer's run, moving the run's start along; the starts shifted back after.
  for (std::size_t k = 0; k < balls.size(); ++k) {
    std::int32_t& start = arrivalStart[static_cast<std::size_t>(balls[k].z0)];
    arrivals[static_cast<std::size_t>(start++)] = static_cast<std::int32_t>(k);
  }
  for (std::size_t z = arrivalStart.size() - 1; z > 0; --z) arrivalStart[z] = arrivalStart[z - 1];
  arrivalStart[0] = 0;
}

// The positions of the grid's points along one axis, into `p`.
void AxisPositions(float origin, float cellSize, int count, std::vector<float>& p) {
  p.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) p[static_cast<std::size_t>(i)] = origin + static_cast<float>(i) * cellSize;
}

// The summed power of the balls on the sample grid, a ring of four layers at a time;
// with kColor and kSkin also the power-weighted colours and the working weights. It reads
// the balls and the axis positions from the build's workspace and sums into one thread's
// layers there.
template <bool kColor, bool kSkin>
class MetaballField {
 public:
  int nx, ny, nz;

  MetaballField(const MetaballBuilder::SampleGrid& grid, const MetaballWorkspace& workspace, float threshold,
                ThreadScratch& layers)
      : nx(grid.countX),
        ny(grid.countY),
        nz(grid.countZ),
        balls_(workspace.balls),
        arrivalStart_(workspace.arrivalStart),
        arrivals_(workspace.arrivals),
        active_(layers.activeBalls),
        merged_(layers.mergedBalls),
        finiteColors_(workspace.finiteColors),
        rowPowers_(layers.rowPowers),
        threshold_(threshold),
        layer_(static_cast<std::size_t>(nx) * ny),
        originX_(grid.origin.x),
        inverseCellSize_(1.0 / grid.cellSize),
        // Spare cells around a chord: one for truncating toward zero instead of rounding
        // outward, one more, and as many as the rounding of the float grid positions (a few
        // units in the last place of the largest coordinate) may shift a point.
        chordMargin_(2.0 + std::ceil((std::abs(static_cast<double>(grid.origin.x)) +
                                      static_cast<double>(grid.countX) * grid.cellSize) *
                                     2.4e-7 / grid.cellSize)),
        px_(workspace.axisX.data()),
        py_(workspace.axisY.data()),
        pz_(workspace.axisZ.data()),
        power_(Ring(layers.power)) {
    if constexpr (kColor) {
      color_ = Ring(layers.color);
      if (rowPowers_.size() < static_cast<std::size_t>(nx)) rowPowers_.resize(static_cast<std::size_t>(nx));
    }
    if constexpr (kSkin) weights_ = Ring(layers.weights);
  }

  const float* Power(int z) const { return power_ + (z & 3) * layer_; }

  glm::vec3 Position(int x, int y, int z, std::size_t) const {
    return glm::vec3(px_[x], py_[y], pz_[z]);
  }

  /// Colours and weights are summed for layers first..last only (the ones vertices of a
  /// slab end in); the layers around a slab that it reads for gradients need powers alone.
  void AttributesFor(int first, int last) {
    attributesFirst_ = first;
    attributesLast_ = last;
  }

  bool PrepareLayer(int z, std::uint64_t* inside, int words) {
    const std::size_t slot = static_cast<std::size_t>(z & 3) * layer_;
    float* power = power_ + slot;
    std::fill(power, power + layer_, 0.0f);
    const bool attributes = z >= attributesFirst_ && z <= attributesLast_;
    glm::vec4* color = nullptr;
    WorkingWeights* weights = nullptr;
    if constexpr (kColor) {
      if (attributes) {
        color = color_ + slot;
        std::fill(color, color + layer_, glm::vec4(0.0f));
      }
    }
    if constexpr (kSkin) {
      if (attributes) {
        weights = weights_ + slot;
        std::fill(weights, weights + layer_, WorkingWeights{0.0f, 0.0f, 0, 0});
      }
    }

    for (const std::int32_t k : ActiveBalls(z)) {
      const BallRange& b = balls_[static_cast<std::size_t>(k)];
      const float rz = pz_[z] - b.center.z;
      const float rz2 = rz * rz;
      // Only points within the ball get power from it. A point farther than the radius,
      // widened by 1e-4 of it, certainly computes d > 1 and so adds exactly 0: the rows and
      // the ends of rows that lie entirely farther out are skipped, with a spare cell.
      const double reach2 = static_cast<double>(b.radius) * b.radius * (1.0 + 1e-4) * (1.0 + 1e-4);
      const double layerReach2 = reach2 - static_cast<double>(rz) * rz;
      if (layerReach2 < 0.0) continue;
      for (int y = b.y0; y <= b.y1; ++y) {
        const float ry = py_[y] - b.center.y;
        const float ry2 = ry * ry;
        const double rowReach2 = layerReach2 - static_cast<double>(ry) * ry;
        if (rowReach2 < 0.0) continue;
        const double halfChord = std::sqrt(rowReach2);
        const double first = (b.center.x - halfChord - originX_) * inverseCellSize_ - chordMargin_;
        const double last = (b.center.x + halfChord - originX_) * inverseCellSize_ + chordMargin_;
        int x0 = first > b.x0 ? static_cast<int>(first) : b.x0;
        int x1 = last < b.x1 ? static_cast<int>(last) : b.x1;
        // Whole groups of four, so the vector loop leaves no scalar remainder; the extra
        // points are outside the ball and add exactly 0 as well.
        if (x0 > x1) continue;
        const int spare = (4 - (x1 - x0 + 1) % 4) % 4;
        const int right = std::min(spare, nx - 1 - x1);
        x1 += right;
        x0 = std::max(0, x0 - (spare - right));
        const std::size_t row = static_cast<std::size_t>(y) * nx;
        if (attributes && kColor && !kSkin && finiteColors_) {
          AccumulateRowWithColors(b, x0, x1, ry2, rz2, power + row, color + row);
        } else if (attributes && (kColor || kSkin)) {
          AccumulateRowWithAttributes(b, x0, x1, ry2, rz2, power + row,
                                      color ? color + row : nullptr,
                                      weights ? weights + row : nullptr);
        } else {
          AccumulateRow(b, x0, x1, ry2, rz2, power + row);
        }
      }
    }

    // inside = (power >= threshold); inside points below threshold + 0.001 are raised to
    // it, so that no vertex lands on the inside end of an edge.
    const float raised = threshold_ + 0.001f;
    for (int y = 0; y < ny; ++y) {
      detail::ClassifyRow<false>(power + static_cast<std::size_t>(y) * nx, inside + static_cast<std::size_t>(y) * words,
                                 nx, 0.0f, threshold_, raised, raised);
    }
    return false;  // not checked: this field is not counted
  }

  void Prefetch(int, std::size_t) const {}

  void WriteAttributes(const EdgeEnds& e, const detail::VertexSlots& out, std::size_t k) {
    if constexpr (kColor) {
      const glm::vec4& a = color_[Slot(e.zA) + e.iA];
      const glm::vec4& b = color_[Slot(e.zB) + e.iB];
      const glm::vec4 c(b.x * e.t + a.x * e.s, b.y * e.t + a.y * e.s, b.z * e.t + a.z * e.s,
                        b.w * e.t + a.w * e.s);
      out.colors[k] = c.w <= 0.0f ? glm::vec4(1.0f) : glm::vec4(c.x / c.w, c.y / c.w, c.z / c.w, 1.0f);
    }
    if constexpr (kSkin) {
      // The weights of the end with the greater power (the inside end).
      const WorkingWeights& w =
          e.pA > e.pB ? weights_[Slot(e.zA) + e.iA] : weights_[Slot(e.zB) + e.iB];
      const float sum = w.weight0 + w.weight1;
      BoneWeight weight;
      if (sum > 0.0f) {
        if (w.weight0 > w.weight1) {
          weight.boneIndex = {w.bone0, w.bone1, 0, 0};
          weight.weight = {w.weight0 / sum, w.weight1 / sum, 0.0f, 0.0f};
        } else {
          weight.boneIndex = {w.bone1, w.bone0, 0, 0};
          weight.weight = {w.weight1 / sum, w.weight0 / sum, 0.0f, 0.0f};
        }
      } else {
        ++invalidWeights;  // reported by the build, in order, on the calling thread
      }
      out.boneWeights[k] = weight;
    }
  }

  /// Vertices made since last cleared whose weights summed to zero.
  int invalidWeights = 0;

 private:
  // The balls whose ranges reach layer z, in array order, so that every point receives
  // their contributions in that order. The layers come one after another: from the last
  // layer's balls, those whose ranges end before z leave and those starting at z are merged
  // in; the first layer of a run looks at every ball.
  const std::vector<std::int32_t>& ActiveBalls(int z) {
    if (activeLayer_ >= 0 && z == activeLayer_ + 1) {
      std::erase_if(active_, [&](std::int32_t k) { return balls_[static_cast<std::size_t>(k)].z1 < z; });
      const auto first = arrivals_.begin() + arrivalStart_[static_cast<std::size_t>(z)];
      const auto last = arrivals_.begin() + arrivalStart_[static_cast<std::size_t>(z) + 1];
      if (first != last) {
        merged_.clear();
        std::merge(active_.begin(), active_.end(), first, last, std::back_inserter(merged_));
        active_.swap(merged_);
      }
    } else {
      active_.clear();
      for (std::size_t k = 0; k < balls_.size(); ++k)
        if (balls_[k].z0 <= z && z <= balls_[k].z1) active_.push_back(static_cast<std::int32_t>(k));
    }
    activeLayer_ = z;
    return active_;
  }

  // Four layers of `v`, grown as needed (every point is written before it is read).
  template <class T>
  T* Ring(std::vector<T>& v) const {
    if (v.size() < 4 * layer_) v.resize(4 * layer_);
    return v.data();
  }

  std::size_t Slot(int z) const { return static_cast<std::size_t>(z & 3) * layer_; }

  // One row of grid points in a ball's range; written without branches so it vectorises.
  void AccumulateRow(const BallRange& b, int x0, int x1, float ry2, float rz2, float* power) const {
    const float* px = px_;
    const float cx = b.center.x, radius = b.radius, density = b.density;
    for (int x = x0; x <= x1; ++x) {
      const float rx = px[x] - cx;
      power[x] += BallPower(rx * rx + ry2 + rz2, radius, density);
    }
  }

  // One row with colours: the powers as AccumulateRow sums them, each kept for the colour
  // pass, which then runs without a branch: a point the ball does not reach gets 0 times
  // the colour, which leaves its sums as they are, colours being finite.
  void AccumulateRowWithColors(const BallRange& b, int x0, int x1, float ry2, float rz2, float* power,
                               glm::vec4* color) {
    const float* px = px_;
    float* f = rowPowers_.data();
    const float cx = b.center.x, radius = b.radius, density = b.density;
    for (int x = x0; x <= x1; ++x) {
      const float rx = px[x] - cx;
      f[x] = BallPower(rx * rx + ry2 + rz2, radius, density);
      power[x] += f[x];
    }
    const float red = b.color.r, green = b.color.g, blue = b.color.b;
    for (int x = x0; x <= x1; ++x) {
      const float w = f[x] > 0.0f ? f[x] : 0.0f;
      glm::vec4& c = color[x];
      c.x += w * red;
      c.y += w * green;
      c.z += w * blue;
      c.w += w;
    }
  }

  void AccumulateRowWithAttributes(const BallRange& b, int x0, int x1, float ry2, float rz2,
                                   float* power, glm::vec4* color, WorkingWeights* weights) const {
    const float* px = px_;
    for (int x = x0; x <= x1; ++x) {
      const float rx = px[x] - b.center.x;
      const float f = BallPower(rx * rx + ry2 + rz2, b.radius, b.density);
      power[x] += f;
      if (!(f > 0.0f)) continue;
      if constexpr (kSkin) {
        WorkingWeights& w = weights[x];
        if (f > w.weight0 || f > w.weight1) {
          // Replace the weaker slot; on a tie, slot 1.
          if (w.weight0 < w.weight1) {
            w.weight0 = f;
            w.bone0 = b.bone;
          } else {
            w.weight1 = f;
            w.bone1 = b.bone;
          }
        }
      }
      if constexpr (kColor) {
        color[x] += glm::vec4(f * b.color.r, f * b.color.g, f * b.color.b, f);
      }
    }
  }

  const std::vector<BallRange>& balls_;
  const std::vector<std::int32_t>& arrivalStart_;
  const std::vector<std::int32_t>& arrivals_;
  // The balls whose ranges reach layer activeLayer_, in array order, and room to merge.
  std::vector<std::int32_t>& active_;
  std::vector<std::int32_t>& merged_;
  int activeLayer_ = -1;
  const bool finiteColors_;
  std::vector<float>& rowPowers_;  // one ball's powers along a row
  int attributesFirst_ = 0, attributesLast_ = std::numeric_limits<int>::max();
  const float threshold_;
  const std::size_t layer_;
  const double originX_, inverseCellSize_, chordMargin_;
  const float *px_, *py_, *pz_;
  float* power_;
  glm::vec4* color_ = nullptr;
  WorkingWeights* weights_ = nullptr;
};

// Slabs per thread, so that threads that finish early take more; each slab also sums the
// three layers around it that its neighbours own, so slabs stay this thick at least.
constexpr int kSlabsPerThread = 2;
constexpr int kMinSlab = 8;
// What the slabs running at once may hold: a slab needs four layers of the grid.
constexpr double kWorkingMemory = 1024.0 * 1024.0 * 1024.0;

// The bytes one running slab holds per point of a layer: four layers of powers (with
// colours and weights when made) and of inside flags.
constexpr double SlabBytesPerLayerPoint(bool color, bool skin) {
  return 4.0 * (sizeof(float) + (color ? sizeof(glm::vec4) : 0) + (skin ? sizeof(WorkingWeights) : 0) + 0.125);
}

// The work of each layer, roughly: the grid points the balls cover there, their rims (where
// the surface lies) and a pass over the layer.
void LayerWork(const MetaballBuilder::SampleGrid& grid, const std::vector<BallRange>& balls,
               std::vector<double>& work) {
  const double layer = static_cast<double>(grid.countX) * grid.countY;
  work.assign(static_cast<std::size_t>(grid.countZ), 1.0 + layer / 64.0);
  const double a = grid.cellSize;
  for (const BallRange& b : balls) {
    for (int z = b.z0; z <= b.z1; ++z) {
      const double dz = grid.origin.z + z * a - b.center.z;
      const double r2 = static_cast<double>(b.radius) * b.radius - dz * dz;
      if (r2 <= 0.0) continue;
      work[static_cast<std::size_t>(z)] += 3.14159 * r2 / (a * a) + 25.0 * std::sqrt(r2) / a;
    }
  }
}

// What a build makes, roughly, from its balls: a ball's own surface (where its power alone
// reaches the threshold) cuts about 1.5 grid edges per cell of its area (|nx| + |ny| + |nz|
// averaged over the directions), and a closed surface has about two triangles per vertex.
// Balls blending make less surface than apart, and weak balls together some that none makes
// alone: the output's room takes a quarter more, and an output short of room grows.
constexpr double kVerticesPerCellArea = 1.5;
constexpr double kRoomMargin = 1.25;
constexpr std::size_t kIndicesPerVertex = 6;
constexpr double kPi = 3.14159265358979;

// The radius of ball b's own surface, where (1 - r / radius)^2 density = threshold.
double OwnSurfaceRadius(const BallRange& b, float threshold) {
  if (!(b.density > 0.0f)) return 0.0;
  const double ratio = static_cast<double>(threshold) / b.density;
  if (ratio >= 1.0) return 0.0;
  return ratio <= 0.0 ? b.radius : b.radius * (1.0 - std::sqrt(ratio));
}

// Room for about `vertices` vertices and their triangles, with the margin.
detail::MeshSize OutputRoom(double vertices, bool color, bool skin) {
  const double v = std::min(vertices * kRoomMargin, static_cast<double>(detail::kVertexLimit));
  const auto n = static_cast<std::size_t>(v);
  return {n, kIndicesPerVertex * n, color, skin};
}

// The vertices the whole grid makes, roughly: the balls' own spheres, 4 pi r^2 cells each.
double EstimatedVertices(const std::vector<BallRange>& balls, float threshold, float cellSize) {
  double area = 0.0;
  for (const BallRange& b : balls) {
    const double r = OwnSurfaceRadius(b, threshold) / cellSize;
    area += 4.0 * kPi * r * r;
  }
  return kVerticesPerCellArea * area;
}

// The vertices each layer makes, roughly: a sphere's area between two planes is 2 pi r times
// their distance, so every layer a ball's own sphere spans gets 2 pi r cells of it.
void LayerVertices(const MetaballBuilder::SampleGrid& grid, const std::vector<BallRange>& balls, float threshold,
                   std::vector<double>& vertices) {
  vertices.assign(static_cast<std::size_t>(grid.countZ), 0.0);
  const double a = grid.cellSize;
  for (const BallRange& b : balls) {
    const double r = OwnSurfaceRadius(b, threshold) / a;
    if (!(r > 0.0)) continue;
    const double z = (static_cast<double>(b.center.z) - grid.origin.z) / a;
    const int first = static_cast<int>(std::max<double>(b.z0, std::ceil(z - r)));
    const int last = static_cast<int>(std::min<double>(b.z1, std::floor(z + r)));
    for (int k = first; k <= last; ++k) vertices[static_cast<std::size_t>(k)] += kVerticesPerCellArea * 2.0 * kPi * r;
  }
}

// A field and polygoniser over one thread's arrays of the workspace, for one slab or the
// whole grid (cheap to make: the arrays are there already).
template <bool kColor, bool kSkin>
struct BallsWorker {
  MetaballField<kColor, kSkin> field;
  detail::Polygonizer<MetaballField<kColor, kSkin>> polygonizer;

  BallsWorker(const MetaballBuilder::SampleGrid& grid, const MetaballWorkspace& workspace,
              const detail::SurfaceParams& params, ThreadScratch& scratch)
      : field(grid, workspace, params.threshold, scratch), polygonizer(field, params, scratch.polygonizer) {}
};

// Runs layers first..last into `piece`, with room for about `vertices` vertices, ids from
// `firstId`, stopping at the vertex limit or when `keepGoing` says so.
template <bool kColor, bool kSkin, class KeepGoing>
void RunSlab(BallsWorker<kColor, kSkin>& w, detail::Piece& piece, int first, int last, double vertices,
             std::int32_t firstId, KeepGoing keepGoing) {
  detail::ClearBuiltArrays(piece.mesh);
  detail::ReserveOutput(piece.mesh, OutputRoom(vertices, kColor, kSkin));
  detail::MeshOutput out(piece.mesh, kColor, kSkin);
  w.field.invalidWeights = 0;
  w.field.AttributesFor(first, last + 1);
  piece.result = w.polygonizer.Emit(first, last, firstId, detail::kVertexLimit, out, keepGoing);
  out.Finish();
  piece.invalidWeights = w.field.invalidWeights;
}

// Copies a piece's attribute into the mesh's from vertex `at`. A build without colours or
// skin leaves those attributes empty in the piece and the mesh alike: nothing to copy, and
// no offset into an empty vector.
template <typename T>
void PlaceAttribute(const std::vector<T>& piece, std::vector<T>& mesh, std::size_t at) {
  if (piece.empty()) return;
  std::copy(piece.begin(), piece.end(), mesh.begin() + static_cast<std::ptrdiff_t>(at));
}

// Appends piece `p` to `mesh` at vertex `vertex` and index `index` (of `indexTotal`, the
// region mirrored when reversed), adding `idShift` to its ids.
void PlacePiece(const Mesh& p, Mesh& mesh, std::size_t vertex, std::size_t index, std::size_t indexTotal,
                std::uint32_t idShift, bool reverse) {
  PlaceAttribute(p.positions, mesh.positions, vertex);
  PlaceAttribute(p.normals, mesh.normals, vertex);
  PlaceAttribute(p.uvs, mesh.uvs, vertex);
  PlaceAttribute(p.colors, mesh.colors, vertex);
  PlaceAttribute(p.boneWeights, mesh.boneWeights, vertex);
  const auto shifted = [idShift](std::uint32_t id) { return id + idShift; };
  if (!reverse) {
    std::transform(p.indices.begin(), p.indices.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(index),
                   shifted);
  } else {
    const auto end = static_cast<std::ptrdiff_t>(indexTotal - index);
    std::transform(p.indices.begin(), p.indices.end(), std::make_reverse_iterator(mesh.indices.begin() + end),
                   shifted);
  }
}

template <bool kColor, bool kSkin>
void RunMetaballBuild(const MetaballBuilder& builder, detail::ThreadPool& pool, int minSlabPoints,
                      const MetaballBuilder::SampleGrid& grid, const detail::SurfaceParams& params,
                      MetaballWorkspace& ws, Mesh& mesh) {
  using Worker = BallsWorker<kColor, kSkin>;
  const int nz = grid.countZ;
  const auto reportWeights = [&](int count) {
    for (int k = 0; k < count; ++k) builder.ReportError("invalid boneweight");
  };
  const double layer = static_cast<double>(grid.countX) * grid.countY;
  const int fitting = static_cast<int>(std::min(kWorkingMemory / (layer * SlabBytesPerLayerPoint(kColor, kSkin)), 1e6));
  // A small grid runs on fewer threads than the pool has: one per slab, and no slab with
  // fewer than twice minSlabPoints points. A slab also sums the three layers around it, and
  // waking a sleeping thread takes 0.1-0.2 ms on a busy machine: a slab of half that size
  // (the blobs scene's two) took about as long, and gained nothing.
  const int slabCount = std::min({detail::SlabCount(pool.Threads(), kSlabsPerThread, layer * nz, 2 * minSlabPoints),
                                  nz / kMinSlab, std::max(fitting, 1)});
  const int threads = pool.ThreadsFor(slabCount);  // the threads the slabs run on
  const bool oneThread = threads == 1;
  std::vector<ThreadScratch>& scratch = ws.Threads(threads, grid.countX, grid.countY, kColor, kSkin);
  if (oneThread) {
    Worker w(grid, ws, params, scratch[0]);
    detail::ReserveOutput(mesh, OutputRoom(EstimatedVertices(ws.balls, params.threshold, grid.cellSize), kColor, kSkin));
    detail::MeshOutput out(mesh, kColor, kSkin);
    w.polygonizer.Emit(0, nz - 1, 0, detail::kVertexLimit, out, [](std::int32_t) { return true; });
    out.Finish();
    reportWeights(w.field.invalidWeights);
    if (params.reverse) std::reverse(mesh.indices.begin(), mesh.indices.end());
    return;
  }

  LayerWork(grid, ws.balls, ws.layerWork);
  LayerVertices(grid, ws.balls, params.threshold, ws.layerVertices);
  detail::BalancedSlabs(0, nz - 1, slabCount, ws.layerWork, ws.slabs);
  // The vertices of layers first..last, roughly.
  const auto layersVertices = [&](int first, int last) {
    return std::accumulate(ws.layerVertices.begin() + first, ws.layerVertices.begin() + last + 1, 0.0);
  };
  const std::size_t slabs = ws.slabs.size();
  ws.Pieces(slabs);

  // Every slab on its own, ids from 0. A slab stops once the slabs before it have made as
  // many vertices as the limit allows: its vertices would all lie beyond it.
  auto run = [&](int k, int thread) {
    const detail::Slab& slab = ws.slabs[static_cast<std::size_t>(k)];
    std::atomic<std::int32_t>* made = ws.made.data();
    const auto keepGoing = [&](std::int32_t so) {
      made[k].store(so, std::memory_order_relaxed);
      std::int64_t before = 0;
      for (int j = 0; j < k; ++j) before += made[j].load(std::memory_order_relaxed);
      return before < detail::kVertexLimit;
    };
    detail::Piece& piece = ws.pieces[static_cast<std::size_t>(k)];
    Worker w(grid, ws, params, scratch[static_cast<std::size_t>(thread)]);
    RunSlab(w, piece, slab.first, slab.last, layersVertices(slab.first, slab.last), 0, keepGoing);
    made[k].store(piece.result.vertices, std::memory_order_relaxed);
  };
  pool.Run(static_cast<int>(slabs), run);

  // Pieces are kept while all their vertices and the ids their triangles name lie below the
  // limit; from the first one that does not, the build runs again on this thread, with the
  // ids it really has, until the limit stops it.
  std::size_t kept = 0;
  std::int64_t offset = 0;
  for (; kept < slabs; ++kept) {
    const detail::EmitResult& r = ws.pieces[kept].result;
    const std::int64_t reach = std::max(r.vertices, r.idEnd);  // ids from 0
    if (r.cancelled || offset + reach > detail::kVertexLimit) break;
    offset += r.vertices;
  }
  std::size_t pieces = slabs;
  if (kept < slabs) {
    Worker w(grid, ws, params, scratch[0]);
    RunSlab(w, ws.pieces[kept], ws.slabs[kept].first, nz - 1, layersVertices(ws.slabs[kept].first, nz - 1),
            static_cast<std::int32_t>(offset),
            [](std::int32_t) { return true; });
    pieces = kept + 1;
  }
  ws.EvenDirectories(threads);

  // The pieces side by side, their ids shifted by the vertices before them.
  ws.vertexAt.assign(pieces + 1, 0);
  ws.indexAt.assign(pieces + 1, 0);
  for (std::size_t k = 0; k < pieces; ++k) {
    ws.vertexAt[k + 1] = ws.vertexAt[k] + ws.pieces[k].mesh.positions.size();
    ws.indexAt[k + 1] = ws.indexAt[k] + ws.pieces[k].mesh.indices.size();
    reportWeights(ws.pieces[k].invalidWeights);
  }
  const std::size_t vertices = ws.vertexAt.back(), indices = ws.indexAt.back();
  detail::SizeMesh(pool, mesh, {vertices, indices, kColor, kSkin});
  auto place = [&](int k, int) {
    const auto u = static_cast<std::size_t>(k);
    // The piece run again numbers its vertices as they are numbered in the mesh already.
    const auto shift = static_cast<std::uint32_t>(u == kept ? 0 : ws.vertexAt[u]);
    PlacePiece(ws.pieces[u].mesh, mesh, ws.vertexAt[u], ws.indexAt[u], indices, shift, params.reverse);
  };
  pool.Run(static_cast<int>(pieces), place);
}

}  // namespace

std::int64_t MetaballBuilder::GridPointCount(std::int64_t countX, std::int64_t countY, std::int64_t countZ) {
  if (countX < 0 || countY < 0 || countZ < 0) return -1;
  std::int64_t points = countX;
  for (const std::int64_t count : {countY, countZ}) {
    if (count != 0 && points > MaxGridPointCount() / count) return -1;
    points *= count;
  }
  return points <= MaxGridPointCount() ? points : -1;
}

float MetaballBuilder::CalcPower(const glm::vec3& relativePos, float radius, float density) {
  return BallPower(
      relativePos.x * relativePos.x + relativePos.y * relativePos.y + relativePos.z * relativePos.z,
      radius, density);
}

MetaballBuilder::GridSizing MetaballBuilder::ApplyGridSizingRule(const glm::vec3& boundsSize,
                                                                 float gridCellSize,
                                                                 bool bAutoGridSize,
                                                                 float autoGridQuarity) {
  GridSizing result;
  const glm::vec3& S = boundsSize;
  if (!IsFinite(S) || S.x < 0.0f || S.y < 0.0f || S.z < 0.0f) {
    result.message = "Invalid bounds for building mesh (size " + FormatVector(S) +
                     "): the size must be finite and not negative.";
    return result;
  }
  float cell = gridCellSize;
  if (bAutoGridSize) {
    if (std::isnan(autoGridQuarity)) {
      result.message = "Invalid grid quality for building mesh (nan): it must be in 0..1.";
      return result;
    }
    const float quality = std::clamp(autoGridQuarity, 0.0f, 1.0f);
    // A quality too low for a single cell still asks for one.
    const int target = std::max(1, static_cast<int>(quality * 1000000.0f));
    const float volumePerCell = S.x * S.y * S.z / static_cast<float>(target);
    cell = static_cast<float>(
        std::pow(static_cast<double>(volumePerCell), static_cast<double>(0.33333334f)));
  }
  result.cellSize = cell;
  if (!(cell > 0.0f) || !std::isfinite(cell)) {
    result.message = InvalidCellSizeMessage(cell);
    return result;
  }
  // Each quotient truncated toward zero, at least one cell; the product in double cannot
  // wrap around (and is exact far beyond the limit it is compared with). A quotient beyond
  // single precision is taken in double, where it stays finite.
  const auto cells = [cell](float size) {
    const float quotient = size / cell;
    return std::max(1.0, std::trunc(std::isfinite(quotient) ? static_cast<double>(quotient)
                                                            : static_cast<double>(size) / cell));
  };
  const double estimate = cells(S.x) * cells(S.y) * cells(S.z);
  result.cellCountEstimate = estimate;
  if (estimate > static_cast<double>(_maxGridCellCount)) {
    // The estimate as a single-precision number, or in double beyond that range.
    const std::string shown = estimate <= std::numeric_limits<float>::max()
                                  ? FormatGeneral(static_cast<float>(estimate))
                                  : FormatGeneral(estimate);
    result.message = "Too many grid cells for building mesh (" + shown + " > " +
                     std::to_string(_maxGridCellCount) + " ).\n" +
                     "Make the area smaller or set larger (MetaballSeedBase.gridSize)";
  }
  return result;
}

MetaballBuilder::SampleGrid MetaballBuilder::LayOutSampleGrid(const glm::vec3& center,
                                                              const glm::vec3& extent,
                                                              float cellSize) {
  SampleGrid grid;
  grid.cellSize = cellSize;
  if (!(cellSize > 0.0f) || !std::isfinite(cellSize)) {
    grid.error = InvalidCellSizeMessage(cellSize);
    return grid;
  }
  if (!IsFinite(center) || !IsFinite(extent) || extent.x < 0.0f || extent.y < 0.0f ||
      extent.z < 0.0f) {
    grid.error = "Invalid bounds for building mesh (center " + FormatVector(center) + ", extent " +
                 FormatVector(extent) + "): they must be finite and the extent not negative.";
    return grid;
  }
  double counts[3];
  for (int axis = 0; axis < 3; ++axis) {
    counts[axis] = 2.0 * (std::ceil(static_cast<double>(extent[axis] / cellSize)) + 1.0);
  }
  const std::string counted =
      FormatGeneral(counts[0]) + " x " + FormatGeneral(counts[1]) + " x " + FormatGeneral(counts[2]);
  if (counts[0] * counts[1] * counts[2] > static_cast<double>(MaxGridPointCount())) {
    grid.error = "Sample grid of " + counted + " points is too large to build (more than 2147483647 points).";
    return grid;
  }
  if (counts[0] * counts[1] > static_cast<double>(MaxLayerPointCount())) {
    grid.error = "Sample grid of " + counted + " points is too large to build: its layers of " +
                 FormatGeneral(counts[0]) + " x " + FormatGeneral(counts[1]) +
                 " points exceed 4194304 points (make the cell size larger or the bounds smaller).";
    return grid;
  }
  grid.countX = static_cast<int>(counts[0]);
  grid.countY = static_cast<int>(counts[1]);
  grid.countZ = static_cast<int>(counts[2]);
  grid.origin = glm::vec3(center.x - static_cast<float>(grid.countX / 2) * cellSize,
                          center.y - static_cast<float>(grid.countY / 2) * cellSize,
                          center.z - static_cast<float>(grid.countZ / 2) * cellSize);
  return grid;
}

std::optional<std::string> MetaballBuilder::BuildMetaballMesh(
    Mesh& mesh, const glm::vec3& center, const glm::vec3& extent, float cellSize,
    std::span<const MetaballPointInfo> points, float powerThreshold, bool bReverse,
    const glm::vec3& uDir, const glm::vec3& vDir, const glm::vec3& uvOffset, bool withSkin,
    bool withColor) const {
  detail::ClearBuiltArrays(mesh);

  const SampleGrid grid = LayOutSampleGrid(center, extent, cellSize);
  if (!grid.ok()) return grid.error;

  // The builder's workspace, or one for this build alone while another build holds it.
  detail::BuildWorkspace workspace(*workspace_, grid.PointCount());
  MetaballWorkspace& ws = *workspace;
  BallRanges(points, center, grid, ws.balls);
  Arrivals(ws.balls, grid.countZ, ws.arrivalStart, ws.arrivals);
  ws.finiteColors = std::all_of(ws.balls.begin(), ws.balls.end(), [](const BallRange& b) { return IsFinite(b.color); });
  AxisPositions(grid.origin.x, grid.cellSize, grid.countX, ws.axisX);
  AxisPositions(grid.origin.y, grid.cellSize, grid.countY, ws.axisY);
  AxisPositions(grid.origin.z, grid.cellSize, grid.countZ, ws.axisZ);
  const detail::SurfaceParams params{powerThreshold, bReverse, uDir, vDir, uvOffset};
  if (withColor && withSkin) {
    RunMetaballBuild<true, true>(*this, *pool_, minSlabPoints_, grid, params, ws, mesh);
  } else if (withColor) {
    RunMetaballBuild<true, false>(*this, *pool_, minSlabPoints_, grid, params, ws, mesh);
  } else if (withSkin) {
    RunMetaballBuild<false, true>(*this, *pool_, minSlabPoints_, grid, params, ws, mesh);
  } else {
    RunMetaballBuild<false, false>(*this, *pool_, minSlabPoints_, grid, params, ws, mesh);
  }
  if (mesh.positions.size() < 4) mesh.indices.clear();
  return std::nullopt;
}

}  // namespace metaball
