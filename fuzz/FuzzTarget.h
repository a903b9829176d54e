#pragma once
// One fuzz target per parser a user or designer feeds. A target is a function of one
// input that must return 0 and must not crash, hang or trip a sanitizer, whatever the
// bytes; it may check properties of what it read and abort when they fail.
//
//   GRAVFLOW_FUZZ_TARGET(vector_text) {
//     const std::string_view text = fuzz::Text(data, size);
//     ...
//     return 0;
//   }
//
// Built with GRAVFLOW_FUZZ_ENGINE (clang, scripts/fuzz), the file becomes a libFuzzer
// program of its own. Built without it (the test build), the target joins the table that
// the corpus replay test runs over every kept input.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  ///< also the name of its folder below fuzz/corpus
  TargetFunction run;
};

/// The targets linked into this program, in no particular order.
[[nodiscard]] std::vector<Target>& Targets();

/// Adds a target to Targets() at static initialisation.
struct Registration {
  Registration(const char* name, TargetFunction run) { Targets().push_back({name, run}); }
};

[[nodiscard]] inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz

#ifdef GRAVFLOW_FUZZ_ENGINE
#define GRAVFLOW_FUZZ_TARGET(name)                                                            \
  static int FuzzOneInput(const std::uint8_t* data, std::size_t size);                         \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {          \
    return FuzzOneInput(data, size);                                                           \
  }                                                                                            \
  static int FuzzOneInput(const std::uint8_t* data, std::size_t size)
#else
#define GRAVFLOW_FUZZ_TARGET(name)                                                            \
  static int FuzzOneInput(const std::uint8_t* data, std::size_t size);                         \
  static const fuzz::Registration kFuzzRegistration(#name, &FuzzOneInput);                     \
  static int FuzzOneInput(const std::uint8_t* data, std::size_t size)
#endif
