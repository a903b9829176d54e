#pragma once
// What the fuzz targets share: a scratch file for parsers that read paths, a log that
// keeps quiet, the game's component registry and the asset folder.

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace engine {
class ComponentRegistry;
class Log;
}  // namespace engine

namespace fuzz {

/// A file of this process below the temporary folder, rewritten for each input.
class ScratchFile {
 public:
  /// `name` ends the file's name (its extension matters to some readers).
  explicit ScratchFile(std::string_view name);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  /// Replaces the file's content with `bytes` and returns its path.
  const std::filesystem::path& Write(std::string_view bytes) const;
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A log whose lines go nowhere (a bad input's message is the expected outcome).
[[nodiscard]] engine::Log& QuietLog();

/// Every component a scene file of the game or of the mesh library may use.
[[nodiscard]] const engine::ComponentRegistry& GameRegistry();

/// The shipped assets, so that inputs can name real templates, meshes and shaders.
[[nodiscard]] std::filesystem::path Assets();

/// Stops the run with a message when a property of a read input fails (a fuzzer reports
/// the abort as a crash with the input that caused it).
[[noreturn]] void PropertyFailed(const char* what);

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::PropertyFailed(#condition))
