#pragma once
// The card that holds the game: the settings card behind the gear, the pause
// card behind the pause button and after the app lost the player, and the
// switches on it.
//
// It is one card in two roles. Opened from a gear it reads "SETTINGS" and
// closes with "DONE"; opened from a pause button, or because the window or
// page went out of sight during play, it reads "PAUSED" and closes with
// "RESUME". Either way the player's switches are on it, and while it is open
// the game's time holds (engine::Time::SetPaused: physics, tweens, delayed
// calls and the balls' answer to the pointer all stop) and the game's sounds
// hold; closing it goes on exactly where the game was.
//
// The card shows at once, without an entrance: nothing of the game's clock
// moves while it is open, so it has no motion of its own either.

#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {
class UiButton;
class UiImage;
class UiRect;
class UiText;
}  // namespace engine
class UiManager;

class PauseMenu final : public engine::Component {
 public:
  /// The card, with its backdrop over the whole screen (required).
  engine::SceneObject* card = nullptr;
  /// The card's heading (optional).
  engine::UiText* title = nullptr;
  /// The button that closes the card (required), and its label (optional).
  engine::UiButton* closeButton = nullptr;
  engine::UiText* closeLabel = nullptr;
  /// Gears: each opens the card as the settings card.
  std::vector<engine::UiButton*> settingsButtons;
  /// Pause buttons: each opens the card as the pause card.
  std::vector<engine::UiButton*> pauseButtons;
  /// Knows whether a level is being played, when focus loss pauses
  /// (optional: without it focus loss never opens the card).
  UiManager* uiManager = nullptr;
  std::string settingsTitle = "SETTINGS";
  std::string settingsClose = "DONE";
  std::string pauseTitle = "PAUSED";
  std::string pauseClose = "RESUME";

  template <class V>
  void Fields(V& v) {
    v("card", card, engine::kRequired);
    v("title", title);
    v("closeButton", closeButton, engine::kRequired);
    v("closeLabel", closeLabel);
    v("settingsButtons", settingsButtons);
    v("pauseButtons", pauseButtons);
    v("uiManager", uiManager);
    v("settingsTitle", settingsTitle);
    v("settingsClose", settingsClose);
    v("pauseTitle", pauseTitle);
    v("pauseClose", pauseClose);
  }

  enum class Role { Closed, Settings, Paused };

  /// Opens the card as the settings card (or turns an open card into it).
  void OpenSettings();
  /// Opens the card as the pause card (or turns an open card into it).
  void Pause();
  /// Closes the card; the game goes on where it was.
  void Close();
  [[nodiscard]] Role Shown() const { return role; }
  [[nodiscard]] bool IsOpen() const { return role != Role::Closed; }

  void OnCreate() override;
  void OnFrameStep() override;
  void OnDestroyed() override;

 private:
  void Open(Role as);
  /// Holds or releases the game's time and sounds.
  void Hold(bool on);
  /// True when the app lost the player since the last look.
  [[nodiscard]] bool FocusLost();

  Role role = Role::Closed;
  unsigned focusLosses = 0;
};

/// The switches of the player that the settings card shows.
enum class PlayerSwitch { Sound, Vibration, ReducedMotion, Liquid };

template <>
struct engine::EnumNames<PlayerSwitch> {
  static constexpr std::pair<PlayerSwitch, std::string_view> values[] = {
      {PlayerSwitch::Sound, "sound"},
      {PlayerSwitch::Vibration, "vibration"},
      {PlayerSwitch::ReducedMotion, "reducedMotion"},
      {PlayerSwitch::Liquid, "liquid"},
  };
};

/// One row of the settings card: tapping anywhere on it flips one of the
/// player's switches (engine::PlayerSettings, stored at once), and it shows
/// the switch: the knob at the on or off end of its track, the track green
/// or grey, and "ON" or "OFF" on the track, so colour is never the only sign.
class SettingToggle final : public engine::Component {
 public:
  PlayerSwitch setting = PlayerSwitch::Sound;
  /// The row, which takes the tap (required).
  engine::UiButton* button = nullptr;
  /// The knob, moved to `knobOff` or `knobOn` (anchored x, canvas units) (required).
  engine::UiRect* knob = nullptr;
  float knobOff = -48.0f;
  float knobOn = 48.0f;
  /// The track, coloured `onColor` or `offColor` (required).
  engine::UiImage* track = nullptr;
  engine::Color onColor{0.176f, 0.776f, 0.325f, 1.0f};
  engine::Color offColor{0.69f, 0.71f, 0.76f, 1.0f};
  /// "ON" or "OFF" (optional), placed on the side away from the knob.
  engine::UiText* stateText = nullptr;

  template <class V>
  void Fields(V& v) {
    v("setting", setting);
    v("button", button, engine::kRequired);
    v("knob", knob, engine::kRequired);
    v("knobOff", knobOff);
    v("knobOn", knobOn);
    v("track", track, engine::kRequired);
    v("onColor", onColor);
    v("offColor", offColor);
    v("stateText", stateText);
  }

  /// The switch as stored (the default when the scene has no settings).
  [[nodiscard]] bool On() const;
  /// Flips the switch and shows the new state.
  void Flip();
  /// Shows the stored state.
  void Refresh();

  void OnCreate() override;
  void OnActivate() override;
};
