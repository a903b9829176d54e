/*
 * Switches an obstacle off once, stopping its scale tween before writing the zero scale.
 */
#include "gates/KillObstacle.h"

#include "engine/physics/CollisionShape.h"
#include "engine/scene/SceneObject.h"

void KillObstacle::Kill() {
  if (isDestroyed) return;
  if (col) col->SetEnabled(false);
  scaleTween.Kill();
  isDestroyed = true;
  GetTransform().SetLocalScale(glm::vec3(0.0f));
}
