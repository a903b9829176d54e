/*
 * Writes a finished mesh as OBJ, PLY, JSON or glTF. WriteMesh is the way in: it picks the writer
 * for the format, has it fill a temporary file and renames that over the target, throwing
 * WriteError when any step fails. OBJ, PLY and JSON go to a stream, while glTF is assembled as a
 * model and saved by tinygltf under a path. The writers index the vertex arrays side by side, so
 * normals and uvs need one entry per position, while colors and bone weights may be empty. Joints
 * matter to the glTF formats alone.
 */
#include "MeshWriters.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/common.hpp>
#include <limits>
#include <nlohmann/json.hpp>

namespace metaball_mesh {

namespace {

using metaball::Mesh;

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for bytes outside ASCII,
  // hence the cast to unsigned.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Appends values to a byte buffer in little-endian order.
class LittleEndianBytes {
 public:
  template <class T>
  void Put(T value) {
    // Limits values to the widths that the PLY body uses; passing a double or a 64-bit size fails
    // to compile instead of shifting all the bytes after it.
    static_assert(sizeof(T) == 1 || sizeof(T) == 4);
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    bytes_.insert(bytes_.end(), b, b + sizeof(T));
  }
  // Adds the characters alone, with neither a length nor a terminator, as a text header needs.
  void Put(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Nine significant digits bring back the same float: 0.1f is written as 0.100000001. Even a long
// result such as -1.17549435e-38 takes 15 characters, well within the buffer.
std::string Float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));  // max_digits10 of float
  return text;
}

void WriteObj(const Mesh& mesh, std::ostream& out) {
  const bool colors = !mesh.colors.empty();
  out << "# metaball-mesh: " << mesh.VertexCount() << " vertices, " << mesh.TriangleCount()
      << " triangles\n";
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
    const glm::vec3& p = mesh.positions[i];
    out << "v " << Float(p.x) << ' ' << Float(p.y) << ' ' << Float(p.z);
    // Colours follow the coordinates on the vertex line, a common extension of OBJ; alpha is left
    // out.
    if (colors) {
      const glm::vec4& c = mesh.colors[i];
      out << ' ' << Float(c.r) << ' ' << Float(c.g) << ' ' << Float(c.b);
    }
    out << '\n';
  }
  // One vt and one vn line per vertex, in vertex order, is what lets the faces below use a single
  // number for all three references.
  for (const glm::vec2& t : mesh.uvs) out << "vt " << Float(t.x) << ' ' << Float(t.y) << '\n';
  for (const glm::vec3& n : mesh.normals) {
    out << "vn " << Float(n.x) << ' ' << Float(n.y) << ' ' << Float(n.z) << '\n';
  }
  // Adding to t instead of subtracting from the size keeps the test right for an empty list, where
  // an unsigned size minus 2 would wrap. An incomplete last triple is skipped.
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    out << 'f';
    for (int k = 0; k < 3; ++k) {
      // Indices 0, 1, 2 become "f 1/1/1 2/2/2 3/3/3".
      const std::uint32_t v = mesh.indices[t + k] + 1;  // OBJ counts from 1
      out << ' ' << v << '/' << v << '/' << v;
    }
    out << '\n';
  }
}

void WritePly(const Mesh& mesh, std::ostream& out) {
  const bool colors = !mesh.colors.empty();
  // The header tells a reader how to cut up the bytes after it, so the properties must keep the
  // order and types in which the loops below write them. A vertex takes 32 bytes, or 36 with
  // colours.
  std::string header =
      "ply\nformat binary_little_endian 1.0\ncomment metaball-mesh\nelement vertex " +
      std::to_string(mesh.VertexCount()) +
      "\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\n"
      "property float s\nproperty float t\n";
  if (colors) {
    header +=
        "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
  }
  header += "element face " + std::to_string(mesh.TriangleCount()) +
            "\nproperty list uchar uint vertex_indices\nend_header\n";
  LittleEndianBytes bytes;
  bytes.Put(header);
  // Clamping comes first because a value outside 0 to 1 would not fit a byte after scaling. 0.5
  // becomes 127.5 and rounds to 128.
  const auto channel = [](float c) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
  };
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
    for (float v :
         {mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z, mesh.normals[i].x,
          mesh.normals[i].y, mesh.normals[i].z, mesh.uvs[i].x, mesh.uvs[i].y}) {
      bytes.Put(v);
    }
    if (colors) {
      const glm::vec4& c = mesh.colors[i];
      for (float v : {c.r, c.g, c.b, c.a}) bytes.Put(channel(v));
    }
  }
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    // Each face starts with its one-byte corner count, then three 32-bit indices, 13 bytes in all.
    // Unlike in OBJ, the indices stay zero-based.
    bytes.Put(std::uint8_t{3});
    for (int k = 0; k < 3; ++k) bytes.Put(mesh.indices[t + k]);
  }
  out.write(reinterpret_cast<const char*>(bytes.bytes().data()),
            static_cast<std::streamsize>(bytes.bytes().size()));
}

