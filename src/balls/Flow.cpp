/*
 * Fetches the material and sets its tiling once at start, then scrolls its texture by game time.
 */
#include "balls/Flow.h"

#include "engine/render/Material.h"
#include "engine/scene/Scene.h"

void Flow::OnStart() {
  if (mr == nullptr) return;
  mat = &mr->GetMaterial();
  mat->SetTextureScale("_MainTex", {ScaleX, ScaleY});
}

void Flow::OnFrameStep() {
  offset += GetScene().GetTime().Delta() * offsetSpeed;
  if (mat) mat->SetTextureOffset("_MainTex", {offset, 0.0f});
}
