/*
 * Tests scripted input from JSON text to the touches a game sees. Loading or parsing yields a
 * Result that holds either a script or an error message; a good script then feeds its events into
 * an Input as time advances. The tests play a recorded drag frame by frame, then pin down the
 * wording of the refusals, since a script's author has just that message to find the faulty event
 * and field.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

namespace engine {
namespace {

const std::string kDrag = std::string(GRAVFLOW_TEST_DATA_DIR) + "/drag.json";

TEST(InputScript, FeedsEventsAsGameTimePasses) {
  Result<InputScript> loaded = InputScript::Load(kDrag);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // A reference into the Result, so loaded has to outlive it.
  InputScript& script = *loaded;
  ASSERT_EQ(script.Events().size(), 5u);
  EXPECT_EQ(script.Events()[0].finger, 0);  // finger defaults to 0
  EXPECT_EQ(script.Events()[1].position, glm::vec2(270.0f, 560.5f));

  Input input;
  // Feed comes before BeginFrame because queued events become visible when the frame begins; the
  // other way round, each would show up one frame late.
  auto frame = [&](double time) {
    script.Feed(input, time);
    input.BeginFrame();
  };
  frame(0.45);
  EXPECT_EQ(input.TouchCount(), 0);
  frame(0.5);  // t ≤ time is due
  EXPECT_TRUE(input.PointerPressed());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(270.0f, 480.0f));
  // The same time again: the press lasts a single frame, while the finger stays down and remains
  // in the touch list.
  frame(0.5);  // nothing is delivered twice
  EXPECT_FALSE(input.PointerPressed());
  EXPECT_EQ(input.TouchCount(), 1);

  // This step covers both a move of finger 0 and a press of finger 1. The pointer follows the
  // finger that was down first.
  frame(0.65);
  EXPECT_EQ(input.TouchCount(), 2);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(input.GetTouch(1).phase, TouchPhase::Began);
  EXPECT_EQ(input.GetTouch(1).fingerId, 1);
  EXPECT_FLOAT_EQ(input.PointerPosition().y, 560.5f);

  frame(10.0);  // a long frame delivers everything left, in order
  EXPECT_TRUE(input.PointerReleased());
  EXPECT_EQ(input.PointerPosition(), glm::vec2(270.0f, 600.0f));
  EXPECT_TRUE(script.Done());

  // Rewinding makes the events pending again, so the script can be played once more.
  script.Rewind();
  EXPECT_FALSE(script.Done());
}

struct BadScript {
  const char* json;
  const char* message;
};

TEST(InputScript, RefusesBadScriptsWithAMessageNamingIndexAndField) {
  // Most cases carry a single fault, so the message can be tied to it. The "tap" case puts its
  // fault at index 3 to show that the index is really counted, and the last case presses finger 2
  // but releases the default finger 0, which shows that down and up are tracked per finger.
  const BadScript cases[] = {
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2}, )",
       "input.json: malformed JSON: parse error at line 1"},
      {R"([1e999])", "input.json: malformed JSON: number overflow"},
      {R"({"t": 0})", "input.json: expected a list of events, got object"},
      {R"([[]])", "input.json: [0]: expected an event object, got array"},
      {R"([{"type": "press", "x": 1, "y": 2}])", "input.json: [0].t: missing (required)"},
      {R"([{"t": "soon", "type": "press", "x": 1, "y": 2}])",
       R"(input.json: [0].t: expected a number, got "soon")"},
      {R"([{"t": -1, "type": "press", "x": 1, "y": 2}])",
       "input.json: [0].t: expected a time ≥ 0, got -1"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2}, {"t": 1, "type": "move", "x": 1, "y": 2},
          {"t": 2, "type": "move", "x": 1, "y": 2}, {"t": 3, "type": "tap", "x": 1, "y": 2}])",
       R"(input.json: [3].type: expected one of "press", "move", "release", got "tap")"},
      {R"([{"t": 0, "type": 4, "x": 1, "y": 2}])",
       R"(input.json: [0].type: expected one of "press", "move", "release", got 4)"},
      {R"([{"t": 0, "type": "press", "y": 2}])", "input.json: [0].x: missing (required)"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": null}])",
       "input.json: [0].y: expected a number, got null"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2, "finger": 1.5}])",
       "input.json: [0].finger: expected an integer ≥ 0, got 1.5"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2, "finger": -1}])",
       "input.json: [0].finger: expected an integer ≥ 0, got -1"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2, "z": 3}])",
       "input.json: [0].z: unknown field (expected t, type, x, y, finger)"},
      {R"([{"t": 0.6, "type": "press", "x": 1, "y": 2}, {"t": 0.4, "type": "release", "x": 1, "y": 2}])",
       "input.json: [1].t: events must be in time order, got 0.4 after 0.6"},
      {R"([{"t": 0, "type": "move", "x": 1, "y": 2}])",
       R"(input.json: [0].type: "move" of finger 0, which is not down)"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2}, {"t": 0, "type": "press", "x": 1, "y": 2}])",
       R"(input.json: [1].type: "press" of finger 0, which is already down)"},
      {R"([{"t": 0, "type": "press", "x": 1, "y": 2, "finger": 2},
           {"t": 1, "type": "release", "x": 1, "y": 2}])",
       R"(input.json: [1].type: "release" of finger 0, which is not down)"},
  };
  for (const BadScript& c : cases) {
    Result<InputScript> script = InputScript::FromJson(c.json, "input.json");
    ASSERT_FALSE(script.ok()) << c.json;
    // rfind with position 0 can match only at the start, so this is a prefix test. It leaves room
    // for the parser's own details after the expected text.
    EXPECT_EQ(script.error().message.rfind(c.message, 0), 0u)
        << "got:      " << script.error().message << "\nexpected: " << c.message;
  }
}

TEST(InputScript, RefusesWhatWouldOverflowTheStackOrHideBehindANulByte) {
  // A field nested 5,000 deep used to overflow the stack while its message printed it.
  const std::string press = R"([{"t": 0, "type": "press", "x": )";
  // This prefix is 32 characters long and opens two levels, the list and the event. In the first
  // case the 127th added bracket opens level 129, one over the limit, at column 32 + 127 = 159. In
  // the second, 11 more characters end the list at column 43, so the NUL is at column 44.
  const struct {
    // A std::string, unlike the const char* in BadScript, carries the embedded NUL and the junk
    // after it through to the parser.
    std::string json;
    const char* message;
  } cases[] = {
      {press + std::string(5000, '[') + std::string(5000, ']') + R"(, "y": 2}])",
       "input.json: JSON nested deeper than 128 levels at line 1, column 159"},
      {press + "1, \"y\": 2}]" + std::string(1, '\0') + "junk",
       "input.json: malformed JSON: a NUL byte at line 1, column 44 (JSON text holds none)"},
  };
  for (const auto& c : cases) {
    Result<InputScript> script = InputScript::FromJson(c.json, "input.json");
    ASSERT_FALSE(script.ok()) << c.message;
    // Compared whole, not by prefix, so the level limit and the columns are fixed as well.
    EXPECT_EQ(script.error().message, c.message);
  }
}

TEST(InputScript, MissingFileNamesThePath) {
  Result<InputScript> script = InputScript::Load("/nonexistent/input.json");
  ASSERT_FALSE(script.ok());
  // The prefix stops before any reason the system may add.
  EXPECT_EQ(script.error().message.rfind("/nonexistent/input.json: cannot open the file", 0), 0u)
      << script.error().message;
}

TEST(InputScript, EmptyListIsAValidScript) {
  Result<InputScript> script = InputScript::FromJson("[]");
  ASSERT_TRUE(script.ok());
  // With no events to deliver, the script is done before the first Feed.
  EXPECT_TRUE(script->Done());
}

}  // namespace
}  // namespace engine
