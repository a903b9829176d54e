/*
 * Fills the caller's component registry with the nine concrete gate and obstacle types, one
 * templated call for each. It keeps no state, so it has to run on every registry that is to know
 * these types.
 */
#include "gates/GateComponents.h"

// The field lists refer to engine components, which must be complete here.
#include "engine/physics/CollisionShape.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/render/Animation.h"
#include "engine/render/Effects.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/SceneView.h"
#include "engine/scene/Registry.h"
#include "gates/ElasticGate.h"
#include "gates/FinalPipe.h"
#include "gates/KillObstacle.h"
#include "gates/MovingObject.h"
#include "gates/Rotator.h"
#include "gates/ScoreGate.h"
#include "gates/SkinnedCollider.h"

void RegisterGateComponents(engine::ComponentRegistry& registry) {
  // The string is separate from the C++ identifier: renaming a class leaves its registered name as
  // it is.
  registry.Register<Increaser>("Increaser");
  registry.Register<Multiplyer>("Multiplyer");
  registry.Register<Decreaser>("Decreaser");
  registry.Register<ElasticGate>("ElasticGate");
  registry.Register<FinalPipe>("FinalPipe");
  registry.Register<KillObstacle>("KillObstacle");
  registry.Register<MovingObject>("MovingObject");
  registry.Register<Rotator>("Rotator");
  registry.Register<SkinnedCollider>("SkinnedCollider");
}
