#pragma once
// The test context of the game's tests: a scene with the game's components, a
// physics world, fixed 1/60 s frames, no window, a seeded random generator,
// and the preference store (with the player's settings over it) and
// analytics recorded per test.
//
//   gametest::World w;
//   ASSERT_TRUE(w.Load(R"({"objects": [...]})"));
//   w.Step(30);
//   auto& ball = w.Get<Floater>("ball");

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "game/GameComponents.h"
#include "platform/AnalyticsSdk.h"

namespace gametest {

namespace fs = std::filesystem;

/// A folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("gravflow-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& Path() const { return path_; }
  /// Writes `text` to `name` inside the folder and returns the full path.
  fs::path Write(const std::string& name, std::string_view text) const {
    fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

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

class World {
 public:
  /// `assetRoot`: where template paths in the scene start (the test's data
  /// folder by default). A fresh preference store lives in a temporary folder.
  explicit World(fs::path assetRoot = GRAVFLOW_TEST_DATA_DIR, std::uint64_t seed = 1)
      : scene(Registry(), log, std::move(assetRoot)), prefs(temp.Path() / "preferences.json", log) {
    scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
    scene.Provide(&prefs);
    scene.Provide(&settings);
    scene.Provide(&analytics);
    scene.GetRandom().Seed(seed);
  }

  /// Loads a scene given as JSON text.
  [[nodiscard]] engine::Status Load(std::string_view sceneJson) {
    return scene.Load(temp.Write("scene.json", sceneJson));
  }
  [[nodiscard]] engine::Status LoadFile(const fs::path& file) { return scene.Load(file); }

  /// Runs `frames` frames of 1/60 s.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) scene.Frame(1.0f / 60.0f);
  }

  /// The first T on the object called `name` (fails the test when missing).
  template <class T>
  T& Get(std::string_view name) {
    engine::SceneObject* object = scene.FindObject(name);
    if (object == nullptr) throw std::runtime_error("no object " + std::string(name));
    T* found = object->GetComponent<T>();
    if (found == nullptr) throw std::runtime_error("no such component on " + std::string(name));
    return *found;
  }
  template <class T>
  T& Find() {
    T* found = scene.FindComponent<T>(true);
    if (found == nullptr) throw std::runtime_error("no such component in the scene");
    return *found;
  }
  [[nodiscard]] engine::SceneObject& Object(std::string_view name) {
    engine::SceneObject* object = scene.FindObject(name);
    if (object == nullptr) throw std::runtime_error("no object " + std::string(name));
    return *object;
  }

  /// Event names in the order the game sent them.
  [[nodiscard]] std::vector<std::string> EventNames() const {
    std::vector<std::string> names;
    for (const auto& e : sink.events) names.push_back(e.name);
    return names;
  }

  TempFolder temp;
  engine::Log log;
  engine::LogCapture capture{log};
  engine::Scene scene;
  engine::PreferenceStore prefs;
  engine::PlayerSettings settings{&prefs, log};
  platform::RecordingSink sink;
  platform::AnalyticsSdk analytics{sink};
};

}  // namespace gametest
