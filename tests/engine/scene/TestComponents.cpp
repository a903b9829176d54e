/*
 * Holds the journal and the component registry as function-local statics, built on first use and
 * shared by all tests.
 */
#include "TestComponents.h"

namespace test {

std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

const engine::ComponentRegistry& Registry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    r.Register<Recorder>("Recorder");
    // Lower orders run first, so Early's creation hook precedes Late's.
    r.Register<Early>("Early", {.executionOrder = -100});
    r.Register<Late>("Late", {.executionOrder = 100});
    r.Register<Linker>("Linker");
    r.Register<NeedsTarget>("NeedsTarget");
    return r;
  }();
  return registry;
}

}  // namespace test
