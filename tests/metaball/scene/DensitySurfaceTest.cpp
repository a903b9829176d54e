// Density grid surfaces: maps, brush strokes, history and brush components.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "AllocationCounter.h"
#include "SceneWorld.h"

namespace metaball {
namespace {

using Brush = IncrementalModeling::Brush;
using metaballtest::World;

// A 4 x 4 x 4 surface with cell 0.25 (grid points on multiples of 0.25).
constexpr const char* kSurface = R"({"name": "Surface", "components": [
    {"type": "IncrementalModeling", "gridSize": 0.25, "powerThreshold": 0.45,
     "fixedBounds": {"center": [0, 0, 0], "size": [4, 4, 4]}}, {"type": "MeshHolder"}],
  "children": [{"name": "Brush", "transform": {"position": [0.5, 0, 0]},
                "components": [{"type": "IMBrushSphere", "fadeRadius": 0}]}]})";

glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), -p); }

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

float PowerAt(IncrementalModeling& m, const glm::vec3& p) {
  const auto& positions = m.PositionMap();
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (glm::length(positions[i] - p) < 1e-4f) return m.PowerMap()[i];
  ADD_FAILURE() << "no grid point at " << p.x << ", " << p.y << ", " << p.z;
  return -1.0f;
}

TEST(DensitySurface, MapsLayoutAndRefusals) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
  ASSERT_TRUE(m.ResetMaps());
  EXPECT_EQ(m.CountX(), 2 * (8 + 1));
  EXPECT_EQ(m.PositionMap().front(), glm::vec3(-2.25f));
  int border = 0;
  for (float f : m.PowerMapMask()) border += f == 0.0f;
  EXPECT_EQ(border, 18 * 18 * 18 - 16 * 16 * 16);

  struct Bad {
    float gridSize;
    const char* says;
  } bad[] = {{0.0f, "Invalid grid cell size"},
             {-1.0f, "Invalid grid cell size"},
             {std::numeric_limits<float>::quiet_NaN(), "Invalid grid cell size"},
             {0.003f, "Too many grid cells"}};
  for (const Bad& b : bad) {
    m.gridSize = b.gridSize;
    EXPECT_FALSE(m.ResetMaps());
    EXPECT_TRUE(m.PowerMap().empty());
    EXPECT_NE(m.ErrorMessage().find(b.says), std::string::npos) << m.ErrorMessage();
    EXPECT_TRUE(w.capture.HasError(std::string("MetaballError : ") + b.says));
    m.CreateMesh();  // refused again, nothing crashes
    EXPECT_EQ(m.GetMesh(), nullptr);
  }
}

// The cell limit holds for the grid laid out. Bounds thinner than a cell on one axis count
// 0 cells there in the sizing rule's estimate, yet the grid has cells on every axis.
TEST(DensitySurface, CellLimitHoldsForTheGridLaidOut) {
  struct Case {
    const char* what;
    glm::vec3 size;
    float gridSize;
    bool autoSize;
    bool built;
  } cases[] = {
      {"thin slab", {20, 20, 0.0001f}, 0.02f, false, false},  // 1001 x 1001 x 3 cells
      {"thin slab, automatic cell", {20, 20, 0.0001f}, 0.2f, true, false},
      {"thin slab, coarse cells", {20, 20, 0.0001f}, 0.1f, false, true},  // 201 x 201 x 3
  };
  for (const Case& c : cases) {
    World w;
    auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
    m.fixedBounds.size = c.size;
    m.gridSize = c.gridSize;
    m.bAutoGridSize = c.autoSize;
    EXPECT_EQ(m.ResetMaps(), c.built) << c.what;
    const double cells = static_cast<double>(std::max(m.CountX() - 1, 0)) * std::max(m.CountY() - 1, 0) *
                         std::max(m.CountZ() - 1, 0);
    EXPECT_LE(cells, MetaballBuilder::MaxGridCellCount()) << c.what;
    if (!c.built) {
      EXPECT_EQ(m.ErrorMessage().rfind("Too many grid cells for building mesh (", 0), 0u) << c.what;
    }
  }
}

