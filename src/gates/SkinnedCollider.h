#pragma once
// Gives a mesh collision shape the pose that a skinned mesh has when the
// component starts. The shape keeps that pose: later deformation of the
// skinned mesh does not reach it.

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace engine {
class MeshShape;
class SkinnedRenderer;
}  // namespace engine

class SkinnedCollider final : public engine::Component {
 public:
  // ---- editor-set
  /// The source of the shape (required).
  engine::SkinnedRenderer* mr = nullptr;
  /// The shape that takes the baked mesh (required).
  engine::MeshShape* col = nullptr;

  template <class V>
  void Fields(V& v) {
    v("mr", mr, engine::kRequired);
    v("col", col, engine::kRequired);
  }

  /// Bakes the current pose of `mr` into a new mesh and gives it to `col`.
  void OnStart() override;
};
