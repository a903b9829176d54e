// The metaball-mesh tool, run as a program on small fixtures.

#include <gtest/gtest.h>
#include <metaball/CubePatterns.h>
#include <metaball/MetaballCell.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace metaball {
namespace {

namespace fs = std::filesystem;

// What one run of the tool leaves behind. The code stays at -1 when the command did not end by a
// normal exit, so that such a run cannot match one of the expected codes 0 to 3.
struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Single quotes keep the shell from splitting a path at blanks or expanding anything in it. The
// path itself must not hold a single quote.
std::string Quoted(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

// Reads in binary mode, because the PLY test counts bytes and offsets in the result. A file that
// cannot be opened gives an empty string, so callers see a failed comparison and not an error
// here.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name holds the test's name and the process id, so tests running side by side in
    // several processes do not write into each other's files. Whatever an earlier process with the
    // same id left there is removed first.
    dir_ = fs::temp_directory_path() /
           (std::string("metaball-cli-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT as well, so the files of a failing run are gone once the test ends.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path WriteFile(const std::string& name, const std::string& content) const {
    // The stream is a temporary and closes at the end of this statement. The content is therefore
    // on disk before the path is returned and the tool is started on it.
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

  // Runs the tool through the shell and waits for it. The arguments are pasted in as they are, so
  // callers quote their own paths. Both output streams go to files in the test's folder and are
  // overwritten by the next run; the strings in the result stay.
  ToolRun Tool(const std::string& arguments) const {
    const std::string command = std::string("'") + METABALL_MESH_TOOL + "' " + arguments + " >'" +
                                Path("stdout").string() + "' 2>'" + Path("stderr").string() + "'";
    ToolRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be unpacked. A
    // shell that outlives a tool killed by a signal exits with a code above 128, which matches
    // none of the expected codes either.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = Slurp(Path("stdout"));
    run.err = Slurp(Path("stderr"));
    return run;
  }

  static std::string Data(const std::string& name) {
    return std::string(GRAVFLOW_TEST_DATA_DIR) + "/" + name;
  }

  fs::path dir_;
};

// The meshes the tool should produce for the fixtures, built through the library.
Mesh TwoBallsMesh() {
  // These values have to stay in step with two_balls.json: the tool's output for that file is
  // compared bit for bit with the mesh built here.
  std::vector<MetaballBuilder::MetaballPointInfo> balls(2);
  balls[0] = {{-0.3f, 0.0f, 0.0f}, 0.6f, 1.0f, {1.0f, 0.0f, 0.0f}};
  balls[1] = {{0.35f, 0.05f, 0.0f}, 0.5f, 1.2f, {0.0f, 0.0f, 1.0f}};
  Mesh mesh;
  // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a function
  // that returns a mesh.
  EXPECT_FALSE(MetaballBuilder::Instance()
                   .BuildMetaballMesh(mesh, glm::vec3(0.0f), {1.0f, 0.8f, 0.8f}, 0.08f, balls, 0.2f,
                                      false, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.0f}, true, true)
                   .has_value());
  return mesh;
}

Mesh BlobGridMesh() {
  // Positions and powers are read from the same fixture the tool gets, while the grid size,
  // threshold, reverse flag and UV axes are written out below. If the fixture changes one of
  // those, it has to change here as well.
  const nlohmann::json j =
      nlohmann::json::parse(Slurp(std::string(GRAVFLOW_TEST_DATA_DIR) + "/blob_grid.json"));
  std::vector<glm::vec3> positions;
  for (const auto& p : j["positions"]) {
    positions.emplace_back(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
  }
  std::vector<float> powers = j["powers"].get<std::vector<float>>();
  return MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      6, 5, 4, positions, powers, true, 0.25f, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
}

// The JSON dump read back, as a mesh (floats through double, as any reader would).
Mesh ReadDump(const fs::path& path) {
  const nlohmann::json j = nlohmann::json::parse(Slurp(path));
  Mesh mesh;
  for (const auto& v : j["vertices"])
    mesh.positions.emplace_back(v[0].get<double>(), v[1].get<double>(), v[2].get<double>());
  for (const auto& v : j["normals"])
    mesh.normals.emplace_back(v[0].get<double>(), v[1].get<double>(), v[2].get<double>());
  for (const auto& v : j["uvs"]) mesh.uvs.emplace_back(v[0].get<double>(), v[1].get<double>());
  // Colours and bone weights may be absent from a dump. Indexing a const json object needs the key
  // to exist, so both lists are looked up first and stay empty in the mesh when missing.
  if (j.contains("colors")) {
    for (const auto& c : j["colors"]) {
      mesh.colors.emplace_back(c[0].get<double>(), c[1].get<double>(), c[2].get<double>(),
                               c[3].get<double>());
    }
  }
  if (j.contains("boneWeights")) {
    for (const auto& w : j["boneWeights"]) {
      BoneWeight b;
      // The dump writes two pairs per vertex, index then weight, so w[1] and w[3] are the weights.
      // The other two slots are set to 0, and a mesh compared with the dump must have 0 there too.
      b.boneIndex = {w[0].get<int>(), w[2].get<int>(), 0, 0};
      b.weight = {static_cast<float>(w[1].get<double>()), static_cast<float>(w[3].get<double>()),
                  0.0f, 0.0f};
      mesh.boneWeights.push_back(b);
    }
  }
  // One flat list of indices, three after another per triangle, not a list of triples.
  mesh.indices = j["triangles"].get<std::vector<std::uint32_t>>();
  return mesh;
}

TEST_F(Cli, TablePrintsTheDerivedEntries) {
  const ToolRun run = Tool("table");
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  // Counts the lines read and serves as the table index, so line n is compared with entry n. It is
  // declared outside the loop because the total is checked afterwards.
  int mask = 0;
  for (; std::getline(lines, line); ++mask) {
    const MetaballBuilder::MB3DCubePattern& entry = MetaballBuilder::__cubePatterns[mask];
    const auto& info = entry.MatchingInfo;
    // The expected line is the mask, the primary pattern, the flip flag, a flag for the alternate
    // index list, then the entry's indices. The fourth field is 1 just when the entry is flipped
    // and its primary pattern has alternate indices.
    std::string expected =
        std::to_string(mask) + " " + std::to_string(info.PrimaryPatternIndex) + " " +
        (info.bFlipInOut ? "1" : "0") + " " +
        (info.bFlipInOut &&
                 MetaballBuilder::__primitivePatterns[info.PrimaryPatternIndex].IndexCountAlter() >
                     0
             ? "1"
             : "0");
    for (int k = 0; k < entry.IndexCount(); ++k)
      expected.append(" ").append(std::to_string(entry.IndexBuf[k]));
    ASSERT_EQ(line, expected);
  }
  EXPECT_EQ(mask, 256);
  // The loop takes its expectation from the library's own tables, so a mistake shared by both
  // would pass. This literal entry is independent of them: after the four leading fields come 15
  // indices, five triangles around index 0. The newlines on both sides make it match a whole line.
  EXPECT_NE(run.out.find("\n61 6 1 1 0 6 11 0 11 10 0 10 5 0 5 7 0 7 9\n"), std::string::npos);
}

// A time printed by --stats: digits with three decimals.
void ExpectMilliseconds(const std::string& text) {
  EXPECT_EQ(text.find_first_not_of("0123456789."), std::string::npos) << text;
  // The point and three decimals make four characters: for "0.123" the size is 5, the point is at
  // 1, and 5 - 1 = 4.
  EXPECT_EQ(text.size() - text.find('.'), 4u) << text;
}

TEST_F(Cli, BallsDumpReadsBackBitForBitWithStats) {
  const Mesh expected = TwoBallsMesh();
  ASSERT_GT(expected.TriangleCount(), 100u);
  // The start of the statistics is the same for any run on this input and is compared literally.
  // The timing lines after it vary and are checked by shape.
  const std::string counts = "grid 28x22x22\nvertices " + std::to_string(expected.VertexCount()) +
                             "\ntriangles " + std::to_string(expected.TriangleCount()) + "\n";
  // Once on the machine's threads, then on three threads, four times.
  for (const std::string more : {"", " --threads 3 --repeat 4"}) {
    SCOPED_TRACE(more);
    const ToolRun run =
        Tool("balls '" + Data("two_balls.json") + "' -o '" + Path("m.json").string() + "' --stats" + more);
    ASSERT_EQ(run.code, 0) << run.err;
    // The same expected mesh is used in both rounds, so neither the number of threads nor repeated
    // builds may change a single bit.
    EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("m.json")), expected));
    ASSERT_EQ(run.out.substr(0, counts.size()), counts);
    std::istringstream rest(run.out.substr(counts.size()));
    std::string line;
    std::getline(rest, line);  // "build 0.123 ms": the first build
    ASSERT_TRUE(line.starts_with("build ") && line.ends_with(" ms")) << line;
    // Cuts off "build " with 6 characters and " ms" with 3: a line of 14 characters such as "build
    // 0.123 ms" leaves the 5 of "0.123".
    ExpectMilliseconds(line.substr(6, line.size() - 9));
    // The second round is the one that passes --repeat, and it has one more line, with the median.
    // That line must be taken out before the thread count is read.
    if (!more.empty()) {
      std::getline(rest, line);
      const std::string median = "median of 4 builds ";
      ASSERT_TRUE(line.starts_with(median) && line.ends_with(" ms")) << line;
      ExpectMilliseconds(line.substr(median.size(), line.size() - median.size() - 3));
    }
    std::getline(rest, line);
    // Without --threads the tool must report the number the library finds for this machine, so the
    // value is asked for and not written down.
    EXPECT_EQ(line, "threads " + std::to_string(more.empty() ? MetaballBuilder::MachineThreads() : 3));
    EXPECT_FALSE(std::getline(rest, line)) << line;
  }
}