TEST(DensitySurface, StrokeShapes) {
  struct Case {
    const char* what;
    Brush brush;
    glm::vec3 probe;
    float power;
  } cases[] = {
      {"hard sphere inside", Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1)), {0.75f, 0, 0}, 1.0f},
      {"hard sphere at the radius", Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1)), {1, 0, 0}, 0.0f},
      {"faded sphere", Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.5f, 1.0f, 1.0f, glm::vec3(1)), {0.75f, 0, 0}, 0.5f},
      {"half-strength sphere", Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 0.25f, 1.0f, glm::vec3(1)), {0, 0, 0}, 0.25f},
      {"box fade product", Brush(Brush::Shape::box, At({0, 0, 0}), 1.0f, 1.0f, 1.0f, {1, 1, 1}), {0.5f, 0.75f, 0}, 0.5f * 0.25f},
      {"box edge untouched", Brush(Brush::Shape::box, At({0, 0, 0}), 0.0f, 1.0f, 1.0f, {1, 0.5f, 1}), {0, 0.5f, 0}, 0.0f},
      {"box misses the grid", Brush(Brush::Shape::box, At({40, 0, 0}), 0.0f, 1.0f, 1.0f, {1, 1, 1}), {0, 0, 0}, 0.0f},
      {"border stays zero", Brush(Brush::Shape::sphere, At({2, 2, 2}), 0.0f, 1.0f, 3.0f, glm::vec3(1)), {2.0f, 0, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    World w;
    auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
    m.CreateMesh();
    m.AddStroke(c.brush);
    EXPECT_NEAR(PowerAt(m, c.probe), c.power, 1e-6f) << c.what;
    for (float p : m.PowerMap()) ASSERT_TRUE(p >= 0.0f && p <= 1.0f + 0.001f) << c.what;
  }
}

// The stroke visits only the grid points its brush can reach; the result must be the same
// as applying the rule to every point.
TEST(DensitySurface, StrokeEqualsTheRuleAppliedToEveryPoint) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
  m.ResetMaps();
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  const Brush strokes[] = {
      Brush(Brush::Shape::sphere, At({0.3f, -0.2f, 0.1f}), 0.3f, 0.8f, 0.9f, glm::vec3(1)),
      Brush(Brush::Shape::box, glm::inverse(glm::translate(glm::mat4(1.0f), {0.4f, 0.1f, 0}) * turned *
                                             glm::scale(glm::mat4(1.0f), {0.5f, 1, 1})),
            0.2f, 0.6f, 1.0f, {1.2f, 0.5f, 0.7f}),
      Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, -0.5f, 0.6f, glm::vec3(1))};
  std::vector<float> expected = m.PowerMap();
  for (const Brush& b : strokes) {
    b.Draw(m);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const glm::vec3 p = glm::vec3(b.invTransform * glm::vec4(m.PositionMap()[i], 1.0f));
      float weight = -1.0f;
      if (b.shape == Brush::Shape::sphere) {
        const float d = glm::length(p);
        if (d < b.sphereRadius) weight = b.fadeRadius > 0 ? std::clamp((b.sphereRadius - d) / b.fadeRadius, 0.0f, 1.0f) : 1.0f;
      } else {
        weight = 1.0f;
        for (int a = 0; a < 3; ++a) {
          if (std::abs(p[a]) >= b.boxExtents[a]) weight = -1.0f;
          if (weight < 0) break;
          weight *= std::clamp((b.boxExtents[a] - std::abs(p[a])) / b.fadeRadius, 0.0f, 1.0f);
        }
        if (weight == 0.0f) weight = -1.0f;
      }
      if (weight >= 0.0f) expected[i] = std::clamp(expected[i] + weight * b.powerScale, 0.0f, 1.0f) * m.PowerMapMask()[i];
    }
    ASSERT_EQ(m.PowerMap(), expected);
  }
}

