// metaball-mesh: builds meshes with the metaball library from the command line.
//
//   metaball-mesh table
//   metaball-mesh balls IN.json -o OUT [--stats]
//   metaball-mesh grid IN.json -o OUT [--stats]
//   metaball-mesh grid --raw FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A
//                 --threshold T [--reverse] -o OUT [--stats]
//
// Exit codes: 0 done; 1 the output could not be written; 2 bad input (the message names
// the file and field); 3 the builder refused the build (its message). Nothing is written
// unless the build succeeds.

#include <metaball/CubePatterns.h>
#include <metaball/MetaballBuilder.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "InputFiles.h"
#include "MeshWriters.h"

namespace metaball_mesh {
namespace {

using metaball::Mesh;
using metaball::MetaballBuilder;

constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;
constexpr int kRefused = 3;

constexpr const char* kUsage =
    "usage:\n"
    "  metaball-mesh table\n"
    "      the 256 cube pattern entries: mask, primitive, exchanged (0/1),\n"
    "      alternative list (0/1), edge numbers\n"
    "  metaball-mesh balls IN.json -o OUT [--stats]\n"
    "  metaball-mesh grid IN.json -o OUT [--stats]\n"
    "  metaball-mesh grid --raw FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A\n"
    "                --threshold T [--reverse] -o OUT [--stats]\n"
    "OUT ends in .obj, .ply (binary), .glb, .gltf or .json. --stats prints the grid size,\n"
    "the vertex and triangle counts and the build time. Exit codes: 1 output not written,\n"
    "2 bad input, 3 the builder refused.\n";

struct Options {
  std::string command;
  std::string input;
  std::string output;
  bool stats = false;
  bool reverse = false;
  RawGridOptions raw;
};

Options ParseArguments(int argc, char** argv) {
  Options o;
  if (argc < 2) throw InputError(std::string("missing command\n") + kUsage);
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw InputError(arg + ": missing value");
      return argv[++i];
    };
    if (arg == "-o") {
      o.output = value();
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--reverse") {
      o.reverse = true;
    } else if (arg == "--raw") {
      o.raw.file = value();
    } else if (arg == "--dims") {
      o.raw.dims = value();
    } else if (arg == "--origin") {
      o.raw.origin = value();
    } else if (arg == "--spacing") {
      o.raw.spacing = value();
    } else if (arg == "--threshold") {
      o.raw.threshold = value();
    } else if (!arg.empty() && arg[0] == '-') {
      throw InputError("unknown option '" + arg + "'\n" + kUsage);
    } else if (o.input.empty()) {
      o.input = arg;
    } else {
      throw InputError("unexpected argument '" + arg + "'");
    }
  }
  return o;
}

int PrintTable() {
  for (int mask = 0; mask < 256; ++mask) {
    const MetaballBuilder::MB3DCubePattern& entry = MetaballBuilder::__cubePatterns[mask];
    const MetaballBuilder::MB3DPatternMatchingInfo& info = entry.MatchingInfo;
    const bool alternative =
        info.bFlipInOut &&
        MetaballBuilder::__primitivePatterns[info.PrimaryPatternIndex].IndexCountAlter() > 0;
    std::printf("%d %d %d %d", mask, info.PrimaryPatternIndex, info.bFlipInOut ? 1 : 0,
                alternative ? 1 : 0);
    for (int k = 0; k < entry.IndexCount(); ++k) std::printf(" %d", entry.IndexBuf[k]);
    std::printf("\n");
  }
  return 0;
}

