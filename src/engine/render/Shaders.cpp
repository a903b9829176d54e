// Shader programs: finding the sources, resolving includes, compiling,
// linking, and reading back the uniforms and attributes a program has.

#include <GLES3/gl3.h>

#include <algorithm>
#include <sstream>
#include <type_traits>

#include "engine/core/DataFile.h"
#include "engine/render/GpuDevice.h"

namespace engine::gpu {

// EngineUniform hands out int pointers that receive GLint locations, so the build must stop if the
// types differ.
static_assert(std::is_same_v<GLuint, std::uint32_t> && std::is_same_v<GLint, int>);

namespace fs = std::filesystem;

namespace {

/// Largest shader source read: far above any shader, far below what a device
/// or a stray huge file would make the reader allocate.
constexpr std::uintmax_t kMaxShaderBytes = std::uintmax_t{1} << 20;

/// The text of a shader source file; false when `file` is no plain file to read.
bool ReadText(const fs::path& file, std::string& text) {
  Result<std::string> read = ReadDataFile(file, file.string(), kMaxShaderBytes);
  // On failure text keeps its old content, so callers have to go by the return value.
  if (!read) return false;
  text = std::move(*read);
  return true;
}

/// The info log of a shader or program, without trailing zeros and newlines.
template <class GetLength, class GetLog>
std::string InfoLog(GLuint object, GetLength getLength, GetLog getLog) {
  GLint length = 0;
  getLength(object, GL_INFO_LOG_LENGTH, &length);
  // GL reports length 0 when there is no log; the string still gets one character, which the
  // trimming below removes again. Otherwise the length includes the terminating zero, which is
  // trimmed too.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  getLog(object, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// Returns 0, which is no valid shader name, on failure and only then writes error. On success the
// caller owns the shader until Link takes it over.
GLuint Compile(GLenum type, const std::string& source, const std::string& file,
               std::string& error) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    error = file + ": does not compile: " + InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

/// Links the two shaders (and deletes them); 0 with the reason on failure.
GLuint Link(GLuint vertex, GLuint fragment, const std::string& name, std::string& error) {
  const GLuint id = glCreateProgram();
  glAttachShader(id, vertex);
  glAttachShader(id, fragment);
  glLinkProgram(id);
  // An attached shader is only marked here and goes away with its program, so deleting it before
  // the status check is fine and covers both outcomes.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &linked);
  if (linked) return id;
  error =
      "shader \"" + name + "\": does not link: " + InfoLog(id, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(id);
  return 0;
}

// Reads lines such as "// @blend additive" into the program's render state. A later directive
// replaces an earlier one, and a key that does not occur leaves the field as it was.
void ReadDirectives(const std::string& source, Program& p) {
  std::stringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("// @");
    if (at == std::string::npos) continue;
    std::stringstream words(line.substr(at + 4));
    std::string key, value;
    words >> key >> value;
    if (key == "blend") {
      // An unknown value falls back to opaque, just as an unknown cull value means back and any
      // zwrite value but "off" means on.
      p.blend = value == "additive" ? Blend::Additive
                : value == "alpha"  ? Blend::Alpha
                                    : Blend::Opaque;
      p.transparent = p.blend != Blend::Opaque;
    } else if (key == "cull") {
      p.cull = value == "front" ? Cull::Front : value == "off" ? Cull::None : Cull::Back;
    } else if (key == "zwrite") {
      p.zwrite = value != "off";
    }
  }
}

ValueType TypeOf(GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return ValueType::Float;
    case GL_FLOAT_VEC2:
      return ValueType::Vec2;
    case GL_FLOAT_VEC3:
      return ValueType::Vec3;
    case GL_FLOAT_VEC4:
      return ValueType::Vec4;
    default:
      return ValueType::Other;
  }
}

/// The location slot of an engine uniform ("u_ViewProj" and friends), or null.
int* EngineUniform(Program& p, std::string_view name) {
  if (name == "u_ViewProj") return &p.viewProj;
  if (name == "u_CameraPos") return &p.cameraPos;
  if (name == "u_LightDir") return &p.lightDir;
  if (name == "u_LightColor") return &p.lightColor;
  if (name == "u_Ambient") return &p.ambient;
  if (name == "u_Time") return &p.time;
  if (name == "u_ScreenSize") return &p.screenSize;
  if (name == "u_SdfPerEm") return &p.sdfPerEm;
  if (name == "u_Texture") return &p.texture;
  return nullptr;
}

/// Sorts the active uniforms into engine uniforms, material textures (each on
/// its own unit from 1) and material values; NAME_ST of a texture is its tiling.
/// Other "u_" uniforms belong to the pass that uses the program.
void ReflectUniforms(Program& p) {
  GLint count = 0;
  char buffer[256];
  glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
  // glUniform1i acts on the program in use, so this has to come before the sampler units are set
  // below. The program stays in use afterwards.
  glUseProgram(p.id);
  // The whole list is gathered first because NAME_ST may be reported before the sampler NAME it
  // belongs to.
  std::vector<std::pair<std::string, GLenum>> found;
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p.id, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
    found.emplace_back(std::string(buffer, static_cast<std::size_t>(length)), type);
  }
  const auto isSampler = [&](std::string_view name) {
    return std::any_of(found.begin(), found.end(),
                       [&](const auto& f) { return f.second == GL_SAMPLER_2D && f.first == name; });
  };
  int unit = 1;  // unit 0 stays for the engine's own texture
  for (const auto& [name, type] : found) {
    const GLint location = glGetUniformLocation(p.id, name.c_str());
    if (int* slot = EngineUniform(p, name)) {
      *slot = location;
      // The sampler's unit is stored in the program, so setting it once here is enough for later
      // draws.
      if (slot == &p.texture) glUniform1i(location, 0);
    } else if (name.rfind("u_", 0) == 0) {
      // For example, the background pass looks up u_Top and u_Bottom itself.
      continue;
    } else if (type == GL_SAMPLER_2D) {
      // The location is -1 when the shader declares no tiling for this texture.
      const GLint st = glGetUniformLocation(p.id, (name + "_ST").c_str());
      p.samplers.push_back({name, location, st, unit});
      glUniform1i(location, unit++);
    } else {
      // "_Main_ST" is left out of the values if "_Main" is a sampler; without such a sampler it
      // counts as an ordinary material value.
      const bool isSt =
          name.size() > 3 && name.ends_with("_ST") && isSampler(name.substr(0, name.size() - 3));
      if (!isSt) p.values.push_back({name, location, TypeOf(type)});
    }
  }
}

/// Finds the "inst_NAME" attributes: per-instance properties "_NAME", which
/// must sit at locations 8..11 in declaration order.
void ReflectInstanceProps(Program& p) {
  GLint count = 0;
  char buffer[256];
  glGetProgramiv(p.id, GL_ACTIVE_ATTRIBUTES, &count);
  std::vector<std::pair<GLint, std::string>> props;
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(p.id, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
    const std::string name(buffer, static_cast<std::size_t>(length));
    if (name.rfind("inst_", 0) != 0) continue;
    std::string prop(1, '_');  // inst_Color -> _Color
    prop.append(name.data() + 5, name.size() - 5);
    props.emplace_back(glGetAttribLocation(p.id, name.c_str()), std::move(prop));
  }
  // Pairs sort by location first, so the slots below come in rising order and resize never cuts
  // off a name already stored.
  std::sort(props.begin(), props.end());
  for (const auto& [location, prop] : props) {
    const GLint slot = location - static_cast<GLint>(kInstanceProps);
    if (slot < 0 || slot >= kMaxInstanceProps) continue;
    // A skipped location leaves an empty name: with the first at 8, attributes at 8 and 10 fill
    // slots 0 and 2, and slot 1 stays empty.
    p.instanceProps.resize(static_cast<std::size_t>(slot) + 1);
    p.instanceProps[static_cast<std::size_t>(slot)] = prop;
  }
}

}  // namespace

