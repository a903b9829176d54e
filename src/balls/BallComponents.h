#pragma once

namespace engine {
class ComponentRegistry;
}

/// Registers Floater, BallController (creation hook early: -100), BallPull,
/// WaveManager, Flow, MegaFlow and OnLiquidGrounded.
void RegisterBallComponents(engine::ComponentRegistry& registry);
