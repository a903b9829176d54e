#pragma once
// Spins its object about its own up axis at a constant rate.

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

class Rotator final : public engine::Component {
 public:
  // ---- editor-set
  /// Degrees per second about the local up axis; negative spins the other way.
  float rotateSpeed = 90.0f;

  template <class V>
  void Fields(V& v) {
    v("rotateSpeed", rotateSpeed);
  }

  /// Turns by rotateSpeed × frame time, so the rate does not depend on the frame rate.
  void OnFrameStep() override;
};
