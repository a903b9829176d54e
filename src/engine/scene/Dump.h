#pragma once

#include "engine/scene/Fields.h"

namespace engine {

class ComponentRegistry;

/// The object and its subtree as JSON in the template format, every
/// component's fields written through its field list (references as "#name").
[[nodiscard]] Json DumpObject(const SceneObject& object, const ComponentRegistry& registry);

}  // namespace engine
