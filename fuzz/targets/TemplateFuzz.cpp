// A template file through the template library, then one copy of it in a scene and a
// frame of play.

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "engine/core/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Scene.h"

GRAVFLOW_FUZZ_TARGET(template) {
  static const fuzz::ScratchFile file("template.json");
  file.Write(fuzz::Text(data, size));
  engine::Scene scene(fuzz::GameRegistry(), fuzz::QuietLog(), fuzz::Assets());
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  if (engine::Result<engine::SceneObject*> made = scene.Instantiate(file.Path())) {
    FUZZ_CHECK(*made != nullptr);
    scene.Frame(1.0f / 60.0f);
  }
  return 0;
}