void PrintStats(int nx, int ny, int nz, const Mesh& mesh, double milliseconds) {
  std::printf("grid %dx%dx%d\nvertices %zu\ntriangles %zu\nbuild %.3f ms\n", nx, ny, nz,
              mesh.VertexCount(), mesh.TriangleCount(), milliseconds);
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The output format, checked before any work is done.
std::optional<MeshFormat> OutputFormat(const Options& o) {
  if (o.output.empty()) {
    if (!o.stats) throw InputError("-o OUT: missing (or give --stats to only measure)");
    return std::nullopt;
  }
  const std::optional<MeshFormat> format = FormatForPath(o.output);
  if (!format) {
    throw InputError("-o " + o.output +
                     ": unknown output format (use .obj, .ply, .glb, .gltf or .json)");
  }
  return format;
}

int RunBalls(const Options& o) {
  if (o.input.empty()) throw InputError("balls: missing IN.json");
  if (!o.raw.file.empty() || o.reverse)
    throw InputError("balls: --raw and --reverse belong to grid");
  const std::optional<MeshFormat> format = OutputFormat(o);
  const BallsInput in = ReadBallsFile(o.input);
  if (in.skin && (format == MeshFormat::Glb || format == MeshFormat::Gltf) &&
      in.points.size() > 65536) {
    throw InputError(o.input + ": points: " + std::to_string(in.points.size()) +
                     " balls, but glTF joints hold at most 65536 bones");
  }

  float cellSize = in.cellSize.value_or(0.0f);
  if (in.sizing) {
    const MetaballBuilder::GridSizing sizing = MetaballBuilder::ApplyGridSizingRule(
        2.0f * in.extent, cellSize, in.autoQuality.has_value(), in.autoQuality.value_or(0.0f));
    if (!sizing.ok()) {
      std::fprintf(stderr, "%s\n", sizing.message->c_str());
      return kRefused;
    }
    cellSize = sizing.cellSize;
  }

  Mesh mesh;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::string> refusal = MetaballBuilder::Instance().BuildMetaballMesh(
      mesh, in.center, in.extent, cellSize, in.points, in.threshold, in.reverse, in.uv.uDir,
      in.uv.vDir, in.uv.uvOffset, in.skin, in.color);
  const double milliseconds = Since(start);
  if (refusal) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kRefused;
  }
  if (format) {
    std::vector<glm::vec3> bones;
    for (const auto& p : in.points) bones.push_back(p.center);
    WriteMesh(mesh, o.output, *format, bones);
  }
  if (o.stats) {
    const MetaballBuilder::SampleGrid grid =
        MetaballBuilder::LayOutSampleGrid(in.center, in.extent, cellSize);
    PrintStats(grid.countX, grid.countY, grid.countZ, mesh, milliseconds);
  }
  return 0;
}

int RunGrid(const Options& o) {
  const bool raw = !o.raw.file.empty();
  if (raw == !o.input.empty()) throw InputError("grid: give either IN.json or --raw FILE.f32");
  if (!raw && (o.reverse || !o.raw.dims.empty() || !o.raw.origin.empty() ||
               !o.raw.spacing.empty() || !o.raw.threshold.empty())) {
    throw InputError(
        "grid: --dims, --origin, --spacing, --threshold and --reverse belong to --raw");
  }
  const std::optional<MeshFormat> format = OutputFormat(o);
  GridInput in = raw ? ReadRawGrid(o.raw) : ReadGridFile(o.input);
  if (raw) in.reverse = o.reverse;

  const auto start = std::chrono::steady_clock::now();
  const Mesh mesh = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      in.countX, in.countY, in.countZ, in.positions, in.powers, in.reverse, in.threshold,
      in.uv.uDir, in.uv.vDir, in.uv.uvOffset);
  const double milliseconds = Since(start);
  if (format) WriteMesh(mesh, o.output, *format, {});
  if (o.stats) PrintStats(in.countX, in.countY, in.countZ, mesh, milliseconds);
  return 0;
}

int Run(int argc, char** argv) {
  try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const Options o = ParseArguments(argc, argv);
    if (o.command == "table") {
      if (argc != 2) throw InputError("table: takes no arguments");
      return PrintTable();
    }
    if (o.command == "balls") return RunBalls(o);
    if (o.command == "grid") return RunGrid(o);
    throw InputError("unknown command '" + o.command + "'\n" + kUsage);
  } catch (const InputError& e) {
    std::fprintf(stderr, "metaball-mesh: %s\n", e.what());
    return kBadInput;
  } catch (const WriteError& e) {
    std::fprintf(stderr, "metaball-mesh: %s\n", e.what());
    return kWriteFailed;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "metaball-mesh: out of memory\n");
    return kRefused;
  }
}

}  // namespace
}  // namespace metaball_mesh

int main(int argc, char** argv) {
  return metaball_mesh::Run(argc, argv);
}
