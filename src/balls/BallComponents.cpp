#include "balls/BallComponents.h"

#include "balls/BallController.h"
#include "balls/BallPull.h"
#include "balls/Floater.h"
#include "balls/Flow.h"
#include "balls/LiquidRenderer.h"
#include "balls/MegaFlow.h"
#include "balls/OnLiquidGrounded.h"
#include "balls/WaveManager.h"
#include "engine/scene/Registry.h"

void RegisterBallComponents(engine::ComponentRegistry& registry) {
  // The controller's creation hook makes the shared override block that the
  // first level (built in the game manager's creation hook) already uses.
  registry.Register<BallController>("BallController", {.executionOrder = -100});
  registry.Register<BallPull>("BallPull", {.executionOrder = -80});
  registry.Register<Floater>("Floater");
  registry.Register<WaveManager>("WaveManager");
  registry.Register<Flow>("Flow");
  registry.Register<MegaFlow>("MegaFlow");
  registry.Register<OnLiquidGrounded>("OnLiquidGrounded");
  registry.Register<LiquidRenderer>("LiquidRenderer");
}
