#pragma once
// The game's screens that the UI manager switches between: the start panel,
// the in-game panel with its level slider, the pre-finish panel whose two
// buttons slide in, the win and lose panels, and the finger indicator that
// follows the gravity value on its own canvas.
//
// Layout, pictures and what each button does when clicked are scene data
// (assets/scenes/game.json); the code only opens and closes panels, slides the
// pre-finish buttons, moves the finger indicator and fills the level slider.

#include <glm/vec2.hpp>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class UiImage;
class UiRect;
class UiText;
}  // namespace engine
class BallController;

/// The start screen. The UI manager shows and hides its object; the level
/// number is written into `levelText` when a level is built.
class StartPanel final : public engine::Component {
 public:
  /// Shows "LEVEL n" (optional).
  engine::UiText* levelText = nullptr;
  /// The line for the player: the level's own hint, or the text it was given
  /// in the scene when the level has none (optional).
  engine::UiText* hintText = nullptr;

  template <class V>
  void Fields(V& v) {
    v("levelText", levelText);
    v("hintText", hintText);
  }

  /// Shows `hint`, or the scene's own line when `hint` is empty.
  void ShowHint(const std::string& hint);

 private:
  std::string sceneHint;
  bool sceneHintKept = false;
};

/// The card shown after a confirmed win. Opening and closing is (de)activating
/// its object; how it moves in is up to the motion components on its children.
class UiWinPanel final : public engine::Component {
 public:
  /// Shows "LEVEL n" (optional; the UI manager writes it at each level start).
  engine::UiText* lvltext = nullptr;

  template <class V>
  void Fields(V& v) {
    v("lvltext", lvltext);
  }

  void OpenPanel();
  void ClosePanel();
};

/// The card shown after a lost level (no ball left).
class UiLosePanel final : public engine::Component {
 public:
  /// Shows "LEVEL n" (optional; the UI manager writes it at each level start).
  engine::UiText* lvltext = nullptr;

  template <class V>
  void Fields(V& v) {
    v("lvltext", lvltext);
  }

  void OpenPanel();
  void ClosePanel();
};

/// The two buttons that slide in after the final pipe has its target:
/// restart, and the next button that confirms the win. The panel's own object
/// is never hidden; between OnReset and Show the buttons rest where the scene
/// put them (off screen), after Show at their target x.
class PreFinishPanel final : public engine::Component {
 public:
  /// Slide time of both buttons, seconds.
  static constexpr float kSlideTime = 0.4f;

  engine::UiRect* restartButton = nullptr;
  engine::UiRect* NextButton = nullptr;
  /// Anchored x the restart button slides to, canvas units.
  float moveRestartPose = 0.0f;
  /// Anchored x the next button slides to, canvas units.
  float moveNextPose = 0.0f;

  template <class V>
  void Fields(V& v) {
    v("restartButton", restartButton, engine::kRequired);
    v("NextButton", NextButton, engine::kRequired);
    v("moveRestartPose", moveRestartPose);
    v("moveNextPose", moveNextPose);
  }

  /// Once at game start: records both buttons' resting positions.
  void Init();
  /// Slides both buttons' x to their targets (0.4 s, in-out sine; shorter
  /// with the player's reduced motion), from wherever they are; slides still
  /// running are stopped first.
  void Show();
  /// Stops the slides and puts both buttons back at rest at once.
  void OnReset();

  void OnDestroyed() override;

 private:
  void StopSlides();

  glm::vec2 startRestartPose{0.0f};
  glm::vec2 startNextPose{0.0f};
  engine::TweenHandle restartTween;
  engine::TweenHandle nextTween;
};

/// The top bar of the level: current and next level numbers, and a bar that
/// fills with the level's progress.
class LevelSlider final : public engine::Component {
 public:
  engine::UiText* levelText = nullptr;
  engine::UiText* nextLevelText = nullptr;
  /// The progress bar (fill 0 to 1).
  engine::UiImage* sliderImg = nullptr;

  template <class V>
  void Fields(V& v) {
    v("levelText", levelText);
    v("nextLevelText", nextLevelText);
    v("sliderImg", sliderImg, engine::kRequired);
  }

  /// `level` is zero-based: the texts show level + 1 and level + 2; empty bar.
  void OnLevelInit(int level);
  void OnLevelProgression(float value);
  /// Fill = `value`, clamped to [0, 1].
  void FillSlider(float value);
  /// Logs "RESET"; empty bar.
  void Reset();
};

/// The in-game screen.
class InGamePanel final : public engine::Component {
 public:
  LevelSlider* levelSlider = nullptr;

  template <class V>
  void Fields(V& v) {
    v("levelSlider", levelSlider, engine::kRequired);
  }

  void OnLevelInit(int lvl);
  void OnLevelProgression(float value);
  void Reset();
};

/// The finger indicator: moves its rectangle's anchored y between `minH`
/// (gravity value -1) and `maxH` (value 1), easing toward the height of the
/// current value every frame.
class CreoArm final : public engine::Component {
 public:
  /// Length of each easing slide, seconds.
  static constexpr float kSlideTime = 0.2f;

  float minH = -300.0f;
  float maxH = 300.0f;
  BallController* bC = nullptr;
  engine::UiRect* rt = nullptr;

  template <class V>
  void Fields(V& v) {
    v("minH", minH);
    v("maxH", maxH);
    v("bC", bC, engine::kRequired);
    v("rt", rt, engine::kRequired);
  }

  /// Starts a slide of the indicator toward the height of the current value.
  void PlaceArm();
  /// The anchored y that gravity value `value` maps to.
  [[nodiscard]] float HeightFor(float value) const;

  void OnCreate() override;
  void OnFrameStep() override;
  void OnDeactivate() override;
  void OnDestroyed() override;

 private:
  engine::TweenHandle tw;
  float twTarget = 0.0f;
};
