// Collecting, batching and sorting the frame's meshes (no drawing here).

#include "engine/render/DrawList.h"

#include <algorithm>
#include <cstring>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

constexpr std::uint64_t kFnvOffset = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

// Folds one override into a running hash, so a caller can chain several entries by passing the
// result back in.
std::uint64_t HashEntry(std::uint64_t h, const OverrideBlock::Entry& e) {
  for (char c : e.name) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  std::uint32_t bits[4];
  // Values are hashed by their bits, so 0.0 and -0.0 count as different.
  std::memcpy(bits, &e.value, sizeof bits);
  for (std::uint32_t b : bits) h = (h ^ b) * kFnvPrime;
  return h;
}

bool TakesPerInstance(const gpu::Program& program, const std::string& name) {
  return std::find(program.instanceProps.begin(), program.instanceProps.end(), name) !=
         program.instanceProps.end();
}

/// A hash of the overrides that the shader takes as uniforms (they split
/// batches), or 0 when every override is a per-instance property.
std::uint64_t UniformOverrideHash(const gpu::Program& program, const OverrideBlock& overrides) {
  // The entries are chained in the order Entries() gives them, so the same overrides in another
  // order hash differently and form separate batches.
  std::uint64_t hash = kFnvOffset;
  bool any = false;
  for (const OverrideBlock::Entry& e : overrides.Entries()) {
    if (TakesPerInstance(program, e.name)) continue;
    hash = HashEntry(hash, e);
    any = true;
  }
  return any ? hash : 0;
}

// Fills the per-instance properties in the order the program lists them. An override wins over the
// material, and the material over DefaultValue, so every listed property gets a value.
InstanceData MakeInstance(const gpu::Program& program, const Material& material,
                          const OverrideBlock& overrides, const glm::mat4& model) {
  InstanceData instance;
  instance.model = model;
  for (std::size_t i = 0; i < program.instanceProps.size(); ++i) {
    const std::string& prop = program.instanceProps[i];
    if (const glm::vec4* o = overrides.Find(prop))
      instance.props[i] = *o;
    else if (const glm::vec4* m = material.FindValue(prop))
      instance.props[i] = *m;
    else
      instance.props[i] = DefaultValue(prop);
  }
  return instance;
}

/// The draw order of a batch. The top bit is the queue. Opaque batches follow
/// the order their programs were built in, so each program is set up once;
/// transparent ones go from far to near, so blending sees what lies behind
/// (a depth >= 0 orders like its bits, inverted for far first). Batches with
/// equal keys keep the order they were met in.
std::uint64_t SortKey(const MeshBatch& b) {
  if (!b.program->transparent) return b.program->order;
  std::uint32_t bits = 0;
  // Depth 2.0 has the bits 0x40000000 and 1.0 has 0x3F800000; inverted they become 0xBFFFFFFF and
  // 0xC07FFFFF, so the farther batch gets the smaller key. This needs a depth that is not
  // negative, which Add ensures by starting at 0 and only raising it.
  std::memcpy(&bits, &b.depth, sizeof bits);
  return (std::uint64_t{1} << 63) | (0xFFFFFFFFu - bits);
}

}  // namespace

glm::vec4 DefaultValue(std::string_view name) {
  // Tested before "Color", so a name such as "_ColorTex_ST" gets the tiling default and not white.
  if (name.size() > 3 && name.substr(name.size() - 3) == "_ST") return {1, 1, 0, 0};
  if (name.find("Color") != std::string_view::npos) return {1, 1, 1, 1};
  return glm::vec4(0.0f);
}

std::size_t DrawList::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<const void*>()(k.program);
  h = h * 31 + std::hash<const void*>()(k.mesh);
  h = h * 31 + std::hash<std::uint64_t>()(k.material);
  return h * 31 + std::hash<std::uint64_t>()(k.overrides);
}

void DrawList::Collect(FrameContext& frame) {
  items_.clear();
  batches_.clear();
  index_.clear();
  meshRenderers_.clear();
  skinnedRenderers_.clear();
  frame.scene.FindComponents(meshRenderers_);
  for (MeshRenderer* r : meshRenderers_) {
    if (!r->IsActiveAndEnabled()) continue;
    // A renderer without a holder passes a null mesh, which Add drops.
    const MeshHolder* holder = r->Holder();
    Add(frame, holder ? holder->GetMesh() : nullptr, r->Slot(), r->overrides,
        r->GetTransform().LocalToWorld());
  }
  frame.scene.FindComponents(skinnedRenderers_);
  for (SkinnedRenderer* r : skinnedRenderers_) {
    if (!r->IsActiveAndEnabled()) continue;
    Add(frame, r->PosedMesh(), r->Slot(), r->overrides, r->GetTransform().LocalToWorld());
  }
  Finish();
}

