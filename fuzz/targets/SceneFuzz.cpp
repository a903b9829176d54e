// A scene file through the real loader, with the game's and the mesh library's
// components and a physics world, then two frames of play.

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Scene.h"

GRAVFLOW_FUZZ_TARGET(scene) {
  static const fuzz::ScratchFile file("scene.json");
  file.Write(fuzz::Text(data, size));
  engine::Scene scene(fuzz::GameRegistry(), fuzz::QuietLog(), fuzz::Assets());
  scene.AddSystem(std::make_unique<engine::PhysicsWorld>(scene));
  engine::PreferenceStore prefs({}, fuzz::QuietLog());  // in memory only
  scene.Provide(&prefs);
  if (scene.Load(file.Path())) {
    scene.Frame(1.0f / 60.0f);
    scene.Frame(1.0f / 60.0f);
  }
  return 0;
}