// Sets blending, culling and depth writes outright in both directions, so nothing carries over
// from the program used before. Depth testing is not touched.
void UseProgram(const Program& p) {
  glUseProgram(p.id);
  if (p.blend == Blend::Opaque) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    // Additive adds the colour times its alpha and keeps the target's alpha; the other case blends
    // the colour over the target and accumulates alpha.
    if (p.blend == Blend::Additive)
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    else
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  if (p.cull == Cull::None) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(p.cull == Cull::Back ? GL_BACK : GL_FRONT);
  }
  glDepthMask(p.zwrite ? GL_TRUE : GL_FALSE);
}

// ---------------------------------------------------------------- the library

void ShaderLibrary::SetEngineFolder(fs::path folder) {
  engineFolder_ = std::move(folder);
}

void ShaderLibrary::SetSceneFolder(fs::path folder) {
  sceneFolder_ = std::move(folder);
}

// Builds a program on first request and returns the cached one afterwards. The pointer stays valid
// while other programs are added, since the map holds unique_ptrs, but not past Clear or Forget.
Program* ShaderLibrary::Get(const std::string& name) {
  if (auto it = programs_.find(name); it != programs_.end()) return it->second.get();
  if (failures_.contains(name)) return nullptr;
  std::string error;
  std::unique_ptr<Program> program = Build(name, error);
  if (!program) {
    // Remembering the failure keeps passes that ask every frame from reading and compiling a
    // broken shader again; Clear or Forget allows a new try.
    failures_[name] = error;
    return nullptr;
  }
  // The counter is not reset by Forget, so later programs continue the numbering.
  program->order = built_++;
  return (programs_[name] = std::move(program)).get();
}

