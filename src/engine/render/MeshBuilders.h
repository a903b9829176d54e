#pragma once
// Procedural meshes. Every builder returns a mesh with positions, normals, uvs,
// indices (outward winding, see Mesh.h) and bounds.

#include <string_view>

#include "engine/core/Result.h"
#include "engine/render/Mesh.h"

namespace engine {

/// A box of `size` centred at the origin; 24 vertices, 12 triangles.
[[nodiscard]] Mesh MakeBox(glm::vec3 size = glm::vec3(1.0f));
/// A UV sphere of `radius`; `segments` around (>= 3), `rings` from pole to pole (>= 2).
[[nodiscard]] Mesh MakeSphere(float radius = 0.5f, int segments = 24, int rings = 16);
/// A capped cylinder along y, centred at the origin.
[[nodiscard]] Mesh MakeCylinder(float radius = 0.5f, float height = 1.0f, int segments = 24);
/// A capsule along y: total height `height` (>= 2 radius), centred at the origin.
[[nodiscard]] Mesh MakeCapsule(float radius = 0.5f, float height = 2.0f, int segments = 24, int rings = 8);
/// A grid in the x-y plane facing -z (towards the camera), `cellsX` by `cellsY` quads.
[[nodiscard]] Mesh MakePlaneGrid(glm::vec2 size = glm::vec2(1.0f), int cellsX = 1, int cellsY = 1);
/// A strip along local x from -length/2 to length/2, `segments` quads long and
/// `width` tall in local z (the height axis of a water surface), facing +y. The
/// first segments + 1 vertices are the top edge (z = +width/2), left to right.
[[nodiscard]] Mesh MakeStrip(float length = 1.0f, float width = 0.2f, int segments = 10);

/// A builtin mesh by its asset text: "builtin:box", "builtin:sphere",
/// "builtin:sphere-low" (12 x 8, for crowds), "builtin:cylinder", "builtin:capsule",
/// "builtin:plane", "builtin:quad" (a unit plane), "builtin:strip" (10 segments,
/// 11 top vertices). The same shared mesh is returned on every call.
[[nodiscard]] Result<MeshRef> BuiltinMesh(std::string_view text);

}  // namespace engine
