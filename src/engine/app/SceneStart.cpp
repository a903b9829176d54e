/*
 * Hands the scene a renderer that is ready for its first frame, stopping at the first step that
 * fails.
 */
#include "engine/app/SceneStart.h"

#include <memory>

#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"

namespace engine {

Result<Renderer*> AttachRenderer(Scene& scene, const RunOptions& options, glm::ivec2 size) {
  auto made = std::make_unique<Renderer>(RendererOptions{options.engineAssets, options.samples, options.wire});
  // The scene does not own the renderer yet, so a failure here destroys it and leaves the scene
  // without one.
  if (Status s = made->Initialize(size); !s) return Error{"gravflow: " + s.error().message};
  made->AddOverlay(std::make_unique<CanvasPainter>(made->DefaultFont()));
  Renderer& renderer = scene.AddSystem(std::move(made));
  scene.GetInput().SetScreenSize(glm::vec2(size));
  Status ready = options.sceneFile.empty() ? renderer.ApplySettings(scene, scene.Settings()) : scene.Load(options.sceneFile);
  // Skipped after a failed load, so `ready` keeps the first error.
  if (ready) ready = renderer.Prepare(scene);
  if (!ready) {
    renderer.Shutdown();  // the scene keeps the system; its GL objects go while the context is there
    return ready.error();
  }
  return &renderer;
}

}  // namespace engine
