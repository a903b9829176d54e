#pragma once
// The triangle mesh that the metaball builders produce.
//
// Every attribute is its own flat std::vector, so that a renderer's mesh can adopt the
// arrays by moving them (no per-vertex copy). Attribute arrays are either empty or hold
// exactly one entry per vertex; `indices` holds three vertex indices per triangle.

#include <array>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vector>

namespace metaball {

/// Up to four skinning influences of one vertex. The builders fill the first two,
/// strongest first, with weights summing to 1, and leave the others at bone 0, weight 0.
struct BoneWeight {
  std::array<std::int32_t, 4> boneIndex{};  ///< index of the bone of each influence
  std::array<float, 4> weight{};            ///< weight of each influence, 0..1

  friend bool operator==(const BoneWeight&, const BoneWeight&) = default;
};

/// A triangle mesh in the local space of the balls or grid it was built from.
struct Mesh {
  std::vector<glm::vec3> positions;     ///< vertex positions
  std::vector<glm::vec3> normals;       ///< unit vertex normals (zero where the field is flat)
  std::vector<glm::vec2> uvs;           ///< planar texture coordinates
  std::vector<glm::vec4> colors;        ///< RGBA, 0..1; empty unless colours were requested
  std::vector<BoneWeight> boneWeights;  ///< empty unless skinning weights were requested
  std::vector<glm::mat4> bindPoses;     ///< one per bone; set by skeleton builds only
  std::vector<std::uint32_t> indices;  ///< three per triangle; (p1 - p0) x (p2 - p0) points outward

  [[nodiscard]] std::size_t VertexCount() const { return positions.size(); }
  [[nodiscard]] std::size_t TriangleCount() const { return indices.size() / 3; }
  [[nodiscard]] bool Empty() const { return positions.empty() && indices.empty(); }

  /// Drops every attribute and the index list (keeps no capacity).
  void Clear() { *this = Mesh{}; }
};

}  // namespace metaball
