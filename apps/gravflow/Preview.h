#pragma once
// `gravflow levels preview N -o FILE.png`: a level's whole course, top to
// bottom, in one tall picture for designers.

#include <filesystem>

namespace engine {
class ComponentRegistry;
class Log;
}  // namespace engine

namespace gravflow {

/// Renders level `level` (one-based, as the game selects it) offscreen as the
/// player sees it before the first touch, without the screens on top: screen
/// after screen of the course at the game's framing (`width` pixels across),
/// stacked from the top of the course to its bottom. Returns 0, or 1 with an
/// error line (no GL context, a level that does not load, a file that cannot
/// be written).
int PreviewLevel(int level, const std::filesystem::path& output, int width,
                 const engine::ComponentRegistry& registry, engine::Log& log);

}  // namespace gravflow
