// The GLES 3.0 side of the renderer. Every GL call of the engine lives here.

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stb_image_write.h>

#include "engine/render/Render.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Vertex attribute locations shared by every mesh shader.
constexpr GLuint kPosition = 0, kNormal = 1, kUv = 2, kColor = 3, kModel = 4, kInstanceProps = 8;
constexpr int kMaxInstanceProps = 4;
constexpr int kMeshFloats = 12;                              // position 3, normal 3, uv 2, colour 4
constexpr int kInstanceFloats = 16 + 4 * kMaxInstanceProps;  // model matrix, then properties
constexpr std::uint64_t kCacheFrames = 120;                  // unused GPU objects are freed after this

enum class BlendMode { Opaque, Alpha, Additive };
enum class CullMode { Back, Front, None };

std::string ReadText(const fs::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  ok = static_cast<bool>(in);
  if (!ok) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

glm::vec4 DefaultValue(std::string_view name) {
  if (name.size() > 3 && name.substr(name.size() - 3) == "_ST") return {1, 1, 0, 0};
  if (name.find("Color") != std::string_view::npos) return {1, 1, 1, 1};
  return glm::vec4(0.0f);
}

}  // namespace

struct Renderer::Gl {
  struct Uniform {
    std::string name;
    GLint location;
    GLenum type;
  };
  struct Sampler {
    std::string name;
    GLint location;
    GLint stLocation;  // NAME_ST, or -1
    int unit;
  };
  struct Program {
    std::string name;
    GLuint id = 0;
    std::vector<Uniform> values;      // material value uniforms
    std::vector<Sampler> samplers;    // material textures
    std::vector<std::string> instanceProps;  // "_Color" for inst_Color, by location order
    GLint viewProj = -1, cameraPos = -1, lightDir = -1, lightColor = -1, ambient = -1, time = -1, screenSize = -1,
          texture = -1, sdfPerEm = -1;
    BlendMode blend = BlendMode::Opaque;
    CullMode cull = CullMode::Back;
    bool zwrite = true;
    bool transparent = false;
    std::uint64_t framePrepared = 0;
  };
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    std::uint32_t version = 0;
    std::uint64_t lastFrame = 0;
  };
  struct GpuTexture {
    GLuint id = 0;
    TextureRef keepTexture;
    FontRef keepFont;
    std::uint64_t lastFrame = 0;
  };
  struct Stream {  // a dynamic vertex buffer with its layout
    GLuint vao = 0, vbo = 0;
  };

  std::vector<fs::path> shaderDirs;  // searched in order; the scene's first
  fs::path engineShaders;
  std::map<std::string, std::unique_ptr<Program>, std::less<>> programs;
  std::map<std::string, std::string, std::less<>> failures;  // shader name -> message
  std::unordered_map<std::uint64_t, GpuMesh> meshesById;
  std::unordered_map<std::string, GpuMesh> meshesByKey;
  std::unordered_map<const void*, GpuTexture> textures;
  GLuint whiteTexture = 0;
  GLuint instanceVbo = 0;
  Stream trailStream, particleStream, textStream, wireStream, uiStream, backgroundStream;
  GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0, resolveFbo = 0, resolveColor = 0, resolveDepth = 0;
  int samples = 0;
  std::set<GLenum> reportedErrors;
  std::uint64_t frame = 0;
  double startTime = 0.0;
  bool initialized = false;
  Canvas2D canvas;

  // ---- per-frame batching
struct Instance {
  glm::mat4 model;
  glm::vec4 props[kMaxInstanceProps];
};

struct Batch {
  Program* program = nullptr;
  GpuMesh* mesh = nullptr;
  const Material* material = nullptr;
  const OverrideBlock* uniformOverrides = nullptr;  // overrides that are not per instance
  std::vector<Instance> instances;
  float depth = 0.0f;  // farthest view depth, for sorting transparent batches
  std::size_t firstInstance = 0;
  std::int64_t triangles = 0;
};

