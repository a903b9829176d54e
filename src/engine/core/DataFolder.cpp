/*
 * Resolves the user's folder from environment variables, and saves text through a sibling file
 * that takes the real name only once its bytes are on the disk.
 */
#include "engine/core/DataFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace engine {

// An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME instead of giving
// the relative path "gravflow".
static const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

std::filesystem::path UserDataFolder() {
  if (const char* dir = NonEmptyEnv("GRAVFLOW_DATA_DIR")) return dir;
  if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME")) return std::filesystem::path(xdg) / "gravflow";
  if (const char* home = NonEmptyEnv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / "gravflow";
  return "gravflow-data";
}

Status WriteFileAtomically(const std::filesystem::path& file, std::string_view text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  fs::path temp = file;
  temp += ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) return Error{"cannot write " + temp.string() + " (" + std::strerror(errno) + ")"};
  // The order matters: fflush hands stdio's buffer to the system, and only then can fsync push it
  // to the disk.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 &&
                       ::fsync(fileno(out)) == 0;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    fs::remove(temp, ec);
    return Error{"writing " + temp.string() + " failed"};
  }
  fs::rename(temp, file, ec);
  if (ec) {
    // The cause is copied first because the remove below overwrites `ec`.
    const std::string cause = ec.message();
    fs::remove(temp, ec);
    return Error{"cannot replace " + file.string() + ": " + cause};
  }
  return {};
}

}  // namespace engine
