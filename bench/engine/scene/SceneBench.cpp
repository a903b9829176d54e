// Costs of the scene: instantiating a template and running frames.

#include <benchmark/benchmark.h>

#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace {

class Mover final : public engine::Component {
 public:
  glm::vec3 velocity{0.0f, -1.0f, 0.0f};
  engine::SceneObject* buddy = nullptr;
  float drag = 0.1f;
  template <class V>
  void Fields(V& v) {
    // Template500 sets "buddy" by this key, so the two must change together.
    v("velocity", velocity);
    v("buddy", buddy);
    v("drag", drag);
  }
  void OnFrameStep() override {
    const float dt = GetScene().GetTime().Delta();
    // Dividing by 1 + drag * dt keeps the factor between 0 and 1 for any non-negative drag; 0.1 at
    // 1/60 s gives about 0.9983.
    velocity *= 1.0f / (1.0f + drag * dt);
    position_ += velocity * dt;
  }
  void OnPhysicsStep() override { velocity.y -= 9.81f * GetScene().GetTime().Delta(); }

 private:
  glm::vec3 position_{0.0f};
};

const engine::ComponentRegistry& Registry() {
  // Built on the first call and kept until exit, so it outlives the scenes of both benchmarks.
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    r.Register<Mover>("Mover");
    return r;
  }();
  return registry;
}

// A root with 499 children (in rows of ten under 50 row objects minus one),
// each with a Mover whose reference points at its row.
engine::Json Template500() {
  engine::Json rows = engine::Json::array();
  // The count starts at 1 for the root. Rows 0 to 48 add ten objects each, reaching 491; row 49
  // adds itself and eight balls to stop at exactly 500.
  int objects = 1;
  for (int row = 0; objects < 500; ++row) {
    engine::Json children = engine::Json::array();
    ++objects;
    for (int i = 0; i < 9 && objects < 500; ++i, ++objects)
      children.push_back({{"name", "ball" + std::to_string(row) + "_" + std::to_string(i)},
                          {"transform", {{"position", {i, -row, 0}}}},
                          {"components", {{{"type", "Mover"}, {"buddy", "#row" + std::to_string(row)}}}}});
    rows.push_back({{"name", "row" + std::to_string(row)}, {"children", children}});
  }
  return {{"name", "level"}, {"children", rows}};
}

void BM_Instantiate500(benchmark::State& state) {
  engine::Log log;
  engine::Scene scene(Registry(), log, "");
  auto forest = scene.Templates().BuildForest(engine::Json::array({Template500()}), "bench.json", "objects");
  if (!forest) {
    state.SkipWithError(forest.error().message.c_str());
    return;
  }
  // Refers into the forest, which must stay alive for the whole loop.
  const engine::SceneObject& prototype = *forest->front();
  for (auto _ : state) {
    engine::SceneObject& copy = scene.Instantiate(prototype);
    benchmark::DoNotOptimize(&copy);
    // Destroying the copy is left out of the time, and keeps copies from piling up across
    // iterations.
    state.PauseTiming();
    scene.Destroy(copy);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Instantiate500)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  engine::Log log;
  engine::Scene scene(Registry(), log, "");
  const int count = static_cast<int>(state.range(0));
  engine::SceneObject& root = scene.CreateObject("root");
  for (int i = 0; i < count; ++i) scene.CreateObject("o", &root).AddComponent<Mover>();
  scene.Frame(1.0f / 60.0f);  // start hooks
  for (auto _ : state) scene.Frame(1.0f / 60.0f);
  // Counts the Mover objects only, not the root.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Frame)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
