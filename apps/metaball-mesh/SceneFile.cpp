/*
 * Runs a scene file without rendering and takes out the mesh that its single mesh creator builds.
 * A file that cannot be used leaves as a thrown InputError, while a build that fails comes back as
 * refusal text in the result. The order matters: load, one frame, build, a second frame, then
 * reading the error text and the mesh. The scene lives only inside the build function, so the mesh
 * and joints are copied out before it ends.
 */
#include "SceneFile.h"

#include <cstdio>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "InputFiles.h"
#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "metaball/scene/MetaballComponents.h"
#include "metaball/scene/SculptFile.h"

namespace metaball_mesh {

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 60.0f;
// Error lines that start with this text are held back from stderr, because the build's message
// already reaches the user as the refusal.
constexpr const char* kBuildPrefix = "MetaballError : ";

// The registry is filled on the first call and shared by later ones, so the component types are
// registered once per process.
const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterPhysicsComponents(r);
    engine::RegisterRenderComponents(r);
    engine::RegisterUiComponents(r);
    metaball::RegisterMetaballComponents(r);
    return r;
  }();
  return registry;
}

metaball::Mesh ToLibraryMesh(const engine::Mesh& m) {
  metaball::Mesh out;
  out.positions = m.positions;
  out.normals = m.normals;
  out.uvs = m.uvs;
  out.colors = m.colors;
  out.boneWeights.reserve(m.boneWeights.size());
  // The two bone weight types are separate structs, so the entries are converted one at a time, in
  // order.
  for (const engine::BoneWeight& w : m.boneWeights) {
    metaball::BoneWeight b;
    b.boneIndex = w.boneIndex;
    b.weight = w.weight;
    out.boneWeights.push_back(b);
  }
  out.bindPoses = m.bindPoses;
  out.indices = m.indices;
  return out;
}

// The joints of a skinned seed: its renderer's bones, each posed relative to its parent
// bone, or to the renderer's object (the mesh's space) when its parent is no bone.
std::vector<Joint> SkinJoints(const engine::SkinnedRenderer& renderer, const engine::Mesh& mesh) {
  std::vector<Joint> joints;
  const glm::mat4 toMesh = renderer.GetTransform().WorldToLocal();
  for (std::size_t k = 0; k < renderer.bones.size(); ++k) {
    const engine::Transform* bone = renderer.bones[k];
    Joint joint;
    // An empty bone slot still gets a default joint. Skipping it would shift the later joints, and
    // bone indices in the weights would then point at the wrong ones.
    if (bone == nullptr) {
      joints.push_back(joint);
      continue;
    }
    joint.name = bone->Object().Name();
    glm::mat4 local = toMesh * bone->LocalToWorld();
    // Only earlier bones are searched, which keeps parents before children as WriteMesh requires.
    // Without a match the joint stays at the top with its mesh space pose. The null test keeps a
    // bone with a null parent from matching an empty slot.
    for (std::size_t p = 0; p < k; ++p) {
      if (renderer.bones[p] != nullptr && renderer.bones[p] == bone->Parent()) {
        joint.parent = static_cast<int>(p);
        local = glm::translate(glm::mat4(1.0f), bone->LocalPosition()) *
                glm::mat4_cast(bone->LocalRotation());
        break;
      }
    }
    joint.translation = glm::vec3(local[3]);
    joint.rotation = glm::normalize(glm::quat_cast(glm::mat3(local)));
    // Without a stored bind pose, the bone's present pose serves as the bind pose, taken in mesh
    // space even when the joint has a parent.
    joint.inverseBind = k < mesh.bindPoses.size() ? mesh.bindPoses[k] : glm::inverse(toMesh * bone->LocalToWorld());
    joints.push_back(std::move(joint));
  }
  return joints;
}

}  // namespace

