#pragma once
// The main loop drivers: a desktop window, and an offscreen run that writes a
// PNG. Both take a scene the caller made (registry, services, physics system
// added), add the renderer and the UI painter to it, load the scene file when
// one is given, check its assets, and run. They return a process exit code:
// 0 on success, 1 with a clear message on the scene's error log otherwise (a
// scene that does not load, a shader that does not compile, no GL context).

#include <filesystem>
#include <string>

#include <glm/vec2.hpp>

namespace engine {

class Scene;

struct RunOptions {
  /// Scene file to load (relative to the scene's asset root); empty: the scene
  /// is already loaded.
  std::filesystem::path sceneFile;
  /// The engine's assets folder (shaders/, fonts/): the repository's assets/.
  std::filesystem::path engineAssets;
  /// Window size in points, or the screenshot size in pixels (portrait 540 x 960 by default).
  glm::ivec2 size{540, 960};
  /// Scripted pointer input (an InputScript file); empty: none.
  std::filesystem::path inputScript;
  /// Start with the wire overlay on (F1 switches it in the window).
  bool wire = false;
  /// Multisampling of the frame.
  int samples = 4;

  // Offscreen runs only.
  std::filesystem::path screenshot;  ///< the PNG to write
  int frames = 1;                    ///< frames to run before the picture (>= 1)
  float frameTime = 1.0f / 60.0f;    ///< game seconds per frame
  /// Optional JSON report: frames, draw calls and CPU milliseconds per frame.
  std::filesystem::path report;
};

/// Opens a resizable window of `options.size` and runs the scene until the
/// window is closed (or Escape). Mouse and touch drive the scene's Input;
/// frames are paced to the FramePacing target (60 per second unless changed).
[[nodiscard]] int RunWindow(Scene& scene, const RunOptions& options);

/// Renders `options.frames` frames of `options.frameTime` without a display
/// and writes the last one to `options.screenshot`. Prints one line with the
/// size, the draw calls and the CPU milliseconds per frame.
[[nodiscard]] int RunScreenshot(Scene& scene, const RunOptions& options);

}  // namespace engine