TEST(DensitySurface, HistoryReplayUndoAndClear) {
  World w;
  engine::SceneObject& surface = w.Spawn(kSurface);
  auto& m = w.Get<IncrementalModeling>(surface);
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.3f, 0.7f, 1.2f, glm::vec3(1)));
  m.AddStroke(Brush(Brush::Shape::box, At({0.6f, 0, 0}), 0.2f, 1.0f, 1.0f, {0.4f, 0.6f, 0.5f}));
  ASSERT_EQ(m.BrushHistory().size(), 2u);
  const std::vector<float> sculpted = m.PowerMap();
  const std::size_t triangles = m.GetMesh()->TriangleCount();
  ASSERT_GT(triangles, 50u);
  m.Rebuild();
  EXPECT_EQ(m.PowerMap(), sculpted) << "a rebuild replays the history once";
  EXPECT_EQ(m.GetMesh()->TriangleCount(), triangles);

  // Subtracting the same hard sphere twice brings the grid back to zero there.
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, -1.0f, 2.0f, glm::vec3(1)));
  EXPECT_EQ(PowerAt(m, {0, 0, 0}), 0.0f);
  EXPECT_EQ(m.GetMesh()->TriangleCount(), 0u);
  EXPECT_TRUE(m.Undo());
  EXPECT_EQ(m.PowerMap(), sculpted);

  m.ClearHistory();
  EXPECT_EQ(m.PowerMap(), sculpted) << "clearing the history keeps the grid";
  m.ResetMaps();
  m.CreateMesh();
  for (float p : m.PowerMap()) ASSERT_EQ(p, 0.0f);
  EXPECT_EQ(m.GetMesh()->VertexCount(), 0u);
  EXPECT_FALSE(m.Undo()) << "clearing the history forgets the undo steps";

  m.bSaveBrushHistory = false;
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1)));
  EXPECT_TRUE(m.BrushHistory().empty());
  EXPECT_GT(m.GetMesh()->TriangleCount(), 0u);
}

// A random stroke over the 4 x 4 x 4 surface. Some add exactly the threshold of kSurface
// (0.45), so that the raise of powers just at the threshold is exercised.
Brush RandomStroke(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto within = [&](float half) { return (unit(rng) * 2.0f - 1.0f) * half; };
  const glm::vec3 centre(within(1.6f), within(1.6f), within(1.6f));
  const float pick = unit(rng);
  const float scale = pick < 0.2f ? 0.45f : pick < 0.6f ? 0.3f + unit(rng) : -(0.2f + unit(rng));
  if (unit(rng) < 0.6f)
    return Brush(Brush::Shape::sphere, At(centre), unit(rng) < 0.3f ? 0.0f : unit(rng) * 0.5f, scale,
                 0.3f + unit(rng) * 0.8f, glm::vec3(1));
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), within(3.0f), glm::normalize(glm::vec3(1, 2, 3)));
  return Brush(Brush::Shape::box, glm::inverse(glm::translate(glm::mat4(1.0f), centre) * turned), unit(rng) * 0.3f,
               scale, 1.0f, glm::vec3(0.2f + unit(rng) * 0.6f, 0.2f + unit(rng) * 0.6f, 0.2f + unit(rng) * 0.6f));
}