// Turns one renderer into an instance of a new or existing batch. The cheap rejections and the
// frustum test come first, so an object out of view neither builds a shader nor uploads a mesh.
void DrawList::Add(FrameContext& frame, const Mesh* mesh, const MaterialSlot& slot,
                   const OverrideBlock& overrides, const glm::mat4& model) {
  const Material* material = slot.Current();
  if (mesh == nullptr || material == nullptr || mesh->indices.empty()) return;
  const Bounds world = mesh->bounds.Transformed(model);
  if (!InFrustum(frame.view.viewProj, world)) return;
  gpu::Program* program = frame.gpu.shaders.Get(material->Shader());
  if (program == nullptr) {
    frame.Fail(frame.gpu.shaders.Failure(material->Shader()));
    return;
  }
  const InstanceData instance = MakeInstance(*program, *material, overrides, model);
  const std::uint64_t overrideHash = UniformOverrideHash(*program, overrides);
  gpu::MeshBuffers* buffers = frame.gpu.Upload(*mesh);
  // The material enters the key by its hash, so two Material objects with equal hashes can share a
  // batch. If the key is already known, try_emplace leaves the stored index alone.
  const auto [it, fresh] = index_.try_emplace(Key{program, buffers, material->Hash(), overrideHash},
                                              static_cast<std::uint32_t>(batches_.size()));
  // The first instance supplies the material and override pointers for the whole batch. They point
  // at the renderer's own data, so that data must outlive the use of the batch.
  if (fresh)
    batches_.push_back({program, buffers, material, overrideHash != 0 ? &overrides : nullptr});
  MeshBatch& batch = batches_[it->second];
  const glm::vec4 clip = frame.view.viewProj * glm::vec4(world.center, 1.0f);
  // Under a perspective projection clip.w is the view depth of the bounds' centre. The maximum
  // with the initial 0 also covers a large object whose centre lies behind the camera.
  batch.depth = std::max(batch.depth, clip.w);
  ++batch.instanceCount;
  items_.push_back({it->second, instance});
}

// Pointers to batches are taken only here, once batches_ has stopped growing; taken in Add, they
// would dangle when the vector reallocates.
void DrawList::Finish() {
  order_.clear();
  for (MeshBatch& b : batches_) {
    b.sortKey = SortKey(b);
    order_.push_back(&b);
  }
  std::stable_sort(order_.begin(), order_.end(),
                   [](const MeshBatch* a, const MeshBatch* b) { return a->sortKey < b->sortKey; });
  // Transparent keys have the top bit set and sort last, so the first transparent batch splits
  // order_ into the two queues. With none, the index equals the size and the transparent queue is
  // empty.
  firstTransparent_ = static_cast<std::size_t>(
      std::find_if(order_.begin(), order_.end(),
                   [](const MeshBatch* b) { return b->program->transparent; }) -
      order_.begin());
  // Each batch's instances in one run, batch after batch in draw order.
  std::uint32_t next = 0;
  for (MeshBatch* b : order_) {
    b->firstInstance = next;
    next += b->instanceCount;
    // The count restarts at zero and serves as the write position in the next loop, which brings
    // it back to its full value. Batches of 2 and 3 instances start at 0 and 2, and their items
    // fill slots 0 to 1 and 2 to 4.
    b->instanceCount = 0;
  }
  instances_.resize(items_.size());
  for (const Item& item : items_) {
    MeshBatch& b = batches_[item.batch];
    instances_[b.firstInstance + b.instanceCount++] = item.instance;
  }
}

// Both results are views into order_, so they hold only until the next Collect.
std::span<const MeshBatch* const> DrawList::Queue(MeshQueue queue) const {
  const std::span<const MeshBatch* const> all(order_.data(), order_.size());
  return queue == MeshQueue::Opaque ? all.first(firstTransparent_) : all.subspan(firstTransparent_);
}

}  // namespace engine
