/*
 * Decides which mesh and material a renderer draws, and poses skinned meshes on the CPU. Holders
 * and slots share asset data until a caller asks for a private copy, which then takes precedence
 * until the shared reference is replaced. Slots are brought in line with the public `material`
 * field on access. For skinned meshes, PosedMesh hashes all pose inputs and runs Pose again only
 * when that key or the mesh object changes; BakeMesh runs the same Pose into a mesh of the
 * caller's.
 */
#include "engine/render/MeshComponents.h"

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "engine/scene/Scene.h"

namespace engine {

// ------------------------------------------------------------ MeshHolder

Mesh& MeshHolder::EditMesh() {
  // The copy is made once and later calls return the same object. It does not keep the asset's
  // source key, since its contents may now differ from that asset.
  if (!own_) {
    own_ = mesh ? std::make_shared<Mesh>(*mesh) : std::make_shared<Mesh>();
    own_->SetSourceKey({});
    own_->MarkChanged();
  }
  return *own_;
}

void MeshHolder::SetMesh(MeshRef shared) {
  mesh = std::move(shared);
  // GetMesh prefers own_, so without this reset the new shared mesh would stay hidden.
  own_.reset();
}

void MeshHolder::SetMesh(Mesh owned) {
  // The `mesh` field keeps its old value but is hidden by own_. A reference from an earlier
  // EditMesh refers to the replaced mesh and must not be used after this.
  own_ = std::make_shared<Mesh>(std::move(owned));
  own_->SetSourceKey({});
  own_->MarkChanged();
}

// ------------------------------------------------------------ MaterialSlot

Material& MaterialSlot::Own() {
  if (!own_) own_ = shared ? std::make_shared<Material>(*shared) : std::make_shared<Material>();
  return *own_;
}

// ------------------------------------------------------------ MeshRenderer

const MaterialSlot& MeshRenderer::Slot() const {
  // `material` is a public field that can be assigned without any call here, so each access
  // compares it with the slot. A difference also discards the own instance, which was copied from
  // the previous material.
  if (slot_.shared != material) slot_.SetShared(material);
  return slot_;
}

MaterialSlot& MeshRenderer::Slot() {
  if (slot_.shared != material) slot_.SetShared(material);
  return slot_;
}

const MeshHolder* MeshRenderer::Holder() const {
  // While no holder is found the lookup runs again on every call, so one added later is picked up.
  if (holder_ == nullptr || &holder_->Object() != &Object()) holder_ = GetComponent<MeshHolder>();
  return holder_;
}

Bounds MeshRenderer::WorldBounds() const {
  const MeshHolder* holder = Holder();
  const Mesh* m = holder ? holder->GetMesh() : nullptr;
  if (m == nullptr) return {GetTransform().Position(), glm::vec3(0.0f)};
  return m->bounds.Transformed(GetTransform().LocalToWorld());
}

// ------------------------------------------------------------ SkinnedRenderer

const MaterialSlot& SkinnedRenderer::Slot() const {
  if (slot_.shared != material) slot_.SetShared(material);
  return slot_;
}

MaterialSlot& SkinnedRenderer::Slot() {
  if (slot_.shared != material) slot_.SetShared(material);
  return slot_;
}

void SkinnedRenderer::OnCreate() { BindBonesByName(); }

void SkinnedRenderer::BindBonesByName() {
  // Bones listed explicitly win; names are used only when the list is empty.
  if (!bones.empty() || rootBone == nullptr || !mesh || mesh->boneNames.empty()) return;
  // Sized up front so that entry i belongs to bone i even when some names are not found. Such an
  // entry stays null, and Pose gives it an identity matrix.
  bones.assign(mesh->boneNames.size(), nullptr);
  for (std::size_t i = 0; i < mesh->boneNames.size(); ++i) {
    SceneObject* found = nullptr;
    rootBone->Object().ForEachInHierarchy([&](SceneObject& o) {
      // The walk does not stop at a match, so the test on `found` makes the first of several equal
      // names win.
      if (found == nullptr && o.Name() == mesh->boneNames[i]) found = &o;
    });
    if (found) bones[i] = &found->GetTransform();
    else if (Scene* scene = Object().GetScene())
      scene->GetLog().Error("SkinnedRenderer on \"" + Object().Name() + "\": no bone called \"" + mesh->boneNames[i] +
                            "\" below \"" + rootBone->Object().Name() + "\"");
  }
}

void SkinnedRenderer::SetBlendShapeWeight(int index, float weight) {
  const int count = mesh ? static_cast<int>(mesh->blendShapes.size()) : 0;
  if (index < 0 || index >= count) {
    if (Scene* scene = Object().GetScene())
      scene->GetLog().Error("SkinnedRenderer on \"" + Object().Name() + "\": no blend shape " + std::to_string(index) +
                            " (the mesh has " + std::to_string(count) + ")");
    return;
  }
  // Grows only as far as needed: setting index 3 on an empty list makes four entries, the first
  // three 0. Shapes past the end count as weight 0.
  if (blendShapeWeights.size() <= static_cast<std::size_t>(index)) blendShapeWeights.resize(static_cast<std::size_t>(index) + 1, 0.0f);
  blendShapeWeights[static_cast<std::size_t>(index)] = weight;
}

float SkinnedRenderer::GetBlendShapeWeight(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= blendShapeWeights.size()) return 0.0f;
  return blendShapeWeights[static_cast<std::size_t>(index)];
}

