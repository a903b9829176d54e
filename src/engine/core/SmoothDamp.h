#pragma once

#include <glm/vec3.hpp>

namespace engine {

/// Critically damped smoothing of `current` toward `target`.
///
/// With T = max(smoothTime, 0.0001), w = 2/T, x = w*dt and
/// e = 1 / (1 + x + 0.48x² + 0.235x³), c = current - target:
/// temp = (velocity + w*c)*dt, velocity' = (velocity - w*temp)*e,
/// result = target + (c + temp)*e. If the result lies beyond the target, seen
/// from `current`, it snaps to the target and the velocity becomes zero.
/// There is no speed limit. `velocity` is carried by the caller between frames.
[[nodiscard]] glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target,
                                   glm::vec3& velocity, float smoothTime, float deltaTime);

}  // namespace engine