// Steps of several strokes, undone and redone at random: after each, the grid is bit for
// bit the one of that point of the session and the mesh is a whole build of it.
TEST(DensitySurface, UndoAndRedoRestoreTheGridBitForBit) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.2f, 1.0f, 1.0f, glm::vec3(1)));
  m.SetHistoryFloor();  // the start shape: undo stops here
  std::vector<std::vector<float>> states{std::as_const(m).PowerMap()};  // after each step
  std::size_t done = 0;                                                 // steps in effect
  std::mt19937 rng(1717);
  std::uniform_int_distribution<int> action(0, 9), strokes(1, 6);
  for (int k = 0; k < 120; ++k) {
    const int a = action(rng);
    if (a < 5) {  // a new step forgets the undone ones
      m.BeginGesture();
      for (int n = strokes(rng); n > 0; --n) ASSERT_TRUE(m.AddStroke(RandomStroke(rng)));
      m.EndGesture();
      states.resize(++done);
      states.push_back(std::as_const(m).PowerMap());
      EXPECT_FALSE(m.CanRedo());
    } else if (a < 8) {
      ASSERT_EQ(m.Undo(), done > 0) << "action " << k;
      if (done > 0) --done;
    } else {
      ASSERT_EQ(m.Redo(), done + 1 < states.size()) << "action " << k;
      if (done + 1 < states.size()) ++done;
    }
    ASSERT_TRUE(SameBits(std::as_const(m).PowerMap(), states[done])) << "action " << k;
    std::vector<float> powers = std::as_const(m).PowerMap();
    const metaball::Mesh whole = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        m.CountX(), m.CountY(), m.CountZ(), m.PositionMap(), powers, false, m.powerThreshold, glm::vec3(1, 0, 0),
        glm::vec3(0, 1, 0), glm::vec3(0.0f));
    ASSERT_TRUE(SameBits(m.GetMesh()->indices, whole.indices)) << "action " << k;
    ASSERT_TRUE(SameBits(m.GetMesh()->positions, whole.positions)) << "action " << k;
  }
  while (m.Undo()) {
  }
  EXPECT_TRUE(SameBits(std::as_const(m).PowerMap(), states.front())) << "the floor stays";

  // The replay of the history, and a history loaded elsewhere, give the same powers and mesh.
  while (m.Redo()) {
  }
  const std::vector<float> live = std::as_const(m).PowerMap();
  m.Rebuild();
  EXPECT_TRUE(SameBits(std::as_const(m).PowerMap(), live));
  World other;
  auto& copy = other.Get<IncrementalModeling>(other.Spawn(kSurface));
  ASSERT_TRUE(copy.LoadHistory(m.History()));
  EXPECT_TRUE(SameBits(std::as_const(copy).PowerMap(), live));
  EXPECT_TRUE(SameBits(copy.GetMesh()->positions, m.GetMesh()->positions));
  EXPECT_TRUE(SameBits(copy.GetMesh()->indices, m.GetMesh()->indices));
  EXPECT_EQ(copy.History().steps.size(), m.History().steps.size()) << "the loaded steps undo as before";
  ASSERT_TRUE(copy.Undo());
  m.Undo();
  EXPECT_TRUE(SameBits(std::as_const(copy).PowerMap(), std::as_const(m).PowerMap()));
}

TEST(DensitySurface, UndoStepsAndTheirLimits) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
  const Brush fill(Brush::Shape::box, At({0, 0, 0}), 0.0f, 0.5f, 1.0f, glm::vec3(3.0f));
  const Brush dent(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, -0.01f, 3.0f, glm::vec3(1));

  // A stroke outside a gesture is a step; an empty gesture is none.
  m.AddStroke(fill);
  m.BeginGesture();
  m.EndGesture();
  EXPECT_TRUE(m.CanUndo());
  EXPECT_TRUE(m.Undo());
  EXPECT_FALSE(m.CanUndo());
  EXPECT_TRUE(m.BrushHistory().empty()) << "undone strokes leave the history";
  EXPECT_TRUE(m.Redo());
  EXPECT_EQ(m.BrushHistory().size(), 1u);

  // Steps beyond the memory limit join the floor, oldest first. Each of these touches the
  // whole grid (18^3 floats: 23 KB); the newest step always stays.
  m.undoMemoryLimit = 1;
  for (int k = 0; k < 80; ++k) m.AddStroke(dent);
  EXPECT_LE(m.UndoMemory(), std::size_t{1} << 20);
  const SculptHistory history = m.History();
  EXPECT_GT(history.steps.size(), 20u);
  EXPECT_LT(history.steps.size(), 80u);
  EXPECT_EQ(history.start.size() + history.steps.size(), 81u);
  std::size_t undone = 0;
  while (m.Undo()) ++undone;
  EXPECT_EQ(undone, history.steps.size());
  World other;
  auto& floorOnly = other.Get<IncrementalModeling>(other.Spawn(kSurface));
  ASSERT_TRUE(floorOnly.LoadHistory({history.start, {}}));
  EXPECT_TRUE(SameBits(std::as_const(m).PowerMap(), std::as_const(floorOnly).PowerMap())) << "down to the floor";
  m.undoMemoryLimit = 0;
  m.AddStroke(dent);
  EXPECT_TRUE(m.Undo()) << "a limit of 0 still keeps the newest step";
  EXPECT_FALSE(m.Undo());

  // A grid of another layout forgets the steps; the same layout keeps them.
  m.AddStroke(dent);
  m.Rebuild();
  EXPECT_TRUE(m.CanUndo());
  m.gridSize = 0.5f;
  m.Rebuild();
  EXPECT_FALSE(m.CanUndo());
  EXPECT_FALSE(m.BrushHistory().empty()) << "their strokes stay in the history, as the floor";
}

