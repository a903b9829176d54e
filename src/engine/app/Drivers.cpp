/*
 * Runs a scene on a GL context in two ways: a window loop on wall-clock time until a quit event,
 * and an offscreen loop of fixed steps that ends in a PNG and an optional JSON report. Both share
 * a session that opens the context, attaches the renderer and hooks up scripted input, and whose
 * destructor undoes this on every return path. The window loop adds pacing, focus and sound, which
 * the scene finds by pointer while the loop lasts. Failures go to the scene's log and give exit
 * code 1.
 */
#include "engine/app/Drivers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <glm/common.hpp>
#include <nlohmann/json.hpp>

#include "engine/app/AppFocus.h"
#include "engine/app/FramePacing.h"
#include "engine/app/GlWindow.h"
#include "engine/app/SceneStart.h"
#include "engine/audio/Audio.h"
#include "engine/core/PlayerSettings.h"
#include "engine/input/InputScript.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// Everything a run needs; closes the renderer before the context goes away.
struct Session {
  Scene& scene;
  std::unique_ptr<GlWindow> window;
  Renderer* renderer = nullptr;
  std::optional<InputScript> script;

  explicit Session(Scene& s) : scene(s) {}
  // The body runs before the members are destroyed, so the window's context still exists while the
  // renderer shuts down. Clearing the feed drops the callback that holds this session's address.
  ~Session() {
    scene.SetRenderingEnabled(false);
    scene.SetInputFeed(nullptr);
    if (renderer) renderer->Shutdown();  // the scene keeps the system; its GL objects go now
  }

  bool Fail(const std::string& message) {
    scene.GetLog().Error(message);
    return false;
  }

  // On failure the reason is logged and whatever was already opened is left to the destructor, so
  // callers just return. Rendering is enabled last, once the context, renderer and script are all
  // in place.
  bool Start(const RunOptions& o, bool offscreen) {
    Result<std::unique_ptr<GlWindow>> opened = GlWindow::Open({"gravflow", o.size, offscreen, true});
    if (!opened) return Fail("gravflow: " + opened.error().message);
    window = std::move(*opened);
    // Offscreen the requested pixels count, at least 1x1; a window uses its drawable, which on a
    // high-DPI screen is larger than the requested points.
    const glm::ivec2 size = offscreen ? glm::max(o.size, glm::ivec2(1)) : window->DrawableSize();
    Result<Renderer*> attached = AttachRenderer(scene, o, size);
    if (!attached) return Fail(attached.error().message);
    renderer = *attached;
    if (!o.inputScript.empty()) {
      Result<InputScript> loaded = InputScript::Load(o.inputScript.string());
      if (!loaded) return Fail(loaded.error().message);
      script = std::move(*loaded);
      scene.SetInputFeed([this](Input& input, double now) { script->Feed(input, now); });
    }
    scene.SetRenderingEnabled(true);
    return true;
  }
};

/// The services the window gives the scene for the length of a run: frame
/// pacing, focus and sound. Given before the scene loads, so creation hooks
/// find them; taken back before the run ends.
struct WindowServices {
  Scene& scene;
  FramePacing pacing;
  AppFocus focus;
  std::unique_ptr<Audio> audio;

  explicit WindowServices(Scene& s) : scene(s), audio(Audio::Open(s.GetLog())) {
    audio->FollowSettings(scene.Find<PlayerSettings>());
    scene.Provide(&pacing);
    scene.Provide(&focus);
    scene.Provide(audio.get());
  }
  // The scene was given plain pointers to members of this struct, so they are withdrawn before
  // those members die.
  ~WindowServices() {
    scene.Provide<FramePacing>(nullptr);
    scene.Provide<AppFocus>(nullptr);
    scene.Provide<Audio>(nullptr);
  }
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;

  void Focus(bool focused) {
    focus.SetFocused(focused);
    audio->SetSuspended(!focused);
  }
  /// Frames per second to wait for: the game's choice, or a trickle while
  /// the window is out of sight (the game is paused then anyway).
  [[nodiscard]] int FrameRate() const {
    // At 10 a frame lasts 100 ms, still under the window loop's 250 ms step cap, so unseen frames
    // pass their full time to the scene.
    constexpr int kUnseenRate = 10;
    return focus.Focused() ? pacing.TargetFrameRate() : kUnseenRate;
  }
};

}  // namespace

