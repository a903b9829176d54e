#pragma once
// The balls as one liquid: groups of balls near each other, each group meshed
// by the metaball build into one smooth surface in the balls' own colours,
// within a time budget per frame.
//
// Each ball is a metaball whose influence reaches `reach` ball radii; the
// surface lies where the summed power reaches the level at which a lone ball's
// surface is its own sphere. Balls whose influences overlap belong to one
// group (found on a grid of cells, joined by union-find), so groups never
// change each other's surfaces and are meshed apart. Groups the camera cannot
// see are skipped; the others are meshed nearest first, and once the next
// group would not fit in the budget, it and every farther group are drawn as
// spheres for that frame instead: every visible ball is drawn, one way or the
// other.
//
// The build lays a group's longest side (x or y) along the builder's z axis,
// the axis it splits into slabs for its threads: balls move in the x-y plane,
// so groups are thin in z.
// Every array is kept between frames, the builder's working memory too: once
// they have grown, a frame allocates nothing, meshing included.

#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <metaball/MetaballBuilder.h>

#include "engine/render/LiquidSurface.h"

/// One ball as the liquid takes it.
struct LiquidBall {
  glm::vec3 center{0.0f};
  float radius = 0.0f;    ///< > 0; others are left out
  glm::vec4 color{1.0f};  ///< RGBA 0..1; the surface blends the balls' colours
};

class LiquidMesher {
 public:
  struct Settings {
    /// A ball's influence, in ball radii (> 1). 2 joins balls whose surfaces
    /// are up to about 0.6 radii apart, with a neck between them.
    float reach = 2.0f;
    /// Cell size of a group of one ball, in ball radii. A group of n balls
    /// meshes with cells `cellGrowth`^log2(n) times larger, up to `cellMax`
    /// radii, so its cost grows more slowly than its size.
    float cellOfOne = 0.3f;
    float cellGrowth = 1.06f;
    float cellMax = 0.55f;
    /// Milliseconds of meshing per frame; the groups past it are spheres.
    float budgetMs = 3.0f;
  };

  /// What the last Build did.
  struct Stats {
    int groups = 0;          ///< groups of the balls given
    int meshedGroups = 0;    ///< drawn as surfaces
    int fallbackGroups = 0;  ///< drawn as spheres, past the budget
    int hiddenGroups = 0;    ///< out of the camera's view, not drawn
    int meshedBalls = 0, sphereBalls = 0, hiddenBalls = 0;
    double ms = 0.0;  ///< time spent in Build
    double nsPerPoint = 0.0;  ///< the cost model's estimate per grid point, after the frame
  };

  /// A mesher whose builds run on `threads` threads (the caller's among them;
  /// 1: the caller's alone, as without threads).
  explicit LiquidMesher(int threads = 1);

  Settings settings;

  void SetThreadCount(int threads);
  [[nodiscard]] int ThreadCount() const { return builder_.ThreadCount(); }

  /// Appends the frame's liquid for `balls` seen through `view` to `out`:
  /// the visible groups' surfaces within the budget and spheres for the
  /// rest of the visible balls. Balls without a positive finite radius or
  /// with a non-finite centre are left out.
  void Build(std::span<const LiquidBall> balls, const engine::LiquidView& view,
             engine::LiquidGeometry& out);

  [[nodiscard]] const Stats& LastFrame() const { return stats_; }
  /// The group of ball i of the last Build, -1 for a ball left out; groups
  /// are numbered from 0 in no particular order.
  [[nodiscard]] std::span<const int> GroupOf() const { return groupOf_; }
  /// The cell size a group of `count` balls of radius `radius` meshes with.
  [[nodiscard]] float CellSize(int count, float radius) const;

 private:
  struct Group {
    int first = 0, count = 0;  ///< its run of members_
    glm::vec3 lo{0.0f}, hi{0.0f};
    float smallestRadius = 0.0f;
    float distance = 0.0f;  ///< from the camera
  };

  void FindGroups(std::span<const LiquidBall> balls);
  [[nodiscard]] int Root(int i);
  void Join(int a, int b);
  /// The grid points the group's build lays out (the axes do not change the count).
  [[nodiscard]] double PointCount(const Group& group) const;
  [[nodiscard]] bool Mesh(std::span<const LiquidBall> balls, const Group& group,
                          engine::LiquidGeometry& out);
  void AddSpheres(std::span<const LiquidBall> balls, const Group& group,
                  engine::LiquidGeometry& out) const;

  metaball::MetaballBuilder builder_;
  metaball::Mesh scratch_;
  std::vector<metaball::MetaballBuilder::MetaballPointInfo> points_;
  struct CellBall {
    std::int64_t key;  ///< its cell of the grouping grid
    int ball;
    auto operator<=>(const CellBall&) const = default;
  };
  std::vector<CellBall> byCell_;        ///< the usable balls, sorted by cell
  std::vector<int> parent_;             ///< union-find over balls
  std::vector<int> groupOf_;
  std::vector<int> members_;            ///< ball indices, group by group
  std::vector<Group> groups_;
  std::vector<int> drawOrder_;          ///< visible groups, nearest first
  struct Cost {
    double nanoseconds = 0.0, points = 0.0;
  } cost_;  ///< recent builds' time and grid points, decaying (see Build)
  Stats stats_;
};
