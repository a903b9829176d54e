// Meshes: procedural builders, normals and bounds, adoption of foreign mesh
// arrays, glTF loading, and the skinned bake against hand-computed vertices.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Log.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// Checks meshes from several origins (procedural builders, adopted foreign arrays, glTF files and
// hand-made vertices) against counts, bounds, winding and error text worked out beforehand. Two
// tables drive the parameterized tests, one row per builtin shape and one per renderer position.
// The skinning tests need more setup: the render components are registered, a scene is made from
// that registry, bones are posed as scene objects, and only then is the mesh baked and compared.
// Loading and validation failures are expected as returned errors whose message names the culprit.
constexpr float kEps = 1e-4f;

// The tolerance holds per axis, not for the distance, and the checks are non-fatal, so one call
// can report all three axes.
void ExpectNear(glm::vec3 got, glm::vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kEps) << what;
  EXPECT_NEAR(got.y, want.y, kEps) << what;
  EXPECT_NEAR(got.z, want.z, kEps) << what;
}

/// Every triangle winds outward: its cross product points away from the
/// centre of a convex shape and agrees with its vertex normals.
void ExpectOutward(const Mesh& m) {
  // A failed ASSERT leaves only this helper: the first bad triangle ends the loop, and the calling
  // test carries on.
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    // Only the sign of the dot products with this vector matters, since its length is twice the
    // triangle's area. A triangle without area gives 0 and fails both strict comparisons.
    const glm::vec3 face = glm::cross(b - a, c - a);
    const glm::vec3 centroid = (a + b + c) / 3.0f;
    // The centre of the bounds stands for a point inside the shape, which is why only convex
    // meshes may be passed in.
    ASSERT_GT(glm::dot(face, centroid - m.bounds.center), 0.0f) << m.name << " triangle " << t / 3;
    ASSERT_GT(glm::dot(face, m.normals[m.indices[t]]), 0.0f) << m.name << " triangle " << t / 3;
  }
}

struct Builtin {
  const char* name;
  glm::vec3 size;
  // False for the flat shapes: their centre lies in the plane of every face, so the outward test
  // would give 0 and fail.
  bool convex;
};

class Builtins : public ::testing::TestWithParam<Builtin> {};

TEST_P(Builtins, AreValidWithOutwardWindingUnitNormalsAndTheirSize) {
  Result<MeshRef> mesh = BuiltinMesh(GetParam().name);
  ASSERT_TRUE(mesh) << mesh.error().message;
  // Refers into the object that the result above holds, so that result must outlive it.
  const Mesh& m = **mesh;
  EXPECT_TRUE(m.Validate()) << GetParam().name;
  EXPECT_GT(m.TriangleCount(), 0u);
  // Fatal, because ExpectOutward looks up normals with the indices of positions.
  ASSERT_EQ(m.normals.size(), m.VertexCount());
  ASSERT_EQ(m.uvs.size(), m.VertexCount());
  for (const glm::vec3& n : m.normals) ASSERT_NEAR(glm::length(n), 1.0f, 1e-3f);
  ExpectNear(m.bounds.Size(), GetParam().size, GetParam().name);
  if (GetParam().convex) ExpectOutward(m);
  EXPECT_EQ(BuiltinMesh(GetParam().name)->get(), &m);  // one shared object per builtin
}

INSTANTIATE_TEST_SUITE_P(Meshes, Builtins,
                         ::testing::Values(Builtin{"builtin:box", {1, 1, 1}, true}, Builtin{"builtin:sphere", {1, 1, 1}, true},
                                           Builtin{"builtin:sphere-low", {1, 1, 1}, true},
                                           Builtin{"builtin:cylinder", {1, 1, 1}, true},
                                           Builtin{"builtin:capsule", {1, 2, 1}, true}, Builtin{"builtin:plane", {1, 1, 0}, false},
                                           Builtin{"builtin:strip", {1, 0, 0.2f}, false}));

