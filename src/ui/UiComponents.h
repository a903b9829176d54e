#pragma once

namespace engine {
class ComponentRegistry;
}

/// Registers the game's screens: UiManager, the panels (StartPanel,
/// UiWinPanel, UiLosePanel, PreFinishPanel, InGamePanel, LevelSlider), the
/// finger indicator CreoArm and the motion helpers UiAppear and UiBob. The
/// engine's canvas components come from engine::RegisterUiComponents.
void RegisterGameUiComponents(engine::ComponentRegistry& registry);
