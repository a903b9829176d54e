#pragma once
// A mega-flow zone: the acceleration every ball inside it receives.

#include <glm/vec3.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

/// Sits on the zone's trigger volume (mega-flow layer 12). A ball that enters
/// asks the gameplay manager for `flowForce` by this object's transform, so the
/// component must be on the volume's own object.
class MegaFlow final : public engine::Component {
 public:
  /// Acceleration in m/s², independent of the ball's mass. Inside the zone it
  /// replaces buoyancy and the player's control.
  glm::vec3 flowForce{0.0f};

  template <class V>
  void Fields(V& v) {
    v("flowForce", flowForce);
  }
};
