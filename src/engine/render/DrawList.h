#pragma once
// The meshes of one frame as flat draw items: every visible mesh and skinned
// renderer becomes one instance, instances that can share a draw call are
// merged into batches, and the batches are sorted by a key into the opaque
// and the transparent queue. Internal to the renderer.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/render/GpuDevice.h"

namespace engine {

class Material;
class MaterialSlot;
class Mesh;
class MeshRenderer;
class OverrideBlock;
class SkinnedRenderer;
struct FrameContext;

/// One mesh instance as the mesh shaders read it: the model matrix at
/// attribute locations 4..7, then the shader's per-instance properties at 8..11.
struct InstanceData {
  glm::mat4 model;
  glm::vec4 props[gpu::kMaxInstanceProps];
};

enum class MeshQueue {
  Opaque,       ///< grouped by program
  Transparent,  ///< blended, far to near
};

/// Instances that share program, mesh, material and the overrides the shader
/// takes as uniforms: one instanced draw call.
struct MeshBatch {
  gpu::Program* program = nullptr;
  gpu::MeshBuffers* mesh = nullptr;
  const Material* material = nullptr;
  const OverrideBlock* uniformOverrides =
      nullptr;                      ///< overrides that are not per instance, or null
  float depth = 0.0f;               ///< farthest view depth of its instances, >= 0
  std::uint32_t firstInstance = 0;  ///< its run in DrawList::Instances()
  std::uint32_t instanceCount = 0;
  std::uint64_t sortKey = 0;  ///< queue, then program or depth; see DrawList.cpp
};

class DrawList {
 public:
  /// Replaces the list with every active mesh and skinned renderer whose world
  /// bounds the camera sees. Shaders build and meshes upload on first use here;
  /// a shader that does not build stops the renderer (FrameContext::Fail).
  void Collect(FrameContext& frame);

  /// The batches of `queue` in draw order.
  [[nodiscard]] std::span<const MeshBatch* const> Queue(MeshQueue queue) const;
  /// Every instance, batch after batch in draw order.
  [[nodiscard]] const std::vector<InstanceData>& Instances() const { return instances_; }

 private:
  struct Key {
    const void* program;
    const void* mesh;
    std::uint64_t material;
    std::uint64_t overrides;  ///< hash of the uniform overrides, 0 for none
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Item {
    std::uint32_t batch;  ///< index in batches_
    InstanceData instance;
  };

  void Add(FrameContext& frame, const Mesh* mesh, const MaterialSlot& slot,
           const OverrideBlock& overrides, const glm::mat4& model);
  /// Sorts the batches by key and lays the instances out in that order.
  void Finish();

  // Kept between frames so a steady frame allocates nothing.
  std::vector<Item> items_;
  std::vector<MeshBatch> batches_;
  std::unordered_map<Key, std::uint32_t, KeyHash> index_;
  std::vector<MeshBatch*> order_;
  std::size_t firstTransparent_ = 0;
  std::vector<InstanceData> instances_;
  std::vector<MeshRenderer*> meshRenderers_;
  std::vector<SkinnedRenderer*> skinnedRenderers_;
};

/// A material value's default when neither the material nor an override sets
/// it: tiling (NAME_ST) is (1, 1, 0, 0), colours are white, the rest zero.
[[nodiscard]] glm::vec4 DefaultValue(std::string_view name);

}  // namespace engine
