/*
 * Advances a spring-like follow by one frame, updating the caller's velocity in place.
 */
#include "engine/core/SmoothDamp.h"

#include <algorithm>

#include <glm/geometric.hpp>

namespace engine {

glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity,
                     float smoothTime, float deltaTime) {
  const float t = std::max(smoothTime, 0.0001f);
  const float omega = 2.0f / t;
  const float x = omega * deltaTime;
  // Approximates exp(-x), the decay over this step.
  const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const glm::vec3 change = current - target;
  const glm::vec3 temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * e;
  glm::vec3 result = target + (change + temp) * e;
  // Positive means overshoot: from 0 toward 10, a result of 10.5 gives 10 * 0.5 = 5.
  if (glm::dot(target - current, result - target) > 0.0f) {
    result = target;
    velocity = glm::vec3(0.0f);
  }
  return result;
}

}  // namespace engine
