#pragma once
// Numbers read from text the same way on every platform and in every locale.

#include <string_view>

namespace engine {

/// Reads a whole text as one float ("1.5", "-2e3"): true and `out` set when the
/// text is a number with nothing around it and it fits in a float. The decimal
/// point is always '.', whatever the process locale.
[[nodiscard]] bool ParseFloat(std::string_view text, float& out);

}  // namespace engine
