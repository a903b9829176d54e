#pragma once
// The browser driver (the WebAssembly build only): the scene runs in the
// page's <canvas id="canvas"> on a WebGL 2 context, one frame per animation
// frame of the browser.
//
// What the page gets:
// - the canvas drawn at its CSS size × devicePixelRatio, re-laid when the
//   window resizes or the phone turns, with the CSS safe-area insets
//   (env(safe-area-inset-*)) handed to the UI layout through the Input;
// - touches (every finger) and the mouse into the scene's Input; a handled
//   touch stops the browser from making up mouse events for it;
// - the scene's services: AppFocus (a hidden page, visibilitychange, is a
//   focus loss: the game's pause card waits for the player's return), Audio
//   (silent until the first touch or click ends, when browsers let sound
//   start; suspended while the page is hidden) and Haptics
//   (navigator.vibrate, where the browser has it);
// - a lost WebGL context is rebuilt when the browser restores it; a failure
//   shows a readable message on the page (Module.onGameMessage).
// No emscripten type leaves WebDriver.cpp.

#include "engine/app/Drivers.h"

namespace engine {

/// Starts the scene in the page and returns at once (0), leaving the browser
/// to call the frames; or 1 after a clear message (no WebGL 2, a scene or
/// shader that does not load) on the scene's error log and on the page.
/// `scene` and every service it was given must live as long as the page:
/// allocate them on the heap, never on main()'s stack, which is gone once
/// main() returns. Uses `options.sceneFile`, `engineAssets`, `samples` and
/// `wire`; the size comes from the canvas.
[[nodiscard]] int RunInPage(Scene& scene, const RunOptions& options);

}  // namespace engine