// A history with a stroke that cannot be applied is refused before anything changes.
TEST(DensitySurface, LoadHistoryRefusesBadStrokesWithoutChange) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.2f, 1.0f, 1.0f, glm::vec3(1)));
  const std::vector<float> before = std::as_const(m).PowerMap();
  SculptHistory bad;
  bad.start.push_back(Brush(Brush::Shape::sphere, At({1, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1)));
  bad.steps.push_back({Brush(Brush::Shape::sphere, glm::mat4(0.0f), 0.0f, 1.0f, 1.0f, glm::vec3(1))});
  const engine::Status loaded = m.LoadHistory(bad);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("steps[0][0]: the brush transform has no finite inverse"), std::string::npos)
      << loaded.error().message;
  EXPECT_EQ(std::as_const(m).PowerMap(), before);
  EXPECT_EQ(m.BrushHistory().size(), 1u);
  EXPECT_TRUE(m.CanUndo());
}

// After every stroke the shown mesh (re-meshed only where the stroke reached, when it can
// be) equals a whole build of the same powers, and the powers are classified alike.
TEST(DensitySurface, StrokeRemeshEqualsWholeBuild) {
  World w;
  auto& m = w.Get<IncrementalModeling>(w.Spawn(R"({"name": "Surface", "components": [
      {"type": "IncrementalModeling", "gridSize": 0.1, "powerThreshold": 0.45,
       "fixedBounds": {"center": [0, 0, 0], "size": [3, 2.5, 6]}}, {"type": "MeshHolder"}]})"));
  ASSERT_TRUE(m.ResetMaps());
  m.CreateMesh();
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto within = [&](float half) { return (unit(rng) * 2.0f - 1.0f) * half; };
  int strokes = 0;
  for (int k = 0; k < 240; ++k, ++strokes) {
    const int kind = static_cast<int>(unit(rng) * 10.0f);
    // Centres cover the grid and go past its z ends (the grid spans about +-3.1 in z).
    const glm::vec3 centre(within(1.5f), within(1.25f), within(3.4f));
    const float scale = unit(rng) < 0.55f ? 1.0f : -(0.3f + unit(rng));
    Brush b;
    if (kind < 4) {
      b = Brush(Brush::Shape::sphere, At(centre), unit(rng) * 0.3f, scale, 0.15f + unit(rng) * 0.6f, glm::vec3(1));
    } else if (kind < 8) {
      const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), within(3.0f), glm::normalize(glm::vec3(1, 2, 3)));
      b = Brush(Brush::Shape::box, glm::inverse(glm::translate(glm::mat4(1.0f), centre) * turned), unit(rng) * 0.2f,
                scale, 1.0f, glm::vec3(0.1f + unit(rng) * 0.5f, 0.1f + unit(rng) * 0.5f, 0.1f + unit(rng) * 0.4f));
    } else if (kind == 8) {  // fill or empty the whole grid
      b = Brush(Brush::Shape::box, At({0, 0, 0}), 0.0f, scale > 0 ? 1.0f : -1.0f, 1.0f, glm::vec3(5.0f));
    } else {  // a slab over a few layers at a z end, full width
      b = Brush(Brush::Shape::box, At({0, 0, unit(rng) < 0.5f ? -3.0f : 3.0f}), 0.0f, scale, 1.0f, {3, 3, 0.3f});
    }
    if (k == 120) m.bReverse = true;        // parameters change: one whole build, then partial again
    if (k == 180) m.powerThreshold = 0.3f;

    std::vector<float> powers = std::as_const(m).PowerMap();
    b.Apply(m.PositionMap(), powers, m.PowerMapMask(), m.CountX(), m.CountY(), m.CountZ(), m.GridOrigin(),
            m.GridCell());
    m.AddStroke(b);
    const metaball::Mesh expected = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        m.CountX(), m.CountY(), m.CountZ(), m.PositionMap(), powers, m.bReverse, m.powerThreshold,
        glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0.0f));
    const engine::Mesh& shown = *m.GetMesh();
    ASSERT_TRUE(SameBits(shown.positions, expected.positions)) << "stroke " << k;
    ASSERT_TRUE(SameBits(shown.normals, expected.normals)) << "stroke " << k;
    ASSERT_TRUE(SameBits(shown.uvs, expected.uvs)) << "stroke " << k;
    ASSERT_TRUE(SameBits(shown.indices, expected.indices)) << "stroke " << k;
    ASSERT_TRUE(SameBits(std::as_const(m).PowerMap(), powers)) << "stroke " << k;
  }
  EXPECT_GT(m.PartialRemeshCount(), static_cast<std::size_t>(strokes / 2)) << "of " << strokes << " strokes";
}