void SkinnedRenderer::SetMesh(MeshRef newMesh) {
  mesh = std::move(newMesh);
  // The next PosedMesh call creates a new object. `bones` stays as it was and must suit the bone
  // order of the new mesh.
  posed_.reset();
  posedFrom_ = nullptr;
}

void SkinnedRenderer::BakeMesh(Mesh& out) const {
  // Pose fills only certain arrays and returns early without a mesh, so anything `out` held before
  // has to go first.
  out = Mesh();
  std::vector<glm::mat4> skin;
  Pose(out, skin);
}

void SkinnedRenderer::Pose(Mesh& out, std::vector<glm::mat4>& skin) const {
  const Mesh* src = mesh.get();
  if (src == nullptr) return;
  out.name.assign(src->name).append(" (baked)");
  out.positions = src->positions;
  out.normals = src->normals;
  if (out.normals.size() != out.positions.size()) out.normals.assign(out.positions.size(), glm::vec3(0, 1, 0));
  out.uvs = src->uvs;
  out.colors = src->colors;
  out.indices = src->indices;

  const std::size_t n = out.positions.size();
  for (std::size_t s = 0; s < src->blendShapes.size() && s < blendShapeWeights.size(); ++s) {
    const float w = blendShapeWeights[s];
    const BlendShape& shape = src->blendShapes[s];
    // Deltas add up on the unskinned vertices: weight 0.5 with a delta of (0, 2, 0) moves a vertex
    // by (0, 1, 0). A shape whose size does not match the mesh is skipped.
    if (w == 0.0f || shape.deltaPositions.size() != n) continue;
    for (std::size_t i = 0; i < n; ++i) out.positions[i] += w * shape.deltaPositions[i];
    if (shape.deltaNormals.size() == n)
      for (std::size_t i = 0; i < n; ++i) out.normals[i] += w * shape.deltaNormals[i];
  }

  const bool skinned = !bones.empty() && src->boneWeights.size() == n && !src->bindPoses.empty();
  if (skinned) {
    // Bone j moves a vertex from mesh space into its bind-time bone space
    // (bind pose), then with the bone to the world, then into this object's space.
    const glm::mat4 worldToLocal = GetTransform().WorldToLocal();
    skin.assign(src->bindPoses.size(), glm::mat4(1.0f));
    for (std::size_t j = 0; j < skin.size(); ++j) {
      const Transform* bone = j < bones.size() ? bones[j] : nullptr;
      if (bone != nullptr) skin[j] = worldToLocal * bone->LocalToWorld() * src->bindPoses[j];
    }
    for (std::size_t i = 0; i < n; ++i) {
      const BoneWeight& bw = src->boneWeights[i];
      glm::vec3 p(0.0f), nrm(0.0f);
      float total = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float w = bw.weight[k];
        const auto j = static_cast<std::size_t>(bw.boneIndex[k]);
        // A negative bone index turns into a huge unsigned value and is skipped by the same test
        // as one that is too large.
        if (w == 0.0f || j >= skin.size()) continue;
        p += w * glm::vec3(skin[j] * glm::vec4(out.positions[i], 1.0f));
        nrm += w * (glm::mat3(skin[j]) * out.normals[i]);
        total += w;
      }
      // Dividing by the weights actually used keeps a vertex in place when they do not sum to 1,
      // for example 0.5 + 0.3. Normals need no division, as they are normalised below. With no
      // usable weight the vertex keeps its blended position.
      if (total > 0.0f) {
        out.positions[i] = p / total;
        out.normals[i] = nrm;
      }
    }
  }
  for (glm::vec3& nrm : out.normals) {
    const float length = glm::length(nrm);
    nrm = length > 1e-12f ? nrm / length : glm::vec3(0, 1, 0);
  }
  out.RecalculateBounds();
}

std::uint64_t SkinnedRenderer::PoseKey() const {
  std::uint64_t h = 1469598103934665603ull;
  // Each step depends on the hash so far, so the order of the values matters as well as the
  // values.
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(mesh ? mesh->Id() : 0);
  mix(mesh ? mesh->Version() : 0);
  for (float w : blendShapeWeights) {
    std::uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    mix(bits);
  }
  // The object's own transform belongs in the key because Pose brings bone matrices into its local
  // space.
  mix(GetTransform().Version());
  for (const Transform* bone : bones) {
    // The address is mixed in too, so exchanging one bone for another with the same version still
    // changes the key.
    mix(reinterpret_cast<std::uintptr_t>(bone));
    mix(bone ? bone->Version() : 0);
  }
  return h;
}

const Mesh* SkinnedRenderer::PosedMesh() {
  if (!mesh) return nullptr;
  const std::uint64_t key = PoseKey();
  if (!posed_ || key != posedKey_ || posedFrom_ != mesh.get()) {
    // Posed over the last pose: posed_ keeps its identity, so the renderer keeps its
    // buffers, and its arrays keep their storage.
    if (!posed_) posed_ = std::make_unique<Mesh>();
    Pose(*posed_, skin_);
    // The object stays the same between poses, so its version has to show that the contents are
    // new.
    posed_->MarkChanged();
    posedKey_ = key;
    posedFrom_ = mesh.get();
  }
  return posed_.get();
}

}  // namespace engine
