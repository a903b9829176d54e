// Builds the surface of two metaballs and prints its size.
#include <metaball/MetaballBuilder.h>

#include <cstdio>
#include <vector>

int main() {
  using metaball::MetaballBuilder;
  std::vector<MetaballBuilder::MetaballPointInfo> balls(2);
  balls[0].center = {-0.3f, 0.0f, 0.0f};
  balls[0].radius = 0.6f;
  balls[1].center = {0.3f, 0.0f, 0.0f};
  balls[1].radius = 0.6f;

  metaball::Mesh mesh;
  const auto refusal = MetaballBuilder::Instance().BuildMetaballMesh(
      mesh, /*center=*/{0, 0, 0}, /*extent=*/{1, 1, 1}, /*cellSize=*/0.05f, balls,
      /*powerThreshold=*/0.2f, /*bReverse=*/false, /*uDir=*/{1, 0, 0}, /*vDir=*/{0, 1, 0},
      /*uvOffset=*/{0, 0, 0}, /*withSkin=*/false, /*withColor=*/false);
  if (refusal) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return 1;
  }
  std::printf("%zu vertices, %zu triangles\n", mesh.VertexCount(), mesh.TriangleCount());
  return mesh.TriangleCount() > 0 ? 0 : 1;
}
