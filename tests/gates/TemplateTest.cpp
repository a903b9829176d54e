// The shipped gate and obstacle templates: they load, run and meet the data
// requirements of the gameplay (trigger volume on the gate's own object, on
// its gate layer; matching lists), also when a level includes several copies
// with overrides.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GateWorld.h"
#include "engine/physics/CollisionShape.h"
#include "engine/render/SceneView.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/ScoreGate.h"

namespace {

namespace fs = std::filesystem;

TEST(GateTemplates, EveryTemplateLoadsAndRunsWithoutErrors) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(GRAVFLOW_SOURCE_DIR) / "assets/templates/gates")) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++count;
    // A new world for each template keeps the captured errors of one file out of the checks of the
    // next.
    gatetest::World w;
    auto object = w.scene.Instantiate("templates/gates/" + entry.path().filename().string());
    // The object is dereferenced below, so a failed load must end the test here; the templates
    // after it are then not tried.
    ASSERT_TRUE(object.ok()) << object.error().message;
    // Each lookup gives null when the template has no such component, so an obstacle template
    // simply runs without an Init.
    if (auto* gate = (*object)->GetComponent<ScoreGate>()) gate->Init();
    if (auto* gate = (*object)->GetComponent<ElasticGate>()) gate->Init(10);
    if (auto* pipe = (*object)->GetComponent<FinalPipe>()) pipe->Init(40);
    w.Run(0.5f);
    EXPECT_TRUE(w.capture.errors.empty()) << w.capture.errors.front();
  }
  // Guards against a folder that is empty or has lost templates, where the loop would pass having
  // checked little or nothing.
  EXPECT_GE(count, 8);
}

TEST(GateTemplates, GateVolumesSitOnTheGatesOwnObjectsOnTheirLayers) {
  // The layers are plain numbers here, so moving a kind to another layer means changing its
  // template, the manager's mapping and this table together.
  struct Case {
    const char* file;
    int layer;
  };
  // The gameplay manager's triggerTypesByLayer maps these layers to the kinds.
  for (Case c : {Case{"increaser", 13}, Case{"elastic_gate", 14}, Case{"decreaser", 17}, Case{"final_pipe", 18},
                 Case{"multiplyer", 19}}) {
    SCOPED_TRACE(c.file);
    gatetest::World w;
    auto object = w.scene.Instantiate(std::string("templates/gates/") + c.file + ".json");
    ASSERT_TRUE(object.ok()) << object.error().message;
    EXPECT_EQ((*object)->Layer(), c.layer);
    auto* volume = (*object)->GetComponent<engine::CollisionShape>();
    // Must hold before isTrigger is read through the pointer.
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->isTrigger);
  }
}

TEST(GateTemplates, ALevelCanIncludeSeveralCopiesWithOverrides) {
  gatetest::World w;
  // Both elastic gates come from one template, but only Gate1 has overrides. The key
  // "Label/TextLabel" reaches a component on a child object, while "ElasticGate" names one on the
  // gate itself.
  engine::SceneObject& level = w.Spawn(R"({"name": "Level", "children": [
      {"template": "templates/gates/elastic_gate.json", "name": "Gate0", "transform": {"position": [0, -5, 0]}},
      {"template": "templates/gates/elastic_gate.json", "name": "Gate1", "transform": {"position": [0, -15, 0]},
       "overrides": {"ElasticGate": {"maxCameraStep": 2.5}, "Label/TextLabel": {"size": 1.2}}},
      {"template": "templates/gates/increaser.json", "name": "Plus5", "overrides": {"Increaser": {"defaultScore": 5}}},
      {"template": "templates/gates/multiplyer.json", "name": "Times4", "overrides": {"Multiplyer": {"multiplyer": 4}}}]})");
  auto& gate0 = w.Get<ElasticGate>(level, "Gate0");
  auto& gate1 = w.Get<ElasticGate>(level, "Gate1");
  EXPECT_EQ(gate1.maxCameraStep, 2.5f);
  // Shows that the override of Gate1 did not leak into its sibling. It relies on the template's
  // own value being something other than 2.5.
  EXPECT_NE(gate0.maxCameraStep, 2.5f);
  // Each copy's references point into its own copy.
  EXPECT_TRUE(gate1.cameraLimiter->Object().IsChildOf(gate1.Object()));
  // The two checks look at different copies on purpose of coverage: if references were resolved
  // across the whole level, both gates could end up sharing the parts of one copy, and one of
  // these checks would fail.
  EXPECT_TRUE(gate0.colliders[0]->Object().IsChildOf(gate0.Object()));
  // The two lists must have equal length, whatever that length is, while the next check fixes its
  // list at five entries.
  EXPECT_EQ(gate0.colliders.size(), gate0.endColTr.size());
  EXPECT_EQ(gate0.brokenRb.size(), 5u);

  auto& plus = w.Get<Increaser>(level, "Plus5");
  auto& times = w.Get<Multiplyer>(level, "Times4");
  // The labels are read only after Init, and they must show the overridden values: 5 as a bare
  // number, 4 with an X before it.
  plus.Init();
  times.Init();
  EXPECT_EQ(plus.tmp->GetText(), "5");
  EXPECT_EQ(times.tmp->GetText(), "X4");
  // Compares addresses, so the spawn point must be a direct child of this very copy and not just
  // lie somewhere below it.
  EXPECT_EQ(times.spawnPoint->Object().Parent(), &times.Object());
}

}  // namespace
