#pragma once

namespace engine {
class ComponentRegistry;
}

/// Registers every component the game scene and its levels use: the game
/// folder's (GameManager, GamePlayManager, Level, CameraController), the
/// balls', the gates' and the UI manager.
void RegisterGameComponents(engine::ComponentRegistry& registry);

/// Everything a game scene needs: the engine's physics, render and UI components,
/// then RegisterGameComponents; groups already in the registry are left as
/// they are. For apps and tests that build their own registry.
void RegisterGameSceneComponents(engine::ComponentRegistry& registry);
