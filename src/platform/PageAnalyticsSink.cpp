/*
 * Passes analytics events from WebAssembly to JavaScript as JSON text; an exception in the page's
 * hook comes back as a C string, which Write logs once per run of failures.
 */
#include "platform/PageAnalyticsSink.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/Log.h"

namespace platform {

namespace {

// Null when the event reached the hook or the console, else the malloc'ed reason.
EM_JS(char*, SendToPage, (const char* json), {
  const text = UTF8ToString(json);
  const hook = typeof window !== "undefined" ? window["gravflowAnalytics"] : undefined;
  if (typeof hook !== "function") {
    console.log("analytics: " + text);
    return 0;
  }
  try {
    hook(JSON.parse(text));
    return 0;
  } catch (e) {
    const reason = "the page's gravflowAnalytics hook failed: " + (e && e.message ? e.message : String(e));
    // UTF-8 length in bytes plus one for the terminating zero.
    const size = lengthBytesUTF8(reason) + 1;
    const out = _malloc(size);
    stringToUTF8(reason, out, size);
    return out;
  }
});

}  // namespace

void PageAnalyticsSink::Write(const AnalyticsEvent& event) {
  // Takes over the buffer from _malloc, so it is freed on both paths; null means success.
  std::unique_ptr<char, decltype(&std::free)> problem(SendToPage(EventJson(event).c_str()), &std::free);
  if (!problem) {
    failing_ = false;
    return;
  }
  if (!failing_) log_.Error("analytics: " + std::string(problem.get()) + "; the game carries on");
  failing_ = true;
}

}  // namespace platform
