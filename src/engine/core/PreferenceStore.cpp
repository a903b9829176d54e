#include "engine/core/PreferenceStore.h"

#include <optional>
#include <system_error>

#include "engine/core/DataFile.h"
#include "engine/core/DataFolder.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#if defined(__EMSCRIPTEN__)
#include "engine/core/BrowserStorage.h"
#endif

namespace engine {

namespace fs = std::filesystem;

namespace {

// In a browser page the values live in the page's localStorage under
// "gravflow/<file name>" instead of the file (which would vanish with the page).
#if defined(__EMSCRIPTEN__)
bool InPage() { return browser_storage::InPage(); }
#else
constexpr bool InPage() { return false; }
#endif

// A store holds a handful of values; anything bigger is no store of ours.
constexpr std::uintmax_t kMaxStoreBytes = std::uintmax_t{1} << 20;

/// The stored text, nothing when nothing is stored yet, or why it cannot be had.
struct Stored {
  std::optional<std::string> text;
  std::string problem;
};

Stored ReadFile(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};  // a first start
  Result<std::string> text = ReadDataFile(file, file.string(), kMaxStoreBytes);
  if (!text) return {std::nullopt, text.error().message};
  return {std::move(*text), {}};
}

}  // namespace

PreferenceStore::PreferenceStore(fs::path file, Log& log) : file_(std::move(file)), log_(log) { Load(); }

fs::path PreferenceStore::DefaultFile() { return UserDataFolder() / "preferences.json"; }

std::string PreferenceStore::StorageKey() const { return "gravflow/" + file_.filename().string(); }

void PreferenceStore::Load() {
  if (file_.empty()) return;
  Stored stored;
#if defined(__EMSCRIPTEN__)
  if (InPage()) {
    Result<std::optional<std::string>> read = browser_storage::Read(StorageKey());
    if (!read) return Failed("preferences: " + read.error().message + "; the reached level is kept until the page closes");
    stored.text = *read;
  }
#endif
  if (!InPage()) stored = ReadFile(file_);
  if (!stored.text && stored.problem.empty()) return;  // nothing stored yet
  // Something that is no file (a folder, a FIFO) or cannot be read is left where it
  // is: the values live in memory for this run.
  if (!stored.text) return log_.Error("preferences: " + stored.problem + "; using defaults");

  // The parser's message starts with the name it is given: none, to follow the file's.
  Result<nlohmann::json> parsed = ParseJson(*stored.text, "");
  if (parsed && parsed->is_object()) {
    values_ = std::move(*parsed);
    return;
  }
  SetAside(parsed ? "does not hold a JSON object" : parsed.error().message.substr(2), *stored.text);
}

void PreferenceStore::SetAside(const std::string& problem, [[maybe_unused]] const std::string& text) {
  std::string where;
#if defined(__EMSCRIPTEN__)
  if (InPage()) {
    const std::string key = StorageKey();
    if (browser_storage::Write(key + ".damaged", text)) where = "kept it as " + key + ".damaged";
    else where = "could not keep a copy";
    browser_storage::Remove(key);
    return log_.Error("preferences: the stored " + key + ": " + problem + "; " + where + "; using defaults");
  }
#endif
  std::error_code ec;
  fs::path aside = file_;
  aside += ".damaged";
  fs::rename(file_, aside, ec);
  where = ec ? "could not move it aside (" + ec.message() + ")" : "moved it to " + aside.string();
  log_.Error("preferences: " + file_.string() + ": " + problem + "; " + where + "; using defaults");
}

bool PreferenceStore::HasKey(std::string_view key) const { return values_.contains(key); }

int PreferenceStore::GetInt(std::string_view key, int fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

float PreferenceStore::GetFloat(std::string_view key, float fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_number() ? it->get<float>() : fallback;
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(key);
  return it != values_.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

void PreferenceStore::SetInt(std::string_view key, int value) {
  values_[std::string(key)] = value;
  Changed();
}

void PreferenceStore::SetFloat(std::string_view key, float value) {
  values_[std::string(key)] = value;
  Changed();
}

void PreferenceStore::SetString(std::string_view key, std::string_view value) {
  values_[std::string(key)] = std::string(value);
  Changed();
}

void PreferenceStore::DeleteKey(std::string_view key) {
  if (values_.erase(std::string(key)) > 0) Changed();
}

void PreferenceStore::Changed() {
  if (Status saved = Save(); !saved) Failed(saved.error().message);
  else failing_ = false;
}

void PreferenceStore::Failed(const std::string& message) {
  // One line for a run of failures (a full disk or storage would otherwise
  // log at every change); the values stay in memory and the game plays on.
  if (!failing_) log_.Error(message + " (further failures are not logged until a save works)");
  failing_ = true;
}

Status PreferenceStore::Save() {
  if (file_.empty()) return {};
#if defined(__EMSCRIPTEN__)
  if (InPage()) {
    if (Status s = browser_storage::Write(StorageKey(), values_.dump()); !s)
      return Error{"preferences: " + s.error().message + "; the reached level is kept until the page closes"};
    return {};
  }
#endif
  if (Status written = WriteFileAtomically(file_, values_.dump(2) + "\n"); !written)
    return Error{"preferences: " + written.error().message};
  return {};
}

}  // namespace engine