void WriteJson(const Mesh& mesh, std::ostream& out) {
  // Floats are stored as doubles, which they convert to exactly; the dump prints the
  // shortest text that reads back as the same double, hence as the same float.
  nlohmann::ordered_json j;
  const auto vec3s = [](const std::vector<glm::vec3>& values) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const glm::vec3& v : values) a.push_back({v.x, v.y, v.z});
    return a;
  };
  j["vertices"] = vec3s(mesh.positions);
  j["normals"] = vec3s(mesh.normals);
  nlohmann::ordered_json uvs = nlohmann::ordered_json::array();
  for (const glm::vec2& t : mesh.uvs) uvs.push_back({t.x, t.y});
  j["uvs"] = std::move(uvs);
  // The key is left out when the mesh has no colours, and likewise for boneWeights below, so a
  // reader must test for both.
  if (!mesh.colors.empty()) {
    nlohmann::ordered_json colors = nlohmann::ordered_json::array();
    for (const glm::vec4& c : mesh.colors) colors.push_back({c.r, c.g, c.b, c.a});
    j["colors"] = std::move(colors);
  }
  if (!mesh.boneWeights.empty()) {
    nlohmann::ordered_json weights = nlohmann::ordered_json::array();
    for (const metaball::BoneWeight& w : mesh.boneWeights) {
      // Each vertex is a flat index, weight, index, weight: bone 3 at 0.75 and bone 5 at 0.25 give
      // [3, 0.75, 5, 0.25]. The first two of the four influences are stored.
      weights.push_back({w.boneIndex[0], w.weight[0], w.boneIndex[1], w.weight[1]});
    }
    j["boneWeights"] = std::move(weights);
  }
  // One flat list in which each three entries form a triangle, unlike the nested arrays above.
  j["triangles"] = mesh.indices;
  out << j.dump() << '\n';
}

// What glTF 2.0 cannot hold of a skinned mesh: a vertex whose weights do not sum to 1
// (the build leaves all four at 0 where no cell's field reaches, as at threshold 0 beside
// a subtractive cell), or an influence naming no joint.
std::optional<std::string> SkinProblem(const Mesh& mesh, const std::vector<Joint>& joints) {
  std::size_t weightless = 0, unnamed = 0;
  for (const metaball::BoneWeight& w : mesh.boneWeights) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
      sum += w.weight[k];
      // Slots with no weight are passed over, as their index has no influence on the vertex.
      if (w.weight[k] > 0.0f && (w.boneIndex[k] < 0 || static_cast<std::size_t>(w.boneIndex[k]) >= joints.size()))
        ++unnamed;
    }
    // The tolerance absorbs rounding in the sum. The negated form also counts a vertex whose sum
    // is NaN.
    if (!(std::abs(sum - 1.0f) <= 1e-5f)) ++weightless;
  }
  const std::string of = " of " + std::to_string(mesh.VertexCount()) + " vertices ";
  // One problem is returned at a time, and vertices without usable weights come before unnamed
  // bones.
  if (weightless > 0)
    return std::to_string(weightless) + of +
           "have no bone weights summing to 1 (no cell's field reaches them), which glTF requires; "
           "write another format or change the threshold";
  if (unnamed > 0)
    return std::to_string(unnamed) + " bone influences" + of + "name a bone beyond the " +
           std::to_string(joints.size()) + " joints";
  return std::nullopt;
}

