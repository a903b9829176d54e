#pragma once
// Writing a built mesh: Wavefront OBJ, binary PLY, glTF 2.0 (.glb or .gltf with the buffer
// embedded) and a JSON dump whose numbers read back bit for bit.

#include <metaball/Mesh.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace metaball_mesh {

enum class MeshFormat { Obj, Ply, Glb, Gltf, Json };

/// The format for an output path by its extension (case-insensitive), or none.
[[nodiscard]] std::optional<MeshFormat> FormatForPath(const std::string& path);

/// A failure to write the output: the tool prints the message and exits with code 1.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// One joint of a glTF skin: bone k of the mesh's bone weights is joints[k].
struct Joint {
  std::string name;
  int parent = -1;                                 ///< index of the parent joint; -1: top
  glm::vec3 translation{0.0f};                     ///< relative to the parent (or mesh space)
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};      ///< relative to the parent (or mesh space)
  glm::mat4 inverseBind{1.0f};                     ///< mesh space -> joint space at bind time
};

/// Joints standing loose in mesh space at `positions`, unrotated, one per bone.
[[nodiscard]] std::vector<Joint> JointsAt(const std::vector<glm::vec3>& positions);

/// Writes `mesh` to `path` in `format`, through a temporary file renamed at the end, so that
/// a failed write leaves no file behind. `joints` (one per bone, parents before children,
/// used only for glTF) make the skin of a mesh with bone weights: a node hierarchy below a
/// "bones" node at the mesh's origin. Throws WriteError when the file cannot be written,
/// and for glTF when a skinned mesh breaks the format's rules (a vertex without weights
/// summing to 1, an influence of a bone beyond the joints).
void WriteMesh(const metaball::Mesh& mesh, const std::string& path, MeshFormat format,
               const std::vector<Joint>& joints);

}  // namespace metaball_mesh
