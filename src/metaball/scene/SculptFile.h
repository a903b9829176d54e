#pragma once
// The sculpt file: the strokes of an IncrementalModeling's history as JSON, so a sculpt can
// be saved, loaded and built again (in the game or by `metaball-mesh scene --history`).
//
//   {"sculpt": 1,
//    "start": [stroke, ...],            the floor of the history (the start shape)
//    "steps": [[stroke, ...], ...]}     the undo steps, oldest first
//
// A stroke, one per line when written:
//
//   {"shape": "sphere", "position": [x, y, z], "sphereRadius": r, "fadeRadius": f, "powerScale": p}
//   {"shape": "box", "invTransform": [16 numbers], "boxExtents": [x, y, z], "fadeRadius": f, "powerScale": p}
//
// `position` is the brush's centre in the surface's space, for a brush that is only moved;
// any other brush gives `invTransform` instead (surface space to brush space, column by
// column). `powerScale` adds power where positive and removes it where negative; a
// `fadeRadius` of 0 or less is a hard edge. Numbers are written so they read back as the
// same floats, so a loaded sculpt rebuilds the same grid bit for bit.
//
// Reading is strict: an unknown key, a missing or mistyped value, a number outside float
// range, a stroke that IncrementalModeling::Brush::Check refuses, a NUL byte or other bytes
// after the JSON, or another format version is an error naming the file, the JSON path and
// what was expected.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/Result.h"
#include "metaball/scene/MetaballComponents.h"

namespace metaball {

/// Format version written and read.
inline constexpr int kSculptFileVersion = 1;
/// Largest sculpt file read: 32 MiB (about 300,000 strokes).
inline constexpr std::uintmax_t kMaxSculptFileBytes = 32u << 20;

/// The text of the sculpt file of `history`.
[[nodiscard]] std::string SculptFileText(const SculptHistory& history);
/// Reads a sculpt file's text; messages start with `source`.
[[nodiscard]] engine::Result<SculptHistory> ReadSculptFile(std::string_view text, std::string_view source);
/// Reads the sculpt file at `path` (a regular file of at most kMaxSculptFileBytes).
[[nodiscard]] engine::Result<SculptHistory> LoadSculptFile(const std::filesystem::path& path);
/// Writes the sculpt file of `history` to `path` atomically: when writing fails the file
/// that was there stays whole.
[[nodiscard]] engine::Status SaveSculptFile(const SculptHistory& history, const std::filesystem::path& path);

}  // namespace metaball
