#pragma once
// Triangle meshes: flat attribute arrays on the CPU, uploaded by the renderer.
//
// Every attribute is its own std::vector, empty or holding exactly one entry per
// vertex, so a mesh built elsewhere (the metaball builders' mesh has the same
// member names) is adopted by moving its arrays in, without a per-vertex copy.
// Meshes are shared as immutable assets (MeshRef); whoever needs to change one
// takes its own copy (MeshHolder::EditMesh) and calls MarkChanged() after edits.
//
// Winding: (p1 - p0) x (p2 - p0) points out of the surface, which in this
// left-handed world means triangles run clockwise as seen from outside (the
// metaball builders emit the same). glTF files are converted on load.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/Result.h"

namespace engine {

/// An axis-aligned box given by its centre and half sizes.
struct Bounds {
  glm::vec3 center{0.0f};
  glm::vec3 extents{0.0f};  ///< half the size along each axis, >= 0

  [[nodiscard]] glm::vec3 Min() const { return center - extents; }
  [[nodiscard]] glm::vec3 Max() const { return center + extents; }
  [[nodiscard]] glm::vec3 Size() const { return extents * 2.0f; }
  [[nodiscard]] static Bounds FromMinMax(const glm::vec3& lo, const glm::vec3& hi) {
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
  }
  /// The bounds of this box after `m` (the box around the eight moved corners).
  [[nodiscard]] Bounds Transformed(const glm::mat4& m) const;
};

/// False only when the box lies wholly outside one clip plane of `viewProj`
/// (conservative: a box near a corner of the view may pass).
[[nodiscard]] bool InFrustum(const glm::mat4& viewProj, const Bounds& box);

/// Up to four skinning influences of one vertex, strongest first; unused
/// influences have weight 0. Same layout as the metaball builders' BoneWeight.
struct BoneWeight {
  std::array<std::int32_t, 4> boneIndex{};
  std::array<float, 4> weight{};
  friend bool operator==(const BoneWeight&, const BoneWeight&) = default;
};

/// A morph target: per-vertex offsets added with a weight (1 = the full shape).
struct BlendShape {
  std::string name;
  std::vector<glm::vec3> deltaPositions;  ///< one per vertex
  std::vector<glm::vec3> deltaNormals;    ///< one per vertex, or empty
};

class Mesh {
 public:
  Mesh() = default;
  // Copies are new meshes: they get a fresh identity (and so their own GPU buffers).
  Mesh(const Mesh& other) = default;
  Mesh& operator=(const Mesh& other) = default;
  Mesh(Mesh&&) noexcept = default;
  Mesh& operator=(Mesh&&) noexcept = default;

  std::string name;                     ///< for messages; the asset text for loaded meshes
  std::vector<glm::vec3> positions;     ///< local space, metres
  std::vector<glm::vec3> normals;       ///< unit normals, or empty (RecalculateNormals)
  std::vector<glm::vec2> uvs;           ///< texture coordinates, or empty
  std::vector<glm::vec4> colors;        ///< RGBA 0..1 multiplied into the material, or empty
  std::vector<BoneWeight> boneWeights;  ///< skinned meshes only
  std::vector<glm::mat4> bindPoses;     ///< per bone: mesh space -> bone space at bind time
  std::vector<std::string> boneNames;   ///< per bone, when the source names them (glTF joints)
  std::vector<std::uint32_t> indices;   ///< three per triangle; (p1 - p0) x (p2 - p0) points outward
  std::vector<BlendShape> blendShapes;  ///< morph targets, by index
  Bounds bounds;                        ///< local bounds (RecalculateBounds)

  [[nodiscard]] std::size_t VertexCount() const { return positions.size(); }
  [[nodiscard]] std::size_t TriangleCount() const { return indices.size() / 3; }

  /// Area-weighted smooth normals from the triangles; vertices in no triangle get (0, 1, 0).
  void RecalculateNormals();
  /// Bounds around every position (a zero box at the origin for an empty mesh).
  void RecalculateBounds();
  /// Tells the renderer the arrays changed (re-upload before the next draw).
  /// RecalculateNormals and RecalculateBounds call it.
  void MarkChanged() { ++identity_.version; }

  /// The index of the blend shape called `shapeName`, or -1.
  [[nodiscard]] int BlendShapeIndex(std::string_view shapeName) const;

  /// Checks array sizes and index ranges; the message names the mesh.
  [[nodiscard]] Status Validate() const;

  /// Unique per mesh object (copies get their own); the renderer's cache key.
  [[nodiscard]] std::uint64_t Id() const { return identity_.id; }
  /// Grows with every MarkChanged().
  [[nodiscard]] std::uint32_t Version() const { return identity_.version; }
  /// Text naming the immutable source this mesh was made from ("builtin:sphere",
  /// a file path), shared by every mesh loaded from it while unchanged; empty
  /// for meshes built or edited in code. Lets equal assets share GPU buffers.
  [[nodiscard]] const std::string& SourceKey() const { return sourceKey_; }
  void SetSourceKey(std::string key) { sourceKey_ = std::move(key); }

  /// Builds a mesh from any type with the same array members (positions, normals,
  /// uvs, colors, boneWeights, bindPoses, indices), such as metaball::Mesh. The
  /// arrays are moved; bone weights are converted when their type differs.
  template <class Source>
  [[nodiscard]] static Mesh Adopt(Source&& source);

 private:
  struct Identity {
    Identity() : id(Next()) {}
    Identity(const Identity&) : id(Next()) {}
    Identity& operator=(const Identity&) {
      id = Next();
      version = 0;
      return *this;
    }
    Identity(Identity&&) noexcept = default;
    Identity& operator=(Identity&&) noexcept = default;
    static std::uint64_t Next();
    std::uint64_t id;
    std::uint32_t version = 0;
  };
  Identity identity_;
  std::string sourceKey_;
};

/// Meshes are shared read-only; see MeshHolder for taking an own copy.
using MeshRef = std::shared_ptr<const Mesh>;

template <class Source>
Mesh Mesh::Adopt(Source&& source) {
  static_assert(!std::is_lvalue_reference_v<Source>, "pass the source mesh with std::move");
  Mesh mesh;
  mesh.positions = std::move(source.positions);
  mesh.normals = std::move(source.normals);
  mesh.uvs = std::move(source.uvs);
  mesh.colors = std::move(source.colors);
  mesh.bindPoses = std::move(source.bindPoses);
  mesh.indices = std::move(source.indices);
  if constexpr (std::is_same_v<std::decay_t<decltype(source.boneWeights)>, std::vector<BoneWeight>>) {
    mesh.boneWeights = std::move(source.boneWeights);
  } else {
    mesh.boneWeights.resize(source.boneWeights.size());
    for (std::size_t i = 0; i < source.boneWeights.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        mesh.boneWeights[i].boneIndex[k] = static_cast<std::int32_t>(source.boneWeights[i].boneIndex[k]);
        mesh.boneWeights[i].weight[k] = static_cast<float>(source.boneWeights[i].weight[k]);
      }
  }
  mesh.RecalculateBounds();
  return mesh;
}

}  // namespace engine
