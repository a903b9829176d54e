/*
 * Records a start position in Init and puts the object back there, without linear velocity, on
 * each reset after that.
 */
#include "gates/MovingObject.h"

#include "engine/physics/PhysicsBody.h"
#include "engine/scene/SceneObject.h"
#include "gates/GateDetail.h"

void MovingObject::Init() {
  gates_detail::Require(*this, rb, "body (rb)");
  startPose = GetTransform().Position();
  initialised = true;
}

void MovingObject::OnReset() {
  if (!initialised) return;  // no start recorded yet
  if (rb) rb->SetVelocity(glm::vec3(0.0f));
  GetTransform().SetPosition(startPose);
}
