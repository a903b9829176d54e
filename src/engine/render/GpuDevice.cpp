// The GPU objects of the renderer: frame buffers, vertex streams, and the
// caches of meshes and textures.

#include "engine/render/GpuDevice.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>

#include "engine/render/Mesh.h"

namespace engine::gpu {

namespace {

constexpr int kMeshFloats = 12;  // position 3, normal 3, uv 2, colour 4

/// Interleaves the mesh's attributes into `data`, with defaults where an array is short.
void VertexData(const Mesh& mesh, std::vector<float>& data) {
  // The positions decide the vertex count. A missing normal points up, a missing uv is the origin
  // and a missing colour is opaque white, so a mesh with positions alone can still be drawn.
  const std::size_t n = mesh.positions.size();
  data.resize(n * kMeshFloats);
  for (std::size_t i = 0; i < n; ++i) {
    const glm::vec3 p = mesh.positions[i];
    const glm::vec3 nrm = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0, 1, 0);
    const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
    const glm::vec4 c = i < mesh.colors.size() ? mesh.colors[i] : glm::vec4(1.0f);
    const float values[kMeshFloats] = {p.x,  p.y,  p.z, nrm.x, nrm.y, nrm.z,
                                       uv.x, uv.y, c.r, c.g,   c.b,   c.a};
    // The order of `values` has to match the offsets set in MakeMeshArrays; a change to one needs
    // the same change in the other, and in kMeshFloats.
    std::memcpy(&data[i * kMeshFloats], values, sizeof values);
  }
}

/// The mesh's whole triangles whose indices are in range, into `indices`.
void IndexData(const Mesh& mesh, std::vector<std::uint32_t>& indices) {
  indices.clear();
  for (std::uint32_t i : mesh.indices)
    if (i < mesh.positions.size()) indices.push_back(i);
  indices.resize(indices.size() / 3 * 3);
}

/// Writes `bytes` of `data` into the buffer bound to `target`, whose storage holds
/// `capacity` bytes: in place when they fit, else into new storage. A mesh changed every
/// frame (`dynamic`) gets a quarter more room than it needs, so that a surface growing a
/// little from frame to frame keeps its storage; a pristine one is uploaded once, at its
/// size.
void FillBuffer(GLenum target, std::size_t& capacity, const void* data, std::size_t bytes, bool dynamic) {
  // For example, a dynamic mesh of 1000 bytes gets storage for 1250. At 1200 bytes the next frame
  // it is written in place; at 1300 it gets new storage of 1625.
  if (dynamic && bytes <= capacity) {
    if (bytes > 0) glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    return;
  }
  capacity = dynamic ? bytes + bytes / 4 : bytes;
  // Dynamic storage is allocated empty and filled below, because `data` holds only `bytes` bytes
  // and GL would read `capacity` bytes from it, past its end.
  glBufferData(target, static_cast<GLsizeiptr>(capacity), dynamic ? nullptr : data,
               dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (dynamic && bytes > 0) glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

/// A new vertex array over fresh buffers with the mesh layout; the instance
/// attributes (model matrix, properties) advance once per instance and get
/// their buffer and offsets when a batch is drawn.
void MakeMeshArrays(MeshBuffers& gpu) {
  glGenVertexArrays(1, &gpu.vao);
  glGenBuffers(1, &gpu.vbo);
  glGenBuffers(1, &gpu.ibo);
  // The vertex array must be bound first: it records the index buffer binding and the attribute
  // settings that follow. It is still bound on return.
  glBindVertexArray(gpu.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
  const GLsizei stride = kMeshFloats * sizeof(float);
  const auto attribute = [&](GLuint location, GLint floats, std::size_t offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, floats, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offset * sizeof(float)));
  };
  // Offsets count floats, so the attributes start at bytes 0, 12, 24 and 32 of a 48-byte vertex.
  attribute(kPosition, 3, 0);
  attribute(kNormal, 3, 3);
  attribute(kUv, 2, 6);
  attribute(kColor, 4, 8);
  // A model matrix takes four attribute locations, one per column, and the instance properties
  // follow directly after it.
  for (GLuint i = 0; i < 4 + kMaxInstanceProps; ++i) {
    glEnableVertexAttribArray(kModel + i);
    glVertexAttribDivisor(kModel + i, 1);
  }
}

}  // namespace

// ---------------------------------------------------------------- streams

void Stream::Create(std::initializer_list<int> sizes) {
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ibo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);  // the vertex array keeps it
  int stride = 0;
  for (int size : sizes) stride += size;
  int offset = 0;
  GLuint location = 0;
  for (int size : sizes) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(
        location, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset) * sizeof(float)));
    offset += size;
    ++location;
  }
  // Unbinding keeps later index buffer bindings from changing this vertex array.
  glBindVertexArray(0);
}

void Stream::Release() {
  // GL ignores the name 0 when deleting, so releasing a stream that was never created, or
  // releasing twice, does no harm.
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ibo_);
  vao_ = vbo_ = ibo_ = 0;
}

