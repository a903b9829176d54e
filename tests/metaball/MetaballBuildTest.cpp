// BuildMetaballMesh, CalcPower and the grid sizing rule.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"

namespace metaball {
namespace {

using testing::ClosedAndOriented;
using testing::ErrorCapture;
using testing::kNoOffset;
using testing::kU;
using testing::kV;
using testing::PointInfo;

PointInfo Ball(glm::vec3 center, float radius, float density = 1.0f,
               glm::vec3 color = glm::vec3(1.0f)) {
  PointInfo p;
  p.center = center;
  p.radius = radius;
  p.density = density;
  p.baseColor = color;
  return p;
}

Mesh Build(const std::vector<PointInfo>& balls, glm::vec3 extent, float cellSize, float threshold,
           bool reverse = false, bool skin = false, bool color = false,
           glm::vec3 center = glm::vec3(0.0f)) {
  Mesh mesh;
  const auto refusal = MetaballBuilder::Instance().BuildMetaballMesh(
      mesh, center, extent, cellSize, balls, threshold, reverse, kU, kV, kNoOffset, skin, color);
  EXPECT_FALSE(refusal.has_value()) << *refusal;
  return mesh;
}

TEST(CalcPower, FallsOffQuadraticallyToZeroAtTheRadius) {
  struct Case {
    glm::vec3 offset;
    float radius, density, power;
  };
  const Case cases[] = {
      {{0, 0, 0}, 1.0f, 1.0f, 1.0f},      // the centre has the density
      {{0, 0, 0}, 2.0f, -3.0f, -3.0f},    // negative densities subtract
      {{0.5f, 0, 0}, 1.0f, 1.0f, 0.25f},  // half way: (1 - 0.5)^2
      {{0, 1.0f, 0}, 2.0f, 2.0f, 0.5f},
      {{0, 0, 1.0f}, 1.0f, 1.0f, 0.0f},  // exactly one radius away
      {{3, 4, 0}, 5.0f, 7.0f, 0.0f},
      {{2, 0, 0}, 1.0f, 1.0f, 0.0f},  // beyond the radius
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MetaballBuilder::CalcPower(c.offset, c.radius, c.density), c.power)
        << c.offset.x << "," << c.offset.y << "," << c.offset.z << " r " << c.radius;
  }
}

TEST(BuildMetaballMesh, SingleBallGivesAClosedSphereOfTheThresholdRadius) {
  const Mesh mesh = Build({Ball({0.3f, -0.2f, 0.1f}, 1.0f)}, glm::vec3(1.5f), 0.05f, 0.15f);
  ASSERT_GT(mesh.TriangleCount(), 1000u);
  EXPECT_EQ(ClosedAndOriented(mesh), "");
  EXPECT_GT(testing::SignedVolume6(mesh), 0.0);    // triangles face outward
  const float expected = 1.0f - std::sqrt(0.15f);  // about 0.613
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
    const glm::vec3 fromCenter = mesh.positions[i] - glm::vec3(0.3f, -0.2f, 0.1f);
    EXPECT_NEAR(glm::length(fromCenter), expected, 0.01f) << "vertex " << i;
    EXPECT_NEAR(glm::length(mesh.normals[i]), 1.0f, 1e-5f);
    EXPECT_GT(glm::dot(mesh.normals[i], glm::normalize(fromCenter)), 0.99f);  // outward
  }
  EXPECT_EQ(mesh.uvs.size(), mesh.VertexCount());
  EXPECT_EQ(mesh.uvs[7], glm::vec2(mesh.positions[7].x, mesh.positions[7].y));
  EXPECT_TRUE(mesh.colors.empty());
  EXPECT_TRUE(mesh.boneWeights.empty());
}

