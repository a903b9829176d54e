#include "engine/core/PreferenceStore.h"

#include <fstream>
#include <system_error>

#include "engine/core/DataFolder.h"
#include "engine/core/Log.h"

namespace engine {

namespace fs = std::filesystem;

PreferenceStore::PreferenceStore(fs::path file, Log& log) : file_(std::move(file)), log_(log) { Load(); }

fs::path PreferenceStore::DefaultFile() { return UserDataFolder() / "preferences.json"; }

void PreferenceStore::Load() {
  if (file_.empty()) return;
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;

  std::string problem;
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    problem = "cannot be read";
  } else {
    nlohmann::json parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
      problem = "is not valid JSON";
    else if (!parsed.is_object())
      problem = "does not hold a JSON object";
    else
      values_ = std::move(parsed);
  }
  if (problem.empty()) return;

  in.close();
  fs::path aside = file_;
  aside += ".damaged";
  fs::rename(file_, aside, ec);
  log_.Error("preferences: " + file_.string() + " " + problem + "; " +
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
