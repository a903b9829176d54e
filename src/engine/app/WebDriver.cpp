#include "engine/app/WebDriver.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>

#include <glm/common.hpp>

#include "engine/app/FrameTimes.h"
#include "engine/app/AppFocus.h"
#include "engine/app/Haptics.h"
#include "engine/app/SceneStart.h"
#include "engine/audio/Audio.h"
#include "engine/core/PlayerSettings.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

constexpr const char* kCanvas = "#canvas";

// The page's own helpers: a message for the player, and the safe-area insets
// in CSS pixels (left, right, bottom, top), read from a probe element whose
// padding is env(safe-area-inset-*).
EM_JS(void, ShowPageMessage, (const char* text), {
  const message = UTF8ToString(text);
  if (typeof Module["onGameMessage"] === "function") Module["onGameMessage"](message);
  else console.error(message);
});

EM_JS(void, ReadSafeAreaCss, (float* out), {
  let probe = document.getElementById("safe-area-probe");
  if (!probe) {
    probe = document.createElement("div");
    probe.id = "safe-area-probe";
    probe.style.cssText = "position:fixed;left:0;top:0;visibility:hidden;pointer-events:none;" +
      "padding:env(safe-area-inset-top) env(safe-area-inset-right) env(safe-area-inset-bottom) env(safe-area-inset-left)";
    document.body.appendChild(probe);
  }
  const style = getComputedStyle(probe);
  const px = (v) => parseFloat(v) || 0;
  HEAPF32[(out >> 2) + 0] = px(style.paddingLeft);
  HEAPF32[(out >> 2) + 1] = px(style.paddingRight);
  HEAPF32[(out >> 2) + 2] = px(style.paddingBottom);
  HEAPF32[(out >> 2) + 3] = px(style.paddingTop);
});

EM_JS(void, VibratePage, (const int* pattern, int count), {
  if (typeof navigator.vibrate !== "function") return;
  navigator.vibrate(Array.from(HEAP32.subarray(pattern >> 2, (pattern >> 2) + count)));
});

/// The phone's vibration through the page (navigator.vibrate), where the
/// browser has it; elsewhere it does nothing.
class PageHaptics final : public Haptics {
 public:
  void Vibrate(std::span<const int> pattern) override {
    VibratePage(pattern.data(), static_cast<int>(pattern.size()));
  }
};

/// Everything the page's frames need; lives as long as the page.
struct Page {
  Scene& scene;
  RunOptions options;
  Renderer* renderer = nullptr;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  glm::vec2 cssSize{0.0f};
  double pixelRatio = 1.0;
  glm::ivec2 pixels{0};
  double lastFrameMs = -1.0;  // animation-frame time of the previous frame; < 0: none yet
  FrameTimes times;  // the last completed second
  FrameTimes sums;   // the second being measured
  double secondStartMs = -1.0;
  bool contextLost = false;
  bool failed = false;
  std::map<long, int> fingers;  // the browser's touch identifiers to small stable ids
  AppFocus focus;
  // Silent until the player's first touch: browsers refuse to start sound
  // before one, so the device is made in that touch's handler.
  Audio audio{nullptr, &scene.GetLog()};
  bool soundAsked = false;
  PageHaptics haptics;

  Page(Scene& s, RunOptions o) : scene(s), options(std::move(o)) {}

  /// The services the page gives the scene, before it loads.
  void Provide() {
    audio.FollowSettings(scene.Find<PlayerSettings>());
    scene.Provide(&focus);
    scene.Provide(&audio);
    scene.Provide<Haptics>(&haptics);
  }

  /// In the handler of a touch's or click's end, where the browser allows
  /// sound to start: opens the page's audio once.
  void StartSound() {
    if (soundAsked) return;
    soundAsked = true;
    Result<std::unique_ptr<AudioDevice>> device = OpenAudioDevice();
    if (!device) return scene.GetLog().Info("audio: " + device.error().message + "; playing without sound");
    audio.SetDevice(std::move(*device));
  }

  /// The page went out of sight (another tab, the phone's home screen) or came back.
  void Visible(bool visible) {
    focus.SetFocused(visible);
    audio.SetSuspended(!visible);
    lastFrameMs = -1.0;
  }

  void Fail(const std::string& message) {
    failed = true;
    scene.GetLog().Error(message);
    ShowPageMessage(message.c_str());
  }

