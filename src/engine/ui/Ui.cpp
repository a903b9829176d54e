/*
 * Lays out anchored rectangles inside the screen's safe area and uses the resulting pixel boxes
 * both to paint and to find what a pointer touches. ComputeFrame works from the canvas down
 * through the parent rectangles, and ScreenBox turns its result into pixels. UiDrawOrder gives one
 * back-to-front list: the painter walks it forwards and Hit walks it backwards, so what is seen on
 * top takes the pointer first. OnFrameStep stores the pressing finger in a button, where the
 * painter sees it, and calls Click on a matching release.
 */
#include "engine/ui/Ui.h"

#include <algorithm>

#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace engine {

// ------------------------------------------------------------ Canvas

namespace {
/// The safe area's size in pixels (never below one pixel).
glm::vec2 SafeSize(glm::vec2 screen, const ScreenInsets& insets) {
  return glm::max(screen - glm::vec2(insets.left + insets.right, insets.bottom + insets.top), glm::vec2(1.0f));
}
}  // namespace

// The smaller ratio wins, so the reference fits on both axes. With a 1080 x 1920 reference and a
// 2160 x 4320 safe area the ratios are 2 and 2.25, so the scale is 2 and the canvas becomes 1080 x
// 2160 units.
float Canvas::ScaleFor(glm::vec2 screen, const ScreenInsets& insets) const {
  const glm::vec2 ref = glm::max(referenceResolution, glm::vec2(1.0f));
  const glm::vec2 safe = SafeSize(screen, insets);
  const float s = std::min(safe.x / ref.x, safe.y / ref.y);
  return s > 0.0f ? s : 1.0f;
}

glm::vec2 Canvas::SizeFor(glm::vec2 screen, const ScreenInsets& insets) const {
  return SafeSize(screen, insets) / ScaleFor(screen, insets);
}

// ------------------------------------------------------------ UiRect

Canvas* UiRect::GetCanvas() const { return Object().GetComponentInParent<Canvas>(); }

namespace {
// Null makes the caller lay out against the whole canvas, or the safe area when there is no
// canvas. Objects with neither a UiRect nor a Canvas are passed over, so their own scale has no
// effect on the layout.
const UiRect* ParentRect(const UiRect& rect) {
  // A rectangle on the canvas's own object is the canvas itself.
  if (rect.GetComponent<Canvas>() != nullptr) return nullptr;
  for (SceneObject* o = rect.Object().Parent(); o != nullptr; o = o->Parent()) {
    if (const UiRect* r = o->GetComponent<UiRect>()) return o->GetComponent<Canvas>() ? nullptr : r;
    if (o->GetComponent<Canvas>()) return nullptr;
  }
  return nullptr;
}
}  // namespace

// Nothing is cached: a call resolves the whole chain of parents again. The box stays in unscaled
// units, with scaling kept apart in offset and scale, so children can anchor to the parent's
// unscaled box.
UiRect::Frame UiRect::ComputeFrame(glm::vec2 screen, const ScreenInsets& insets) const {
  const Canvas* canvas = GetCanvas();
  const glm::vec2 canvasSize = canvas ? canvas->SizeFor(screen, insets) : SafeSize(screen, insets);
  if (GetComponent<Canvas>() != nullptr) return {{glm::vec2(0.0f), canvasSize}, glm::vec2(0.0f), glm::vec2(1.0f)};
  Frame parent{{glm::vec2(0.0f), canvasSize}, glm::vec2(0.0f), glm::vec2(1.0f)};
  if (const UiRect* p = ParentRect(*this)) parent = p->ComputeFrame(screen, insets);
  const glm::vec2 psize = parent.box.Size();
  // Example: in a 1080 x 1920 parent, anchors (0,0) and (1,0), size (-40,100), pivot (0.5,0) and
  // anchoredPosition (0,20) give lo (0,0), hi (1080,0), rectSize (1040,100) and pivotPoint
  // (540,20), so the box runs from (20,20) to (1060,120).
  const glm::vec2 lo = parent.box.min + anchorMin * psize;
  const glm::vec2 hi = parent.box.min + anchorMax * psize;
  const glm::vec2 rectSize = (hi - lo) + size;
  const glm::vec2 pivotPoint = lo + (hi - lo) * pivot + anchoredPosition;
  Frame f;
  f.box.min = pivotPoint - rectSize * pivot;
  f.box.max = f.box.min + rectSize;
  const glm::vec3 s3 = GetTransform().LocalScale();
  const glm::vec2 s(s3.x, s3.y);
  f.scale = parent.scale * s;
  // The offset makes up for the shift that scaling about the origin causes, so the pivot stays
  // put. With an unscaled parent, pivotPoint.x 540 and s.x 0.5 give an offset of 270, and 270 +
  // 540 * 0.5 is 540 again.
  f.offset = parent.offset + parent.scale * pivotPoint * (glm::vec2(1.0f) - s);
  return f;
}

