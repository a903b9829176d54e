// The mesh tool's JSON inputs: the first byte picks a ball set or a density grid, the
// rest is the file. What reads is built when its grid is small.

#include <metaball/MetaballBuilder.h>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InputFiles.h"

namespace {

using metaball::MetaballBuilder;

constexpr std::int64_t kMaxBuiltPoints = 1 << 15;  // keeps every input fast

void BuildBalls(std::string_view text) {
  const metaball_mesh::BallsInput in = metaball_mesh::ReadBallsText(text, "balls.json");
  const float cellSize = in.cellSize.value_or(0.1f);
  const MetaballBuilder::SampleGrid grid = MetaballBuilder::LayOutSampleGrid(in.center, in.extent, cellSize);
  if (!grid.ok() || grid.PointCount() > kMaxBuiltPoints) return;
  metaball::Mesh mesh;
  (void)MetaballBuilder::Instance().BuildMetaballMesh(mesh, in.center, in.extent, cellSize, in.points,
                                                       in.threshold, in.reverse, in.uv.uDir, in.uv.vDir,
                                                       in.uv.uvOffset, in.skin, in.color);
  for (std::uint32_t index : mesh.indices) FUZZ_CHECK(index < mesh.VertexCount());
}

void BuildGrid(std::string_view text) {
  metaball_mesh::GridInput in = metaball_mesh::ReadGridText(text, "grid.json");
  FUZZ_CHECK(in.positions.size() == in.powers.size());
  const metaball::Mesh mesh = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      in.countX, in.countY, in.countZ, in.positions, in.powers, in.reverse, in.threshold, in.uv.uDir,
      in.uv.vDir, in.uv.uvOffset);
  for (std::uint32_t index : mesh.indices) FUZZ_CHECK(index < mesh.VertexCount());
}

}  // namespace

GRAVFLOW_FUZZ_TARGET(mesh_inputs) {
  if (size == 0) return 0;
  static const bool quiet = [] {
    MetaballBuilder::Instance().SetErrorSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::string_view text = fuzz::Text(data + 1, size - 1);
  try {
    if (data[0] % 2 == 0) BuildBalls(text);
    else BuildGrid(text);
  } catch (const metaball_mesh::InputError&) {
    // a refusal with its message is the right answer to a bad file
  }
  return 0;
}
