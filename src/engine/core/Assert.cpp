/*
 * Sends each failed check to one replaceable handler shared by the process, then aborts, so the
 * program survives only if the handler leaves another way, such as by throwing.
 */
#include "engine/core/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace engine {

static void DefaultHandler(const char* condition, const char* message, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, message, condition);
}

static AssertHandler handler = &DefaultHandler;

AssertHandler SetAssertHandler(AssertHandler next) {
  AssertHandler previous = handler;
  // Null never gets stored, so AssertFailed calls without testing.
  handler = next != nullptr ? next : &DefaultHandler;
  return previous;
}

void AssertFailed(const char* condition, const char* message, const char* file, int line) {
  handler(condition, message, file, line);
  std::abort();  // a handler that returns does not resume the broken code
}

}  // namespace engine