UiBox UiRect::CanvasBox(glm::vec2 screen, const ScreenInsets& insets) const { return ComputeFrame(screen, insets).Final(); }

UiBox UiRect::ScreenBox(glm::vec2 screen, const ScreenInsets& insets) const {
  const Canvas* canvas = GetCanvas();
  const float scale = canvas ? canvas->ScaleFor(screen, insets) : 1.0f;
  const glm::vec2 origin(insets.left, insets.bottom);
  UiBox b = CanvasBox(screen, insets);
  b = {origin + b.min * scale, origin + b.max * scale};
  // Each side is tested by itself, so a bar along the top can grow upwards while its lower edge
  // stays. With a left inset of 44, a min.x of 44.3 becomes 0 and one of 45 is kept.
  if (bleed) {
    // Within half a pixel of a safe edge counts as reaching it.
    const glm::vec2 safeMax = glm::max(screen - glm::vec2(insets.right, insets.top), origin);
    if (b.min.x <= origin.x + 0.5f) b.min.x = 0.0f;
    if (b.min.y <= origin.y + 0.5f) b.min.y = 0.0f;
    if (b.max.x >= safeMax.x - 0.5f) b.max.x = screen.x;
    if (b.max.y >= safeMax.y - 0.5f) b.max.y = screen.y;
  }
  return b;
}

// ------------------------------------------------------------ UiImage, UiButton, UiActions

void UiImage::SetFillAmount(float amount) { fillAmount = std::clamp(amount, 0.0f, 1.0f); }

// The key holds the target's run-time type, which must equal the type given to Add: an action
// registered for a base class is not found on an object of a derived class.
bool UiActions::Invoke(Component& target, std::string_view action) const {
  auto it = handlers_.find(Key(typeid(target), action));
  if (it == handlers_.end()) return false;
  it->second(target);
  return true;
}

void UiButton::Click() {
  // Listeners may add listeners; those run from the next click on.
  const std::size_t count = listeners_.size();
  for (std::size_t i = 0; i < count; ++i) listeners_[i]();
  Scene* scene = Object().GetScene();
  for (const UiClickBinding& b : onClick) {
    // An object takes precedence: when a binding names both, its target is ignored. A binding with
    // neither does nothing and logs nothing.
    if (b.object != nullptr) {
      if (b.action == "show") b.object->SetActive(true);
      else if (b.action == "hide") b.object->SetActive(false);
      else if (b.action == "toggle") b.object->SetActive(!b.object->ActiveSelf());
      else if (scene) scene->GetLog().Error("UiButton \"" + Object().Name() + "\": unknown object action \"" + b.action + "\" (show, hide, toggle)");
      continue;
    }
    if (b.target == nullptr) continue;
    const UiActions* actions = scene ? scene->Find<UiActions>() : nullptr;
    if (actions == nullptr || !actions->Invoke(*b.target, b.action))
      if (scene)
        scene->GetLog().Error("UiButton \"" + Object().Name() + "\": no action \"" + b.action + "\" for " +
                              std::string(b.target->TypeName().empty() ? "that component" : b.target->TypeName()));
  }
}

// ------------------------------------------------------------ hit testing

