// CreateImplicitSurfaceMesh on caller-filled density grids.

#include <gtest/gtest.h>

#include <cmath>
#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "TestSupport.h"
#include "reference/ReferenceBuild.h"

namespace metaball {
namespace {

using testing::kNoOffset;
using testing::kU;
using testing::kV;

// A density grid: positions (x, y, z) * spacing and powers from a function of them.
struct DensityGrid {
  int nx, ny, nz;
  std::vector<glm::vec3> positions;
  std::vector<float> powers;

  template <class F>
  DensityGrid(int x_, int y_, int z_, float spacing, F power) : nx(x_), ny(y_), nz(z_) {
    // x runs fastest, then y, then z, so the point (x, y, z) sits at index x + nx * (y + ny * z)
    // in both lists. Tests that set or read single powers rely on this order.
    for (int z = 0; z < nz; ++z) {
      for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
          positions.emplace_back(x * spacing, y * spacing, z * spacing);
          powers.push_back(power(x, y, z));
        }
      }
    }
  }

  // The powers are passed as the member itself, and the builder raises those at or just above the
  // threshold in place. A second Build on the same grid therefore starts from the raised values,
  // so copy powers first if the original input is needed.
  Mesh Build(float threshold, bool reverse = false) {
    return MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        nx, ny, nz, positions, powers, reverse, threshold, kU, kV, kNoOffset);
  }
};

// A blob centred in a grid of n points per side, power 1 at the centre.
DensityGrid Blob(int nx, int ny, int nz) {
  // Distances are measured in grid steps, not positions, so the 0.5 spacing does not change the
  // powers. They reach zero 3 steps from the centre. With an even count the centre falls between
  // points and no sample reaches 1.
  return DensityGrid(nx, ny, nz, 0.5f, [=](int x, int y, int z) {
    const glm::vec3 d(x - (nx - 1) * 0.5f, y - (ny - 1) * 0.5f, z - (nz - 1) * 0.5f);
    return MetaballBuilder::CalcPower(d, 3.0f, 1.0f);
  });
}

TEST(CreateImplicitSurfaceMesh, BlobIsClosedAndFacesOutward) {
  // Along z, the shortest side, the centre is at 4.5, so border points lie at least 4.5 steps away
  // and have power 0. The surface cannot touch the border, which is what lets it close.
  DensityGrid grid = Blob(12, 11, 10);
  const Mesh mesh = grid.Build(0.2f);
  ASSERT_GT(mesh.TriangleCount(), 50u);
  EXPECT_EQ(testing::ClosedAndOriented(mesh), "");
  EXPECT_GT(testing::SignedVolume6(mesh), 0.0);
  EXPECT_TRUE(mesh.colors.empty());
  EXPECT_TRUE(mesh.boneWeights.empty());
}

TEST(CreateImplicitSurfaceMesh, SmallVertexCountsGiveNoTriangles) {
  struct Case {
    int nx, ny, nz;
    std::vector<int> inside;  // grid indices
    std::size_t vertices, triangles;
  };
  // Each vertex is a grid edge with one end inside and one outside. In the 2 x 2 x 2 grid a single
  // corner has three such edges. Two neighbouring corners share an edge that does not cross, which
  // leaves two each: four vertices, a quad of two triangles.
  const Case cases[] = {
      {2, 1, 1, {0}, 1, 0},
      {3, 1, 1, {1}, 2, 0},
      {2, 2, 2, {0}, 3, 0},     // one cube whose pattern has a triangle: left out
      {2, 2, 2, {0, 1}, 4, 2},  // from four vertices on, cubes give triangles
  };
  for (const Case& c : cases) {
    DensityGrid grid(c.nx, c.ny, c.nz, 1.0f, [](int, int, int) { return 0.0f; });
    for (int i : c.inside) grid.powers[i] = 1.0f;
    const Mesh mesh = grid.Build(0.5f);
    EXPECT_EQ(mesh.VertexCount(), c.vertices) << c.nx << "x" << c.ny << "x" << c.nz;
    EXPECT_EQ(mesh.normals.size(), c.vertices);
    EXPECT_EQ(mesh.uvs.size(), c.vertices);
    EXPECT_EQ(mesh.TriangleCount(), c.triangles);
  }
}

