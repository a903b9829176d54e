#pragma once
// The test context of the screens: the shared scene context (fixed 1/60 s
// frames, no physics) over tests/ui/data, with the engine's canvas, the game's
// screens and the ball controller registered, and taps in screen pixels
// (540 x 960, origin bottom left).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "SceneContext.h"
#include "balls/BallComponents.h"
#include "engine/scene/Registry.h"
#include "engine/ui/Ui.h"
#include "ui/UiComponents.h"

namespace uitest {

inline const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    engine::RegisterUiComponents(r);
    RegisterBallComponents(r);
    RegisterGameUiComponents(r);
    return r;
  }();
  return registry;
}

class UiScene : public enginetest::SceneContext {
 public:
  UiScene() : SceneContext(Registry(), {.assetRoot = GRAVFLOW_TEST_DATA_DIR, .physics = false}) {}

  /// Loads a scene file of tests/ui/data.
  [[nodiscard]] engine::Status Load(const std::string& file) { return scene.Load(file); }

  void Seconds(float seconds) { Step(static_cast<int>(seconds * 60.0f + 0.5f)); }

  /// A finger goes down at `at` (one frame), then up (another frame).
  void Tap(glm::vec2 at, int finger = 0) {
    scene.GetInput().PointerDown(finger, at);
    Step();
    scene.GetInput().PointerUp(finger, at);
    Step();
  }
  /// The same with the left mouse button (the desktop window).
  void Click(glm::vec2 at) {
    scene.GetInput().MouseButton(true, at);
    Step();
    scene.GetInput().MouseButton(false, at);
    Step();
  }

  [[nodiscard]] bool Shown(std::string_view name) const { return Object(name).ActiveSelf(); }
  /// The centre of an element on the screen, in screen pixels.
  [[nodiscard]] glm::vec2 CentreOf(std::string_view name) {
    return Get<engine::UiRect>(name).ScreenBox(scene.GetInput().ScreenSize()).Center();
  }
};

}  // namespace uitest
