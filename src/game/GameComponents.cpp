#include "game/GameComponents.h"

#include "balls/BallComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/render/Render.h"
#include "engine/scene/Registry.h"
#include "engine/ui/Ui.h"
#include "game/CameraController.h"
#include "game/GameFeedback.h"
#include "game/GameManager.h"
#include "game/GamePlayManager.h"
#include "game/Level.h"
#include "gates/GateComponents.h"
#include "ui/UiComponents.h"

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  RegisterBallComponents(registry);
  RegisterGateComponents(registry);
  RegisterGameUiComponents(registry);
  // Creation hooks: ball controller (-100), camera, pool, UI, gameplay, feedback, then the
  // game manager, whose hook starts the first level.
  registry.Register<CameraController>("CameraController", {.executionOrder = -90});
  registry.Register<GamePlayManager>("GamePlayManager", {.executionOrder = -50});
  registry.Register<GameFeedback>("GameFeedback", {.executionOrder = -40});
  registry.Register<Level>("Level");
  registry.Register<GameManager>("GameManager");
}

void RegisterGameSceneComponents(engine::ComponentRegistry& registry) {
  // An app may have registered the engine's groups already (a type may be
  // registered once).
  if (registry.Find("PhysicsBody") == nullptr) engine::RegisterPhysicsComponents(registry);
  if (registry.Find("MeshRenderer") == nullptr) engine::RegisterRenderComponents(registry);
  if (registry.Find("EventSystem") == nullptr) engine::RegisterUiComponents(registry);
  if (registry.Find("GameManager") == nullptr) RegisterGameComponents(registry);
}
