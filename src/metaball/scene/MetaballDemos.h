#pragma once
// Drivers of the metaball showcase scenes: a pointer sculpting tool for an
// IncrementalModeling surface and an animator that moves a seed's nodes and rebuilds it
// every frame.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/render/SceneView.h"
#include "engine/ui/Ui.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaball {

/// A sculpting tool for an IncrementalModeling surface, driven by the pointer.
///
/// A drag lays sphere dabs (added, or removed in subtract mode) along the pointer's path
/// where its ray meets the surface's plane z = `planeZ` (surface local space), one every
/// `dabSpacing` x `strokeRadius` of path, also between the positions of two frames and for
/// a press, move and release within one frame. One drag is one undo step. No dab lands
/// under a UI element that takes pointers, and a drag that starts on one sculpts nothing.
/// The strokes placed at start are the floor of the history.
///
/// Buttons: mode, UNDO, REDO, CLEAR (an undoable step that empties the grid), SAVE and LOAD,
/// which keep one sculpt in the user's data folder (SaveFile, written atomically). A
/// message line (`statusText`) tells in a few words how a save or load went, for a few
/// seconds; a failure's whole message goes to the error log.
class SculptTool final : public engine::Component {
 public:
  IncrementalModeling* surface = nullptr;
  engine::Camera* camera = nullptr;
  engine::EventSystem* eventSystem = nullptr;  ///< dabs under its UI elements are left out
  engine::UiButton* subtractButton = nullptr;
  engine::UiButton* undoButton = nullptr;
  engine::UiButton* redoButton = nullptr;
  engine::UiButton* clearButton = nullptr;
  engine::UiButton* saveButton = nullptr;
  engine::UiButton* loadButton = nullptr;
  engine::UiText* modeText = nullptr;
  engine::UiText* statusText = nullptr;
  float planeZ = 0.0f;
  float strokeRadius = 0.45f;  ///< > 0, surface units
  float fadeRadius = 0.25f;
  float dabSpacing = 0.25f;    ///< path between two dabs, as a share of strokeRadius (0.05..4)
  bool subtract = false;
  std::vector<glm::vec3> initialStrokes;  ///< strokes placed at start (surface local space)

  template <class V>
  void Fields(V& v) {
    v("surface", surface);
    v("camera", camera);
    v("eventSystem", eventSystem);
    v("subtractButton", subtractButton);
    v("undoButton", undoButton);
    v("redoButton", redoButton);
    v("clearButton", clearButton);
    v("saveButton", saveButton);
    v("loadButton", loadButton);
    v("modeText", modeText);
    v("statusText", statusText);
    v("planeZ", planeZ);
    v("strokeRadius", strokeRadius);
    v("fadeRadius", fadeRadius);
    v("dabSpacing", dabSpacing);
    v("subtract", subtract);
    v("initialStrokes", initialStrokes);
  }

  void OnStart() override;
  void OnFrameStep() override;

  /// Where the pointer ray through `screen` (pixels, origin bottom left) meets the
  /// sculpting plane, in the surface's local space; none when it does not.
  [[nodiscard]] std::optional<glm::vec3> PlanePoint(glm::vec2 screen) const;
  /// The file SAVE writes and LOAD reads: "sculpt.json" in the user's data folder.
  [[nodiscard]] static std::filesystem::path SaveFile();

  void ToggleSubtract();
  void Undo();
  void Redo();
  void Clear();
  void Save();
  void Load();

 private:
  [[nodiscard]] bool CheckSettings();
  void DabsTo(glm::vec2 screen, std::vector<IncrementalModeling::Brush>& dabs);
  [[nodiscard]] bool ClearOfUi(const glm::vec3& at) const;
  [[nodiscard]] IncrementalModeling::Brush DabAt(const glm::vec3& at) const;
  [[nodiscard]] bool OverUi(glm::vec2 screen) const;
  void ShowStatus(std::string text);
  void RememberLooks(engine::UiButton* button);
  void UpdateControls();

  // A colour of a button that UpdateControls washes out while the button is unavailable.
  struct Look {
    engine::UiButton* button;
    engine::Color* color;
    engine::Color original;
  };

  enum class Drag { none, sculpting, onUi };
  bool ready_ = false;
  Drag drag_ = Drag::none;
  std::optional<glm::vec3> last_;  // the path's last point on the plane
  float carried_ = 0.0f;           // path since the last dab
  float statusTime_ = 0.0f;        // seconds the status line still shows
  std::vector<Look> looks_;        // of the undo and redo buttons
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
