/*
 * Collects raw pointer events in a queue and replays them in arrival order, once per BeginFrame,
 * into a touch list and a single primary pointer. The reporting calls only append to the queue, so
 * touch and pointer queries keep their answers until the next BeginFrame or Clear. Apply holds the
 * rules for each event: touches are tracked per finger, while the primary pointer belongs to one
 * finger or to the mouse until that owner lets go. Screen size and safe area bypass the queue and
 * take effect at once.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
bool IsFinite(glm::vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}
}  // namespace

void Input::Queue(EventKind kind, int finger, glm::vec2 position) {
  // A NaN let in here would reach deltaPosition, compare unequal to zero and turn a resting finger
  // into a Moved one.
  if (!IsFinite(position)) return;
  events_.push_back({kind, finger, position});
}

void Input::PointerDown(int finger, glm::vec2 position) {
  Queue(EventKind::Down, finger, position);
}
void Input::PointerMove(int finger, glm::vec2 position) {
  Queue(EventKind::Move, finger, position);
}
void Input::PointerUp(int finger, glm::vec2 position) {
  Queue(EventKind::Up, finger, position);
}
void Input::MouseMove(glm::vec2 position) {
  // The 0 is only a filler: Apply does not read the finger in its mouse cases.
  Queue(EventKind::MouseMove, 0, position);
}
void Input::MouseButton(bool down, glm::vec2 position) {
  Queue(down ? EventKind::MouseDown : EventKind::MouseUp, 0, position);
}

void Input::SetScreenSize(glm::vec2 size) {
  if (IsFinite(size) && size.x > 0.0f && size.y > 0.0f) screenSize_ = size;
}

void Input::SetSafeArea(ScreenInsets insets) {
  const auto clean = [](float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; };
  safeArea_ = {clean(insets.left), clean(insets.right), clean(insets.bottom), clean(insets.top)};
}

// Keeps pointerPosition_, the screen size and the safe area. A finger still on the glass is
// forgotten as well, so its later moves and its release find no touch and do nothing until it goes
// down again.
void Input::Clear() {
  events_.clear();
  touches_.clear();
  primary_ = Primary::None;
  pressed_ = held_ = released_ = false;
  path_.clear();
}

Touch Input::GetTouch(int index) const {
  if (index < 0 || index >= TouchCount()) return Touch{-1, {}, {}, TouchPhase::Ended};
  return touches_[static_cast<std::size_t>(index)].touch;
}

// A touch with a pending up counts as lifted although its phase still reads Began, so a second
// press of that finger in the same frame gets its own entry. The result points into touches_ and
// does not survive an insertion or removal there.
Input::TouchState* Input::FindDown(int finger) {
  for (TouchState& state : touches_)
    if (state.touch.fingerId == finger && state.touch.phase != TouchPhase::Ended &&
        !state.upPending)
      return &state;
  return nullptr;
}

void Input::BeginFrame() {
  // Touches that ended last frame are gone; the rest start this frame at rest.
  std::erase_if(touches_, [](const TouchState& s) { return s.touch.phase == TouchPhase::Ended; });
  for (TouchState& state : touches_) {
    // Taken before a pending up moves the position, so the Ended frame reports that last stretch:
    // down at (10, 10) and up at (14, 10) in one frame gives a delta of (4, 0) in the next.
    state.frameStart = state.touch.position;
    state.touch.deltaPosition = glm::vec2(0.0f);
    if (state.upPending) {
      state.upPending = false;
      state.touch.position = state.upPosition;
      state.touch.phase = TouchPhase::Ended;
    } else {
      state.touch.phase = TouchPhase::Stationary;
    }
  }
  // held_ is left out on purpose of the reset: it describes a state that lasts across frames, not
  // something that happened in one.
  pressed_ = released_ = false;
  path_.clear();

  for (const Event& event : events_) Apply(event);
  events_.clear();

  for (TouchState& state : touches_) {
    Touch& touch = state.touch;
    // A touch that moves within its first frame keeps a delta of 0; the next frame measures from
    // wherever it ended up.
    if (touch.phase == TouchPhase::Began) continue;
    touch.deltaPosition = touch.position - state.frameStart;
    // A finger that leaves and returns to its starting point within the frame stays Stationary,
    // since only the net movement counts.
    if (touch.phase == TouchPhase::Stationary && touch.deltaPosition != glm::vec2(0.0f))
      touch.phase = TouchPhase::Moved;
  }
}

void Input::MovePointer(glm::vec2 position) {
  pointerPosition_ = position;
  path_.push_back(position);
}

void Input::Apply(const Event& event) {
  switch (event.kind) {
    case EventKind::Down: {
      if (TouchState* state = FindDown(event.finger)) {
        state->touch.position = event.position;
        if (primary_ == Primary::Finger && primaryFinger_ == event.finger) MovePointer(event.position);
        return;
      }
      TouchState& state = touches_.emplace_back();
      state.touch = Touch{event.finger, event.position, glm::vec2(0.0f), TouchPhase::Began};
      state.frameStart = event.position;
      // Only a fresh press can claim the primary role. If fingers 1 and 2 go down and 1 lifts,
      // finger 2 is not promoted, but a finger 3 pressed afterwards becomes primary.
      if (primary_ == Primary::None) {
        primary_ = Primary::Finger;
        primaryFinger_ = event.finger;
        pressed_ = held_ = true;
        MovePointer(event.position);
      }
      return;
    }
    case EventKind::Move: {
      TouchState* state = FindDown(event.finger);
      if (state == nullptr) return;
      state->touch.position = event.position;
      if (primary_ == Primary::Finger && primaryFinger_ == event.finger) MovePointer(event.position);
      return;
    }
    case EventKind::Up: {
      TouchState* state = FindDown(event.finger);
      if (state == nullptr) return;
      if (state->touch.phase == TouchPhase::Began) {
        // Keep the Began phase visible this frame; the end shows next frame.
        state->upPending = true;
        state->upPosition = event.position;
      } else {
        state->touch.position = event.position;
        state->touch.phase = TouchPhase::Ended;
      }
      // The primary role is given up right away even if the touch's own end is pending, so a later
      // press in the same queue can take it.
      if (primary_ == Primary::Finger && primaryFinger_ == event.finger) {
        primary_ = Primary::None;
        held_ = false;
        released_ = true;
        MovePointer(event.position);
      }
      return;
    }
    case EventKind::MouseDown:
      // A button press during a finger's turn is dropped whole: the matching MouseUp then fails
      // its own check and reports no release.
      if (primary_ != Primary::None) return;
      primary_ = Primary::Mouse;
      pressed_ = held_ = true;
      MovePointer(event.position);
      return;
    case EventKind::MouseUp:
      if (primary_ != Primary::Mouse) return;
      primary_ = Primary::None;
      held_ = false;
      released_ = true;
      MovePointer(event.position);
      return;
    case EventKind::MouseMove:
      if (primary_ == Primary::Mouse) MovePointer(event.position);
      else if (primary_ == Primary::None) pointerPosition_ = event.position;  // hovering: no path
      return;
  }
}

}  // namespace engine
