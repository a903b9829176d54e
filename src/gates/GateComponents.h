#pragma once
// The gates library: counting gates (Increaser, Multiplyer, Decreaser on the
// ScoreGate base), the elastic gate, the final pipe and the obstacles
// (KillObstacle, MovingObject, Rotator, SkinnedCollider).
//
// Depends on the engine (scene, physics, render, tween) and on the header-only
// game/TriggerType.h; nothing here calls the game or the balls. The game's
// gameplay manager and level call these gates.

namespace engine {
class ComponentRegistry;
}

/// Registers every gate and obstacle component under its class name.
void RegisterGateComponents(engine::ComponentRegistry& registry);
