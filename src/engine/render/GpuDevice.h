#pragma once
// The GPU side of the renderer: shader programs, meshes and textures uploaded
// on first use, and the frame it draws into. Internal to the renderer: only
// this folder's .cpp files include it. GL object names are plain uint32
// values here, so the header needs no GL include; the .cpp files check that
// they match GLuint.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/core/Color.h"
#include "engine/core/Result.h"
#include "engine/render/Font.h"
#include "engine/render/Texture.h"

namespace engine {
class Mesh;
}

namespace engine::gpu {

/// Vertex attribute locations shared by every mesh shader: the mesh's own
/// attributes, then the per-instance model matrix (4 columns) and properties.
inline constexpr std::uint32_t kPosition = 0, kNormal = 1, kUv = 2, kColor = 3, kModel = 4,
                               kInstanceProps = 8;
inline constexpr int kMaxInstanceProps = 4;  ///< locations 8..11

enum class Blend { Opaque, Alpha, Additive };
enum class Cull { Back, Front, None };
/// The types a material value uniform may have; others are left alone.
enum class ValueType { Float, Vec2, Vec3, Vec4, Other };

/// A linked shader program and what reflection found in it. The state
/// directives come from "// @blend alpha|additive", "// @cull front|off" and
/// "// @zwrite off" lines in either source file.
struct Program {
  struct Value {
    std::string name;
    int location;
    ValueType type;
  };
  struct Sampler {
    std::string name;
    int location;
    int stLocation;  ///< NAME_ST (scale xy, offset zw), or -1
    int unit;        ///< texture unit, from 1 (unit 0 is the engine's own texture)
  };

  std::string name;
  std::uint32_t id = 0;
  std::uint32_t order = 0;                 ///< build order, for sorting draws by program
  std::vector<Value> values;               ///< material value uniforms
  std::vector<Sampler> samplers;           ///< material textures
  std::vector<std::string> instanceProps;  ///< "_Color" for inst_Color, by location from 8
  // The engine's own uniforms, -1 when the program has none.
  int viewProj = -1, cameraPos = -1, lightDir = -1, lightColor = -1, ambient = -1, time = -1,
      screenSize = -1, texture = -1, sdfPerEm = -1;
  Blend blend = Blend::Opaque;
  Cull cull = Cull::Back;
  bool zwrite = true;
  bool transparent = false;         ///< blends: drawn after the opaque meshes, far to near
  std::uint64_t framePrepared = 0;  ///< the frame whose uniforms it holds
};

/// Makes `program` current with its blend, cull and depth-write state.
void UseProgram(const Program& program);

/// Shader programs by name: NAME.vert and NAME.frag from the scene's shader
/// folder or else the engine's, "#include" lines resolved, compiled and
/// reflected on first use.
class ShaderLibrary {
 public:
  /// The engine's shaders/ folder: looked in last, and for includes.
  void SetEngineFolder(std::filesystem::path folder);
  [[nodiscard]] const std::filesystem::path& EngineFolder() const { return engineFolder_; }
  /// The scene's shaders/ folder, looked in first. Programs already built stay:
  /// Clear() them when the folder may bring shaders of the same names.
  void SetSceneFolder(std::filesystem::path folder);
  [[nodiscard]] bool HasSceneFolder() const { return !sceneFolder_.empty(); }

  /// The program of shader `name`, built on first use; null when it does not
  /// build (Failure() tells why, and later calls do not try again).
  [[nodiscard]] Program* Get(const std::string& name);
  /// Why `name` did not build: the file and the reason.
  [[nodiscard]] const std::string& Failure(const std::string& name) const;
  /// Deletes every program and forgets failures (the context must be current).
  void Clear();
  /// Drops every program without deleting it (the context is lost) and forgets failures.
  void Forget();

 private:
  std::unique_ptr<Program> Build(const std::string& name, std::string& error) const;
  std::string Preprocess(const std::string& source, const std::filesystem::path& folder, int depth,
                         std::string& error) const;

  std::filesystem::path engineFolder_, sceneFolder_;
  std::map<std::string, std::unique_ptr<Program>, std::less<>> programs_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::uint32_t built_ = 0;
};

/// A mesh's vertex and index buffers, with its vertex array.
struct MeshBuffers {
  std::uint32_t vao = 0, vbo = 0, ibo = 0;
  int indexCount = 0;
  std::size_t vertexBytes = 0, indexBytes = 0;  ///< the buffers' storage (at least their data)
  std::uint32_t version = 0;    ///< the mesh version uploaded
  std::uint64_t lastFrame = 0;  ///< last frame that drew it
};

/// A dynamic vertex buffer of float attributes at locations 0, 1, 2, ...
/// refilled every frame (trails, particles, text, lines, the UI, the liquid),
/// with an index buffer for streams drawn as indexed triangles.
class Stream {
 public:
  /// Makes the buffers; `sizes` are the floats of each attribute, in order.
  void Create(std::initializer_list<int> sizes);
  void Release();
  /// Replaces the contents and binds the vertex array for drawing.
  void Fill(const void* data, std::size_t bytes) const;
  /// Replaces the indices (32-bit) that an indexed draw of the stream reads;
  /// call after Fill, with the vertex array bound.
  void FillIndices(const std::uint32_t* indices, std::size_t count) const;

