#pragma once
// Internal: the polygonisation both builds share.
//
// The grid is processed one layer of points at a time (z outermost), so the working
// memory is a few layers, not the whole grid:
//   - the field finalises the power of layer z+2 (summed and classified) and writes its
//     inside flags, one byte per point, into a ring of four layers;
//   - the vertex pass of layer z visits the points y, then x, then the axes x, y, z, and puts
//     a vertex on every crossing edge that starts there (gradients are taken on the fly from
//     the powers of layers z-1..z+2);
//   - the triangle pass of cube layer z-1 then reads the vertex ids of layers z-1 and z.
// Vertices and triangles thus come out in exactly the order of a whole-grid build: vertices
// by (z, y, x, axis), triangles by cube (z, y, x) and table order. The same order lets a run
// start at any layer (RunLayers): given the id of that layer's first vertex, it makes the
// vertices and triangles of a band of layers exactly as the whole-grid run does.
//
// Vertex ids are kept for two layers only and are written solely on edges whose ends differ
// in their inside flags. Those are the only edges a cube's table entry names (every entry
// edge joins an inside and an outside corner), so no id table ever needs clearing.
//
// Skipping empty space: every row of flags records its end values and the first and last
// place where it departs from them. A pass over a group of rows (three for vertices, four
// for cubes) starts just before the first departure of any of them and stops at the last,
// when the rows agree beyond those points; within that span, runs of eight points whose
// flags agree with their neighbours are skipped with one comparison of 64-bit words.
//
// A layer's vertices are made in a batch: one pass lists the edges whose ends differ in
// their flags (and asks the field to prefetch the end positions, which in a caller's
// position map are far apart in memory); the next gathers the ends' powers, gradients and
// positions; the arithmetic of all vertices (weights, normals) then runs in one loop over
// parallel arrays, which vectorises; the vertices are written in list order at the end.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "metaball/Mesh.h"
#include "metaball/detail/CubeCases.h"

