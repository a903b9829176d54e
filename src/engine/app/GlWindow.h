#pragma once
// A window with an OpenGL ES 3.0 context (SDL2), visible for play or hidden
// on SDL's offscreen driver for screenshots and tests, and the window's mouse
// and touch events fed to an Input. No SDL type leaves this module's .cpp files.

#include <memory>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "engine/core/Result.h"

namespace engine {

class Input;

/// What the window reported besides pointer input.
struct WindowEvents {
  bool quit = false;        ///< the window was closed (or Escape pressed)
  bool resized = false;     ///< the drawable size changed
  bool toggleWire = false;  ///< F1 was pressed: switch the wire overlay
  /// The window lost the player (false: unfocused, minimised or hidden) or
  /// got them back (true); the last change of the poll, if any.
  std::optional<bool> focused;
};

/// Window coordinates (origin top left, y down, in window points) to screen
/// pixels of the drawable (origin bottom left, y up). On high-DPI screens the
/// drawable has more pixels than the window has points.
[[nodiscard]] glm::vec2 WindowToScreen(glm::vec2 windowPoint, glm::ivec2 windowSize, glm::ivec2 drawableSize);

class GlWindow {
 public:
  struct Options {
    std::string title = "gravflow";
    glm::ivec2 size{540, 960};  ///< window points (drawable pixels for offscreen)
    /// Hidden window on SDL's offscreen driver (no display needed), unless the
    /// SDL_VIDEODRIVER environment variable names another driver.
    bool offscreen = false;
    bool resizable = true;
  };

  /// Opens the window and makes its context current. Fails with the reason
  /// (no video driver, no OpenGL ES 3.0 context).
  [[nodiscard]] static Result<std::unique_ptr<GlWindow>> Open(const Options& options);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  [[nodiscard]] glm::ivec2 DrawableSize() const;
  [[nodiscard]] glm::ivec2 WindowSize() const;
  /// Name of the SDL video driver in use ("x11", "wayland", "offscreen").
  [[nodiscard]] std::string VideoDriver() const;
  /// Shows the finished frame.
  void Swap();
  void SetTitle(const std::string& title);
  /// Handles every queued window event: mouse (left button) and touch go to
  /// `input` in screen pixels, y up; the screen size follows the drawable.
  /// Touches get small finger ids (0, 1, ...) stable while the finger is down;
  /// mouse events that SDL makes up from touches are dropped.
  WindowEvents PollEvents(Input& input);

 private:
  GlWindow();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