TEST_F(Cli, GridFromJsonAndFromRawGiveTheLibraryMesh) {
  const Mesh expected = BlobGridMesh();
  ASSERT_GT(expected.TriangleCount(), 10u);
  ToolRun run = Tool("grid '" + Data("blob_grid.json") + "' -o '" + Path("g.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("g.json")), expected));

  // The same powers as a raw file, on an even grid of spacing 0.5 with default UVs.
  const nlohmann::json j = nlohmann::json::parse(Slurp(Data("blob_grid.json")));
  std::vector<float> powers = j["powers"].get<std::vector<float>>();
  // The fixture has 6 x 5 x 4 = 120 powers, which makes a raw file of 480 bytes.
  std::string raw(powers.size() * 4, '\0');
  std::memcpy(raw.data(), powers.data(), raw.size());  // little-endian host
  WriteFile("p.f32", raw);
  // A raw file holds powers and nothing else, so size, origin, spacing, threshold and direction
  // all come from the command line.
  run = Tool("grid --raw '" + Path("p.f32").string() +
             "' --dims 6,5,4 --origin 0,0,0 --spacing 0.5 --threshold 0.25 --reverse -o '" +
             Path("r.json").string() + "' --stats");
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<glm::vec3> positions;
  // x runs fastest, then y, then z, so point (x, y, z) has index x + 6 * (y + 5 * z), matching the
  // order of the powers. Multiples of 0.5 are exact in a float, which the bit comparison below
  // depends on.
  for (int z = 0; z < 4; ++z) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) positions.emplace_back(x * 0.5f, y * 0.5f, z * 0.5f);
    }
  }
  // The v axis is (0, 1, 0) here, the default for raw input, whereas the JSON fixture is built
  // with (0, 0, 1).
  const Mesh even = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      6, 5, 4, positions, powers, true, 0.25f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("r.json")), even));
  // Compares the text before the first timing line, which differs from run to run.
  EXPECT_EQ(run.out.substr(0, run.out.find("build")),
            "grid 6x5x4\nvertices " + std::to_string(even.VertexCount()) + "\ntriangles " +
                std::to_string(even.TriangleCount()) + "\n");
}