TEST(BuildMetaballMesh, ClosedSurfacesAwayFromTheBoundsAreWatertight) {
  std::mt19937 rng(1234);
  for (int set = 0; set < 40; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    std::uniform_int_distribution<int> count(1, 12);
    // Centres within 0.6 of the origin, radii up to 0.5: every ball stays well inside the
    // bounds of half-size 1.2, so the surface cannot touch the grid's border.
    std::vector<PointInfo> balls =
        testing::RandomBalls(rng, count(rng), 0.6f, 0.15f, 0.5f, 0.5f, 2.0f);
    std::uniform_real_distribution<float> threshold(0.05f, 0.4f), cell(0.03f, 0.09f);
    const Mesh mesh = Build(balls, glm::vec3(1.2f), cell(rng), threshold(rng));
    EXPECT_EQ(ClosedAndOriented(mesh), "");
    if (!mesh.indices.empty()) {
      EXPECT_GT(testing::SignedVolume6(mesh), 0.0);
    }
  }
}

TEST(BuildMetaballMesh, ThresholdReachedExactlyOnAGridPointCountsAsInside) {
  // The grid point at the bounds' centre carries exactly the ball's density. With that as
  // threshold it is inside, its power is raised to threshold + 0.001, and the six vertices
  // around it sit slightly away from it instead of on it.
  const Mesh mesh = Build({Ball({0, 0, 0}, 0.3f)}, glm::vec3(0.5f), 0.1f, 1.0f);
  ASSERT_EQ(mesh.VertexCount(), 6u);
  EXPECT_EQ(mesh.TriangleCount(), 8u);
  EXPECT_EQ(ClosedAndOriented(mesh), "");
  for (const glm::vec3& p : mesh.positions) {
    EXPECT_GT(glm::length(p), 0.0f);
    EXPECT_LT(glm::length(p), 0.001f);
  }
}

TEST(BuildMetaballMesh, ReverseNegatesNormalsAndReversesTheIndexList) {
  const std::vector<PointInfo> balls = {Ball({0.1f, 0, 0}, 0.6f), Ball({-0.3f, 0.2f, 0}, 0.5f)};
  const Mesh normal = Build(balls, glm::vec3(1.0f), 0.07f, 0.2f, false, true, true);
  const Mesh reversed = Build(balls, glm::vec3(1.0f), 0.07f, 0.2f, true, true, true);
  ASSERT_FALSE(normal.indices.empty());
  EXPECT_TRUE(testing::SameBits(normal.positions, reversed.positions));
  EXPECT_TRUE(testing::SameBits(normal.uvs, reversed.uvs));
  EXPECT_TRUE(testing::SameBits(normal.colors, reversed.colors));
  EXPECT_TRUE(testing::SameBits(normal.boneWeights, reversed.boneWeights));
  ASSERT_EQ(normal.normals.size(), reversed.normals.size());
  for (std::size_t i = 0; i < normal.normals.size(); ++i) {
    EXPECT_EQ(reversed.normals[i], -normal.normals[i]);
  }
  EXPECT_TRUE(std::equal(normal.indices.begin(), normal.indices.end(), reversed.indices.rbegin()));
  EXPECT_LT(testing::SignedVolume6(reversed), 0.0);
}

TEST(BuildMetaballMesh, ColourIsThePowerWeightedBlendOfTheBalls) {
  // Red and blue balls mirrored in the plane x = 0: edges in that plane get equal power
  // from both at both ends, so their vertices are exactly half red, half blue.
  const std::vector<PointInfo> balls = {Ball({-0.25f, 0, 0}, 0.5f, 1.0f, {1, 0, 0}),
                                        Ball({0.25f, 0, 0}, 0.5f, 1.0f, {0, 0, 1})};
  const Mesh mesh = Build(balls, glm::vec3(1.0f), 0.05f, 0.2f, false, false, true);
  ASSERT_EQ(mesh.colors.size(), mesh.VertexCount());
  int inPlane = 0, onlyRed = 0;
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
    const glm::vec3& p = mesh.positions[i];
    if (p.x == 0.0f) {
      ++inPlane;
      EXPECT_EQ(mesh.colors[i], glm::vec4(0.5f, 0.0f, 0.5f, 1.0f)) << "vertex " << i;
    } else if (p.x < -0.3f) {  // beyond the blue ball's reach
      ++onlyRed;
      EXPECT_EQ(mesh.colors[i], glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)) << "vertex " << i;
    }
    EXPECT_EQ(mesh.colors[i].a, 1.0f);
  }
  EXPECT_GT(inPlane, 10);
  EXPECT_GT(onlyRed, 10);
}

