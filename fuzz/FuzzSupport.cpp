/*
 * Holds what fuzz targets share: the target list, scratch files, a silent log, the component
 * registry and the asset root. The list, log and registry are function-local statics, built on
 * first call and then shared by the whole process. A failed property aborts, which the fuzzer sees
 * as a crash.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "FuzzTarget.h"
#include "engine/core/Log.h"
#include "engine/scene/Registry.h"
#include "game/GameComponents.h"
#include "metaball/scene/MetaballComponents.h"

namespace fuzz {

namespace fs = std::filesystem;

std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

// The process id keeps parallel fuzzers apart; within one process, equal names share a path.
ScratchFile::ScratchFile(std::string_view name)
    : path_(fs::temp_directory_path() / ("gravflow-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name))) {}

ScratchFile::~ScratchFile() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The stream is a temporary, so it is flushed and closed before the path is returned.
const fs::path& ScratchFile::Write(std::string_view bytes) const {
  std::error_code ec;
  fs::remove_all(path_, ec);  // a reader may have left a folder or a moved-aside file
  std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path_;
}

engine::Log& QuietLog() {
  static engine::Log log = [] {
    engine::Log quiet;
    quiet.SetSink([](engine::LogChannel, std::string_view) {});
    return quiet;
  }();
  return log;
}

const engine::ComponentRegistry& GameRegistry() {
  static const engine::ComponentRegistry registry = [] {
    engine::ComponentRegistry r;
    RegisterGameSceneComponents(r);
    metaball::RegisterMetaballComponents(r);
    return r;
  }();
  return registry;
}

fs::path Assets() { return fs::path(GRAVFLOW_SOURCE_DIR) / "assets"; }

void PropertyFailed(const char* what) {
  std::fprintf(stderr, "fuzz: property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
