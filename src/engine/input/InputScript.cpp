/*
 * Turns a JSON list of timed pointer events into an InputScript and plays it into an Input as time
 * advances. FromJson walks the list once, reading fields through small helpers that return either
 * a value or an Error, and stops at the first Error, so a script comes back only when each event
 * has passed. Feed then moves a cursor through the stored events, relying on the time order that
 * loading enforced, and FeedEvent maps each one to the matching pointer call.
 */
#include "engine/input/InputScript.h"

#include <climits>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/DataFile.h"
#include "engine/core/JsonText.h"
#include "engine/input/Input.h"

namespace engine {

namespace {

using nlohmann::json;

constexpr std::string_view kFields = "t, type, x, y, finger";

// Builds messages of the form "file: [index].field: what".
class Problem {
 public:
  // Holds only a view of the source name, so the string behind it must outlive this object;
  // FromJson keeps its own copy in a local for that.
  Problem(std::string_view source, std::size_t index) : source_(source), index_(index) {}

  // For source "input" and index 2, field "t" gives "input: [2].t: missing (required)". An empty
  // field leaves out the dot and name, for problems with the event as a whole.
  Error At(std::string_view field, std::string_view what) const {
    std::string message(source_);
    message += ": [" + std::to_string(index_) + "]";
    if (!field.empty()) {
      message += '.';
      message += field;
    }
    message += ": ";
    message += what;
    return Error{std::move(message)};
  }