struct BatchKey {
  const void* program;
  const void* mesh;
  std::uint64_t material;
  std::uint64_t overrides;
  bool operator==(const BatchKey&) const = default;
};
struct BatchKeyHash {
  std::size_t operator()(const BatchKey& k) const {
    std::size_t h = std::hash<const void*>()(k.program);
    h = h * 31 + std::hash<const void*>()(k.mesh);
    h = h * 31 + std::hash<std::uint64_t>()(k.material);
    return h * 31 + std::hash<std::uint64_t>()(k.overrides);
  }
};


  ~Gl() { Release(); }

  void Release() {
    if (!initialized) return;
    for (auto& [name, p] : programs) glDeleteProgram(p->id);
    for (auto& [id, m] : meshesById) Free(m);
    for (auto& [key, m] : meshesByKey) Free(m);
    for (auto& [key, t] : textures) glDeleteTextures(1, &t.id);
    glDeleteTextures(1, &whiteTexture);
    glDeleteBuffers(1, &instanceVbo);
    for (Stream* s : {&trailStream, &particleStream, &textStream, &wireStream, &uiStream, &backgroundStream}) {
      glDeleteVertexArrays(1, &s->vao);
      glDeleteBuffers(1, &s->vbo);
    }
    DeleteTargets();
    initialized = false;
  }

  static void Free(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }

  void DeleteTargets() {
    glDeleteFramebuffers(1, &msaaFbo);
    glDeleteFramebuffers(1, &resolveFbo);
    glDeleteRenderbuffers(1, &msaaColor);
    glDeleteRenderbuffers(1, &msaaDepth);
    glDeleteRenderbuffers(1, &resolveColor);
    glDeleteRenderbuffers(1, &resolveDepth);
    msaaFbo = resolveFbo = msaaColor = msaaDepth = resolveColor = resolveDepth = 0;
  }

  Status BuildTargets(glm::ivec2 size, int wantedSamples) {
    DeleteTargets();
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = std::min(std::max(wantedSamples, 0), static_cast<int>(maxSamples));
    if (samples == 1) samples = 0;
    const auto make = [&](GLuint& fbo, GLuint& color, GLuint& depth, int s) -> bool {
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glGenRenderbuffers(1, &color);
      glBindRenderbuffer(GL_RENDERBUFFER, color);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_RGBA8, size.x, size.y);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
      glGenRenderbuffers(1, &depth);
      glBindRenderbuffer(GL_RENDERBUFFER, depth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_DEPTH24_STENCIL8, size.x, size.y);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
      return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    if (!make(resolveFbo, resolveColor, resolveDepth, 0))
      return Error{"cannot make a " + std::to_string(size.x) + "x" + std::to_string(size.y) + " frame buffer"};
    if (samples > 0 && !make(msaaFbo, msaaColor, msaaDepth, samples)) {
      glDeleteFramebuffers(1, &msaaFbo);
      msaaFbo = 0;
      samples = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
    return {};
  }

  [[nodiscard]] GLuint DrawFbo() const { return samples > 0 ? msaaFbo : resolveFbo; }

  // ---------------------------------------------------------------- shaders

  std::string Preprocess(const std::string& source, const fs::path& dir, int depth, std::string& error) {
    std::stringstream in(source), out;
    std::string line;
    while (std::getline(in, line)) {
      const auto p = line.find("#include");
      if (p != std::string::npos && line.find_first_not_of(" \t") == p) {
        const auto a = line.find('"'), b = line.rfind('"');
        if (a == std::string::npos || b <= a || depth > 4) {
          error = "bad #include line: " + line;
          return {};
        }
        const std::string name = line.substr(a + 1, b - a - 1);
        bool ok = false;
        std::string text = ReadText(dir / name, ok);
        if (!ok) text = ReadText(engineShaders / name, ok);
        if (!ok) {
          error = "cannot open the included file " + name;
          return {};
        }
        out << Preprocess(text, dir, depth + 1, error) << '\n';
      } else {
        out << line << '\n';
      }
    }
    return out.str();
  }

  static GLuint Compile(GLenum type, const std::string& source, const std::string& file, std::string& error) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      GLint length = 0;
      glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
      std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
      glGetShaderInfoLog(shader, length, nullptr, log.data());
      while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
      error = file + ": does not compile: " + log;
      glDeleteShader(shader);
      return 0;
    }
    return shader;
  }

  static void ReadDirectives(const std::string& source, Program& p) {
    std::stringstream in(source);
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find("// @");
      if (at == std::string::npos) continue;
      std::stringstream words(line.substr(at + 4));
      std::string key, value;
      words >> key >> value;
      if (key == "blend") {
        p.blend = value == "additive" ? BlendMode::Additive : value == "alpha" ? BlendMode::Alpha : BlendMode::Opaque;
        p.transparent = p.blend != BlendMode::Opaque;
      } else if (key == "cull") {
        p.cull = value == "front" ? CullMode::Front : value == "off" ? CullMode::None : CullMode::Back;
      } else if (key == "zwrite") {
        p.zwrite = value != "off";
      }
    }
  }

  /// The program of shader `name`, compiled on first use; null when it fails
  /// (the reason is kept in `failures`).
  Program* GetProgram(const std::string& name) {
    if (auto it = programs.find(name); it != programs.end()) return it->second.get();
    if (failures.contains(name)) return nullptr;
    std::string error;
    auto program = Build(name, error);
    if (!program) {
      failures[name] = error;
      return nullptr;
    }
    Program* raw = program.get();
    programs[name] = std::move(program);
    return raw;
  }

  std::unique_ptr<Program> Build(const std::string& name, std::string& error) {
    fs::path dir;
    std::string vertText, fragText;
    for (const fs::path& candidate : shaderDirs) {
      bool okV = false, okF = false;
      vertText = ReadText(candidate / (name + ".vert"), okV);
      fragText = ReadText(candidate / (name + ".frag"), okF);
      if (okV && okF) {
        dir = candidate;
        break;
      }
    }
    if (dir.empty()) {
      error = "shader \"" + name + "\": cannot open shaders/" + name + ".vert and .frag";
      return nullptr;
    }
    const std::string vertFile = "shaders/" + name + ".vert", fragFile = "shaders/" + name + ".frag";
    vertText = Preprocess(vertText, dir, 0, error);
    if (!error.empty()) {
      error = vertFile + ": " + error;
      return nullptr;
    }
    fragText = Preprocess(fragText, dir, 0, error);
    if (!error.empty()) {
      error = fragFile + ": " + error;
      return nullptr;
    }
    GLuint vs = Compile(GL_VERTEX_SHADER, vertText, vertFile, error);
    if (!vs) return nullptr;
    GLuint fsh = Compile(GL_FRAGMENT_SHADER, fragText, fragFile, error);
    if (!fsh) {
      glDeleteShader(vs);
      return nullptr;
    }
    auto p = std::make_unique<Program>();
    p->name = name;
    p->id = glCreateProgram();
    glAttachShader(p->id, vs);
    glAttachShader(p->id, fsh);
    glLinkProgram(p->id);
    glDeleteShader(vs);
    glDeleteShader(fsh);
    GLint linked = 0;
    glGetProgramiv(p->id, GL_LINK_STATUS, &linked);
    if (!linked) {
      GLint length = 0;
      glGetProgramiv(p->id, GL_INFO_LOG_LENGTH, &length);
      std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
      glGetProgramInfoLog(p->id, length, nullptr, log.data());
      while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
      error = "shader \"" + name + "\": does not link: " + log;
      glDeleteProgram(p->id);
      return nullptr;
    }
    ReadDirectives(vertText, *p);
    ReadDirectives(fragText, *p);
    Reflect(*p);
    return p;
  }

  static void Reflect(Program& p) {
    GLint count = 0;
    char buffer[256];
    glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
    glUseProgram(p.id);
    int unit = 1;  // unit 0 stays for the engine's own texture
    std::vector<std::pair<std::string, GLenum>> found;
    for (GLint i = 0; i < count; ++i) {
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
      found.emplace_back(std::string(buffer, static_cast<std::size_t>(length)), type);
    }
    for (const auto& [name, type] : found) {
      const GLint location = glGetUniformLocation(p.id, name.c_str());
      if (name == "u_ViewProj") p.viewProj = location;
      else if (name == "u_CameraPos") p.cameraPos = location;
      else if (name == "u_LightDir") p.lightDir = location;
      else if (name == "u_LightColor") p.lightColor = location;
      else if (name == "u_Ambient") p.ambient = location;
      else if (name == "u_Time") p.time = location;
      else if (name == "u_ScreenSize") p.screenSize = location;
      else if (name == "u_SdfPerEm") p.sdfPerEm = location;
      else if (name == "u_Texture") {
        p.texture = location;
        glUniform1i(location, 0);
      } else if (name.rfind("u_", 0) == 0) {
        continue;
      } else if (type == GL_SAMPLER_2D) {
        const GLint st = glGetUniformLocation(p.id, (name + "_ST").c_str());
        p.samplers.push_back({name, location, st, unit});
        glUniform1i(location, unit++);
      } else {
        const bool isSt = name.size() > 3 && name.substr(name.size() - 3) == "_ST" &&
                          std::any_of(found.begin(), found.end(), [&, base = name.substr(0, name.size() - 3)](const auto& f) {
                            return f.second == GL_SAMPLER_2D && f.first == base;
                          });
        if (!isSt) p.values.push_back({name, location, type});
      }
    }
    GLint attributes = 0;
    glGetProgramiv(p.id, GL_ACTIVE_ATTRIBUTES, &attributes);
    std::vector<std::pair<GLint, std::string>> props;
    for (GLint i = 0; i < attributes; ++i) {
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      glGetActiveAttrib(p.id, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
      const std::string name(buffer, static_cast<std::size_t>(length));
      if (name.rfind("inst_", 0) == 0) {
        std::string prop(1, '_');  // inst_Color -> _Color
        prop.append(name.data() + 5, name.size() - 5);
        props.emplace_back(glGetAttribLocation(p.id, name.c_str()), std::move(prop));
      }
    }
    std::sort(props.begin(), props.end());
    // Instance properties must sit at locations 8..11 in declaration order.
    for (const auto& [location, prop] : props)
      if (location >= static_cast<GLint>(kInstanceProps) && location < static_cast<GLint>(kInstanceProps + kMaxInstanceProps)) {
        p.instanceProps.resize(static_cast<std::size_t>(location - static_cast<GLint>(kInstanceProps)) + 1);
        p.instanceProps[static_cast<std::size_t>(location - static_cast<GLint>(kInstanceProps))] = prop;
      }
  }

  // ---------------------------------------------------------------- buffers

  GpuMesh* Upload(const Mesh& mesh) {
    const bool pristine = !mesh.SourceKey().empty() && mesh.Version() <= 1;
    GpuMesh& gpu = pristine ? meshesByKey[mesh.SourceKey()] : meshesById[mesh.Id()];
    gpu.lastFrame = frame;
    if (gpu.vao != 0 && (pristine || gpu.version == mesh.Version())) return &gpu;
    if (gpu.vao == 0) {
      glGenVertexArrays(1, &gpu.vao);
      glGenBuffers(1, &gpu.vbo);
      glGenBuffers(1, &gpu.ibo);
      glBindVertexArray(gpu.vao);
      glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
      const GLsizei stride = kMeshFloats * sizeof(float);
      glEnableVertexAttribArray(kPosition);
      glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
      glEnableVertexAttribArray(kNormal);
      glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
      glEnableVertexAttribArray(kUv);
      glVertexAttribPointer(kUv, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
      glEnableVertexAttribArray(kColor);
      glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8 * sizeof(float)));
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
      for (GLuint i = 0; i < 4 + kMaxInstanceProps; ++i) {
        glEnableVertexAttribArray(kModel + i);
        glVertexAttribDivisor(kModel + i, 1);
      }
    }
    const std::size_t n = mesh.positions.size();
    std::vector<float> data(n * kMeshFloats);
    for (std::size_t i = 0; i < n; ++i) {
      float* v = &data[i * kMeshFloats];
      const glm::vec3 p = mesh.positions[i];
      const glm::vec3 nrm = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0, 1, 0);
      const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
      const glm::vec4 c = i < mesh.colors.size() ? mesh.colors[i] : glm::vec4(1.0f);
      const float values[kMeshFloats] = {p.x, p.y, p.z, nrm.x, nrm.y, nrm.z, uv.x, uv.y, c.r, c.g, c.b, c.a};
      std::memcpy(v, values, sizeof values);
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(mesh.indices.size());
    for (std::uint32_t i : mesh.indices)
      if (i < n) indices.push_back(i);
    indices.resize(indices.size() / 3 * 3);
    const GLenum usage = pristine ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW;
    glBindVertexArray(gpu.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), usage);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(), usage);
    gpu.indexCount = static_cast<GLsizei>(indices.size());
    gpu.version = mesh.Version();
    return &gpu;
  }

  GLuint TextureId(const Texture* texture, const TextureRef& keep) {
    if (texture == nullptr) return whiteTexture;
    GpuTexture& gpu = textures[texture];
    gpu.lastFrame = frame;
    if (gpu.id != 0) return gpu.id;
    gpu.keepTexture = keep;
    glGenTextures(1, &gpu.id);
    glBindTexture(GL_TEXTURE_2D, gpu.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels.data());
    const GLint wrap = texture->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (texture->smooth) {
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return gpu.id;
  }

  GLuint FontTexture(const FontRef& font) {
    GpuTexture& gpu = textures[font.get()];
    gpu.lastFrame = frame;
    if (gpu.id != 0) return gpu.id;
    gpu.keepFont = font;
    const Font::Atlas& atlas = font->GetAtlas();
    glGenTextures(1, &gpu.id);
    glBindTexture(GL_TEXTURE_2D, gpu.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return gpu.id;
  }

  /// Sets up a stream with float attributes of the given sizes at locations 0, 1, 2...
  static void MakeStream(Stream& s, std::initializer_list<int> sizes) {
    glGenVertexArrays(1, &s.vao);
    glGenBuffers(1, &s.vbo);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    int stride = 0;
    for (int size : sizes) stride += size;
    int offset = 0;
    GLuint location = 0;
    for (int size : sizes) {
      glEnableVertexAttribArray(location);
      glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset) * sizeof(float)));
      offset += size;
      ++location;
    }
    glBindVertexArray(0);
  }

  static void Fill(const Stream& s, const void* data, std::size_t bytes) {
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
  }

  void CollectGarbage() {
    if (frame % kCacheFrames != 0) return;
    const auto stale = [&](std::uint64_t last) { return last + kCacheFrames < frame; };
    for (auto* map : {&meshesById}) {
      for (auto it = map->begin(); it != map->end();) {
        if (stale(it->second.lastFrame)) {
          Free(it->second);
          it = map->erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto it = meshesByKey.begin(); it != meshesByKey.end();) {
      if (stale(it->second.lastFrame)) {
        Free(it->second);
        it = meshesByKey.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures.begin(); it != textures.end();) {
      if (stale(it->second.lastFrame)) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  static void ApplyState(const Program& p) {
    if (p.blend == BlendMode::Opaque) {
      glDisable(GL_BLEND);
    } else {
      glEnable(GL_BLEND);
      if (p.blend == BlendMode::Additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      else glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    if (p.cull == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(p.cull == CullMode::Back ? GL_BACK : GL_FRONT);
    }
    glDepthMask(p.zwrite ? GL_TRUE : GL_FALSE);
  }
};

// ==================================================================== Renderer

Renderer::Renderer(RendererOptions options) : options_(std::move(options)), gl_(std::make_unique<Gl>()) {
  wire_.SetEnabled(options_.wire);
  std::vector<fs::path> fonts = {options_.engineAssets / "fonts/DejaVuSans-Bold.ttf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
  for (const fs::path& f : fonts)
    if (fs::exists(f))
      if (Result<FontRef> font = Font::Load(f, f.filename().string())) {
        defaultFont_ = *font;
        break;
      }
}

Renderer::~Renderer() = default;

Status Renderer::Initialize(glm::ivec2 size) {
  health_ = {};  // a renderer shut down for a lost context starts afresh
  const GLubyte* version = glGetString(GL_VERSION);
  if (version == nullptr) return health_ = Error{"renderer: no current OpenGL context"};
  const std::string text = reinterpret_cast<const char*>(version);
  int major = 0;
  if (text.rfind("OpenGL ES ", 0) == 0) major = std::atoi(text.c_str() + 10);
  else major = std::atoi(text.c_str());
  if (major < 3) return health_ = Error{"renderer: needs OpenGL ES 3.0, the context is " + text};
  Gl& gl = *gl_;
  gl.engineShaders = options_.engineAssets / "shaders";
  gl.shaderDirs = {gl.engineShaders};
  if (!fs::exists(gl.engineShaders / "common.glsl"))
    return health_ = Error{"renderer: no engine shaders in " + gl.engineShaders.string()};

  glGenBuffers(1, &gl.instanceVbo);
  glGenTextures(1, &gl.whiteTexture);
  glBindTexture(GL_TEXTURE_2D, gl.whiteTexture);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  Gl::MakeStream(gl.trailStream, {3, 4});
  Gl::MakeStream(gl.particleStream, {3, 2, 4});
  Gl::MakeStream(gl.textStream, {3, 2, 4, 4, 2});
  Gl::MakeStream(gl.wireStream, {3, 4});
  Gl::MakeStream(gl.uiStream, {2, 2, 4, 2, 4, 4, 2});
  Gl::MakeStream(gl.backgroundStream, {2});
  gl.initialized = true;
  gl.startTime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();

  size_ = glm::max(size, glm::ivec2(1));
  if (Status s = gl.BuildTargets(size_, options_.samples); !s) return health_ = Error{"renderer: " + s.error().message};
  for (const char* name : {"background", "trail", "particle", "text3d", "ui", "wire"})
    if (gl.GetProgram(name) == nullptr) return health_ = Error{"renderer: " + gl.failures[name]};
  if (glGetError() != GL_NO_ERROR) return health_ = Error{"renderer: the GL context reported an error while starting"};
  return {};
}

void Renderer::Shutdown() {
  gl_->Release();
  gl_->programs.clear();
  gl_->meshesById.clear();
  gl_->meshesByKey.clear();
  gl_->textures.clear();
  health_ = Error{"renderer: shut down"};
}

void Renderer::ContextLost() {
  gl_->initialized = false;  // its objects went with the context: nothing to delete
  gl_ = std::make_unique<Gl>();
  health_ = Error{"renderer: the GL context was lost"};
}

void Renderer::Resize(glm::ivec2 size) {
  size = glm::max(size, glm::ivec2(1));
  if (size == size_ || !gl_->initialized) return;
  size_ = size;
  if (Status s = gl_->BuildTargets(size_, options_.samples); !s && health_) health_ = Error{"renderer: " + s.error().message};
}

Status Renderer::ApplySettings(Scene& scene, const Json& settings) {
  gl_->shaderDirs = {scene.Templates().AssetRoot() / "shaders", gl_->engineShaders};
  gl_->programs.clear();  // a new asset root may bring its own shaders of the same names
  gl_->failures.clear();
  auto block = settings.find("render");
  if (block == settings.end()) return {};
  if (!block->is_object()) return Error{"settings.render: expected an object"};
  for (const auto& [key, value] : block->items()) {
    if (key == "wire" && value.is_boolean()) wire_.SetEnabled(value.get<bool>());
    else if (key == "showBounds" && value.is_boolean()) wire_.showBounds = value.get<bool>();
    else return Error{"settings.render." + key + ": unknown key or wrong type (expected \"wire\" or \"showBounds\": true/false)"};
  }
  return {};
}

Status Renderer::Prepare(Scene& scene) {
  if (!gl_->initialized) return Error{"renderer: not initialised (no GL context)"};
  if (gl_->shaderDirs.size() < 2) gl_->shaderDirs = {scene.Templates().AssetRoot() / "shaders", gl_->engineShaders};
  std::vector<const Material*> materials;
  std::vector<MeshRenderer*> meshes;
  std::vector<SkinnedRenderer*> skinned;
  scene.FindComponents(meshes, true);
  scene.FindComponents(skinned, true);
  for (MeshRenderer* r : meshes)
    if (const Material* m = r->SharedMaterial()) materials.push_back(m);
  for (SkinnedRenderer* r : skinned)
    if (const Material* m = r->SharedMaterial()) materials.push_back(m);
  for (const Material* m : materials) {
    if (gl_->GetProgram(m->Shader()) == nullptr) return Error{gl_->failures[m->Shader()]};
    for (const auto& [name, slot] : m->Textures()) gl_->TextureId(slot.texture.get(), slot.texture);
  }
  std::vector<TextLabel*> labels;
  scene.FindComponents(labels, true);
  for (TextLabel* label : labels) {
    const FontRef& font = label->font ? label->font : defaultFont_;
    if (!font) return Error{"renderer: no font for the label on \"" + label->Object().Name() + "\" and no default font"};
    gl_->FontTexture(font);
  }
  return {};
}

void Renderer::AddOverlay(std::unique_ptr<OverlayPainter> painter) { overlays_.push_back(std::move(painter)); }

// ---------------------------------------------------------------- the frame

namespace {

std::uint64_t HashEntry(std::uint64_t h, const OverrideBlock::Entry& e) {
  for (char c : e.name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::uint32_t bits[4];
  std::memcpy(bits, &e.value, sizeof bits);
  for (std::uint32_t b : bits) h = (h ^ b) * 1099511628211ull;
  return h;
}

bool InFrustum(const glm::mat4& viewProj, const Bounds& b) {
  // Test the box's corners against each clip plane (conservative).
  const glm::vec3 lo = b.Min(), hi = b.Max();
  for (int plane = 0; plane < 6; ++plane) {
    int outside = 0;
    for (int i = 0; i < 8; ++i) {
      const glm::vec4 c = viewProj * glm::vec4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f);
      const float v = plane < 3 ? c[plane] + c.w : c.w - c[plane - 3];
      if (v < 0.0f) ++outside;
    }
    if (outside == 8) return false;
  }
  return true;
}

}  // namespace

void Renderer::Render(Scene& scene) {
  const auto start = std::chrono::steady_clock::now();
  stats_ = {};
  Gl& gl = *gl_;
  if (!gl.initialized || !health_) {
    wire_.Clear();
    return;
  }
  ++gl.frame;
  glBindFramebuffer(GL_FRAMEBUFFER, gl.DrawFbo());
  glViewport(0, 0, size_.x, size_.y);
  glFrontFace(GL_CW);  // outward winding is clockwise in this left-handed world
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  const glm::vec2 screen(size_);
  const float aspect = screen.x / screen.y;
  const float now = static_cast<float>(scene.GetTime().Now());

  Camera* camera = scene.FindComponent<Camera>();
  const Color clear = camera ? camera->clearColor : Color(0.85f, 0.92f, 0.97f, 1.0f);
  glClearColor(clear.r, clear.g, clear.b, 1.0f);
  glClearDepthf(1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  const auto reportShaderFailure = [&](const std::string& shader) {
    if (health_) {
      health_ = Error{gl.failures[shader]};
      scene.GetLog().Error(health_.error().message);
    }
  };

  glm::mat4 viewProj(1.0f);
  glm::vec3 camPos(0.0f), camRight(1, 0, 0), camUp(0, 1, 0);
  if (camera != nullptr) {
    const glm::mat4 view = camera->ViewMatrix();
    viewProj = camera->ProjectionMatrix(aspect) * view;
    camPos = camera->GetTransform().Position();
    camRight = camera->GetTransform().Right();
    camUp = camera->GetTransform().Up();

    // Background gradient.
    if (camera->gradient) {
      Gl::Program* bg = gl.GetProgram("background");
      if (bg) {
        glUseProgram(bg->id);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glUniform4fv(glGetUniformLocation(bg->id, "u_Top"), 1, &camera->backgroundTop.r);
        glUniform4fv(glGetUniformLocation(bg->id, "u_Bottom"), 1, &camera->backgroundBottom.r);
        const float tri[6] = {-1, -1, 3, -1, -1, 3};
        Gl::Fill(gl.backgroundStream, tri, sizeof tri);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats_.drawCalls;
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
      }
    }

    // The light.
    DirectionalLight fallback;
    const DirectionalLight* light = scene.FindComponent<DirectionalLight>();
    if (light == nullptr) light = &fallback;
    const glm::vec3 toLight = glm::length(light->direction) > 1e-6f ? -glm::normalize(light->direction) : glm::vec3(0, 1, 0);
    const glm::vec3 lightColor = glm::vec3(light->color.r, light->color.g, light->color.b) * light->intensity;
    const glm::vec3 ambient(light->ambient.r, light->ambient.g, light->ambient.b);

    const auto prepare = [&](Gl::Program& p) {
      if (p.framePrepared == gl.frame) return;
      p.framePrepared = gl.frame;
      glUseProgram(p.id);
      if (p.viewProj >= 0) glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
      if (p.cameraPos >= 0) glUniform3fv(p.cameraPos, 1, glm::value_ptr(camPos));
      if (p.lightDir >= 0) glUniform3fv(p.lightDir, 1, glm::value_ptr(toLight));
      if (p.lightColor >= 0) glUniform3fv(p.lightColor, 1, glm::value_ptr(lightColor));
      if (p.ambient >= 0) glUniform3fv(p.ambient, 1, glm::value_ptr(ambient));
      if (p.time >= 0) glUniform1f(p.time, now);
      if (p.screenSize >= 0) glUniform2f(p.screenSize, screen.x, screen.y);
    };

    // ---- gather mesh instances into batches
    std::vector<Gl::Batch> batches;
    std::unordered_map<Gl::BatchKey, std::size_t, Gl::BatchKeyHash> index;
    const auto add = [&](const Mesh* mesh, const MaterialSlot& slot, const OverrideBlock& overrides, const glm::mat4& model) {
      const Material* material = slot.Current();
      if (mesh == nullptr || material == nullptr || mesh->indices.empty()) return;
      const Bounds world = mesh->bounds.Transformed(model);
      if (!InFrustum(viewProj, world)) return;
      Gl::Program* program = gl.GetProgram(material->Shader());
      if (program == nullptr) {
        reportShaderFailure(material->Shader());
        return;
      }
      Gl::Instance inst;
      inst.model = model;
      std::uint64_t overrideHash = 1469598103934665603ull;
      bool uniformOverrides = false;
      for (const OverrideBlock::Entry& e : overrides.Entries()) {
        if (std::find(program->instanceProps.begin(), program->instanceProps.end(), e.name) == program->instanceProps.end()) {
          overrideHash = HashEntry(overrideHash, e);
          uniformOverrides = true;
        }
      }
      for (std::size_t i = 0; i < program->instanceProps.size(); ++i) {
        const std::string& prop = program->instanceProps[i];
        if (const glm::vec4* o = overrides.Find(prop)) inst.props[i] = *o;
        else if (const glm::vec4* m = material->FindValue(prop)) inst.props[i] = *m;
        else inst.props[i] = DefaultValue(prop);
      }
      Gl::GpuMesh* gpu = gl.Upload(*mesh);
      const Gl::BatchKey key{program, gpu, material->Hash(), uniformOverrides ? overrideHash : 0};
      auto [it, fresh] = index.try_emplace(key, batches.size());
      if (fresh) {
        Gl::Batch b;
        b.program = program;
        b.mesh = gpu;
        b.material = material;
        b.uniformOverrides = uniformOverrides ? &overrides : nullptr;
        batches.push_back(std::move(b));
      }
      Gl::Batch& batch = batches[it->second];
      const glm::vec4 clip = viewProj * glm::vec4(world.center, 1.0f);
      batch.depth = std::max(batch.depth, clip.w);
      batch.instances.push_back(inst);
    };
    std::vector<MeshRenderer*> meshRenderers;
    scene.FindComponents(meshRenderers);
    for (MeshRenderer* r : meshRenderers) {
      if (!r->IsActiveAndEnabled()) continue;
      const MeshHolder* holder = r->Holder();
      add(holder ? holder->GetMesh() : nullptr, r->Slot(), r->overrides, r->GetTransform().LocalToWorld());
    }
    std::vector<SkinnedRenderer*> skinnedRenderers;
    scene.FindComponents(skinnedRenderers);
    for (SkinnedRenderer* r : skinnedRenderers) {
      if (!r->IsActiveAndEnabled()) continue;
      add(r->PosedMesh(), r->Slot(), r->overrides, r->GetTransform().LocalToWorld());
    }

    // ---- one upload of every instance, then the draws
    std::vector<float> instanceData;
    std::size_t total = 0;
    for (Gl::Batch& b : batches) {
      b.firstInstance = total;
      total += b.instances.size();
    }
    instanceData.resize(total * kInstanceFloats);
    for (const Gl::Batch& b : batches)
      std::memcpy(&instanceData[b.firstInstance * kInstanceFloats], b.instances.data(), b.instances.size() * sizeof(Gl::Instance));
    static_assert(sizeof(Gl::Instance) == kInstanceFloats * sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, gl.instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceData.size() * sizeof(float)), instanceData.data(), GL_STREAM_DRAW);

    std::vector<Gl::Batch*> order;
    for (Gl::Batch& b : batches) order.push_back(&b);
    std::stable_sort(order.begin(), order.end(), [](const Gl::Batch* a, const Gl::Batch* b) {
      if (a->program->transparent != b->program->transparent) return !a->program->transparent;
      if (a->program->transparent) return a->depth > b->depth;  // far to near
      return a->program < b->program;
    });
    for (Gl::Batch* b : order) {
      Gl::Program& p = *b->program;
      prepare(p);
      glUseProgram(p.id);
      Gl::ApplyState(p);
      for (const Gl::Uniform& u : p.values) {
        glm::vec4 v = DefaultValue(u.name);
        if (const glm::vec4* o = b->uniformOverrides ? b->uniformOverrides->Find(u.name) : nullptr) v = *o;
        else if (const glm::vec4* m = b->material->FindValue(u.name)) v = *m;
        switch (u.type) {
          case GL_FLOAT: glUniform1f(u.location, v.x); break;
          case GL_FLOAT_VEC2: glUniform2f(u.location, v.x, v.y); break;
          case GL_FLOAT_VEC3: glUniform3f(u.location, v.x, v.y, v.z); break;
          case GL_FLOAT_VEC4: glUniform4f(u.location, v.x, v.y, v.z, v.w); break;
          default: break;
        }
      }
      for (const Gl::Sampler& s : p.samplers) {
        const TextureSlot* slot = b->material->FindTexture(s.name);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s.unit));
        glBindTexture(GL_TEXTURE_2D, gl.TextureId(slot ? slot->texture.get() : nullptr, slot ? slot->texture : nullptr));
        if (s.stLocation >= 0) {
          glm::vec4 st(1, 1, 0, 0);
          if (slot) st = {slot->scale, slot->offset};
          const std::string stName = s.name + "_ST";
          if (const glm::vec4* o = b->uniformOverrides ? b->uniformOverrides->Find(stName) : nullptr) st = *o;
          glUniform4fv(s.stLocation, 1, glm::value_ptr(st));
        }
      }
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(b->mesh->vao);
      glBindBuffer(GL_ARRAY_BUFFER, gl.instanceVbo);
      const std::uintptr_t base = b->firstInstance * kInstanceFloats * sizeof(float);
      for (GLuint i = 0; i < 4 + kMaxInstanceProps; ++i)
        glVertexAttribPointer(kModel + i, 4, GL_FLOAT, GL_FALSE, kInstanceFloats * sizeof(float),
                              reinterpret_cast<void*>(base + i * 4 * sizeof(float)));
      glDrawElementsInstanced(GL_TRIANGLES, b->mesh->indexCount, GL_UNSIGNED_INT, nullptr,
                              static_cast<GLsizei>(b->instances.size()));
      ++stats_.drawCalls;
      ++stats_.batches;
      stats_.instances += static_cast<int>(b->instances.size());
      stats_.triangles += static_cast<std::int64_t>(b->mesh->indexCount / 3) * static_cast<std::int64_t>(b->instances.size());
    }
    glBindVertexArray(0);

    // ---- trails: one ribbon list for all of them
    std::vector<Trail*> trails;
    scene.FindComponents(trails);
    std::vector<float> ribbon;
    for (Trail* trail : trails) {
      if (!trail->IsActiveAndEnabled()) continue;
      std::vector<Trail::Point> pts(trail->Points().begin(), trail->Points().end());
      if (trail->emitting) pts.push_back({trail->GetTransform().Position(), scene.GetTime().Now()});
      if (pts.size() < 2) continue;
      const float life = std::max(trail->time, 1e-3f);
      std::vector<glm::vec3> left(pts.size()), right(pts.size());
      std::vector<Color> colors(pts.size());
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const glm::vec3 prev = pts[i > 0 ? i - 1 : i].position, next = pts[i + 1 < pts.size() ? i + 1 : i].position;
        glm::vec3 tangent = next - prev;
        glm::vec3 side = glm::cross(tangent, camPos - pts[i].position);
        side = glm::length(side) > 1e-8f ? glm::normalize(side) : camRight;
        const float f = std::clamp(static_cast<float>((scene.GetTime().Now() - pts[i].born) / life), 0.0f, 1.0f);
        const float half = trail->WidthAt(f) * 0.5f;
        left[i] = pts[i].position - side * half;
        right[i] = pts[i].position + side * half;
        colors[i] = trail->ColorAt(f);
      }
      const auto vert = [&](const glm::vec3& p, const Color& c) { ribbon.insert(ribbon.end(), {p.x, p.y, p.z, c.r, c.g, c.b, c.a}); };
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        vert(left[i], colors[i]);
        vert(right[i], colors[i]);
        vert(right[i + 1], colors[i + 1]);
        vert(left[i], colors[i]);
        vert(right[i + 1], colors[i + 1]);
        vert(left[i + 1], colors[i + 1]);
      }
    }
    if (!ribbon.empty()) {
      if (Gl::Program* p = gl.GetProgram("trail")) {
        prepare(*p);
        glUseProgram(p->id);
        Gl::ApplyState(*p);
        Gl::Fill(gl.trailStream, ribbon.data(), ribbon.size() * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(ribbon.size() / 7));
        ++stats_.drawCalls;
        stats_.triangles += static_cast<std::int64_t>(ribbon.size() / 21);
      }
    }

    // ---- particles: alpha-blended ones, then glowing ones
    std::vector<ParticleEffect*> effects;
    scene.FindComponents(effects);
    for (bool additive : {false, true}) {
      std::vector<float> quads;
      for (ParticleEffect* e : effects) {
        if (!e->IsActiveAndEnabled() || e->additive != additive) continue;
        for (const ParticleEffect::Particle& p : e->Particles()) {
          const float f = p.age / p.lifetime;
          const float h = e->SizeAt(f) * 0.5f;
          const Color c = e->ColorAt(f);
          const glm::vec3 corners[4] = {p.position - camRight * h - camUp * h, p.position + camRight * h - camUp * h,
                                        p.position + camRight * h + camUp * h, p.position - camRight * h + camUp * h};
          const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
          for (int k : {0, 1, 2, 0, 2, 3})
            quads.insert(quads.end(), {corners[k].x, corners[k].y, corners[k].z, uv[k][0], uv[k][1], c.r, c.g, c.b, c.a});
        }
      }
      if (quads.empty()) continue;
      if (Gl::Program* p = gl.GetProgram("particle")) {
        prepare(*p);
        glUseProgram(p->id);
        Gl::ApplyState(*p);
        glEnable(GL_BLEND);
        if (additive) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        Gl::Fill(gl.particleStream, quads.data(), quads.size() * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size() / 9));
        ++stats_.drawCalls;
        stats_.triangles += static_cast<std::int64_t>(quads.size() / 27);
      }
    }

    // ---- 3D labels, one draw per font
    std::vector<TextLabel*> labels;
    scene.FindComponents(labels);
    std::map<const Font*, std::pair<FontRef, std::vector<float>>> byFont;
    for (TextLabel* label : labels) {
      if (!label->IsActiveAndEnabled() || label->text.empty()) continue;
      const FontRef& font = label->font ? label->font : defaultFont_;
      if (!font) continue;
      TextStyle style;
      style.align = label->align;
      style.valign = label->valign;
      const TextLayout layout = font->Layout(label->text, style);
      const Transform& t = label->GetTransform();
      const float scale = label->size * t.LossyScale().y;
      const glm::vec3 origin = t.Position();
      const glm::vec3 right = label->faceCamera ? camRight : t.Right();
      const glm::vec3 up = label->faceCamera ? camUp : t.Up();
      auto& [keep, data] = byFont[font.get()];
      keep = font;
      const Color& c = label->color;
      const Color& o = label->outlineColor;
      const float outline = std::clamp(label->outlineWidth, 0.0f, 0.2f);
      for (const GlyphQuad& g : layout.quads) {
        const glm::vec2 corner[4] = {{g.min.x, g.min.y}, {g.max.x, g.min.y}, {g.max.x, g.max.y}, {g.min.x, g.max.y}};
        const glm::vec2 uv[4] = {{g.uvMin.x, g.uvMax.y}, {g.uvMax.x, g.uvMax.y}, {g.uvMax.x, g.uvMin.y}, {g.uvMin.x, g.uvMin.y}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
          const glm::vec3 p = origin + right * (corner[k].x * scale) + up * (corner[k].y * scale);
          data.insert(data.end(), {p.x, p.y, p.z, uv[k].x, uv[k].y, c.r, c.g, c.b, c.a, o.r, o.g, o.b, o.a, outline, 0.0f});
        }
      }
    }
    for (auto& [font, entry] : byFont) {
      auto& [keep, data] = entry;
      if (data.empty()) continue;
      if (Gl::Program* p = gl.GetProgram("text3d")) {
        prepare(*p);
        glUseProgram(p->id);
        Gl::ApplyState(*p);
        const Font::Atlas& atlas = keep->GetAtlas();
        if (p->sdfPerEm >= 0) glUniform1f(p->sdfPerEm, (128.0f / atlas.spreadPixels) * atlas.pixelHeight / 255.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gl.FontTexture(keep));
        Gl::Fill(gl.textStream, data.data(), data.size() * sizeof(float));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(data.size() / 15));
        ++stats_.drawCalls;
      }
    }

    // ---- wire overlay
    if (wire_.Enabled()) {
      if (wire_.showBounds) {
        for (MeshRenderer* r : meshRenderers)
          if (r->IsActiveAndEnabled()) {
            const Bounds b = r->WorldBounds();
            wire_.Box(b.center, b.Size(), Color(0.2f, 1.0f, 0.4f, 0.8f));
          }
        for (SkinnedRenderer* r : skinnedRenderers)
          if (r->IsActiveAndEnabled())
            if (const Mesh* m = r->PosedMesh()) wire_.MeshEdges(*m, Color(1.0f, 0.8f, 0.2f, 0.6f), r->GetTransform().LocalToWorld());
      }
      const auto& lines = wire_.Lines();
      if (!lines.empty())
        if (Gl::Program* p = gl.GetProgram("wire")) {
          prepare(*p);
          glUseProgram(p->id);
          Gl::ApplyState(*p);
          glDisable(GL_DEPTH_TEST);
          static_assert(sizeof(WireDraw::Vertex) == 7 * sizeof(float));
          Gl::Fill(gl.wireStream, lines.data(), lines.size() * sizeof(WireDraw::Vertex));
          glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
          ++stats_.drawCalls;
          glEnable(GL_DEPTH_TEST);
        }
    }
  }
  wire_.Clear();

  // ---- overlays (UI canvases)
  gl.canvas.Reset(screen);
  for (const auto& painter : overlays_) painter->Paint(scene, gl.canvas);
  const auto& vertices = gl.canvas.Vertices();
  if (!vertices.empty())
    if (Gl::Program* p = gl.GetProgram("ui")) {
      glUseProgram(p->id);
      if (p->screenSize >= 0) glUniform2f(p->screenSize, screen.x, screen.y);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glDepthMask(GL_FALSE);
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      Gl::Fill(gl.uiStream, vertices.data(), vertices.size() * sizeof(Canvas2D::Vertex));
      static_assert(sizeof(Canvas2D::Vertex) == 20 * sizeof(float));
      glActiveTexture(GL_TEXTURE0);
      for (const Canvas2D::Command& c : gl.canvas.Commands()) {
        GLuint texture = gl.whiteTexture;
        if (c.font) {
          for (const FontRef& f : gl.canvas.KeptFonts())
            if (f.get() == c.texture) {
              texture = gl.FontTexture(f);
              if (p->sdfPerEm >= 0) {
                const Font::Atlas& atlas = f->GetAtlas();
                glUniform1f(p->sdfPerEm, (128.0f / atlas.spreadPixels) * atlas.pixelHeight / 255.0f);
              }
              break;
            }
        } else if (c.texture != nullptr) {
          for (const TextureRef& t : gl.canvas.KeptTextures())
            if (t.get() == c.texture) {
              texture = gl.TextureId(t.get(), t);
              break;
            }
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(c.first), static_cast<GLsizei>(c.count));
        ++stats_.drawCalls;
      }
      glDepthMask(GL_TRUE);
      glEnable(GL_DEPTH_TEST);
    }
  glBindVertexArray(0);

  if (const GLenum error = glGetError(); error != GL_NO_ERROR && health_) {
    if (error == GL_OUT_OF_MEMORY) {
      health_ = Error{"renderer: the GPU ran out of memory"};
      scene.GetLog().Error(health_.error().message);
    } else if (gl.reportedErrors.insert(error).second) {  // once per kind, not every frame
      scene.GetLog().Error("renderer: GL error " + std::to_string(error) + " during the frame");
    }
  }
  gl.CollectGarbage();
  stats_.cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Renderer::Present(std::uint32_t framebuffer) {
  Gl& gl = *gl_;
  if (!gl.initialized) return;
  // Resolve into our single-sampled buffer first: a multisampled blit must not
  // change the pixel format, and the window's buffer may have another one.
  if (gl.samples > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.resolveFbo);
    glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.resolveFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, gl.DrawFbo());
  if (const GLenum error = glGetError(); error != GL_NO_ERROR && gl.reportedErrors.insert(error).second)
    health_ = Error{"renderer: showing the frame failed (GL error " + std::to_string(error) + ")"};
}

Result<Image> Renderer::ReadPixels() {
  Gl& gl = *gl_;
  if (!gl.initialized) return Error{"renderer: not initialised (no GL context)"};
  if (gl.samples > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.resolveFbo);
    glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.resolveFbo);
  Image image;
  image.width = size_.x;
  image.height = size_.y;
  image.rgba.resize(static_cast<std::size_t>(size_.x) * static_cast<std::size_t>(size_.y) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size_.x, size_.y, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, gl.DrawFbo());
  if (glGetError() != GL_NO_ERROR) return Error{"renderer: reading the frame failed"};
  // GL rows run from the bottom; pictures from the top.
  const std::size_t row = static_cast<std::size_t>(size_.x) * 4;
  std::vector<std::uint8_t> swap(row);
  for (int y = 0; y < size_.y / 2; ++y) {
    std::uint8_t* a = image.rgba.data() + static_cast<std::size_t>(y) * row;
    std::uint8_t* b = image.rgba.data() + static_cast<std::size_t>(size_.y - 1 - y) * row;
    std::memcpy(swap.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, swap.data(), row);
  }
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;  // the frame is opaque
  return image;
}

Status WritePng(const Image& image, const fs::path& file) {
  if (image.width <= 0 || image.height <= 0) return Error{file.string() + ": cannot write an empty image"};
  if (stbi_write_png(file.string().c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) == 0)
    return Error{file.string() + ": cannot write the PNG file"};
  return {};
}

}  // namespace engine
