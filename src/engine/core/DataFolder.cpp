#include "engine/core/DataFolder.h"

#include <cstdlib>

namespace engine {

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

}  // namespace engine
