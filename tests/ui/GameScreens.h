#pragma once
// The shipped game scene in a test, as a player meets it: started at a stored
// level, its buttons tapped where they are on a 540 x 960 screen.
//
//   class MyTest : public ::testing::Test, protected uitest::GameScreens {};
//   Start(1); Press("StartGear"); Tap(kPlayfield);

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GameWorld.h"
#include "engine/ui/Ui.h"
#include "game/GameManager.h"
#include "ui/UiManager.h"

namespace uitest {

class GameScreens {
 public:
  explicit GameScreens(std::uint64_t seed = 1) : w(gametest::GameAssets(), seed) {}

  /// Loads the game scene with `storedLevel` as the reached level.
  void Start(int storedLevel) {
    w.prefs.SetInt("lvl", storedLevel);
    w.scene.SetSceneList({"scenes/game.json"});
    const engine::Status loaded = w.LoadFile("scenes/game.json");
    ASSERT_TRUE(loaded) << loaded.error().message;
  }
  GameManager& Game() { return w.Find<GameManager>(); }
  UiManager& Ui() { return w.Find<UiManager>(); }
  bool Shown(const char* name) { return w.Object(name).ActiveInHierarchy(); }
  std::string Text(const char* name) { return w.Get<engine::UiText>(name).GetText(); }

  /// Runs `frames` frames of 1/60 s, each followed by `afterFrame` when set.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      w.Step();
      if (afterFrame) afterFrame();
    }
  }
  void Seconds(float s) { Step(static_cast<int>(s * 60.0f + 0.5f)); }

  /// A finger goes down at `at` (one frame), then up (another frame).
  void Tap(glm::vec2 at) {
    w.scene.GetInput().PointerDown(0, at);
    Step();
    w.scene.GetInput().PointerUp(0, at);
    Step();
  }
  /// Where `child` of the object `name` (or the object) is on the screen.
  glm::vec2 Centre(const char* name, const char* child = "Face") {
    engine::SceneObject* target = w.Object(name).FindByPath(child);
    if (target == nullptr || target->GetComponent<engine::UiRect>() == nullptr)
      throw std::runtime_error(std::string("no UI element ") + name + "/" + child);
    return target->GetComponent<engine::UiRect>()->ScreenBox(w.scene.GetInput().ScreenSize()).Center();
  }
  /// Taps the middle of a button: `child` of the object `name` (or the object).
  void Press(const char* name, const char* child = "Face") {
    engine::SceneObject* target = w.Object(name).FindByPath(child);
    ASSERT_NE(target, nullptr) << name << "/" << child;
    ASSERT_NE(target->GetComponent<engine::UiButton>(), nullptr) << name << " is no button";
    Tap(Centre(name, child));
  }

  gametest::World w;
  /// Runs after every frame that Step runs (feeding a sound device, say).
  std::function<void()> afterFrame;
  /// A spot of the playfield that no UI element covers.
  static constexpr glm::vec2 kPlayfield{270, 600};
};

}  // namespace uitest
