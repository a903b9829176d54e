#include "gates/Rotator.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/Scene.h"

void Rotator::OnFrameStep() {
  const float degrees = rotateSpeed * GetScene().GetTime().Delta();
  engine::Transform& t = GetTransform();
  // Post-multiplying turns about the object's own axis, not the parent's.
  t.SetLocalRotation(glm::normalize(t.LocalRotation() * glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0))));
}
