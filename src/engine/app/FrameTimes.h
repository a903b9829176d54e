#pragma once
// What the page's frames cost, as a small service the browser driver gives to
// the scene (Scene::Provide), for tools and the page's tests:
//
//   if (const auto* times = scene.Find<engine::FrameTimes>()) show(times->cpuMs);
//
// Figures are means over the last completed second of frames.

namespace engine {

struct FrameTimes {
  double cpuMs = 0.0;       ///< one frame: the scene's steps, rendering and showing it
  double renderMs = 0.0;    ///< of that, the renderer's own CPU time
  double intervalMs = 0.0;  ///< between frames (the browser's animation frames)
  int frames = 0;           ///< frames in that second
};

}  // namespace engine
