#pragma once
// Mesh files: glTF 2.0 (.gltf with embedded or side buffers, .glb) through tinygltf.

#include <filesystem>
#include <string>

#include "engine/core/Result.h"
#include "engine/render/Mesh.h"

namespace engine {

/// Loads the first mesh of a glTF file (all its triangle primitives merged):
/// positions, normals (recalculated when absent), first uv set, vertex colours,
/// the first skin's joints (bone names and bind poses) with JOINTS_0/WEIGHTS_0,
/// and morph targets as blend shapes (names from the mesh's "targetNames" extras).
/// glTF is right-handed; positions, normals and bind poses are mirrored in z
/// and triangles reversed so the mesh reads the same in this left-handed world.
/// `name` is used in messages and as the mesh's name and source key.
[[nodiscard]] Result<Mesh> LoadGltfMesh(const std::filesystem::path& file, const std::string& name);

}  // namespace engine
