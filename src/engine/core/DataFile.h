#pragma once
// Reading a whole data file (scene, template, script, preferences, mesh) into
// memory, refusing anything that is no plain file of a sensible size.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

/// Largest data file read whole: 256 MiB, well above any scene, mesh or grid
/// the game ships, and far below what a bad path (a device, a huge file) would
/// make the reader try to allocate.
inline constexpr std::uintmax_t kMaxDataFileBytes = std::uintmax_t{256} << 20;

/// The bytes of `path`, which must name a regular file of at most `maxBytes`.
/// A missing file, a name too long for the file system, a folder, a FIFO, a
/// socket or a device, a file above the limit and a failed read are refused
/// with a message starting with `shown` ("levels/a.json: is a folder, not a
/// file"). Never blocks on a FIFO: it is opened without waiting for a writer.
[[nodiscard]] Result<std::string> ReadDataFile(const std::filesystem::path& path, std::string_view shown,
                                              std::uintmax_t maxBytes = kMaxDataFileBytes);

}  // namespace engine
