#pragma once
// The one seedable random generator of a scene.

#include <cstdint>
#include <random>

#include <glm/vec3.hpp>

namespace engine {

/// Every random draw of a scene comes from here, so a run with a seed (and an
/// input script) repeats frame by frame. Not thread-safe; one per scene.
class Random {
 public:
  explicit Random(std::uint64_t seed = 1) : engine_(seed) {}
  void Seed(std::uint64_t seed) { engine_.seed(seed); }

  /// Uniform integer in [0, n); 0 when n <= 0.
  [[nodiscard]] int Range(int n);
  /// Uniform integer in [lo, hi); lo when hi <= lo.
  [[nodiscard]] int Range(int lo, int hi) { return lo + Range(hi - lo); }
  /// Uniform float in [0, 1).
  [[nodiscard]] float Value();
  /// Uniform float in [lo, hi).
  [[nodiscard]] float Range(float lo, float hi) { return lo + (hi - lo) * Value(); }
  /// Uniform point inside the unit ball (rejection sampling).
  [[nodiscard]] glm::vec3 InsideUnitSphere();

 private:
  // Explicit arithmetic on the raw 64-bit stream instead of the standard
  // distributions, whose results differ between library implementations.
  std::mt19937_64 engine_;
};

}  // namespace engine
