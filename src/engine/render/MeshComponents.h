#pragma once
// Mesh holders and the renderers that draw them.

#include <memory>
#include <vector>

#include "engine/render/Assets.h"
#include "engine/scene/Component.h"

namespace engine {

/// Holds the mesh that a MeshRenderer on the same object draws.
class MeshHolder final : public Component {
 public:
  /// The shared mesh from the data ("builtin:sphere", "meshes/x.gltf"). Read-only.
  MeshRef mesh;

  template <class V>
  void Fields(V& v) {
    v("mesh", mesh);
  }

  /// The mesh drawn: this holder's own copy once EditMesh was called, else `mesh`.
  [[nodiscard]] const Mesh* GetMesh() const { return own_ ? own_.get() : mesh.get(); }
  /// This holder's own copy of the mesh, made on first call (an empty mesh when
  /// there is none), so edits change no other holder. Call MarkChanged() (or
  /// RecalculateNormals/Bounds) after editing.
  [[nodiscard]] Mesh& EditMesh();
  /// Replaces the mesh (drops the own copy).
  void SetMesh(MeshRef shared);
  /// Takes `owned` as this holder's own mesh.
  void SetMesh(Mesh owned);

 private:
  std::shared_ptr<Mesh> own_;
};

/// The material of one renderer: a shared material from the data and the
/// renderer's own instance once asked for.
class MaterialSlot {
 public:
  MaterialRef shared;  ///< from the data; read-only

  /// The material drawn: the own instance if there is one, else the shared one (may be null).
  [[nodiscard]] const Material* Current() const { return own_ ? own_.get() : shared.get(); }
  /// The own instance, copied from the shared material on first call.
  [[nodiscard]] Material& Own();
  void SetShared(MaterialRef material) {
    shared = std::move(material);
    own_.reset();
  }

 private:
  std::shared_ptr<Material> own_;
};

/// Draws the MeshHolder's mesh of its object with one material. Renderers that
/// share mesh and material (and differ at most in override values the shader
/// takes per instance) are drawn together in one instanced draw call.
class MeshRenderer final : public Component {
 public:
  MaterialRef material;     ///< shared material from the data; null draws nothing
  OverrideBlock overrides;  ///< per-renderer values, {"_Color": "#FFD23F", "_Blend": 1}

  template <class V>
  void Fields(V& v) {
    v("material", material);
    v("overrides", overrides);
  }

  /// The shared material (read-only); the own instance once GetMaterial was called.
  [[nodiscard]] const Material* SharedMaterial() const { return Slot().Current(); }
  /// The renderer's own material instance, copied on first call: changing it
  /// changes no other renderer. Take it once (in a creation or start hook).
  [[nodiscard]] Material& GetMaterial() { return Slot().Own(); }
  /// Copies the block's values; they replace the material's values of the same
  /// names for this renderer only.
  void SetOverrides(const OverrideBlock& block) { overrides = block; }
  [[nodiscard]] const OverrideBlock& Overrides() const { return overrides; }
  void ClearOverrides() { overrides.Clear(); }

  /// World bounds of the drawn mesh (zero box when there is none).
  [[nodiscard]] Bounds WorldBounds() const;
  [[nodiscard]] const MeshHolder* Holder() const;

  // For the renderer.
  [[nodiscard]] const MaterialSlot& Slot() const;
  [[nodiscard]] MaterialSlot& Slot();

 private:
  mutable MaterialSlot slot_;
  mutable const MeshHolder* holder_ = nullptr;
};

/// Draws a skinned mesh: blend shapes first, then bones. Vertices are posed on
/// the CPU (a handful of skinned meshes per level), which also serves BakeMesh.
class SkinnedRenderer final : public Component {
 public:
  MeshRef mesh;                          ///< bind-pose mesh with bone weights and bind poses
  MaterialRef material;                  ///< shared material from the data
  std::vector<Transform*> bones;         ///< one per bind pose, in the mesh's bone order
  Transform* rootBone = nullptr;         ///< when `bones` is empty: bones are found by the
                                         ///< mesh's bone names below this transform
  std::vector<float> blendShapeWeights;  ///< per blend shape; 1 = the full shape
  OverrideBlock overrides;               ///< per-renderer values on top of the material

  template <class V>
  void Fields(V& v) {
    v("mesh", mesh);
    v("material", material);
    v("overrides", overrides);
    v("bones", bones);
    v("rootBone", rootBone);
    v("blendShapeWeights", blendShapeWeights);
  }

  void OnCreate() override;

  /// Weight of blend shape `index` (1 = full shape; any value, not clamped).
  /// An index out of range is ignored with a log line.
  void SetBlendShapeWeight(int index, float weight);
  [[nodiscard]] float GetBlendShapeWeight(int index) const;
  /// Writes the current pose (blend shapes and bones as they are now) into
  /// `out` as a plain mesh in this object's local space: positions, normals,
  /// uvs, colours and indices; no bones, weights or blend shapes.
  void BakeMesh(Mesh& out) const;
  /// Replaces the mesh (and forgets the posed copy).
  void SetMesh(MeshRef newMesh);

  [[nodiscard]] const Material* SharedMaterial() const { return Slot().Current(); }
  [[nodiscard]] Material& GetMaterial() { return Slot().Own(); }
  void SetOverrides(const OverrideBlock& block) { overrides = block; }
  [[nodiscard]] const OverrideBlock& Overrides() const { return overrides; }

  /// The posed mesh, updated when bones or weights changed since the last call.
  [[nodiscard]] const Mesh* PosedMesh();
  [[nodiscard]] MaterialSlot& Slot();
  [[nodiscard]] const MaterialSlot& Slot() const;

 private:
  void BindBonesByName();
  [[nodiscard]] std::uint64_t PoseKey() const;
  // BakeMesh over the arrays `out` has (it holds none but those BakeMesh writes), their
  // storage reused; `skin` holds each bone's matrix.
  void Pose(Mesh& out, std::vector<glm::mat4>& skin) const;

  mutable MaterialSlot slot_;
  std::unique_ptr<Mesh> posed_;
  std::vector<glm::mat4> skin_;
  std::uint64_t posedKey_ = 0;
  const Mesh* posedFrom_ = nullptr;
};

}  // namespace engine