// A brush scaled to zero on an axis has no finite inverse. Its stroke is refused with a
// message: grid and history stay as they were, and later strokes still work.
TEST(DensitySurface, StrokeOfABrushWithoutAFiniteInverseIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  glm::mat4 singular(1.0f);
  singular[1] = glm::vec4(0.0f);
  struct Case {
    const char* what;
    glm::vec3 brushScale;  // of the brush component's object
    float fadeRadius;
    Brush brush;           // else this stroke, when the scale is 1
  } cases[] = {
      {"flat brush, hard edge", {1, 0, 1}, 0.0f, {}},
      {"flat brush, soft edge", {1, 0, 1}, 0.2f, {}},
      {"no inverse", {1, 1, 1}, 0.0f, Brush(Brush::Shape::sphere, singular, 0.0f, 1.0f, 1.0f, glm::vec3(1))},
      {"not finite", {1, 1, 1}, 0.0f, Brush(Brush::Shape::sphere, At({nan, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1))},
      {"radius not finite", {1, 1, 1}, 0.0f, Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 1.0f, nan, glm::vec3(1))},
  };
  for (const Case& c : cases) {
    World w;
    engine::SceneObject& surface = w.Spawn(kSurface);
    auto& m = w.Get<IncrementalModeling>(surface);
    m.AddStroke(Brush(Brush::Shape::sphere, At({-0.5f, 0, 0}), 0.2f, 1.0f, 0.8f, glm::vec3(1)));
    const std::vector<float> before = std::as_const(m).PowerMap();
    const std::size_t triangles = m.GetMesh()->TriangleCount();
    if (c.brushScale != glm::vec3(1.0f)) {
      auto& brush = w.Get<IMBrushSphere>(surface, "Brush");
      brush.GetTransform().SetLocalScale(c.brushScale);
      brush.fadeRadius = c.fadeRadius;
      brush.Draw();
    } else {
      m.AddStroke(c.brush);
    }
    EXPECT_TRUE(w.capture.HasError("stroke refused")) << c.what;
    EXPECT_EQ(std::as_const(m).PowerMap(), before) << c.what;
    EXPECT_EQ(m.BrushHistory().size(), 1u) << c.what;
    EXPECT_EQ(m.GetMesh()->TriangleCount(), triangles) << c.what;
    m.AddStroke(Brush(Brush::Shape::sphere, At({0.5f, 0, 0}), 0.2f, 1.0f, 0.8f, glm::vec3(1)));
    EXPECT_GT(m.GetMesh()->TriangleCount(), triangles) << c.what << ": a later stroke works";
    const std::vector<float> sculpted = std::as_const(m).PowerMap();
    m.Rebuild();
    EXPECT_EQ(std::as_const(m).PowerMap(), sculpted) << c.what << ": the history replays without it";
  }
}