TEST(MeshBuilders, PlaneFacesTheCameraAndTheStripsTopEdgeComesFirst) {
  // 4 by 2 cells share their corners: 5 * 3 = 15 vertices, and 4 * 2 * 2 = 16 triangles.
  const Mesh plane = MakePlaneGrid({2, 1}, 4, 2);
  EXPECT_EQ(plane.VertexCount(), 15u);
  EXPECT_EQ(plane.TriangleCount(), 16u);
  for (std::size_t t = 0; t < plane.indices.size(); t += 3) {
    const glm::vec3 face = glm::cross(plane.positions[plane.indices[t + 1]] - plane.positions[plane.indices[t]],
                                      plane.positions[plane.indices[t + 2]] - plane.positions[plane.indices[t]]);
    EXPECT_LT(face.z, 0.0f);  // towards the viewer at -z
  }
  // 10 segments have 11 columns of two vertices each, 22 in all.
  const Mesh strip = MakeStrip(2.0f, 0.5f, 10);
  ASSERT_EQ(strip.VertexCount(), 22u);
  for (int i = 0; i <= 10; ++i) {
    // The first 11 vertices are the edge at z = 0.5 / 2, running from x = -1 (i = 0) to x = 1 (i =
    // 10) in steps of 2 / 10.
    EXPECT_FLOAT_EQ(strip.positions[static_cast<std::size_t>(i)].z, 0.25f);
    EXPECT_NEAR(strip.positions[static_cast<std::size_t>(i)].x, -1.0f + 0.2f * static_cast<float>(i), 1e-5f);
  }
}

TEST(MeshEditing, RecalculatedNormalsAndBoundsFollowMovedVertices) {
  // 3 by 3 vertices one unit apart, so index 4 is the centre and index 0 a corner.
  Mesh m = MakePlaneGrid({2, 2}, 2, 2);
  const std::uint32_t before = m.Version();
  // Lift the centre vertex towards the viewer into a tent.
  m.positions[4].z = -1.0f;
  m.RecalculateNormals();
  m.RecalculateBounds();
  // Writing to an element of positions cannot raise the version by itself; the recalculations have
  // to do it.
  EXPECT_GT(m.Version(), before);
  ExpectNear(m.bounds.Min(), {-1, -1, -1}, "min");
  ExpectNear(m.bounds.Max(), {1, 1, 0}, "max");
  // The slopes around the apex balance, so their sideways parts cancel and only the direction to
  // the viewer is left.
  ExpectNear(m.normals[4], {0, 0, -1}, "apex");
  // The corner (-1,-1) touches one tent face, sloping up towards the centre.
  EXPECT_LT(m.normals[0].x, 0.0f);
  // With the corner cell split along its diagonal to the apex, its two triangles have the normals
  // (-1, 0, -1) and (0, -1, -1), which add up to three negative components.
  EXPECT_LT(m.normals[0].y, 0.0f);
  EXPECT_LT(m.normals[0].z, 0.0f);
  EXPECT_NEAR(glm::length(m.normals[0]), 1.0f, 1e-5f);
  // Copies are new meshes (own GPU buffers); the source key does not travel with edits.
  Mesh copy = m;
  EXPECT_NE(copy.Id(), m.Id());
}

TEST(MeshEditing, ValidateNamesTheBrokenArray) {
  Mesh m = MakeBox();
  m.name = "crate";
  m.uvs.pop_back();
  EXPECT_NE(m.Validate().error().message.find("crate"), std::string::npos);
  // A fresh box, so that the missing uv from above cannot be the error reported next.
  m = MakeBox();
  m.indices.push_back(999);
  // Two valid indices fill up the triangle: the count stays a multiple of three and 999 is the
  // only thing wrong.
  m.indices.push_back(0);
  m.indices.push_back(1);
  EXPECT_NE(m.Validate().error().message.find("index 999"), std::string::npos);
}

