// A mesh file as a designer hands it to the game: the first byte picks binary glTF (.glb)
// or glTF text (.gltf), the rest is the file.

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "engine/render/MeshIo.h"

GRAVFLOW_FUZZ_TARGET(mesh) {
  if (size == 0) return 0;
  static const fuzz::ScratchFile glb("mesh.glb"), gltf("mesh.gltf");
  const fuzz::ScratchFile& file = data[0] % 2 == 0 ? gltf : glb;
  file.Write(fuzz::Text(data + 1, size - 1));
  engine::Result<engine::Mesh> mesh = engine::LoadGltfMesh(file.Path(), "mesh");
  if (!mesh) return 0;
  for (std::uint32_t index : mesh->indices) FUZZ_CHECK(index < mesh->VertexCount());
  FUZZ_CHECK(mesh->normals.empty() || mesh->normals.size() == mesh->VertexCount());
  return 0;
}
