#include "balls/LiquidMesher.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using PointInfo = metaball::MetaballBuilder::MetaballPointInfo;

// The builder slabs its grid along z for its threads: a group is laid with its
// longest side (x or y) along the builder's z, by swapping that axis with z.
// Swapping is its own inverse, so one function maps both ways.
template <int kAxis>
glm::vec3 SwappedWithZ(glm::vec3 p) {
  std::swap(p[kAxis], p.z);
  return p;
}

struct Axes {
  int swap = 1;  ///< the world axis laid along the builder's z: 0 (x) or 1 (y)

  [[nodiscard]] glm::vec3 ToGrid(const glm::vec3& p) const {
    return swap == 0 ? SwappedWithZ<0>(p) : SwappedWithZ<1>(p);
  }
};

bool Usable(const LiquidBall& b) {
  return std::isfinite(b.center.x) && std::isfinite(b.center.y) && std::isfinite(b.center.z) &&
         std::isfinite(b.radius) && b.radius > 0.0f;
}

// Cells of the grouping grid, in x and y only (balls move in the x-y plane; a
// spread in z only makes more distance checks).
std::int64_t CellKey(const glm::vec3& p, float cell) {
  const auto x = static_cast<std::int64_t>(std::floor(p.x / cell));
  const auto y = static_cast<std::int64_t>(std::floor(p.y / cell));
  return (x << 32) + y;
}

// Appends `mesh` to `out` in world axes, in `*color`, or in its own colours when null.
// Swapping two axes mirrors the surface, so each triangle's winding turns round to
// face outward again. The arrays are sized once and written by index, so the loops
// vectorise.
void AppendInWorldAxes(const metaball::Mesh& mesh, const Axes& axes, const glm::vec4* color,
                       engine::LiquidGeometry& out) {
  const std::size_t base = out.positions.size(), n = mesh.positions.size();
  out.positions.resize(base + n);
  out.normals.resize(base + n);
  out.colors.resize(base + n);
  glm::vec3* positions = out.positions.data() + base;
  glm::vec3* normals = out.normals.data() + base;
  const auto place = [&](auto fromGrid) {
    for (std::size_t i = 0; i < n; ++i) {
      positions[i] = fromGrid(mesh.positions[i]);
      normals[i] = fromGrid(mesh.normals[i]);
    }
  };
  if (axes.swap == 0) {  // the swap fixed for the loop, which then runs without branches
    place([](const glm::vec3& p) { return SwappedWithZ<0>(p); });
  } else {
    place([](const glm::vec3& p) { return SwappedWithZ<1>(p); });
  }
  const auto colors = out.colors.begin() + static_cast<std::ptrdiff_t>(base);
  if (color != nullptr) {
    std::fill(colors, out.colors.end(), *color);
  } else {
    std::copy(mesh.colors.begin(), mesh.colors.end(), colors);
  }
  const std::size_t at = out.indices.size(), triangles = mesh.indices.size() / 3;
  out.indices.resize(at + 3 * triangles);
  const std::uint32_t* from = mesh.indices.data();
  std::uint32_t* to = out.indices.data() + at;
  const auto shift = static_cast<std::uint32_t>(base);
  for (std::size_t t = 0; t < 3 * triangles; t += 3) {
    to[t] = shift + from[t];
    to[t + 1] = shift + from[t + 2];
    to[t + 2] = shift + from[t + 1];
  }
}

// The meshing cost model: sums decaying by this factor a frame, and a prior
// of this many grid points at this cost each frame (a build of some forty
// balls on one core of this machine).
constexpr double kCostDecay = 0.8;
constexpr double kPriorPoints = 20000.0;
constexpr double kPriorNsPerPoint = 15.0;

// Grid points a slab of the builder holds at least. Its default suits grids far
// larger than a group's; with this one a pile of a few hundred balls splits over
// the threads (BM_LiquidMeshThreads).
constexpr int kMinSlabPoints = 1024;

}  // namespace

LiquidMesher::LiquidMesher(int threads) {
  SetThreadCount(threads);
  builder_.SetMinSlabPoints(kMinSlabPoints);
  builder_.SetErrorSink([](std::string_view) {});  // a refused group falls back to spheres
}

void LiquidMesher::SetThreadCount(int threads) {
  builder_.SetThreadCount(std::max(threads, 1));
}

