#pragma once
// Reading JSON data (scenes, templates, levels, input scripts, preferences,
// mesh tool inputs) with the limits every reader shares.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/Result.h"

namespace engine {

/// Deepest nesting of arrays and objects a JSON data file may have. The
/// shipped files reach 16; the limit keeps every recursive walk over a
/// document (the loaders, the message printers) far from the end of the stack.
inline constexpr int kMaxJsonDepth = 128;

/// `text` as one JSON value. Refuses, with a message that starts with `shown`
/// and gives the line and column: malformed JSON (the parser's words, such as
/// "malformed JSON: parse error at line 1, column 3: ..."), a NUL byte
/// anywhere (the parser would stop there and ignore the rest), and arrays and
/// objects nested deeper than kMaxJsonDepth.
[[nodiscard]] Result<nlohmann::json> ParseJson(std::string_view text, std::string_view shown);

/// The checks of ParseJson that come before parsing (no NUL byte, nesting at most
/// kMaxJsonDepth), for JSON that another library parses (a glTF file's).
[[nodiscard]] Status CheckJsonText(std::string_view text, std::string_view shown);

/// ReadDataFile and ParseJson of the file at `path`.
[[nodiscard]] Result<nlohmann::json> ReadJsonFile(const std::filesystem::path& path, std::string_view shown);

/// An exception message of the JSON library without its "[json.exception.x.n] " tag,
/// which says nothing to the person who wrote the file.
[[nodiscard]] std::string_view JsonErrorText(const char* what);

}  // namespace engine
