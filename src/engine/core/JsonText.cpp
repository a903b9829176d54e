/*
 * Turns text into a JSON value in stages: a linear scan rejects NUL bytes and excessive nesting,
 * then nlohmann's parser runs and its exceptions become Error values. Reading a file takes the
 * same path after the bytes are loaded, so callers handle one kind of failure throughout.
 */
#include "engine/core/JsonText.h"

#include <optional>
#include <string>

#include "engine/core/DataFile.h"

namespace engine {

namespace {

std::string LineColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// One pass over the text before the parser sees it: brackets outside strings
// give the nesting depth (exact for well-formed JSON; anything else fails to
// parse anyway), and NUL bytes are found wherever they are.
std::optional<std::string> ShapeProblem(std::string_view text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return "malformed JSON: a NUL byte at " + LineColumn(text, i) + " (JSON text holds none)";
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets behind it stay uncounted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The 128th open bracket passes and the 129th is refused.
      if (++depth > kMaxJsonDepth)
        return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels at " + LineColumn(text, i);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

// The result is a view into `what`, so it is valid only as long as that message; ParseJson copies
// it before the exception goes away.
std::string_view JsonErrorText(const char* what) {
  std::string_view text(what);
  if (text.starts_with("[json.exception.")) {
    const std::size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return text;
}

Status CheckJsonText(std::string_view text, std::string_view shown) {
  if (std::optional<std::string> problem = ShapeProblem(text)) return Error{std::string(shown) + ": " + *problem};
  return {};
}

Result<nlohmann::json> ParseJson(std::string_view text, std::string_view shown) {
  if (Status s = CheckJsonText(text, shown); !s) return s.error();
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {  // parse errors and number overflow
    return Error{std::string(shown) + ": malformed JSON: " + std::string(JsonErrorText(e.what()))};
  }
}

Result<nlohmann::json> ReadJsonFile(const std::filesystem::path& path, std::string_view shown) {
  Result<std::string> text = ReadDataFile(path, shown);
  if (!text) return text.error();
  return ParseJson(*text, shown);
}

}  // namespace engine
