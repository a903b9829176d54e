// Drivers of the metaball showcase scenes.

#include "metaball/scene/MetaballDemos.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace metaball {

// ---------------------------------------------------------------- SculptTool

void SculptTool::OnStart() {
  if (subtractButton != nullptr) subtractButton->AddListener([this] { ToggleSubtract(); });
  if (undoButton != nullptr) undoButton->AddListener([this] { Undo(); });
  if (clearButton != nullptr) clearButton->AddListener([this] { Clear(); });
  if (surface != nullptr) surface->CreateMesh();
  for (const glm::vec3& p : initialStrokes) StrokeAt(p);
  UpdateModeText();
}

void SculptTool::OnFrameStep() {
  engine::Input& input = GetScene().GetInput();
  if (!input.PointerHeld() && !input.PointerPressed()) {
    dragging_ = false;
    return;
  }
  if (surface == nullptr || camera == nullptr) return;
  if (input.PointerPressed() && eventSystem != nullptr && eventSystem->IsPointerOverUi()) return;
  if (input.PointerPressed()) dragging_ = true;
  if (!dragging_) return;

  // The pointer's ray, from the near to the far plane, into the surface's local space.
  const glm::vec2 screen = input.ScreenSize();
  const glm::vec2 ndc = input.PointerPosition() / screen * 2.0f - 1.0f;
  const glm::mat4 inverse = glm::inverse(camera->ProjectionMatrix(screen.x / std::max(screen.y, 1.0f)) *
                                         camera->ViewMatrix());
  auto unproject = [&](float depth) {
    const glm::vec4 p = inverse * glm::vec4(ndc, depth, 1.0f);
    return glm::vec3(p) / p.w;
  };
  const engine::Transform& frame = surface->GetTransform();
  const glm::vec3 a = frame.InverseTransformPoint(unproject(-1.0f));
  const glm::vec3 b = frame.InverseTransformPoint(unproject(1.0f));
  if (std::abs(b.z - a.z) < 1e-6f) return;
  const float t = (planeZ - a.z) / (b.z - a.z);
  if (t < 0.0f || t > 1.0f) return;
  const glm::vec3 hit = a + (b - a) * t;
  if (!input.PointerPressed() && glm::distance(hit, lastStroke_) < strokeSpacing) return;
  StrokeAt(hit);
}

void SculptTool::StrokeAt(const glm::vec3& surfacePoint) {
  if (surface == nullptr) return;
  lastStroke_ = surfacePoint;
  glm::mat4 inv(1.0f);
  inv[3] = glm::vec4(-surfacePoint, 1.0f);
  surface->AddStroke(IncrementalModeling::Brush(IncrementalModeling::Brush::Shape::sphere, inv, fadeRadius,
                                                subtract ? -1.0f : 1.0f, strokeRadius, glm::vec3(1.0f)));
}

void SculptTool::ToggleSubtract() {
  subtract = !subtract;
  UpdateModeText();
}

void SculptTool::Undo() {
  if (surface != nullptr) surface->UndoLastStroke();
}

void SculptTool::Clear() {
  if (surface == nullptr) return;
  surface->ClearHistory();
  surface->Rebuild();
}

void SculptTool::UpdateModeText() {
  if (modeText != nullptr) modeText->SetText(subtract ? "SUBTRACT" : "ADD");
}

// ---------------------------------------------------------------- MetaballAnimator

void MetaballAnimator::OnStart() {
  if (seed == nullptr || seed->sourceRoot == nullptr) return;
  for (const auto& child : seed->sourceRoot->Object().Children())
    if (child->GetComponent<MetaballNode>() != nullptr) {
      nodes_.push_back(&child->GetTransform());
      homes_.push_back(child->GetTransform().LocalPosition());
    }
  Step(0.0f);
}

void MetaballAnimator::OnFrameStep() {
  time_ += GetScene().GetTime().Delta();
  Step(time_);
}

void MetaballAnimator::Step(float t) {
  if (seed == nullptr) return;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const float k = static_cast<float>(i) + 1.0f;
    const float s = speed * t;
    const glm::vec3 wobble(std::sin(s * (0.7f + 0.13f * k) + k), std::sin(s * (0.9f + 0.07f * k) + 2.0f * k),
                           std::cos(s * (0.5f + 0.11f * k) + 3.0f * k) * 0.5f);
    nodes_[i]->SetLocalPosition(homes_[i] + wobble * amplitude);
  }
  seed->CreateMesh();
}

void RegisterMetaballDemoComponents(engine::ComponentRegistry& registry) {
  registry.Register<SculptTool>("SculptTool");
  registry.Register<MetaballAnimator>("MetaballAnimator");
}

}  // namespace metaball
