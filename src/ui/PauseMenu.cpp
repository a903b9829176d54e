/*
 * Runs one card with two wordings, and the switch rows shown on it. Button listeners and a watched
 * focus-loss counter lead into Open, which sets the role, the texts and the card, then holds the
 * clock and the sounds; Close undoes this. The role records whether the card is open, and
 * OnFrameStep and OnDestroyed go by it. SettingToggle keeps no copy of its switch: it reads the
 * scene's player settings when it draws, and a tap writes there first and redraws after.
 */
#include "ui/PauseMenu.h"

#include "engine/app/AppFocus.h"
#include "engine/audio/Audio.h"
#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Ui.h"
#include "ui/UiManager.h"

// ------------------------------------------------------------ PauseMenu

void PauseMenu::OnCreate() {
  if (card) card->SetActive(false);
  for (engine::UiButton* gear : settingsButtons)
    if (gear) gear->AddListener([this] { OpenSettings(); });
  for (engine::UiButton* pause : pauseButtons)
    if (pause) pause->AddListener([this] { Pause(); });
  if (closeButton) closeButton->AddListener([this] { Close(); });
  // Losses before the game began are none of its business.
  if (const auto* focus = GetScene().Find<engine::AppFocus>()) focusLosses = focus->Losses();
}

void PauseMenu::OpenSettings() {
  Open(Role::Settings);
}

void PauseMenu::Pause() {
  Open(Role::Paused);
}

void PauseMenu::Open(Role as) {
  role = as;
  const bool settings = as == Role::Settings;
  if (title) title->SetText(settings ? settingsTitle : pauseTitle);
  if (closeLabel) closeLabel->SetText(settings ? settingsClose : pauseClose);
  if (card) card->SetActive(true);
  Hold(true);
}

void PauseMenu::Close() {
  // A Close without an open card must not reach Hold(false), which would restart a clock that
  // something else had paused.
  if (!IsOpen()) return;
  role = Role::Closed;
  if (card) card->SetActive(false);
  Hold(false);
}

void PauseMenu::Hold(bool on) {
  GetScene().GetTime().SetPaused(on);
  if (auto* audio = GetScene().Find<engine::Audio>()) audio->SetGameHeld(on);
}

bool PauseMenu::FocusLost() {
  const auto* focus = GetScene().Find<engine::AppFocus>();
  // Compares counts, so several losses between two looks report as one: with 2 remembered and 4
  // counted, this answers true once and remembers 4.
  if (focus == nullptr || focus->Losses() == focusLosses) return false;
  focusLosses = focus->Losses();
  return true;
}

// FocusLost comes first in the test because it uses up the loss. Checked after IsOpen, a loss
// behind an open card would stay pending and bring the card back right after Close.
void PauseMenu::OnFrameStep() {
  // Out of sight during play: the pause card waits for the player's return.
  // On the other screens nothing runs that the player could miss.
  if (!FocusLost() || IsOpen() || uiManager == nullptr) return;
  const UiScreen screen = uiManager->Screen();
  if (screen == UiScreen::Playing || screen == UiScreen::PreFinish) Pause();
}

void PauseMenu::OnDestroyed() {
  // A scene that goes away with the card open must not leave the clock held.
  if (IsOpen()) Hold(false);
}

// ------------------------------------------------------------ SettingToggle

namespace {

bool Get(const engine::PlayerSettings& settings, PlayerSwitch which) {
  switch (which) {
    case PlayerSwitch::Sound: return settings.Sound();
    case PlayerSwitch::Vibration: return settings.Vibration();
    case PlayerSwitch::ReducedMotion: return settings.ReducedMotion();
    case PlayerSwitch::Liquid: return settings.Liquid();
  }
  // Reached only by a value outside the enumerators; it reads as off.
  return false;
}

void Set(engine::PlayerSettings& settings, PlayerSwitch which, bool on) {
  switch (which) {
    case PlayerSwitch::Sound: settings.SetSound(on); break;
    case PlayerSwitch::Vibration: settings.SetVibration(on); break;
    case PlayerSwitch::ReducedMotion: settings.SetReducedMotion(on); break;
    case PlayerSwitch::Liquid: settings.SetLiquid(on); break;
  }
}

}  // namespace

void SettingToggle::OnCreate() {
  if (button) button->AddListener([this] { Flip(); });
  Refresh();
}

// The stored switch may have changed while the row was hidden, so it is read again.
void SettingToggle::OnActivate() {
  Refresh();
}

bool SettingToggle::On() const {
  if (const auto* settings = GetScene().Find<engine::PlayerSettings>()) return Get(*settings, setting);
  // Temporary settings with a null first argument stand in here, so the row can still show a
  // state.
  return Get(engine::PlayerSettings(nullptr, GetScene().GetLog()), setting);
}

void SettingToggle::Flip() {
  auto* settings = GetScene().Find<engine::PlayerSettings>();
  if (settings == nullptr) {
    GetScene().GetLog().Error("SettingToggle on \"" + Object().Name() +
                              "\": the scene has no player settings; the switch stays as it is");
    return;
  }
  Set(*settings, setting, !Get(*settings, setting));
  Refresh();
}

void SettingToggle::Refresh() {
  const bool on = On();
  // Only x moves; y stays as the scene has it. With the default ends, "on" puts the knob at 48 and
  // the text at -48.
  if (knob) knob->SetAnchoredPosition({on ? knobOn : knobOff, knob->GetAnchoredPosition().y});
  if (track) track->color = on ? onColor : offColor;
  if (stateText == nullptr) return;
  stateText->SetText(on ? "ON" : "OFF");
  if (auto* rect = stateText->GetComponent<engine::UiRect>())
    rect->SetAnchoredPosition({on ? knobOff : knobOn, rect->GetAnchoredPosition().y});
}
