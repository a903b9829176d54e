/*
 * Ties the game's UI component classes to the names they are registered under; UiManager alone is
 * given an execution order here.
 */
#include "ui/UiComponents.h"

#include "balls/BallController.h"
#include "engine/scene/Registry.h"
#include "engine/ui/Ui.h"
#include "ui/Panels.h"
#include "ui/PauseMenu.h"
#include "ui/UiManager.h"
#include "ui/UiMotion.h"

void RegisterGameUiComponents(engine::ComponentRegistry& registry) {
  // The UI manager's creation hook finds the panels before the game manager's
  // hook starts the first level.
  registry.Register<UiManager>("UiManager", {.executionOrder = -60});
  // UiManager::FindPanels looks several of these types up on the panel objects, and a panel object
  // lacking its component is still shown and hidden.
  registry.Register<StartPanel>("StartPanel");
  registry.Register<UiWinPanel>("UiWinPanel");
  registry.Register<UiLosePanel>("UiLosePanel");
  registry.Register<PreFinishPanel>("PreFinishPanel");
  registry.Register<InGamePanel>("InGamePanel");
  registry.Register<LevelSlider>("LevelSlider");
  registry.Register<CreoArm>("CreoArm");
  registry.Register<UiAppear>("UiAppear");
  registry.Register<UiBob>("UiBob");
  registry.Register<PauseMenu>("PauseMenu");
  registry.Register<SettingToggle>("SettingToggle");
}
