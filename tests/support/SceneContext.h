#pragma once
// The one test context of the engine's and the game's module tests (and of the
// benchmarks that reuse their scenes): a scene with a fixed
// frame time, no window, a seeded random generator, a physics world (unless asked not
// to) and a captured log, stepped N frames. Each module's tests wrap it with their
// component registry and what else they need (the game its preferences and analytics,
// physics its builders of bodies).
//
//   enginetest::SceneContext w(Registry(), {.assetRoot = GRAVFLOW_SOURCE_DIR "/assets"});
//   engine::SceneObject& gate = w.Spawn(R"({"template": "templates/gates/increaser.json"})");
//   w.Step(30);
//   EXPECT_TRUE(w.capture.errors.empty());

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace enginetest {

namespace fs = std::filesystem;

/// A folder of the test's own, made on first use and removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("gravflow-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  }
  ~TempFolder() {
    std::error_code ec;
    if (made_) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& Path() const {
    if (!made_) made_ = fs::create_directories(path_) || fs::is_directory(path_);
    return path_;
  }
  /// Writes `text` to `name` inside the folder and returns the full path.
  fs::path Write(const std::string& name, std::string_view text) const {
    fs::path file = Path() / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
  mutable bool made_ = false;
};

struct ContextOptions {
  fs::path assetRoot = ".";        ///< where template and asset paths start
  float frameTime = 1.0f / 60.0f;  ///< seconds of one Step
  std::uint64_t seed = 1;          ///< the scene's random generator
  bool physics = true;             ///< a physics world steps with the scene
};

class SceneContext {
 public:
  explicit SceneContext(const engine::ComponentRegistry& registry, ContextOptions options = {})
      : frameTime(options.frameTime), scene(registry, log, std::move(options.assetRoot)) {
    if (options.physics) physics = &scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
    scene.GetRandom().Seed(options.seed);
  }

  /// Runs `frames` frames of `frameTime`.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) scene.Frame(frameTime);
  }
  /// Runs frames of `frameTime`, or of `dt`, until `seconds` have passed.
  void Run(float seconds) { Run(seconds, frameTime); }
  void Run(float seconds, float dt) {
    const int frames = static_cast<int>(seconds / dt + 0.5f);
    for (int i = 0; i < frames; ++i) scene.Frame(dt);
  }

  /// Builds one object tree from its JSON description (the template format) into the
  /// scene; a loading error throws (and so fails the test) with the loader's message.
  engine::SceneObject& Spawn(std::string_view json) {
    auto forest = scene.Templates().BuildForest(engine::Json::array({engine::Json::parse(json)}), "fixture", "objects");
    if (!forest) throw std::runtime_error(forest.error().message);
    return scene.Instantiate(*forest->front());
  }

  /// Loads a scene given as the text of a scene file.
  [[nodiscard]] engine::Status Load(std::string_view sceneJson) { return scene.Load(temp.Write("scene.json", sceneJson)); }
  [[nodiscard]] engine::Status LoadFile(const fs::path& file) { return scene.Load(file); }

  /// The object called `name` (the first in hierarchy order); throws when there is none.
  [[nodiscard]] engine::SceneObject& Object(std::string_view name) const {
    engine::SceneObject* object = scene.FindObject(name);
    if (object == nullptr) throw std::runtime_error("no object " + std::string(name));
    return *object;
  }
  /// The first T on the object called `name`.
  template <class T>
  [[nodiscard]] T& Get(std::string_view name) const {
    return Component<T>(Object(name));
  }
  /// The first T on the object at `path` below `root` ("" = `root` itself).
  template <class T>
  [[nodiscard]] T& Get(engine::SceneObject& root, std::string_view path) const {
    engine::SceneObject* object = path.empty() ? &root : root.FindByPath(path);
    if (object == nullptr) throw std::runtime_error("no object " + std::string(path) + " below " + root.Name());
    return Component<T>(*object);
  }
  template <class T>
  [[nodiscard]] T& Get(engine::SceneObject& root) const {
    return Component<T>(root);
  }
  /// The first T in the scene, inactive objects included.
  template <class T>
  [[nodiscard]] T& Find() const {
    T* found = scene.FindComponent<T>(true);
    if (found == nullptr) throw std::runtime_error("no such component in the scene");
    return *found;
  }

  const float frameTime;
  TempFolder temp;
  engine::Log log;
  engine::LogCapture capture{log};
  engine::Scene scene;
  engine::PhysicsWorld* physics = nullptr;  ///< owned by the scene; null without physics

 private:
  template <class T>
  static T& Component(engine::SceneObject& object) {
    T* found = object.GetComponent<T>();
    if (found == nullptr) throw std::runtime_error("no such component on " + object.Name());
    return *found;
  }
};

}  // namespace enginetest
