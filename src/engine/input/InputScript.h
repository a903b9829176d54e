#pragma once
// A scripted pointer for headless runs and tests: timed events read from JSON
// and fed into an Input as game time passes.
//
// The file is a list of events in time order:
//
//   [{"t": 0.5, "type": "press",   "x": 270, "y": 480, "finger": 0},
//    {"t": 0.6, "type": "move",    "x": 270, "y": 560},
//    {"t": 0.7, "type": "release", "x": 270, "y": 560}]
//
// t: seconds of game time (≥ 0, non-decreasing); type: "press", "move" or
// "release"; x, y: screen pixels, origin bottom left, y up; finger: optional
// integer ≥ 0, 0 by default. A press is a touch of that finger and, as the
// primary pointer follows the first finger, also the left mouse button.
// Loading is strict: unknown fields, wrong types, non-finite numbers, events
// out of time order, and a move or release of a finger that is not down (or a
// press of one that is) are refused with a message naming the file, the event
// index and the field.

#include <cstddef>
#include <glm/vec2.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace engine {

class Input;

/// One scripted event.
struct ScriptedEvent {
  enum class Type { Press, Move, Release };
  double time = 0.0;  ///< Seconds of game time.
  Type type = Type::Press;
  glm::vec2 position{0.0f};  ///< Screen pixels, origin bottom left.
  int finger = 0;
};

/// Reports `event` to `input` as the finger's press, move or release.
void FeedEvent(Input& input, const ScriptedEvent& event);

/// A loaded input script and how far it has been fed.
class InputScript {
 public:
  /// Reads and checks the script in `path`; messages start with `path`.
  [[nodiscard]] static Result<InputScript> Load(const std::string& path);
  /// Checks the script in `text`; messages start with `sourceName`.
  [[nodiscard]] static Result<InputScript> FromJson(std::string_view text,
                                                    std::string_view sourceName = "input");

  /// Reports to `input` every event with t ≤ `time` (seconds of game time) that
  /// has not been reported yet, in order. Call it before Input::BeginFrame.
  void Feed(Input& input, double time);
  /// Starts feeding from the first event again.
  void Rewind() { next_ = 0; }

  [[nodiscard]] const std::vector<ScriptedEvent>& Events() const { return events_; }
  /// True once every event has been fed.
  [[nodiscard]] bool Done() const { return next_ >= events_.size(); }

 private:
  std::vector<ScriptedEvent> events_;
  std::size_t next_ = 0;
};

}  // namespace engine
