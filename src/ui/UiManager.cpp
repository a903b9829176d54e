/*
 * Switches panels on and off as a level moves from ready through play to won or lost, and eases
 * the level slider towards a polled progress value. Init stores the start callback; OnLevelInit or
 * OnReset returns to the start screen, and a touch seen in OnFrameStep leads to OnLevelStart. From
 * there SHowPreFinish and ShowComplete are called from outside. `screen` tells which stage is on
 * and gates the polling, while `levelStarted` lets play begin once until the next reset.
 */
#include "ui/UiManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "ui/Panels.h"

void UiManager::Show(engine::SceneObject* panel, bool on) {
  if (panel != nullptr) panel->SetActive(on);
}

void UiManager::Show(engine::Transform* panel, bool on) {
  if (panel != nullptr) panel->Object().SetActive(on);
}

namespace {
template <class T>
T* PanelOn(engine::SceneObject* object) {
  return object ? object->GetComponent<T>() : nullptr;
}
}  // namespace

// Runs at creation and again in Init; it only looks things up, so repeating it does no harm. A
// missing object or component leaves a null pointer, which the callers check.
void UiManager::FindPanels() {
  win = PanelOn<UiWinPanel>(winPanel);
  lose = PanelOn<UiLosePanel>(losePanel);
  preFinish = PanelOn<PreFinishPanel>(preFinishPanel);
  start = PanelOn<StartPanel>(startPanel);
  inGame = inGamePanel ? inGamePanel->Object().GetComponent<InGamePanel>() : nullptr;
}

void UiManager::OnCreate() {
  FindPanels();
}

void UiManager::Init(std::function<void()> levelStart) {
  FindPanels();
  if (preFinish) preFinish->Init();
  Show(inGamePanel, false);
  onLevelStart = std::move(levelStart);
  Show(winPanel, false);
  Show(losePanel, false);
  Show(debugButton, developmentControls);
}

void UiManager::OnReset() {
  Show(inGamePanel, false);
  if (preFinish) preFinish->OnReset();
  Show(startPanel, true);
  levelStarted = false;
  Show(winPanel, false);
  Show(losePanel, false);
  screen = UiScreen::Ready;
  // The slider starts empty again.
  progressTween.Kill();
  // The target must go back along with the shown value: FeedProgress ignores an unchanged target,
  // so a leftover 0.5 would keep the slider empty when the next try first reports 0.5.
  progressTarget = 0.0f;
  SetShownProgress(0.0f);
  if (inGame) inGame->Reset();
}

void UiManager::OnLevelInit(int lvl) {
  OnReset();
  levelStarted = false;
  Show(winPanel, false);
  Show(losePanel, false);

  const std::string title = "LEVEL " + std::to_string(lvl + 1);
  if (start && start->levelText) start->levelText->SetText(title);
  if (win && win->lvltext) win->lvltext->SetText(title);
  if (lose && lose->lvltext) lose->lvltext->SetText(title);
  if (inGame) inGame->OnLevelInit(lvl);
}

void UiManager::ShowLevelHint(const std::string& hint) {
  if (start) start->ShowHint(hint);
}

// Lighter than OnReset: the slider, the in-game panel and the pre-finish buttons are left as they
// are.
void UiManager::OnLevelLoad(int /*lvl*/) {
  Show(startPanel, true);
  levelStarted = false;
  Show(winPanel, false);
  Show(losePanel, false);
  screen = UiScreen::Ready;
}

void UiManager::OnFrameStep() {
  if (screen == UiScreen::Playing) FeedProgress();
  // While the game is paused the pointer belongs to the card over it.
  if (GetScene().GetTime().Paused()) return;

  // The start touch: only the first touch of the list is looked at. A mouse
  // press counts as that touch while no finger is down (the desktop window).
  engine::Input& input = GetScene().GetInput();
  int finger = -1;
  if (input.TouchCount() > 0) {
    // While a finger is down the mouse branch is not reached, and a finger merely held or moving
    // starts nothing. For a mouse press `finger` stays -1.
    const engine::Touch touch = input.GetTouch(0);
    if (touch.phase != engine::TouchPhase::Began) return;
    finger = touch.fingerId;
  } else if (!input.PointerPressed()) {
    return;
  }
  if (ev != nullptr && ev->IsPointerOverUi(finger)) return;
  // No check of the screen is needed: levelStarted stays true after a win or loss, so touches
  // there do nothing until a reset clears it.
  OnLevelStart();
}