 private:
  std::string_view source_;
  std::size_t index_;
};

// The replace handler matters because dump throws on invalid UTF-8 by default; here a bad string
// still ends up in a readable message. Indent -1 keeps the value on one line.
std::string Shown(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<double> Number(const json& event, std::string_view field, const Problem& problem) {
  auto it = event.find(field);
  if (it == event.end()) return problem.At(field, "missing (required)");
  if (!it->is_number()) return problem.At(field, "expected a number, got " + Shown(*it));
  double value = it->get<double>();
  if (!std::isfinite(value)) return problem.At(field, "expected a finite number");
  return value;
}

Result<ScriptedEvent::Type> EventType(const json& event, const Problem& problem) {
  static const std::map<std::string, ScriptedEvent::Type, std::less<>> kTypes = {
      {"press", ScriptedEvent::Type::Press},
      {"move", ScriptedEvent::Type::Move},
      {"release", ScriptedEvent::Type::Release}};
  auto it = event.find("type");
  if (it == event.end()) return problem.At("type", "missing (required)");
  // A value that is not a string falls through to the same message as an unknown word, so get_ref
  // is reached only when the type fits.
  if (it->is_string()) {
    auto found = kTypes.find(it->get_ref<const std::string&>());
    if (found != kTypes.end()) return found->second;
  }
  return problem.At("type", "expected one of \"press\", \"move\", \"release\", got " + Shown(*it));
}

Result<int> Finger(const json& event, const Problem& problem) {
  auto it = event.find("finger");
  if (it == event.end()) return 0;
  // Reads through double so that 1.0 passes as finger 1, while 1.5 and -1 are refused. The range
  // test must come before the cast, as converting a double that does not fit into int is
  // undefined.
  if (it->is_number()) {
    double value = it->get<double>();
    if (value >= 0.0 && value <= INT_MAX && std::floor(value) == value)
      return static_cast<int>(value);
  }
  return problem.At("finger", "expected an integer ≥ 0, got " + Shown(*it));
}

const char* TypeName(ScriptedEvent::Type type) {
  switch (type) {
    case ScriptedEvent::Type::Press:
      return "press";
    case ScriptedEvent::Type::Move:
      return "move";
    case ScriptedEvent::Type::Release:
      return "release";
  }
  return "?";
}

// Streams print up to six significant digits without trailing zeros, so 0.5 shows as "0.5" where
// std::to_string would give "0.500000".
std::string ShortNumber(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

Result<InputScript> InputScript::FromJson(std::string_view text, std::string_view sourceName) {
  const std::string source(sourceName);
  Result<json> parsed = ParseJson(text, source);
  if (!parsed) return parsed.error();
  const json& root = *parsed;
  if (!root.is_array())
    return Error{source + ": expected a list of events, got " + std::string(root.type_name())};

  InputScript script;
  script.events_.reserve(root.size());
  std::map<int, bool> down;  // finger → down after the events so far
  for (std::size_t i = 0; i < root.size(); ++i) {
    const json& item = root[i];
    const Problem problem(source, i);
    if (!item.is_object())
      return problem.At("", "expected an event object, got " + std::string(item.type_name()));
    // Runs before the fields are read, so a misspelt "finger" is refused instead of quietly
    // becoming finger 0, and a misspelt required field is reported under the name that was
    // written.
    for (const auto& [key, value] : item.items())
      if (key != "t" && key != "type" && key != "x" && key != "y" && key != "finger")
        return problem.At(key, "unknown field (expected " + std::string(kFields) + ")");

    ScriptedEvent event;
    Result<double> time = Number(item, "t", problem);
    if (!time) return time.error();
    event.time = *time;
    if (event.time < 0.0) return problem.At("t", "expected a time ≥ 0, got " + Shown(item["t"]));
    // Equal times pass, and such events keep their order in the file. Feed stops at the first
    // event that lies in the future, so a later entry with an earlier time would be held back
    // behind it.
    if (!script.events_.empty() && event.time < script.events_.back().time)
      return problem.At("t", "events must be in time order, got " + ShortNumber(event.time) +
                                 " after " + ShortNumber(script.events_.back().time));
    Result<ScriptedEvent::Type> type = EventType(item, problem);
    if (!type) return type.error();
    event.type = *type;
    Result<double> x = Number(item, "x", problem);
    if (!x) return x.error();
    Result<double> y = Number(item, "y", problem);
    if (!y) return y.error();
    event.position = {static_cast<float>(*x), static_cast<float>(*y)};
    Result<int> finger = Finger(item, problem);
    if (!finger) return finger.error();
    event.finger = *finger;

    // A script that releases a finger it never pressed is a mistake in the
    // script, not something the game should silently drop.
    bool& isDown = down[event.finger];
    // The state the finger must already be in: up for a press, down for a move or release. A move
    // of finger 3 with no press before it has isDown false and wantDown true, and is refused as
    // "which is not down".
    const bool wantDown = event.type != ScriptedEvent::Type::Press;
    if (isDown != wantDown)
      return problem.At("type", std::string("\"") + TypeName(event.type) + "\" of finger " +
                                    std::to_string(event.finger) +
                                    (isDown ? ", which is already down" : ", which is not down"));
    isDown = event.type != ScriptedEvent::Type::Release;
    script.events_.push_back(event);
  }
  return script;
}

Result<InputScript> InputScript::Load(const std::string& path) {
  Result<std::string> text = ReadDataFile(path, path);
  if (!text) return text.error();
  return FromJson(*text, path);
}

// Only queues the event in `input`; its effect shows after the next BeginFrame.
void FeedEvent(Input& input, const ScriptedEvent& event) {
  switch (event.type) {
    case ScriptedEvent::Type::Press:
      input.PointerDown(event.finger, event.position);
      break;
    case ScriptedEvent::Type::Move:
      input.PointerMove(event.finger, event.position);
      break;
    case ScriptedEvent::Type::Release:
      input.PointerUp(event.finger, event.position);
      break;
  }
}

void InputScript::Feed(Input& input, double time) {
  // One call catches up on everything due. With events at 0.5, 0.6 and 0.7, a time of 0.65 feeds
  // the first two and leaves next_ at 2. Passing an earlier time later on feeds nothing and does
  // not move the cursor back; that takes Rewind.
  for (; next_ < events_.size() && events_[next_].time <= time; ++next_) FeedEvent(input, events_[next_]);
}

}  // namespace engine
