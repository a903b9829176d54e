// write-bench-field FIELD FILE.f32 [BALLS.json]: writes the powers of benchmark field FIELD
// (Scenes.h) as a raw float32 grid and prints the grid options that go with it, for
// whole-process timings of metaball-mesh grid --raw and of the peer (vtk-first-build). With
// BALLS.json it also writes the field's balls as a metaball-mesh balls input.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

#include "Scenes.h"
#include "reference/ReferenceBuild.h"

namespace {

// The scene as metaball-mesh balls reads it: bounds, cell size, threshold and every ball.
bool WriteBalls(const metaball::bench::Scene& scene, const char* path) {
  std::ofstream out(path);
  char line[256];
  std::snprintf(
      line, sizeof line,
      "{\"center\": [%.9g, %.9g, %.9g], \"extent\": [%.9g, %.9g, %.9g], \"cellSize\": %.9g, "
      "\"threshold\": %.9g, \"points\": [\n",
      scene.center.x, scene.center.y, scene.center.z, scene.extent.x, scene.extent.y,
      scene.extent.z, scene.cellSize, scene.threshold);
  out << line;
  for (std::size_t i = 0; i < scene.balls.size(); ++i) {
    const metaball::bench::PointInfo& b = scene.balls[i];
    std::snprintf(line, sizeof line,
                  "  {\"center\": [%.9g, %.9g, %.9g], \"radius\": %.9g, \"density\": %.9g}%s\n",
                  b.center.x, b.center.y, b.center.z, b.radius, b.density,
                  i + 1 < scene.balls.size() ? "," : "");
    out << line;
  }
  out << "]}\n";
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace metaball::bench;
  int field = -1;
  if (argc == 3 || argc == 4)
    std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), field);
  if (field < 0 || field >= kFieldCount) {
    std::fprintf(stderr, "usage: write-bench-field FIELD FILE.f32 [BALLS.json] (FIELD 0 to %d)\n",
                 kFieldCount - 1);
    return 2;
  }
  const Scene scene = MakeScene(field);
  if (argc == 4 && !WriteBalls(scene, argv[3])) {
    std::fprintf(stderr, "write-bench-field: cannot write %s\n", argv[3]);
    return 1;
  }
  const metaball::reference::SampledField grid = metaball::reference::SampleMetaballField(
      scene.center, scene.extent, scene.cellSize, scene.balls);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(grid.powers.data()),
            static_cast<std::streamsize>(grid.powers.size() * sizeof(float)));
  if (!out.flush()) {
    std::fprintf(stderr, "write-bench-field: cannot write %s\n", argv[2]);
    return 1;
  }
  const glm::vec3 origin = grid.positions.front();
  std::printf("--dims %d,%d,%d --origin %.9g,%.9g,%.9g --spacing %.9g --threshold %.9g\n",
              grid.countX, grid.countY, grid.countZ, origin.x, origin.y, origin.z, scene.cellSize,
              scene.threshold);
  return 0;
}
