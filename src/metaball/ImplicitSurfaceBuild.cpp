// The density-grid build: CreateImplicitSurfaceMesh polygonises powers the caller has
// already sampled, at positions the caller gives (not necessarily evenly spaced);
// UpdateImplicitSurfaceMesh redoes only the layers a change of powers reaches and splices
// them between the unchanged parts of the previous mesh.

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

// Checks the counts and map sizes of a density-grid build; reports and returns false when
// they are refused.
bool MapsFit(const MetaballBuilder& builder, int countX, int countY, int countZ,
             std::size_t positionCount, std::size_t powerCount) {
  const std::string counts =
      std::to_string(countX) + " x " + std::to_string(countY) + " x " + std::to_string(countZ);
  if (countX < 0 || countY < 0 || countZ < 0) {
    builder.ReportError("CreateImplicitSurfaceMesh: negative grid count (" + counts + ")");
    return false;
  }
  const std::int64_t points = std::int64_t{countX} * countY * countZ;
  if (points > MetaballBuilder::MaxGridPointCount()) {
    builder.ReportError("CreateImplicitSurfaceMesh: grid of " + counts +
                        " points is too large (more than 2147483647 points)");
    return false;
  }
  if (positionCount != static_cast<std::size_t>(points) ||
      powerCount != static_cast<std::size_t>(points)) {
    builder.ReportError("CreateImplicitSurfaceMesh: positionMap has " +
                        std::to_string(positionCount) + " entries and powerMap " +
                        std::to_string(powerCount) + ", expected " + std::to_string(points) +
                        " (" + counts + ")");
    return false;
  }
  return true;
}

Mesh BuildGrid(const MetaballBuilder& builder, int countX, int countY, int countZ,
               std::span<const glm::vec3> positionMap, std::span<float> powerMap, bool bReverse,
               float threshold, const glm::vec3& uDir, const glm::vec3& vDir,
               const glm::vec3& uvOffset, ImplicitSurfaceLayers* layers) {
  Mesh mesh;
  if (layers != nullptr) *layers = ImplicitSurfaceLayers{};
  if (!MapsFit(builder, countX, countY, countZ, positionMap.size(), powerMap.size())) return mesh;

  DensityGridField field(countX, countY, countZ, positionMap, powerMap, threshold);
  const detail::SurfaceParams params{threshold, bReverse, uDir, vDir, uvOffset};
  detail::Polygonizer<DensityGridField> polygonizer(field, params, mesh);
  if (layers == nullptr) {
    polygonizer.Run();
    return mesh;
  }
  detail::LayerStarts starts;
  polygonizer.Run(&starts);
  layers->countX = countX;
  layers->countY = countY;
  layers->countZ = countZ;
  layers->valid = countX > 0 && countY > 0 && countZ > 0 && !starts.reachedLimit;
  layers->redoneLayers = countZ;
  layers->vertexStart = std::move(starts.vertexStart);
  layers->indexStart = std::move(starts.indexStart);
  return mesh;
}

}  // namespace

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir,
                                                const glm::vec3& uvOffset) const {
  return BuildGrid(*this, countX, countY, countZ, positionMap, powerMap, bReverse, threshold,
                   uDir, vDir, uvOffset, nullptr);
}

Mesh MetaballBuilder::CreateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                ImplicitSurfaceLayers& layers) const {
  return BuildGrid(*this, countX, countY, countZ, positionMap, powerMap, bReverse, threshold,
                   uDir, vDir, uvOffset, &layers);
}