struct ForeignBoneWeight {
  std::array<int, 4> boneIndex{};
  std::array<float, 4> weight{};
};
// Has no relation to Mesh by type; the members only carry matching names. The test leaves colors
// empty.
struct ForeignMesh {  // the shape of the metaball builders' output
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec4> colors;
  std::vector<ForeignBoneWeight> boneWeights;
  std::vector<glm::mat4> bindPoses;
  std::vector<std::uint32_t> indices;
};

TEST(MeshAdoption, MovesTheArraysWithoutCopyingVertices) {
  ForeignMesh source;
  source.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  source.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  source.uvs = {{0, 0}, {1, 0}, {0, 1}};
  // This order gives the cross product (0, 1, 0) x (1, 0, 0) = (0, 0, -1), in agreement with the
  // normals.
  source.indices = {0, 2, 1};
  source.boneWeights = {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}};
  source.bindPoses = {glm::mat4(1.0f), glm::mat4(1.0f)};
  // Taken before the move: a moved vector hands over its storage, so equal addresses afterwards
  // prove that nothing was copied.
  const glm::vec3* positions = source.positions.data();
  const std::uint32_t* indices = source.indices.data();
  const Mesh mesh = Mesh::Adopt(std::move(source));
  EXPECT_EQ(mesh.positions.data(), positions);
  EXPECT_EQ(mesh.indices.data(), indices);
  EXPECT_EQ(mesh.boneWeights[2].boneIndex[1], 1);
  EXPECT_FLOAT_EQ(mesh.boneWeights[2].weight[1], 0.5f);
  // The source has no bounds, so adoption must have computed them from the positions.
  ExpectNear(mesh.bounds.Max(), {1, 1, 0}, "bounds");
  EXPECT_TRUE(mesh.Validate());
}

TEST(GltfLoading, TheMembraneHasItsSkinAndNamedBlendShapes) {
  const auto file = std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "assets/meshes/membrane.gltf";
  Result<Mesh> loaded = LoadGltfMesh(file, "meshes/membrane.gltf");
  ASSERT_TRUE(loaded) << loaded.error().message;
  const Mesh& m = *loaded;
  EXPECT_EQ(m.VertexCount(), 429u);
  EXPECT_EQ(m.TriangleCount(), 768u);
  ASSERT_EQ(m.blendShapes.size(), 2u);
  // Shapes are found by name, but weights are set by index, so this order matters to callers: 1 is
  // the stretch.
  EXPECT_EQ(m.BlendShapeIndex("stretch"), 1);
  EXPECT_EQ(m.BlendShapeIndex("bulge"), 0);
  // The order must match the bind poses, as vertices refer to bones by index.
  EXPECT_EQ(m.boneNames, (std::vector<std::string>{"Bone_L", "Bone_M", "Bone_R"}));
  ASSERT_EQ(m.bindPoses.size(), 3u);
  // glm matrices are stored by column, so [3] is the translation.
  ExpectNear(glm::vec3(m.bindPoses[0][3]), {2, 0, 0}, "left bone's bind pose moves x = -2 to its origin");
  ASSERT_EQ(m.boneWeights.size(), m.VertexCount());
  ExpectNear(m.bounds.Size(), {4, 0.32f, 0.32f}, "a 4 m band of 0.16 m radius");
  // The right-handed file reads with outward winding here.
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    // Mirroring the positions without also swapping the index order would turn this sign negative.
    ASSERT_GT(glm::dot(glm::cross(b - a, c - a), m.normals[m.indices[t]]), 0.0f) << "triangle " << t / 3;
  }
}

