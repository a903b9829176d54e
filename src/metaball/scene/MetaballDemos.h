#pragma once
// Drivers of the metaball showcase scenes: a pointer sculpting tool for an
// IncrementalModeling surface and an animator that moves a seed's nodes and rebuilds it
// every frame.

#include <vector>

#include <glm/vec3.hpp>

#include "engine/render/SceneView.h"
#include "engine/ui/Ui.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaball {

/// Dragging the pointer adds (or, in subtract mode, removes) sphere strokes where the
/// pointer's ray meets the surface's plane z = `planeZ` (surface local space). Buttons
/// switch the mode, undo the last stroke and clear the surface.
class SculptTool final : public engine::Component {
 public:
  IncrementalModeling* surface = nullptr;
  engine::Camera* camera = nullptr;
  engine::EventSystem* eventSystem = nullptr;  ///< pointers over the UI do not sculpt
  engine::UiButton* subtractButton = nullptr;
  engine::UiButton* undoButton = nullptr;
  engine::UiButton* clearButton = nullptr;
  engine::UiText* modeText = nullptr;
  float planeZ = 0.0f;
  float strokeRadius = 0.45f;
  float fadeRadius = 0.25f;
  float strokeSpacing = 0.2f;  ///< world distance the pointer moves between two strokes
  bool subtract = false;
  std::vector<glm::vec3> initialStrokes;  ///< strokes placed at start (surface local space)

  template <class V>
  void Fields(V& v) {
    v("surface", surface);
    v("camera", camera);
    v("eventSystem", eventSystem);
    v("subtractButton", subtractButton);
    v("undoButton", undoButton);
    v("clearButton", clearButton);
    v("modeText", modeText);
    v("planeZ", planeZ);
    v("strokeRadius", strokeRadius);
    v("fadeRadius", fadeRadius);
    v("strokeSpacing", strokeSpacing);
    v("subtract", subtract);
    v("initialStrokes", initialStrokes);
  }

  void OnStart() override;
  void OnFrameStep() override;

  /// A stroke at `surfacePoint` (surface local space) in the current mode.
  void StrokeAt(const glm::vec3& surfacePoint);
  void ToggleSubtract();
  void Undo();
  void Clear();

 private:
  void UpdateModeText();
  bool dragging_ = false;
  glm::vec3 lastStroke_{0.0f};
};

/// Moves every node child of the seed's source root on its own slow loop and rebuilds the
/// seed each frame.
class MetaballAnimator final : public engine::Component {
 public:
  MetaballSeedBase* seed = nullptr;
  float amplitude = 0.8f;
  float speed = 1.0f;

  template <class V>
  void Fields(V& v) {
    v("seed", seed);
    v("amplitude", amplitude);
    v("speed", speed);
  }

  void OnStart() override;
  void OnFrameStep() override;
  /// Places the nodes for time `t` (seconds) and rebuilds.
  void Step(float t);

 private:
  std::vector<engine::Transform*> nodes_;
  std::vector<glm::vec3> homes_;
  float time_ = 0.0f;
};

/// Registers SculptTool and MetaballAnimator.
void RegisterMetaballDemoComponents(engine::ComponentRegistry& registry);

}  // namespace metaball
