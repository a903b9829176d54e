#pragma once
// The test context of the gate tests: the shared scene context with the engine's physics
// and render components and the gates. Templates resolve under the game's assets folder,
// so fixtures can include the shipped gate templates with overrides.
//
//   gatetest::World w;
//   engine::SceneObject& gate = w.Spawn(R"({"template": "templates/gates/increaser.json"})");
//   w.Run(1.0f);

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "SceneContext.h"
#include "engine/render/Render.h"
#include "gates/GateComponents.h"

namespace gatetest {

inline const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterPhysicsComponents(r);
    engine::RegisterRenderComponents(r);
    RegisterGateComponents(r);
    return r;
  }();
  return registry;
}

class World : public enginetest::SceneContext {
 public:
  World() : SceneContext(Registry(), {.assetRoot = GRAVFLOW_SOURCE_DIR "/assets"}) {}
};

/// Distance between two rotations as an angle in degrees (sign-insensitive).
inline float AngleBetween(const glm::quat& a, const glm::quat& b) {
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

}  // namespace gatetest