TEST(BuildMetaballMesh, SkinWeightsListTheDominantBallsStrongestFirst) {
  {
    const Mesh mesh = Build({Ball({0, 0, 0}, 0.8f)}, glm::vec3(1.0f), 0.1f, 0.2f, false, true);
    ASSERT_FALSE(mesh.boneWeights.empty());
    ASSERT_EQ(mesh.boneWeights.size(), mesh.VertexCount());
    for (const BoneWeight& w : mesh.boneWeights) {
      EXPECT_EQ(w, (BoneWeight{{0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}}));
    }
  }
  {
    const std::vector<PointInfo> balls = {Ball({-0.4f, 0, 0}, 0.7f), Ball({0.4f, 0, 0}, 0.7f)};
    const Mesh mesh = Build(balls, glm::vec3(1.2f), 0.05f, 0.2f, false, true);
    ASSERT_EQ(mesh.boneWeights.size(), mesh.VertexCount());
    int near0 = 0, near1 = 0;
    for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
      const BoneWeight& w = mesh.boneWeights[i];
      EXPECT_NEAR(w.weight[0] + w.weight[1], 1.0f, 1e-6f);
      EXPECT_GE(w.weight[0], w.weight[1]);
      EXPECT_EQ(w.weight[2], 0.0f);
      EXPECT_EQ(w.weight[3], 0.0f);
      const float x = mesh.positions[i].x;
      if (x < -0.1f) {
        ++near0;
        EXPECT_EQ(w.boneIndex[0], 0) << "vertex at x " << x;
      } else if (x > 0.1f) {
        ++near1;
        EXPECT_EQ(w.boneIndex[0], 1) << "vertex at x " << x;
      }
    }
    EXPECT_GT(near0, 50);
    EXPECT_GT(near1, 50);
  }
}

TEST(BuildMetaballMesh, VertexWithoutWeightsLogsInvalidBoneweight) {
  // With a negative threshold every point without power is inside; around a subtracting
  // ball the inside ends of the crossing edges got no positive contribution at all.
  ErrorCapture errors(MetaballBuilder::Instance());
  const Mesh mesh =
      Build({Ball({0, 0, 0}, 0.6f, -1.0f)}, glm::vec3(1.0f), 0.1f, -0.3f, false, true);
  ASSERT_GT(mesh.VertexCount(), 0u);
  EXPECT_EQ(errors.lines.size(), mesh.VertexCount());
  EXPECT_EQ(errors.lines.front(), "invalid boneweight");
  for (const BoneWeight& w : mesh.boneWeights) EXPECT_EQ(w, BoneWeight{});
}

TEST(BuildMetaballMesh, FewerThanFourVerticesGiveNoTriangles) {
  // Half-size 0 gives a 2 x 2 x 2 grid; one inside corner gives 3 vertices.
  const Mesh mesh = Build({Ball({0, 0, 0}, 0.5f)}, glm::vec3(0.0f), 1.0f, 0.5f);
  EXPECT_EQ(mesh.VertexCount(), 3u);
  EXPECT_EQ(mesh.normals.size(), 3u);
  EXPECT_EQ(mesh.uvs.size(), 3u);
  EXPECT_TRUE(mesh.indices.empty());
}

