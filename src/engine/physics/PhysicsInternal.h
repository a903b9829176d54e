#pragma once
// Helpers shared by the physics .cpp files (not part of the module's surface).

#include <cmath>
#include <cstdio>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "engine/physics/CollisionShape.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace engine::detail {

inline bool IsFinite(float v) {
  return std::isfinite(v);
}
inline bool IsFinite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(const glm::quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

/// "Level/Gate/Volume": the object's names from its root, for error lines.
inline std::string ObjectPath(const SceneObject& object) {
  std::string path = object.Name();
  for (const SceneObject* o = object.Parent(); o != nullptr; o = o->Parent())
    path = o->Name() + "/" + path;
  return path;
}

inline std::string Text(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

inline std::string Text(const glm::vec3& v) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%g, %g, %g)", static_cast<double>(v.x),
                static_cast<double>(v.y), static_cast<double>(v.z));
  return buffer;
}

/// The registered name of a shape kind, for error lines.
inline const char* KindName(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::Box:
      return "BoxShape";
    case ShapeKind::Sphere:
      return "SphereShape";
    case ShapeKind::Capsule:
      return "CapsuleShape";
    case ShapeKind::Mesh:
      return "MeshShape";
  }
  return "CollisionShape";
}

/// "SphereShape on 'Level/Ball'": how error lines name a component.
inline std::string Describe(const Component& component, const char* fallbackType) {
  std::string type(component.TypeName());
  if (type.empty()) type = fallbackType;
  return type + " on '" + ObjectPath(component.Object()) + "'";
}

}  // namespace engine::detail