// Leaves the vertex array bound for the FillIndices and draw calls that follow. Giving the buffer
// new storage each time lets the driver avoid waiting for draws that still read the old contents.
void Stream::Fill(const void* data, std::size_t bytes) const {
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
}

// Must follow Fill on the same stream: the index buffer target belongs to the bound vertex array,
// so with another one bound the indices would go into that one's buffer.
void Stream::FillIndices(const std::uint32_t* indices, std::size_t count) const {
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(std::uint32_t)),
               indices, GL_STREAM_DRAW);
}

// ---------------------------------------------------------------- the frame target

Status FrameTarget::Build(glm::ivec2 size, int samples) {
  // Replaces the old buffers with a single-sampled one, which is required, and a multisampled one,
  // which is optional. It is left bound for drawing.
  Release();
  size_ = size;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // The request is limited to what the GPU offers: 8 samples with a maximum of 4 become 4, and a
  // negative count becomes 0. One sample smooths nothing, so it counts as 0 and saves the second
  // buffer.
  samples_ = std::min(std::max(samples, 0), static_cast<int>(maxSamples));
  if (samples_ == 1) samples_ = 0;
  const auto make = [&](GLuint& fbo, GLuint& color, GLuint& depth, int s) -> bool {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    // With 0 samples this call allocates ordinary single-sampled storage, so one lambda serves
    // both buffers.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_RGBA8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_DEPTH24_STENCIL8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  };
  if (!make(resolveFbo_, resolveColor_, resolveDepth_, 0))
    return Error{"cannot make a " + std::to_string(size.x) + "x" + std::to_string(size.y) +
                 " frame buffer"};
  // If the multisampled buffer cannot be made, the frame goes on without smoothing instead of
  // failing. Setting samples_ to 0 also makes BindFinished skip the resolve.
  if (samples_ > 0 && !make(msaaFbo_, msaaColor_, msaaDepth_, samples_)) {
    glDeleteFramebuffers(1, &msaaFbo_);
    msaaFbo_ = 0;
    samples_ = 0;
  }
  BindForDrawing();
  return {};
}

void FrameTarget::Release() {
  glDeleteFramebuffers(1, &msaaFbo_);
  glDeleteFramebuffers(1, &resolveFbo_);
  glDeleteRenderbuffers(1, &msaaColor_);
  glDeleteRenderbuffers(1, &msaaDepth_);
  glDeleteRenderbuffers(1, &resolveColor_);
  glDeleteRenderbuffers(1, &resolveDepth_);
  msaaFbo_ = resolveFbo_ = msaaColor_ = msaaDepth_ = resolveColor_ = resolveDepth_ = 0;
}

void FrameTarget::Begin(const Color& clear) const {
  BindForDrawing();
  glViewport(0, 0, size_.x, size_.y);
  glFrontFace(GL_CW);  // outward winding is clockwise in this left-handed world
  glEnable(GL_DEPTH_TEST);
  // Less-or-equal lets a fragment at the far plane, depth 1.0, pass against the freshly cleared
  // buffer.
  glDepthFunc(GL_LEQUAL);
  // glClear respects the depth mask, so depth writing must be on here or the depth of the last
  // frame would survive the clear.
  glDepthMask(GL_TRUE);
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void FrameTarget::BindFinished() const {
  // Resolve into the single-sampled buffer first: a multisampled blit must not
  // change the pixel format, and the window's buffer may have another one.
  if (samples_ > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  // Reading now comes from the single-sampled buffer, as glReadPixels cannot read a multisampled
  // one. The draw binding may have moved to the resolve buffer, so callers finish with
  // BindForDrawing.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
}

void FrameTarget::BindForDrawing() const {
  glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
}

// ---------------------------------------------------------------- the device

void Device::Create() {
  Release();
  glGenBuffers(1, &instanceBuffer_);
  // A single white pixel stands in wherever TextureId gets no texture; multiplying by it leaves a
  // colour unchanged.
  glGenTextures(1, &whiteTexture_);
  glBindTexture(GL_TEXTURE_2D, whiteTexture_);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // GL's default minifying filter expects mipmaps, and without them the texture would be
  // incomplete and not sample as white.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  ready_ = true;
}

void Device::Release() {
  // The GL names are deleted first, and Forget then empties the caches that held them. In the
  // reverse order the names would be lost and their GPU memory never freed.
  if (!ready_) return;
  shaders.Clear();
  for (auto& [id, m] : meshesById_) Free(m);
  for (auto& [key, m] : meshesBySource_) Free(m);
  for (auto& [key, t] : textures_) glDeleteTextures(1, &t.id);
  glDeleteTextures(1, &whiteTexture_);
  glDeleteBuffers(1, &instanceBuffer_);
  target.Release();
  Forget();
}

// Drops all names without a GL call, for a context that is already gone. The device is not ready
// afterwards, so a later Release does nothing until Create runs again.
void Device::Forget() {
  shaders.Forget();
  meshesById_.clear();
  meshesBySource_.clear();
  textures_.clear();
  whiteTexture_ = instanceBuffer_ = 0;
  target.Forget();
  ready_ = false;
}

void Device::Free(MeshBuffers& m) {
  glDeleteVertexArrays(1, &m.vao);
  glDeleteBuffers(1, &m.vbo);
  glDeleteBuffers(1, &m.ibo);
}

// Sweeps the caches once every kCacheFrames frames. If that were 100, an entry last used in frame
// 99 would go in the sweep of frame 200, as 99 + 100 < 200, while one used in frame 100 would stay
// until the next.
void Device::CollectGarbage() {
  if (frame_ % kCacheFrames != 0) return;
  const auto stale = [&](const auto& entry) {
    return entry.second.lastFrame + kCacheFrames < frame_;
  };
  const auto sweep = [&](auto& map, auto free) {
    for (auto it = map.begin(); it != map.end();) {
      if (stale(*it)) {
        free(it->second);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  };
  sweep(meshesById_, Free);
  sweep(meshesBySource_, Free);
  sweep(textures_, [](GpuTexture& t) { glDeleteTextures(1, &t.id); });
}

void Device::FillInstances(const void* data, std::size_t bytes) const {
  // Replaces the instances of the whole frame; the batches then point their instance attributes
  // into this one buffer.
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
}

MeshBuffers* Device::Upload(const Mesh& mesh) {
  // An unchanged mesh with a source key shares one upload with all meshes of that key. Once its
  // version passes 1 it is cached under its own id, so its changes do not show on the others.
  const bool pristine = !mesh.SourceKey().empty() && mesh.Version() <= 1;
  MeshBuffers& gpu = pristine ? meshesBySource_[mesh.SourceKey()] : meshesById_[mesh.Id()];
  gpu.lastFrame = frame_;
  // A shared upload is never refilled; one cached by id is reused only while its version matches.
  // Marking the frame above, before this return, keeps a mesh in use from being swept.
  if (gpu.vao != 0 && (pristine || gpu.version == mesh.Version())) return &gpu;
  if (gpu.vao == 0) MakeMeshArrays(gpu);
  VertexData(mesh, vertexScratch_);
  IndexData(mesh, indexScratch_);
  // The index buffer binding below is stored in the bound vertex array, so this mesh's array has
  // to be bound before it.
  glBindVertexArray(gpu.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
  FillBuffer(GL_ARRAY_BUFFER, gpu.vertexBytes, vertexScratch_.data(), vertexScratch_.size() * sizeof(float),
             !pristine);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
  FillBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBytes, indexScratch_.data(),
             indexScratch_.size() * sizeof(std::uint32_t), !pristine);
  // Draws need this count because a dynamic buffer can have spare room, or old indices, beyond the
  // current ones.
  gpu.indexCount = static_cast<int>(indexScratch_.size());
  gpu.version = mesh.Version();
  return &gpu;
}

std::uint32_t Device::TextureId(const Texture* texture, const TextureRef& keep) {
  if (texture == nullptr) return whiteTexture_;
  // The cache is keyed by address and does not look at the pixels again, so a texture changed in
  // place after its upload keeps its old picture while the entry lives.
  GpuTexture& gpu = textures_[texture];
  gpu.lastFrame = frame_;
  if (gpu.id != 0) return gpu.id;
  // Holding a reference keeps the texture alive as long as its entry, so its address cannot pass
  // to a new texture that would then be given the wrong image.
  gpu.keepTexture = keep;
  glGenTextures(1, &gpu.id);
  glBindTexture(GL_TEXTURE_2D, gpu.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, texture->pixels.data());
  const GLint wrap = texture->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  if (texture->smooth) {
    // The trilinear filter samples the smaller levels, so they must exist. The other branch uses
    // only the base level and needs none.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  return gpu.id;
}

std::uint32_t Device::FontTexture(const FontRef& font) {
  GpuTexture& gpu = textures_[font.get()];
  gpu.lastFrame = frame_;
  if (gpu.id != 0) return gpu.id;
  // The font is held for the same reason as a texture: its address is the key. Its atlas may be
  // built by the GetAtlas call below, which makes the first request the slow one.
  gpu.keepFont = font;
  const Font::Atlas& atlas = font->GetAtlas();
  glGenTextures(1, &gpu.id);
  glBindTexture(GL_TEXTURE_2D, gpu.id);
  // Atlas rows have one byte per pixel. At GL's default alignment of 4, a row of 510 bytes would
  // be read as 512, skewing the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE,
               atlas.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Linear filtering blends neighbouring distances, which keeps the glyph edge smooth when
  // enlarged. No mipmaps are made, so the minifying filter must not ask for them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return gpu.id;
}

}  // namespace engine::gpu
