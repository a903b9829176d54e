/*
 * Empties the liquid's arrays and has the source refill them; with no source set, the returned
 * geometry is empty.
 */
#include "engine/render/LiquidSurface.h"

namespace engine {

void LiquidGeometry::Clear() {
  positions.clear();
  normals.clear();
  colors.clear();
  indices.clear();
  spheres.clear();
}

LiquidGeometry& LiquidSurface::Prepare(const LiquidView& view) {
  geometry_.Clear();
  if (source_ != nullptr) source_->PrepareLiquid(view, geometry_);
  return geometry_;
}

}  // namespace engine
