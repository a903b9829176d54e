/*
 * Does the CPU side of mesh work: identity numbers, box transforms and view culling, normals and
 * bounds computed from the arrays, and a consistency check. The two Recalculate methods write
 * their result into the mesh and end with MarkChanged(), which raises its version. Validate()
 * changes nothing and returns the first problem it meets.
 */
#include "engine/render/Mesh.h"

#include <atomic>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace engine {

std::uint64_t Mesh::Identity::Next() {
  // Pre-increment makes the first id 1, and the atomic keeps ids distinct when meshes are made on
  // several threads.
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

Bounds Bounds::Transformed(const glm::mat4& m) const {
  const glm::vec3 c = glm::vec3(m * glm::vec4(center, 1.0f));
  glm::vec3 e(0.0f);
  // Summing absolute matrix entries times the old half sizes boxes the moved corners without
  // visiting them. Extents (2, 1, 1) turned 45 degrees about z give x = 0.707 * 2 + 0.707 * 1 =
  // 2.12.
  for (int axis = 0; axis < 3; ++axis)
    for (int k = 0; k < 3; ++k) e[axis] += std::abs(m[k][axis]) * extents[k];
  return {c, e};
}

bool InFrustum(const glm::mat4& viewProj, const Bounds& b) {
  // Test the box's corners against each clip plane (conservative).
  const glm::vec3 lo = b.Min(), hi = b.Max();
  for (int plane = 0; plane < 6; ++plane) {
    int outside = 0;
    for (int i = 0; i < 8; ++i) {
      // Bits 0, 1 and 2 of i pick the high side of x, y and z: i = 5 is (hi.x, lo.y, hi.z).
      const glm::vec4 c =
          viewProj * glm::vec4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f);
      // Planes 0 to 2 need x, y, z >= -w, planes 3 to 5 need them <= w. Clip x = 3 with w = 2
      // gives 5 on plane 0 and -1 on plane 3: outside.
      const float v = plane < 3 ? c[plane] + c.w : c.w - c[plane - 3];
      if (v < 0.0f) ++outside;
    }
    // All eight corners must fail the same plane; corners failing different planes may still span
    // the view.
    if (outside == 8) return false;
  }
  return true;
}

void Mesh::RecalculateNormals() {
  normals.assign(positions.size(), glm::vec3(0.0f));
  const std::size_t n = positions.size();
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a >= n || b >= n || c >= n) continue;
    // The cross product's length is twice the area: larger faces weigh more.
    const glm::vec3 face = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += face;
    normals[b] += face;
    normals[c] += face;
  }
  for (glm::vec3& normal : normals) {
    const float length = glm::length(normal);
    // Unused vertices and cancelling or zero-area faces leave a sum near zero, which must not be
    // divided by.
    normal = length > 1e-20f ? normal / length : glm::vec3(0.0f, 1.0f, 0.0f);
  }
  MarkChanged();
}

void Mesh::RecalculateBounds() {
  if (positions.empty()) {
    bounds = {};
  } else {
    // Starting inverted lets the first position set both corners.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    bounds = Bounds::FromMinMax(lo, hi);
  }
  MarkChanged();
}

int Mesh::BlendShapeIndex(std::string_view shapeName) const {
  for (std::size_t i = 0; i < blendShapes.size(); ++i)
    if (blendShapes[i].name == shapeName) return static_cast<int>(i);
  return -1;
}

Status Mesh::Validate() const {
  const std::size_t n = positions.size();
  const std::string who = "mesh \"" + name + "\": ";
  // An empty array passes, meaning the attribute is absent.
  auto sized = [&](std::size_t size, const char* what) -> Status {
    if (size != 0 && size != n)
      return Error{who + what + " has " + std::to_string(size) + " entries for " + std::to_string(n) + " vertices"};
    return {};
  };
  if (Status s = sized(normals.size(), "normals"); !s) return s;
  if (Status s = sized(uvs.size(), "uvs"); !s) return s;
  if (Status s = sized(colors.size(), "colors"); !s) return s;
  if (Status s = sized(boneWeights.size(), "boneWeights"); !s) return s;
  if (indices.size() % 3 != 0) return Error{who + "the index count " + std::to_string(indices.size()) + " is not a multiple of 3"};
  for (std::uint32_t i : indices)
    if (i >= n) return Error{who + "index " + std::to_string(i) + " is out of range (" + std::to_string(n) + " vertices)"};
  // Influences of weight 0 are skipped, so their bone index may hold anything.
  for (const BoneWeight& w : boneWeights)
    for (int k = 0; k < 4; ++k)
      if (w.weight[k] != 0.0f && (w.boneIndex[k] < 0 || static_cast<std::size_t>(w.boneIndex[k]) >= bindPoses.size()))
        return Error{who + "bone index " + std::to_string(w.boneIndex[k]) + " has no bind pose (" +
                     std::to_string(bindPoses.size()) + " bones)"};
  for (const BlendShape& shape : blendShapes) {
    if (shape.deltaPositions.size() != n)
      return Error{who + "blend shape \"" + shape.name + "\" has " + std::to_string(shape.deltaPositions.size()) +
                   " offsets for " + std::to_string(n) + " vertices"};
    if (!shape.deltaNormals.empty() && shape.deltaNormals.size() != n)
      return Error{who + "blend shape \"" + shape.name + "\" has a wrong number of normal offsets"};
  }
  return {};
}

}  // namespace engine
