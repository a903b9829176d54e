// The metaball-mesh tool, run as a program on small fixtures.

#include <gtest/gtest.h>
#include <metaball/CubePatterns.h>
#include <sys/wait.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "TestSupport.h"

namespace metaball {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out, err;
};

std::string Quoted(const fs::path& path) {
  return std::string("'").append(path.string()).append("'");
}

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
    dir_ = fs::temp_directory_path() /
           (std::string("metaball-cli-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  fs::path WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

  ToolRun Tool(const std::string& arguments) const {
    const std::string command = std::string("'") + METABALL_MESH_TOOL + "' " + arguments + " >'" +
                                Path("stdout").string() + "' 2>'" + Path("stderr").string() + "'";
    ToolRun run;
    const int status = std::system(command.c_str());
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
  std::vector<MetaballBuilder::MetaballPointInfo> balls(2);
  balls[0] = {{-0.3f, 0.0f, 0.0f}, 0.6f, 1.0f, {1.0f, 0.0f, 0.0f}};
  balls[1] = {{0.35f, 0.05f, 0.0f}, 0.5f, 1.2f, {0.0f, 0.0f, 1.0f}};
  Mesh mesh;
  EXPECT_FALSE(MetaballBuilder::Instance()
                   .BuildMetaballMesh(mesh, glm::vec3(0.0f), {1.0f, 0.8f, 0.8f}, 0.08f, balls, 0.2f,
                                      false, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 0.0f}, true, true)
                   .has_value());
  return mesh;
}

Mesh BlobGridMesh() {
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
  if (j.contains("colors")) {
    for (const auto& c : j["colors"]) {
      mesh.colors.emplace_back(c[0].get<double>(), c[1].get<double>(), c[2].get<double>(),
                               c[3].get<double>());
    }
  }
  if (j.contains("boneWeights")) {
    for (const auto& w : j["boneWeights"]) {
      BoneWeight b;
      b.boneIndex = {w[0].get<int>(), w[2].get<int>(), 0, 0};
      b.weight = {static_cast<float>(w[1].get<double>()), static_cast<float>(w[3].get<double>()),
                  0.0f, 0.0f};
      mesh.boneWeights.push_back(b);
    }
  }
  mesh.indices = j["triangles"].get<std::vector<std::uint32_t>>();
  return mesh;
}

TEST_F(Cli, TablePrintsTheDerivedEntries) {
  const ToolRun run = Tool("table");
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  int mask = 0;
  for (; std::getline(lines, line); ++mask) {
    const MetaballBuilder::MB3DCubePattern& entry = MetaballBuilder::__cubePatterns[mask];
    const auto& info = entry.MatchingInfo;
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
  EXPECT_NE(run.out.find("\n61 6 1 1 0 6 11 0 11 10 0 10 5 0 5 7 0 7 9\n"), std::string::npos);
}

TEST_F(Cli, BallsDumpReadsBackBitForBitWithStats) {
  const ToolRun run =
      Tool("balls '" + Data("two_balls.json") + "' -o '" + Path("m.json").string() + "' --stats");
  ASSERT_EQ(run.code, 0) << run.err;
  const Mesh expected = TwoBallsMesh();
  ASSERT_GT(expected.TriangleCount(), 100u);
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("m.json")), expected));
  const std::string counts = "grid 28x22x22\nvertices " + std::to_string(expected.VertexCount()) +
                             "\ntriangles " + std::to_string(expected.TriangleCount()) + "\n";
  ASSERT_EQ(run.out.substr(0, counts.size()), counts);
  const std::string build = run.out.substr(counts.size());  // "build 0.123 ms\n"
  ASSERT_TRUE(build.starts_with("build ") && build.ends_with(" ms\n")) << build;
  const std::string milliseconds = build.substr(6, build.size() - 10);
  EXPECT_EQ(milliseconds.find_first_not_of("0123456789."), std::string::npos) << milliseconds;
  EXPECT_EQ(milliseconds.size() - milliseconds.find('.'), 4u) << milliseconds;  // 3 decimals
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
  std::string raw(powers.size() * 4, '\0');
  std::memcpy(raw.data(), powers.data(), raw.size());  // little-endian host
  WriteFile("p.f32", raw);
  run = Tool("grid --raw '" + Path("p.f32").string() +
             "' --dims 6,5,4 --origin 0,0,0 --spacing 0.5 --threshold 0.25 --reverse -o '" +
             Path("r.json").string() + "' --stats");
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<glm::vec3> positions;
  for (int z = 0; z < 4; ++z) {
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) positions.emplace_back(x * 0.5f, y * 0.5f, z * 0.5f);
    }
  }
  const Mesh even = MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
      6, 5, 4, positions, powers, true, 0.25f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
  EXPECT_TRUE(testing::MeshesIdentical(ReadDump(Path("r.json")), even));
  EXPECT_EQ(run.out.substr(0, run.out.find("build")),
            "grid 6x5x4\nvertices " + std::to_string(even.VertexCount()) + "\ntriangles " +
                std::to_string(even.TriangleCount()) + "\n");
}

TEST_F(Cli, WritesEveryFormat) {
  const Mesh expected = TwoBallsMesh();
  const std::string in = "'" + Data("two_balls.json") + "'";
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
    const std::size_t header = ply.find("end_header\n") + 11;
    EXPECT_NE(ply.find("element vertex " + std::to_string(expected.VertexCount()) + "\n"),
              std::string::npos);
    EXPECT_NE(ply.find("element face " + std::to_string(expected.TriangleCount()) + "\n"),
              std::string::npos);
    // Per vertex 8 floats and 4 colour bytes; per face a count byte and 3 indices.
    EXPECT_EQ(ply.size(), header + expected.VertexCount() * 36 + expected.TriangleCount() * 13);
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
    EXPECT_EQ(model.skins[0].joints.size(), 2u);
  }
}

TEST_F(Cli, BadInputNamesTheFieldAndWritesNothing) {
  const std::string valid = R"("center":[0,0,0],"extent":[1,1,1],"cellSize":0.1,"threshold":0.2)";
  struct Case {
    const char* what;
    std::string file;       // content of IN.json (balls), or empty
    std::string arguments;  // the rest of the command, IN.json as @IN
    std::string message;
  };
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
      {"raw dims", "", "grid --raw @RAW --dims 2,2 --origin 0,0,0 --spacing 1 --threshold 0.5",
       "--dims: expected three positive integers nx,ny,nz (got '2,2')"},
      {"format", "{" + valid + ",\"points\":[]}", "balls @IN", "unknown output format"},
  };
  WriteFile("raw.f32", std::string(12, '\0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string arguments = c.arguments;
    if (!c.file.empty()) {
      arguments.replace(arguments.find("@IN"), 3, Quoted(WriteFile("in.json", c.file)));
    }
    if (arguments.find("@RAW") != std::string::npos) {
      arguments.replace(arguments.find("@RAW"), 4, Quoted(Path("raw.f32")));
    }
    const std::string out =
        Path(std::string("out.") + (std::string(c.what) == "format" ? "stl" : "obj")).string();
    const ToolRun run = Tool(arguments + " -o '" + out + "'");
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(Cli, SizingRefusalPrintsTheBuildersMessage) {
  struct Case {
    std::string input, message;
  };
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
  ASSERT_GT(mesh.VertexCount(), 0u);
  std::string expected;
  for (std::size_t i = 0; i < mesh.VertexCount(); ++i) expected += "invalid boneweight\n";
  EXPECT_EQ(run.err, expected);
}

}  // namespace
}  // namespace metaball