TEST_F(Cli, WritesEveryFormat) {
  const Mesh expected = TwoBallsMesh();
  const std::string in = "'" + Data("two_balls.json") + "'";
  // All four files are written first; the blocks below read them back one by one from the test's
  // folder.
  for (const char* ext : {"obj", "ply", "glb", "gltf"}) {
    const ToolRun run =
        Tool("balls " + in + " -o '" + Path(std::string("m.") + ext).string() + "'");
    ASSERT_EQ(run.code, 0) << ext << ": " << run.err;
  }
  {
    std::istringstream obj(Slurp(Path("m.obj")));
    std::string line;
    std::size_t v = 0, vt = 0, vn = 0, f = 0;
    while (std::getline(obj, line)) {
      // The blank after the letter matters: "v " leaves out the lines starting with "vt" and "vn",
      // which are counted by themselves.
      if (line.rfind("v ", 0) == 0) ++v;
      if (line.rfind("vt ", 0) == 0) ++vt;
      if (line.rfind("vn ", 0) == 0) ++vn;
      if (line.rfind("f ", 0) == 0) ++f;
    }
    EXPECT_EQ(v, expected.VertexCount());
    EXPECT_EQ(vt, expected.VertexCount());
    EXPECT_EQ(vn, expected.VertexCount());
    EXPECT_EQ(f, expected.TriangleCount());
  }
  {
    const std::string ply = Slurp(Path("m.ply"));
    // "end_header" and its newline are 11 characters, so this is the offset of the first binary
    // byte.
    const std::size_t header = ply.find("end_header\n") + 11;
    EXPECT_NE(ply.find("element vertex " + std::to_string(expected.VertexCount()) + "\n"),
              std::string::npos);
    EXPECT_NE(ply.find("element face " + std::to_string(expected.TriangleCount()) + "\n"),
              std::string::npos);
    // Per vertex 8 floats and 4 colour bytes; per face a count byte and 3 indices.
    EXPECT_EQ(ply.size(), header + expected.VertexCount() * 36 + expected.TriangleCount() * 13);
    // The sizes above are 8 * 4 + 4 = 36 bytes per vertex and 1 + 3 * 4 = 13 per face. The first
    // float of the body is the x of the first vertex. It is copied out because the offset need not
    // be aligned for a float.
    float x = 0.0f;
    std::memcpy(&x, ply.data() + header, 4);
    EXPECT_EQ(x, expected.positions[0].x);
  }
  for (const char* ext : {"glb", "gltf"}) {
    SCOPED_TRACE(ext);
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    const std::string file = Path(std::string("m.") + ext).string();
    const bool ok = std::string(ext) == "glb"
                        ? loader.LoadBinaryFromFile(&model, &error, &warning, file)
                        : loader.LoadASCIIFromFile(&model, &error, &warning, file);
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(model.meshes.size(), 1u);
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    EXPECT_EQ(model.accessors[primitive.attributes.at("POSITION")].count, expected.VertexCount());
    EXPECT_EQ(model.accessors[primitive.indices].count, expected.indices.size());
    EXPECT_TRUE(primitive.attributes.contains("COLOR_0"));
    EXPECT_TRUE(primitive.attributes.contains("JOINTS_0"));
    ASSERT_EQ(model.skins.size(), 1u);
    // One joint per ball of the fixture, which has two.
    EXPECT_EQ(model.skins[0].joints.size(), 2u);
  }
}

