/*
 * Opens an SDL window with an OpenGL ES context and turns SDL's event queue into pointer input and
 * a small set of window flags. Opening fills the Impl step by step, and an early error return lets
 * its destructor release just what was made. Each poll first gives the input the current drawable
 * size, then converts mouse and finger positions to pixels with y up. The finger map lives on
 * between polls, so a touch keeps its id from press to release.
 */
#include "engine/app/GlWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <glm/common.hpp>

#include "engine/input/Input.h"

namespace engine {

// For a 540x960 window with a 1080x1920 drawable the scale is 2, so point (100, 200) becomes (200,
// 1920 - 400) = (200, 1520). A zero window size falls back to scale 1 instead of dividing by zero.
glm::vec2 WindowToScreen(glm::vec2 windowPoint, glm::ivec2 windowSize, glm::ivec2 drawableSize) {
  const glm::vec2 scale(windowSize.x > 0 ? static_cast<float>(drawableSize.x) / static_cast<float>(windowSize.x) : 1.0f,
                        windowSize.y > 0 ? static_cast<float>(drawableSize.y) / static_cast<float>(windowSize.y) : 1.0f);
  return {windowPoint.x * scale.x, static_cast<float>(drawableSize.y) - windowPoint.y * scale.y};
}

struct GlWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool videoStarted = false;
  std::map<SDL_FingerID, int> fingers;  // SDL's finger ids to small stable ones

  // Releases in reverse order of creation: the context, its window, then the video subsystem. The
  // checks matter when opening stopped halfway, and the flag keeps a failed start from being
  // paired with a quit.
  ~Impl() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Gives a new finger the smallest number not in use: with 0 and 1 down and 0 lifted, the next
  // finger gets 0 again. Without create, an unknown finger yields -1 and adds nothing.
  int FingerId(SDL_FingerID id, bool create) {
    if (auto it = fingers.find(id); it != fingers.end()) return it->second;
    if (!create) return -1;
    int next = 0;
    while (std::any_of(fingers.begin(), fingers.end(), [&](const auto& f) { return f.second == next; })) ++next;
    fingers[id] = next;
    return next;
  }
};

namespace {
/// Whether a window event takes the player away (false) or brings them back (true).
std::optional<bool> FocusChange(Uint8 event) {
  // An empty result marks an event that says nothing about focus, so the caller keeps what it had.
  switch (event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: return false;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return true;
    default: return std::nullopt;
  }
}
}  // namespace

GlWindow::GlWindow() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete; the unique_ptr needs that to delete it.
GlWindow::~GlWindow() = default;

Result<std::unique_ptr<GlWindow>> GlWindow::Open(const Options& options) {
  std::unique_ptr<GlWindow> w(new GlWindow());
  Impl& impl = *w->impl_;
  // The driver is picked when the video subsystem starts, so the hint has to come first; a driver
  // named in the environment is left to win.
  if (options.offscreen && std::getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // Touches stay touches and the mouse stays the mouse; the Input merges them.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return Error{std::string("cannot start the video system: ") + SDL_GetError()};
  impl.videoStarted = true;
  // With no display SDL falls back to a driver that shows nothing; a window
  // asked for there would run unseen. Refuse unless someone chose the driver.
  if (!options.offscreen && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
      return Error{"no display to open a window on (set DISPLAY, or use --screenshot FILE or --headless)"};
  }
  // SDL uses these attributes when it creates the window and context, so they must be set before
  // both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // the renderer draws into its own buffers
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.offscreen) flags |= SDL_WINDOW_HIDDEN;
  if (options.resizable && !options.offscreen) flags |= SDL_WINDOW_RESIZABLE;
  const glm::ivec2 size = glm::max(options.size, glm::ivec2(1));
  impl.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y, flags);
  if (impl.window == nullptr) return Error{std::string("cannot open a window: ") + SDL_GetError()};
  impl.context = SDL_GL_CreateContext(impl.window);
  if (impl.context == nullptr) return Error{std::string("cannot make an OpenGL ES 3.0 context: ") + SDL_GetError()};
  if (SDL_GL_MakeCurrent(impl.window, impl.context) != 0)
    return Error{std::string("cannot use the OpenGL ES context: ") + SDL_GetError()};
  SDL_GL_SetSwapInterval(0);  // the driver paces frames itself (target frame rate)
  return w;
}

glm::ivec2 GlWindow::DrawableSize() const {
  int x = 0, y = 0;
  SDL_GL_GetDrawableSize(impl_->window, &x, &y);
  return {x, y};
}

glm::ivec2 GlWindow::WindowSize() const {
  int x = 0, y = 0;
  SDL_GetWindowSize(impl_->window, &x, &y);
  return {x, y};
}

std::string GlWindow::VideoDriver() const {
  const char* name = SDL_GetCurrentVideoDriver();
  // SDL gives null while no video driver is initialised, and a std::string must not be built from
  // null.
  return name ? name : "";
}

void GlWindow::Swap() { SDL_GL_SwapWindow(impl_->window); }

void GlWindow::SetTitle(const std::string& title) { SDL_SetWindowTitle(impl_->window, title.c_str()); }

WindowEvents GlWindow::PollEvents(Input& input) {
  WindowEvents out;
  const glm::ivec2 windowSize = WindowSize();
  glm::ivec2 drawable = DrawableSize();
  input.SetScreenSize(glm::vec2(drawable));
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: out.quit = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) {
          out.resized = true;
          drawable = DrawableSize();
          input.SetScreenSize(glm::vec2(drawable));
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          out.quit = true;
        } else if (const std::optional<bool> focus = FocusChange(e.window.event)) {
          out.focused = focus;
        }
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_ESCAPE) out.quit = true;
        // Key repeats are ignored so that holding F1 switches once, and two presses in one poll
        // cancel out.
        if (e.key.keysym.sym == SDLK_F1 && e.key.repeat == 0) out.toggleWire = !out.toggleWire;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        input.MouseButton(e.type == SDL_MOUSEBUTTONDOWN,
                          WindowToScreen({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, windowSize, drawable));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        input.MouseMove(WindowToScreen({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}, windowSize, drawable));
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger positions are 0..1 of the window, y down.
        const glm::vec2 p(e.tfinger.x * static_cast<float>(drawable.x), (1.0f - e.tfinger.y) * static_cast<float>(drawable.y));
        if (e.type == SDL_FINGERDOWN) {
          input.PointerDown(impl_->FingerId(e.tfinger.fingerId, true), p);
        } else if (e.type == SDL_FINGERMOTION) {
          // A finger whose press was not seen gets -1, and its moves are dropped.
          const int id = impl_->FingerId(e.tfinger.fingerId, false);
          if (id >= 0) input.PointerMove(id, p);
        } else {
          const int id = impl_->FingerId(e.tfinger.fingerId, false);
          if (id >= 0) input.PointerUp(id, p);
          // Erased only after the lookup above, which still needs the entry; this frees the number
          // for the next finger.
          impl_->fingers.erase(e.tfinger.fingerId);
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

}  // namespace engine
