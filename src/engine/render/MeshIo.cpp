/*
 * Loads the first mesh of a glTF file, text or binary, into one engine Mesh. The bytes are read
 * and their JSON checked before tinygltf parses them, with callbacks that route referenced files
 * through the engine's own reader. Each triangle primitive is then appended to shared vertex
 * arrays; ReadFloats and ReadIndices decode its accessors after Locate has checked their ranges.
 * Geometry and bind poses are mirrored in z on the way in. Optional data that does not cover every
 * vertex is dropped at the end, before the mesh is validated, and failures come back as an Error
 * that starts with the mesh name.
 */
#include "engine/render/MeshIo.h"

#include <cstring>
#include <optional>
#include <string_view>

#include <tiny_gltf.h>

#include "engine/core/DataFile.h"
#include "engine/core/JsonText.h"

namespace engine {

namespace {

// An accessor's elements as bytes: where the first starts, how far apart they are and
// how long one component is. Every index and size of the file is checked, and the last
// element must end inside its buffer, computed without overflow.
struct AccessorBytes {
  // Points into the model's buffer, so it is valid only as long as the model is. Null stands for
  // an accessor without a buffer view, whose elements are all zero.
  const unsigned char* first = nullptr;
  std::size_t count = 0, stride = 0, componentSize = 0;
};

// Accessors without a buffer view read as zeros; their count is capped so that a number in
// the file cannot ask for any amount of memory.
constexpr std::size_t kMaxZeroElements = std::size_t{1} << 24;

// `components` is the number of values per element, 3 for a position. An empty result means that
// the accessor cannot be read.
std::optional<AccessorBytes> Locate(const tinygltf::Model& model, const tinygltf::Accessor& a, int components) {
  AccessorBytes bytes;
  bytes.count = a.count;
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  if (size <= 0) return std::nullopt;
  bytes.componentSize = static_cast<std::size_t>(size);
  // With no view there is no data size to hold the count against, hence the cap: 16,777,216
  // elements of three floats already take 192 MiB.
  if (a.bufferView < 0) return a.count <= kMaxZeroElements ? std::optional(bytes) : std::nullopt;
  if (static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size()) return std::nullopt;
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) return std::nullopt;
  const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // The view's own stride if it has one, otherwise the packed element size; a value of zero or
  // less marks an invalid combination.
  const int stride = a.ByteStride(view);
  if (stride <= 0) return std::nullopt;
  bytes.stride = static_cast<std::size_t>(stride);
  const std::size_t element = bytes.componentSize * static_cast<std::size_t>(components);
  const std::size_t start = view.byteOffset + a.byteOffset;
  // Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand, which
  // the first test detects.
  if (start < view.byteOffset || start > data.size()) return std::nullopt;
  if (a.count > 0) {
    const std::size_t room = data.size() - start;  // bytes from the first element to the end
    // Dividing the room avoids a product of count and stride that could overflow. The last element
    // needs only its own bytes, not a full stride. With 100 bytes of room and 12 for both element
    // and stride, (100 - 12) / 12 = 7, so 8 elements pass and 9 fail. Testing `element > room`
    // first keeps the subtraction from wrapping.
    if (element > room || (a.count - 1) > (room - element) / bytes.stride) return std::nullopt;
  }
  bytes.first = data.data() + start;
  return bytes;
}

/// Reads accessor `index` as `count` x `components` floats (normalised integers
/// become 0..1). False on a malformed accessor.
bool ReadFloats(const tinygltf::Model& model, int index, int components, std::vector<float>& out) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size())) return false;
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  // The element type must have exactly the requested number of components; nothing is padded or
  // cut.
  if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)) != components) return false;
  const std::optional<AccessorBytes> bytes = Locate(model, a, components);
  if (!bytes) return false;
  out.assign(bytes->count * static_cast<std::size_t>(components), 0.0f);
  if (bytes->first == nullptr) return true;  // all zeros (sparse accessors are not supported)
  for (std::size_t i = 0; i < bytes->count; ++i)
    for (int c = 0; c < components; ++c) {
      // The stride separates elements and the component size separates values inside one, so
      // interleaved data works: with a stride of 32 and floats, the y of element 2 lies at 2 * 32
      // + 4 = 68.
      const unsigned char* p = bytes->first + i * bytes->stride + static_cast<std::size_t>(c) * bytes->componentSize;
      float v = 0.0f;
      switch (a.componentType) {
        // Copied instead of read through a cast pointer, because the file's offsets need not be
        // aligned for a float.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&v, p, 4); break;
        // A normalised 255 becomes 1.0, while a plain 7, such as a joint number, stays 7.0.
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = a.normalized ? *p / 255.0f : *p; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t s;
          std::memcpy(&s, p, 2);
          v = a.normalized ? s / 65535.0f : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t s;
          std::memcpy(&s, p, 4);
          v = static_cast<float>(s);
          break;
        }
        // Signed integers and doubles end up here and make the accessor count as malformed.
        default: return false;
      }
      out[i * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] = v;
    }
  return true;
}