TEST(BuildMetaballMesh, NoBallsOrNoneReachingTheThresholdGiveAnEmptyMesh) {
  EXPECT_TRUE(Build({}, glm::vec3(1.0f), 0.1f, 0.5f).Empty());
  EXPECT_TRUE(Build({Ball({0, 0, 0}, 1.0f, 0.4f)}, glm::vec3(1.0f), 0.1f, 0.5f).Empty());
  // Balls that cannot contribute are ignored rather than poisoning the grid.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Mesh mesh = Build({Ball({nan, 0, 0}, 1.0f), Ball({0, 0, 0}, -1.0f), Ball({0, 0, 0}, 0.0f),
                           Ball({0, 0, 0}, 0.5f)},
                          glm::vec3(1.0f), 0.1f, 0.2f);
  EXPECT_EQ(mesh.positions, Build({Ball({0, 0, 0}, 0.5f)}, glm::vec3(1.0f), 0.1f, 0.2f).positions);
}

TEST(BuildMetaballMesh, StopsAtTheVertexLimitAndLeavesIncompleteCubesOut) {
  // Many small balls on a fine grid: far more than 299,999 crossing edges.
  std::mt19937 rng(99);
  const std::vector<PointInfo> balls = testing::RandomBalls(rng, 5000, 1.0f, 0.05f, 0.08f);
  const Mesh mesh = Build(balls, glm::vec3(1.0f), 0.02f, 0.1f);
  EXPECT_EQ(mesh.VertexCount(), 299999u);
  ASSERT_FALSE(mesh.indices.empty());
  for (std::uint32_t i : mesh.indices) ASSERT_LT(i, 299999u);
  // The surface made before the limit is still consistently oriented (open at the cut).
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const std::pair<std::uint32_t, std::uint32_t> edge{mesh.indices[t + k],
                                                         mesh.indices[t + (k + 1) % 3]};
      ASSERT_EQ(++directed[edge], 1);
    }
  }
}

TEST(BuildMetaballMesh, RefusesGridsItCannotLayOut) {
  struct Case {
    glm::vec3 extent;
    float cellSize;
    const char* message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{1, 1, 1},
       0.0f,
       "Invalid grid cell size for building mesh (0): it must be a positive finite number."},
      {{1, 1, 1},
       -0.5f,
       "Invalid grid cell size for building mesh (-0.5): it must be a positive finite number."},
      {{1, 1, 1},
       inf,
       "Invalid grid cell size for building mesh (INF): it must be a positive finite number."},
      {{1, -1, 1},
       0.1f,
       "Invalid bounds for building mesh (center 0, 0, 0, extent 1, -1, 1): they must be finite "
       "and the extent not negative."},
      {{100, 100, 100},
       0.01f,
       "Sample grid of 20002 x 20002 x 20002 points is too large to build (more than 2147483647 "
       "points)."},
      // Fewer points than that, but layers that would take gigabytes, four at a time.
      {{65536, 4000, 0},
       1.0f,
       "Sample grid of 131074 x 8002 x 2 points is too large to build: its layers of 131074 x "
       "8002 points exceed 4194304 points (make the cell size larger or the bounds smaller)."},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    mesh.positions.resize(3);  // left over from an earlier build: cleared
    const auto refusal = MetaballBuilder::Instance().BuildMetaballMesh(
        mesh, glm::vec3(0.0f), c.extent, c.cellSize, std::vector<PointInfo>{Ball({0, 0, 0}, 1)},
        0.5f, false, kU, kV, kNoOffset, false, false);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, c.message);
    EXPECT_TRUE(mesh.Empty());
  }
}

