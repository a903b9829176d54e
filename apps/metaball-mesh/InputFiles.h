#pragma once
// Reading the tool's inputs: ball sets and density grids as JSON, density grids as raw
// float32 files. Every problem is reported as an InputError whose message names the file,
// the field (as a JSON path) and what was wrong with its value.

#include <metaball/MetaballBuilder.h>

#include <glm/vec3.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace metaball_mesh {

/// Bad input: the tool prints the message and exits with code 2.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The UV projection shared by both inputs.
struct UvProjection {
  glm::vec3 uDir{1.0f, 0.0f, 0.0f};
  glm::vec3 vDir{0.0f, 1.0f, 0.0f};
  glm::vec3 uvOffset{0.0f};
};

/// A `balls` input file.
struct BallsInput {
  glm::vec3 center{0.0f};
  glm::vec3 extent{0.0f};         ///< half-size, every component >= 0
  std::optional<float> cellSize;  ///< required unless sizing with autoQuality
  float threshold = 0.0f;
  bool reverse = false, skin = false, color = false;
  bool sizing = false;               ///< apply the grid sizing rule first
  std::optional<float> autoQuality;  ///< with sizing: automatic cell size
  UvProjection uv;
  std::vector<metaball::MetaballBuilder::MetaballPointInfo> points;
};

/// A `grid` input: a density grid with the position of every point, or (a raw grid) the
/// coordinates along each axis of its evenly spaced points.
struct GridInput {
  int countX = 0, countY = 0, countZ = 0;
  std::vector<glm::vec3> positions;
  std::optional<metaball::GridAxes> axes;
  std::vector<float> powers;
  float threshold = 0.0f;
  bool reverse = false;
  UvProjection uv;
};

/// The options of a raw grid: `--raw FILE --dims nx,ny,nz --origin x,y,z --spacing a
/// --threshold T`.
struct RawGridOptions {
  std::string file;
  std::string dims, origin, spacing, threshold;
};

[[nodiscard]] BallsInput ReadBallsFile(const std::string& path);
[[nodiscard]] GridInput ReadGridFile(const std::string& path);
/// As ReadBallsFile and ReadGridFile, from the text of such a file; messages start with
/// `name`.
[[nodiscard]] BallsInput ReadBallsText(std::string_view text, const std::string& name);
[[nodiscard]] GridInput ReadGridText(std::string_view text, const std::string& name);
[[nodiscard]] GridInput ReadRawGrid(const RawGridOptions& options);

}  // namespace metaball_mesh
