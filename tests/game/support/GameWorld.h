#pragma once
// The test context of the game's tests: the shared scene context with the game's
// components, and the preference store (with the player's settings over it) and
// analytics recorded per test.
//
//   gametest::World w;
//   ASSERT_TRUE(w.Load(R"({"objects": [...]})"));
//   w.Step(30);
//   auto& ball = w.Get<Floater>("ball");

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SceneContext.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "game/GameComponents.h"
#include "platform/AnalyticsSdk.h"

namespace gametest {

namespace fs = std::filesystem;
using enginetest::TempFolder;

inline const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    RegisterGameSceneComponents(r);
    return r;
  }();
  return registry;
}

/// The asset root of the game (for tests of the shipped scene and levels).
inline fs::path GameAssets() {
  return fs::path(GRAVFLOW_SOURCE_DIR) / "assets";
}

class World : public enginetest::SceneContext {
 public:
  /// `assetRoot`: where template paths in the scene start (the test's data
  /// folder by default). A fresh preference store lives in a temporary folder.
  explicit World(fs::path assetRoot = GRAVFLOW_TEST_DATA_DIR, std::uint64_t seed = 1)
      : SceneContext(Registry(), {.assetRoot = std::move(assetRoot), .seed = seed}),
        prefs(temp.Path() / "preferences.json", log) {
    scene.Provide(&prefs);
    scene.Provide(&settings);
    scene.Provide(&analytics);
  }

  /// Event names in the order the game sent them.
  [[nodiscard]] std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& e : sink.events) names.push_back(e.name);
    return names;
  }

  engine::PreferenceStore prefs;
  engine::PlayerSettings settings{&prefs, log};
  platform::RecordingSink sink;
  platform::AnalyticsSdk analytics{sink};
};

}  // namespace gametest
