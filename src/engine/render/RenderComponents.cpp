/*
 * Ties the render components to the names scene files use, and hands the registry a check that
 * rejects a malformed "render" settings block with a message naming the bad key.
 */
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
  registry.AddSettingsBlock("render", &CheckRenderSettings);
}

Status CheckRenderSettings(const Json& block) {
  if (!block.is_object()) return Error{"render: expected an object, got " + ReadContext::Describe(block)};
  for (const auto& [key, value] : block.items()) {
    // Unknown keys are errors, so a misspelt setting is reported instead of ignored. The first
    // problem ends the check: {"wire": 1} fails with "render.wire: expected true or false", while
    // an empty object passes.
    if (key != "wire" && key != "showBounds")
      return Error{"render." + key + ": unknown key (expected \"wire\" or \"showBounds\")"};
    if (!value.is_boolean())
      return Error{"render." + key + ": expected true or false, got " + ReadContext::Describe(value)};
  }
  return {};
}

}  // namespace engine