TEST_F(Cli, BadInputNamesTheFieldAndWritesNothing) {
  // Valid settings without the surrounding braces, so a case can add one broken part. The field
  // named in the message is then the single thing wrong with the file.
  const std::string valid = R"("center":[0,0,0],"extent":[1,1,1],"cellSize":0.1,"threshold":0.2)";
  struct Case {
    const char* what;
    std::string file;       // content of IN.json (balls), or empty
    std::string arguments;  // the rest of the command, IN.json as @IN
    std::string message;
  };
  // Most faults sit in the file, some in the options, and the format case has a valid file but an
  // unknown output extension. In the two product cases the point count is about 2^93, beyond a
  // 64-bit integer, so the limit must hold without the multiplication wrapping round to a small
  // number.
  const Case cases[] = {
      {"malformed", "{" + valid + ",\"points\":[}", "balls @IN", "malformed JSON"},
      {"missing field", R"({"center":[0,0,0],"extent":[1,1,1],"cellSize":0.1,"points":[]})",
       "balls @IN", "threshold: missing"},
      {"mistyped", "{" + valid + ",\"reverse\":1,\"points\":[]}", "balls @IN",
       "reverse: expected true or false, got a number"},
      {"short vector",
       R"({"center":[0,0],"extent":[1,1,1],"cellSize":0.1,"threshold":0.2,"points":[]})",
       "balls @IN", "center: expected an array of three numbers"},
      {"non-finite", "{" + valid + ",\"points\":[{\"center\":[0,0,1e39],\"radius\":1}]}",
       "balls @IN", "points[0].center[2]: must be a finite single-precision number"},
      {"negative radius", "{" + valid + ",\"points\":[{\"center\":[0,0,0],\"radius\":-0.5}]}",
       "balls @IN", "points[0].radius: must not be negative (got -0.5)"},
      {"unknown field", "{" + valid + ",\"treshold\":0.1,\"points\":[]}", "balls @IN",
       "treshold: unknown field"},
      {"zero cell",
       R"({"center":[0,0,0],"extent":[1,1,1],"cellSize":0,"threshold":0.2,"points":[]})",
       "balls @IN", "cellSize: must be positive (got 0)"},
      {"count", R"({"count":[2,0,1],"positions":[],"powers":[],"threshold":0.5})", "grid @IN",
       "count[1]: expected a positive integer, got 0"},
      {"sizes", R"({"count":[2,1,1],"positions":[[0,0,0]],"powers":[1,0],"threshold":0.5})",
       "grid @IN", "positions: 1 entries, expected 2 (count 2 x 1 x 1)"},
      {"raw length", "", "grid --raw @RAW --dims 2,2,2 --origin 0,0,0 --spacing 1 --threshold 0.5",
       ": 12 bytes, expected 32 (8 float32 values for 2 x 2 x 2)"},
      {"raw too long", "", "grid --raw @RAW --dims 1,1,2 --origin 0,0,0 --spacing 1 --threshold 0.5",
       ": 12 bytes, expected 8 (2 float32 values for 1 x 1 x 2)"},
      {"raw dims", "", "grid --raw @RAW --dims 2,2 --origin 0,0,0 --spacing 1 --threshold 0.5",
       "--dims: expected three positive integers nx,ny,nz (got '2,2')"},
      {"count product",
       R"({"count":[2147483647,2147483647,2147483647],"positions":[],"powers":[],"threshold":0.5})",
       "grid @IN", "count: grid of 2147483647 x 2147483647 x 2147483647 points exceeds the limit"},
      {"raw dims product", "",
       "grid --raw @RAW --dims 2147483647,2147483647,2147483647 --origin 0,0,0 --spacing 1 --threshold 0.5",
       "--dims: grid of 2147483647 x 2147483647 x 2147483647 points exceeds the limit"},
      {"format", "{" + valid + ",\"points\":[]}", "balls @IN", "unknown output format"},
      {"no threads", "{" + valid + ",\"points\":[]}", "balls @IN --threads 0",
       "--threads: expected a whole number from 1 to 256 (got '0')"},
      {"threads text", "{" + valid + ",\"points\":[]}", "balls @IN --threads 2x",
       "--threads: expected a whole number from 1 to 256 (got '2x')"},
      {"no repeat", "{" + valid + ",\"points\":[]}", "balls @IN --repeat 0",
       "--repeat: expected a whole number from 1 to 1000000 (got '0')"},
      {"repeat elsewhere", "", "cells --positions '(0,0,0)' --radius 1 --repeat 2", "cells: --repeat belongs to balls and grid"},
  };
  // 12 bytes are three floats: too few for 2 x 2 x 2, which needs 32 bytes, and too many for 1 x 1
  // x 2, which needs 8. Both directions must be refused.
  WriteFile("raw.f32", std::string(12, '\0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string arguments = c.arguments;
    if (!c.file.empty()) {
      // A case with file content must contain @IN in its arguments. Otherwise find returns npos
      // and replace throws.
      arguments.replace(arguments.find("@IN"), 3, Quoted(WriteFile("in.json", c.file)));
    }
    if (arguments.find("@RAW") != std::string::npos) {
      arguments.replace(arguments.find("@RAW"), 4, Quoted(Path("raw.f32")));
    }
    // The format case alone asks for an stl file. The others use obj, so their refusal cannot come
    // from the extension.
    const std::string out =
        Path(std::string("out.") + (std::string(c.what) == "format" ? "stl" : "obj")).string();
    const ToolRun run = Tool(arguments + " -o '" + out + "'");
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The output must not even be created, so a caller never mistakes a leftover file for a
    // result. The obj name is shared by nearly all cases, and a file written by one would make the
    // later ones fail too.
    EXPECT_FALSE(fs::exists(out));
  }
}

// Inputs that are no readable file, or that hide garbage behind a NUL byte, are refused
// by name (a folder used to end in an uncaught exception, a FIFO in a wait for a writer).
TEST_F(Cli, InputsThatAreNoFileOrHideGarbageAreRefusedByName) {
  fs::create_directories(Path("folder.json"));
  ASSERT_EQ(::mkfifo(Path("fifo.f32").c_str(), 0600), 0);
  // The JSON before the NUL is complete and valid, 68 characters long, so a reader that stops at
  // the NUL would accept the file. The expected message places the NUL at column 69. Starting from
  // a std::string keeps the NUL as a character and not as the end of the text.
  WriteFile("nul.json", std::string(R"({"count":[1,1,1],"positions":[[0,0,0]],"powers":[1],"threshold":0.5})") +
                            '\0' + "junk");
  const std::string raw = " --dims 2,2,2 --origin 0,0,0 --spacing 1 --threshold 0.5";
  // The name of 300 letters is longer than the 255 bytes common file systems allow, so opening
  // fails with a reason other than a missing file, and that reason must reach the message.
  const struct {
    std::string arguments, message;
  } cases[] = {
      {"balls " + Quoted(Path("folder.json")), "folder.json: is a folder, not a file"},
      {"grid " + Quoted(Path("folder.json")), "folder.json: is a folder, not a file"},
      {"grid --raw " + Quoted(Path("fifo.f32")) + raw, "fifo.f32: is a FIFO, not a file"},
      {"grid --raw " + Quoted(Path("folder.json")) + raw, "folder.json: is a folder, not a file"},
      {"balls " + Quoted(Path(std::string(300, 'n'))), "cannot open the file (File name too long)"},
      {"grid " + Quoted(Path("nul.json")), "nul.json: malformed JSON: a NUL byte at line 1, column 69"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(c.arguments + " -o " + Quoted(Path("out.obj")));
    EXPECT_EQ(run.code, 2) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(Path("out.obj")));
}

TEST_F(Cli, SizingRefusalPrintsTheBuildersMessage) {
  struct Case {
    std::string input, message;
  };
  // First case: extents are half sizes, so 10 / 0.05 = 200 cells per axis and 200^3 = 8000000.
  // Second case: the box has no width along x, its volume is 0, and the automatic rule arrives at
  // a cell size of 0.
  const Case cases[] = {
      {R"({"center":[0,0,0],"extent":[5,5,5],"cellSize":0.05,"threshold":0.2,"sizing":true,"points":[]})",
       "Too many grid cells for building mesh (8000000 > 1000000 ).\n"
       "Make the area smaller or set larger (MetaballSeedBase.gridSize)\n"},
      {R"({"center":[0,0,0],"extent":[0,5,5],"threshold":0.2,"sizing":true,"autoQuality":0.5,"points":[]})",
       "Invalid grid cell size for building mesh (0): it must be a positive finite number.\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool("balls '" + WriteFile("in.json", c.input).string() + "' -o '" +
                             Path("m.obj").string() + "'");
    // Code 3 stands for a build the library refused, apart from 2 for bad input. The error text is
    // compared as a whole here, so nothing may be printed before or after the builder's message.
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(Path("m.obj")));
  }
  // The rule passes, then the build runs with the rule's cell size.
  const ToolRun run = Tool(
      "balls '" +
      WriteFile(
          "in.json",
          R"({"center":[0,0,0],"extent":[1,1,1],"threshold":0.2,"sizing":true,"autoQuality":0.01,"points":[{"center":[0,0,0],"radius":0.8}]})")
          .string() +
      "' --stats");
  // This run gives no -o: with --stats the balls command works without an output file. The box has
  // volume 2^3 = 8, and the 10000 cells it is divided into are 0.01 of the limit of 1000000.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "grid 24x24x24");  // cell (8 / 10000)^(1/3), about 0.093
}

TEST_F(Cli, ErrorLogLinesGoToStandardError) {
  const ToolRun run = Tool(
      "balls '" +
      WriteFile(
          "in.json",
          R"({"center":[0,0,0],"extent":[1,1,1],"cellSize":0.2,"threshold":-0.3,"skin":true,"points":[{"center":[0,0,0],"radius":0.6,"density":-1}]})")
          .string() +
      "' -o '" + Path("m.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  const Mesh mesh = ReadDump(Path("m.json"));
  // With no vertices the expected text below would be empty and the comparison would prove
  // nothing.
  ASSERT_GT(mesh.VertexCount(), 0u);
  std::string expected;
  // One line per vertex of the written mesh: the single point has density -1 and the threshold is
  // negative as well. The messages do not stop the tool, which still ends with 0 and writes its
  // file.
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) expected += "invalid boneweight\n";
  EXPECT_EQ(run.err, expected);
}

// ---------------------------------------------------------------- cells, tree, scene

// The floats (or unsigned shorts widened) of an accessor, tightly packed as the tool writes.
template <class T>
std::vector<T> AccessorValues(const tinygltf::Model& model, int index, int components) {
  // Takes the bytes from the start of the accessor as one packed block and ignores any stride. T
  // has to match the stored component type, since nothing is converted. Indices go through at(),
  // so a missing one, given as -1, throws.
  const tinygltf::Accessor& accessor = model.accessors.at(index);
  const tinygltf::BufferView& view = model.bufferViews.at(accessor.bufferView);
  const unsigned char* data =
      model.buffers.at(view.buffer).data.data() + view.byteOffset + accessor.byteOffset;
  std::vector<T> values(accessor.count * components);
  std::memcpy(values.data(), data, values.size() * sizeof(T));
  return values;
}

// What a skinned glTF must give to a loader: the skin's joints, each joint's parent joint
// (-1 when its parent is no joint), and checks that hold for every skin the tool writes.
struct LoadedSkin {
  // The three lists run parallel in the order of the skin's joints, so entry k can be compared
  // with bone k of the library.
  std::vector<std::string> names;
  std::vector<int> parents;
  std::vector<glm::mat4> inverseBind;
};

// Loads the file, rebuilds the joint hierarchy from the nodes and checks bind matrices and weights
// on the way. It returns a value, so it uses EXPECT and leaves early with an empty result when
// there is not exactly one skin and one mesh to look at.
LoadedSkin CheckSkinnedGlb(const fs::path& file) {
  LoadedSkin skin;
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  EXPECT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, file.string())) << error;
  if (model.skins.size() != 1 || model.meshes.size() != 1) {
    ADD_FAILURE() << "expected one skin and one mesh";
    return skin;
  }
  const tinygltf::Skin& s = model.skins[0];
  const std::size_t count = s.joints.size();
  // glTF nodes list their children but not their parent, so the relation is turned round here.
  // Nodes that are nobody's child keep -1, which also ends the climb below.
  std::vector<int> parentNode(model.nodes.size(), -1);
  for (std::size_t n = 0; n < model.nodes.size(); ++n)
    for (int child : model.nodes[n].children) parentNode.at(child) = static_cast<int>(n);
  const std::vector<float> ibm = AccessorValues<float>(model, s.inverseBindMatrices, 16);
  EXPECT_EQ(ibm.size(), count * 16);
  for (std::size_t k = 0; k < count; ++k) {
    const tinygltf::Node& node = model.nodes[s.joints[k]];
    skin.names.push_back(node.name);
    // A parent that is an ordinary node, or no parent at all, is not found among the joints and
    // gives -1. Otherwise the result is the parent's position in the joint list, not its node
    // index.
    const auto it = std::find(s.joints.begin(), s.joints.end(), parentNode[s.joints[k]]);
    skin.parents.push_back(it == s.joints.end() ? -1 : static_cast<int>(it - s.joints.begin()));
    // 16 floats per joint, column by column in both glTF and glm, so they are taken over without
    // transposing.
    skin.inverseBind.push_back(glm::make_mat4(ibm.data() + 16 * k));
    // The joint's pose through the node hierarchy, undone by its inverse bind matrix.
    glm::mat4 world(1.0f);
    // Climbs from the joint to the scene root and puts each parent's transform on the left. For a
    // joint below a parent the result is parent * joint, which takes a point from the joint's
    // frame to the scene.
    for (int n = s.joints[k]; n >= 0; n = parentNode[n]) {
      const tinygltf::Node& at = model.nodes[n];
      glm::mat4 local(1.0f);
      // The loader leaves translation and rotation empty when a node does not give them; such a
      // part counts as identity.
      if (at.translation.size() == 3)
        local = glm::translate(local, glm::vec3(at.translation[0], at.translation[1], at.translation[2]));
      if (at.rotation.size() == 4) {
        // glTF stores a rotation as x, y, z, w, while this glm constructor takes w first, hence
        // index 3 in front.
        local *= glm::mat4_cast(glm::quat(static_cast<float>(at.rotation[3]), static_cast<float>(at.rotation[0]),
                                          static_cast<float>(at.rotation[1]), static_cast<float>(at.rotation[2])));
      }
      world = local * world;
    }
    // In the rest pose the two must cancel to the identity, so an unposed skin leaves its vertices
    // where the mesh has them.
    const glm::mat4 rest = world * skin.inverseBind.back();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(rest[i][j], i == j ? 1.0f : 0.0f, 1e-4f) << node.name;
  }
  EXPECT_EQ(parentNode[s.skeleton], -1) << "the skeleton root is a scene root";
  const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
  const int vertices = static_cast<int>(model.accessors[primitive.attributes.at("POSITION")].count);
  const std::vector<std::uint16_t> joints =
      AccessorValues<std::uint16_t>(model, primitive.attributes.at("JOINTS_0"), 4);
  const std::vector<float> weights = AccessorValues<float>(model, primitive.attributes.at("WEIGHTS_0"), 4);
  EXPECT_GT(vertices, 0);
  EXPECT_EQ(joints.size(), static_cast<std::size_t>(vertices) * 4);
  EXPECT_EQ(weights.size(), static_cast<std::size_t>(vertices) * 4);
  for (int v = 0; v < vertices; ++v) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
      EXPECT_LT(joints[4 * v + k], count);
      EXPECT_GE(weights[4 * v + k], 0.0f);
      sum += weights[4 * v + k];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f) << "vertex " << v;
    // One bad vertex is enough to fail the test. Stopping here avoids the same report for
    // thousands of others.
    if (std::abs(sum - 1.0f) > 1e-5f) break;
  }
  return skin;
}

