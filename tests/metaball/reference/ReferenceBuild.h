#pragma once
// A deliberately plain whole-grid implementation of both builds, written step by step
// from the build description: every per-point quantity in its own array of N entries, an
// edge vertex table of 3N ids, one pass per step. It is slow and memory-hungry on purpose;
// the tests use it as the oracle the streamed builds must match bit for bit, and the
// benchmark uses it to show the memory of the straightforward layout.

#include <metaball/MetaballBuilder.h>

#include <span>
#include <string>
#include <vector>

namespace metaball::reference {

using PointInfo = MetaballBuilder::MetaballPointInfo;

/// BuildMetaballMesh on whole-grid arrays; error log lines go to `errors` when given.
Mesh BuildMetaballMesh(const glm::vec3& center, const glm::vec3& extent, float cellSize,
                       std::span<const PointInfo> points, float powerThreshold, bool bReverse,
                       const glm::vec3& uDir, const glm::vec3& vDir, const glm::vec3& uvOffset,
                       bool withSkin, bool withColor, std::vector<std::string>* errors = nullptr);

/// CreateImplicitSurfaceMesh on whole-grid arrays (changes `powerMap` like the real one).
Mesh CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                               std::span<const glm::vec3> positionMap, std::span<float> powerMap,
                               bool bReverse, float threshold, const glm::vec3& uDir,
                               const glm::vec3& vDir, const glm::vec3& uvOffset);

/// The powers and positions BuildMetaballMesh samples, as a density grid (x fastest),
/// before classification.
struct SampledField {
  int countX = 0, countY = 0, countZ = 0;
  std::vector<glm::vec3> positions;
  std::vector<float> powers;
};
SampledField SampleMetaballField(const glm::vec3& center, const glm::vec3& extent, float cellSize,
                                 std::span<const PointInfo> points);

}  // namespace metaball::reference