float LiquidMesher::CellSize(int count, float radius) const {
  const float growth = std::pow(settings.cellGrowth, std::log2(static_cast<float>(std::max(count, 1))));
  return radius * std::min(settings.cellOfOne * growth, std::max(settings.cellMax, settings.cellOfOne));
}

// ---------------------------------------------------------------- grouping

int LiquidMesher::Root(int i) {
  while (parent_[i] != i) {
    parent_[i] = parent_[parent_[i]];  // path halving
    i = parent_[i];
  }
  return i;
}

void LiquidMesher::Join(int a, int b) {
  a = Root(a);
  b = Root(b);
  if (a != b) parent_[std::max(a, b)] = std::min(a, b);
}

void LiquidMesher::FindGroups(std::span<const LiquidBall> balls) {
  const int n = static_cast<int>(balls.size());
  float largest = 0.0f;
  for (const LiquidBall& b : balls)
    if (Usable(b)) largest = std::max(largest, b.radius);
  // Influences of balls i and j overlap when their distance is below
  // reach * (ri + rj), never more than one cell.
  const float cell = 2.0f * settings.reach * largest;
  byCell_.clear();
  for (int i = 0; i < n; ++i)
    if (Usable(balls[i])) byCell_.push_back({CellKey(balls[i].center, cell), i});
  std::sort(byCell_.begin(), byCell_.end());

  parent_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) parent_[i] = i;
  const auto joinIfTouching = [&](int i, int j) {
    const float touch = settings.reach * (balls[i].radius + balls[j].radius);
    const glm::vec3 d = balls[i].center - balls[j].center;
    if (glm::dot(d, d) < touch * touch) Join(i, j);
  };
  // Each pair of balls in one cell or in neighbouring cells is checked once, from
  // the ball first in cell order: against the rest of its cell and the cell above
  // (y + 1), which follow it, and against the three cells y - 1..y + 1 of the next
  // column. The keys only grow along the order, so the next column's run is found
  // by walking forward, not by searching.
  const std::size_t count = byCell_.size();
  std::size_t column = 0;  // the first ball at or after cell (x + 1, y - 1)
  for (std::size_t a = 0; a < count; ++a) {
    const auto [key, i] = byCell_[a];
    for (std::size_t b = a + 1; b < count && byCell_[b].key <= key + 1; ++b) joinIfTouching(i, byCell_[b].ball);
    const std::int64_t next = key + (std::int64_t{1} << 32);
    while (column < count && byCell_[column].key < next - 1) ++column;
    for (std::size_t b = column; b < count && byCell_[b].key <= next + 1; ++b) joinIfTouching(i, byCell_[b].ball);
  }

  // Groups numbered by their first ball; members laid out group by group.
  groupOf_.assign(static_cast<std::size_t>(n), -1);
  groups_.clear();
  for (int i = 0; i < n; ++i) {
    if (!Usable(balls[i])) continue;
    const int root = Root(i);
    if (root == i) {
      groupOf_[i] = static_cast<int>(groups_.size());
      groups_.push_back({});
      groups_.back().smallestRadius = std::numeric_limits<float>::max();
      groups_.back().lo = glm::vec3(std::numeric_limits<float>::max());
      groups_.back().hi = glm::vec3(-std::numeric_limits<float>::max());
    } else {
      groupOf_[i] = groupOf_[root];
    }
    Group& g = groups_[groupOf_[i]];
    const float r = settings.reach * balls[i].radius;
    ++g.count;
    g.lo = glm::min(g.lo, balls[i].center - r);
    g.hi = glm::max(g.hi, balls[i].center + r);
    g.smallestRadius = std::min(g.smallestRadius, balls[i].radius);
  }
  int at = 0;
  for (Group& g : groups_) {
    g.first = at;
    at += g.count;
    g.count = 0;
  }
  members_.resize(static_cast<std::size_t>(at));
  for (int i = 0; i < n; ++i)
    if (groupOf_[i] >= 0) {
      Group& g = groups_[groupOf_[i]];
      members_[g.first + g.count++] = i;
    }
}

// ---------------------------------------------------------------- drawing

