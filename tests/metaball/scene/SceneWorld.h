#pragma once
// The test context of the metaball component tests: the shared scene context with the
// render, physics, UI and metaball components, without a physics world. Objects come
// from JSON in the template format.

#include "SceneContext.h"
#include "engine/render/Render.h"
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

class World : public enginetest::SceneContext {
 public:
  World() : SceneContext(Registry(), {.assetRoot = GRAVFLOW_SOURCE_DIR "/assets", .physics = false}) {}
};

/// Live (not destroyed) objects below `object`, all levels.
inline int LiveDescendants(const engine::SceneObject& object) {
  int n = 0;
  for (const auto& child : object.Children())
    if (!child->IsDestroyed()) n += 1 + LiveDescendants(*child);
  return n;
}

}  // namespace metaballtest