namespace {

// A parent is listed before its children, so children paint over it. An inactive object drops its
// whole subtree, while a disabled UiRect is still listed and callers must test for it.
void Collect(SceneObject& object, std::vector<UiRect*>& out) {
  if (!object.ActiveInHierarchy()) return;
  if (UiRect* r = object.GetComponent<UiRect>()) out.push_back(r);
  for (const auto& child : object.Children()) Collect(*child, out);
}

// A button takes pointers even without an image. The interactable flag is not asked here, so a
// button with it off still covers what lies below.
bool TakesPointers(const UiRect& rect) {
  if (const UiButton* b = rect.GetComponent<UiButton>(); b && b->IsActiveAndEnabled()) return true;
  const UiImage* image = rect.GetComponent<UiImage>();
  return image && image->IsActiveAndEnabled() && image->raycastTarget;
}

}  // namespace

std::vector<UiRect*> UiDrawOrder(const Scene& scene) {
  std::vector<Canvas*> canvases;
  scene.FindComponents(canvases);
  std::erase_if(canvases, [](Canvas* c) { return !c->IsActiveAndEnabled(); });
  // The sort is stable, so canvases with equal sortOrder keep the order in which FindComponents
  // gave them.
  std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  std::vector<UiRect*> out;
  for (Canvas* c : canvases) Collect(c->Object(), out);
  return out;
}

UiRect* EventSystem::Hit(glm::vec2 point) const {
  const Input& input = GetScene().GetInput();
  const glm::vec2 screen = input.ScreenSize();
  const std::vector<UiRect*> order = UiDrawOrder(GetScene());
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if ((*it)->IsActiveAndEnabled() && TakesPointers(**it) && (*it)->ScreenBox(screen, input.SafeArea()).Contains(point))
      return *it;
  return nullptr;
}

