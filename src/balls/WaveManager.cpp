/*
 * Adds frame time to a phase and bends the strip's first vertices along a sine of it, while a
 * second sine of the same phase gives the floating height. The height functions only read the
 * phase. The start step checks the data once, and a mesh found too small is then left untouched.
 */
#include "balls/WaveManager.h"

#include <cmath>
#include <string>

#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"

float WaveManager::GetWaveHeight(float x) const {
  if (!Usable()) return 0.0f;
  return amplitude * std::sin(x / wavelenght + offset);
}

float WaveManager::GetWaveHeightBall(float x) const {
  if (!Usable()) return 0.0f;
  // At wavelenght 1 a full cycle spans 2.2 · 2π, about 13.8 units, against about 6.3 for the
  // strip.
  return amplitude * std::sin(offset + x / (wavelenght * 2.2f) + 2.0f);
}

void WaveManager::ReloadScene() {
  GetScene().RequestLoadScene(0);
}

void WaveManager::OnStart() {
  engine::Log& log = GetScene().GetLog();
  if (!Usable())
    log.Error("WaveManager \"" + Object().Name() + "\": wavelenght is 0; the water stays flat");
  const engine::Mesh* mesh = filter ? filter->GetMesh() : nullptr;
  if (filter != nullptr && (mesh == nullptr || mesh->VertexCount() < kStripVertices)) {
    log.Error("WaveManager \"" + Object().Name() + "\": the surface mesh has " +
              std::to_string(mesh ? mesh->VertexCount() : 0) +
              " vertices, fewer than 11; it stays still");
    meshUsable = false;
  }
}

void WaveManager::OnFrameStep() {
  // Advanced ahead of the early return, because the floating height needs a moving phase even when
  // no strip is set.
  offset += GetScene().GetTime().Delta();
  if (filter == nullptr || !meshUsable || !Usable()) return;
  engine::Mesh& mesh = filter->EditMesh();
  if (mesh.positions.size() < kStripVertices) return;
  const float z = GetTransform().Position().z;
  const float shown = engine::ReducedMotion(GetScene().Find<engine::PlayerSettings>()) ? kCalmStrip : 1.0f;
  for (std::size_t i = 0; i < kStripVertices; ++i) {
    glm::vec3& p = mesh.positions[i];
    p.z = offset2 + shown * GetWaveHeight(z + p.x);
  }
  mesh.RecalculateNormals();
}
