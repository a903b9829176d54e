#pragma once
// An obstacle that can be switched off: Kill removes its collision and shrinks
// it to nothing. Nothing in the game calls Kill; what switches an obstacle off
// belongs to the level data. A level restart does not bring it back.

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"
#include "engine/tween/TweenManager.h"

namespace engine {
class CollisionShape;
}

class KillObstacle final : public engine::Component {
 public:
  // ---- editor-set
  /// The obstacle's collision, disabled by Kill (required).
  engine::CollisionShape* col = nullptr;

  template <class V>
  void Fields(V& v) {
    v("col", col, engine::kRequired);
  }

  // ---- run-time state
  /// True once Kill has run.
  bool isDestroyed = false;

  /// Disables the collision, stops a running scale tween without completing it
  /// and sets the local scale to zero. A second call does nothing.
  void Kill();

 private:
  /// A scale tween of the obstacle, if one was started (the game starts none).
  engine::TweenHandle scaleTween;
};
