#pragma once
// A headless scene with the render, physics, UI and metaball components, for the metaball
// component tests. Objects come from JSON in the template format.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaballtest {

inline const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterPhysicsComponents(r);
    engine::RegisterRenderComponents(r);
    engine::RegisterUiComponents(r);
    metaball::RegisterMetaballComponents(r);
    return r;
  }();
  return registry;
}

class World {
 public:
  World() : scene(Registry(), log, GRAVFLOW_SOURCE_DIR "/assets") {}

  engine::SceneObject& Spawn(std::string_view json) {
    auto forest = scene.Templates().BuildForest(engine::Json::array({engine::Json::parse(json)}), "fixture", "objects");
    if (!forest) throw std::runtime_error(forest.error().message);
    return scene.Instantiate(*forest->front());
  }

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

/// Live (not destroyed) objects below `object`, all levels.
inline int LiveDescendants(const engine::SceneObject& object) {
  int n = 0;
  for (const auto& child : object.Children())
    if (!child->IsDestroyed()) n += 1 + LiveDescendants(*child);
  return n;
}

}  // namespace metaballtest
