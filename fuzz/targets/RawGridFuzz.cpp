// A raw density grid: four lines with the values of --dims, --origin, --spacing and
// --threshold, then the float32 values of the file.

#include <metaball/MetaballBuilder.h>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InputFiles.h"

namespace {

// Takes the text up to the next newline off the front of `rest`.
std::string Line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string line(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

}  // namespace

GRAVFLOW_FUZZ_TARGET(raw_grid) {
  static const fuzz::ScratchFile file("grid.f32");
  std::string_view rest = fuzz::Text(data, size);
  metaball_mesh::RawGridOptions options;
  options.dims = Line(rest);
  options.origin = Line(rest);
  options.spacing = Line(rest);
  options.threshold = Line(rest);
  options.file = file.Write(rest).string();
  try {
    metaball_mesh::GridInput in = metaball_mesh::ReadRawGrid(options);
    FUZZ_CHECK(in.powers.size() == static_cast<std::size_t>(in.countX) * in.countY * in.countZ);
    FUZZ_CHECK(in.axes && in.axes->x.size() == static_cast<std::size_t>(in.countX) &&
               in.axes->y.size() == static_cast<std::size_t>(in.countY) &&
               in.axes->z.size() == static_cast<std::size_t>(in.countZ));
    const metaball::Mesh mesh = metaball::MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        *in.axes, in.powers, in.reverse, in.threshold, in.uv.uDir, in.uv.vDir, in.uv.uvOffset);
    for (std::uint32_t index : mesh.indices) FUZZ_CHECK(index < mesh.VertexCount());
  } catch (const metaball_mesh::InputError&) {
  }
  return 0;
}
