#pragma once
// A flow strip: the visible part of a zone that pushes balls sideways. It
// only scrolls its texture; the push comes from the layer of its trigger
// volume (9 forward, 10 reverse) and is applied by the ball.

#include "engine/render/MeshComponents.h"
#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class Flow final : public engine::Component {
 public:
  /// The strip's renderer; its own material's "_MainTex" scrolls.
  engine::MeshRenderer* mr = nullptr;
  /// Horizontal texture offset; starts at its editor-set value and grows
  /// without bound.
  float offset = 0.0f;
  /// Texture units per second (negative scrolls the other way).
  float offsetSpeed = 0.5f;
  /// Texture tiling of the strip.
  float ScaleX = 1.0f;
  float ScaleY = 1.0f;

  template <class V>
  void Fields(V& v) {
    v("mr", mr);
    v("offset", offset);
    v("offsetSpeed", offsetSpeed);
    v("ScaleX", ScaleX);
    v("ScaleY", ScaleY);
  }

  void OnStart() override;
  void OnFrameStep() override;

 private:
  engine::Material* mat = nullptr;
};