TEST(DensitySurface, BrushComponents) {
  World w;
  engine::SceneObject& surface = w.Spawn(kSurface);
  auto& m = w.Get<IncrementalModeling>(surface);
  auto& brush = w.Get<IMBrushSphere>(surface, "Brush");
  brush.radius = 0.6f;
  brush.Draw();
  EXPECT_EQ(brush.im, &m);
  EXPECT_EQ(PowerAt(m, {0.5f, 0, 0}), 1.0f);
  EXPECT_EQ(m.BrushHistory().size(), 1u);
  brush.bSubtract = true;
  EXPECT_EQ(brush.PowerScale(), -1.0f);
  brush.Draw();
  EXPECT_EQ(PowerAt(m, {0.5f, 0, 0}), 0.0f);

  engine::SceneObject& loose = w.Spawn(R"({"name": "Loose", "components": [{"type": "IMBrushBox"}]})");
  w.Get<IMBrushBox>(loose).Draw();
  EXPECT_TRUE(w.capture.HasError("no IncrementalModeling component for this brush found in hierarchy."));
}

// Strokes update the mesh shown in place: the surface builds into a second mesh and the two
// trade arrays, so the shown mesh keeps its identity (and its GPU buffers) and is marked
// changed, on one thread and on several, and it is still the mesh of a whole build.
TEST(DensitySurface, StrokesUpdateTheShownMeshInPlace) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    MetaballBuilder::Instance().SetThreadCount(threads);
    World w;
    auto& m = w.Get<IncrementalModeling>(w.Spawn(kSurface));
    m.gridSize = 0.05f;
    m.bSaveBrushHistory = false;
    m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.2f, 1.0f, 0.8f, glm::vec3(1)));
    const engine::Mesh* shown = m.GetMesh();
    ASSERT_NE(shown, nullptr);
    const std::uint64_t id = shown->Id();
    for (int k = 0; k < 6; ++k) {
      const float x = -0.6f + 0.3f * static_cast<float>(k);
      m.AddStroke(Brush(Brush::Shape::sphere, At({x, 0.3f, 0}), 0.2f, k % 3 == 2 ? -0.5f : 0.5f, 0.5f, glm::vec3(1)));
      std::vector<float> powers = std::as_const(m).PowerMap();
      const metaball::Mesh whole = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
          m.CountX(), m.CountY(), m.CountZ(), m.PositionMap(), powers, m.bReverse, m.powerThreshold,
          glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0.0f));
      ASSERT_EQ(m.GetMesh(), shown) << "stroke " << k;
      EXPECT_EQ(shown->Id(), id) << "stroke " << k;
      ASSERT_TRUE(SameBits(shown->positions, whole.positions)) << "stroke " << k;
      ASSERT_TRUE(SameBits(shown->indices, whole.indices)) << "stroke " << k;
    }
    EXPECT_GT(shown->TriangleCount(), 1000u);
    EXPECT_GT(m.PartialRemeshCount(), 3u);
  }
  MetaballBuilder::Instance().SetThreadCount(0);
}

