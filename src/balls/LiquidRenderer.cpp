#include "balls/LiquidRenderer.h"

#include <algorithm>

#include "balls/BallController.h"
#include "balls/Floater.h"
#include "engine/core/PlayerSettings.h"
#include "engine/render/MeshComponents.h"
#include "engine/scene/Scene.h"

namespace {

// Ball meshes are unit-diameter spheres scaled by their transform.
float BallRadius(const Floater& ball) {
  const glm::vec3 scale = ball.GetTransform().LossyScale();
  return 0.5f * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
}

// The ball's colour as its own renderer shows it: the gradient at its value.
glm::vec4 BallColor(const Floater& ball) {
  return ball.gradColor.Evaluate((ball.gravityValue + 1.0f) * 0.5f).ToVec4();
}

}  // namespace

void LiquidRenderer::OnCreate() {
  surface_ = GetComponent<engine::LiquidSurface>();
  if (surface_ == nullptr) {
    GetScene().GetLog().Error("LiquidRenderer on \"" + Object().Name() +
                              "\": no LiquidSurface on the object; the balls stay spheres");
    return;
  }
  surface_->SetSource(this);
  mesher_.SetThreadCount(threads > 0 ? threads : std::min(metaball::MetaballBuilder::MachineThreads(), 4));
}

void LiquidRenderer::OnDestroyed() {
  if (surface_ != nullptr && surface_->Source() == this) surface_->SetSource(nullptr);
}

bool LiquidRenderer::LiquidOn() const {
  if (surface_ == nullptr) return false;
  if (const auto* settings = GetScene().Find<engine::PlayerSettings>()) return settings->Liquid();
  return liquid;
}

void LiquidRenderer::OnLateFrameStep() {
  if (balls == nullptr) return;
  // Every frame, not only on a change: balls join play from the pool at any time.
  shownLiquid_ = LiquidOn();
  for (Floater* ball : balls->activeBalls)
    if (ball->mrr != nullptr) ball->mrr->SetEnabled(!shownLiquid_);
}

void LiquidRenderer::PrepareLiquid(const engine::LiquidView& view, engine::LiquidGeometry& out) {
  drawn_.clear();
  if (balls == nullptr || !shownLiquid_) return;
  for (const Floater* ball : balls->activeBalls) {
    if (!ball->Object().ActiveInHierarchy()) continue;
    const LiquidBall b{ball->GetTransform().Position(), BallRadius(*ball), BallColor(*ball)};
    if (ball->inFinalPipe)
      out.spheres.push_back({b.center, b.radius, b.color});  // the pipe's pile: no meshing
    else
      drawn_.push_back(b);
  }
  mesher_.settings.budgetMs = budgetMs;
  mesher_.Build(drawn_, view, out);
}
