#pragma once
// The render module in one include: meshes, materials, the render components,
// the renderer and registration of the components with the loader.

#include "engine/render/Animation.h"
#include "engine/render/Assets.h"
#include "engine/render/Effects.h"
#include "engine/render/LiquidSurface.h"
#include "engine/render/MeshBuilders.h"
#include "engine/render/MeshComponents.h"
#include "engine/render/MeshIo.h"
#include "engine/render/Renderer.h"
#include "engine/render/SceneView.h"
#include "engine/render/WireDraw.h"

namespace engine {

class ComponentRegistry;

/// Registers MeshHolder, MeshRenderer, SkinnedRenderer, Trail, ParticleEffect,
/// AnimationController, TextLabel, LiquidSurface, Camera and DirectionalLight under
/// those names, and the "render" block of scene settings.
void RegisterRenderComponents(ComponentRegistry& registry);

/// The "render" block of scene settings: {"wire": bool, "showBounds": bool}, both
/// optional. Messages start with "render.".
[[nodiscard]] Status CheckRenderSettings(const Json& block);

}  // namespace engine
