// Benchmarks of the scene side of the mesh library: a sphere stroke followed by the
// re-mesh of the sculpted grid (whole, or only the layers the stroke reached; on the
// position map and on the grid's axes), undo and
// redo of a drag against a replay of the history, one dab of a finger drag on the sculpt
// scene's surface, a 50-node static seed rebuilt from
// scratch, and the game's per-frame rebuilds (the blobs scene's animated seed, a skinned
// seed moving its nodes) on one thread and on all of them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Log.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "metaball/MetaballBuilder.h"
#include "metaball/scene/MetaballComponents.h"
#include "metaball/scene/MetaballDemos.h"

namespace {

// The render and metaball components, for the benchmarks' headless scenes.
const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterRenderComponents(r);
    metaball::RegisterMetaballComponents(r);
    return r;
  }();
  return registry;
}

using metaball::IncrementalModeling;
using Brush = IncrementalModeling::Brush;

// A regular grid of n^3 points over [-1.6, 1.6]^3 with the border masked, holding one
// sculpted blob, as IncrementalModeling keeps it.
struct Grid {
  explicit Grid(int size) : n(size), cell(3.2f / static_cast<float>(size - 1)), origin(-1.6f) {
    const std::size_t count = static_cast<std::size_t>(n) * n * n;
    positions.resize(count);
    power.assign(count, 0.0f);
    mask.resize(count);
    std::size_t i = 0;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x, ++i) {
          positions[i] = origin + glm::vec3(x, y, z) * cell;
          const bool border = x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1 || z == n - 1;
          mask[i] = border ? 0.0f : 1.0f;
        }
    Stroke(Brush(Brush::Shape::sphere, glm::mat4(1.0f), 0.3f, 1.0f, 1.0f, glm::vec3(1.0f)));
  }
  Brush::LayerRange Stroke(const Brush& b) { return b.Apply(positions, power, mask, n, n, n, origin, cell); }
  // The builds read the points from the position map, or from the axes (the same points).
  metaball::Mesh Remesh(bool onAxes = false) {
    const metaball::MetaballBuilder& builder = metaball::MetaballBuilder::Instance();
    if (onAxes) return builder.CreateImplicitSurfaceMesh(axes, power, false, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
    return builder.CreateImplicitSurfaceMesh(n, n, n, positions, power, false, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0});
  }
  // The whole build, recorded for updates.
  metaball::Mesh RemeshRecorded(metaball::ImplicitSurfaceLayers& layers, bool onAxes = false) {
    const metaball::MetaballBuilder& builder = metaball::MetaballBuilder::Instance();
    if (onAxes)
      return builder.CreateImplicitSurfaceMesh(axes, power, false, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, layers);
    return builder.CreateImplicitSurfaceMesh(n, n, n, positions, power, false, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0},
                                             layers);
  }
  // The update of `previous` after a stroke changed layers `changed`.
  metaball::Mesh RemeshChanged(const metaball::Mesh& previous, Brush::LayerRange changed,
                               metaball::ImplicitSurfaceLayers& layers, bool onAxes = false) {
    const metaball::ImplicitSurfaceMeshView view{previous.positions, previous.normals, previous.uvs,
                                                 previous.indices};
    const metaball::MetaballBuilder& builder = metaball::MetaballBuilder::Instance();
    if (onAxes)
      return builder.UpdateImplicitSurfaceMesh(axes, power, false, 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, view,
                                               changed.first, changed.last, layers);
    return builder.UpdateImplicitSurfaceMesh(n, n, n, positions, power, false, 0.5f, {1, 0, 0}, {0, 1, 0},
                                             {0, 0, 0}, view, changed.first, changed.last, layers);
  }

  int n;
  float cell;
  glm::vec3 origin;
  metaball::GridAxes axes = metaball::GridAxes::Regular(n, n, n, origin, glm::vec3(cell));
  std::vector<glm::vec3> positions;
  std::vector<float> power, mask;
};

// Alternating add and remove of a small sphere on the blob's side, so the grid returns to
// the same state every two iterations.
Brush SmallStroke(int iteration) {
  const glm::mat4 inv = glm::translate(glm::mat4(1.0f), -glm::vec3(0.9f, 0.2f, 0.0f));
  return Brush(Brush::Shape::sphere, inv, 0.1f, iteration % 2 == 0 ? 1.0f : -1.0f, 0.3f, glm::vec3(1.0f));
}

