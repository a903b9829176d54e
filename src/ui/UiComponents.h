#pragma once

namespace engine {
class ComponentRegistry;
}

/// Registers the game's screens: UiManager, the panels (StartPanel,
/// UiWinPanel, UiLosePanel, PreFinishPanel, InGamePanel, LevelSlider), the
/// finger indicator CreoArm, the motion helpers UiAppear and UiBob, and the
/// pause and settings card PauseMenu with its SettingToggle rows. The
/// engine's canvas components come from engine::RegisterUiComponents.
void RegisterGameUiComponents(engine::ComponentRegistry& registry);
