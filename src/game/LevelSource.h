#pragma once
// The compact source of a level, and `gravflow levels build`, which turns it
// into the level template the game loads.
//
//   {"name": "Level05",
//    "about": "What the level teaches, for designers.",
//    "hint": "WAIT FOR THE CURRENT",            one line on the start screen (optional)
//    "targets": [10, 18],                       each elastic gate's, in order, then the pipe's
//    "camera": -3,                              the camera's start height (optional, -3)
//    "parts": [
//      {"water": [0, 6.2, 1.8]},                x, width, depth; the surface is at y 0;
//                                               "top" (2.2), "bottom" (-depth): how far
//                                               its volume reaches
//      {"balls": [-2.4, 2.4, 8]},               a row of level balls from x to x (y 0.2)
//      {"box": [0, 2.35, 6.7, 0.3], "tone": "lid"},   centre, size; "angle" in degrees
//      {"wall": [-3.1, -1.2, -1.1, -2.4]},      from (x, y) to (x, y); "thick" (0.25)
//      {"plus": [x, y, 5]}, {"minus": [x, y, 10]}, {"times": [x, y, 3, 8]},
//                                               gates: count, or factor and count;
//                                               "path": [dx, dy], "period": s to sweep
//      {"membrane": [x, y]}, {"pipe": [x, y]},
//      {"flow": [x, y, w, h], "push": "right"},  a flow strip pushing right or left
//      {"megaflow": [x, y, w, h], "force": [fx, fy]},
//      {"rotator": [x, y], "speed": 60},
//      {"mover": [x, y, w, h], "path": [dx, dy], "period": 4}]}
//
// Every part may carry a "name"; otherwise parts are named by kind and order
// (Wall3, Plus1). Positions are world metres, x to the right, y up.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Result.h"

namespace engine {
class Log;
}

/// The level template for `source` (the parsed file; `sourceName` starts
/// every message), its part lists still empty. Unknown keys and kinds, wrong
/// counts of numbers, values that are not finite, targets that do not match
/// the elastic gates and the like fail with a message naming the part (its
/// index and kind) and the field.
[[nodiscard]] engine::Result<nlohmann::json> BuildLevelTemplate(const nlohmann::json& source,
                                                                std::string_view sourceName);

/// Builds the source file `source` into `target` (both relative to
/// `assetRoot` or absolute) and fills its part lists (as `levels bake` does).
[[nodiscard]] engine::Status BuildLevelFile(const std::filesystem::path& source,
                                            const std::filesystem::path& target,
                                            const std::filesystem::path& assetRoot, engine::Log& log);

/// Where the shipped level sources live, under the asset root, and where a
/// source's level file goes: levels/source/NAME.json → levels/NAME.json.
inline constexpr const char* kLevelSourceFolder = "levels/source";
[[nodiscard]] std::filesystem::path LevelFileOf(const std::filesystem::path& source);
