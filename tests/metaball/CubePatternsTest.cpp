// The derived cube pattern table: known entries, the counts of each kind of match, and the
// geometric properties every entry must have.

#include <gtest/gtest.h>
#include <metaball/CubePatterns.h>

#include <glm/geometric.hpp>
#include <vector>

namespace metaball {
namespace {

using Builder = MetaballBuilder;

// Copies just the first IndexCount() slots. Edge 0 is a real edge, so the zeros in the unused
// slots would otherwise read as extra vertices.
std::vector<int> EntryEdges(int mask) {
  const Builder::MB3DCubePattern& entry = Builder::__cubePatterns[mask];
  return {entry.IndexBuf.begin(), entry.IndexBuf.begin() + entry.IndexCount()};
}

// Being exchanged is not enough: the primitive must also carry a second index list. Mask 126 is
// exchanged, yet its primitive 4 has none, so the result is false; mask 61 with primitive 6 gives
// true.
bool UsesAlternative(int mask) {
  const Builder::MB3DPatternMatchingInfo& info = Builder::__cubePatterns[mask].MatchingInfo;
  return info.bFlipInOut &&
         Builder::__primitivePatterns[info.PrimaryPatternIndex].IndexCountAlter() > 0;
}

// The two corners of cube edge e = 4k + a + 2b: offset a along axis k+1, b along axis k+2.
void EdgeCorners(int e, glm::ivec3& start, glm::ivec3& end) {
  // For e = 9, k = 2, a = 1 and b = 0, so the edge runs along z from (1, 0, 0) to (1, 0, 1).
  const int k = e / 4;
  start = glm::ivec3(0);
  start[(k + 1) % 3] = e & 1;
  start[(k + 2) % 3] = (e >> 1) & 1;
  end = start;
  end[k] = 1;
}

// Corner (x, y, z) owns bit x + 2y + 4z, so (1, 0, 1) is tested with bit 5.
bool Inside(int mask, const glm::ivec3& c) {
  return (mask >> (c.x + 2 * c.y + 4 * c.z)) & 1;
}

TEST(CubePatterns, KnownEntries) {
  struct Row {
    int mask, primitive;
    bool exchanged, alternative;
    std::vector<int> edges;
  };
  // Masks 1 and 254 are complements: they share primitive 1, and the exchanged entry lists the
  // same edges in reverse, which turns the triangle round.
  const Row rows[] = {
      {0, 0, false, false, {}},
      {1, 1, false, false, {0, 4, 8}},
      {2, 1, false, false, {0, 9, 6}},
      {3, 2, false, false, {9, 6, 8, 4, 8, 6}},
      {6, 3, false, false, {10, 4, 1, 9, 6, 0}},
      {15, 8, false, false, {10, 8, 11, 9, 11, 8}},
      {61, 6, true, true, {0, 6, 11, 0, 11, 10, 0, 10, 5, 0, 5, 7, 0, 7, 9}},
      {105, 13, false, false, {0, 4, 8, 3, 5, 10, 2, 7, 9, 11, 1, 6}},
      {126, 4, true, false, {7, 11, 3, 8, 4, 0}},
      {150, 13, false, false, {2, 8, 5, 1, 10, 4, 3, 11, 7, 6, 0, 9}},
      {254, 1, true, false, {8, 4, 0}},
      {255, 0, true, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("mask " + std::to_string(row.mask));
    const Builder::MB3DCubePattern& entry = Builder::__cubePatterns[row.mask];
    // The index is held in eight signed bits, so masks above 127 wrap: 254 is stored as -2. The
    // expected value needs the same cast to match.
    EXPECT_EQ(entry.PatternIdx, static_cast<std::int8_t>(row.mask));
    EXPECT_EQ(entry.MatchingInfo.PrimaryPatternIndex, row.primitive);
    EXPECT_EQ(entry.MatchingInfo.bFlipInOut, row.exchanged);
    EXPECT_EQ(UsesAlternative(row.mask), row.alternative);
    EXPECT_EQ(EntryEdges(row.mask), row.edges);
  }
}

TEST(CubePatterns, WorkedExampleFrameOfMaskTwo) {
  // Only corner 1 inside: the first inside origin is (1, 0, 0), odd, so the axes run
  // (-x, +z, +y); primitive edges 0, 4, 8 land on cube edges 0, 9, 6.
  const Builder::MB3DPatternMatchingInfo& info = Builder::__cubePatterns[2].MatchingInfo;
  EXPECT_EQ(info.Origin.e, (std::array<std::int8_t, 3>{1, 0, 0}));
  EXPECT_EQ(info.Axis[0].e, (std::array<std::int8_t, 3>{-1, 0, 0}));
  EXPECT_EQ(info.Axis[1].e, (std::array<std::int8_t, 3>{0, 0, 1}));
  EXPECT_EQ(info.Axis[2].e, (std::array<std::int8_t, 3>{0, 1, 0}));
  EXPECT_EQ(info.Axis[1].axisIdx, 2);
  std::int8_t axis = 0, a1 = 0, a2 = 0;
  // Primitive edge 4 starts at the origin and follows Axis[1], here +z. The cube edge thus has
  // axis 2 and starts at (1, 0, 0), giving a1 = 1, a2 = 0 and 1 + 0 + 8 = 9.
  info.SampleSegment(4, axis, a1, a2);
  EXPECT_EQ(a1 + 2 * a2 + 4 * axis, 9);
}

TEST(CubePatterns, MatchCountsPerPrimitive) {
  // Masks matched by each primitive, and how many of those are exchanged matches.
  const int masks[15] = {2, 16, 24, 24, 8, 48, 48, 16, 6, 8, 6, 12, 24, 2, 12};
  const int exchangedMasks[15] = {1, 8, 12, 12, 4, 24, 24, 8, 0, 0, 0, 0, 0, 0, 0};
  int perPrimitive[15] = {}, exchangedPerPrimitive[15] = {};
  int exchanged = 0, alternative = 0;
  for (int mask = 0; mask < 256; ++mask) {
    const Builder::MB3DPatternMatchingInfo& info = Builder::__cubePatterns[mask].MatchingInfo;
    // This must stop the test, since a negative index would write outside the counting arrays
    // below.
    ASSERT_GE(info.PrimaryPatternIndex, 0) << "mask " << mask << " found no primitive";
    ++perPrimitive[info.PrimaryPatternIndex];
    if (info.bFlipInOut) {
      ++exchanged;
      ++exchangedPerPrimitive[info.PrimaryPatternIndex];
      EXPECT_GE(std::popcount(static_cast<unsigned>(mask)), 5) << "mask " << mask;
    }
    if (UsesAlternative(mask)) ++alternative;
  }
  // Exactly 56 + 28 + 8 + 1 = 93 masks have five or more inside corners. With the popcount check
  // above, this total means that each of them is an exchanged match.
  EXPECT_EQ(exchanged, 93);
  EXPECT_EQ(alternative, 36);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(perPrimitive[i], masks[i]) << "primitive " << i;
    EXPECT_EQ(exchangedPerPrimitive[i], exchangedMasks[i]) << "primitive " << i;
  }
}

TEST(CubePatterns, EveryEntryIsWellFormed) {
  for (int mask = 0; mask < 256; ++mask) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    const Builder::MB3DCubePattern& entry = Builder::__cubePatterns[mask];
    const int count = entry.IndexCount();
    EXPECT_EQ(count % 3, 0);
    if (mask == 0 || mask == 255) {
      EXPECT_EQ(count, 0);
    } else {
      EXPECT_GE(count, 3);
      EXPECT_LE(count, 15);
    }
    for (int k = count; k < 15; ++k) EXPECT_EQ(entry.IndexBuf[k], 0) << "slot " << k;

    for (int k = 0; k < count; ++k) {
      glm::ivec3 a, b;
      EdgeCorners(entry.IndexBuf[k], a, b);
      // A surface vertex belongs only on an edge with one end inside and the other outside.
      EXPECT_NE(Inside(mask, a), Inside(mask, b)) << "edge " << entry.IndexBuf[k];
    }
  }
}

TEST(CubePatterns, TrianglesFaceAwayFromTheInsideCorners) {
  // Masks 0 and 255 have no triangles, so the loop leaves them out.
  for (int mask = 1; mask < 255; ++mask) {
    const Builder::MB3DCubePattern& entry = Builder::__cubePatterns[mask];
    for (int t = 0; t < entry.IndexCount(); t += 3) {
      glm::vec3 p[3], insideEnds(0.0f);
      for (int k = 0; k < 3; ++k) {
        glm::ivec3 a, b;
        EdgeCorners(entry.IndexBuf[t + k], a, b);
        p[k] = (glm::vec3(a) + glm::vec3(b)) * 0.5f;
        // Averages the inside ends of the triangle's three edges, giving a reference point on the
        // inner side.
        insideEnds += glm::vec3(Inside(mask, a) ? a : b) / 3.0f;
      }
      const glm::vec3 normal = glm::cross(p[1] - p[0], p[2] - p[0]);
      const glm::vec3 centroid = (p[0] + p[1] + p[2]) / 3.0f;
      // For mask 1 the normal is (0.25, 0.25, 0.25), the centroid (1/6, 1/6, 1/6) and the inside
      // point the origin, so the dot product is 0.125. A triangle with no area would give 0 and
      // fail too.
      EXPECT_GT(glm::dot(normal, centroid - insideEnds), 0.0f)
          << "mask " << mask << " triangle " << t / 3;
    }
  }
}

TEST(CubePatterns, DerivingAgainGivesTheSameTable) {
  ASSERT_TRUE(Builder::__bCubePatternsInitialized);  // derived when the library was loaded
  std::vector<std::vector<int>> before;
  // The edges are copied out first because the next call works on the same static table.
  for (int mask = 0; mask < 256; ++mask) before.push_back(EntryEdges(mask));
  Builder::__InitCubePatterns();
  for (int mask = 0; mask < 256; ++mask) EXPECT_EQ(EntryEdges(mask), before[mask]);
}

}  // namespace
}  // namespace metaball
