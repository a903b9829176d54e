#pragma once
// The key-value preference store: a small JSON file in the user's data folder.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/Result.h"

namespace engine {

class Log;

/// Integer, float and string values by key, kept in one JSON object on disk.
///
/// Every change is written through at once, atomically (temporary file, flush,
/// rename), so a crash never leaves a half-written file and no reached level is
/// lost. A damaged or unreadable file is moved aside (to "<file>.damaged"), one
/// error line is logged and the store starts empty, so the defaults apply. A
/// write that fails logs one error line for a run of failures and the values
/// stay in memory.
///
/// In the browser build, in a page, the values live in the page's localStorage
/// under "gravflow/<file name>" instead (a damaged value is kept aside as
/// "gravflow/<file name>.damaged"); a full or refused storage logs one error
/// and the game plays on with the values in memory. Under node it keeps to files.
class PreferenceStore {
 public:
  /// Opens (or starts) the store kept in `file`. Errors go to `log`. An empty
  /// path keeps the values in memory only (runs that must not touch the
  /// player's file, such as starting at a chosen level).
  PreferenceStore(std::filesystem::path file, Log& log);

  /// The default file: "preferences.json" in the user's data folder.
  [[nodiscard]] static std::filesystem::path DefaultFile();

  [[nodiscard]] bool HasKey(std::string_view key) const;
  /// The value under `key`, or `fallback` when absent or of another type.
  [[nodiscard]] int GetInt(std::string_view key, int fallback = 0) const;
  [[nodiscard]] float GetFloat(std::string_view key, float fallback = 0.0f) const;
  [[nodiscard]] std::string GetString(std::string_view key, std::string_view fallback = {}) const;

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  void DeleteKey(std::string_view key);

  /// Writes the file (or the page's storage) now. Set* already do; this
  /// reports the outcome.
  Status Save();

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  void Load();
  /// Keeps what was stored aside (the file moved, or in a page a copy under
  /// "<key>.damaged") and logs `problem` once; the store starts empty.
  void SetAside(const std::string& problem, const std::string& text);
  void Changed();
  void Failed(const std::string& message);
  [[nodiscard]] std::string StorageKey() const;

  std::filesystem::path file_;
  Log& log_;
  nlohmann::json values_ = nlohmann::json::object();
  bool failing_ = false;
};

}  // namespace engine