void StrokeAndRemesh(benchmark::State& state, bool onAxes) {
  Grid grid(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    grid.Stroke(SmallStroke(i++));
    metaball::Mesh mesh = grid.Remesh(onAxes);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
}
void BM_StrokeAndRemesh(benchmark::State& state) { StrokeAndRemesh(state, false); }
BENCHMARK(BM_StrokeAndRemesh)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
// The same on the grid's axes, as the scene's surfaces build.
void BM_StrokeAndRemeshOnAxes(benchmark::State& state) { StrokeAndRemesh(state, true); }
BENCHMARK(BM_StrokeAndRemeshOnAxes)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// The same strokes, each followed by an update that redoes only the layers it reached (the
// result is the same mesh).
void StrokeAndRemeshIncremental(benchmark::State& state, bool onAxes) {
  Grid grid(static_cast<int>(state.range(0)));
  metaball::ImplicitSurfaceLayers layers;
  metaball::Mesh mesh = grid.RemeshRecorded(layers, onAxes);
  int i = 0;
  for (auto _ : state) {
    const Brush::LayerRange changed = grid.Stroke(SmallStroke(i++));
    mesh = grid.RemeshChanged(mesh, changed, layers, onAxes);
    benchmark::DoNotOptimize(mesh.indices.data());
  }
  state.counters["redone layers"] = static_cast<double>(layers.redoneLayers);
}
void BM_StrokeAndRemeshIncremental(benchmark::State& state) { StrokeAndRemeshIncremental(state, false); }
BENCHMARK(BM_StrokeAndRemeshIncremental)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
void BM_StrokeAndRemeshIncrementalOnAxes(benchmark::State& state) { StrokeAndRemeshIncremental(state, true); }
BENCHMARK(BM_StrokeAndRemeshIncrementalOnAxes)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// The stroke alone: visiting the brush's reach versus every grid point (same result).
void BM_StrokeOnly(benchmark::State& state) {
  Grid grid(static_cast<int>(state.range(0)));
  const bool everywhere = state.range(1) != 0;
  int i = 0;
  for (auto _ : state) {
    const Brush b = SmallStroke(i++);
    if (everywhere) b.ApplyEverywhere(grid.positions, grid.power, grid.mask);
    else grid.Stroke(b);
    benchmark::DoNotOptimize(grid.power.data());
  }
  state.SetLabel(everywhere ? "every point" : "brush reach");
}
BENCHMARK(BM_StrokeOnly)->Args({64, 0})->Args({64, 1})->Args({128, 0})->Args({128, 1})->Unit(benchmark::kMillisecond);

// A sculpting surface set up as the sculpt scene's (bounds 6 x 12 x 2, cell 0.1: a grid of
// 62 x 122 x 22 points): a slab of clay over the whole view as the start shape, then
// `dabs` dabs of radius 0.5 that carve into it and build on it, laid in drags of 10 dabs a
// quarter radius apart, each drag one undo step. Only the last `undoable` dabs stay in the
// undo history; the ones before join the floor.
class Sculpt {
 public:
  Sculpt(int dabs, int undoable) : scene_(Registry(), log_, GRAVFLOW_SOURCE_DIR "/assets") {
    log_.SetSink([](engine::LogChannel, std::string_view) {});
    engine::SceneObject& object = scene_.CreateObject("Surface");
    auto& holder = object.AddComponent<engine::MeshHolder>();
    surface = &object.AddComponent<IncrementalModeling>();
    surface->meshHolder = &holder;
    surface->gridSize = 0.1f;
    surface->powerThreshold = 0.5f;
    surface->fixedBounds.size = {6.0f, 12.0f, 2.0f};
    surface->CreateMesh();
    surface->AddStroke(Brush(Brush::Shape::box, At({0.0f, 0.0f, 0.25f}), 0.2f, 1.0f, 1.0f, {2.4f, 5.4f, 0.5f}));
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(-2.0f, 2.0f), y(-4.5f, 4.5f), turn(0.0f, 6.2832f);
    for (int done = 0; done < dabs;) {
      if (done == dabs - undoable) surface->SetHistoryFloor();
      glm::vec3 at(x(rng), y(rng), 0.0f);
      const float angle = turn(rng);
      const glm::vec3 step = glm::vec3(std::cos(angle), std::sin(angle), 0.0f) * 0.125f;
      surface->BeginGesture();
      for (int k = 0; k < 10 && done < dabs; ++k, ++done, at += step)
        surface->AddStroke(Brush(Brush::Shape::sphere, At(at), 0.3f, done % 20 < 10 ? -1.0f : 1.0f, 0.5f, glm::vec3(1.0f)));
      surface->EndGesture();
    }
  }

  IncrementalModeling* surface = nullptr;

 private:
  static glm::mat4 At(const glm::vec3& position) { return glm::translate(glm::mat4(1.0f), -position); }
  engine::Log log_;
  engine::Scene scene_;
};

void SculptCounters(benchmark::State& state, const IncrementalModeling& surface) {
  state.counters["undo MiB"] = static_cast<double>(surface.UndoMemory()) / (1 << 20);
  state.counters["triangles"] = static_cast<double>(surface.GetMesh()->TriangleCount());
}

// Undo of the last drag (10 dabs) with the re-mesh it needs, for a sculpt of range(0) dabs
// of which the last range(1) can be undone: the saved blocks are written back, whatever
// the history's length. Each undo is redone, untimed, for the next round.
void BM_UndoDrag(benchmark::State& state) {
  Sculpt sculpt(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    sculpt.surface->Undo();
    state.PauseTiming();
    sculpt.surface->Redo();
    state.ResumeTiming();
  }
  SculptCounters(state, *sculpt.surface);
}
BENCHMARK(BM_UndoDrag)->Args({10, 10})->Args({2000, 10})->Args({2000, 2000})->Unit(benchmark::kMillisecond);

// Redo of that drag: its 10 dabs applied again and the re-mesh.
void BM_RedoDrag(benchmark::State& state) {
  Sculpt sculpt(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    sculpt.surface->Undo();
    state.ResumeTiming();
    sculpt.surface->Redo();
  }
  SculptCounters(state, *sculpt.surface);
}
BENCHMARK(BM_RedoDrag)->Args({10, 10})->Args({2000, 10})->Args({2000, 2000})->Unit(benchmark::kMillisecond);

// The way undo used to work, for comparison: the grid reset and the whole history replayed.
void BM_UndoByReplay(benchmark::State& state) {
  Sculpt sculpt(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) sculpt.surface->Rebuild();
  SculptCounters(state, *sculpt.surface);
}
BENCHMARK(BM_UndoByReplay)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

// One dab on the sculpt scene's surface and the update of the mesh it shows, as a finger
// drag makes every frame: added and taken away in turn (unrecorded, so the history does not
// grow), so the surface returns to its state every two dabs.
void BM_SculptDab(benchmark::State& state) {
  Sculpt sculpt(10, 10);
  sculpt.surface->bSaveBrushHistory = false;
  const glm::mat4 at = glm::translate(glm::mat4(1.0f), -glm::vec3(0.5f, 1.0f, 0.0f));
  int i = 0;
  for (auto _ : state) {
    sculpt.surface->AddStroke(Brush(Brush::Shape::sphere, at, 0.3f, i++ % 2 == 0 ? 1.0f : -1.0f, 0.5f, glm::vec3(1.0f)));
    benchmark::DoNotOptimize(sculpt.surface->GetMesh());
  }
  SculptCounters(state, *sculpt.surface);
}
BENCHMARK(BM_SculptDab)->Unit(benchmark::kMillisecond);

void BM_StaticSeed50(benchmark::State& state) {
  engine::ComponentRegistry registry;
  engine::RegisterRenderComponents(registry);
  metaball::RegisterMetaballComponents(registry);
  engine::Log log;
  log.SetSink([](engine::LogChannel, std::string_view) {});
  engine::Scene scene(registry, log, GRAVFLOW_SOURCE_DIR "/assets");
  engine::SceneObject& seedObject = scene.CreateObject("Seed");
  auto& holder = seedObject.AddComponent<engine::MeshHolder>();
  engine::SceneObject& bones = scene.CreateObject("Bones", &seedObject);
  engine::SceneObject& root = scene.CreateObject("Root", &seedObject);
  auto& rootNode = root.AddComponent<metaball::MetaballRootNode>();
  for (int k = 0; k < 50; ++k) {  // a fixed spiral of nodes
    engine::SceneObject& node = scene.CreateObject("Node" + std::to_string(k), &root);
    const float a = static_cast<float>(k) * 0.7f;
    node.GetTransform().SetLocalPosition({2.5f * std::cos(a), -2.5f + 0.1f * k, 2.5f * std::sin(a)});
    node.AddComponent<metaball::MetaballNode>().baseRadius = 0.9f;
  }
  auto& seed = seedObject.AddComponent<metaball::StaticMetaballSeed>();
  seed.meshHolder = &holder;
  seed.boneRoot = &bones.GetTransform();
  seed.sourceRoot = &rootNode;
  seed.gridSize = 0.08f;
  for (auto _ : state) {
    seed.CreateMesh();
    benchmark::DoNotOptimize(seed.GetMesh());
  }
  state.counters["triangles"] = static_cast<double>(seed.GetMesh()->TriangleCount());
}
BENCHMARK(BM_StaticSeed50)->Unit(benchmark::kMillisecond);

// A headless scene with the render and metaball components, objects spawned from JSON.
struct World {
  World() : scene(Registry(), log, GRAVFLOW_SOURCE_DIR "/assets") {
    log.SetSink([](engine::LogChannel, std::string_view) {});
  }

  engine::SceneObject& Spawn(const engine::Json& object) {
    auto forest = scene.Templates().BuildForest(engine::Json::array({object}), "bench", "objects");
    if (!forest) throw std::runtime_error(forest.error().message);
    return scene.Instantiate(*forest->front());
  }

  engine::Log log;
  engine::Scene scene;
};

// Steps the seed animator of `object` a frame (1/60 s) per iteration: its nodes move and the
// seed is rebuilt, as in the game.
void RunFrames(benchmark::State& state, engine::SceneObject& object) {
  metaball::MetaballBuilder::Instance().SetThreadCount(static_cast<int>(state.range(0)));
  auto* animator = object.GetComponent<metaball::MetaballAnimator>();
  float t = 0.0f;
  for (auto _ : state) {
    animator->Step(t += 1.0f / 60.0f);
    benchmark::DoNotOptimize(animator->seed->GetMesh());
  }
  state.counters["triangles"] = static_cast<double>(animator->seed->GetMesh()->TriangleCount());
  metaball::MetaballBuilder::Instance().SetThreadCount(0);
}

// The blobs scene's own seed: seven coloured nodes in fixed bounds, rebuilt every frame.
void BM_BlobsSceneFrame(benchmark::State& state) {
  std::ifstream file(GRAVFLOW_SOURCE_DIR "/assets/scenes/blobs.json");
  const engine::Json scene = engine::Json::parse(file);
  World w;
  for (const engine::Json& object : scene.at("objects"))
    if (object.at("name") == "Blobs") RunFrames(state, w.Spawn(object));
}
BENCHMARK(BM_BlobsSceneFrame)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(metaball::MetaballBuilder::MachineThreads())
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A skinned seed over a bending chain of 16 nodes (a tentacle), animated and rebuilt every
// frame with its bones and weights.
void BM_SkinnedSeedFrame(benchmark::State& state) {
  engine::Json node = {{"name", "N15"}, {"transform", {{"position", {0.45, 0.1, 0}}}},
                       {"components", engine::Json::array({{{"type", "MetaballNode"}, {"baseRadius", 0.45}}})}};
  for (int k = 14; k >= 0; --k) {
    std::string name = "N";
    name += std::to_string(k);  // (not "N" + ...: GCC 12 warns wrongly of an overlap there)
    node = {{"name", name}, {"transform", {{"position", {0.45, 0.1, 0}}}},
            {"components", engine::Json::array({{{"type", "MetaballNode"}, {"baseRadius", 0.6 - 0.01 * k}}})},
            {"children", engine::Json::array({node})}};
  }
  const engine::Json seed = {
      {"name", "Seed"},
      {"components", engine::Json::array({{{"type", "SkinnedMetaballSeed"}, {"boneRoot", "#Bones"},
                                           {"sourceRoot", "#Root/MetaballRootNode"},
                                           {"skinnedMesh", "#Seed/SkinnedRenderer"}, {"gridSize", 0.06}},
                                          {{"type", "SkinnedRenderer"}},
                                          {{"type", "MetaballAnimator"}, {"seed", "#Seed/SkinnedMetaballSeed"},
                                           {"amplitude", 0.15}, {"speed", 1.0}}})},
      {"children", engine::Json::array({{{"name", "Bones"}},
                                         {{"name", "Root"},
                                          {"components", engine::Json::array({{{"type", "MetaballRootNode"}}})},
                                          {"children", engine::Json::array({node})}}})}};
  World w;
  RunFrames(state, w.Spawn(seed));
}
BENCHMARK(BM_SkinnedSeedFrame)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(metaball::MetaballBuilder::MachineThreads())
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
