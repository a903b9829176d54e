// metaball-mesh: builds meshes with the metaball library from the command line.
//
//   metaball-mesh table
//   metaball-mesh balls IN.json -o OUT [--stats] [--repeat N]
//   metaball-mesh grid IN.json -o OUT [--stats] [--repeat N]
//   metaball-mesh grid --raw FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A
//                 --threshold T [--reverse] -o OUT [--stats] [--repeat N]
//   metaball-mesh cells --positions TEXT --radius R [cell options] -o OUT
//   metaball-mesh tree --expression TEXT --radius R [cell options] -o OUT
//   metaball-mesh scene FILE.json [--assets DIR] [--history SCULPT.json] -o OUT
//   (every command but table also takes --threads N)
//
// Exit codes: 0 done; 1 the output could not be written; 2 bad input (the message names
// the file and field); 3 the builder refused the build (its message). Nothing is written
// unless the build succeeds.

#include <metaball/CubePatterns.h>
#include <metaball/MetaballBuilder.h>

#include <metaball/MetaballCell.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "InputFiles.h"
#include "MeshWriters.h"
#include "SceneFile.h"

namespace metaball_mesh {
namespace {

using metaball::Mesh;
using metaball::MetaballBuilder;

constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;
// Also returned when memory runs out, not only when the builder turns a build down.
constexpr int kRefused = 3;

// Printed to stdout for --help and appended to the errors for a missing command, an unknown
// command and an unknown option. The defaults quoted for the cell options repeat the initial
// values in CellOptions, so change both together.
constexpr const char* kUsage =
    "usage:\n"
    "  metaball-mesh table\n"
    "      the 256 cube pattern entries: mask, primitive, exchanged (0/1),\n"
    "      alternative list (0/1), edge numbers\n"
    "  metaball-mesh balls IN.json -o OUT [--stats] [--repeat N]\n"
    "  metaball-mesh grid IN.json -o OUT [--stats] [--repeat N]\n"
    "  metaball-mesh grid --raw FILE.f32 --dims NX,NY,NZ --origin X,Y,Z --spacing A\n"
    "                --threshold T [--reverse] -o OUT [--stats] [--repeat N]\n"
    "  metaball-mesh cells --positions \"(x, y, z);...\" --radius R [cell options] -o OUT\n"
    "      a cluster of cells at the given positions, as a static mesh\n"
    "  metaball-mesh tree --expression \"(x, y, z);...\" --radius R [cell options] -o OUT\n"
    "      a cell tree (the first position is the root, the others its children), as a\n"
    "      skinned mesh; .glb and .gltf get the skeleton\n"
    "      cell options: --threshold T (0.15) --cell A (0.2) | --auto-quality Q, --color,\n"
    "      --reverse\n"
    "  metaball-mesh scene FILE.json [--assets DIR] [--history SCULPT.json] -o OUT\n"
    "      the mesh of the one seed or IncrementalModeling of a scene file (every brush\n"
    "      draws once); templates are found below DIR (default: the file's folder);\n"
    "      --history builds the IncrementalModeling from a saved sculpt instead\n"
    "OUT ends in .obj, .ply (binary), .glb, .gltf or .json. --stats prints the grid size,\n"
    "the vertex and triangle counts, the build time and the threads used; --repeat N builds\n"
    "N times and also prints the median time. --threads N (1 to 256) builds on N threads\n"
    "(default: this machine's cores). Exit codes: 1 output not written, 2 bad input, 3 the\n"
    "builder refused.\n";

// One set of options serves all commands. ParseArguments fills it without asking which command an
// option belongs to, and the Run functions turn down options that are not theirs. Most values stay
// as text until a command reads them, so an unset optional or an empty string means the option was
// not given.
struct Options {
  std::string command;
  std::string input;
  std::string output;
  bool stats = false;
  bool reverse = false;
  std::optional<int> threads;
  std::optional<int> repeat;
  // The threshold in here is shared: cells and tree read --threshold from it too.
  RawGridOptions raw;
  // cells and tree
  std::optional<std::string> positions, expression, radius, cell, autoQuality;
  bool color = false;
  // scene
  std::optional<std::string> assets, history;
};

// A whole number option in [lowest, highest].
int CountOption(const std::string& option, const std::string& text, int lowest, int highest) {
  int value = 0;
  // from_chars stops at the first character that does not fit, so comparing next with the end
  // rejects "8x" and "1.5". A number too large for int sets ec and gets the same message.
  const auto [next, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || next != text.data() + text.size() || value < lowest ||
      value > highest) {
    throw InputError(option + ": expected a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + " (got '" + text + "')");
  }
  return value;
}

// Takes the first argument as the command without checking it; Run does that later. The rest may
// come in any order, a repeated option keeps its last value, and a second plain argument is an
// error.
Options ParseArguments(int argc, char** argv) {
  Options o;
  if (argc < 2) throw InputError(std::string("missing command\n") + kUsage);
  o.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      // The next option is no value ("-1" is one, "-o" and "--x" are not).
      const std::string next = i + 1 < argc ? argv[i + 1] : "";
      if (i + 1 >= argc || next == "-o" || next.starts_with("--"))
        throw InputError(arg + ": missing value");
      // Moving i forward here uses up the value, so the loop does not read it again as an option
      // or as the input file.
      return argv[++i];
    };
    if (arg == "-o") {
      o.output = value();
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--reverse") {
      o.reverse = true;
    } else if (arg == "--threads") {
      o.threads = CountOption(arg, value(), 1, 256);
    } else if (arg == "--repeat") {
      o.repeat = CountOption(arg, value(), 1, 1000000);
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
    } else if (arg == "--positions") {
      o.positions = value();
    } else if (arg == "--expression") {
      o.expression = value();
    } else if (arg == "--radius") {
      o.radius = value();
    } else if (arg == "--cell") {
      o.cell = value();
    } else if (arg == "--auto-quality") {
      o.autoQuality = value();
    } else if (arg == "--color") {
      o.color = true;
    } else if (arg == "--assets") {
      o.assets = value();
    } else if (arg == "--history") {
      o.history = value();
    } else if (!arg.empty() && arg[0] == '-') {
      // A negative number such as "-1" lands here only when no option before it took it as its
      // value.
      throw InputError("unknown option '" + arg + "'\n" + kUsage);
    } else if (o.input.empty()) {
      o.input = arg;
    } else {
      throw InputError("unexpected argument '" + arg + "'");
    }
  }
  return o;
}

// Prints one line per cube mask from 0 to 255, with the edge numbers last because their count
// differs between entries.
int PrintTable() {
  for (int mask = 0; mask < 256; ++mask) {
    const MetaballBuilder::MB3DCubePattern& entry = MetaballBuilder::__cubePatterns[mask];
    const MetaballBuilder::MB3DPatternMatchingInfo& info = entry.MatchingInfo;
    // The flag needs both conditions: the entry is flipped and its primitive pattern has an
    // alternative index list. A flipped entry without such a list prints 0.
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

// The times of the builds of one command: the first, then the others of --repeat.
struct BuildTimes {
  std::vector<double> milliseconds;

  // Sorts a copy, so that the first entry of milliseconds stays the first build. An even count
  // averages the two middle times: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5. The list must not
  // be empty, which Repeat ensures by running at least once.
  [[nodiscard]] double Median() const {
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
  }
};

// The build line shows the first run alone, and the median line appears only when there was more
// than one. The grid size comes from the caller, since the mesh does not carry it.
void PrintStats(int nx, int ny, int nz, const Mesh& mesh, const BuildTimes& times) {
  std::printf("grid %dx%dx%d\nvertices %zu\ntriangles %zu\nbuild %.3f ms\n", nx, ny, nz,
              mesh.VertexCount(), mesh.TriangleCount(), times.milliseconds.front());
  if (times.milliseconds.size() > 1)
    std::printf("median of %zu builds %.3f ms\n", times.milliseconds.size(), times.Median());
  std::printf("threads %d\n", MetaballBuilder::Instance().ThreadCount());
}

// Runs `build` once, or as often as --repeat says, timing each run; `release` drops what the
// run before made (untimed), as a surface rebuilt in place does before its next build.
template <class Release, class Build>
BuildTimes Repeat(const Options& o, Release release, Build build) {
  // The builds leave their results in variables captured by the callables, so after the loop the
  // caller sees the outcome of the last run. The clock starts after release, which keeps the cost
  // of freeing the old mesh out of the figures.
  BuildTimes times;
  for (int k = 0; k < o.repeat.value_or(1); ++k) {
    release();
    const auto start = std::chrono::steady_clock::now();
    build();
    times.milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return times;
}

// The output format, checked before any work is done.
std::optional<MeshFormat> OutputFormat(const Options& o) {
  // An empty result means "measure only" and occurs just when --stats is given without -o. The
  // callers then skip the writing step.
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

// Reads a file of balls, settles the cell size, builds the mesh and then writes it, measures it or
// both. The output format is settled before the input is read, so a mistyped extension fails at
// once.
int RunBalls(const Options& o) {
  if (o.input.empty()) throw InputError("balls: missing IN.json");
  if (!o.raw.file.empty() || o.reverse)
    throw InputError("balls: --raw and --reverse belong to grid");
  const std::optional<MeshFormat> format = OutputFormat(o);
  const BallsInput in = ReadBallsFile(o.input);
  // glTF stores joint indices in at most 16 bits, so 65536 bones use the indices 0 to 65535 and
  // one more would not fit. The other formats, and meshes without a skin, are not held to this
  // limit.
  if (in.skin && (format == MeshFormat::Glb || format == MeshFormat::Gltf) &&
      in.points.size() > 65536) {
    throw InputError(o.input + ": points: " + std::to_string(in.points.size()) +
                     " balls, but glTF joints hold at most 65536 bones");
  }

  float cellSize = in.cellSize.value_or(0.0f);
  // The sizing rule takes the full width, so an extent of 3 is passed as 6, while the build below
  // takes the extent itself. The size it returns replaces the one from the file, and both the
  // build and the statistics use that.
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
  std::optional<std::string> refusal;
  const BuildTimes times = Repeat(o, [] {}, [&] {  // into the same mesh
    refusal = MetaballBuilder::Instance().BuildMetaballMesh(mesh, in.center, in.extent, cellSize, in.points,
                                                            in.threshold, in.reverse, in.uv.uDir, in.uv.vDir,
                                                            in.uv.uvOffset, in.skin, in.color);
  });
  // Holds the answer of the last build, as each run overwrites it. Leaving here means that no
  // output file is touched.
  if (refusal) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kRefused;
  }
  // Each ball becomes one bone, in the order of the points, so joint k stands at the center of
  // ball k.
  if (format) {
    std::vector<glm::vec3> bones;
    for (const auto& p : in.points) bones.push_back(p.center);
    WriteMesh(mesh, o.output, *format, JointsAt(bones));
  }
  if (o.stats) {
    // The build does not hand back its grid, so the layout is worked out again from the same
    // center, extent and final cell size to get the counts.
    const MetaballBuilder::SampleGrid grid =
        MetaballBuilder::LayOutSampleGrid(in.center, in.extent, cellSize);
    PrintStats(grid.countX, grid.countY, grid.countZ, mesh, times);
  }
  return 0;
}

int RunGrid(const Options& o) {
  const bool raw = !o.raw.file.empty();
  // The two sides are equal when both sources are given or when neither is, so this one test
  // catches both mistakes.
  if (raw == !o.input.empty()) throw InputError("grid: give either IN.json or --raw FILE.f32");
  if (!raw && (o.reverse || !o.raw.dims.empty() || !o.raw.origin.empty() ||
               !o.raw.spacing.empty() || !o.raw.threshold.empty())) {
    throw InputError(
        "grid: --dims, --origin, --spacing, --threshold and --reverse belong to --raw");
  }
  const std::optional<MeshFormat> format = OutputFormat(o);
  GridInput in = raw ? ReadRawGrid(o.raw) : ReadGridFile(o.input);
  // A grid file brings its own reverse setting, but raw samples have none, so the command line
  // option supplies it.
  if (raw) in.reverse = o.reverse;

  Mesh mesh;
  // Builds after the first see the powers it raised, and give the same mesh.
  const BuildTimes times = Repeat(o, [&] { mesh = Mesh{}; }, [&] {
    const MetaballBuilder& builder = MetaballBuilder::Instance();
    // A grid given by its axes goes to the overload that takes them; otherwise the counts and the
    // position of the samples are passed.
    mesh = in.axes ? builder.CreateImplicitSurfaceMesh(*in.axes, in.powers, in.reverse, in.threshold, in.uv.uDir,
                                                       in.uv.vDir, in.uv.uvOffset)
                   : builder.CreateImplicitSurfaceMesh(in.countX, in.countY, in.countZ, in.positions, in.powers,
                                                       in.reverse, in.threshold, in.uv.uDir, in.uv.vDir,
                                                       in.uv.uvOffset);
  });
  if (format) WriteMesh(mesh, o.output, *format, {});
  if (o.stats) PrintStats(in.countX, in.countY, in.countZ, mesh, times);
  return 0;
}

// A number given as an option's value: the whole text must be a finite decimal number.
float NumberOption(const std::string& option, const std::string& text) {
  float value = 0.0f;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars does not accept a leading plus sign, so it is skipped here to let "+0.5" through.
  if (begin != end && *begin == '+') ++begin;
  const auto [next, ec] = std::from_chars(begin, end, value);
  if (text.empty() || ec != std::errc() || next != end)
    throw InputError(option + ": expected a number (got '" + text + "')");
  // from_chars also reads "inf" and "nan" without an error, so they have to be turned away
  // separately. A number beyond the range of float, such as "1e99", has already failed the test
  // above.
  if (!std::isfinite(value))
    throw InputError(option + ": must be a finite number (got '" + text + "')");
  return value;
}

// The options the cell commands share, read and checked.
struct CellOptions {
  float radius = 0.0f;
  float threshold = 0.15f;
  float cellSize = 0.2f;
  bool autoSize = false;
  float quality = 0.0f;
};

// Shared by cells and tree; command only names the caller in the messages. Options of other
// commands are rejected rather than ignored, so a user does not believe that they had an effect.
CellOptions ReadCellOptions(const Options& o, const char* command) {
  if (!o.input.empty())
    throw InputError(std::string(command) + ": unexpected argument '" + o.input + "'");
  if (o.stats) throw InputError(std::string(command) + ": --stats belongs to balls and grid");
  if (!o.raw.file.empty() || !o.raw.dims.empty() || !o.raw.origin.empty() ||
      !o.raw.spacing.empty() || o.assets) {
    throw InputError(std::string(command) +
                     ": --raw, --dims, --origin, --spacing and --assets belong to other commands");
  }
  CellOptions c;
  if (!o.radius) throw InputError("--radius: missing");
  c.radius = NumberOption("--radius", *o.radius);
  // Zero passes this test; only values below it are bad input.
  if (c.radius < 0.0f) throw InputError("--radius: must not be negative (got " + *o.radius + ")");
  if (!o.raw.threshold.empty()) c.threshold = NumberOption("--threshold", o.raw.threshold);
  if (o.cell && o.autoQuality) throw InputError("--cell, --auto-quality: give one or the other");
  // A cell size of zero or below is the builder's to refuse (with its message).
  if (o.cell) c.cellSize = NumberOption("--cell", *o.cell);
  // The cell size keeps its default of 0.2 in this case, and the builder gets it together with the
  // flag and the quality.
  if (o.autoQuality) {
    c.autoSize = true;
    c.quality = NumberOption("--auto-quality", *o.autoQuality);
  }
  return c;
}

// Requires the output option of the cell and scene commands.
MeshFormat RequiredOutput(const Options& o) {
  if (o.output.empty()) throw InputError("-o OUT: missing");
  // With an output path present, OutputFormat either returns a format or throws, so there is
  // always a value to take here.
  return *OutputFormat(o);
}

// Builds one static mesh from a flat list of cells. Both the options and the output format are
// checked before the position text is parsed.
int RunCells(const Options& o) {
  if (o.expression) throw InputError("cells: --expression belongs to tree (use --positions)");
  if (!o.positions) throw InputError("--positions: missing");
  const CellOptions c = ReadCellOptions(o, "cells");
  const MeshFormat format = RequiredOutput(o);

  metaball::MetaballCellCluster cluster;
  cluster.SetBaseRadius(c.radius);
  try {
    cluster.ReadPositionsString(*o.positions);
  } catch (const metaball::VectorTextError& e) {
    throw InputError(std::string("--positions: ") + e.what());
  }
  // Text can parse without error and still yield no cells, which is reported as bad input before
  // the builder is asked.
  if (cluster.CellCount() == 0)
    throw InputError("--positions: no cells in \"" + *o.positions + "\" (expected \"(x, y, z);...\")");
  Mesh mesh;
  const std::optional<std::string> refusal = MetaballBuilder::Instance().CreateMesh(
      cluster, nullptr, c.threshold, c.cellSize, {1, 0, 0}, {0, 1, 0}, glm::vec3(0.0f), mesh,
      o.reverse, std::nullopt, c.autoSize, c.quality, o.color);
  if (refusal) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kRefused;
  }
  WriteMesh(mesh, o.output, format, {});
  return 0;
}

// Builds a skinned mesh from a tree of cells and passes the skeleton on to the writer. The root
// owns the tree and stays alive until the function returns, so it is there for the whole build.
int RunTree(const Options& o) {
  if (o.positions) throw InputError("tree: --positions belongs to cells (use --expression)");
  if (!o.expression) throw InputError("--expression: missing");
  const CellOptions c = ReadCellOptions(o, "tree");
  const MeshFormat format = RequiredOutput(o);

  std::unique_ptr<metaball::SkinnedMetaballCell> root;
  try {
    root = metaball::SkinnedMetaballCell::ConstructFromString(*o.expression, c.radius);
  } catch (const metaball::VectorTextError& e) {
    throw InputError(std::string("--expression: ") + e.what());
  }
  // The number of cells is known only once the text is parsed, so the limit on glTF joints is
  // checked here, still ahead of the build.
  const int cells = root->CellCount();
  if ((format == MeshFormat::Glb || format == MeshFormat::Gltf) && cells > 65536) {
    throw InputError("--expression: " + std::to_string(cells) +
                     " cells, but glTF joints hold at most 65536 bones");
  }
  Mesh mesh;
  std::vector<metaball::BonePose> bones;
  const std::optional<std::string> refusal = MetaballBuilder::Instance().CreateMeshWithSkeleton(
      *root, nullptr, c.threshold, c.cellSize, {1, 0, 0}, {0, 1, 0}, glm::vec3(0.0f), mesh, bones,
      o.reverse, std::nullopt, c.autoSize, c.quality, o.color);
  if (refusal) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kRefused;
  }
  // The skeleton as the tree: each joint at its local pose below its parent's.
  std::vector<Joint> joints;
  joints.reserve(bones.size());
  // Joints are added in the order of the bones, so the parent indices and the bone indices in the
  // mesh's weights carry over unchanged.
  for (std::size_t k = 0; k < bones.size(); ++k) {
    Joint joint;
    joint.name = bones[k].name;
    joint.parent = bones[k].parent;
    joint.translation = bones[k].localPosition;
    joint.rotation = bones[k].localRotation;
    // The mesh's own bind pose is preferred, since the vertices were built with it; the pose
    // computed from the bone fills in when the mesh has no entry for k.
    joint.inverseBind = k < mesh.bindPoses.size() ? mesh.bindPoses[k] : bones[k].BindPose();
    joints.push_back(std::move(joint));
  }
  WriteMesh(mesh, o.output, format, joints);
  return 0;
}

// The scene file holds the build settings, so options such as --radius or --threshold are refused
// instead of overriding it. BuildSceneMesh throws for bad input, which leaves only a refused build
// to handle here.
int RunScene(const Options& o) {
  if (o.input.empty()) throw InputError("scene: missing FILE.json");
  if (o.stats || o.reverse || o.color || o.positions || o.expression || o.radius || o.cell ||
      o.autoQuality || !o.raw.file.empty() || !o.raw.threshold.empty()) {
    throw InputError("scene: takes FILE.json, --assets DIR, --history SCULPT.json and -o OUT only (the file holds the settings)");
  }
  const MeshFormat format = RequiredOutput(o);
  const SceneMesh built = BuildSceneMesh(o.input, o.assets, o.history);
  if (built.refusal) {
    std::fprintf(stderr, "%s\n", built.refusal->c_str());
    return kRefused;
  }
  WriteMesh(built.mesh, o.output, format, built.joints);
  return 0;
}

// Checks what concerns several commands, starts the builder, hands over to one command and turns
// the exceptions listed below into exit codes. A refused build does not come as an exception: the
// commands print its message and return the code themselves.
int Run(int argc, char** argv) {
  try {
    // Help is recognized only as the sole argument. Elsewhere "--help" goes through ParseArguments
    // and is treated like other text there.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const Options o = ParseArguments(argc, argv);
    if (o.history && o.command != "scene") throw InputError("--history belongs to scene");
    if (o.command == "table") {
      // Tests argc instead of the parsed options, so that anything after the command is an error.
      // The table returns before the builder's thread count is set.
      if (argc != 2) throw InputError("table: takes no arguments");
      return PrintTable();
    }
    if (o.repeat && o.command != "balls" && o.command != "grid")
      throw InputError(o.command + ": --repeat belongs to balls and grid");
    // Makes the builder now, so that its threads start while the input is read (no value:
    // the machine's cores).
    MetaballBuilder::Instance().SetThreadCount(o.threads.value_or(0));
    if (o.command == "balls") return RunBalls(o);
    if (o.command == "grid") return RunGrid(o);
    if (o.command == "cells") return RunCells(o);
    if (o.command == "tree") return RunTree(o);
    if (o.command == "scene") return RunScene(o);
    // Reached only when no name above matched. An unknown command given with --repeat has already
    // failed on the earlier check.
    throw InputError("unknown command '" + o.command + "'\n" + kUsage);
  } catch (const InputError& e) {
    // Messages caught here carry the program's name in front, while the builder's refusals are
    // printed as they are.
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
