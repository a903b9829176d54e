// The density-grid build: CreateImplicitSurfaceMesh polygonises powers the caller has
// already sampled, at positions the caller gives (not necessarily evenly spaced).

#include <algorithm>
#include <string>

#include "metaball/MetaballBuilder.h"
#include "metaball/detail/Classify.h"
#include "metaball/detail/Polygonize.h"

namespace metaball {

namespace {

// The caller's grid. Classifying a layer raises powers just above the threshold in place
// (the caller's map changes), so classifying the same map again changes nothing more.
class DensityGridField {
 public:
  int nx, ny, nz;

  DensityGridField(int countX, int countY, int countZ, std::span<const glm::vec3> positions,
                   std::span<float> powers, float threshold)
      : nx(countX),
        ny(countY),
        nz(countZ),
        layer_(static_cast<std::size_t>(countX) * countY),
        positions_(positions.data()),
        powers_(powers.data()),
        threshold_(threshold) {}

  const float* Power(int z) const { return powers_ + static_cast<std::size_t>(z) * layer_; }

  glm::vec3 Position(int, int, int z, std::size_t i) const {
    return positions_[static_cast<std::size_t>(z) * layer_ + i];
  }

  void Prefetch(int z, std::size_t i) const {
    detail::PrefetchRead(positions_ + static_cast<std::size_t>(z) * layer_ + i);
  }

  void PrepareLayer(int z, std::uint8_t* inside) {
    // inside = (power - threshold >= 0); 0 <= power - threshold < 0.001 becomes
    // threshold + 0.001.
    detail::ClassifyPowers(powers_ + static_cast<std::size_t>(z) * layer_, inside, layer_,
                           threshold_, 0.0f, 0.001f, threshold_ + 0.001f);
  }

  void AppendAttributes(const detail::EdgeEnds&, Mesh&) {}

  // A run that stopped early at the vertex limit still classifies the rest of the map,
  // so the caller's powers end up the same either way.
  void Finish(int preparedLayers) {
    std::vector<std::uint8_t> scratch(layer_);
    for (int z = preparedLayers; z < nz; ++z) PrepareLayer(z, scratch.data());
  }

 private:
  const std::size_t layer_;
  const glm::vec3* positions_;
  float* powers_;
  const float threshold_;
};

}  // namespace

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir,
                                                const glm::vec3& uvOffset) const {
  Mesh mesh;
  const std::string counts =
      std::to_string(countX) + " x " + std::to_string(countY) + " x " + std::to_string(countZ);
  if (countX < 0 || countY < 0 || countZ < 0) {
    ReportError("CreateImplicitSurfaceMesh: negative grid count (" + counts + ")");
    return mesh;
  }
  const std::int64_t points = std::int64_t{countX} * countY * countZ;
  if (points > MaxGridPointCount()) {
    ReportError("CreateImplicitSurfaceMesh: grid of " + counts +
                " points is too large (more than 2147483647 points)");
    return mesh;
  }
  if (positionMap.size() != static_cast<std::size_t>(points) ||
      powerMap.size() != static_cast<std::size_t>(points)) {
    ReportError("CreateImplicitSurfaceMesh: positionMap has " + std::to_string(positionMap.size()) +
                " entries and powerMap " + std::to_string(powerMap.size()) + ", expected " +
                std::to_string(points) + " (" + counts + ")");
    return mesh;
  }

  DensityGridField field(countX, countY, countZ, positionMap, powerMap, threshold);
  const detail::SurfaceParams params{threshold, bReverse, uDir, vDir, uvOffset};
  detail::Polygonizer<DensityGridField>(field, params, mesh).Run();
  return mesh;
}

}  // namespace metaball