// The rules of glTF 2.0 that the tool's files could break, checked as the format's
// validator would: no empty buffers or views, views inside their buffers, positions with
// their bounds, unit normals, and skinning attributes only on a skinned node.
void ExpectValidGltf(const tinygltf::Model& model) {
  for (const tinygltf::Buffer& buffer : model.buffers) EXPECT_GE(buffer.data.size(), 1u) << "empty buffer";
  for (const tinygltf::BufferView& view : model.bufferViews) {
    EXPECT_GE(view.byteLength, 1u);
    // ASSERT leaves the function before the next line indexes the buffers. The cast makes a
    // negative index a huge number, so that fails here as well.
    ASSERT_LT(static_cast<std::size_t>(view.buffer), model.buffers.size());
    EXPECT_LE(view.byteOffset + view.byteLength, model.buffers[view.buffer].data.size());
  }
  for (const tinygltf::Accessor& accessor : model.accessors) EXPECT_GE(accessor.count, 1u);
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    for (const tinygltf::Primitive& primitive : model.meshes[m].primitives) {
      const tinygltf::Accessor& position = model.accessors.at(primitive.attributes.at("POSITION"));
      EXPECT_EQ(position.minValues.size(), 3u);
      EXPECT_EQ(position.maxValues.size(), 3u);
      const std::vector<float> normals = AccessorValues<float>(model, primitive.attributes.at("NORMAL"), 3);
      for (std::size_t v = 0; v + 2 < normals.size(); v += 3) {
        const float length = glm::length(glm::vec3(normals[v], normals[v + 1], normals[v + 2]));
        // Stops at the first normal that is off. The tolerance allows for the rounding of
        // components stored as floats.
        ASSERT_NEAR(length, 1.0f, 5e-4f) << "normal " << v / 3;
      }
      if (primitive.attributes.contains("JOINTS_0")) {
        // Joint attributes mean something just where a node uses this mesh together with a skin,
        // so the nodes are searched for such a pair.
        const bool skinnedNode = std::any_of(model.nodes.begin(), model.nodes.end(), [&](const tinygltf::Node& n) {
          return n.mesh == static_cast<int>(m) && n.skin >= 0;
        });
        EXPECT_TRUE(skinnedNode) << "joints without a skin";
      }
    }
  }
}

