/*
 * Builds the triangle mesh of the surface where a power field on a regular grid crosses a
 * threshold, using plain loops over whole-grid arrays. One public build sums the powers of balls
 * on a grid it lays out itself, the other copies positions and powers from its caller. Both fill a
 * Grid, classify its points and raise powers that sit just at the threshold; only then are
 * gradients taken, because gradients and edge crossings must read the raised powers. Polygonise
 * makes the vertices edge by edge, then joins them cell by cell through the ids kept in
 * edgeVertex.
 */
#include "reference/ReferenceBuild.h"

#include <metaball/CubePatterns.h>

#include <algorithm>
#include <cmath>

namespace metaball::reference {

namespace {

// Vectors of length 0.00001 or less give the zero vector, which avoids a division by zero.
glm::vec3 Normalized(const glm::vec3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length > 0.00001f) return glm::vec3(v.x / length, v.y / length, v.z / length);
  return glm::vec3(0.0f);
}

float Dot(const glm::vec3& a, const glm::vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The two strongest balls at a grid point, in no fixed order. A weight of 0 marks a free slot, and
// the bone numbers are indices into the span of balls.
struct Slots {
  int bone0 = 0, bone1 = 0;
  float weight0 = 0.0f, weight1 = 0.0f;
};

// Everything a build keeps per grid point, whole grid at once.
struct Grid {
  int countX = 0, countY = 0, countZ = 0;
  std::size_t N = 0;
  std::vector<glm::vec3> position;
  std::vector<float> power;
  std::vector<char> inside;
  std::vector<glm::vec3> gradient;
  std::vector<glm::vec4> color;
  std::vector<Slots> weights;
  // Indexed by axis * N + the index of the edge's lower end; -1 means the edge has no vertex.
  std::vector<int> edgeVertex;  // 3N

  // x runs fastest, then y, then z: with countX 4 and countY 5, point (1, 2, 3) is 1 + 8 + 60 =
  // 69.
  std::size_t Index(int x, int y, int z) const {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * countX +
           static_cast<std::size_t>(z) * countX * countY;
  }
};

// Central differences, not divided by the spacing. Border points lack a neighbour on some side and
// keep the zero gradient they were assigned.
void ComputeGradients(Grid& g) {
  for (int z = 1; z <= g.countZ - 2; ++z) {
    for (int y = 1; y <= g.countY - 2; ++y) {
      for (int x = 1; x <= g.countX - 2; ++x) {
        const std::size_t i = g.Index(x, y, z);
        glm::vec3 d(g.power[g.Index(x + 1, y, z)] - g.power[g.Index(x - 1, y, z)],
                    g.power[g.Index(x, y + 1, z)] - g.power[g.Index(x, y - 1, z)],
                    g.power[g.Index(x, y, z + 1)] - g.power[g.Index(x, y, z - 1)]);
        // Only differences longer than about 0.032 (squared 0.001) become unit length; weaker ones
        // stay short and so pull less on the mixed normal of a vertex.
        if (d.x * d.x + d.y * d.y + d.z * d.z > 0.001f) d = Normalized(d);
        g.gradient[i] = d;
      }
    }
  }
}

// Steps 6 to 8 of a build: vertices, triangles, the filled mesh.
Mesh Polygonise(Grid& g, float threshold, bool bReverse, const glm::vec3& uDir,
                const glm::vec3& vDir, const glm::vec3& uvOffset, bool withSkin, bool withColor,
                std::vector<std::string>* errors) {
  if (!MetaballBuilder::__bCubePatternsInitialized) MetaballBuilder::__InitCubePatterns();
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec4> colors;
  std::vector<BoneWeight> boneWeights;
  // Every loop level tests this limit, so vertex making stops at once when it is reached. Edges
  // not visited keep -1, and the triangle pass drops the cells that need them.
  const int limit = MetaballBuilder::MaxVertexCount() - 1;
  int count = 0;
  for (int z = 0; z < g.countZ && count < limit; ++z) {
    for (int y = 0; y < g.countY && count < limit; ++y) {
      for (int x = 0; x < g.countX && count < limit; ++x) {
        const std::size_t i = g.Index(x, y, z);
        for (int axis = 0; axis < 3 && count < limit; ++axis) {
          // Each edge belongs to its lower end, so it is visited once and neighbouring cells share
          // its vertex.
          const int nx = x + (axis == 0), ny = y + (axis == 1), nz = z + (axis == 2);
          if (nx >= g.countX || ny >= g.countY || nz >= g.countZ) continue;
          const std::size_t j = g.Index(nx, ny, nz);
          const float p0 = g.power[i], p1 = g.power[j];
          // The ends must lie strictly on opposite sides. A power equal to the threshold would
          // give 0 and lose the crossing, hence the raise done by the callers. It also keeps p1 -
          // p0 from being zero below.
          if (!((p0 - threshold) * (p1 - threshold) < 0.0f)) continue;
          // Fraction of the way from i to j: threshold 0.2 with powers 0.5 and 0.1 gives -0.3 /
          // -0.4 = 0.75.
          const float t = (threshold - p0) / (p1 - p0);
          const glm::vec3 position(g.position[j].x * t + g.position[i].x * (1.0f - t),
                                   g.position[j].y * t + g.position[i].y * (1.0f - t),
                                   g.position[j].z * t + g.position[i].z * (1.0f - t));
          positions.push_back(position);
          uvs.emplace_back(Dot(position + uvOffset, uDir), Dot(position + uvOffset, vDir));
          const glm::vec3 mix(g.gradient[j].x * t + g.gradient[i].x * (1.0f - t),
                              g.gradient[j].y * t + g.gradient[i].y * (1.0f - t),
                              g.gradient[j].z * t + g.gradient[i].z * (1.0f - t));
          // The gradient points towards higher power, into the body, so its negation points
          // outwards.
          glm::vec3 normal = -Normalized(mix);
          if (bReverse) normal = -normal;
          normals.push_back(normal);
          if (withColor) {
            // Colours are stored multiplied by power, with the summed power in w. Dividing after
            // the mix gives the power-weighted average; without any weight the vertex is white.
            const glm::vec4 c = g.color[j] * t + g.color[i] * (1.0f - t);
            colors.push_back(c.w <= 0.0f ? glm::vec4(1.0f)
                                         : glm::vec4(c.x / c.w, c.y / c.w, c.z / c.w, 1.0f));
          }
          if (withSkin) {
            // Skin weights are not interpolated: they come whole from the stronger end, which is
            // the inside one. They are scaled to sum to 1, larger first: 0.1 and 0.3 become 0.75
            // and 0.25.
            const Slots& w = p0 > p1 ? g.weights[i] : g.weights[j];
            const float s = w.weight0 + w.weight1;
            BoneWeight bw;
            if (s > 0.0f) {
              if (w.weight0 > w.weight1) {
                bw.boneIndex = {w.bone0, w.bone1, 0, 0};
                bw.weight = {w.weight0 / s, w.weight1 / s, 0.0f, 0.0f};
              } else {
                bw.boneIndex = {w.bone1, w.bone0, 0, 0};
                bw.weight = {w.weight1 / s, w.weight0 / s, 0.0f, 0.0f};
              }
            } else if (errors) {
              errors->push_back("invalid boneweight");
            }
            // Pushed even when no ball has weight, so that boneWeights stays parallel to
            // positions.
            boneWeights.push_back(bw);
          }
          g.edgeVertex[axis * g.N + i] = count;
          ++count;
        }
      }
    }
  }

  std::vector<std::uint32_t> indices;
  // With fewer than four vertices the mesh keeps them but gets no triangles.
  if (count >= 4) {
    for (int z = 0; z + 1 < g.countZ; ++z) {
      for (int y = 0; y + 1 < g.countY; ++y) {
        for (int x = 0; x + 1 < g.countX; ++x) {
          int mask = 0;
          for (int n = 0; n < 8; ++n) {
            // Bits 0, 1 and 2 of n are the corner's x, y and z steps: corner 5 is (x + 1, y, z +
            // 1) and sets 32 in the mask.
            if (g.inside[g.Index(x + (n & 1), y + ((n >> 1) & 1), z + ((n >> 2) & 1))]) {
              mask |= 1 << n;
            }
          }
          int edge[12];
          for (int e = 0; e < 12; ++e) {
            // Edges 0 to 3 run along x, 4 to 7 along y, 8 to 11 along z. Edge 6 has a = 0 and b =
            // 1, so it starts at (x + 1, y, z). The pattern table's indices rely on this
            // numbering.
            const int axis = e / 4, a = e & 1, b = (e >> 1) & 1;
            int sx = x, sy = y, sz = z;
            if (axis == 0) {
              sy += a;
              sz += b;
            } else if (axis == 1) {
              sz += a;
              sx += b;
            } else {
              sx += a;
              sy += b;
            }
            edge[e] = g.edgeVertex[axis * g.N + g.Index(sx, sy, sz)];
          }
          const MetaballBuilder::MB3DCubePattern& pattern = MetaballBuilder::__cubePatterns[mask];
          const int L =
              static_cast<int>(pattern.MatchingInfo.GetTargetPrimitiveIndexBuffer().size());
          // One missing vertex drops the whole cell, so -1 never becomes an index.
          bool complete = true;
          for (int k = 0; k < L; ++k) complete = complete && edge[pattern.IndexBuf[k]] >= 0;
          if (!complete) continue;
          for (int k = 0; k < L; ++k)
            indices.push_back(static_cast<std::uint32_t>(edge[pattern.IndexBuf[k]]));
        }
      }
    }
  }

  Mesh mesh;
  mesh.positions = std::move(positions);
  mesh.uvs = std::move(uvs);
  if (withColor) mesh.colors = std::move(colors);
  mesh.normals = std::move(normals);
  // Reversing the whole list flips the winding and also the order of the triangles, which matters
  // when index arrays are compared exactly.
  if (bReverse) std::reverse(indices.begin(), indices.end());
  mesh.indices = std::move(indices);
  if (withSkin) mesh.boneWeights = std::move(boneWeights);
  return mesh;
}

// Non-finite values must not reach the float to int casts of the ball's index range.
bool Usable(const PointInfo& p) {
  return std::isfinite(p.center.x) && std::isfinite(p.center.y) && std::isfinite(p.center.z) &&
         std::isfinite(p.radius) && std::isfinite(p.density) && p.radius > 0.0f;
}

// Steps 2 and 3 of BuildMetaballMesh: the grid and the summed powers.
Grid SampleGrid(const glm::vec3& C, const glm::vec3& E, float A, std::span<const PointInfo> points,
                bool withSkin, bool withColor) {
  Grid g;
  // Half the point count. Extent 1 and cell 0.25 give 4 + 1 = 5, so 10 points from C - 1.25 to C +
  // 1: the low side reaches one cell further.
  const int Bx = static_cast<int>(std::ceil(E.x / A)) + 1;
  const int By = static_cast<int>(std::ceil(E.y / A)) + 1;
  const int Bz = static_cast<int>(std::ceil(E.z / A)) + 1;
  g.countX = 2 * Bx;
  g.countY = 2 * By;
  g.countZ = 2 * Bz;
  g.N = static_cast<std::size_t>(g.countX) * g.countY * g.countZ;
  const glm::vec3 O = C - glm::vec3(static_cast<float>(Bx) * A, static_cast<float>(By) * A,
                                    static_cast<float>(Bz) * A);
  g.position.resize(g.N);
  g.power.assign(g.N, 0.0f);
  g.inside.assign(g.N, 0);
  g.gradient.assign(g.N, glm::vec3(0.0f));
  if (withColor) g.color.assign(g.N, glm::vec4(0.0f));
  if (withSkin) g.weights.assign(g.N, Slots{});
  g.edgeVertex.assign(3 * g.N, -1);
  for (int z = 0; z < g.countZ; ++z) {
    for (int y = 0; y < g.countY; ++y) {
      for (int x = 0; x < g.countX; ++x) {
        g.position[g.Index(x, y, z)] =
            glm::vec3(O.x + static_cast<float>(x) * A, O.y + static_cast<float>(y) * A,
                      O.z + static_cast<float>(z) * A);
      }
    }
  }
  for (std::size_t k = 0; k < points.size(); ++k) {
    const PointInfo& ball = points[k];
    if (!Usable(ball)) continue;
    // C lies at index Bx. Rounding outwards keeps every point within the radius, and clamping
    // leaves an empty range for a ball off the grid. With C 0, cell 0.25 and Bx 5, a ball at 0.5
    // of radius 0.3 covers 5 to 9.
    const int x0 =
        std::max(0, Bx + static_cast<int>(std::floor((ball.center.x - C.x - ball.radius) / A)));
    const int x1 = std::min(
        g.countX - 1, Bx + static_cast<int>(std::ceil((ball.center.x - C.x + ball.radius) / A)));
    const int y0 =
        std::max(0, By + static_cast<int>(std::floor((ball.center.y - C.y - ball.radius) / A)));
    const int y1 = std::min(
        g.countY - 1, By + static_cast<int>(std::ceil((ball.center.y - C.y + ball.radius) / A)));
    const int z0 =
        std::max(0, Bz + static_cast<int>(std::floor((ball.center.z - C.z - ball.radius) / A)));
    const int z1 = std::min(
        g.countZ - 1, Bz + static_cast<int>(std::ceil((ball.center.z - C.z + ball.radius) / A)));
    for (int z = z0; z <= z1; ++z) {
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const std::size_t i = g.Index(x, y, z);
          const float f =
              MetaballBuilder::CalcPower(g.position[i] - ball.center, ball.radius, ball.density);
          // Added before the test below: a contribution not above zero still counts in the sum,
          // but takes no bone slot and adds no colour.
          g.power[i] += f;
          if (!(f > 0.0f)) continue;
          if (withSkin) {
            Slots& w = g.weights[i];
            // True when f beats the weaker slot, which it then replaces; on a tie slot 1 goes.
            // With 0.5 and 0.2 held, 0.3 replaces the 0.2.
            if (f > w.weight0 || f > w.weight1) {
              if (w.weight0 < w.weight1) {
                w.weight0 = f;
                w.bone0 = static_cast<int>(k);
              } else {
                w.weight1 = f;
                w.bone1 = static_cast<int>(k);
              }
            }
          }
          if (withColor) {
            g.color[i] +=
                glm::vec4(f * ball.baseColor.r, f * ball.baseColor.g, f * ball.baseColor.b, f);
          }
        }
      }
    }
  }
  return g;
}

}  // namespace