TEST(GridSizingRule, EstimatesCellsAndRefusesMoreThanAMillion) {
  const char* tooMany8M =
      "Too many grid cells for building mesh (8000000 > 1000000 ).\n"
      "Make the area smaller or set larger (MetaballSeedBase.gridSize)";
  const char* tooMany1T =
      "Too many grid cells for building mesh (1E+12 > 1000000 ).\n"
      "Make the area smaller or set larger (MetaballSeedBase.gridSize)";
  struct Case {
    glm::vec3 size;
    float cellSize;
    bool automatic;
    float quality;
    double estimate;
    const char* message;  // null: the build may run
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{10, 10, 10}, 0.2f, false, 0, 125000, nullptr},
      {{10, 10, 10}, 0.05f, false, 0, 8000000, tooMany8M},
      {{10, 10, 10}, 0.001f, false, 0, 1e12, tooMany1T},  // beyond 32-bit integers
      {{10, 10, 10}, 0.1f, false, 0, 1000000, nullptr},   // exactly the limit passes
      // Thinner than one cell along y: the grid laid out is still one cell thick there.
      {{10, 0.1f, 10}, 0.2f, false, 0, 2500, nullptr},
      // ... so thin bounds cannot hide a grid of a hundred million cells (whose layers of
      // 20002 x 20002 points would be laid out next).
      {{100, 100, 0.0001f}, 0.01f, false, 0, 1e8,
       "Too many grid cells for building mesh (1E+08 > 1000000 ).\n"
       "Make the area smaller or set larger (MetaballSeedBase.gridSize)"},
      // A cell size so small that the quotients leave single precision: a number, not INF.
      {{10, 10, 10}, 1e-40f, false, 0, 0,
       "Too many grid cells for building mesh (1.000016E+123 > 1000000 ).\n"
       "Make the area smaller or set larger (MetaballSeedBase.gridSize)"},
      // Quality 0 still asks for one cell: the cube root of the whole volume (a hair above
      // 10, as the exponent is a hair above 1/3), one cell along each axis.
      {{10, 10, 10}, 0.0f, true, 0.0f, 1, nullptr},
      {{10, 10, 10}, 0.0f, true, 0.125f, 125000, nullptr},
      {{10, 10, 10}, 0.0f, true, 7.0f, 1000000, nullptr},  // quality clamped to 1
      {{10, 10, 10},
       0.0f,
       false,
       0,
       0,
       "Invalid grid cell size for building mesh (0): it must be a positive finite number."},
      {{10, 10, 10},
       -1.0f,
       false,
       0,
       0,
       "Invalid grid cell size for building mesh (-1): it must be a positive finite number."},
      {{10, 10, 10},
       nan,
       false,
       0,
       0,
       "Invalid grid cell size for building mesh (NAN): it must be a positive finite number."},
      {{0, 10, 10},
       0.0f,
       true,
       0.5f,
       0,
       "Invalid grid cell size for building mesh (0): it must be a positive finite number."},
      {{10, 10, 10},
       0.0f,
       true,
       nan,
       0,
       "Invalid grid quality for building mesh (nan): it must be in 0..1."},
      {{-1, 10, 10},
       0.1f,
       false,
       0,
       0,
       "Invalid bounds for building mesh (size -1, 10, 10): the size must be finite and not "
       "negative."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "size " << c.size.x << "," << c.size.y << "," << c.size.z << " cell "
                 << c.cellSize << " auto " << c.automatic << " q " << c.quality);
    const MetaballBuilder::GridSizing sizing =
        MetaballBuilder::ApplyGridSizingRule(c.size, c.cellSize, c.automatic, c.quality);
    if (c.message == nullptr) {
      EXPECT_TRUE(sizing.ok()) << *sizing.message;
      EXPECT_EQ(sizing.cellCountEstimate, c.estimate);
      EXPECT_GT(sizing.cellSize, 0.0f);
    } else {
      ASSERT_FALSE(sizing.ok());
      EXPECT_EQ(*sizing.message, c.message);
      if (c.estimate > 0) {
        EXPECT_EQ(sizing.cellCountEstimate, c.estimate);
      }
    }
  }
}

}  // namespace
}  // namespace metaball
