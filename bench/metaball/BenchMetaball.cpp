// Benchmarks of the two builds on the fields of Scenes.h (200^3 grid points) on 1, 2, 4 and
// all of this machine's threads, beside the plain whole-grid reference build and, when VTK
// is found, its flying-edges filter on the same fields and threads (BenchVtk.cpp).
//
// Counters: vertices and triangles made, and the peak heap bytes of one build per grid
// point, the mesh it makes included.
//
// Run with --benchmark_repetitions=N --benchmark_report_aggregates_only=true and compare
// medians of one run: the machine is shared. scripts/bench does that and prints the table.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "BenchFields.h"
#include "Scenes.h"
#include "reference/ReferenceBuild.h"

namespace metaball::bench {

const reference::SampledField& SampledField(int index) {
  static std::map<int, reference::SampledField> cache;
  auto it = cache.find(index);
  if (it == cache.end()) {
    const Scene scene = MakeScene(index);
    it = cache.emplace(index, reference::SampleMetaballField(scene.center, scene.extent, scene.cellSize, scene.balls))
             .first;
  }
  return it->second;
}

void FieldsAndThreads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"field", "threads"});
  const int all = MetaballBuilder::MachineThreads();
  for (int field = 0; field < kFieldCount; ++field) {
    for (int threads : {1, 2, 4, all}) {
      if (threads <= all && (threads != all || all > 4 || threads == 1)) b->Args({field, threads});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

std::string FieldLabel(int field) {
  return kFields[field].name;
}

namespace {

const glm::vec3 kU{1, 0, 0}, kV{0, 1, 0}, kOffset{0, 0, 0};

// One builder per thread count, so that its threads live across the builds of a benchmark.
MetaballBuilder& BuilderWith(int threads) {
  static std::map<int, std::unique_ptr<MetaballBuilder>> builders;
  std::unique_ptr<MetaballBuilder>& b = builders[threads];
  if (!b) {
    b = std::make_unique<MetaballBuilder>();
    b->SetThreadCount(threads);
  }
  return *b;
}

void CountMesh(benchmark::State& state, const Mesh& mesh) {
  state.counters["vertices"] = static_cast<double>(mesh.VertexCount());
  state.counters["triangles"] = static_cast<double>(mesh.TriangleCount());
}

Mesh BuildBalls(const MetaballBuilder& builder, const Scene& s, bool attributes) {
  Mesh mesh;
  (void)builder.BuildMetaballMesh(mesh, s.center, s.extent, s.cellSize, s.balls, s.threshold, false, kU, kV,
                                  kOffset, attributes, attributes);
  return mesh;
}

constexpr double kPoints = static_cast<double>(kGridPoints) * kGridPoints * kGridPoints;

// Builds into the same mesh each time, as a component rebuilding its surface does (a fresh
// mesh per build costs the page faults of new memory on top; see BM_BuildMetaballMeshFresh).
void BM_BuildMetaballMesh(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  MetaballBuilder& builder = BuilderWith(static_cast<int>(state.range(1)));
  const Scene scene = MakeScene(field);
  const bool attributes = state.range(2) != 0;
  Mesh mesh;
  for (auto _ : state) {
    (void)builder.BuildMetaballMesh(mesh, scene.center, scene.extent, scene.cellSize, scene.balls,
                                    scene.threshold, false, kU, kV, kOffset, attributes, attributes);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  CountMesh(state, mesh);
  // The peak counts the working memory the builder keeps, grown anew as by a first build.
  builder.ReleaseWorkspace();
  ReportPeak(state, kPoints, [&] { return BuildBalls(builder, scene, attributes); });
  state.SetLabel(FieldLabel(field) + (attributes ? ", colours and weights" : ""));
}

void BM_BuildMetaballMeshFresh(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  const MetaballBuilder& builder = BuilderWith(static_cast<int>(state.range(1)));
  const Scene scene = MakeScene(field);
  for (auto _ : state) {
    Mesh mesh = BuildBalls(builder, scene, false);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  state.SetLabel(FieldLabel(field));
}

void BM_ReferenceBuildMetaballMesh(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  const Scene scene = MakeScene(field);
  const auto build = [&] {
    return reference::BuildMetaballMesh(scene.center, scene.extent, scene.cellSize, scene.balls,
                                        scene.threshold, false, kU, kV, kOffset, false, false);
  };
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  ReportPeak(state, kPoints, build);
  state.SetLabel(FieldLabel(field));
}

// Times `build` (a fresh mesh each time), then counts its mesh and its peak memory.
template <class Build>
void TimeGridBuild(benchmark::State& state, int field, Build build) {
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  CountMesh(state, build());
  ReportPeak(state, kPoints, build);
  state.SetLabel(FieldLabel(field));
}

void BM_CreateImplicitSurfaceMesh(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  const MetaballBuilder& builder = BuilderWith(static_cast<int>(state.range(1)));
  reference::SampledField grid = SampledField(field);
  const float threshold = kFields[field].threshold;
  TimeGridBuild(state, field, [&] {
    return builder.CreateImplicitSurfaceMesh(grid.countX, grid.countY, grid.countZ, grid.positions, grid.powers,
                                             false, threshold, kU, kV, kOffset);
  });
}

// The axes of a sampled field's points, read off its map (the benchmark checks that the map
// holds exactly those points by comparing the two builds' meshes).
GridAxes AxesOf(const reference::SampledField& grid) {
  const auto layer = static_cast<std::size_t>(grid.countX) * static_cast<std::size_t>(grid.countY);
  GridAxes axes;
  for (int x = 0; x < grid.countX; ++x) axes.x.push_back(grid.positions[static_cast<std::size_t>(x)].x);
  for (int y = 0; y < grid.countY; ++y)
    axes.y.push_back(grid.positions[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.countX)].y);
  for (int z = 0; z < grid.countZ; ++z) axes.z.push_back(grid.positions[static_cast<std::size_t>(z) * layer].z);
  return axes;
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

bool SameMesh(const Mesh& a, const Mesh& b) {
  return SameBits(a.positions, b.positions) && SameBits(a.normals, b.normals) && SameBits(a.uvs, b.uvs) &&
         SameBits(a.indices, b.indices);
}

// The same fields given by their axes: no position map to read.
void BM_CreateImplicitSurfaceMeshOnAxes(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  const MetaballBuilder& builder = BuilderWith(static_cast<int>(state.range(1)));
  reference::SampledField grid = SampledField(field);
  const GridAxes axes = AxesOf(grid);
  const float threshold = kFields[field].threshold;
  const auto build = [&] {
    return builder.CreateImplicitSurfaceMesh(axes, grid.powers, false, threshold, kU, kV, kOffset);
  };
  const Mesh fromMap = builder.CreateImplicitSurfaceMesh(grid.countX, grid.countY, grid.countZ, grid.positions,
                                                         grid.powers, false, threshold, kU, kV, kOffset);
  if (!SameMesh(build(), fromMap)) {
    state.SkipWithError("the build on axes differs from the build on the position map");
    return;
  }
  TimeGridBuild(state, field, build);
}

void BM_ReferenceCreateImplicitSurfaceMesh(benchmark::State& state) {
  const int field = static_cast<int>(state.range(0));
  reference::SampledField grid = SampledField(field);
  const float threshold = kFields[field].threshold;
  const auto build = [&] {
    return reference::CreateImplicitSurfaceMesh(grid.countX, grid.countY, grid.countZ, grid.positions, grid.powers,
                                                false, threshold, kU, kV, kOffset);
  };
  for (auto _ : state) {
    Mesh mesh = build();
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  ReportPeak(state, kPoints, build);
  state.SetLabel(FieldLabel(field));
}

void BallsAndThreads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"field", "threads", "colorSkin"});
  const int all = MetaballBuilder::MachineThreads();
  for (int field = 0; field < kFieldCount; ++field) {
    b->Args({field, 1, 0});
    if (all > 1) b->Args({field, all, 0});
  }
  b->Args({0, 1, 1});
  if (all > 1) b->Args({0, all, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CreateImplicitSurfaceMesh)->Apply(FieldsAndThreads);
BENCHMARK(BM_CreateImplicitSurfaceMeshOnAxes)->Apply(FieldsAndThreads);
BENCHMARK(BM_BuildMetaballMesh)->Apply(BallsAndThreads);
BENCHMARK(BM_BuildMetaballMeshFresh)
    ->ArgNames({"field", "threads"})
    ->Args({0, 1})
    ->Args({0, MetaballBuilder::MachineThreads()})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReferenceBuildMetaballMesh)->ArgName("field")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceCreateImplicitSurfaceMesh)->ArgName("field")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace metaball::bench

BENCHMARK_MAIN();
