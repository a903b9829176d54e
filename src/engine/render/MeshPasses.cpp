// The mesh passes: the draw list's batches of one queue, one instanced draw
// call each, with the material's values and textures set per batch.

#include <GLES3/gl3.h>

#include <glm/gtc/type_ptr.hpp>

#include "engine/render/Material.h"
#include "engine/render/RenderPass.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {

static_assert(sizeof(InstanceData) == (16 + 4 * gpu::kMaxInstanceProps) * sizeof(float));

/// The batch's material values: an override (when the shader takes it as a
/// uniform) wins over the material, which wins over the default.
void SetValues(const gpu::Program& p, const MeshBatch& b) {
  for (const gpu::Program::Value& u : p.values) {
    glm::vec4 v = DefaultValue(u.name);
    if (const glm::vec4* o = b.uniformOverrides ? b.uniformOverrides->Find(u.name) : nullptr)
      v = *o;
    else if (const glm::vec4* m = b.material->FindValue(u.name))
      v = *m;
    switch (u.type) {
      case gpu::ValueType::Float:
        glUniform1f(u.location, v.x);
        break;
      case gpu::ValueType::Vec2:
        glUniform2f(u.location, v.x, v.y);
        break;
      case gpu::ValueType::Vec3:
        glUniform3f(u.location, v.x, v.y, v.z);
        break;
      case gpu::ValueType::Vec4:
        glUniform4f(u.location, v.x, v.y, v.z, v.w);
        break;
      case gpu::ValueType::Other:
        break;
    }
  }
}

/// The batch's material textures on their units, with their tiling (NAME_ST).
void BindTextures(gpu::Device& gpu, const gpu::Program& p, const MeshBatch& b) {
  for (const gpu::Program::Sampler& s : p.samplers) {
    const TextureSlot* slot = b.material->FindTexture(s.name);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s.unit));
    glBindTexture(GL_TEXTURE_2D, gpu.TextureId(slot ? slot->texture.get() : nullptr,
                                               slot ? slot->texture : nullptr));
    if (s.stLocation < 0) continue;
    glm::vec4 st(1, 1, 0, 0);
    if (slot) st = {slot->scale, slot->offset};
    if (const glm::vec4* o =
            b.uniformOverrides ? b.uniformOverrides->Find(s.name + "_ST") : nullptr)
      st = *o;
    glUniform4fv(s.stLocation, 1, glm::value_ptr(st));
  }
  glActiveTexture(GL_TEXTURE0);
}

class MeshPass final : public RenderPass {
 public:
  explicit MeshPass(MeshQueue queue) : queue_(queue) {}

  Status Create(gpu::Device&) override { return {}; }
  void Collect(FrameContext&) override {}  // the renderer collects the draw list for both queues

  void Draw(FrameContext& frame) override {
    for (const MeshBatch* batch : frame.meshes.Queue(queue_)) DrawBatch(frame, *batch);
    glBindVertexArray(0);
  }

 private:
  static void DrawBatch(FrameContext& frame, const MeshBatch& b) {
    gpu::Program& p = *b.program;
    frame.Use(p);
    SetValues(p, b);
    BindTextures(frame.gpu, p, b);
    // The instance attributes read the batch's run of the instance buffer.
    glBindVertexArray(b.mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, frame.gpu.InstanceBuffer());
    const std::uintptr_t base = b.firstInstance * sizeof(InstanceData);
    for (GLuint i = 0; i < 4 + gpu::kMaxInstanceProps; ++i)
      glVertexAttribPointer(gpu::kModel + i, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                            reinterpret_cast<void*>(base + i * 4 * sizeof(float)));
    glDrawElementsInstanced(GL_TRIANGLES, b.mesh->indexCount, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(b.instanceCount));
    ++frame.stats.drawCalls;
    ++frame.stats.batches;
    frame.stats.instances += static_cast<int>(b.instanceCount);
    frame.stats.triangles += static_cast<std::int64_t>(b.mesh->indexCount / 3) * b.instanceCount;
  }

  MeshQueue queue_;
};

}  // namespace

std::unique_ptr<RenderPass> MakeMeshPass(MeshQueue queue) {
  return std::make_unique<MeshPass>(queue);
}

}  // namespace engine
