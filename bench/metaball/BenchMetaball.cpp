// Benchmarks of the two builds on 64 and 512 balls, grids of 128^3 and 200^3 points,
// beside the plain whole-grid reference build (and, when VTK is found, its flying-edges
// filter on the same field, in BenchVtk.cpp).
//
// Counters: vertices and triangles made, and the peak heap bytes of one build per grid
// point, with the part of it that is the output mesh itself.
//
// Run with --benchmark_repetitions=N --benchmark_report_aggregates_only=true and compare
// medians of one run: the machine is shared.

#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "AllocationCounter.h"
#include "BenchFields.h"
#include "Scenes.h"
#include "reference/ReferenceBuild.h"

namespace metaball::bench {

const reference::SampledField& SampledField(int balls, int gridPoints) {
  static std::map<std::pair<int, int>, reference::SampledField> cache;
  auto it = cache.find({balls, gridPoints});
  if (it == cache.end()) {
    const Scene scene = MakeScene(balls, gridPoints);
    it = cache
             .emplace(std::pair{balls, gridPoints},
                      reference::SampleMetaballField(scene.center, scene.extent, scene.cellSize,
                                                     scene.balls))
             .first;
  }
  return it->second;
}

namespace {

const glm::vec3 kU{1, 0, 0}, kV{0, 1, 0}, kOffset{0, 0, 0};

std::size_t MeshBytes(const Mesh& m) {
  return m.positions.capacity() * sizeof(glm::vec3) + m.normals.capacity() * sizeof(glm::vec3) +
         m.uvs.capacity() * sizeof(glm::vec2) + m.colors.capacity() * sizeof(glm::vec4) +
         m.boneWeights.capacity() * sizeof(BoneWeight) +
         m.indices.capacity() * sizeof(std::uint32_t);
}

// Runs `build` once more outside the timed loop to measure its peak heap use.
template <class Build>
void Report(benchmark::State& state, double points, Build build) {
  const std::size_t before = LiveBytes();
  ResetPeak();
  Mesh mesh = build();
  const double peak = static_cast<double>(PeakBytes() - before);
  state.counters["vertices"] = static_cast<double>(mesh.VertexCount());
  state.counters["triangles"] = static_cast<double>(mesh.TriangleCount());
  state.counters["peak_B_per_point"] = peak / points;
  state.counters["mesh_B_per_point"] = static_cast<double>(MeshBytes(mesh)) / points;
}

Mesh BuildBalls(const Scene& s, bool color, bool skin) {
  Mesh mesh;
  (void)MetaballBuilder::Instance().BuildMetaballMesh(mesh, s.center, s.extent, s.cellSize, s.balls,
                                                      s.threshold, false, kU, kV, kOffset, skin,
                                                      color);
  return mesh;
}

// Builds into the same mesh each time, as a component rebuilding its surface does (a fresh
// mesh per build costs the page faults of new memory on top; see BM_BuildMetaballMeshFresh).
void BM_BuildMetaballMesh(benchmark::State& state) {
  const Scene scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bool attributes = state.range(2) != 0;
  Mesh mesh;
  for (auto _ : state) {
    (void)MetaballBuilder::Instance().BuildMetaballMesh(
        mesh, scene.center, scene.extent, scene.cellSize, scene.balls, scene.threshold, false, kU,
        kV, kOffset, attributes, attributes);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  const double points = std::pow(static_cast<double>(state.range(1)), 3);
  Report(state, points, [&] { return BuildBalls(scene, attributes, attributes); });
}

void BM_BuildMetaballMeshFresh(benchmark::State& state) {
  const Scene scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Mesh mesh = BuildBalls(scene, false, false);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
}

void BM_ReferenceBuildMetaballMesh(benchmark::State& state) {
  const Scene scene = MakeScene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto build = [&] {
    return reference::BuildMetaballMesh(scene.center, scene.extent, scene.cellSize, scene.balls,
                                        scene.threshold, false, kU, kV, kOffset, false, false);
  };
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  Report(state, std::pow(static_cast<double>(state.range(1)), 3), build);
}

void BM_CreateImplicitSurfaceMesh(benchmark::State& state) {
  reference::SampledField field =
      SampledField(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const float threshold = MakeScene(1, 2).threshold;
  const auto build = [&] {
    return MetaballBuilder::Instance().CreateImplicitSurfaceMesh(
        field.countX, field.countY, field.countZ, field.positions, field.powers, false, threshold,
        kU, kV, kOffset);
  };
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  Report(state, static_cast<double>(field.powers.size()), build);
}

void BM_ReferenceCreateImplicitSurfaceMesh(benchmark::State& state) {
  reference::SampledField field =
      SampledField(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const float threshold = MakeScene(1, 2).threshold;
  const auto build = [&] {
    return reference::CreateImplicitSurfaceMesh(field.countX, field.countY, field.countZ,
                                                field.positions, field.powers, false, threshold, kU,
                                                kV, kOffset);
  };
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  Report(state, static_cast<double>(field.powers.size()), build);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"balls", "grid"});
  for (int balls : {64, 512}) {
    for (int grid : {128, 200}) b->Args({balls, grid});
  }
  b->Unit(benchmark::kMillisecond);
}

void SizesWithAttributes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"balls", "grid", "colorSkin"});
  for (int balls : {64, 512}) {
    for (int grid : {128, 200}) b->Args({balls, grid, 0});
  }
  b->Args({64, 200, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildMetaballMesh)->Apply(SizesWithAttributes);
BENCHMARK(BM_BuildMetaballMeshFresh)
    ->ArgNames({"balls", "grid"})
    ->Args({64, 200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBuildMetaballMesh)->Apply(Sizes);
BENCHMARK(BM_CreateImplicitSurfaceMesh)->Apply(Sizes);
BENCHMARK(BM_ReferenceCreateImplicitSurfaceMesh)->Apply(Sizes);

}  // namespace
}  // namespace metaball::bench

BENCHMARK_MAIN();
