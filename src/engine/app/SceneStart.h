#pragma once
// What every driver with a GL context does before its first frame (internal
// to engine/app).

#include <glm/vec2.hpp>

#include "engine/app/Drivers.h"
#include "engine/core/Result.h"

namespace engine {

class Renderer;

/// Adds a renderer for a frame of `size` pixels, with the UI canvas painter,
/// to `scene`; loads `options.sceneFile` (or applies the settings of the scene
/// already loaded) and prepares every shader, texture and font it uses. Needs
/// a current OpenGL ES 3.0 context. The message says what failed.
[[nodiscard]] Result<Renderer*> AttachRenderer(Scene& scene, const RunOptions& options, glm::ivec2 size);

}  // namespace engine