int RunScreenshot(Scene& scene, const RunOptions& options) {
  if (options.screenshot.empty()) {
    scene.GetLog().Error("gravflow: no screenshot file given");
    return 1;
  }
  // The negated comparison also rejects a NaN frame time. With at least one frame, the later
  // division by the count cannot be by zero.
  if (options.frames < 1 || !(options.frameTime > 0.0f) || options.size.x < 1 || options.size.y < 1) {
    scene.GetLog().Error("gravflow: frames must be >= 1, the frame time > 0 and the size at least 1x1");
    return 1;
  }
  Session session(scene);
  if (!session.Start(options, true)) return 1;
  Renderer& renderer = *session.renderer;
  double frameMs = 0.0, renderMs = 0.0;
  long long drawCalls = 0;
  FrameStats last;
  // Only the scene step is timed; reading back and encoding the picture stay outside the mean.
  for (int i = 0; i < options.frames; ++i) {
    const auto start = Clock::now();
    scene.Frame(options.frameTime);
    frameMs += Ms(Clock::now() - start);
    if (!renderer.Health()) {
      scene.GetLog().Error("gravflow: " + renderer.Health().error().message);
      return 1;
    }
    last = renderer.LastFrame();
    renderMs += last.cpuMs;
    drawCalls += last.drawCalls;
  }
  Result<Image> image = renderer.ReadPixels();
  if (!image) {
    scene.GetLog().Error("gravflow: " + image.error().message);
    return 1;
  }
  if (Status s = WritePng(*image, options.screenshot); !s) {
    scene.GetLog().Error("gravflow: " + s.error().message);
    return 1;
  }
  const double n = options.frames;
  char line[512];
  std::snprintf(line, sizeof line,
                "screenshot: %s %dx%d after %d frames; last frame %d draw calls (%d instanced batches, %d instances, "
                "%lld triangles); CPU %.2f ms per frame (renderer %.2f ms)",
                options.screenshot.string().c_str(), image->width, image->height, options.frames, last.drawCalls,
                last.batches, last.instances, static_cast<long long>(last.triangles), frameMs / n, renderMs / n);
  scene.GetLog().Info(line);
  if (!options.report.empty()) {
    const nlohmann::json report = {{"screenshot", options.screenshot.string()},
                                   {"width", image->width},
                                   {"height", image->height},
                                   {"frames", options.frames},
                                   {"drawCalls", last.drawCalls},
                                   {"meanDrawCalls", static_cast<double>(drawCalls) / n},
                                   {"batches", last.batches},
                                   {"instances", last.instances},
                                   {"triangles", last.triangles},
                                   {"cpuMsPerFrame", frameMs / n},
                                   {"renderCpuMsPerFrame", renderMs / n}};
    std::ofstream out(options.report);
    // One test covers both a file that did not open and a failed insertion.
    if (!out || !(out << report.dump(2) << '\n')) {
      scene.GetLog().Error("gravflow: " + options.report.string() + ": cannot write the report");
      return 1;
    }
  }
  return 0;
}

int RunWindow(Scene& scene, const RunOptions& options) {
  // Declared before the session so that the scene can find the services while it loads, and so
  // that the session, destroyed first, shuts the renderer down while they still exist.
  WindowServices services(scene);
  Session session(scene);
  if (!session.Start(options, false)) return 1;
  Renderer& renderer = *session.renderer;
  GlWindow& window = *session.window;

  auto last = Clock::now();
  auto titleTime = last;
  int titleFrames = 0;
  double titleCpu = 0.0;
  for (;;) {
    const auto frameStart = Clock::now();
    const WindowEvents events = window.PollEvents(scene.GetInput());
    if (events.quit) break;
    if (events.resized) renderer.Resize(window.DrawableSize());
    if (events.toggleWire) renderer.Wire().SetEnabled(!renderer.Wire().Enabled());
    if (events.focused) services.Focus(*events.focused);

    // Caps the step at a quarter second: after a 2 s stall the scene moves on by 0.25 s, not by 2
    // s.
    const float dt = static_cast<float>(std::min(std::chrono::duration<double>(frameStart - last).count(), 0.25));
    last = frameStart;
    scene.Frame(dt);
    services.audio->Update();
    if (!renderer.Health()) {
      scene.GetLog().Error("gravflow: " + renderer.Health().error().message);
      return 1;
    }
    renderer.Present(0);
    window.Swap();
    // Taken before the sleep below, so the title shows the frame's work and not the pacing wait.
    titleCpu += Ms(Clock::now() - frameStart);
    ++titleFrames;

    if (frameStart - titleTime >= std::chrono::seconds(1)) {
      char title[160];
      std::snprintf(title, sizeof title, "gravflow - %d fps, %d draw calls, %.1f ms CPU", titleFrames,
                    renderer.LastFrame().drawCalls, titleCpu / std::max(titleFrames, 1));
      window.SetTitle(title);
      titleTime = frameStart;
      titleFrames = 0;
      titleCpu = 0.0;
    }
    // The deadline counts from the frame's start, so its work is part of the wait: at 60 per
    // second the period is 16.7 ms, and a frame that took 5 ms sleeps about 11.7 ms. A frame past
    // its deadline goes on at once, and a rate of 0 skips the sleep.
    if (const int fps = services.FrameRate(); fps > 0)
      std::this_thread::sleep_until(frameStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps)));
  }
  return 0;
}

}  // namespace engine
