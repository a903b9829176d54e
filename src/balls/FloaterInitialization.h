#pragma once
// The two callbacks every ball gets: built once by the gameplay manager and
// shared by the balls of every level and by every pooled ball.

#include <functional>
#include <glm/vec3.hpp>
#include <utility>

namespace engine {
class Transform;
}
class Floater;

struct FloaterInitialization {
  /// A ball entered a volume on a gate layer: (the volume's transform, the ball).
  using TriggerCallback = std::function<void(engine::Transform&, Floater&)>;
  /// A ball entered a mega-flow zone: the zone's acceleration, by the zone's transform.
  using MegaFlowQuery = std::function<glm::vec3(engine::Transform&)>;

  FloaterInitialization() = default;
  FloaterInitialization(TriggerCallback onBallTrigger, MegaFlowQuery megaFlow)
      : OnBallTrigger(std::move(onBallTrigger)), getMegaFlow(std::move(megaFlow)) {}

  TriggerCallback OnBallTrigger;
  MegaFlowQuery getMegaFlow;
};