double LiquidMesher::PointCount(const Group& g) const {
  const glm::vec3 extent = (g.hi - g.lo) * 0.5f;
  const auto grid = metaball::MetaballBuilder::LayOutSampleGrid((g.lo + g.hi) * 0.5f, extent,
                                                                CellSize(g.count, g.smallestRadius));
  return grid.ok() ? static_cast<double>(grid.PointCount()) : 0.0;
}

void LiquidMesher::Build(std::span<const LiquidBall> balls, const engine::LiquidView& view,
                         engine::LiquidGeometry& out) {
  const auto start = Clock::now();
  stats_ = {};
  FindGroups(balls);
  stats_.groups = static_cast<int>(groups_.size());

  drawOrder_.clear();
  for (int k = 0; k < stats_.groups; ++k) {
    Group& g = groups_[k];
    if (!view.Sees(engine::Bounds::FromMinMax(g.lo, g.hi))) {
      ++stats_.hiddenGroups;
      stats_.hiddenBalls += g.count;
      continue;
    }
    g.distance = glm::length((g.lo + g.hi) * 0.5f - view.cameraPosition);
    drawOrder_.push_back(k);
  }
  std::sort(drawOrder_.begin(), drawOrder_.end(), [&](int a, int b) {
    return groups_[a].distance != groups_[b].distance ? groups_[a].distance < groups_[b].distance : a < b;
  });

  // The cost of recent builds, in decaying sums, with a prior of a typical
  // build's cost per grid point mixed in each frame: big builds weigh most, a
  // slow build's mark fades, and groups refused once are tried again.
  cost_.nanoseconds = kCostDecay * cost_.nanoseconds + kPriorPoints * kPriorNsPerPoint;
  cost_.points = kCostDecay * cost_.points + kPriorPoints;
  bool overBudget = false;
  for (int k : drawOrder_) {
    const Group& g = groups_[k];
    if (!overBudget) {
      const double spent = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double predicted = PointCount(g) * cost_.nanoseconds / cost_.points * 1e-6;
      overBudget = spent + predicted > settings.budgetMs;
    }
    if (!overBudget && Mesh(balls, g, out)) {
      ++stats_.meshedGroups;
      stats_.meshedBalls += g.count;
    } else {
      AddSpheres(balls, g, out);
      ++stats_.fallbackGroups;
      stats_.sphereBalls += g.count;
    }
  }
  stats_.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  stats_.nsPerPoint = cost_.nanoseconds / cost_.points;
}

bool LiquidMesher::Mesh(std::span<const LiquidBall> balls, const Group& g, engine::LiquidGeometry& out) {
  const auto start = Clock::now();
  const Axes axes{g.hi.x - g.lo.x > g.hi.y - g.lo.y ? 0 : 1};
  points_.clear();
  const glm::vec4 firstColor = balls[members_[g.first]].color;
  bool oneColor = true;  // then the build needs no colours of its own: a third faster
  for (int m = 0; m < g.count; ++m) {
    const LiquidBall& b = balls[members_[g.first + m]];
    points_.push_back({axes.ToGrid(b.center), settings.reach * b.radius, 1.0f, glm::vec3(b.color)});
    oneColor = oneColor && b.color == firstColor;
  }
  // A lone ball's power (1 - d / reach)^2 reaches this level at its own radius.
  const float level = (1.0f - 1.0f / settings.reach) * (1.0f - 1.0f / settings.reach);
  const float cell = CellSize(g.count, g.smallestRadius);
  const glm::vec3 center = axes.ToGrid((g.lo + g.hi) * 0.5f), extent = axes.ToGrid((g.hi - g.lo) * 0.5f);
  if (builder_.BuildMetaballMesh(scratch_, center, extent, cell, points_, level, false, {1, 0, 0}, {0, 1, 0},
                                 {0, 0, 0}, false, !oneColor))
    return false;
  cost_.nanoseconds += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  cost_.points += PointCount(g);

  const glm::vec4 color(glm::vec3(firstColor), 1.0f);
  AppendInWorldAxes(scratch_, axes, oneColor ? &color : nullptr, out);
  return true;
}

void LiquidMesher::AddSpheres(std::span<const LiquidBall> balls, const Group& g,
                              engine::LiquidGeometry& out) const {
  for (int m = 0; m < g.count; ++m) {
    const LiquidBall& b = balls[members_[g.first + m]];
    out.spheres.push_back({b.center, b.radius, b.color});
  }
}