Mesh BuildMetaballMesh(const glm::vec3& center, const glm::vec3& extent, float cellSize,
                       std::span<const PointInfo> points, float powerThreshold, bool bReverse,
                       const glm::vec3& uDir, const glm::vec3& vDir, const glm::vec3& uvOffset,
                       bool withSkin, bool withColor, std::vector<std::string>* errors) {
  Grid g = SampleGrid(center, extent, cellSize, points, withSkin, withColor);
  for (std::size_t i = 0; i < g.N; ++i) {
    g.inside[i] = g.power[i] >= powerThreshold;
    // With threshold 0.3, a power of exactly 0.3 becomes 0.301, so edges to outside points get a
    // proper crossing.
    if (g.inside[i] && g.power[i] < powerThreshold + 0.001f) g.power[i] = powerThreshold + 0.001f;
  }
  ComputeGradients(g);
  return Polygonise(g, powerThreshold, bReverse, uDir, vDir, uvOffset, withSkin, withColor, errors);
}

Mesh CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                               std::span<const glm::vec3> positionMap, std::span<float> powerMap,
                               bool bReverse, float threshold, const glm::vec3& uDir,
                               const glm::vec3& vDir, const glm::vec3& uvOffset) {
  // Colour and weight arrays stay empty here, so Polygonise must be called without skin and
  // colour.
  Grid g;
  g.countX = countX;
  g.countY = countY;
  g.countZ = countZ;
  g.N = static_cast<std::size_t>(countX) * countY * countZ;
  g.position.assign(positionMap.begin(), positionMap.end());
  g.inside.assign(g.N, 0);
  g.gradient.assign(g.N, glm::vec3(0.0f));
  g.edgeVertex.assign(3 * g.N, -1);
  for (std::size_t i = 0; i < g.N; ++i) {
    const float d = powerMap[i] - threshold;
    g.inside[i] = d >= 0.0f;
    // The raise is written into the caller's powers, and the grid copies them only afterwards.
    if (d >= 0.0f && d < 0.001f) powerMap[i] = threshold + 0.001f;
  }
  g.power.assign(powerMap.begin(), powerMap.end());
  ComputeGradients(g);
  return Polygonise(g, threshold, bReverse, uDir, vDir, uvOffset, false, false, nullptr);
}

SampledField SampleMetaballField(const glm::vec3& center, const glm::vec3& extent, float cellSize,
                                 std::span<const PointInfo> points) {
  // Stops before classification, so the powers returned are the plain sums, none of them raised.
  Grid g = SampleGrid(center, extent, cellSize, points, false, false);
  return SampledField{g.countX, g.countY, g.countZ, std::move(g.position), std::move(g.power)};
}

}  // namespace metaball::reference
