#include "engine/render/Render.h"
#include "engine/scene/Registry.h"

namespace engine {

void RegisterRenderComponents(ComponentRegistry& registry) {
  registry.Register<MeshHolder>("MeshHolder");
  registry.Register<MeshRenderer>("MeshRenderer");
  registry.Register<SkinnedRenderer>("SkinnedRenderer");
  registry.Register<Trail>("Trail");
  registry.Register<ParticleEffect>("ParticleEffect");
  registry.Register<AnimationController>("AnimationController");
  registry.Register<TextLabel>("TextLabel");
  registry.Register<LiquidSurface>("LiquidSurface");
  registry.Register<Camera>("Camera");
  registry.Register<DirectionalLight>("DirectionalLight");
}

}  // namespace engine