TEST(CreateImplicitSurfaceMesh, CountOfOneAlongAnAxisGivesVerticesButNoCubes) {
  // A cube needs two points along each axis, yet edges along the other two axes still cross. Here
  // points up to sqrt(2) steps from the centre are inside (power about 0.28) and those at 2 steps
  // are not (about 0.11), so a 3 x 3 block has 12 crossing edges.
  const int dims[][3] = {{1, 9, 9}, {9, 1, 9}, {9, 9, 1}};
  for (const auto& d : dims) {
    DensityGrid grid = Blob(d[0], d[1], d[2]);
    // Copied before Build can raise any power, so that the reference build gets the same input.
    std::vector<float> powers = grid.powers;
    const Mesh mesh = grid.Build(0.2f);
    EXPECT_GT(mesh.VertexCount(), 8u) << d[0] << "x" << d[1] << "x" << d[2];
    EXPECT_TRUE(mesh.indices.empty());
    EXPECT_TRUE(testing::MeshesIdentical(
        mesh, reference::CreateImplicitSurfaceMesh(d[0], d[1], d[2], grid.positions, powers, false,
                                                   0.2f, kU, kV, kNoOffset)));
  }
}

TEST(CreateImplicitSurfaceMesh, PowersAtTheThresholdAreRaisedInTheCallersMap) {
  const float t = 0.5f;
  DensityGrid grid(6, 6, 6, 1.0f, [](int x, int y, int z) {
    return (x >= 2 && x <= 3 && y >= 2 && y <= 3 && z >= 2 && z <= 3) ? 0.5f : 0.1f;
  });
  grid.powers[0] = t + 0.0005f;  // inside, within 0.001 of the threshold: raised as well
  grid.powers[1] = t + 0.002f;   // clearly inside: kept
  grid.powers[2] = t - 0.0005f;  // outside: kept
  const Mesh first = grid.Build(t);
  // Index 86 is the point (2, 2, 2), a corner of the block. The comparison is exact, so the
  // expected value is formed with the same float sum.
  EXPECT_EQ(grid.powers[2 + 2 * 6 + 2 * 36], t + 0.001f);
  EXPECT_EQ(grid.powers[0], t + 0.001f);
  EXPECT_EQ(grid.powers[1], t + 0.002f);
  EXPECT_EQ(grid.powers[2], t - 0.0005f);
  EXPECT_EQ(grid.powers[3], 0.1f);
  ASSERT_GT(first.TriangleCount(), 0u);
  // With the power raised to 0.501 and a neighbour at 0.1, a vertex lies about 0.001 / 0.401 =
  // 0.0025 of an edge from the inside point. Left at 0.5, it would fall on the point itself.
  for (const glm::vec3& p : first.positions) {  // no vertex lands on an inside grid point
    const bool onGridPoint = p == glm::round(p);
    const bool inBlock = glm::all(glm::greaterThanEqual(p, glm::vec3(2.0f))) &&
                         glm::all(glm::lessThanEqual(p, glm::vec3(3.0f)));
    EXPECT_FALSE(onGridPoint && inBlock) << p.x << "," << p.y << "," << p.z;
  }
  // This build reads powers that were already raised, so it shows that raising them again changes
  // nothing.
  EXPECT_TRUE(testing::MeshesIdentical(first, grid.Build(t)));
}

TEST(CreateImplicitSurfaceMesh, UnevenSpacingMovesVerticesButNotNormals) {
  DensityGrid even = Blob(10, 10, 10);
  DensityGrid uneven = even;
  const auto warp = [](float x) { return x * x * 0.3f + x; };  // strictly increasing
  for (glm::vec3& p : uneven.positions) p.x = warp(p.x);
  const Mesh a = even.Build(0.3f);
  const Mesh b = uneven.Build(0.3f);
  ASSERT_EQ(a.VertexCount(), b.VertexCount());
  EXPECT_TRUE(testing::SameBits(a.normals, b.normals));  // index-space power differences
  EXPECT_EQ(a.indices, b.indices);
  int moved = 0;
  for (std::size_t i = 0; i < a.VertexCount(); ++i) {
    // Along x the vertex is interpolated between the warped ends of its edge.
    const float cell = std::floor(a.positions[i].x / 0.5f);
    // For example, x = 1.7 gives cell 3 and t = 0.4. The expected x is warp(2) * 0.4 + warp(1.5) *
    // 0.6 = 2.585, while warp(1.7) would be 2.567. On edges along y or z, t is 0 and the result is
    // the warped grid point.
    const float t = a.positions[i].x / 0.5f - cell;
    const float expected = warp((cell + 1) * 0.5f) * t + warp(cell * 0.5f) * (1 - t);
    EXPECT_NEAR(b.positions[i].x, expected, 1e-5f) << "vertex " << i;
    EXPECT_EQ(b.positions[i].y, a.positions[i].y);
    if (b.positions[i].x != a.positions[i].x) ++moved;
  }
  // Guards against a warp that had no effect, which would make the comparisons above trivial.
  EXPECT_GT(moved, 0);
}

