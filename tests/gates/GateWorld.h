#pragma once
// The test context of the gate tests: a scene with the engine's physics and
// render components and the gates, a physics world, fixed frames, no window.
// Templates resolve under the game's assets folder, so fixtures can include
// the shipped gate templates with overrides.
//
//   gatetest::World w;
//   engine::SceneObject& gate = w.Spawn(R"({"template": "templates/gates/increaser.json"})");
//   w.Run(1.0f);

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "gates/GateComponents.h"

namespace gatetest {

inline const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterPhysicsComponents(r);
    engine::RegisterRenderComponents(r);
    RegisterGateComponents(r);
    return r;
  }();
  return registry;
}

class World {
 public:
  World() : scene(Registry(), log, GRAVFLOW_SOURCE_DIR "/assets") {
    scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  }

  /// Builds one object tree from its JSON description (the template format)
  /// into the scene; fails the test on a loading error.
  engine::SceneObject& Spawn(std::string_view json) {
    auto forest = scene.Templates().BuildForest(engine::Json::array({engine::Json::parse(json)}), "fixture", "objects");
    if (!forest) {
      ADD_FAILURE() << forest.error().message;
      return scene.CreateObject("broken fixture");
    }
    return scene.Instantiate(*forest->front());
  }

  /// Runs frames of `dt` seconds until `seconds` have passed.
  void Run(float seconds, float dt = 1.0f / 60.0f) {
    const int frames = static_cast<int>(seconds / dt + 0.5f);
    for (int i = 0; i < frames; ++i) scene.Frame(dt);
  }

  /// The component of type T on the object at `path` below `root` ("" = root).
  template <class T>
  T& Get(engine::SceneObject& root, std::string_view path = {}) {
    engine::SceneObject* object = path.empty() ? &root : root.FindByPath(path);
    if (object == nullptr) throw std::runtime_error("no object " + std::string(path));
    T* found = object->GetComponent<T>();
    if (found == nullptr) throw std::runtime_error("no such component on " + object->Name());
    return *found;
  }

  engine::Log log;
  engine::LogCapture captured{log};
  engine::Scene scene;
};

/// Distance between two rotations as an angle in degrees (sign-insensitive).
inline float AngleBetween(const glm::quat& a, const glm::quat& b) {
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

}  // namespace gatetest
