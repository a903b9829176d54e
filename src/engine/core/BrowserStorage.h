#pragma once
// The page's localStorage, for the browser build of the preference store
// (compiled into the WebAssembly build only). Values are text under text keys
// and outlive a reload or a closed tab.

#include <optional>
#include <string>

#include "engine/core/Result.h"

namespace engine::browser_storage {

/// True in a browser page (there is a window), false under node, where the
/// preference store keeps to files.
[[nodiscard]] bool InPage();
/// The text under `key`, nothing when there is none; an error when the
/// browser refuses its storage (disabled, or a private mode that forbids it).
[[nodiscard]] Result<std::optional<std::string>> Read(const std::string& key);
/// Stores `text` under `key`; an error naming the reason when the storage is
/// full or refused.
[[nodiscard]] Status Write(const std::string& key, const std::string& text);
/// Removes `key` (nothing when it is absent or the storage is refused).
void Remove(const std::string& key);

}  // namespace engine::browser_storage
