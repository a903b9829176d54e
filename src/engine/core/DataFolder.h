#pragma once
// Where gravflow keeps the user's files (preferences, analytics lines).

#include <filesystem>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

/// The user's data folder: $GRAVFLOW_DATA_DIR when set (tests point it at a
/// temporary folder), else $XDG_DATA_HOME/gravflow, else ~/.local/share/gravflow,
/// else ./gravflow-data when there is no home. The folder is not created here.
[[nodiscard]] std::filesystem::path UserDataFolder();

/// Replaces `file` with `text` atomically: writes "<file>.tmp", flushes it to the disk,
/// then renames it over `file`, so a crash leaves the old file or the new one, never a
/// part of either. Creates the parent folders. On failure the temporary file is removed,
/// `file` is as it was and the error names the file and the cause.
Status WriteFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace engine
