#pragma once
// The UI canvas: screen-space rectangles laid out against a 1080 x 1920
// portrait reference, images, buttons, text and the event system that
// answers which element a pointer is over. Layout and hit tests run on the
// CPU (headless runs click buttons too); drawing goes through the renderer's
// overlay pass (CanvasPainter), after the 3D scene.
//
// Units: canvas units are reference pixels. A canvas scales them uniformly so
// the whole reference rectangle fits the screen's safe area (safe on any
// aspect: on a taller phone the canvas grows taller, on a tablet wider), with
// the origin at the safe area's bottom left and y up, like the Input.
//
// Safe area: the screen minus the insets that a notch, rounded corners or
// system bars cover (Input::SafeArea; the browser hands in CSS
// env(safe-area-inset-*), elsewhere they are zero). Every rectangle is laid
// out inside it, so buttons and labels stay clear; a rectangle marked `bleed`
// (a full-screen backdrop) is drawn and hit out to the screen's edges wherever
// it reaches the safe area's edges.

#include <functional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/core/Color.h"
#include "engine/render/Assets.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Component.h"

namespace engine {

class ComponentRegistry;

/// The root of a UI tree. Canvases draw in ascending `sortOrder` (later on top).
class Canvas final : public Component {
 public:
  glm::vec2 referenceResolution{1080.0f, 1920.0f};
  int sortOrder = 0;

  template <class V>
  void Fields(V& v) {
    v("referenceResolution", referenceResolution);
    v("sortOrder", sortOrder);
  }

  /// Screen pixels per canvas unit on a screen of `screen` pixels whose safe
  /// area leaves out `insets`: the reference fits the safe area.
  [[nodiscard]] float ScaleFor(glm::vec2 screen, const ScreenInsets& insets = {}) const;
  /// The canvas size in canvas units: the safe area's (at least the reference in one axis).
  [[nodiscard]] glm::vec2 SizeFor(glm::vec2 screen, const ScreenInsets& insets = {}) const;
};

/// An axis-aligned rectangle in canvas units.
struct UiBox {
  glm::vec2 min{0.0f}, max{0.0f};
  [[nodiscard]] bool Contains(glm::vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  [[nodiscard]] glm::vec2 Size() const { return max - min; }
  [[nodiscard]] glm::vec2 Center() const { return (min + max) * 0.5f; }
};

/// A rectangle placed against its parent rectangle (the nearest ancestor
/// UiRect, or the whole canvas). The anchors are fractions of the parent
/// (0,0 bottom left, 1,1 top right); with both anchors equal the rectangle has
/// `size`, otherwise it spans between the anchors plus `size`. The pivot
/// (fractions of the rectangle) sits at the anchor point plus `anchoredPosition`.
/// The object's local scale (x, y) scales the rectangle and its children about the pivot.
class UiRect final : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 pivot{0.5f, 0.5f};
  glm::vec2 anchoredPosition{0.0f, 0.0f};  ///< canvas units
  glm::vec2 size{100.0f, 100.0f};          ///< canvas units
  /// Drawn (and hit) out to the screen's edge on each side where the laid-out
  /// rectangle reaches the safe area's edge: for full-screen backdrops, never
  /// for buttons or text. Children are laid out against the unextended box.
  bool bleed = false;

  template <class V>
  void Fields(V& v) {
    v("anchorMin", anchorMin);
    v("anchorMax", anchorMax);
    v("pivot", pivot);
    v("anchoredPosition", anchoredPosition);
    v("size", size);
    v("bleed", bleed);
  }

  [[nodiscard]] glm::vec2 GetAnchoredPosition() const { return anchoredPosition; }
  void SetAnchoredPosition(glm::vec2 p) { anchoredPosition = p; }

  /// The canvas this rectangle belongs to (nearest ancestor), or null.
  [[nodiscard]] Canvas* GetCanvas() const;
  /// Where the rectangle is laid out, in canvas units (origin at the safe
  /// area's bottom left), on a screen of `screen` pixels with safe-area `insets`.
  [[nodiscard]] UiBox CanvasBox(glm::vec2 screen, const ScreenInsets& insets = {}) const;
  /// Where it is drawn and hit, in screen pixels (origin at the screen's bottom
  /// left, y up): the canvas box placed in the safe area, extended to the
  /// screen's edges where `bleed` asks for it.
  [[nodiscard]] UiBox ScreenBox(glm::vec2 screen, const ScreenInsets& insets = {}) const;

  /// Layout frame: local box plus the mapping to canvas units (offset + local * scale).
  struct Frame {
    UiBox box;
    glm::vec2 offset{0.0f}, scale{1.0f};
    [[nodiscard]] UiBox Final() const { return {offset + box.min * scale, offset + box.max * scale}; }
  };
  [[nodiscard]] Frame ComputeFrame(glm::vec2 screen, const ScreenInsets& insets = {}) const;
};

/// A filled rectangle: a rounded shape in `color`, or a texture sprite tinted
/// by it; `fillAmount` (0..1) cuts it horizontally from the left (progress bars).
class UiImage final : public Component {
 public:
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  TextureRef sprite;         ///< null: a plain shape
  float cornerRadius = 0.0f; ///< canvas units
  float fillAmount = 1.0f;   ///< 0..1
  Color outlineColor{0.0f, 0.0f, 0.0f, 0.0f};
  float outlineWidth = 0.0f;  ///< canvas units, inside the edge
  bool raycastTarget = true;  ///< pointers over it count as over the UI