// A sculpted grid re-meshed after each stroke, as the sculpt scene and the stroke benchmarks
// do: once the builder's workspace and the meshes have grown, a whole build into the same
// mesh and an update that trades arrays with the shown mesh allocate nothing, on one thread
// and on several. On the position map the builds return a mesh of their own: its four
// arrays are all they allocate.
TEST(DensitySurface, RemeshesOfSimilarSizeAllocateNothingOnceGrown) {
  struct Case {
    bool update, onMap;
    int threads;
  };
  const Case cases[] = {{false, false, 1}, {false, false, 4}, {true, false, 1}, {true, false, 4},
                        {false, true, 1},  {false, true, 4},  {true, true, 1},  {true, true, 4}};
  // n^3 points over [-1.6, 1.6]^3, border masked, holding a blob of radius 1.
  constexpr int n = 48;
  const float cell = 3.2f / static_cast<float>(n - 1);
  const glm::vec3 origin(-1.6f);
  const GridAxes axes = GridAxes::Regular(n, n, n, origin, glm::vec3(cell));
  std::vector<glm::vec3> positions;
  std::vector<float> mask;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        positions.push_back(glm::vec3(axes.x[x], axes.y[y], axes.z[z]));
        const bool border = x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1 || z == n - 1;
        mask.push_back(border ? 0.0f : 1.0f);
      }
  // A small sphere added and taken away in turn on the blob's side: the grid comes back
  // every two strokes.
  const auto stroke = [](int k) {
    return Brush(Brush::Shape::sphere, At({0.9f, 0.2f, 0.0f}), 0.1f, k % 2 == 0 ? 1.0f : -1.0f,
                 0.3f, glm::vec3(1));
  };
  const glm::vec3 u(1, 0, 0), v(0, 1, 0), offset(0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.update ? "update" : "whole build") +
                 (c.onMap ? " on the map" : " on the axes") + ", threads " +
                 std::to_string(c.threads));
    MetaballBuilder builder;
    builder.SetThreadCount(c.threads);
    builder.SetMinSlabPoints(1);  // a small grid splits into slabs too
    std::vector<float> power(positions.size(), 0.0f);
    (void)Brush(Brush::Shape::sphere, glm::mat4(1.0f), 0.3f, 1.0f, 1.0f, glm::vec3(1))
        .Apply(positions, power, mask, n, n, n, origin, cell);
    ImplicitSurfaceLayers layers;
    Mesh shown, built;
    builder.CreateImplicitSurfaceMesh(shown, axes, power, false, 0.5f, u, v, offset, layers);
    const auto remesh = [&](int k) {
      const Brush::LayerRange changed =
          stroke(k).Apply(positions, power, mask, n, n, n, origin, cell);
      const ImplicitSurfaceMeshView previous{shown.positions, shown.normals, shown.uvs,
                                             shown.indices};
      if (c.onMap && c.update) {
        shown =
            builder.UpdateImplicitSurfaceMesh(n, n, n, positions, power, false, 0.5f, u, v, offset,
                                              previous, changed.first, changed.last, layers);
      } else if (c.onMap) {
        shown = builder.CreateImplicitSurfaceMesh(n, n, n, positions, power, false, 0.5f, u, v,
                                                  offset, layers);
      } else if (c.update) {
        builder.UpdateImplicitSurfaceMesh(built, axes, power, false, 0.5f, u, v, offset, previous,
                                          changed.first, changed.last, layers);
        std::swap(built, shown);  // as the surface shows the mesh just built
      } else {
        builder.CreateImplicitSurfaceMesh(shown, axes, power, false, 0.5f, u, v, offset, layers);
      }
    };
    // The first round grows the workspace and both meshes; the second must find room.
    for (int k = 0; k < 8; ++k) remesh(k);
    constexpr int kBuilds = 8;
    const long before = enginetest::Allocations();
    for (int k = 8; k < 8 + kBuilds; ++k) remesh(k);
    EXPECT_EQ(enginetest::Allocations() - before, c.onMap ? 4 * kBuilds : 0);
    EXPECT_GT(shown.TriangleCount(), 1000u);
    EXPECT_EQ(layers.redoneLayers < n, c.update)
        << "an update redoes only the layers the stroke reached";
  }
}

}  // namespace
}  // namespace metaball
