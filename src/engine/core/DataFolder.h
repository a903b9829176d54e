#pragma once
// Where gravflow keeps the user's files (preferences, analytics lines).

#include <filesystem>

namespace engine {

/// The user's data folder: $GRAVFLOW_DATA_DIR when set (tests point it at a
/// temporary folder), else $XDG_DATA_HOME/gravflow, else ~/.local/share/gravflow,
/// else ./gravflow-data when there is no home. The folder is not created here.
[[nodiscard]] std::filesystem::path UserDataFolder();

}  // namespace engine
