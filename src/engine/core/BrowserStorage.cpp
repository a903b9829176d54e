/*
 * Gives C++ callers the page's localStorage. Read, Write and Remove pass an operation name through
 * Call into a single JavaScript function, whose text answer carries the outcome in its first
 * character; Read and Write turn that into a value, nothing or an error.
 */
#include "engine/core/BrowserStorage.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <memory>

namespace engine::browser_storage {

namespace {

// Each call answers with a malloc'ed UTF-8 text: "=" + value, "-" for none,
// or "!" + the browser's reason for refusing.
EM_JS(char*, StorageCall, (const char* op, const char* key, const char* text), {
  const answer = (s) => {
    const size = lengthBytesUTF8(s) + 1;
    const out = _malloc(size);
    stringToUTF8(s, out, size);
    return out;
  };
  try {
    // Merely reaching localStorage can throw when the browser blocks it, so this stands inside the
    // try and the exception becomes a "!" answer.
    const storage = window.localStorage;
    const k = UTF8ToString(key);
    switch (UTF8ToString(op)) {
      case "get": {
        const value = storage.getItem(k);
        // The prefix keeps an empty value ("=") apart from a missing key ("-"), and a stored "-5"
        // travels as "=-5".
        return answer(value === null ? "-" : "=" + value);
      }
      case "set": storage.setItem(k, UTF8ToString(text)); return answer("-");
      default: storage.removeItem(k); return answer("-");
    }
  } catch (e) {
    return answer("!" + (e && e.name ? e.name + ": " : "") + (e && e.message ? e.message : String(e)));
  }
});

EM_JS(int, HasWindow, (), { return typeof window !== "undefined" ? 1 : 0; });

std::string Call(const char* op, const std::string& key, const std::string& text = {}) {
  // The caller owns the malloc'ed answer; it is freed after the text has been copied into the
  // returned string.
  std::unique_ptr<char, decltype(&std::free)> answer(StorageCall(op, key.c_str(), text.c_str()), &std::free);
  return answer ? std::string(answer.get()) : std::string("!no answer from the page");
}

}  // namespace

bool InPage() { return HasWindow() != 0; }

Result<std::optional<std::string>> Read(const std::string& key) {
  const std::string answer = Call("get", key);
  if (answer.starts_with('!')) return Error{"the browser refuses its storage (" + answer.substr(1) + ")"};
  if (answer.starts_with('=')) return std::optional<std::string>(answer.substr(1));
  return std::optional<std::string>();
}

Status Write(const std::string& key, const std::string& text) {
  const std::string answer = Call("set", key, text);
  if (answer.starts_with('!')) return Error{"the browser did not store it (" + answer.substr(1) + ")"};
  return {};
}

void Remove(const std::string& key) { (void)Call("remove", key); }

}  // namespace engine::browser_storage