tinygltf::Model LoadGltf(const fs::path& file) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  // The extension decides between the binary and the text loader. A failed load is reported, and
  // the model is still returned, so the caller goes on with whatever was read.
  const bool ok = file.extension() == ".glb" ? loader.LoadBinaryFromFile(&model, &error, &warning, file.string())
                                             : loader.LoadASCIIFromFile(&model, &error, &warning, file.string());
  EXPECT_TRUE(ok) << file << ": " << error;
  return model;
}

// An empty mesh used to give a zero-length buffer, and a skinned build at threshold 0 beside
// a subtractive node vertices whose weights were all 0; both were written with exit code 0.
TEST_F(Cli, GltfFilesKeepTheFormatsRulesOrAreRefused) {
  // No points is a valid request: the tool succeeds and writes a file with neither buffers nor
  // meshes, and the validity check then has to accept that file.
  const fs::path empty = WriteFile("empty.json", R"({"center":[0,0,0],"extent":[1,1,1],"cellSize":0.1,"threshold":0.2,"points":[]})");
  for (const char* out : {"empty.glb", "empty.gltf"}) {
    const ToolRun run = Tool("balls " + Quoted(empty) + " -o " + Quoted(Path(out)));
    ASSERT_EQ(run.code, 0) << run.err;
    const tinygltf::Model model = LoadGltf(Path(out));
    EXPECT_TRUE(model.buffers.empty()) << out;
    EXPECT_TRUE(model.meshes.empty()) << out;
    ExpectValidGltf(model);
  }
  for (const char* out : {"m.glb", "m.gltf"}) {
    ASSERT_EQ(Tool("balls " + Quoted(Data("two_balls.json")) + " -o " + Quoted(Path(out))).code, 0);
    ExpectValidGltf(LoadGltf(Path(out)));
  }

  // The fixture is changed in memory, and the indices follow its nesting. Indexing a non-const
  // json adds what is missing, so a path that no longer fits the fixture would quietly create new
  // entries instead of failing here.
  nlohmann::json scene = nlohmann::json::parse(Slurp(Data("skinned_seed.json")));
  nlohmann::json& seed = scene["objects"][0];
  seed["components"][0]["powerThreshold"] = 0;
  seed["children"][1]["children"][0]["children"][0]["components"][0]["bSubtract"] = true;
  const fs::path subtracted = WriteFile("subtracted.json", scene.dump());
  const ToolRun refused = Tool("scene " + Quoted(subtracted) + " -o " + Quoted(Path("s.glb")));
  // Code 1, not 2 or 3: the scene is readable and the builder does not refuse it; it is the
  // resulting mesh that cannot be written as glTF.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("have no bone weights summing to 1 (no cell's field reaches them)"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(Path("s.glb")));
}