// glTF 2.0 through tinygltf: one buffer (none for an empty mesh: glTF has no empty
// buffers), one primitive; a skin with one joint per bone when the mesh has bone weights
// and there are joints.
bool WriteGltf(const Mesh& mesh, const std::string& path, bool binary,
               const std::vector<Joint>& joints) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "metaball-mesh";
  model.buffers.emplace_back();
  // Stays valid because no second buffer is added; another emplace_back on model.buffers could
  // move the first one and leave this reference dangling.
  std::vector<unsigned char>& data = model.buffers[0].data;

  // Copies the bytes into the shared buffer, so callers may pass short-lived vectors. Padding goes
  // in before the offset is taken: at 10 bytes, two zeros are added and the view starts at 12,
  // which suits 4-byte components. Returns the index of the view.
  const auto addView = [&](const void* bytes, std::size_t size, int target) {
    while (data.size() % 4 != 0) data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = size;
    view.target = target;
    const auto* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + size);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
  };
  // Each accessor has a view to itself and so starts at offset 0. The count is in elements, not in
  // numbers: one VEC3 per vertex.
  const auto addAccessor = [&](int view, int componentType, int type, std::size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.byteOffset = 0;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
  };
  constexpr int kArrayBuffer = TINYGLTF_TARGET_ARRAY_BUFFER;
  constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;

  tinygltf::Node meshNode;
  meshNode.name = "metaball";
  const std::size_t n = mesh.VertexCount();
  // The same test decides on the vertex attributes and on the skin further down, so the two appear
  // together or not at all.
  const bool skinned = n > 0 && !mesh.boneWeights.empty() && !joints.empty();
  if (n > 0) {
    tinygltf::Primitive primitive;
    // Fewer than four vertices come without triangles: show them as points.
    primitive.mode = mesh.indices.empty() ? TINYGLTF_MODE_POINTS : TINYGLTF_MODE_TRIANGLES;
    const int position = addAccessor(addView(mesh.positions.data(), n * 12, kArrayBuffer), kFloat,
                                     TINYGLTF_TYPE_VEC3, n);
    // glTF requires the bounds of POSITION. The start values are reversed so that the first vertex
    // replaces both; the upper one is -max because min() of a float is its smallest positive
    // normal value.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (const glm::vec3& p : mesh.positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    model.accessors[position].minValues = {lo.x, lo.y, lo.z};
    model.accessors[position].maxValues = {hi.x, hi.y, hi.z};
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = addAccessor(addView(mesh.normals.data(), n * 12, kArrayBuffer),
                                                 kFloat, TINYGLTF_TYPE_VEC3, n);
    primitive.attributes["TEXCOORD_0"] =
        addAccessor(addView(mesh.uvs.data(), n * 8, kArrayBuffer), kFloat, TINYGLTF_TYPE_VEC2, n);
    if (!mesh.colors.empty()) {
      primitive.attributes["COLOR_0"] = addAccessor(
          addView(mesh.colors.data(), n * 16, kArrayBuffer), kFloat, TINYGLTF_TYPE_VEC4, n);
    }
    if (skinned) {
      std::vector<std::uint16_t> jointIndices;
      std::vector<float> weights;
      for (const metaball::BoneWeight& w : mesh.boneWeights) {
        for (int k = 0; k < 4; ++k) {
          jointIndices.push_back(static_cast<std::uint16_t>(w.boneIndex[k]));
          weights.push_back(w.weight[k]);
        }
      }
      // Four 16-bit indices make 8 bytes per vertex, counted as one VEC4, so the accessor count is
      // n rather than the length of the vector.
      primitive.attributes["JOINTS_0"] =
          addAccessor(addView(jointIndices.data(), jointIndices.size() * 2, kArrayBuffer),
                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, n);
      primitive.attributes["WEIGHTS_0"] = addAccessor(
          addView(weights.data(), weights.size() * 4, kArrayBuffer), kFloat, TINYGLTF_TYPE_VEC4, n);
    }
    // Without triangles the primitive gets no index accessor, and its vertices are drawn in order
    // as points.
    if (!mesh.indices.empty()) {
      primitive.indices = addAccessor(addView(mesh.indices.data(), mesh.indices.size() * 4,
                                              TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                      TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                      mesh.indices.size());
    }
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = "metaball";
    gltfMesh.primitives.push_back(primitive);
    model.meshes.push_back(gltfMesh);
    meshNode.mesh = 0;
  }
  // The mesh node goes in first and is there even for an empty mesh; the scene and the skin below
  // refer to it as node 0.
  model.nodes.push_back(meshNode);
  tinygltf::Scene scene;
  scene.nodes.push_back(0);

  if (skinned) {
    tinygltf::Node root;
    root.name = "bones";
    tinygltf::Skin skin;
    std::vector<float> inverseBind;
    // Joints take consecutive nodes from here on, so joint k is node first + k. With three joints,
    // node 0 is the mesh, 1 to 3 are the joints and 4 is the root.
    const int first = static_cast<int>(model.nodes.size());
    for (const Joint& joint : joints) {
      tinygltf::Node node;
      node.name = joint.name;
      node.translation = {joint.translation.x, joint.translation.y, joint.translation.z};
      const glm::quat q = glm::normalize(joint.rotation);
      // The identity is glTF's default and is left out. glTF wants x, y, z, w, while the glm
      // constructor takes w first.
      if (q != glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) node.rotation = {q.x, q.y, q.z, q.w};
      model.nodes.push_back(node);
      skin.joints.push_back(static_cast<int>(model.nodes.size() - 1));
      const float* m = &joint.inverseBind[0][0];  // column-major, as glTF stores it
      inverseBind.insert(inverseBind.end(), m, m + 16);
    }
    model.nodes.push_back(root);
    const int rootIndex = static_cast<int>(model.nodes.size() - 1);
    for (std::size_t k = 0; k < joints.size(); ++k) {
      const int parent = joints[k].parent;
      const int self = first + static_cast<int>(k);
      // A joint hangs below its parent only if that parent comes earlier in the list; -1, itself
      // or a later joint put it under the root, so no cycle can arise. Parents -1, 0, 0, 2 give
      // root to joint 0, joint 0 to joints 1 and 2, and joint 2 to joint 3.
      const bool nested = parent >= 0 && static_cast<std::size_t>(parent) < k;
      model.nodes[nested ? first + parent : rootIndex].children.push_back(self);
    }
    skin.skeleton = rootIndex;
    // Target 0 leaves the buffer view without a target, as these matrices are neither vertex nor
    // index data. They stand in the order of skin.joints, which pairs them up.
    skin.inverseBindMatrices = addAccessor(addView(inverseBind.data(), inverseBind.size() * 4, 0),
                                           kFloat, TINYGLTF_TYPE_MAT4, joints.size());
    model.skins.push_back(skin);
    model.nodes[0].skin = 0;
    // The root alone joins the scene; the joints are reached through its children.
    scene.nodes.push_back(rootIndex);
  }
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  // After this the reference data no longer points at a buffer and must not be used.
  if (data.empty()) model.buffers.clear();

  tinygltf::TinyGLTF writer;
  // Embedding the buffer keeps a .gltf in a single file, which matters because WriteMesh renames
  // just one.
  return writer.WriteGltfSceneToFile(&model, path, /*embedImages=*/false, /*embedBuffers=*/true,
                                     /*prettyPrint=*/!binary, /*writeBinary=*/binary);
}

}  // namespace

