// Drivers of the metaball showcase scenes.

#include "metaball/scene/MetaballDemos.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/core/DataFolder.h"
#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"
#include "metaball/scene/SculptFile.h"

namespace metaball {

// ---------------------------------------------------------------- SculptTool

namespace {

using Brush = IncrementalModeling::Brush;

constexpr float kStatusSeconds = 3.0f;

// An unavailable button's colours: washed toward the light grey of the bars.
engine::Color Washed(const engine::Color& c) {
  // Each channel moves 65% of the way to the grey, so a red of 0.2 becomes 0.2 + (0.86 - 0.2) *
  // 0.65 = 0.629. Alpha is kept, so a translucent part stays as translucent as it was.
  constexpr float kWash = 0.65f;
  const auto mix = [](float a, float b) { return a + (b - a) * kWash; };
  return {mix(c.r, 0.86f), mix(c.g, 0.88f), mix(c.b, 0.91f), c.a};
}

void OnClick(engine::UiButton* button, std::function<void()> action) {
  if (button != nullptr) button->AddListener(std::move(action));
}

}  // namespace

// Logs only the first problem found. The range tests are written as negated comparisons because
// every comparison with NaN is false, so a NaN setting is rejected as well.
bool SculptTool::CheckSettings() {
  std::string problem;
  if (surface == nullptr) problem = "surface is not set";
  else if (camera == nullptr) problem = "camera is not set";
  else if (!(strokeRadius > 0.0f) || !std::isfinite(strokeRadius))
    problem = "strokeRadius must be a positive number (got " + std::to_string(strokeRadius) + ")";
  else if (!(dabSpacing >= 0.05f && dabSpacing <= 4.0f))
    problem = "dabSpacing must be within 0.05..4 (got " + std::to_string(dabSpacing) + ")";
  else if (!std::isfinite(fadeRadius) || !std::isfinite(planeZ))
    problem = "fadeRadius and planeZ must be finite numbers";
  if (problem.empty()) return true;
  GetScene().GetLog().Error("SculptTool on \"" + Object().Name() + "\": " + problem + "; sculpting is off");
  return false;
}

void SculptTool::OnStart() {
  // Listeners are attached before the settings are checked. The actions that use the surface
  // therefore test ready_ themselves, while the mode toggle needs no surface and works regardless.
  OnClick(subtractButton, [this] { ToggleSubtract(); });
  OnClick(undoButton, [this] { Undo(); });
  OnClick(redoButton, [this] { Redo(); });
  OnClick(clearButton, [this] { Clear(); });
  OnClick(saveButton, [this] { Save(); });
  OnClick(loadButton, [this] { Load(); });
  // Must come before the UpdateControls call below, which may wash the colours; taken later, the
  // washed colours would be kept as the originals.
  RememberLooks(undoButton);
  RememberLooks(redoButton);
  ready_ = CheckSettings();
  if (ready_) {
    surface->CreateMesh();
    std::vector<Brush> start;
    // Start strokes go through DabAt, so they use the radius, fade and subtract setting in force
    // at start.
    for (const glm::vec3& p : initialStrokes) start.push_back(DabAt(p));
    if (!start.empty()) surface->AddStrokes(start);
    surface->SetHistoryFloor();  // the authored shape is where undo stops
  }
  UpdateControls();
}

void SculptTool::OnFrameStep() {
  const float dt = GetScene().GetTime().Delta();
  // The time is reduced inside the condition, so the line is cleared once, on the frame where the
  // countdown reaches zero, and is left alone afterwards.
  if (statusTime_ > 0.0f && (statusTime_ -= dt) <= 0.0f) ShowStatus({});
  if (ready_) {
    engine::Input& input = GetScene().GetInput();
    const std::vector<glm::vec2>& path = input.PointerPath();
    // Press, path and release are handled in this order, so a click that begins and ends within
    // one frame still leaves its dabs.
    if (input.PointerPressed() && !path.empty()) {
      // A drag that starts on the UI belongs to the UI.
      drag_ = OverUi(path.front()) ? Drag::onUi : Drag::sculpting;
      // Forgetting the last point keeps a new drag from being joined to the end of the previous
      // one.
      last_.reset();
      carried_ = 0.0f;
    }
    if (drag_ == Drag::sculpting) {
      std::vector<Brush> dabs;
      for (glm::vec2 p : path) DabsTo(p, dabs);
      if (!dabs.empty()) {
        surface->BeginGesture();  // also after an undo in the middle of the drag
        surface->AddStrokes(dabs);
      }
    }
    // Checked after the path has been laid, so the dabs of the release frame still belong to the
    // gesture being closed.
    if (!input.PointerHeld() && drag_ != Drag::none) {
      if (drag_ == Drag::sculpting) surface->EndGesture();
      drag_ = Drag::none;
    }
  }
  UpdateControls();
}

std::optional<glm::vec3> SculptTool::PlanePoint(glm::vec2 screen) const {
  if (surface == nullptr || camera == nullptr) return std::nullopt;
  // The pointer's ray, from the near to the far plane, into the surface's local space.
  const glm::vec2 size = GetScene().GetInput().ScreenSize();
  // Pixels to the -1..1 range: x = 600 on a screen 800 wide gives 0.5.
  const glm::vec2 ndc = screen / size * 2.0f - 1.0f;
  const glm::mat4 inverse =
      glm::inverse(camera->ProjectionMatrix(size.x / std::max(size.y, 1.0f)) * camera->ViewMatrix());
  auto unproject = [&](float depth) {
    const glm::vec4 p = inverse * glm::vec4(ndc, depth, 1.0f);
    // Dividing by w undoes the perspective projection.
    return glm::vec3(p) / p.w;
  };
  const engine::Transform& frame = surface->GetTransform();
  const glm::vec3 a = frame.InverseTransformPoint(unproject(-1.0f));
  const glm::vec3 b = frame.InverseTransformPoint(unproject(1.0f));
  // A ray parallel to the plane has no single meeting point, and the division below would blow up.
  if (std::abs(b.z - a.z) < 1e-6f) return std::nullopt;
  // Fraction of the way from near to far point: with a.z = 5, b.z = -15 and planeZ = 0, t is 0.25.
  // Outside 0..1 the plane is met before the near plane or beyond the far plane.
  const float t = (planeZ - a.z) / (b.z - a.z);
  if (!(t >= 0.0f && t <= 1.0f)) return std::nullopt;
  return a + (b - a) * t;
}

// Dabs along the path from the last point to the plane point under `screen`, evenly spaced
// across calls: the path left over after a dab counts toward the next one.
void SculptTool::DabsTo(glm::vec2 screen, std::vector<Brush>& dabs) {
  const std::optional<glm::vec3> hit = PlanePoint(screen);
  if (!hit) {
    // A miss breaks the path, so the next hit starts afresh instead of drawing a line across the
    // gap.
    last_.reset();
    return;
  }
  if (!last_) {
    if (ClearOfUi(*hit)) dabs.push_back(DabAt(*hit));
    // Remembered even when the UI suppressed the dab, so the stroke can continue once it leaves
    // the element.
    last_ = hit;
    carried_ = 0.0f;
    return;
  }
  const float spacing = dabSpacing * strokeRadius;
  const glm::vec3 from = *last_;
  const float length = glm::distance(from, *hit);
  // Distance along this segment to the next dab. With spacing 0.1, carried_ 0.04 and length 0.25,
  // dabs fall at 0.06 and 0.16, and 0.09 is carried on. A segment of 0.03 gets no dab and raises
  // carried_ to 0.07.
  float at = spacing - carried_;
  for (; at <= length; at += spacing) {
    const glm::vec3 point = from + (*hit - from) * (at / length);
    // A dab skipped under the UI still uses up its place, so the spacing does not shift.
    if (ClearOfUi(point)) dabs.push_back(DabAt(point));
  }
  carried_ = length - (at - spacing);
  last_ = hit;
}

bool SculptTool::ClearOfUi(const glm::vec3& at) const {
  // The dab's disc on the screen, its centre and four points of its rim, must be clear of
  // the UI: no part of a stroke hides below a button or a bar.
  const glm::vec2 size = GetScene().GetInput().ScreenSize();
  const engine::Transform& frame = surface->GetTransform();
  const glm::vec2 centre(camera->WorldToScreen(frame.TransformPoint(at), size));
  // The rim point goes through the same transforms as the centre, so r is in screen units and
  // follows the surface's scale and the camera's distance.
  const glm::vec2 rim(camera->WorldToScreen(frame.TransformPoint(at + glm::vec3(strokeRadius, 0.0f, 0.0f)), size));
  const float r = glm::distance(centre, rim);
  for (const glm::vec2 offset : {glm::vec2(0.0f), glm::vec2(r, 0.0f), glm::vec2(-r, 0.0f), glm::vec2(0.0f, r), glm::vec2(0.0f, -r)})
    if (OverUi(centre + offset)) return false;
  return true;
}

Brush SculptTool::DabAt(const glm::vec3& at) const {
  glm::mat4 toBrush(1.0f);
  // The matrix maps surface space to brush space, hence the minus: the point `at` itself lands on
  // the brush's origin.
  toBrush[3] = glm::vec4(-at, 1.0f);
  return Brush(Brush::Shape::sphere, toBrush, fadeRadius, subtract ? -1.0f : 1.0f, strokeRadius, glm::vec3(1.0f));
}

// Without an event system nothing counts as UI and dabs may land anywhere.
bool SculptTool::OverUi(glm::vec2 screen) const { return eventSystem != nullptr && eventSystem->Hit(screen) != nullptr; }

void SculptTool::ToggleSubtract() { subtract = !subtract; }

void SculptTool::Undo() {
  if (ready_) surface->Undo();
}

void SculptTool::Redo() {
  if (ready_) surface->Redo();
}

void SculptTool::Clear() {
  // With no grid points there is nothing to empty, and the counts minus one below would be
  // meaningless.
  if (!ready_ || surface->CountX() == 0) return;
  // One step that empties every grid point: a hard box over the whole grid, power -1.
  const float cell = surface->GridCell();
  // N points span N - 1 cells: 5 points with a cell of 0.5 span 2.0.
  const glm::vec3 span = glm::vec3(surface->CountX() - 1, surface->CountY() - 1, surface->CountZ() - 1) * cell;
  glm::mat4 toBrush(1.0f);
  toBrush[3] = glm::vec4(-(surface->GridOrigin() + span * 0.5f), 1.0f);
  // The half size gets one extra cell, here 1.0 + 0.5 = 1.5, so the outermost grid points lie well
  // inside the box and not on its faces.
  surface->AddStroke(Brush(Brush::Shape::box, toBrush, 0.0f, -1.0f, 1.0f, span * 0.5f + cell));
}

std::filesystem::path SculptTool::SaveFile() { return engine::UserDataFolder() / "sculpt.json"; }

void SculptTool::Save() {
  if (!ready_) return;
  if (engine::Status saved = SaveSculptFile(surface->History(), SaveFile()); !saved) {
    GetScene().GetLog().Error("SculptTool: the sculpt was not saved: " + saved.error().message);
    ShowStatus("Not saved: the data folder cannot be written");
    return;
  }
  ShowStatus("Saved");
}

void SculptTool::Load() {
  if (!ready_) return;
  std::error_code ec;
  // The error_code overload reports failure by returning false instead of throwing, so a path that
  // cannot be examined also ends in this message.
  if (!std::filesystem::exists(SaveFile(), ec)) {
    ShowStatus("Nothing saved yet");
    return;
  }
  engine::Result<SculptHistory> loaded = LoadSculptFile(SaveFile());
  // Folds a failed read and a refused history into one status, so both take the same error branch.
  engine::Status applied = loaded ? surface->LoadHistory(*loaded) : engine::Status(loaded.error());
  if (!applied) {
    GetScene().GetLog().Error("SculptTool: the saved sculpt was not loaded: " + applied.error().message);
    ShowStatus("Not loaded: the saved sculpt is damaged");
    return;
  }
  // Ends a drag in progress: the rest of its movement is ignored until the next press and cannot
  // add strokes to the loaded sculpt.
  drag_ = Drag::none;
  ShowStatus("Loaded");
}

void SculptTool::ShowStatus(std::string text) {
  // The time must be set before the text is moved from on the next line.
  statusTime_ = text.empty() ? 0.0f : kStatusSeconds;
  if (statusText != nullptr) statusText->SetText(std::move(text));
}

void SculptTool::RememberLooks(engine::UiButton* button) {
  if (button == nullptr) return;
  // The whole button: face, shadow and label below the button's own parent.
  engine::SceneObject& root = button->Object().Parent() != nullptr ? *button->Object().Parent() : button->Object();
  root.ForEachInHierarchy([&](engine::SceneObject& o) {
    // Keeps a pointer to the live colour beside a copy of its starting value, so UpdateControls
    // can restore it exactly.
    if (auto* image = o.GetComponent<engine::UiImage>()) looks_.push_back({button, &image->color, image->color});
    if (auto* text = o.GetComponent<engine::UiText>()) {
      looks_.push_back({button, &text->color, text->color});
      looks_.push_back({button, &text->outlineColor, text->outlineColor});
    }
  });
}

void SculptTool::UpdateControls() {
  if (modeText != nullptr) modeText->SetText(subtract ? "SUBTRACT" : "ADD");
  // Testing ready_ first keeps a missing surface from being dereferenced.
  if (undoButton != nullptr) undoButton->interactable = ready_ && surface->CanUndo();
  if (redoButton != nullptr) redoButton->interactable = ready_ && surface->CanRedo();
  // Runs after interactable is set, and starts from the original each time, so repeated frames do
  // not wash the colour further.
  for (const Look& look : looks_) *look.color = look.button->interactable ? look.original : Washed(look.original);
}

// ---------------------------------------------------------------- MetaballAnimator

void MetaballAnimator::OnStart() {
  if (seed == nullptr || seed->sourceRoot == nullptr) return;
  // Direct children only, gathered once. nodes_ and homes_ are filled together, and Step relies on
  // the same index meaning the same node in both.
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
    // Counting from 1 gives each node its own rates and phases: the x rate is 0.83 for the first
    // node and 0.96 for the second, so they drift apart instead of moving in step.
    const float k = static_cast<float>(i) + 1.0f;
    const float s = speed * t;
    // At t = 0 the phases alone remain, so nodes do not start at home: the first is offset by
    // about (0.67, 0.73, -0.40) at amplitude 0.8. Depth swings half as far as x and y.
    const glm::vec3 wobble(std::sin(s * (0.7f + 0.13f * k) + k), std::sin(s * (0.9f + 0.07f * k) + 2.0f * k),
                           std::cos(s * (0.5f + 0.11f * k) + 3.0f * k) * 0.5f);
    // Offset from the stored home, not the current position, so errors do not build up and the
    // pose depends only on t.
    nodes_[i]->SetLocalPosition(homes_[i] + wobble * amplitude);
  }
  // Rebuilt once, after all nodes have moved.
  seed->CreateMesh();
}

void RegisterMetaballDemoComponents(engine::ComponentRegistry& registry) {
  registry.Register<SculptTool>("SculptTool");
  registry.Register<MetaballAnimator>("MetaballAnimator");
}

}  // namespace metaball