bool EventSystem::IsPointerOverUi(int fingerId) const {
  Input& input = GetScene().GetInput();
  glm::vec2 position = input.PointerPosition();
  if (fingerId >= 0) {
    bool found = false;
    for (int i = 0; i < input.TouchCount(); ++i) {
      const Touch t = input.GetTouch(i);
      if (t.fingerId == fingerId) {
        position = t.position;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return Hit(position) != nullptr;
}

// Whether this frame's input presses or releases a finger or the mouse.
static bool PressOrRelease(const Input& input) {
  if (input.TouchCount() == 0) return input.PointerPressed() || input.PointerReleased();
  for (int i = 0; i < input.TouchCount(); ++i) {
    const TouchPhase phase = input.GetTouch(i).phase;
    if (phase == TouchPhase::Began || phase == TouchPhase::Ended) return true;
  }
  return false;
}

void EventSystem::OnFrameStep() {
  Input& input = GetScene().GetInput();
  if (!holdsPress_ && !PressOrRelease(input)) return;  // nothing to press, release or forget
  std::vector<UiButton*> buttons;
  GetScene().FindComponents(buttons);
  // The hit may be a label or icon, so the button is looked for upwards from it. A button already
  // held keeps its first finger; a second one cannot take it over.
  const auto press = [&](int id, glm::vec2 p) {
    UiRect* hit = Hit(p);
    UiButton* button = hit ? hit->Object().GetComponentInParent<UiButton>() : nullptr;
    if (button && button->interactable && button->IsActiveAndEnabled() && !button->IsPressed()) button->pressedBy_ = id;
  };
  // Only the id that pressed can release. The mark is cleared before Click, so listeners see the
  // button as not pressed, and sliding off before letting go ends the press without a click.
  const auto release = [&](int id, glm::vec2 p) {
    for (UiButton* b : buttons) {
      if (b->pressedBy_ != id) continue;
      b->pressedBy_ = UiButton::kNone;
      UiRect* hit = Hit(p);
      UiButton* over = hit ? hit->Object().GetComponentInParent<UiButton>() : nullptr;
      if (over == b && b->interactable && b->IsActiveAndEnabled()) b->Click();
    }
  };
  if (input.TouchCount() > 0) {
    for (int i = 0; i < input.TouchCount(); ++i) {
      const Touch t = input.GetTouch(i);
      if (t.phase == TouchPhase::Began) press(t.fingerId, t.position);
      if (t.phase == TouchPhase::Ended) release(t.fingerId, t.position);
    }
  } else {
    // Press is handled before release, so a click that starts and ends within one frame still
    // counts.
    if (input.PointerPressed()) press(-1, input.PointerPosition());
    if (input.PointerReleased()) release(-1, input.PointerPosition());
  }
  // A button that went away (deactivated) forgets its press.
  holdsPress_ = false;
  for (UiButton* b : buttons) {
    if (!b->IsActiveAndEnabled()) b->pressedBy_ = UiButton::kNone;
    holdsPress_ = holdsPress_ || b->pressedBy_ != UiButton::kNone;
  }
}

// ------------------------------------------------------------ drawing

void CanvasPainter::Paint(Scene& scene, Canvas2D& canvas) {
  const glm::vec2 screen = canvas.Size();
  const ScreenInsets& insets = scene.GetInput().SafeArea();
  for (UiRect* rect : UiDrawOrder(scene)) {
    if (!rect->IsActiveAndEnabled()) continue;
    const Canvas* owner = rect->GetCanvas();
    const float scale = owner ? owner->ScaleFor(screen, insets) : 1.0f;
    UiBox box = rect->ScreenBox(screen, insets);
    // The search goes upwards, so images inside a pressed button are tinted with it, but only the
    // rectangle on the button's own object shrinks.
    const UiButton* button = rect->Object().GetComponentInParent<UiButton>();
    const bool pressed = button && button->IsPressed();
    if (pressed && button == rect->GetComponent<UiButton>()) {
      // A box 200 pixels wide with pressedScale 0.95 gets a half width of 95 and loses 5 pixels on
      // each side. Hit does not apply this, so the clickable area keeps its size.
      const glm::vec2 c = box.Center(), h = box.Size() * 0.5f * button->pressedScale;
      box = {c - h, c + h};
    }
    if (const UiImage* image = rect->GetComponent<UiImage>(); image && image->IsActiveAndEnabled()) {
      Canvas2D::RectStyle style;
      style.color = image->color;
      if (pressed) style.color = Color(style.color.r * button->pressedTint.r, style.color.g * button->pressedTint.g,
                                       style.color.b * button->pressedTint.b, style.color.a * button->pressedTint.a);
      // Radius, outline and font size follow the canvas scale alone; the object's local scale
      // changes the box but not these.
      style.radius = image->cornerRadius * scale;
      style.fill = image->fillAmount;
      style.texture = image->sprite;
      style.outlineColor = image->outlineColor;
      style.outlineWidth = image->outlineWidth * scale;
      canvas.Rect(box.min, box.max, style);
    }
    if (const UiText* text = rect->GetComponent<UiText>(); text && text->IsActiveAndEnabled() && !text->text.empty()) {
      const FontRef& font = text->font ? text->font : defaultFont_;
      if (!font) continue;
      const float size = text->fontSize * scale;
      TextStyle style;
      style.align = text->align;
      style.valign = text->valign;
      // The wrap width is in multiples of the text size: 400 pixels at size 40 give 10. The test
      // also keeps a zero size out of the division.
      if (text->wrap && size > 0.0f) style.wrapWidth = box.Size().x / size;
      const TextLayout layout = font->Layout(text->text, style);
      const glm::vec2 origin(text->align == TextAlign::Left ? box.min.x : text->align == TextAlign::Right ? box.max.x : box.Center().x,
                             text->valign == TextVAlign::Top ? box.max.y : text->valign == TextVAlign::Bottom ? box.min.y : box.Center().y);
      canvas.Text(font, layout, origin, size, text->color, text->outlineColor, std::clamp(text->outlineWidth, 0.0f, 0.12f));
    }
  }
}

void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<Canvas>("Canvas");
  registry.Register<UiRect>("UiRect");
  registry.Register<UiImage>("UiImage");
  registry.Register<UiButton>("UiButton");
  registry.Register<UiText>("UiText");
  registry.Register<EventSystem>("EventSystem");
}

}  // namespace engine