  /// Canvas pixels from a position in CSS pixels relative to the canvas's top left.
  [[nodiscard]] glm::vec2 ToScreen(long cssX, long cssY) const {
    const glm::vec2 scale = glm::vec2(pixels) / glm::max(cssSize, glm::vec2(1.0f));
    return {static_cast<float>(cssX) * scale.x, static_cast<float>(pixels.y) - static_cast<float>(cssY) * scale.y};
  }

  /// Follows the canvas's CSS size and the device pixel ratio: a new size
  /// re-lays the drawing buffer, the frame and the safe area.
  void Relayout() {
    double w = 0.0, h = 0.0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    const double ratio = emscripten_get_device_pixel_ratio();
    const glm::ivec2 want(std::max(1, static_cast<int>(std::lround(w * ratio))),
                          std::max(1, static_cast<int>(std::lround(h * ratio))));
    if (want == pixels && ratio == pixelRatio) return;
    cssSize = {static_cast<float>(w), static_cast<float>(h)};
    pixelRatio = ratio;
    pixels = want;
    emscripten_set_canvas_element_size(kCanvas, pixels.x, pixels.y);
    Input& input = scene.GetInput();
    input.SetScreenSize(glm::vec2(pixels));
    float css[4] = {0, 0, 0, 0};
    ReadSafeAreaCss(css);
    const float r = static_cast<float>(ratio);
    input.SetSafeArea({css[0] * r, css[1] * r, css[2] * r, css[3] * r});
    if (renderer && !contextLost) renderer->Resize(pixels);
  }

  void Frame(double nowMs) {
    if (failed || contextLost) return;
    // The context may be gone before its event arrives; the game waits for it.
    if (emscripten_is_webgl_context_lost(context)) return;
    Relayout();
    // The first frame, and the first after the page was hidden, count as one
    // nominal frame rather than the whole time since.
    const double dt = lastFrameMs < 0.0 ? 1.0 / 60.0 : std::min((nowMs - lastFrameMs) / 1000.0, 0.25);
    const double intervalMs = lastFrameMs < 0.0 ? 0.0 : nowMs - lastFrameMs;
    lastFrameMs = nowMs;
    const double start = emscripten_get_now();
    scene.Frame(static_cast<float>(std::max(dt, 0.0)));
    audio.Update();
    if (!renderer->Health()) return Fail("gravflow: " + renderer->Health().error().message);
    renderer->Present(0);
    Measure(nowMs, emscripten_get_now() - start, intervalMs);
  }

  void Measure(double nowMs, double cpuMs, double intervalMs) {
    if (secondStartMs < 0.0) secondStartMs = nowMs;
    sums.cpuMs += cpuMs;
    sums.renderMs += renderer->LastFrame().cpuMs;
    sums.intervalMs += intervalMs;
    ++sums.frames;
    if (nowMs - secondStartMs < 1000.0) return;
    const double n = sums.frames;
    times = {sums.cpuMs / n, sums.renderMs / n, sums.intervalMs / n, sums.frames};
    sums = {};
    secondStartMs = nowMs;
  }

  void Lost() {
    contextLost = true;
    renderer->ContextLost();
    scene.GetLog().Info("gravflow: graphics context lost; waiting for the browser to restore it");
  }

  void Restore() {
    contextLost = false;
    const auto fail = [&](const std::string& why) {
      Fail("The game's graphics could not be restored (" + why + "). Reload the page to play on.");
    };
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) return fail("no context");
    if (Status s = renderer->Initialize(pixels); !s) return fail(s.error().message);
    if (Status s = renderer->ApplySettings(scene, scene.Settings()); !s) return fail(s.error().message);
    if (Status s = renderer->Prepare(scene); !s) return fail(s.error().message);
    lastFrameMs = -1.0;
    scene.GetLog().Info("gravflow: graphics restored");
  }

  // ------------------------------------------------------------ input

  int FingerId(long identifier, bool create) {
    if (auto it = fingers.find(identifier); it != fingers.end()) return it->second;
    if (!create) return -1;
    int next = 0;
    while (std::any_of(fingers.begin(), fingers.end(), [&](const auto& f) { return f.second == next; })) ++next;
    fingers[identifier] = next;
    return next;
  }

  void Touch(int type, const EmscriptenTouchEvent& e) {
    Input& input = scene.GetInput();
    for (int i = 0; i < e.numTouches; ++i) {
      const EmscriptenTouchPoint& t = e.touches[i];
      if (!t.isChanged) continue;
      const glm::vec2 p = ToScreen(t.targetX, t.targetY);
      if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
        input.PointerDown(FingerId(t.identifier, true), p);
      } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        if (const int id = FingerId(t.identifier, false); id >= 0) input.PointerMove(id, p);
      } else {
        if (const int id = FingerId(t.identifier, false); id >= 0) input.PointerUp(id, p);
        fingers.erase(t.identifier);
      }
    }
  }

  void Mouse(int type, const EmscriptenMouseEvent& e) {
    Input& input = scene.GetInput();
    const glm::vec2 p = ToScreen(e.targetX, e.targetY);
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) input.MouseMove(p);
    else if (e.button == 0) input.MouseButton(type == EMSCRIPTEN_EVENT_MOUSEDOWN, p);
  }
};

