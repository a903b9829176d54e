// write-bench-field FIELD FILE.f32: writes the powers of benchmark field FIELD (Scenes.h) as a
// raw float32 grid and prints the grid options that go with it, for whole-process timings of
// metaball-mesh grid --raw and of the peer (vtk-first-build).

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>

#include "Scenes.h"
#include "reference/ReferenceBuild.h"

int main(int argc, char** argv) {
  using namespace metaball::bench;
  int field = -1;
  if (argc == 3) std::from_chars(argv[1], argv[1] + std::char_traits<char>::length(argv[1]), field);
  if (field < 0 || field >= kFieldCount) {
    std::fprintf(stderr, "usage: write-bench-field FIELD FILE.f32 (FIELD 0 to %d)\n", kFieldCount - 1);
    return 2;
  }
  const Scene scene = MakeScene(field);
  const metaball::reference::SampledField grid =
      metaball::reference::SampleMetaballField(scene.center, scene.extent, scene.cellSize, scene.balls);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(grid.powers.data()),
            static_cast<std::streamsize>(grid.powers.size() * sizeof(float)));
  if (!out.flush()) {
    std::fprintf(stderr, "write-bench-field: cannot write %s\n", argv[2]);
    return 1;
  }
  const glm::vec3 origin = grid.positions.front();
  std::printf("--dims %d,%d,%d --origin %.9g,%.9g,%.9g --spacing %.9g --threshold %.9g\n", grid.countX,
              grid.countY, grid.countZ, origin.x, origin.y, origin.z, scene.cellSize, scene.threshold);
  return 0;
}
