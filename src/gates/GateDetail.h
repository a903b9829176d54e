#pragma once
// Internal to the gates library: error lines for bad data, and small helpers
// the gates share.

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

namespace gates_detail {

/// "ElasticGate \"Gate1\": <what>" on the scene's error channel.
inline void ReportError(const engine::Component& c, std::string_view what) {
  std::string line(c.TypeName().empty() ? std::string_view("component") : c.TypeName());
  line += " \"" + c.Object().Name() + "\": ";
  line += what;
  if (engine::Scene* scene = c.Object().GetScene()) scene->GetLog().Error(line);
}

/// Reports a required reference that is not set; true when it is set.
template <class T>
bool Require(const engine::Component& c, T* ref, const char* field) {
  if (ref != nullptr) return true;
  ReportError(c, std::string("no ") + field + " set");
  return false;
}

/// Filled fraction count / target, clamped to [0, 1]. A target of 0 is full
/// at once; a negative target never fills.
[[nodiscard]] inline float FillFraction(int count, int target) {
  if (target == 0) return 1.0f;
  return std::clamp(static_cast<float>(count) / static_cast<float>(target), 0.0f, 1.0f);
}

/// Moves `t` to world height `y`, keeping its world x and z.
inline void SetWorldY(engine::Transform* t, float y) {
  if (t == nullptr) return;
  glm::vec3 p = t->Position();
  p.y = y;
  t->SetPosition(p);
}

}  // namespace gates_detail