TEST(CreateImplicitSurfaceMesh, ReverseNegatesNormalsAndReversesTheIndexList) {
  DensityGrid grid = Blob(9, 9, 9);
  const Mesh a = grid.Build(0.25f);
  const Mesh b = grid.Build(0.25f, true);
  ASSERT_FALSE(a.indices.empty());
  EXPECT_TRUE(testing::SameBits(a.positions, b.positions));
  for (std::size_t i = 0; i < a.normals.size(); ++i) EXPECT_EQ(b.normals[i], -a.normals[i]);
  // Reversing the whole list flips the winding of each triangle and also the order of the
  // triangles: 0 1 2 3 4 5 becomes 5 4 3 2 1 0.
  EXPECT_TRUE(std::equal(a.indices.begin(), a.indices.end(), b.indices.rbegin()));
}

TEST(CreateImplicitSurfaceMesh, MismatchedMapsGiveAnEmptyMeshAndAnError) {
  // Captured lines add up over the calls below, so each size check also shows whether the latest
  // call logged an error.
  testing::ErrorCapture errors(MetaballBuilder::Instance());
  std::vector<glm::vec3> positions(26);
  std::vector<float> powers(27, 1.0f);
  const Mesh mesh = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      3, 3, 3, positions, powers, false, 0.5f, kU, kV, kNoOffset);
  EXPECT_TRUE(mesh.Empty());
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(errors.lines[0],
            "CreateImplicitSurfaceMesh: positionMap has 26 entries and powerMap 27, expected 27 "
            "(3 x 3 x 3)");
  EXPECT_TRUE(MetaballBuilder::Instance()
                  .CreateImplicitSurfaceMesh(-1, 3, 3, {}, {}, false, 0.5f, kU, kV, kNoOffset)
                  .Empty());
  EXPECT_EQ(errors.lines.size(), 2u);
  EXPECT_TRUE(MetaballBuilder::Instance()
                  .CreateImplicitSurfaceMesh(0, 3, 3, {}, {}, false, 0.5f, kU, kV, kNoOffset)
                  .Empty());
  EXPECT_EQ(errors.lines.size(), 2u);  // an empty grid is no error
  // Counts whose product leaves 64 bits: refused, not multiplied.
  const int most = 2147483647;
  // The product is about 9.9e27, while a signed 64-bit integer ends near 9.2e18.
  EXPECT_TRUE(MetaballBuilder::Instance()
                  .CreateImplicitSurfaceMesh(most, most, most, {}, {}, false, 0.5f, kU, kV, kNoOffset)
                  .Empty());
  ASSERT_EQ(errors.lines.size(), 3u);
  EXPECT_EQ(errors.lines[2],
            "CreateImplicitSurfaceMesh: grid of 2147483647 x 2147483647 x 2147483647 points is too large "
            "(more than 2147483647 points)");
}

TEST(CreateImplicitSurfaceMesh, AxesThatDoNotMatchThePowerMapGiveAnEmptyMeshAndAnError) {
  testing::ErrorCapture errors(MetaballBuilder::Instance());
  const GridAxes axes = GridAxes::Regular(3, 4, 2, glm::vec3(0.0f), glm::vec3(1.0f));
  std::vector<float> powers(23, 1.0f);
  EXPECT_TRUE(
      MetaballBuilder::Instance().CreateImplicitSurfaceMesh(axes, powers, false, 0.5f, kU, kV, kNoOffset).Empty());
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(errors.lines[0], "CreateImplicitSurfaceMesh: powerMap has 23 entries, expected 24 (axes of 3 x 4 x 2)");
  EXPECT_TRUE(MetaballBuilder::Instance().CreateImplicitSurfaceMesh(GridAxes{}, {}, false, 0.5f, kU, kV, kNoOffset).Empty());
  EXPECT_EQ(errors.lines.size(), 1u);  // an empty grid is no error
}

TEST(GridPointCount, MultipliesWithoutOverflow) {
  struct Case {
    std::int64_t x, y, z, points;
  };
  const std::int64_t most = 2147483647;
  // -1 means refused. 46340 squared still fits under 2147483647, but 46341 squared is 2147488281.
  // A zero count gives 0 even beside the largest counts.
  const Case cases[] = {
      {3, 4, 5, 60},
      {46340, 46340, 1, 2147395600},  // just below the limit
      {46341, 46341, 1, -1},          // just above it
      {most, most, most, -1},         // far beyond 64 bits
      {0, most, most, 0},             // empty
      {-1, 2, 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(MetaballBuilder::GridPointCount(c.x, c.y, c.z), c.points) << c.x;
}

}  // namespace
}  // namespace metaball