bool ReadIndices(const tinygltf::Model& model, int index, std::vector<std::uint32_t>& out) {
  if (index < 0 || index >= static_cast<int>(model.accessors.size())) return false;
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  // Unlike ReadFloats this refuses an accessor without a buffer view, so `first` needs no null
  // test before the loop.
  if (a.type != TINYGLTF_TYPE_SCALAR || a.bufferView < 0) return false;
  const std::optional<AccessorBytes> bytes = Locate(model, a, 1);
  // A wider component would not fit the 32-bit value read below.
  if (!bytes || bytes->componentSize > 4) return false;
  out.resize(bytes->count);
  for (std::size_t i = 0; i < bytes->count; ++i) {
    const unsigned char* p = bytes->first + i * bytes->stride;
    std::uint32_t v = 0;
    if (bytes->componentSize == 1) v = *p;
    else if (bytes->componentSize == 2) {
      std::uint16_t s;
      std::memcpy(&s, p, 2);
      v = s;
    } else std::memcpy(&v, p, 4);
    out[i] = v;
  }
  return true;
}

// The files a glTF file refers to (external buffers and images) are read like every data
// file (a folder or a device named as a buffer is refused); nothing is written.
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
  Result<std::string> bytes = ReadDataFile(path, path);
  if (!bytes) {
    // Appended to the loader's error text, which LoadGltfMesh puts into the Error it returns.
    if (err != nullptr) *err += bytes.error().message + "\n";
    return false;
  }
  out->assign(bytes->begin(), bytes->end());
  return true;
}
bool FileExists(const std::string& path, void*) {
  std::error_code ec;  // anything of that name: reading it says what is wrong with it
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // absent.
  return std::filesystem::exists(path, ec);
}
// Paths are used exactly as given, with no expansion of home folders or variables.
std::string SamePath(const std::string& path, void*) { return path; }
bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err != nullptr) *err += "meshes are only read\n";
  return false;
}
// Initialised by position, so the order has to follow the members of the tinygltf struct.
const tinygltf::FsCallbacks kFiles{&FileExists, &SamePath, &ReadWholeFile, &NoWrite, nullptr};

// The JSON chunk of a binary glTF file (empty when the header is too short to hold one;
// the loader then says what is wrong).
std::string_view GlbJsonChunk(std::string_view glb) {
  // A binary file starts with a 12-byte header, followed by the first chunk's 4-byte length and
  // 4-byte type, so the JSON begins at byte 20. The size test also keeps substr from throwing, and
  // substr shortens a length that runs past the end.
  if (glb.size() < 20) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);  // little-endian, as the format stores it
  return glb.substr(20, length);
}

// Mirror in z: right-handed glTF to this engine's left-handed frame.
glm::vec3 Mirror(glm::vec3 v) { return {v.x, v.y, -v.z}; }
// Mirrors the space on both sides of the matrix, so that it maps mirrored points to mirrored
// points. A translation by (1, 2, 3) becomes (1, 2, -3). Using s on one side only would turn the
// matrix itself into a reflection.
glm::mat4 Mirror(const glm::mat4& m) {
  glm::mat4 s(1.0f);
  s[2][2] = -1.0f;
  return s * m * s;
}

}  // namespace

