#pragma once
// An object with a physics body that the game never moves itself: whatever
// moves it during play (the physics, or motion set up in the level data),
// every restart puts it back where it started, at rest.

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {
class PhysicsBody;
}

class MovingObject final : public engine::Component {
 public:
  // ---- editor-set
  /// The object's body (required).
  engine::PhysicsBody* rb = nullptr;

  template <class V>
  void Fields(V& v) {
    v("rb", rb, engine::kRequired);
  }

  /// Once, when the level is built: records the world position.
  void Init();
  /// Restart: zero linear velocity, back at the recorded world position.
  /// Rotation and spin are left as they are.
  void OnReset();

  [[nodiscard]] const glm::vec3& StartPose() const { return startPose; }

 private:
  glm::vec3 startPose{0.0f};
  bool initialised = false;
};