std::optional<MeshFormat> FormatForPath(const std::string& path) {
  // Only the last extension counts and its case does not: "a.obj.PLY" is PLY. A path without an
  // extension gives no format.
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".obj") return MeshFormat::Obj;
  if (extension == ".ply") return MeshFormat::Ply;
  if (extension == ".glb") return MeshFormat::Glb;
  if (extension == ".gltf") return MeshFormat::Gltf;
  if (extension == ".json") return MeshFormat::Json;
  return std::nullopt;
}

// Builds one joint per position, in order, so that bone index b of the mesh refers to joint b.
std::vector<Joint> JointsAt(const std::vector<glm::vec3>& positions) {
  std::vector<Joint> joints;
  joints.reserve(positions.size());
  for (std::size_t b = 0; b < positions.size(); ++b) {
    Joint joint;
    joint.name = "Bone" + std::to_string(b);
    joint.translation = positions[b];
    // The fourth column holds the translation; the negated position moves the bind pose back to
    // the origin. A joint at (1, 2, 3) gets (-1, -2, -3, 1).
    joint.inverseBind[3] = glm::vec4(-positions[b], 1.0f);
    joints.push_back(std::move(joint));
  }
  return joints;
}

void WriteMesh(const Mesh& mesh, const std::string& path, MeshFormat format,
               const std::vector<Joint>& joints) {
  // Written next to the target and renamed at the end (the extension stays, for tinygltf).
  const std::filesystem::path target(path);
  // Kept in the target's own folder so that the rename stays within one file system: "out/m.glb"
  // is first written as "out/.tmp-m.glb".
  const std::filesystem::path temporary =
      target.parent_path() / (".tmp-" + target.filename().string());
  bool ok = false;
  if (format == MeshFormat::Glb || format == MeshFormat::Gltf) {
    // Asked before any file is opened, and under the condition by which WriteGltf writes a skin,
    // so a mesh that goes out without one is not refused for its weights.
    if (!mesh.boneWeights.empty() && !joints.empty())
      if (std::optional<std::string> problem = SkinProblem(mesh, joints))
        throw WriteError("cannot write " + path + ": " + *problem);
    ok = WriteGltf(mesh, temporary.string(), format == MeshFormat::Glb, joints);
  } else {
    // Binary mode keeps the PLY bytes and the line ends as written on every platform.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      if (format == MeshFormat::Obj) WriteObj(mesh, out);
      if (format == MeshFormat::Ply) WritePly(mesh, out);
      if (format == MeshFormat::Json) WriteJson(mesh, out);
      // Closing flushes what is still buffered, so a full disk may show up only here; the stream
      // state is read afterwards for that reason.
      out.close();
      ok = static_cast<bool>(out);
    }
  }
  std::error_code error;
  // Replaces an existing target. Up to this point the old file is untouched, so a failed write
  // leaves it as it was.
  if (ok) std::filesystem::rename(temporary, target, error);
  if (!ok || error) {
    // The outcome of the removal is ignored on purpose of reporting the write itself: the
    // exception below is thrown whether or not a temporary file was there.
    std::filesystem::remove(temporary, error);
    throw WriteError("cannot write " + path);
  }
}

}  // namespace metaball_mesh