void UiManager::OnLevelStart() {
  if (levelStarted) return;
  Show(inGamePanel, true);
  Show(startPanel, false);
  screen = UiScreen::Playing;
  // The callback runs with Screen() already at Playing but LevelStarted() still false.
  if (onLevelStart) onLevelStart();
  levelStarted = true;
}

void UiManager::SHowPreFinish() {
  // A last poll before the stage changes, since OnFrameStep feeds the slider only during Playing;
  // the balls that completed the target would otherwise not show.
  if (screen == UiScreen::Playing) FeedProgress();
  Show(inGamePanel, false);
  if (preFinish) preFinish->Show();
  screen = UiScreen::PreFinish;
}

void UiManager::ShowComplete(bool Win) {
  Show(inGamePanel, false);
  if (preFinish) preFinish->OnReset();
  if (Win) {
    if (win)
      win->OpenPanel();
    else
      Show(winPanel, true);
    screen = UiScreen::Won;
  } else {
    Show(armCanvas, false);
    if (lose)
      lose->OpenPanel();
    else
      Show(losePanel, true);
    screen = UiScreen::Lost;
  }
}

void UiManager::OpenLevelsPanel(bool val) {
  Show(DebugLevelPlain, val);
}

void UiManager::DebugLevelsInit(int lvls, std::function<void(int)> StartLevel) {
  for (engine::UiButton* button : DebugButtons)
    if (button) button->Object().SetActive(false);
  const int count = static_cast<int>(DebugButtons.size());
  // A scene without a debug list (no buttons at all) simply has none.
  if (count > 0 && lvls > count)
    GetScene().GetLog().Error("UiManager: the debug level list has " + std::to_string(count) +
                              " buttons for " + std::to_string(lvls) +
                              " levels; the levels after " + std::to_string(count) +
                              " are left out");
  // A negative count shows no buttons; 12 levels on 10 buttons show 10.
  const int shown = std::clamp(lvls, 0, count);
  for (int l = 0; l < shown; ++l) {
    engine::UiButton* button = DebugButtons[static_cast<std::size_t>(l)];
    // An empty slot is skipped without shifting the rest, so the third button still starts index
    // 2.
    if (button == nullptr) continue;
    button->Object().SetActive(true);
    button->AddListener([StartLevel, l] {
      if (StartLevel) StartLevel(l);
    });
    if (auto* label = button->Object().GetComponentInChildren<engine::UiText>(true))
      label->SetText("LEVEL " + std::to_string(l + 1));
  }
}

void UiManager::FeedProgress() {
  if (!progressSource) return;
  float target = progressSource();
  // NaN would pass through the clamp and, being unequal even to itself, restart the tween each
  // frame; non-finite values count as 0.
  target = std::isfinite(target) ? std::clamp(target, 0.0f, 1.0f) : 0.0f;
  // A running ease towards the same target is left alone; restarting it each frame would keep it
  // from arriving on time.
  if (target == progressTarget) return;
  progressTarget = target;
  progressTween.Kill();
  if (!(progressEaseTime > 0.0f)) {
    SetShownProgress(target);
    return;
  }
  // Starts from the value shown now, so a target that changes mid-ease bends the motion without a
  // jump.
  progressTween =
      GetScene()
          .Tweens()
          .To<float>([this] { return shownProgress; },
                     [this](float value) { SetShownProgress(value); }, target, progressEaseTime)
          .SetEase(engine::Ease::OutQuad)
          .SetLink(this);
}

void UiManager::SetShownProgress(float value) {
  shownProgress = value;
  if (inGame) inGame->OnLevelProgression(value);
}

void UiManager::OnDestroyed() {
  // The tween's callbacks hold `this` and must not run after the component is gone.
  progressTween.Kill();
}