TEST(GltfLoading, BadFilesAreRefusedWithTheirName) {
  const auto data = std::filesystem::path(GRAVFLOW_TEST_DATA_DIR);
  Result<Mesh> missing = LoadGltfMesh(data / "none.gltf", "none.gltf");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("none.gltf: cannot open"), std::string::npos);
  Result<Mesh> notGltf = LoadGltfMesh(data / "probe.json", "probe.json");
  ASSERT_FALSE(notGltf);
  EXPECT_NE(notGltf.error().message.find("probe.json"), std::string::npos);

  // What the file refers to is read with the same limits, and deep JSON never reaches the
  // glTF library's recursive reading of "extras".
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gravflow-gltf-" + std::to_string(::getpid()));
  // A folder under the name of a buffer file, for the first case. The process id in the parent's
  // name keeps concurrent runs apart.
  std::filesystem::create_directories(dir / "folder.bin");
  const std::string asset = R"("asset": {"version": "2.0"})";
  // Each text is a whole glTF file, and the message need only be part of the error.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{" + asset + R"(, "buffers": [{"uri": "folder.bin", "byteLength": 4}]})", "folder.bin: is a folder, not a file"},
      {"{" + asset + R"(, "extras": )" + std::string(20000, '[') + std::string(20000, ']') + "}",
       "m.gltf: JSON nested deeper than 128 levels"},
      // Found by fuzzing: accessors naming views or buffers that are not there, or more
      // elements than any buffer holds, were read past the end of the file's arrays.
      {"{" + asset + R"(, "accessors": [{"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC3"}],)"
           R"( "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
       "m.gltf: malformed POSITION accessor"},
      {"{" + asset + R"(, "accessors": [{"componentType": 5126, "count": 1000000000000, "type": "VEC3"}],)"
           R"( "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})",
       "m.gltf: malformed POSITION accessor"},
  };
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load. Opening it again replaces the previous case.
    std::ofstream(dir / "m.gltf") << c.text;
    Result<Mesh> refused = LoadGltfMesh(dir / "m.gltf", "m.gltf");
    ASSERT_FALSE(refused) << c.message;
    EXPECT_NE(refused.error().message.find(c.message), std::string::npos) << refused.error().message;
  }
  std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------ skinning

struct BakeCase {
  const char* name;
  // The bones are not children of the renderer, so moving it shifts the expected vertices the
  // other way: (0, 1, 0.5) - (1, 0, 2) = (-1, 1, -1.5).
  glm::vec3 rendererPosition;
  glm::vec3 expected[3];
};

class SkinnedBake : public ::testing::TestWithParam<BakeCase> {};

TEST_P(SkinnedBake, MatchesHandComputedVertices) {
  // Registry and log are declared before the scene that is given them, and so are destroyed after
  // it.
  ComponentRegistry registry;
  RegisterRenderComponents(registry);
  Log log;
  Scene scene(registry, log, "");
  // Three vertices: v0 on bone 0, v1 half and half, v2 on bone 1; blend
  // shape 0 pushes v0 by (0, 0, 1).
  auto mesh = std::make_shared<Mesh>();
  mesh->positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh->normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh->indices = {0, 1, 2};
  mesh->boneWeights = {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}};
  // Bone 0 was bound at the origin, bone 1 at (0, 2, 0).
  mesh->bindPoses = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {0, -2, 0})};
  mesh->blendShapes = {{"push", {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}, {}}};

  SceneObject& bone0 = scene.CreateObject("Bone0");
  SceneObject& bone1 = scene.CreateObject("Bone1");
  // Posed: bone 0 turned 90 degrees about z (x -> y), bone 1 moved to (3, 2, 0).
  bone0.GetTransform().SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
  bone1.GetTransform().SetLocalPosition({3, 2, 0});
  SceneObject& body = scene.CreateObject("Body");
  body.GetTransform().SetLocalPosition(GetParam().rendererPosition);
  auto& skinned = body.AddComponent<SkinnedRenderer>();
  skinned.SetMesh(mesh);
  // In the order of bindPoses: boneIndex 1 in a vertex means the second entry here.
  skinned.bones = {&bone0.GetTransform(), &bone1.GetTransform()};
  skinned.SetBlendShapeWeight(0, 0.5f);

  Mesh baked;
  skinned.BakeMesh(baked);
  ASSERT_EQ(baked.VertexCount(), 3u);
  // The pose and shapes are already in the baked vertices; keeping this data would allow them to
  // be applied twice.
  EXPECT_TRUE(baked.bindPoses.empty());
  EXPECT_TRUE(baked.blendShapes.empty());
  for (int i = 0; i < 3; ++i) ExpectNear(baked.positions[static_cast<std::size_t>(i)], GetParam().expected[i], GetParam().name);
  // The same in both cases, as a normal turns with the bone but ignores where the renderer stands.
  ExpectNear(baked.normals[0], {0, 1, 0}, "bone 0 turns v0's normal with it");
  // The bake is a snapshot: moving the bone later changes the next bake only.
  bone1.GetTransform().SetLocalPosition({0, 2, 0});
  // v2 hangs wholly on the moved bone, so it would show the change first: at the origin, 3 in x
  // would become 0.
  ExpectNear(baked.positions[2], GetParam().expected[2], "snapshot");
}

