#pragma once
// Helpers shared by the metaball tests: builders on several thread counts, bitwise mesh
// comparison, surface topology checks, an error-log capture and seeded random ball sets.

#include <gtest/gtest.h>
#include <metaball/MetaballBuilder.h>

#include <algorithm>
#include <cstring>
#include <glm/geometric.hpp>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace metaball::testing {

using PointInfo = MetaballBuilder::MetaballPointInfo;

inline const glm::vec3 kU{1.0f, 0.0f, 0.0f};
inline const glm::vec3 kV{0.0f, 1.0f, 0.0f};
inline const glm::vec3 kNoOffset{0.0f};

/// The thread counts builds must agree across: 1, 2, 3, 8 and this machine's.
inline std::vector<int> ThreadCounts() {
  std::vector<int> counts = {1, 2, 3, 8};
  const int machine = MetaballBuilder::MachineThreads();
  if (std::find(counts.begin(), counts.end(), machine) == counts.end()) counts.push_back(machine);
  return counts;
}

/// A builder on `threads` threads, made once for the test program (its threads live across
/// the tests, as a builder's do). It splits even the small grids of tests into slabs.
inline MetaballBuilder& BuilderOn(int threads) {
  static std::map<int, std::unique_ptr<MetaballBuilder>> builders;
  std::unique_ptr<MetaballBuilder>& b = builders[threads];
  if (!b) {
    b = std::make_unique<MetaballBuilder>();
    b->SetThreadCount(threads);
    b->SetMinSlabPoints(1);
  }
  return *b;
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
std::string FirstDifference(const char* name, const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) {
    return std::string(name) + ": " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) +
           " entries";
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) {
      return std::string(name) + ": first difference at " + std::to_string(i);
    }
  }
  return {};
}

/// Every attribute and the index list identical, bit for bit.
inline ::testing::AssertionResult MeshesIdentical(const Mesh& a, const Mesh& b) {
  std::string why = FirstDifference("positions", a.positions, b.positions);
  if (why.empty()) why = FirstDifference("normals", a.normals, b.normals);
  if (why.empty()) why = FirstDifference("uvs", a.uvs, b.uvs);
  if (why.empty()) why = FirstDifference("colors", a.colors, b.colors);
  if (why.empty()) why = FirstDifference("boneWeights", a.boneWeights, b.boneWeights);
  if (why.empty()) why = FirstDifference("indices", a.indices, b.indices);
  if (why.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

/// Empty when every edge lies in exactly two triangles, once in each direction, and no
/// triangle repeats a vertex; otherwise what is wrong.
inline std::string ClosedAndOriented(const Mesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  const auto& idx = mesh.indices;
  for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
    const std::uint32_t v[3] = {idx[t], idx[t + 1], idx[t + 2]};
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
      return "triangle " + std::to_string(t / 3) + " repeats a vertex";
    }
    for (int k = 0; k < 3; ++k) ++directed[{v[k], v[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    if (count != 1) return "edge used " + std::to_string(count) + " times in one direction";
    if (!directed.contains({edge.second, edge.first})) return "edge without its opposite";
  }
  return {};
}

/// Six times the signed volume enclosed (positive when the triangles face outward).
inline double SignedVolume6(const Mesh& mesh) {
  double v = 0.0;
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const glm::dvec3 a = mesh.positions[mesh.indices[t]];
    const glm::dvec3 b = mesh.positions[mesh.indices[t + 1]];
    const glm::dvec3 c = mesh.positions[mesh.indices[t + 2]];
    v += glm::dot(a, glm::cross(b, c));
  }
  return v;
}

/// Collects the error log of a builder for as long as it lives.
class ErrorCapture {
 public:
  explicit ErrorCapture(MetaballBuilder& builder) : builder_(builder) {
    builder_.SetErrorSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~ErrorCapture() { builder_.SetErrorSink({}); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  std::vector<std::string> lines;

 private:
  MetaballBuilder& builder_;
};

/// `count` balls with centres in [-spread, spread]^3, radii in [rMin, rMax], densities in
/// [dMin, dMax] and random colours.
inline std::vector<PointInfo> RandomBalls(std::mt19937& rng, int count, float spread, float rMin,
                                          float rMax, float dMin = 1.0f, float dMax = 1.0f) {
  std::uniform_real_distribution<float> pos(-spread, spread), rad(rMin, rMax), den(dMin, dMax),
      col(0.0f, 1.0f);
  std::vector<PointInfo> balls(static_cast<std::size_t>(count));
  for (PointInfo& b : balls) {
    b.center = {pos(rng), pos(rng), pos(rng)};
    b.radius = rad(rng);
    b.density = den(rng);
    b.baseColor = {col(rng), col(rng), col(rng)};
  }
  return balls;
}

}  // namespace metaball::testing
