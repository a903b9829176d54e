#pragma once

namespace engine {
class ComponentRegistry;
}

/// Registers Floater, BallController (creation hook early: -100), BallPull,
/// WaveManager, Flow, MegaFlow, OnLiquidGrounded and LiquidRenderer.
void RegisterBallComponents(engine::ComponentRegistry& registry);
