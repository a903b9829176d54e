#pragma once
// The screen flow of one level, as the game manager reports its progress:
//   level built      OnLevelInit    start panel; in-game, win, lose hidden;
//                                   pre-finish buttons at rest
//   first touch      OnLevelStart   in-game panel; the start callback runs
//   pipe has target  SHowPreFinish  in-game hidden; pre-finish buttons slide in
//   game completed   ShowComplete   win panel, or lose panel (and the finger
//                                   indicator goes for the rest of the game)
//   restart / next   OnReset (and OnLevelInit for a new level)
// plus the debug level list of development builds.

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class EventSystem;
class Transform;
class UiButton;
}  // namespace engine
class InGamePanel;
class PreFinishPanel;
class StartPanel;
class UiLosePanel;
class UiWinPanel;

/// What the player sees of the level in play.
enum class UiScreen { Ready, Playing, PreFinish, Won, Lost };

/// True in development builds (the CMake option GRAVFLOW_DEVELOPMENT_UI, on by
/// default for every build type but Release and MinSizeRel).
#ifdef GRAVFLOW_DEVELOPMENT_UI
inline constexpr bool kDevelopmentUi = true;
#else
inline constexpr bool kDevelopmentUi = false;
#endif

/// The root of the game's screens. Showing or hiding a panel is (de)activating
/// its scene object.
///
/// The panels are referenced by their objects ("#WinPanel"); the panel
/// component on each object (UiWinPanel, UiLosePanel, PreFinishPanel,
/// StartPanel, InGamePanel) is found at Init. An object without one is still
/// shown and hidden, so a bare stand-in works in small test scenes.
class UiManager final : public engine::Component {
 public:
  engine::SceneObject* winPanel = nullptr;
  engine::SceneObject* losePanel = nullptr;
  /// Never shown or hidden: only its buttons move.
  engine::SceneObject* preFinishPanel = nullptr;
  engine::SceneObject* startPanel = nullptr;
  /// Pre-made entries of the debug level list, each with a text label among
  /// its children.
  std::vector<engine::UiButton*> DebugButtons;
  /// The container of the debug level list.
  engine::Transform* DebugLevelPlain = nullptr;
  engine::Transform* inGamePanel = nullptr;
  /// The finger indicator's canvas; hidden for good after a lost level.
  engine::Transform* armCanvas = nullptr;
  /// Answers whether a touch is over a UI element (such touches never start
  /// play); without one, no touch is.
  engine::EventSystem* ev = nullptr;
  /// The corner button that opens the debug level list: shown when
  /// `developmentControls` is on, hidden otherwise (optional).
  engine::SceneObject* debugButton = nullptr;
  /// Development controls on screen; by default whatever the build says.
  bool developmentControls = kDevelopmentUi;
  /// Seconds the level slider takes to catch up with a new progress value.
  float progressEaseTime = 0.3f;

  template <class V>
  void Fields(V& v) {
    v("winPanel", winPanel);
    v("losePanel", losePanel);
    v("preFinishPanel", preFinishPanel);
    v("startPanel", startPanel);
    v("DebugButtons", DebugButtons);
    v("DebugLevelPlain", DebugLevelPlain);
    v("inGamePanel", inGamePanel);
    v("armCanvas", armCanvas);
    v("ev", ev);
    v("debugButton", debugButton);
    v("developmentControls", developmentControls);
    v("progressEaseTime", progressEaseTime);
  }

  /// Once at game start; `onLevelStart` runs at each level's first touch.
  void Init(std::function<void()> onLevelStart);
  /// A level was built (`lvl` zero-based): the start screen; the level number
  /// goes to the start panel, the slider and the win and lose cards.
  void OnLevelInit(int lvl);
  /// Shows the start screen (`lvl` is not used).
  void OnLevelLoad(int lvl);
  /// The start screen's line for the player: `hint`, or the scene's own.
  void ShowLevelHint(const std::string& hint);
  /// Starts play once per level: the in-game screen, then the start callback.
  void OnLevelStart();
  /// The final pipe has its target: the pre-finish buttons slide in.
  void SHowPreFinish();
  /// The game is over: the win panel, or the lose panel.
  void ShowComplete(bool Win);
  /// Back to the start screen.
  void OnReset();
  /// Shows (true) or hides the debug level list.
  void OpenLevelsPanel(bool val);
  /// Fills the debug level list with `lvls` entries "LEVEL 1" ... whose clicks
  /// call `StartLevel` with the zero-based index. Listeners are added, never
  /// removed. More entries than buttons: the buttons there are, and one error line.
  void DebugLevelsInit(int lvls, std::function<void(int)> StartLevel);

  /// Where the level's progress comes from (0 to 1: balls at the final pipe
  /// over its target); polled while playing, eased into the level slider.
  void SetProgressSource(std::function<float()> source) { progressSource = std::move(source); }

  [[nodiscard]] bool LevelStarted() const { return levelStarted; }
  [[nodiscard]] UiScreen Screen() const { return screen; }
  /// The progress the level slider shows now.
  [[nodiscard]] float ShownProgress() const { return shownProgress; }

  void OnCreate() override;
  void OnFrameStep() override;
  void OnDestroyed() override;

 private:
  void FindPanels();
  static void Show(engine::SceneObject* panel, bool on);
  static void Show(engine::Transform* panel, bool on);
  void FeedProgress();
  void SetShownProgress(float value);

  UiWinPanel* win = nullptr;
  UiLosePanel* lose = nullptr;
  PreFinishPanel* preFinish = nullptr;
  StartPanel* start = nullptr;
  InGamePanel* inGame = nullptr;

  std::function<void()> onLevelStart;
  std::function<float()> progressSource;
  bool levelStarted = false;
  UiScreen screen = UiScreen::Ready;
  float progressTarget = 0.0f;
  float shownProgress = 0.0f;
  engine::TweenHandle progressTween;
};
