#pragma once
// Programmer errors: a broken invariant or a call the API forbids. Checked in
// every build; the handler (by default: print and abort) can be replaced, so
// tests can turn a failed check into a test failure.

namespace engine {

using AssertHandler = void (*)(const char* condition, const char* message, const char* file, int line);

/// Installs `handler` (nullptr restores the default); returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);

[[noreturn]] void AssertFailed(const char* condition, const char* message, const char* file, int line);

}  // namespace engine

#define ENGINE_ASSERT(condition, message) \
  ((condition) ? static_cast<void>(0) : ::engine::AssertFailed(#condition, message, __FILE__, __LINE__))
