#include "engine/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace engine {

bool ParseFloat(std::string_view text, float& out) {
  if (text.empty() || text.front() == '+' || std::isspace(static_cast<unsigned char>(text.front())))
    return false;
  float value = 0.0f;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
#else
  // Standard libraries without float from_chars (the browser build's): a stream in
  // the classic locale reads the same grammar for decimal numbers.
  std::istringstream stream{std::string(text)};
  stream.imbue(std::locale::classic());
  stream >> value;
  if (stream.fail() || stream.peek() != std::char_traits<char>::eof()) return false;
#endif
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

}  // namespace engine