// v0: (1,0,0) + 0.5 (0,0,1) turned by bone 0 -> (0, 1, 0.5).
// v1: bone 0 gives (-1, 0, 0), bone 1 gives (0, 1, 0) - (0, 2, 0) + (3, 2, 0) = (3, 1, 0); half each: (1, 0.5, 0).
// v2: (0, 0, 1) through bone 1 -> (3, 0, 1). The bake is in the renderer's local space.
INSTANTIATE_TEST_SUITE_P(Poses, SkinnedBake,
                         ::testing::Values(BakeCase{"at the origin", {0, 0, 0}, {{0, 1, 0.5f}, {1, 0.5f, 0}, {3, 0, 1}}},
                                           BakeCase{"moved renderer", {1, 0, 2}, {{-1, 1, -1.5f}, {0, 0.5f, -2}, {2, 0, -1}}}));

TEST(SkinnedRendererTest, BindsBonesByTheMeshsNamesAndRefusesUnknownShapes) {
  ComponentRegistry registry;
  RegisterRenderComponents(registry);
  Log log;
  LogCapture capture(log);
  Scene scene(registry, log, std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "assets");
  SceneObject& root = scene.CreateObject("Gate");
  SceneObject& m = scene.CreateObject("Bone_M", &root);
  // The side bones stand 2 m from the middle, where the mesh was bound, so each bone's transform
  // undoes its bind pose.
  scene.CreateObject("Bone_L", &m).GetTransform().SetLocalPosition({-2, 0, 0});
  scene.CreateObject("Bone_R", &m).GetTransform().SetLocalPosition({2, 0, 0});
  Result<Mesh> loaded = LoadGltfMesh(std::filesystem::path(GRAVFLOW_SOURCE_DIR) / "assets/meshes/membrane.gltf", "membrane");
  ASSERT_TRUE(loaded);
  SceneObject& holder = scene.CreateObject("Membrane", &root);
  // Inactive while it is put together, so that mesh and root bone are set before the hook looks
  // for the bones.
  holder.SetActive(false);
  auto& skinned = holder.AddComponent<SkinnedRenderer>();
  skinned.SetMesh(std::make_shared<const Mesh>(std::move(*loaded)));
  skinned.rootBone = &m.GetTransform();
  holder.SetActive(true);  // creation hook binds the bones
  ASSERT_EQ(skinned.bones.size(), 3u);
  // Bones follow the mesh's list of names, not the hierarchy: Bone_L comes first although Bone_M
  // is its parent.
  EXPECT_EQ(&skinned.bones[0]->Object(), m.FindChild("Bone_L"));
  Mesh rest;
  skinned.BakeMesh(rest);
  ExpectNear(rest.bounds.Size(), skinned.mesh->bounds.Size(), "bones at their bind poses leave the mesh as it is");
  // The membrane has shapes 0 and 1 only; an index out of range is logged as an error.
  skinned.SetBlendShapeWeight(5, 1.0f);
  EXPECT_TRUE(capture.HasError("no blend shape 5"));
}

}  // namespace
}  // namespace engine