EM_BOOL OnAnimationFrame(double nowMs, void* user) {
  static_cast<Page*>(user)->Frame(nowMs);
  return static_cast<Page*>(user)->failed ? EM_FALSE : EM_TRUE;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void* user) {
  Page& page = *static_cast<Page*>(user);
  page.Touch(type, *e);
  if (type == EMSCRIPTEN_EVENT_TOUCHEND) page.StartSound();
  return EM_TRUE;  // handled: no emulated mouse events, no scrolling or zooming
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* user) {
  Page& page = *static_cast<Page*>(user);
  page.Mouse(type, *e);
  if (type == EMSCRIPTEN_EVENT_MOUSEUP) page.StartSound();
  return EM_TRUE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
  static_cast<Page*>(user)->Visible(e->hidden == 0);
  return EM_FALSE;
}

EM_BOOL OnContextLost(int, const void*, void* user) {
  static_cast<Page*>(user)->Lost();
  return EM_TRUE;  // lets the browser restore the context
}

EM_BOOL OnContextRestored(int, const void*, void* user) {
  static_cast<Page*>(user)->Restore();
  return EM_TRUE;
}

void Listen(Page& page) {
  for (auto set : {emscripten_set_touchstart_callback_on_thread, emscripten_set_touchmove_callback_on_thread,
                   emscripten_set_touchend_callback_on_thread, emscripten_set_touchcancel_callback_on_thread})
    set(kCanvas, &page, EM_TRUE, OnTouch, EM_CALLBACK_THREAD_CONTEXT_CALLING_THREAD);
  emscripten_set_mousedown_callback(kCanvas, &page, EM_TRUE, OnMouse);
  emscripten_set_mousemove_callback(kCanvas, &page, EM_TRUE, OnMouse);
  // A release outside the canvas still ends the press.
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &page, EM_TRUE, OnMouse);
  emscripten_set_visibilitychange_callback(&page, EM_FALSE, OnVisibility);
  emscripten_set_webglcontextlost_callback(kCanvas, &page, EM_FALSE, OnContextLost);
  emscripten_set_webglcontextrestored_callback(kCanvas, &page, EM_FALSE, OnContextRestored);
}

}  // namespace

int RunInPage(Scene& scene, const RunOptions& options) {
  // Owned by the page from here on: the browser calls its frames after main() returned.
  Page& page = *new Page(scene, options);
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  attributes.alpha = EM_FALSE;
  attributes.depth = EM_FALSE;  // the renderer draws into its own buffers
  attributes.stencil = EM_FALSE;
  attributes.antialias = EM_FALSE;
  attributes.premultipliedAlpha = EM_FALSE;
  attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
  page.context = emscripten_webgl_create_context(kCanvas, &attributes);
  if (page.context <= 0 || emscripten_webgl_make_context_current(page.context) != EMSCRIPTEN_RESULT_SUCCESS) {
    page.Fail("This browser cannot show the game: it has no WebGL 2.");
    return 1;
  }
  page.Relayout();
  page.Provide();
  Result<Renderer*> attached = AttachRenderer(scene, options, page.pixels);
  if (!attached) {
    page.Fail(attached.error().message);
    return 1;
  }
  page.renderer = *attached;
  scene.Provide(&page.times);
  scene.SetRenderingEnabled(true);
  Listen(page);
  emscripten_request_animation_frame_loop(OnAnimationFrame, &page);
  return 0;
}

}  // namespace engine