Result<Mesh> LoadGltfMesh(const std::filesystem::path& file, const std::string& name) {
  Result<std::string> bytes = ReadDataFile(file, name);
  if (!bytes) return bytes.error();
  // The extension alone picks the format, both for this check and for the loader call below.
  const bool binary = file.extension() == ".glb";
  if (Status s = CheckJsonText(binary ? GlbJsonChunk(*bytes) : std::string_view(*bytes), name); !s) return s.error();
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks(kFiles);
  tinygltf::Model model;
  std::string err, warn;
  // Relative references to buffers and images are resolved against this folder.
  const std::string folder = file.parent_path().string();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  const bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, data, static_cast<unsigned>(bytes->size()), folder)
                         : loader.LoadASCIIFromString(&model, &err, &warn, bytes->data(),
                                                      static_cast<unsigned>(bytes->size()), folder);
  if (!ok) return Error{name + ": not a readable glTF file: " + (err.empty() ? warn : err)};
  if (model.meshes.empty()) return Error{name + ": the glTF file has no mesh"};
  // Other meshes in the file are ignored. Node transforms are not applied, so vertices stay in the
  // mesh's own space.
  const tinygltf::Mesh& source = model.meshes.front();
  const auto fail = [&](const std::string& what) { return Error{name + ": " + what}; };

  Mesh mesh;
  mesh.name = name;
  bool hasNormals = true;
  std::size_t targetCount = 0;
  // Primitives may have different numbers of morph targets. The largest number is used for the
  // whole mesh, and primitives with fewer get zero deltas.
  for (const tinygltf::Primitive& p : source.primitives) targetCount = std::max(targetCount, p.targets.size());
  mesh.blendShapes.resize(targetCount);

  for (std::size_t pi = 0; pi < source.primitives.size(); ++pi) {
    const tinygltf::Primitive& prim = source.primitives[pi];
    // A mode of -1 means that none was given, which glTF defines as triangles. Strips, fans, lines
    // and points are skipped.
    if (prim.mode != -1 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
    auto pos = prim.attributes.find("POSITION");
    if (pos == prim.attributes.end()) return fail("primitive " + std::to_string(pi) + " has no POSITION");
    std::vector<float> v;
    if (!ReadFloats(model, pos->second, 3, v)) return fail("malformed POSITION accessor");
    // `base` is where this primitive's vertices start in the merged arrays; its indices and morph
    // deltas are shifted by it.
    const std::size_t base = mesh.positions.size(), count = v.size() / 3;
    for (std::size_t i = 0; i < count; ++i) mesh.positions.push_back(Mirror({v[i * 3], v[i * 3 + 1], v[i * 3 + 2]}));

    // An absent attribute is no error and leaves `out` empty, which the loop below takes as a sign
    // to skip it. One that is present must have an element for each position.
    auto attribute = [&](const char* key, int components, std::vector<float>& out) -> Status {
      auto it = prim.attributes.find(key);
      if (it == prim.attributes.end()) {
        out.clear();
        return {};
      }
      if (!ReadFloats(model, it->second, components, out) || out.size() != count * static_cast<std::size_t>(components))
        return fail(std::string("malformed ") + key + " accessor");
      return {};
    };
    std::vector<float> n, uv, col, joints, weights;
    if (Status s = attribute("NORMAL", 3, n); !s) return s.error();
    if (Status s = attribute("TEXCOORD_0", 2, uv); !s) return s.error();
    if (Status s = attribute("COLOR_0", 4, col); !s) return s.error();
    if (Status s = attribute("JOINTS_0", 4, joints); !s) return s.error();
    if (Status s = attribute("WEIGHTS_0", 4, weights); !s) return s.error();
    hasNormals = hasNormals && !n.empty();
    for (std::size_t i = 0; i < count; ++i) {
      if (!n.empty()) mesh.normals.push_back(Mirror({n[i * 3], n[i * 3 + 1], n[i * 3 + 2]}));
      if (!uv.empty()) mesh.uvs.emplace_back(uv[i * 2], uv[i * 2 + 1]);
      if (!col.empty()) mesh.colors.emplace_back(col[i * 4], col[i * 4 + 1], col[i * 4 + 2], col[i * 4 + 3]);
      if (!joints.empty() && !weights.empty()) {
        BoneWeight w;
        for (int k = 0; k < 4; ++k) {
          const float joint = joints[i * 4 + static_cast<std::size_t>(k)];
          // Written as a negated range so that NaN fails too. The check must come before the cast,
          // because converting a float outside the integer's range is undefined.
          if (!(joint >= 0.0f && joint <= 65535.0f)) return fail("malformed JOINTS_0 accessor");
          w.boneIndex[k] = static_cast<std::int32_t>(joint);
          w.weight[k] = weights[i * 4 + static_cast<std::size_t>(k)];
        }
        mesh.boneWeights.push_back(w);
      }
    }
    for (std::size_t t = 0; t < targetCount; ++t) {
      BlendShape& shape = mesh.blendShapes[t];
      // Extends the shape over this primitive's vertices even when the primitive lacks the target,
      // so the deltas always line up with the positions.
      shape.deltaPositions.resize(base + count, glm::vec3(0.0f));
      if (t >= prim.targets.size()) continue;
      const auto& target = prim.targets[t];
      if (auto it = target.find("POSITION"); it != target.end()) {
        std::vector<float> d;
        if (!ReadFloats(model, it->second, 3, d) || d.size() != count * 3) return fail("malformed morph target POSITION");
        for (std::size_t i = 0; i < count; ++i) shape.deltaPositions[base + i] = Mirror({d[i * 3], d[i * 3 + 1], d[i * 3 + 2]});
      }
      if (auto it = target.find("NORMAL"); it != target.end()) {
        std::vector<float> d;
        if (!ReadFloats(model, it->second, 3, d) || d.size() != count * 3) return fail("malformed morph target NORMAL");
        // Resized only when normals are given. Earlier primitives without them are filled with
        // zeros, but a later one without them leaves the array short, and the size check after the
        // loop then clears it.
        shape.deltaNormals.resize(base + count, glm::vec3(0.0f));
        for (std::size_t i = 0; i < count; ++i) shape.deltaNormals[base + i] = Mirror({d[i * 3], d[i * 3 + 1], d[i * 3 + 2]});
      }
    }
    std::vector<std::uint32_t> idx;
    if (prim.indices >= 0) {
      if (!ReadIndices(model, prim.indices, idx)) return fail("malformed index accessor");
    } else {
      // Without indices each run of three vertices forms a triangle, so the list simply counts up.
      for (std::uint32_t i = 0; i < count; ++i) idx.push_back(i);
    }
    // Mirroring turned the winding around; swap two corners to restore it.
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
      // With a base of 100 the corners 0, 1, 2 become 100, 102, 101. One or two indices left over
      // at the end are ignored.
      mesh.indices.push_back(static_cast<std::uint32_t>(base) + idx[t]);
      mesh.indices.push_back(static_cast<std::uint32_t>(base) + idx[t + 2]);
      mesh.indices.push_back(static_cast<std::uint32_t>(base) + idx[t + 1]);
    }
  }
  if (mesh.positions.empty()) return fail("the glTF mesh has no triangles");
  // One primitive without normals discards them all, and they are recalculated for the whole mesh
  // further down.
  if (!hasNormals) mesh.normals.clear();
  const std::size_t n = mesh.positions.size();
  // An array matches only if each primitive supplied the attribute. With primitives of 100 and 50
  // vertices and uvs only on the first, 100 is not 150, and the uvs, which might otherwise belong
  // to the wrong vertices, are dropped.
  if (mesh.uvs.size() != n) mesh.uvs.clear();
  if (mesh.colors.size() != n) mesh.colors.clear();
  if (mesh.boneWeights.size() != n) mesh.boneWeights.clear();
  for (BlendShape& shape : mesh.blendShapes)
    if (shape.deltaNormals.size() != n) shape.deltaNormals.clear();

  // Names of morph targets, if the exporter wrote them.
  if (source.extras.Has("targetNames")) {
    const tinygltf::Value& names = source.extras.Get("targetNames");
    for (std::size_t t = 0; t < mesh.blendShapes.size() && t < names.ArrayLen(); ++t)
      if (names.Get(static_cast<int>(t)).IsString()) mesh.blendShapes[t].name = names.Get(static_cast<int>(t)).Get<std::string>();
  }
  // Shapes still unnamed are called after their index: "shape0", "shape1" and so on.
  for (std::size_t t = 0; t < mesh.blendShapes.size(); ++t)
    if (mesh.blendShapes[t].name.empty()) mesh.blendShapes[t].name = "shape" + std::to_string(t);

  // Bind poses and bone names are added in pairs, one per joint of the first skin, so a vertex's
  // joint number indexes both. SkinnedRenderer looks up its bones by these names.
  if (!model.skins.empty()) {
    const tinygltf::Skin& skin = model.skins.front();
    std::vector<float> m;
    if (skin.inverseBindMatrices >= 0 && !ReadFloats(model, skin.inverseBindMatrices, 16, m))
      return fail("malformed inverseBindMatrices accessor");
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      glm::mat4 bind(1.0f);
      // Both glTF and glm store matrices column by column, so the 16 floats can be copied as they
      // are. A joint without a matrix keeps the identity.
      if (m.size() >= (j + 1) * 16) std::memcpy(&bind[0][0], &m[j * 16], sizeof(float) * 16);
      mesh.bindPoses.push_back(Mirror(bind));
      const int node = skin.joints[j];
      mesh.boneNames.push_back(node >= 0 && node < static_cast<int>(model.nodes.size())
                                   ? model.nodes[static_cast<std::size_t>(node)].name
                                   : std::string());
    }
  }
  // Normals are derived only now because the calculation needs the final positions and the
  // restored winding of all primitives.
  if (mesh.normals.empty()) mesh.RecalculateNormals();
  mesh.RecalculateBounds();
  // Runs after the incomplete arrays are cleared, so it judges the mesh as callers will receive
  // it.
  if (Status s = mesh.Validate(); !s) return s.error();
  // The normalised path gives spellings such as "a/./b.gltf" and "a/b.gltf" the same key. This
  // works on the text alone and does not follow links.
  mesh.SetSourceKey(file.lexically_normal().string());
  return mesh;
}

}  // namespace engine