TEST_F(Cli, CellsAndTreeGiveTheLibraryMeshes) {
  const std::string positions = "(0.000, 0.000, 0.000);(0.800, 0.100, 0.000);(-0.500, 0.600, 0.200)";
  ToolRun run = Tool("cells --positions '" + positions +
                     "' --radius 0.9 --threshold 0.2 --cell 0.08 --color -o '" + Path("c.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  // The same cells through the library: the base radius is set before the text is read, since
  // reading gives that radius to the new cells. The threshold 0.2, cell size 0.08 and colours on
  // repeat the options above.
  MetaballCellCluster cluster;
  cluster.SetBaseRadius(0.9f);
  cluster.ReadPositionsString(positions);
  Mesh expected;
  ASSERT_FALSE(MetaballBuilder::Instance()
                   .CreateMesh(cluster, nullptr, 0.2f, 0.08f, {1, 0, 0}, {0, 1, 0}, glm::vec3(0.0f), expected,
                               false, std::nullopt, false, 0.0f, true)
                   .has_value());
  ASSERT_GT(expected.TriangleCount(), 100u);
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("c.json")), expected));

  // Defaults (threshold 0.15, cell 0.2), reversed, automatic sizing.
  run = Tool("tree --expression '" + positions + "' --radius 0.9 --auto-quality 0.05 --reverse -o '" +
             Path("t.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  const auto root = SkinnedMetaballCell::ConstructFromString(positions, 0.9f);
  std::vector<BonePose> bones;
  Mesh skinned;
  // Passes the defaults 0.15 and 0.2 the tool is expected to fill in. Reverse is on, and automatic
  // sizing is on with quality 0.05.
  ASSERT_FALSE(MetaballBuilder::Instance()
                   .CreateMeshWithSkeleton(*root, nullptr, 0.15f, 0.2f, {1, 0, 0}, {0, 1, 0}, glm::vec3(0.0f),
                                           skinned, bones, true, std::nullopt, true, 0.05f, false)
                   .has_value());
  ASSERT_GT(skinned.TriangleCount(), 100u);
  // Makes sure there are weights to compare, so that the equality below also covers the skinning.
  ASSERT_FALSE(skinned.boneWeights.empty());
  skinned.bindPoses.clear();  // not in the dump
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("t.json")), skinned));
}

TEST_F(Cli, TreeGlbOpensWithItsSkeleton) {
  const std::string expression = "(0, 0, 0);(0, 1.2, 0);(1, 0, 0.5);(-0.8, -0.4, 0)";
  const ToolRun run = Tool("tree --expression '" + expression + "' --radius 0.9 --cell 0.1 -o '" +
                           Path("t.glb").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  const LoadedSkin skin = CheckSkinnedGlb(Path("t.glb"));
  const auto root = SkinnedMetaballCell::ConstructFromString(expression, 0.9f);
  std::vector<BonePose> bones;
  Mesh mesh;
  ASSERT_FALSE(MetaballBuilder::Instance()
                   .CreateMeshWithSkeleton(*root, nullptr, 0.15f, 0.1f, {1, 0, 0}, {0, 1, 0}, glm::vec3(0.0f),
                                           mesh, bones, false, std::nullopt, false, 0.0f, false)
                   .has_value());
  ASSERT_EQ(skin.names.size(), 4u);
  ASSERT_EQ(mesh.bindPoses.size(), 4u);
  // The expression is read as a flat tree, so the three later cells all hang below the first.
  EXPECT_EQ(skin.parents, (std::vector<int>{-1, 0, 0, 0})) << "the root cell's bone holds the others";
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(skin.names[k], bones[k].name);
    // Exact equality: a glb stores the matrices as binary floats, so they must arrive without any
    // rounding.
    EXPECT_EQ(skin.inverseBind[k], mesh.bindPoses[k]) << k;
  }
}

