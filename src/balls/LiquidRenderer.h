#pragma once
// The balls in play drawn as one liquid, or as their own spheres: the
// player's "liquid" switch (engine::PlayerSettings) decides, at once.

#include <vector>

#include "balls/LiquidMesher.h"
#include "engine/render/LiquidSurface.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class BallController;

/// Sits beside a LiquidSurface and fills it each drawn frame with the balls
/// in play: groups meshed as surfaces in the balls' colours, spheres for
/// groups past the meshing budget and for balls counted by the final pipe.
/// With the liquid on, the balls' own renderers are off (their trails stay);
/// with it off, they draw as before and the surface stays empty.
///
/// Each late step it sets the look: the balls' renderers follow the switch.
/// Meshing happens only when the renderer asks (LiquidSource), so a headless
/// run meshes nothing.
class LiquidRenderer final : public engine::Component, public engine::LiquidSource {
 public:
  /// The balls in play (required).
  BallController* balls = nullptr;
  /// The look when the scene has no player settings (tests, tools).
  bool liquid = true;
  /// Milliseconds of meshing per frame; past them, the farthest groups are spheres.
  float budgetMs = 3.0f;
  /// Threads the meshing runs on; 0: the machine's cores, at most 4.
  int threads = 0;

  template <class V>
  void Fields(V& v) {
    v("balls", balls, engine::kRequired);
    v("liquid", liquid);
    v("budgetMs", budgetMs);
    v("threads", threads);
  }

  /// The look in force: the player's switch, or `liquid` without settings.
  [[nodiscard]] bool LiquidOn() const;
  [[nodiscard]] const LiquidMesher& Mesher() const { return mesher_; }
  /// The balls the last drawn frame handed to the mesher, in its order.
  [[nodiscard]] const std::vector<LiquidBall>& LastBalls() const { return drawn_; }

  void OnCreate() override;
  void OnLateFrameStep() override;
  void OnDestroyed() override;
  void PrepareLiquid(const engine::LiquidView& view, engine::LiquidGeometry& out) override;

 private:
  engine::LiquidSurface* surface_ = nullptr;
  LiquidMesher mesher_;
  std::vector<LiquidBall> drawn_;   ///< the balls of the liquid
  bool shownLiquid_ = false;        ///< the look the balls' renderers were last set to
};
