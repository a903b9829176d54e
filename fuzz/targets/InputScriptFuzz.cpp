// An input script: read, then fed into an input as game time passes.

#include "FuzzTarget.h"
#include "FuzzSupport.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

// Replays a readable script in its own order, feeding one event time and starting a new frame per
// step.
GRAVFLOW_FUZZ_TARGET(input_script) {
  engine::Result<engine::InputScript> script = engine::InputScript::FromJson(fuzz::Text(data, size), "input.json");
  if (!script) return 0;
  const std::vector<engine::ScriptedEvent>& events = script->Events();
  // Equal times may stand side by side, so 0, 2, 2 passes and 2, 1 aborts.
  for (std::size_t i = 1; i < events.size(); ++i) FUZZ_CHECK(events[i - 1].time <= events[i].time);
  engine::Input input;
  input.SetScreenSize({540.0f, 960.0f});
  for (const engine::ScriptedEvent& event : events) {
    script->Feed(input, event.time);
    input.BeginFrame();
  }
  // The last feed used the latest time, so no event may remain.
  FUZZ_CHECK(script->Done());
  return 0;
}