TEST_F(Cli, SceneFilesBuildTheirCreatorsMesh) {
  // Both brushes drew once into the sculpted surface.
  ToolRun run = Tool("scene '" + Data("sculpt.json") + "' -o '" + Path("s.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  const Mesh sculpted = ReadDump(Path("s.json"));
  ASSERT_GT(sculpted.TriangleCount(), 100u);
  // Start values far outside the surface, so the first vertex replaces both.
  float lo = 1e9f, hi = -1e9f;
  for (const glm::vec3& p : sculpted.positions) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  EXPECT_LT(lo, -0.8f) << "the box reaches past x = -0.8 (the sphere alone: -0.3)";
  EXPECT_GT(hi, 1.2f) << "the sphere reaches x = 1.3";

  // A skinned seed: one joint per node, nested as the nodes are.
  run = Tool("scene '" + Data("skinned_seed.json") + "' -o '" + Path("k.glb").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  const LoadedSkin skin = CheckSkinnedGlb(Path("k.glb"));
  EXPECT_EQ(skin.names, (std::vector<std::string>{"Root_Bone", "A_Bone", "B_Bone"}));
  EXPECT_EQ(skin.parents, (std::vector<int>{-1, 0, 1}));

  // The app's own scene, with its asset folder.
  run = Tool("scene '" GRAVFLOW_SOURCE_DIR "/assets/scenes/blobs.json' --assets '" GRAVFLOW_SOURCE_DIR
             "/assets' -o '" + Path("b.obj").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  // At least one face line. The asset scene may change, so no counts are fixed here.
  EXPECT_NE(Slurp(Path("b.obj")).find("\nf "), std::string::npos);

  // A saved sculpt built in the sculpting scene: one sphere far right, then a step that
  // takes half of it away again.
  WriteFile("sculpt-history.json", R"({"sculpt": 1, "start": [
      {"shape": "sphere", "position": [2, 0, 0], "sphereRadius": 0.6, "fadeRadius": 0, "powerScale": 1}],
    "steps": [[{"shape": "box", "position": [2, 0.5, 0], "boxExtents": [1, 0.5, 1], "fadeRadius": 0,
                "powerScale": -1}]]})");
  run = Tool("scene '" GRAVFLOW_SOURCE_DIR "/assets/scenes/sculpt.json' --assets '" GRAVFLOW_SOURCE_DIR
             "/assets' --history '" + Path("sculpt-history.json").string() + "' -o '" + Path("h.json").string() + "'");
  ASSERT_EQ(run.code, 0) << run.err;
  // The sphere around (2, 0, 0) with radius 0.6 spans x from 1.4 to 2.6. The box around y = 0.5
  // with half height 0.5 covers y from 0 to 1 and takes its power away, which removes the part
  // above y = 0. The bounds 1.3 and 0.1 below leave 0.1 for the grid.
  const Mesh history = ReadDump(Path("h.json"));
  ASSERT_GT(history.TriangleCount(), 50u);
  for (const glm::vec3& p : history.positions) {
    ASSERT_GT(p.x, 1.3f) << "only the history's sphere, not the scene's start shape";
    ASSERT_LE(p.y, 0.1f) << "its upper half is gone (the sphere reaches y = 0.6)";
  }
}

TEST_F(Cli, CellAndSceneCommandsRejectBadInputAndWriteNothing) {
  WriteFile("broken.json", R"({"objects": [)");
  WriteFile("empty.json", R"({"objects": [{"name": "A"}]})");
  WriteFile("unknown.json", R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})");
  {
    std::string tooFine = Slurp(Data("sculpt.json"));
    // The 16 is the length of the text searched for. The fixture must keep exactly this spelling,
    // blank included; otherwise find gives npos and replace throws.
    tooFine.replace(tooFine.find("\"gridSize\": 0.25"), 16, "\"gridSize\": 0.001");
    WriteFile("fine.json", tooFine);
  }
  // The opening quote is left unclosed on purpose: the cases add a file name and the closing
  // quote, as in dir + "broken.json'".
  const std::string dir = "'" + dir_.string() + "/";
  struct Case {
    const char* what;
    std::string arguments;
    int code;
    std::string message;
  };
  // Code 2 is for input the tool itself turns down, 3 for builds the library refuses. A cell size
  // of nan gives 2, while 0 is a finite number, gets through the options and gives 3. At 0.005 a
  // ball of radius 1 needs 2 / 0.005 = 400 cells per axis, 6.4e7 in all. The case without a
  // surface passes a malformed history and still expects the complaint about the scene, so the
  // scene is checked first.
  const Case cases[] = {
      {"bad vector", "cells --positions '(0, 0, 0);(1, x, 0)' --radius 1", 2, "--positions: "},
      {"unclosed vector", "cells --positions '(0, 0' --radius 1", 2, "--positions: "},
      {"no radius", "cells --positions '(0, 0, 0)'", 2, "--radius: missing"},
      {"negative radius", "cells --positions '(0, 0, 0)' --radius -0.5", 2, "--radius: must not be negative"},
      {"radius text", "cells --positions '(0, 0, 0)' --radius 1x", 2, "--radius: expected a number (got '1x')"},
      {"infinite threshold", "cells --positions '(0, 0, 0)' --radius 1 --threshold inf", 2,
       "--threshold: must be a finite number"},
      {"nan cell", "cells --positions '(0, 0, 0)' --radius 1 --cell nan", 2, "--cell: must be a finite number"},
      {"missing value", "cells --positions '(0, 0, 0)' --radius 1 --cell", 2, "--cell: missing value"},
      {"value is an option", "cells --positions --radius 1", 2, "--positions: missing value"},
      {"both sizes", "cells --positions '(0, 0, 0)' --radius 1 --cell 0.1 --auto-quality 0.5", 2,
       "--cell, --auto-quality: give one or the other"},
      {"no positions", "cells --radius 1", 2, "--positions: missing"},
      {"wrong text option", "tree --positions '(0, 0, 0)' --radius 1", 2, "--positions belongs to cells"},
      {"empty expression", "tree --expression ' ; ' --radius 1", 2, "--expression: "},
      // The cells command used to build an empty mesh from these.
      {"empty positions", "cells --positions '' --radius 1", 2, "--positions: no cells in \"\""},
      {"blank positions", "cells --positions ';;;' --radius 1", 2, "--positions: no cells in \";;;\""},
      {"vector out of range", "cells --positions '(0, 1e39, 0)' --radius 1", 2, "out of range: \"1e39\""},
      {"bad expression", "tree --expression '(0, 0, 0);1, 2, 3)' --radius 1", 2, "--expression: "},
      {"too many cells", "cells --positions '(0, 0, 0)' --radius 1 --cell 0.005", 3,
       "Too many grid cells for building mesh ("},
      {"zero cell", "tree --expression '(0, 0, 0)' --radius 1 --cell 0", 3, "Invalid grid cell size"},
      {"no scene file", "scene " + dir + "missing.json'", 2, "missing.json: cannot open file"},
      {"malformed scene", "scene " + dir + "broken.json'", 2, "malformed JSON"},
      {"unknown component", "scene " + dir + "unknown.json'", 2, "NoSuchThing"},
      {"no creator", "scene " + dir + "empty.json'", 2, "objects: expected one StaticMetaballSeed"},
      {"scene options", "scene " + dir + "empty.json' --radius 1", 2, "scene: takes FILE.json"},
      {"bad assets", "scene " + dir + "empty.json' --assets " + dir + "nowhere'", 2, "--assets"},
      {"refused surface", "scene " + dir + "fine.json'", 3, "Too many grid cells for building mesh ("},
      {"missing history", "scene '" + Data("sculpt.json") + "' --history " + dir + "none.json'", 2,
       "none.json: cannot open the file (No such file or directory)"},
      {"malformed history", "scene '" + Data("sculpt.json") + "' --history " + dir + "broken.json'", 2,
       "broken.json: malformed JSON"},
      {"history without a surface", "scene '" + Data("skinned_seed.json") + "' --history " + dir + "broken.json'", 2,
       "has no IncrementalModeling"},
      {"history elsewhere", "cells --positions '(0, 0, 0)' --radius 1 --history " + dir + "broken.json'", 2,
       "--history belongs to scene"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = Path("out.glb");
    const ToolRun run = Tool(c.arguments + " -o '" + out.string() + "'");
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // All cases share this one output name, so a file written by any of them shows here.
    EXPECT_FALSE(fs::exists(out));
  }
  // The loop adds -o to all its cases, so the missing output option needs a run of its own.
  const ToolRun noOutput = Tool("cells --positions '(0, 0, 0)' --radius 1");
  EXPECT_EQ(noOutput.code, 2);
  EXPECT_NE(noOutput.err.find("-o OUT: missing"), std::string::npos) << noOutput.err;
}

}  // namespace
}  // namespace metaball
