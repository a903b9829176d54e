#include "engine/core/PreferenceStore.h"

#include <system_error>

#include "engine/core/DataFolder.h"
#include "engine/core/DataFile.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"

namespace engine {

namespace fs = std::filesystem;

// A store holds a handful of values; anything bigger is no store of ours.
constexpr std::uintmax_t kMaxStoreBytes = std::uintmax_t{1} << 20;

PreferenceStore::PreferenceStore(fs::path file, Log& log) : file_(std::move(file)), log_(log) { Load(); }

fs::path PreferenceStore::DefaultFile() { return UserDataFolder() / "preferences.json"; }

void PreferenceStore::Load() {
  if (file_.empty()) return;
  std::error_code ec;
  if (fs::symlink_status(file_, ec).type() == fs::file_type::not_found) return;  // a first start

  // Something that is no file (a folder, a FIFO) or cannot be read is left
  // where it is: the values live in memory for this run.
  Result<std::string> text = ReadDataFile(file_, file_.string(), kMaxStoreBytes);
  if (!text) {
    log_.Error("preferences: " + text.error().message + "; using defaults");
    return;
  }
  Result<nlohmann::json> parsed = ParseJson(*text, file_.string());
  if (parsed && parsed->is_object()) {
    values_ = std::move(*parsed);
    return;
  }
  const std::string problem = parsed ? file_.string() + ": does not hold a JSON object" : parsed.error().message;
  fs::path aside = file_;
  aside += ".damaged";
  fs::rename(file_, aside, ec);
  log_.Error("preferences: " + problem + "; " +
             (ec ? "could not move it aside (" + ec.message() + ")" : "moved it to " + aside.string()) +
             "; using defaults");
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
  if (Status saved = Save(); !saved) log_.Error(saved.error().message);
}

Status PreferenceStore::Save() {
  if (file_.empty()) return {};
  if (Status written = WriteFileAtomically(file_, values_.dump(2) + "\n"); !written)
    return Error{"preferences: " + written.error().message};
  return {};
}

}  // namespace engine
