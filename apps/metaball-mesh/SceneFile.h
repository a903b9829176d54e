#pragma once
// The `scene` command: a scene file run headless for a frame or two, and the mesh that its
// one mesh creator (a metaball seed or an IncrementalModeling) builds.

#include <metaball/Mesh.h>

#include <optional>
#include <string>
#include <vector>

#include "MeshWriters.h"

namespace metaball_mesh {

struct SceneMesh {
  metaball::Mesh mesh;
  std::vector<Joint> joints;           ///< the skeleton of a skinned seed, else empty
  std::optional<std::string> refusal;  ///< the creator's build message when it failed
};

/// Loads `file` (templates and other assets below `assetRoot`, by default the file's own
/// folder), runs a frame, lets every brush of an IncrementalModeling draw once (or, with
/// `history`, loads that sculpt file into it instead), builds the mesh of the scene's one
/// mesh creator and runs another frame. Throws InputError for a file that cannot be read or
/// loaded, for a scene without exactly one mesh creator and for a history without an
/// IncrementalModeling to build it.
[[nodiscard]] SceneMesh BuildSceneMesh(const std::string& file,
                                       const std::optional<std::string>& assetRoot,
                                       const std::optional<std::string>& history = std::nullopt);

}  // namespace metaball_mesh