 private:
  std::uint32_t vao_ = 0, vbo_ = 0, ibo_ = 0;
};

/// The multisampled frame the passes draw into, and the single-sampled one it
/// resolves to for showing and reading.
class FrameTarget {
 public:
  /// (Re)makes the buffers at `size` pixels with up to `samples` samples
  /// (clamped to the GPU's; none when multisampling fails).
  [[nodiscard]] Status Build(glm::ivec2 size, int samples);
  void Release();
  /// Drops the buffers' names without deleting them (the context is lost).
  void Forget() { *this = FrameTarget{}; }
  /// Binds the frame for drawing, sets the viewport and the depth state every
  /// pass starts from, and clears it to `clear`.
  void Begin(const Color& clear) const;
  /// Resolves the samples and binds the finished frame for reading.
  void BindFinished() const;
  /// Binds the frame for drawing again (after Present or ReadPixels).
  void BindForDrawing() const;
  [[nodiscard]] glm::ivec2 Size() const { return size_; }

 private:
  [[nodiscard]] std::uint32_t DrawFbo() const { return samples_ > 0 ? msaaFbo_ : resolveFbo_; }

  glm::ivec2 size_{0};
  int samples_ = 0;
  std::uint32_t msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
  std::uint32_t resolveFbo_ = 0, resolveColor_ = 0, resolveDepth_ = 0;
};

/// Everything the renderer keeps on the GPU. Meshes and textures upload on
/// first use and are freed after kCacheFrames frames without use.
class Device {
 public:
  static constexpr std::uint64_t kCacheFrames = 120;

  ShaderLibrary shaders;
  FrameTarget target;

  Device() = default;
  ~Device() { Release(); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  /// Makes the shared objects (the white texture, the instance buffer).
  void Create();
  /// Frees every GL object and forgets the programs; Create() starts again.
  void Release();
  /// Drops every GL object without deleting it: they went with a lost context.
  /// Create() on the restored context starts again.
  void Forget();
  [[nodiscard]] bool Ready() const { return ready_; }

  /// Counts a new frame (for the caches and the programs' frame uniforms).
  void BeginFrame() { ++frame_; }
  [[nodiscard]] std::uint64_t Frame() const { return frame_; }
  /// Frees what no frame used for kCacheFrames frames (checked every kCacheFrames).
  void CollectGarbage();

  /// The buffers of `mesh`, uploaded when new or changed. Unchanged meshes
  /// from the same source share one upload. A changed mesh is written into the
  /// storage its buffers have when it fits (grown with room to spare when not),
  /// interleaved in arrays the device keeps: an upload allocates nothing once
  /// they have grown.
  [[nodiscard]] MeshBuffers* Upload(const Mesh& mesh);
  /// The GL texture of `texture` (white for null); `keep` holds it while cached.
  [[nodiscard]] std::uint32_t TextureId(const Texture* texture, const TextureRef& keep);
  /// The GL texture of a font's distance-field atlas.
  [[nodiscard]] std::uint32_t FontTexture(const FontRef& font);
  [[nodiscard]] std::uint32_t WhiteTexture() const { return whiteTexture_; }
  /// The buffer holding every mesh instance of the frame.
  [[nodiscard]] std::uint32_t InstanceBuffer() const { return instanceBuffer_; }
  /// Replaces the instance buffer's contents with `bytes` of instance data.
  void FillInstances(const void* data, std::size_t bytes) const;

  /// True the first time a GL error code is seen (report each kind once).
  [[nodiscard]] bool FirstOfKind(std::uint32_t error) {
    return reportedErrors_.insert(error).second;
  }

 private:
  struct GpuTexture {
    std::uint32_t id = 0;
    TextureRef keepTexture;
    FontRef keepFont;
    std::uint64_t lastFrame = 0;
  };
  static void Free(MeshBuffers& buffers);

  bool ready_ = false;
  std::uint64_t frame_ = 0;
  std::unordered_map<std::uint64_t, MeshBuffers> meshesById_;    // changed meshes, by mesh id
  std::unordered_map<std::string, MeshBuffers> meshesBySource_;  // pristine ones, by source key
  std::unordered_map<const void*, GpuTexture> textures_;         // by Texture* or Font*
  std::uint32_t whiteTexture_ = 0, instanceBuffer_ = 0;
  std::set<std::uint32_t> reportedErrors_;
  std::vector<float> vertexScratch_;         // a mesh's interleaved vertices on their way up
  std::vector<std::uint32_t> indexScratch_;  // its whole triangles on their way up
};

}  // namespace engine::gpu
