#pragma once
// Pointer and touch input, as the game reads it once per frame.
//
// Backends (the desktop window, the browser, an input script) report raw
// events whenever they arrive; the frame loop calls BeginFrame() first thing
// in every frame, which turns the events queued since the previous frame into
// this frame's state. Queries then answer the same all frame long.
//
// Coordinates are screen pixels with the origin at the bottom left and y
// growing upward; backends whose y grows downward convert with FromTopLeft().

#include <cstddef>
#include <glm/vec2.hpp>
#include <vector>

namespace engine {

/// What a touch did in the current frame.
enum class TouchPhase {
  Began,       ///< The finger went down this frame.
  Moved,       ///< The finger moved this frame.
  Stationary,  ///< The finger is down and did not move this frame.
  Ended,       ///< The finger went up this frame; the touch is gone next frame.
};

/// One finger on the screen during the current frame.
struct Touch {
  int fingerId = 0;               ///< The backend's id of the finger, stable while it is down.
  glm::vec2 position{0.0f};       ///< Screen pixels, origin bottom left.
  glm::vec2 deltaPosition{0.0f};  ///< Movement since the previous frame; 0 in the frame it began.
  TouchPhase phase = TouchPhase::Began;
};

/// How far in from each edge of the screen (pixels) a notch, rounded corners
/// or system bars cover it; buttons and text stay inside. All zero on a plain
/// screen.
struct ScreenInsets {
  float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
  friend bool operator==(const ScreenInsets&, const ScreenInsets&) = default;
};

/// The input state of one frame, built from the events reported before it.
///
/// The primary pointer is the finger that went down while no pointer was down
/// (it stays primary until it goes up, whatever other fingers do), or else the
/// left mouse button. A press and release within one frame still reports both:
/// PointerPressed() and PointerReleased() are true together in that frame and
/// PointerHeld() is false. The touch list shows every phase for at least one
/// frame: such a touch is Began in that frame and Ended in the next.
class Input {
 public:
  /// Default screen size: 540 × 960 pixels, portrait.
  static constexpr glm::vec2 kDefaultScreenSize{540.0f, 960.0f};

  // --- Reported by backends, any time between frames ------------------------
  // Positions that are not finite are ignored.

  /// A finger touched the screen. A second down for a finger that is already
  /// down counts as a move.
  void PointerDown(int finger, glm::vec2 position);
  /// A finger that is down moved. Ignored for a finger that is not down.
  void PointerMove(int finger, glm::vec2 position);
  /// A finger left the screen. Ignored for a finger that is not down.
  void PointerUp(int finger, glm::vec2 position);
  /// The left mouse button went down or up at `position`. It drives the primary
  /// pointer only while no finger does.
  void MouseButton(bool down, glm::vec2 position);
  /// The mouse moved (with or without the button held).
  void MouseMove(glm::vec2 position);

  /// Turns the events reported since the last call into this frame's state.
  /// Called by the frame loop once at the start of every frame.
  void BeginFrame();

  /// Forgets every touch, the pointer and queued events (for a scene reload).
  void Clear();

  // --- Queries for the current frame ----------------------------------------

  /// Touches of this frame, in the order their fingers went down.
  [[nodiscard]] int TouchCount() const { return static_cast<int>(touches_.size()); }
  /// Touch `index`, 0 ≤ index < TouchCount(); out of range gives a touch with
  /// fingerId -1 in phase Ended.
  [[nodiscard]] Touch GetTouch(int index) const;

  /// The primary pointer went down this frame.
  [[nodiscard]] bool PointerPressed() const { return pressed_; }
  /// The primary pointer is down at the end of this frame's events.
  [[nodiscard]] bool PointerHeld() const { return held_; }
  /// The primary pointer went up this frame.
  [[nodiscard]] bool PointerReleased() const { return released_; }
  /// Where the primary pointer is, or was last seen (the mouse position while
  /// no finger is down). Screen pixels, origin bottom left; starts at (0, 0).
  [[nodiscard]] glm::vec2 PointerPosition() const { return pointerPosition_; }
  /// Where the primary pointer went during this frame's events, in order: where
  /// it went down (when it did this frame), each move while down, where it went
  /// up (when it did this frame). A press, a move and a release within one frame
  /// give all three. Empty when the pointer neither went down, moved nor went up.
  [[nodiscard]] const std::vector<glm::vec2>& PointerPath() const { return path_; }

  /// Screen size in pixels (540 × 960 unless set).
  [[nodiscard]] glm::vec2 ScreenSize() const { return screenSize_; }
  /// Sets the screen size; sizes that are not positive and finite are ignored.
  void SetScreenSize(glm::vec2 size);
  /// The screen's safe area as insets from its edges, in pixels (zero unless
  /// the backend sets them; the browser hands in CSS env(safe-area-inset-*)).
  [[nodiscard]] const ScreenInsets& SafeArea() const { return safeArea_; }
  /// Sets the insets; values that are negative or not finite count as 0.
  void SetSafeArea(ScreenInsets insets);
  /// Converts a position whose origin is the top left, y growing downward (as
  /// windows and browsers report it), into this class's convention.
  [[nodiscard]] glm::vec2 FromTopLeft(glm::vec2 position) const {
    return {position.x, screenSize_.y - position.y};
  }

 private:
  enum class EventKind { Down, Move, Up, MouseDown, MouseUp, MouseMove };
  struct Event {
    EventKind kind;
    int finger;
    glm::vec2 position;
  };
  struct TouchState {
    Touch touch;
    glm::vec2 frameStart{0.0f};  // position at the start of the frame
    glm::vec2 upPosition{0.0f};
    bool upPending = false;  // went up in the frame it began: Ended next frame
  };
  enum class Primary { None, Finger, Mouse };

  void Queue(EventKind kind, int finger, glm::vec2 position);
  void Apply(const Event& event);
  // The primary pointer reached `position` (pressed, moved or released there).
  void MovePointer(glm::vec2 position);
  TouchState* FindDown(int finger);

  std::vector<Event> events_;
  std::vector<TouchState> touches_;
  glm::vec2 screenSize_ = kDefaultScreenSize;
  ScreenInsets safeArea_;
  glm::vec2 pointerPosition_{0.0f};
  std::vector<glm::vec2> path_;
  Primary primary_ = Primary::None;
  int primaryFinger_ = 0;
  bool pressed_ = false;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace engine