const std::string& ShaderLibrary::Failure(const std::string& name) const {
  // Gives the returned reference something lasting to point at when the name has no failure.
  static const std::string kNone;
  const auto it = failures_.find(name);
  return it != failures_.end() ? it->second : kNone;
}

// Needs the GL context to be current, since it deletes the programs before dropping their records.
void ShaderLibrary::Clear() {
  for (const auto& [name, p] : programs_) glDeleteProgram(p->id);
  Forget();
}

// Makes no GL call itself and only empties the caches, so the next Get builds from the sources
// again.
void ShaderLibrary::Forget() {
  programs_.clear();
  failures_.clear();
}

std::string ShaderLibrary::Preprocess(const std::string& source, const fs::path& folder, int depth,
                                      std::string& error) const {
  std::stringstream in(source), out;
  std::string line;
  while (std::getline(in, line)) {
    const auto p = line.find("#include");
    // Only a line whose first non-blank text is #include counts; one behind "//" is copied as it
    // is.
    if (p == std::string::npos || line.find_first_not_of(" \t") != p) {
      out << line << '\n';
      continue;
    }
    const auto a = line.find('"'), b = line.rfind('"');
    // Build starts at depth 0, so an #include line in a text nested five deep fails. This also
    // ends files that include each other.
    if (a == std::string::npos || b <= a || depth > 4) {
      error = "bad #include line: " + line;
      return {};
    }
    const std::string name = line.substr(a + 1, b - a - 1);
    std::string text;
    // Names resolve against the shader's folder, then the engine's, and not against the folder of
    // the including file.
    if (!ReadText(folder / name, text) && !ReadText(engineFolder_ / name, text)) {
      error = "cannot open the included file " + name;
      return {};
    }
    // A failure inside the recursion shows only in error, which Build checks once the whole text
    // is done.
    out << Preprocess(text, folder, depth + 1, error) << '\n';
  }
  return out.str();
}

std::unique_ptr<Program> ShaderLibrary::Build(const std::string& name, std::string& error) const {
  fs::path folder;
  std::string vertText, fragText;
  // The scene's folder comes first, so a scene can replace an engine shader by name. Both files
  // must come from the same folder: a lone .vert is passed over and its text overwritten by the
  // next candidate's.
  for (const fs::path& candidate : {sceneFolder_, engineFolder_}) {
    if (candidate.empty()) continue;
    const bool vertOk = ReadText(candidate / (name + ".vert"), vertText);
    if (vertOk && ReadText(candidate / (name + ".frag"), fragText)) {
      folder = candidate;
      break;
    }
  }
  if (folder.empty()) {
    error = "shader \"" + name + "\": cannot open shaders/" + name + ".vert and .frag";
    return nullptr;
  }
  const std::string vertFile = "shaders/" + name + ".vert", fragFile = "shaders/" + name + ".frag";
  for (auto [text, file] : {std::pair{&vertText, &vertFile}, std::pair{&fragText, &fragFile}}) {
    *text = Preprocess(*text, folder, 0, error);
    // An empty error is the sign of success here, so the caller has to pass in an empty string.
    if (!error.empty()) {
      error = *file + ": " + error;
      return nullptr;
    }
  }
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertText, vertFile, error);
  if (!vs) return nullptr;
  const GLuint fsh = Compile(GL_FRAGMENT_SHADER, fragText, fragFile, error);
  if (!fsh) {
    // Link, which normally deletes both shaders, is not reached on this path.
    glDeleteShader(vs);
    return nullptr;
  }
  auto p = std::make_unique<Program>();
  p->name = name;
  p->id = Link(vs, fsh, name, error);
  if (!p->id) return nullptr;
  // The fragment file is read second, so its directives win over the vertex file's. Both texts are
  // already expanded, so directives in included files count too.
  ReadDirectives(vertText, *p);
  ReadDirectives(fragText, *p);
  ReflectUniforms(*p);
  ReflectInstanceProps(*p);
  return p;
}

}  // namespace engine::gpu