// What a change in the powers of layers z0..z1 reaches:
//   - vertex values (position weights, normals) of layers z0-2..z1+1: a vertex of layer z
//     reads the powers of layers z-1..z+2 (its edge's ends and their central differences
//     along z);
//   - which edges have a vertex, in layers z0-1..z1 only: that depends on the flags and
//     powers of the edge's ends, in layers z and z+1;
//   - triangles of cube layers z0-2..z1: cube layer c reads the flags of layers c and c+1
//     and which edges of those two layers have a vertex.
// The update therefore redoes vertex layers a = z0-2 .. b = z1+1 and cube layers a..b-1.
// Cube layer a-1 is unchanged: it names vertices of layers a-1 and a, and the vertices of
// layer a sit on the same edges with the same ids. After layer b the output is the old one
// with every vertex id shifted by the change in the vertex count of layers a..b (cube layer
// b names vertices of layers b and b+1, both on unchanged edges, so the shift holds for
// layer b's ids too). Everything before layer a is unchanged, ids included.
Mesh MetaballBuilder::UpdateImplicitSurfaceMesh(int countX, int countY, int countZ,
                                                std::span<const glm::vec3> positionMap,
                                                std::span<float> powerMap, bool bReverse,
                                                float threshold, const glm::vec3& uDir,
                                                const glm::vec3& vDir, const glm::vec3& uvOffset,
                                                const ImplicitSurfaceMeshView& previous,
                                                int changedFirstZ, int changedLastZ,
                                                ImplicitSurfaceLayers& layers) const {
  const auto fullBuild = [&] {
    return BuildGrid(*this, countX, countY, countZ, positionMap, powerMap, bReverse, threshold,
                     uDir, vDir, uvOffset, &layers);
  };
  const auto nz = static_cast<std::size_t>(std::max(countZ, 0));
  if (!layers.valid || layers.countX != countX || layers.countY != countY ||
      layers.countZ != countZ || countX <= 0 || countY <= 0 || countZ <= 0 ||
      layers.vertexStart.size() != nz + 1 || layers.indexStart.size() != nz)
    return fullBuild();
  const std::size_t points = static_cast<std::size_t>(countX) * countY * nz;
  if (positionMap.size() != points || powerMap.size() != points) return fullBuild();
  const std::int32_t oldVertices = layers.vertexStart[nz];
  const std::size_t oldIndices = layers.indexStart[nz - 1];
  // Below 4 vertices a build drops its indices, so the previous index list may be partial.
  if (oldVertices < 4 || previous.positions.size() != static_cast<std::size_t>(oldVertices) ||
      previous.normals.size() != previous.positions.size() ||
      previous.uvs.size() != previous.positions.size() || previous.indices.size() != oldIndices)
    return fullBuild();

  changedFirstZ = std::max(changedFirstZ, 0);
  changedLastZ = std::min(changedLastZ, countZ - 1);
  if (changedFirstZ > changedLastZ) {  // nothing changed: the same mesh
    Mesh same;
    same.positions.assign(previous.positions.begin(), previous.positions.end());
    same.normals.assign(previous.normals.begin(), previous.normals.end());
    same.uvs.assign(previous.uvs.begin(), previous.uvs.end());
    same.indices.assign(previous.indices.begin(), previous.indices.end());
    layers.redoneLayers = 0;
    return same;
  }
  const int a = std::max(0, changedFirstZ - 2);
  const int b = std::min(countZ - 1, changedLastZ + 1);
  // Past three quarters of the layers, splicing saves too little.
  if (4 * static_cast<std::int64_t>(b - a + 1) > 3 * static_cast<std::int64_t>(countZ))
    return fullBuild();

  const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  const std::int32_t firstId = layers.vertexStart[ua];
  Mesh middle;
  detail::LayerStarts starts;
  {
    DensityGridField field(countX, countY, countZ, positionMap, powerMap, threshold);
    const detail::SurfaceParams params{threshold, bReverse, uDir, vDir, uvOffset};
    if (!detail::Polygonizer<DensityGridField>(field, params, middle).RunLayers(a, b, firstId, starts))
      return fullBuild();
  }
  const std::int32_t oldAfter = layers.vertexStart[ub + 1];  // first vertex after layer b
  const auto middleVertices = static_cast<std::int32_t>(middle.positions.size());
  const std::int64_t total = std::int64_t{firstId} + middleVertices + (oldVertices - oldAfter);
  if (total >= detail::kVertexLimit) return fullBuild();  // a whole build would stop early
  const std::int32_t shift = firstId + middleVertices - oldAfter;

  Mesh mesh;
  const auto keepVertices = static_cast<std::size_t>(firstId);
  const auto tailFrom = static_cast<std::size_t>(oldAfter);
  const auto splice = [&](auto& out, const auto& old, const auto& mid) {
    out.reserve(static_cast<std::size_t>(total));
    out.insert(out.end(), old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keepVertices));
    out.insert(out.end(), mid.begin(), mid.end());
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(tailFrom), old.end());
  };
  splice(mesh.positions, previous.positions, middle.positions);
  splice(mesh.normals, previous.normals, middle.normals);
  splice(mesh.uvs, previous.uvs, middle.uvs);

  // Indices in build order: those of cube layers before a, the new ones, those from cube
  // layer b on (shifted). A reversed list holds the same in reverse, so the kept parts sit
  // at the other ends of it.
  const std::size_t head = layers.indexStart[ua];
  const std::size_t tail = oldIndices - layers.indexStart[ub];
  const std::vector<std::uint32_t>& mid = middle.indices;
  const std::size_t indexCount = head + mid.size() + tail;
  mesh.indices.resize(indexCount);
  std::uint32_t* out = mesh.indices.data();
  const std::uint32_t* old = previous.indices.data();
  const auto delta = static_cast<std::uint32_t>(shift);  // modular: adds a negative shift too
  if (!bReverse) {
    std::copy(old, old + head, out);
    std::copy(mid.begin(), mid.end(), out + head);
    const std::uint32_t* from = old + (oldIndices - tail);
    std::uint32_t* to = out + head + mid.size();
    for (std::size_t k = 0; k < tail; ++k) to[k] = from[k] + delta;
  } else {
    for (std::size_t k = 0; k < tail; ++k) out[k] = old[k] + delta;
    std::reverse_copy(mid.begin(), mid.end(), out + tail);
    std::copy(old + (oldIndices - head), old + oldIndices, out + tail + mid.size());
  }
  if (total < 4) mesh.indices.clear();

  // The new starts: unchanged before a, the run's from a to b, shifted after b.
  for (std::size_t z = ua; z <= ub; ++z)
    layers.vertexStart[z] = firstId + starts.vertexStart[z - ua];
  for (std::size_t z = ub + 1; z <= nz; ++z) layers.vertexStart[z] += shift;
  const std::size_t oldTailStart = layers.indexStart[ub];
  for (std::size_t c = ua; c < ub; ++c) layers.indexStart[c] = head + starts.indexStart[c - ua];
  const std::size_t newTailStart = head + mid.size();
  for (std::size_t c = ub; c < nz; ++c)
    layers.indexStart[c] = layers.indexStart[c] - oldTailStart + newTailStart;
  layers.valid = total >= 4;
  layers.redoneLayers = b - a + 1;
  return mesh;
}

}  // namespace metaball
