// Density grid surfaces: maps, brush strokes, history and brush components.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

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
  EXPECT_TRUE(m.UndoLastStroke());
  EXPECT_EQ(m.PowerMap(), sculpted);

  m.ClearHistory();
  EXPECT_EQ(m.PowerMap(), sculpted) << "clearing the history keeps the grid";
  m.ResetMaps();
  m.CreateMesh();
  for (float p : m.PowerMap()) ASSERT_EQ(p, 0.0f);
  EXPECT_EQ(m.GetMesh()->VertexCount(), 0u);
  EXPECT_FALSE(m.UndoLastStroke());

  m.bSaveBrushHistory = false;
  m.AddStroke(Brush(Brush::Shape::sphere, At({0, 0, 0}), 0.0f, 1.0f, 1.0f, glm::vec3(1)));
  EXPECT_TRUE(m.BrushHistory().empty());
  EXPECT_GT(m.GetMesh()->TriangleCount(), 0u);
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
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

}  // namespace
}  // namespace metaball
