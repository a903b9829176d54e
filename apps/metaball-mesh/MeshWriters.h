#pragma once
// Writing a built mesh: Wavefront OBJ, binary PLY, glTF 2.0 (.glb or .gltf with the buffer
// embedded) and a JSON dump whose numbers read back bit for bit.

#include <metaball/Mesh.h>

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

/// Writes `mesh` to `path` in `format`, through a temporary file renamed at the end, so that
/// a failed write leaves no file behind. `bonePositions` (one per bone, used only for glTF
/// skins) places the joints of a mesh with bone weights.
void WriteMesh(const metaball::Mesh& mesh, const std::string& path, MeshFormat format,
               const std::vector<glm::vec3>& bonePositions);

}  // namespace metaball_mesh
