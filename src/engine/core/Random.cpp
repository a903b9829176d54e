#include "engine/core/Random.h"

namespace engine {

int Random::Range(int n) {
  if (n <= 0) return 0;
  // Lemire's multiply-shift: unbiased enough for game use and portable.
  const std::uint64_t draw = engine_() >> 32;
  return static_cast<int>((draw * static_cast<std::uint64_t>(n)) >> 32);
}

float Random::Value() {
  // 24 random bits give every float in [0, 1) with spacing 2^-24.
  return static_cast<float>(engine_() >> 40) * (1.0f / 16777216.0f);
}

glm::vec3 Random::InsideUnitSphere() {
  for (;;) {
    const glm::vec3 p(Value() * 2.0f - 1.0f, Value() * 2.0f - 1.0f, Value() * 2.0f - 1.0f);
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f) return p;
  }
}

}  // namespace engine