SceneMesh BuildSceneMesh(const std::string& file, const std::optional<std::string>& assetRoot,
                         const std::optional<std::string>& history) {
  std::error_code error;
  const fs::path path = fs::absolute(file, error);
  if (error || !fs::is_regular_file(path, error)) throw InputError(file + ": cannot open file");
  const fs::path root = assetRoot ? fs::absolute(*assetRoot, error) : path.parent_path();
  if (assetRoot && (error || !fs::is_directory(root, error)))
    throw InputError("--assets " + *assetRoot + ": not a folder");

  engine::Log log;
  std::vector<std::string> errors;
  // The list is declared before the scene and so outlives it, which leaves the sink a valid target
  // while the scene is torn down.
  log.SetSink([&](engine::LogChannel channel, std::string_view line) {
    if (channel == engine::LogChannel::Error) errors.emplace_back(line);
  });
  engine::Scene scene(Registry(), log, root);
  scene.SetRenderingEnabled(false);
  if (engine::Status loaded = scene.Load(path); !loaded) throw InputError(loaded.error().message);
  scene.Frame(kFrame);

  std::vector<metaball::ImplicitSurfaceMeshCreaterBase*> creators;
  scene.FindComponents(creators);
  if (creators.size() != 1) {
    std::string names;
    // Two creators A and B end the message with "found 2 (A, B)"; none ends it with "found 0".
    for (const auto* c : creators) names += (names.empty() ? "" : ", ") + c->Object().Name();
    throw InputError(file + ": objects: expected one StaticMetaballSeed, SkinnedMetaballSeed, "
                     "ImplicitSurface or IncrementalModeling, found " +
                     std::to_string(creators.size()) + (names.empty() ? "" : " (" + names + ")"));
  }
  metaball::ImplicitSurfaceMeshCreaterBase& creator = *creators.front();
  auto* sculpted = dynamic_cast<metaball::IncrementalModeling*>(&creator);
  if (history) {
    if (sculpted == nullptr) throw InputError("--history " + *history + ": " + file + " has no IncrementalModeling");
    engine::Result<metaball::SculptHistory> loaded = metaball::LoadSculptFile(*history);
    if (!loaded) throw InputError(loaded.error().message);
    // A sculpt file that cannot be loaded is bad input, but one that loads and is then turned down
    // by the model counts as a refusal.
    if (engine::Status applied = sculpted->LoadHistory(*loaded); !applied) {
      SceneMesh refused;
      refused.refusal = applied.error().message;
      return refused;
    }
  } else if (sculpted != nullptr) {
    std::vector<metaball::IMBrush*> brushes;
    scene.FindComponents(brushes);
    for (metaball::IMBrush* brush : brushes) brush->Draw();
    // Drawing may already have built the mesh, so a rebuild is needed only without brushes or when
    // the draws left no mesh.
    if (brushes.empty() || sculpted->GetMesh() == nullptr) sculpted->Rebuild();
  } else {
    creator.CreateMesh();
  }
  scene.Frame(kFrame);

  // Lines of the scene's error log other than the build's own message reach the user.
  for (const std::string& line : errors)
    if (line.rfind(kBuildPrefix, 0) != 0) std::fprintf(stderr, "%s\n", line.c_str());

  SceneMesh out;
  // The message is tested before the mesh, so a creator that reports an error never has its mesh
  // written.
  if (!creator.ErrorMessage().empty()) {
    out.refusal = creator.ErrorMessage();
    return out;
  }
  const engine::Mesh* mesh = creator.GetMesh();
  if (mesh == nullptr) {
    out.refusal = "the mesh creator built no mesh";
    return out;
  }
  out.mesh = ToLibraryMesh(*mesh);
  if (auto* skinned = dynamic_cast<metaball::SkinnedMetaballSeed*>(&creator);
      skinned != nullptr && skinned->skinnedMesh != nullptr) {
    out.joints = SkinJoints(*skinned->skinnedMesh, *mesh);
  }
  return out;
}

}  // namespace metaball_mesh