namespace metaball::detail {

/// Vertex creation stops once this many vertices exist (one less than the builder's
/// MaxVertexCount).
inline constexpr std::int32_t kVertexLimit = 299999;

/// Parameters of the surface common to both builds.
struct SurfaceParams {
  float threshold = 0.0f;
  bool reverse = false;
  glm::vec3 uDir{1.0f, 0.0f, 0.0f};
  glm::vec3 vDir{0.0f, 1.0f, 0.0f};
  glm::vec3 uvOffset{0.0f};
};

/// a * t + b * s, component by component.
inline glm::vec3 Lerp(const glm::vec3& a, const glm::vec3& b, float t, float s) {
  return glm::vec3(a.x * t + b.x * s, a.y * t + b.y * s, a.z * t + b.z * s);
}

inline float Dot(const glm::vec3& a, const glm::vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// Eight consecutive bytes as a word whose bits 8k..8k+7 hold byte k.
inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

/// Asks for the cache line holding `p` (a hint; no effect where unsupported).
inline void PrefetchRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

inline constexpr std::uint64_t kAllOnes = 0x0101010101010101ull;
/// Padding after each layer of inside flags, so word loads may run past the last row.
inline constexpr std::size_t kFlagPadding = 16;

/// The two ends of a crossing edge, handed to a field that adds per-vertex attributes.
struct EdgeEnds {
  int zA, zB;          ///< layers of this point and of its neighbour
  std::size_t iA, iB;  ///< indices within their layers
  float pA, pB;        ///< their powers
  float t, s;          ///< interpolation weights of the neighbour and of this point (s = 1 - t)
};

/// The arithmetic of a batch of vertices, as parallel arrays so that it runs in SIMD lanes:
/// from the powers p0, p1 and the raw gradients g0, g1 at the two ends of each crossing edge
/// to the interpolation weights t (of end 1) and s = 1 - t, and the unit normal direction n
/// (before its sign is chosen). Per vertex, in single precision:
///   g = g / |g| at each end where |g|^2 > 0.001 (else g stays);
///   t = (threshold - p0) / (p1 - p0);
///   n = g1 * t + g0 * s, then n / |n| where |n| > 0.00001, else 0.
/// Each division is done unconditionally and selected afterwards, so the loop vectorises;
/// the lanes give exactly the values of the scalar formulas.
struct VertexBatch {
  std::vector<float> p0, p1, g0x, g0y, g0z, g1x, g1y, g1z, t, s, nx, ny, nz;
  std::vector<glm::vec3> position0, position1;  // the ends' positions

  void Resize(std::size_t n) {
    for (std::vector<float>* v :
         {&p0, &p1, &g0x, &g0y, &g0z, &g1x, &g1y, &g1z, &t, &s, &nx, &ny, &nz}) {
      v->resize(n);
    }
    position0.resize(n);
    position1.resize(n);
  }

  [[nodiscard]] bool Crosses(float threshold, std::size_t k) const {
    return (p0[k] - threshold) * (p1[k] - threshold) < 0.0f;
  }

  [[nodiscard]] bool AllCross(float threshold, std::size_t n) const {
    bool all = true;
    for (std::size_t k = 0; k < n; ++k) all &= Crosses(threshold, k);
    return all;
  }

  // Entry `from` to slot `to` (to <= from), for every array filled before Compute.
  void Move(std::size_t from, std::size_t to) {
    for (std::vector<float>* v : {&p0, &p1, &g0x, &g0y, &g0z, &g1x, &g1y, &g1z})
      (*v)[to] = (*v)[from];
    position0[to] = position0[from];
    position1[to] = position1[from];
  }

  void Compute(float threshold, std::size_t n) {
    Kernel(threshold, n, p0.data(), p1.data(), g0x.data(), g0y.data(), g0z.data(), g1x.data(),
           g1y.data(), g1z.data(), t.data(), s.data(), nx.data(), ny.data(), nz.data());
  }

  static void Kernel(float threshold, std::size_t n, const float* __restrict p0,
                     const float* __restrict p1, const float* __restrict g0x,
                     const float* __restrict g0y, const float* __restrict g0z,
                     const float* __restrict g1x, const float* __restrict g1y,
                     const float* __restrict g1z, float* __restrict t, float* __restrict s,
                     float* __restrict nx, float* __restrict ny, float* __restrict nz) {
    for (std::size_t k = 0; k < n; ++k) {
      const float a2 = g0x[k] * g0x[k] + g0y[k] * g0y[k] + g0z[k] * g0z[k];
      const float aLength = std::sqrt(a2);
      const bool aUnit = a2 > 0.001f;  // then the length exceeds 0.00001 as well
      const float ax = aUnit ? g0x[k] / aLength : g0x[k];
      const float ay = aUnit ? g0y[k] / aLength : g0y[k];
      const float az = aUnit ? g0z[k] / aLength : g0z[k];
      const float b2 = g1x[k] * g1x[k] + g1y[k] * g1y[k] + g1z[k] * g1z[k];
      const float bLength = std::sqrt(b2);
      const bool bUnit = b2 > 0.001f;
      const float bx = bUnit ? g1x[k] / bLength : g1x[k];
      const float by = bUnit ? g1y[k] / bLength : g1y[k];
      const float bz = bUnit ? g1z[k] / bLength : g1z[k];
      const float tk = (threshold - p0[k]) / (p1[k] - p0[k]);
      const float sk = 1.0f - tk;
      const float mx = bx * tk + ax * sk, my = by * tk + ay * sk, mz = bz * tk + az * sk;
      const float mLength = std::sqrt(mx * mx + my * my + mz * mz);
      const bool keep = mLength > 0.00001f;
      t[k] = tk;
      s[k] = sk;
      nx[k] = keep ? mx / mLength : 0.0f;
      ny[k] = keep ? my / mLength : 0.0f;
      nz[k] = keep ? mz / mLength : 0.0f;
    }
  }
};

/// Where each layer's output begins in a run: vertexStart[z] is the id of the first vertex
/// of layer z (one entry per layer, then the vertex count); indexStart[c] is the position,
/// in build order (before any reversal), of the first index of cube layer c (one entry per
/// cube layer, then the index count).
struct LayerStarts {
  std::vector<std::int32_t> vertexStart;
  std::vector<std::size_t> indexStart;
  bool reachedLimit = false;  ///< vertex creation stopped at kVertexLimit
};

/// Runs the polygonisation over `field` into `mesh`.
///
/// A Field provides:
///   int nx, ny, nz;
///   void PrepareLayer(int z, std::uint8_t* inside);  // finalise powers of layer z, write flags
///   const float* Power(int z) const;  // valid for the four most recently prepared layers
///   glm::vec3 Position(int x, int y, int z, std::size_t i) const;  // i = x + y*nx
///   void Prefetch(int z, std::size_t i) const;  // a position will be read soon (may do nothing)
///   void AppendAttributes(const EdgeEnds&, Mesh&);  // colours, weights (may do nothing)
///   void Finish(int preparedLayers);  // after the run, with the number of layers prepared
template <class Field>
class Polygonizer {
 public:
  Polygonizer(Field& field, const SurfaceParams& params, Mesh& mesh)
      : field_(field),
        params_(params),
        mesh_(mesh),
        nx_(field.nx),
        ny_(field.ny),
        nz_(field.nz),
        layer_(static_cast<std::size_t>(field.nx) * static_cast<std::size_t>(field.ny)),
        cases_(CubeCases()) {}

  /// The whole grid. With `starts`, also records where each layer's output begins.
  void Run(LayerStarts* starts = nullptr) {
    if (nx_ <= 0 || ny_ <= 0 || nz_ <= 0) {
      field_.Finish(0);
      return;
    }
    Allocate();
    if (starts != nullptr) {
      starts->vertexStart.assign(static_cast<std::size_t>(nz_) + 1, 0);
      starts->indexStart.assign(static_cast<std::size_t>(nz_), 0);
    }

    int prepared = 0;
    int z = 0;
    for (; z < nz_; ++z) {
      while (prepared <= z + 2 && prepared < nz_) {
        field_.PrepareLayer(prepared, Flags(prepared));
        ComputeRowTrims(prepared);
        ++prepared;
      }
      const bool stoppedBefore = vertexCount_ >= kVertexLimit;
      if (starts != nullptr) starts->vertexStart[static_cast<std::size_t>(z)] = vertexCount_;
      VertexLayer(z);
      if (z >= 1) {
        if (starts != nullptr) starts->indexStart[static_cast<std::size_t>(z - 1)] = indexCount_;
        TriangleLayer(z - 1);
      }
      // Once the limit is reached in layer z, layer z+1 gets no vertex: cube layer z can
      // still use vertices of layer z, cube layers above it none.
      if (stoppedBefore) break;
    }
    field_.Finish(prepared);
    if (starts != nullptr) {
      // Layers after a stop at the limit start (and end) at the final counts.
      for (int k = z + 1; k <= nz_; ++k) starts->vertexStart[static_cast<std::size_t>(k)] = vertexCount_;
      for (int k = std::max(z, 0); k < nz_; ++k)
        starts->indexStart[static_cast<std::size_t>(k)] = indexCount_;
      starts->vertexStart[static_cast<std::size_t>(nz_)] = vertexCount_;
      starts->indexStart[static_cast<std::size_t>(nz_ - 1)] = indexCount_;
      starts->reachedLimit = vertexCount_ >= kVertexLimit;
    }

    indices_.resize(indexCount_);
    if (vertexCount_ < 4) indices_.clear();
    if (params_.reverse) std::reverse(indices_.begin(), indices_.end());
    mesh_.indices = std::move(indices_);
  }

  /// Part of the grid only: the vertex layers first..last and the cube layers
  /// first..last-1, exactly as a whole-grid run makes them when its vertex ids reach
  /// `firstId` at layer `first`. Prepares layers first..last+2 (at most up to the grid's
  /// end); gradients also read the powers of layer first-1, which must be prepared already.
  /// The mesh receives those vertices and their triangles' indices in build order (never
  /// reversed, no rule for tiny meshes); `starts` gets the offsets within them of layers
  /// first..last (vertices, plus the end) and cube layers first..last-1 (indices, plus the
  /// end). Returns false, with the output incomplete, when the ids reach the vertex limit.
  bool RunLayers(int first, int last, std::int32_t firstId, LayerStarts& starts) {
    Allocate();
    vertexCount_ = firstId;
    const auto layers = static_cast<std::size_t>(last - first + 1);
    starts.vertexStart.assign(layers + 1, 0);
    starts.indexStart.assign(layers, 0);
    int prepared = first;
    for (int z = first; z <= last; ++z) {
      while (prepared <= z + 2 && prepared < nz_) {
        field_.PrepareLayer(prepared, Flags(prepared));
        ComputeRowTrims(prepared);
        ++prepared;
      }
      starts.vertexStart[static_cast<std::size_t>(z - first)] = vertexCount_ - firstId;
      VertexLayer(z);
      if (z > first) {
        starts.indexStart[static_cast<std::size_t>(z - 1 - first)] = indexCount_;
        TriangleLayer(z - 1);
      }
      if (vertexCount_ >= kVertexLimit) return false;
    }
    starts.vertexStart[layers] = vertexCount_ - firstId;
    starts.indexStart[layers - 1] = indexCount_;
    indices_.resize(indexCount_);
    mesh_.indices = std::move(indices_);
    return true;
  }

 private:
  void Allocate() {
    const std::size_t flagStride = layer_ + kFlagPadding;
    flags_ = std::make_unique<std::uint8_t[]>(4 * flagStride);  // zeroed, padding included
    for (int k = 0; k < 4; ++k) flagLayer_[k] = flags_.get() + k * flagStride;
    rowTrims_ = std::make_unique<RowTrim[]>(4 * static_cast<std::size_t>(ny_));
    // Ids are read only where written (see the header comment), so they stay uninitialised.
    ids_ = std::make_unique_for_overwrite<std::int32_t[]>(6 * layer_);
  }

  // Where a row of flags departs from its end values: flags[x] == left for x < first and
  // flags[x] == right for x > last. A uniform row has first = nx, last = -1.
  struct RowTrim {
    std::int32_t first, last;
    std::uint8_t left, right;
  };

  struct CrossingEdge {
    int x, y, axis;
  };

  std::uint8_t* Flags(int z) const { return flagLayer_[z & 3]; }
  RowTrim* RowTrims(int z) const { return rowTrims_.get() + static_cast<std::size_t>(z & 3) * ny_; }
  std::int32_t* Ids(int z, int axis) const {
    return ids_.get() + (static_cast<std::size_t>(z & 1) * 3 + axis) * layer_;
  }

  void ComputeRowTrims(int z) {
    const std::uint8_t* flags = Flags(z);
    RowTrim* trims = RowTrims(z);
    for (int y = 0; y < ny_; ++y) {
      const std::uint8_t* row = flags + static_cast<std::size_t>(y) * nx_;
      RowTrim& trim = trims[y];
      trim.left = row[0];
      trim.right = row[nx_ - 1];
      trim.first = nx_;
      trim.last = -1;
      const std::uint64_t leftWord = trim.left * kAllOnes;
      int x = 0;
      for (; x + 8 <= nx_; x += 8) {
        const std::uint64_t d = Load8(row + x) ^ leftWord;
        if (d != 0) {
          trim.first = x + (std::countr_zero(d) >> 3);
          break;
        }
      }
      if (trim.first == nx_) {
        for (; x < nx_; ++x) {
          if (row[x] != trim.left) {
            trim.first = x;
            break;
          }
        }
      }
      if (trim.first == nx_) continue;  // uniform
      const std::uint64_t rightWord = trim.right * kAllOnes;
      x = nx_;
      for (; x >= 8; x -= 8) {
        const std::uint64_t d = Load8(row + x - 8) ^ rightWord;
        if (d != 0) {
          trim.last = x - 8 + ((63 - std::countl_zero(d)) >> 3);
          break;
        }
      }
      if (trim.last < 0) {
        for (x = std::min(x, nx_) - 1; x >= 0; --x) {
          if (row[x] != trim.right) {
            trim.last = x;
            break;
          }
        }
      }
    }
  }

  // The span of points (or cubes) [first, last] a pass over a group of rows must visit:
  // beyond it every row keeps its end value, and all rows share that value.
  template <int N>
  static void Span(const RowTrim* const (&rows)[N], int& first, int& last, int lastIndex) {
    bool sameLeft = true, sameRight = true;
    int minFirst = rows[0]->first, maxLast = rows[0]->last;
    for (int k = 1; k < N; ++k) {
      sameLeft = sameLeft && rows[k]->left == rows[0]->left;
      sameRight = sameRight && rows[k]->right == rows[0]->right;
      minFirst = std::min(minFirst, rows[k]->first);
      maxLast = std::max(maxLast, rows[k]->last);
    }
    first = sameLeft ? std::max(0, minFirst - 1) : 0;
    last = sameRight ? std::min(lastIndex, maxLast) : lastIndex;
  }

  // The neighbour one step along `axis`.
  void Neighbour(int axis, int& x, int& y, int& z, std::size_t& i) const {
    if (axis == 0) {
      ++x;
      ++i;
    } else if (axis == 1) {
      ++y;
      i += static_cast<std::size_t>(nx_);
    } else {
      ++z;
    }
  }

  // The central differences of the power at (x, y, z) for an interior point, zero on the
  // boundary of the grid (1 <= x <= nx - 2 and so on, each as one unsigned comparison).
  glm::vec3 RawGradient(int x, int y, int z, std::size_t i) const {
    if (static_cast<unsigned>(x - 1) >= static_cast<unsigned>(nx_ - 2) ||
        static_cast<unsigned>(y - 1) >= static_cast<unsigned>(ny_ - 2) ||
        static_cast<unsigned>(z - 1) >= static_cast<unsigned>(nz_ - 2)) {
      return glm::vec3(0.0f);
    }
    const float* p = field_.Power(z);
    return glm::vec3(p[i + 1] - p[i - 1], p[i + nx_] - p[i - nx_],
                     field_.Power(z + 1)[i] - field_.Power(z - 1)[i]);
  }

  // Makes the vertices of the listed edges of layer z, in list order, and records their ids.
  void MakeVertices(int z) {
    std::size_t count = crossings_.size();
    batch_.Resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      const CrossingEdge& e = crossings_[k];
      const std::size_t i = static_cast<std::size_t>(e.y) * nx_ + e.x;
      int x1 = e.x, y1 = e.y, z1 = z;
      std::size_t i1 = i;
      Neighbour(e.axis, x1, y1, z1, i1);
      batch_.p0[k] = field_.Power(z)[i];
      batch_.p1[k] = field_.Power(z1)[i1];
      const glm::vec3 g0 = RawGradient(e.x, e.y, z, i), g1 = RawGradient(x1, y1, z1, i1);
      batch_.g0x[k] = g0.x;
      batch_.g0y[k] = g0.y;
      batch_.g0z[k] = g0.z;
      batch_.g1x[k] = g1.x;
      batch_.g1y[k] = g1.y;
      batch_.g1z[k] = g1.z;
      // Read here rather than below, so that the position loads (often cache misses in a
      // caller's map) overlap with the gradient work.
      batch_.position0[k] = field_.Position(e.x, e.y, z, i);
      batch_.position1[k] = field_.Position(x1, y1, z1, i1);
    }
    // Edges whose ends differ in their flags nearly always cross the threshold; one whose
    // product (p0 - threshold) * (p1 - threshold) is not negative (an end exactly on the
    // threshold, or an underflow) gets no vertex.
    if (!batch_.AllCross(params_.threshold, count)) count = DropEdgesWithoutCrossing(z);
    // Vertices beyond the limit are not made either.
    const std::size_t room =
        static_cast<std::size_t>(kVertexLimit - std::min(vertexCount_, kVertexLimit));
    for (std::size_t k = std::min(room, count); k < count; ++k) {
      const CrossingEdge& e = crossings_[k];
      Ids(z, e.axis)[static_cast<std::size_t>(e.y) * nx_ + e.x] = -1;
    }
    count = std::min(room, count);
    batch_.Compute(params_.threshold, count);

    ReserveVertices(count);
    const float sign = params_.reverse ? 1.0f : -1.0f;
    for (std::size_t k = 0; k < count; ++k) {
      const CrossingEdge& e = crossings_[k];
      const std::size_t i = static_cast<std::size_t>(e.y) * nx_ + e.x;
      int x1 = e.x, y1 = e.y, z1 = z;
      std::size_t i1 = i;
      Neighbour(e.axis, x1, y1, z1, i1);
      const float t = batch_.t[k], s = batch_.s[k];
      const glm::vec3 position = Lerp(batch_.position1[k], batch_.position0[k], t, s);
      const glm::vec3 uvPoint = position + params_.uvOffset;
      mesh_.positions.push_back(position);
      mesh_.uvs.emplace_back(Dot(uvPoint, params_.uDir), Dot(uvPoint, params_.vDir));
      // Normals point down the gradient (out of the inside), or up it when reversed;
      // multiplying by -1 or 1 is an exact negation or copy.
      mesh_.normals.emplace_back(batch_.nx[k] * sign, batch_.ny[k] * sign, batch_.nz[k] * sign);
      field_.AppendAttributes(EdgeEnds{z, z1, i, i1, batch_.p0[k], batch_.p1[k], t, s}, mesh_);
      Ids(z, e.axis)[i] = vertexCount_++;
    }
  }

  // Lists the edges from point (x, y, z) whose ends differ in their flags (bit a of `axes`
  // for axis a), in axis order, and asks for the positions their vertices will read.
  void CollectPoint(int x, int y, int z, std::size_t i, unsigned axes) {
    if (x + 1 >= nx_) axes &= ~1u;  // the row ends here: no neighbour along x
    for (int axis = 0; axis < 3; ++axis) {
      if (((axes >> axis) & 1u) == 0) continue;
      crossings_.push_back({x, y, axis});
      int x1 = x, y1 = y, z1 = z;
      std::size_t i1 = i;
      Neighbour(axis, x1, y1, z1, i1);
      field_.Prefetch(z1, i1);
    }
    field_.Prefetch(z, i);
  }

  void VertexLayer(int z) {
    const std::uint8_t* flags = Flags(z);
    const std::uint8_t* flagsZ = z + 1 < nz_ ? Flags(z + 1) : flags;
    const RowTrim* trims = RowTrims(z);
    const RowTrim* trimsZ = z + 1 < nz_ ? RowTrims(z + 1) : trims;
    crossings_.clear();
    for (int y = 0; y < ny_; ++y) {
      // At the last row or layer the point is its own neighbour: no difference, no edge.
      const RowTrim* const group[3] = {&trims[y], y + 1 < ny_ ? &trims[y + 1] : &trims[y],
                                       &trimsZ[y]};
      int x, last;
      Span(group, x, last, nx_ - 1);
      if (x > last) continue;
      const std::size_t rowStart = static_cast<std::size_t>(y) * nx_;
      const std::uint8_t* row = flags + rowStart;
      const std::uint8_t* rowY = y + 1 < ny_ ? row + nx_ : row;
      const std::uint8_t* rowZ = flagsZ + rowStart;
      for (; x + 8 <= last + 1; x += 8) {
        const std::uint64_t w = Load8(row + x);
        const std::uint64_t dx = w ^ Load8(row + x + 1), dy = w ^ Load8(rowY + x),
                            dz = w ^ Load8(rowZ + x);
        // Each byte is 0 or 1, so byte k of a difference is its bit 8k.
        for (std::uint64_t differ = dx | dy | dz; differ != 0; differ &= differ - 1) {
          const int bit = std::countr_zero(differ);
          const unsigned axes = static_cast<unsigned>(
              ((dx >> bit) & 1u) | (((dy >> bit) & 1u) << 1) | (((dz >> bit) & 1u) << 2));
          CollectPoint(x + (bit >> 3), y, z, rowStart + x + (bit >> 3), axes);
        }
      }
      for (; x <= last; ++x) {
        const std::uint8_t here = row[x];
        const unsigned axes = (x + 1 < nx_ && row[x + 1] != here ? 1u : 0u) |
                              (rowY[x] != here ? 2u : 0u) | (rowZ[x] != here ? 4u : 0u);
        if (axes != 0) CollectPoint(x, y, z, rowStart + x, axes);
      }
    }
    MakeVertices(z);
  }

  // Removes the listed edges that do not cross from the list and the batch, giving them id
  // -1; returns the number left.
  std::size_t DropEdgesWithoutCrossing(int z) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < crossings_.size(); ++k) {
      const CrossingEdge& e = crossings_[k];
      if (!batch_.Crosses(params_.threshold, k)) {
        Ids(z, e.axis)[static_cast<std::size_t>(e.y) * nx_ + e.x] = -1;
        continue;
      }
      crossings_[kept] = e;
      batch_.Move(k, kept);
      ++kept;
    }
    crossings_.resize(kept);
    return kept;
  }

  // Grows the vertex arrays geometrically, all at once.
  void ReserveVertices(std::size_t more) {
    const std::size_t need = mesh_.positions.size() + more;
    if (need <= mesh_.positions.capacity()) return;
    const std::size_t capacity = std::max(need, 2 * mesh_.positions.capacity());
    mesh_.positions.reserve(capacity);
    mesh_.normals.reserve(capacity);
    mesh_.uvs.reserve(capacity);
  }

  // Appends the triangles of one cube, unless one of its edges has no vertex (vertex limit
  // reached): then the cube is left out whole.
  void EmitCube(unsigned mask, const std::int32_t* const* edgeRow, int x) {
    const CubeCase& entry = cases_[mask];
    if (indexCount_ + 15 > indices_.size()) {
      indices_.resize(std::max<std::size_t>(2 * indices_.size(), indexCount_ + 4096));
    }
    std::uint32_t* out = indices_.data() + indexCount_;
    const int count = entry.count;  // read once: the stores below may alias a byte
    std::int32_t any = 0;
    for (int k = 0; k < count; ++k) {
      const std::int32_t id = edgeRow[entry.edges[k]][x];
      out[k] = static_cast<std::uint32_t>(id);
      any |= id;
    }
    if (any >= 0) indexCount_ += static_cast<std::size_t>(count);
  }

  // High bit of each byte of `w` that is zero.
  static std::uint64_t ZeroBytes(std::uint64_t w) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((w & low7) + low7) | w | low7);
  }

  void TriangleLayer(int z) {
    const std::uint8_t* flags0 = Flags(z);
    const std::uint8_t* flags1 = Flags(z + 1);
    const RowTrim* trims0 = RowTrims(z);
    const RowTrim* trims1 = RowTrims(z + 1);
    for (int y = 0; y + 1 < ny_; ++y) {
      const RowTrim* const group[4] = {&trims0[y], &trims0[y + 1], &trims1[y], &trims1[y + 1]};
      int x, last;
      Span(group, x, last, nx_ - 2);
      if (x > last) continue;
      const std::size_t r0 = static_cast<std::size_t>(y) * nx_;
      const std::size_t r1 = r0 + nx_;
      // Corner rows: bit dx + 2dy + 4dz of the mask.
      const std::uint8_t* c00 = flags0 + r0;  // dy 0, dz 0
      const std::uint8_t* c10 = flags0 + r1;  // dy 1, dz 0
      const std::uint8_t* c01 = flags1 + r0;  // dy 0, dz 1
      const std::uint8_t* c11 = flags1 + r1;  // dy 1, dz 1
      // Edge 4k + a + 2b starts at offset a along axis k+1 and b along axis k+2; each entry
      // points at the id of the edge of the cube at x = 0.
      const std::int32_t* edgeRow[12] = {
          Ids(z, 0) + r0, Ids(z, 0) + r1,     Ids(z + 1, 0) + r0, Ids(z + 1, 0) + r1,
          Ids(z, 1) + r0, Ids(z + 1, 1) + r0, Ids(z, 1) + r0 + 1, Ids(z + 1, 1) + r0 + 1,
          Ids(z, 2) + r0, Ids(z, 2) + r0 + 1, Ids(z, 2) + r1,     Ids(z, 2) + r1 + 1,
      };
      for (; x + 8 <= last + 1; x += 8) {
        const std::uint64_t a00 = Load8(c00 + x), b00 = Load8(c00 + x + 1);
        const std::uint64_t a10 = Load8(c10 + x), b10 = Load8(c10 + x + 1);
        const std::uint64_t a01 = Load8(c01 + x), b01 = Load8(c01 + x + 1);
        const std::uint64_t a11 = Load8(c11 + x), b11 = Load8(c11 + x + 1);
        // Byte k of `masks` is the corner mask of cube x + k (each flag byte is 0 or 1).
        const std::uint64_t masks = a00 | (b00 << 1) | (a10 << 2) | (b10 << 3) | (a01 << 4) |
                                    (b01 << 5) | (a11 << 6) | (b11 << 7);
        // Cubes with some corner inside and some outside.
        std::uint64_t cut = ~ZeroBytes(masks) & ~ZeroBytes(~masks) & (kAllOnes << 7);
        while (cut != 0) {
          const int k = std::countr_zero(cut) >> 3;
          EmitCube(static_cast<unsigned>(masks >> (8 * k)) & 0xFFu, edgeRow, x + k);
          cut &= cut - 1;
        }
      }
      for (; x <= last; ++x) {
        const unsigned mask = c00[x] | (c00[x + 1] << 1) | (c10[x] << 2) | (c10[x + 1] << 3) |
                              (c01[x] << 4) | (c01[x + 1] << 5) | (c11[x] << 6) | (c11[x + 1] << 7);
        if (mask != 0 && mask != 0xFF) EmitCube(mask, edgeRow, x);
      }
    }
  }

  Field& field_;
  const SurfaceParams params_;
  Mesh& mesh_;
  const int nx_, ny_, nz_;
  const std::size_t layer_;
  const CubeCase* cases_;

  std::unique_ptr<std::uint8_t[]> flags_;
  std::uint8_t* flagLayer_[4] = {};
  std::unique_ptr<RowTrim[]> rowTrims_;
  std::unique_ptr<std::int32_t[]> ids_;
  std::vector<CrossingEdge> crossings_;
  VertexBatch batch_;

  std::int32_t vertexCount_ = 0;
  std::vector<std::uint32_t> indices_;  // the first indexCount_ entries are in use
  std::size_t indexCount_ = 0;
};

}  // namespace metaball::detail