  template <class V>
  void Fields(V& v) {
    v("color", color);
    v("sprite", sprite);
    v("cornerRadius", cornerRadius);
    v("fillAmount", fillAmount);
    v("outlineColor", outlineColor);
    v("outlineWidth", outlineWidth);
    v("raycastTarget", raycastTarget);
  }

  /// Sets the fill, clamped to [0, 1].
  void SetFillAmount(float amount);
  [[nodiscard]] float FillAmount() const { return fillAmount; }
};

/// What a button click does when bound in data: an action of a component
/// (registered in UiActions), or showing, hiding or toggling an object.
///   {"target": "#GameManager/GameManager", "action": "NextLevel"}
///   {"object": "#LevelsPanel", "action": "toggle"}
struct UiClickBinding {
  Component* target = nullptr;
  SceneObject* object = nullptr;
  std::string action;

  template <class V>
  void Fields(V& v) {
    v("target", target);
    v("object", object);
    v("action", action, kRequired);
  }
};

/// Named no-argument actions of component types that buttons can call from
/// data. The app fills one and gives it to the scene (Scene::Provide):
///   actions.Add<GameManager>("NextLevel", &GameManager::NextLevel);
class UiActions {
 public:
  template <class T>
  void Add(std::string action, void (T::*method)()) {
    handlers_[Key(typeid(T), action)] = [method](Component& c) { (static_cast<T&>(c).*method)(); };
  }
  /// Runs `action` on `target`; false when none is registered for its type.
  bool Invoke(Component& target, std::string_view action) const;

 private:
  static std::string Key(const std::type_info& type, std::string_view action) {
    return std::string(type.name()) + '#' + std::string(action);
  }
  std::unordered_map<std::string, std::function<void(Component&)>> handlers_;
};

/// A clickable rectangle: press on it and release on it. While pressed, its
/// image is tinted by `pressedTint` and scaled by `pressedScale`.
class UiButton final : public Component {
 public:
  bool interactable = true;
  Color pressedTint{0.82f, 0.82f, 0.86f, 1.0f};
  float pressedScale = 0.95f;
  std::vector<UiClickBinding> onClick;  ///< bindings from data, run after the listeners

  template <class V>
  void Fields(V& v) {
    v("interactable", interactable);
    v("pressedTint", pressedTint);
    v("pressedScale", pressedScale);
    v("onClick", onClick);
  }

  /// Adds a click listener (kept until the button is destroyed; never removed).
  void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
  [[nodiscard]] std::size_t ListenerCount() const { return listeners_.size(); }
  /// Runs every listener, then the data bindings.
  void Click();
  [[nodiscard]] bool IsPressed() const { return pressedBy_ != kNone; }

 private:
  friend class EventSystem;
  static constexpr int kNone = -2;
  int pressedBy_ = kNone;  // finger id, -1 for the mouse
  std::vector<std::function<void()>> listeners_;
};

/// Text inside its UiRect, aligned to the rectangle's sides.
class UiText final : public Component {
 public:
  std::string text;
  FontRef font;              ///< null: the renderer's default (bold sans-serif)
  float fontSize = 64.0f;    ///< line height in canvas units
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  TextAlign align = TextAlign::Center;
  TextVAlign valign = TextVAlign::Middle;
  bool wrap = false;  ///< break lines at spaces to fit the rectangle's width
  Color outlineColor{0.0f, 0.0f, 0.0f, 0.0f};
  float outlineWidth = 0.0f;  ///< in units of the line height, 0..0.12

  template <class V>
  void Fields(V& v) {
    v("text", text);
    v("font", font);
    v("fontSize", fontSize);
    v("color", color);
    v("align", align);
    v("valign", valign);
    v("wrap", wrap);
    v("outlineColor", outlineColor);
    v("outlineWidth", outlineWidth);
  }

  void SetText(std::string value) { text = std::move(value); }
  [[nodiscard]] const std::string& GetText() const { return text; }
};

/// Presses and clicks buttons from the scene's Input every frame and answers
/// whether a pointer is over the UI. One per scene.
class EventSystem final : public Component {
 public:
  template <class V>
  void Fields(V&) {}

  void OnFrameStep() override;

  /// True when the touch with finger id `fingerId` (-1: the mouse pointer) is
  /// over an active image that takes pointers, or a button. A finger that is
  /// not down is over nothing.
  [[nodiscard]] bool IsPointerOverUi(int fingerId = -1) const;
  /// The topmost element at `point` (screen pixels, y up) that takes
  /// pointers, or null. Layout uses the Input's screen size and safe area.
  [[nodiscard]] UiRect* Hit(glm::vec2 point) const;

 private:
  // Some button of the scene holds a press: the frame looks at the
  // scene's buttons even without a press or release, to forget it if the
  // button went away. Frames with neither skip the scene walk.
  bool holdsPress_ = false;
};

/// Draws every active canvas of the scene through the renderer's overlay pass.
class CanvasPainter final : public OverlayPainter {
 public:
  explicit CanvasPainter(FontRef defaultFont) : defaultFont_(std::move(defaultFont)) {}
  void Paint(Scene& scene, Canvas2D& canvas) override;

 private:
  FontRef defaultFont_;
};

/// The UI elements of every active canvas in drawing order (back to front).
[[nodiscard]] std::vector<UiRect*> UiDrawOrder(const Scene& scene);

/// Registers Canvas, UiRect, UiImage, UiButton, UiText and EventSystem.
void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace engine
