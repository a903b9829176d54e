/*
 * Generates triangle meshes from a few size and count parameters. Each builder clamps its counts,
 * appends vertices and triangles to a local Mesh through the small helpers, and ends in Finish,
 * which turns the winding to match the normals, sets the name and computes the bounds. Round
 * shapes come from a profile revolved about y, whose collapsed pole triangles are removed before
 * Finish. BuiltinMesh maps fixed names to these builders and keeps each result in a map under a
 * mutex, so a name is built once and then shared.
 */
#include "engine/render/MeshBuilders.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

namespace engine {

namespace {

constexpr float kPi = glm::pi<float>();

/// Makes every triangle's winding agree with its vertex normals, so builders
/// can list corners in whatever order reads best.
void OrientToNormals(Mesh& mesh) {
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
    const glm::vec3 face = glm::cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
    const glm::vec3 normal = mesh.normals[a] + mesh.normals[b] + mesh.normals[c];
    // A negative dot product means the face points against its summed vertex normals; swapping the
    // last two corners reverses the cross product. A zero-area triangle gives zero and stays as it
    // is.
    if (glm::dot(face, normal) < 0.0f) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
  }
}

// Splits the quad along the a-c diagonal, so the corners must follow its outline. Either direction
// will do, since Finish settles the winding.
void Quad(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
}

// Appends to the three arrays together, which keeps them the same length and lets one index
// address all of them.
std::uint32_t Vertex(Mesh& m, glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
  m.positions.push_back(p);
  m.normals.push_back(n);
  m.uvs.push_back(uv);
  return static_cast<std::uint32_t>(m.positions.size() - 1);
}

Mesh Finish(Mesh m, std::string name) {
  OrientToNormals(m);
  m.name = std::move(name);
  m.RecalculateBounds();
  return m;
}

/// A surface of revolution about y from a profile of (radius, height, normal
/// radial part, normal y part) rows, bottom to top.
struct ProfileRow {
  // The pair nr, ny need not have unit length, because Revolve normalises it; v is the texture
  // coordinate shared by the whole row.
  float radius, y, nr, ny, v;
};
// Appends segments + 1 vertices per row. The last column lies on the first but has u = 1 instead
// of 0, so the texture does not run backwards across the seam.
void Revolve(Mesh& m, const std::vector<ProfileRow>& rows, int segments) {
  const std::uint32_t base = static_cast<std::uint32_t>(m.positions.size());
  for (const ProfileRow& row : rows)
    for (int s = 0; s <= segments; ++s) {
      const float a = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const glm::vec3 radial(std::cos(a), 0.0f, std::sin(a));
      Vertex(m, radial * row.radius + glm::vec3(0, row.y, 0), glm::normalize(radial * row.nr + glm::vec3(0, row.ny, 0)),
             {static_cast<float>(s) / static_cast<float>(segments), row.v});
    }
  const std::uint32_t stride = static_cast<std::uint32_t>(segments + 1);
  // Writing r + 1 < size instead of r < size - 1 keeps the unsigned comparison right for an empty
  // profile.
  for (std::uint32_t r = 0; r + 1 < rows.size(); ++r)
    for (std::uint32_t s = 0; s < stride - 1; ++s) {
      const std::uint32_t i = base + r * stride + s;
      Quad(m, i, i + 1, i + 1 + stride, i + stride);
    }
}

void Cap(Mesh& m, float radius, float y, float ny, int segments) {
  // The cap gets its own centre and rim vertices, because the side's rim vertices carry a
  // different normal. With 3 segments and centre 0 the rim is 1 to 4, and the fan is (0,1,2),
  // (0,2,3), (0,3,4).
  const std::uint32_t centre = Vertex(m, {0, y, 0}, {0, ny, 0}, {0.5f, 0.5f});
  for (int s = 0; s <= segments; ++s) {
    const float a = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
    Vertex(m, {std::cos(a) * radius, y, std::sin(a) * radius}, {0, ny, 0},
           {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
  }
  for (int s = 0; s < segments; ++s)
    m.indices.insert(m.indices.end(), {centre, centre + 1 + static_cast<std::uint32_t>(s), centre + 2 + static_cast<std::uint32_t>(s)});
}

}  // namespace

Mesh MakeBox(glm::vec3 size) {
  Mesh m;
  const glm::vec3 h = size * 0.5f;
  // Each face: normal axis, and the two in-plane axes.
  const int axes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f);
      n[axis] = sign;
      const int u = axes[axis][0], v = axes[axis][1];
      std::uint32_t corner[4];
      // The sign pairs go round the face: (-1,-1), (1,-1), (1,1), (-1,1), the outline order Quad
      // needs. Half extents scale them to positions, and (s + 1) / 2 maps them to uv 0 or 1.
      const float us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
      for (int k = 0; k < 4; ++k) {
        glm::vec3 p(0.0f);
        p[axis] = sign * h[axis];
        p[u] = us[k] * h[u];
        p[v] = vs[k] * h[v];
        corner[k] = Vertex(m, p, n, {(us[k] + 1) * 0.5f, (vs[k] + 1) * 0.5f});
      }
      Quad(m, corner[0], corner[1], corner[2], corner[3]);
    }
  return Finish(std::move(m), "box");
}

// Revolved profiles meet at the poles in triangles of zero area; dropping them
// keeps triangle counts honest. `scale` is the shape's size, for the tolerance.
static void DropDegenerateTriangles(Mesh& m, float scale) {
  std::vector<std::uint32_t> kept;
  kept.reserve(m.indices.size());
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const glm::vec3 face = glm::cross(m.positions[m.indices[t + 1]] - m.positions[m.indices[t]],
                                      m.positions[m.indices[t + 2]] - m.positions[m.indices[t]]);
    // The squared length of the cross product is four times the squared area. It is compared with
    // a small tolerance because cos of a rounded half pi is not exactly zero, so pole vertices do
    // not quite coincide.
    if (glm::dot(face, face) > 1e-14f * scale * scale)
      kept.insert(kept.end(), m.indices.begin() + t, m.indices.begin() + t + 3);
  }
  // Only indices are dropped; the vertices stay, so indices already handed out remain valid.
  m.indices = std::move(kept);
}

Mesh MakeSphere(float radius, int segments, int rings) {
  // Three segments are the fewest that enclose a volume, and two rings give both poles plus an
  // equator.
  segments = std::max(segments, 3);
  rings = std::max(rings, 2);
  Mesh m;
  std::vector<ProfileRow> rows;
  for (int r = 0; r <= rings; ++r) {
    // The angle runs from -pi/2 at the bottom pole to pi/2 at the top. With 24 segments and 16
    // rings the 768 triangles lose 24 at each pole, which leaves 720.
    const float phi = kPi * static_cast<float>(r) / static_cast<float>(rings) - kPi * 0.5f;
    rows.push_back({std::cos(phi) * radius, std::sin(phi) * radius, std::cos(phi), std::sin(phi),
                    static_cast<float>(r) / static_cast<float>(rings)});
  }
  Revolve(m, rows, segments);
  DropDegenerateTriangles(m, radius);
  return Finish(std::move(m), "sphere");
}

Mesh MakeCylinder(float radius, float height, int segments) {
  segments = std::max(segments, 3);
  Mesh m;
  const float h = height * 0.5f;
  // The side normals are horizontal and those of the caps vertical; separate vertices at the same
  // rim positions keep that edge hard.
  Revolve(m, {{radius, -h, 1, 0, 0}, {radius, h, 1, 0, 1}}, segments);
  Cap(m, radius, -h, -1, segments);
  Cap(m, radius, h, 1, segments);
  return Finish(std::move(m), "cylinder");
}

Mesh MakeCapsule(float radius, float height, int segments, int rings) {
  segments = std::max(segments, 3);
  rings = std::max(rings, 1);
  Mesh m;
  // Half the length of the straight wall: radius 0.5 and height 2 give 0.5. A height below two
  // radii gives 0, and the shape becomes a sphere of that radius.
  const float half = std::max(height * 0.5f - radius, 0.0f);
  std::vector<ProfileRow> rows;
  const float total = 2.0f * half + 2.0f * radius;
  // Texture v follows height, not row number, so the wall and the hemispheres share one scale.
  // With the default size y = 0.5 gives 1.5 / 2 = 0.75.
  auto vOf = [&](float y) { return total > 0 ? (y + half + radius) / total : 0.0f; };
  for (int r = 0; r <= rings; ++r) {  // bottom hemisphere
    const float phi = -kPi * 0.5f + kPi * 0.5f * static_cast<float>(r) / static_cast<float>(rings);
    const float y = -half + std::sin(phi) * radius;
    rows.push_back({std::cos(phi) * radius, y, std::cos(phi), std::sin(phi), vOf(y)});
  }
  // This loop repeats the equator at +half; the band between the two equator rows is the straight
  // wall. When half is 0 the band has no area and DropDegenerateTriangles removes it.
  for (int r = 0; r <= rings; ++r) {  // top hemisphere
    const float phi = kPi * 0.5f * static_cast<float>(r) / static_cast<float>(rings);
    const float y = half + std::sin(phi) * radius;
    rows.push_back({std::cos(phi) * radius, y, std::cos(phi), std::sin(phi), vOf(y)});
  }
  Revolve(m, rows, segments);
  DropDegenerateTriangles(m, radius);
  return Finish(std::move(m), "capsule");
}

Mesh MakePlaneGrid(glm::vec2 size, int cellsX, int cellsY) {
  cellsX = std::max(cellsX, 1);
  cellsY = std::max(cellsY, 1);
  Mesh m;
  // Vertices are stored row by row, so cell (x, y) starts at y * stride + x. An 8 by 8 grid has 81
  // vertices and 128 triangles.
  for (int y = 0; y <= cellsY; ++y)
    for (int x = 0; x <= cellsX; ++x) {
      const glm::vec2 uv(static_cast<float>(x) / static_cast<float>(cellsX), static_cast<float>(y) / static_cast<float>(cellsY));
      Vertex(m, {(uv.x - 0.5f) * size.x, (uv.y - 0.5f) * size.y, 0.0f}, {0, 0, -1}, uv);
    }
  const std::uint32_t stride = static_cast<std::uint32_t>(cellsX + 1);
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(cellsY); ++y)
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(cellsX); ++x) {
      const std::uint32_t i = y * stride + x;
      Quad(m, i, i + 1, i + 1 + stride, i + stride);
    }
  return Finish(std::move(m), "plane");
}

Mesh MakeStrip(float length, float width, int segments) {
  segments = std::max(segments, 1);
  Mesh m;
  const std::uint32_t stride = static_cast<std::uint32_t>(segments + 1);
  for (int row = 0; row < 2; ++row)  // row 0: top edge (z = +width/2), the animated one
    for (int s = 0; s <= segments; ++s) {
      const float u = static_cast<float>(s) / static_cast<float>(segments);
      // Texture u is measured in units of length, so a longer strip repeats the texture instead of
      // stretching it.
      Vertex(m, {(u - 0.5f) * length, 0.0f, row == 0 ? width * 0.5f : -width * 0.5f}, {0, 1, 0},
             {u * length, row == 0 ? 1.0f : 0.0f});
    }
  for (std::uint32_t s = 0; s < stride - 1; ++s) Quad(m, s, s + 1, s + 1 + stride, s + stride);
  return Finish(std::move(m), "strip");
}

Result<MeshRef> BuiltinMesh(std::string_view text) {
  struct Entry {
    const char* name;
    Mesh (*make)();
  };
  static const Entry kEntries[] = {
      {"builtin:box", [] { return MakeBox(); }},
      {"builtin:sphere", [] { return MakeSphere(); }},
      {"builtin:sphere-low", [] { return MakeSphere(0.5f, 12, 8); }},
      {"builtin:cylinder", [] { return MakeCylinder(); }},
      {"builtin:capsule", [] { return MakeCapsule(); }},
      {"builtin:plane", [] { return MakePlaneGrid(glm::vec2(1.0f), 8, 8); }},
      {"builtin:quad", [] { return MakePlaneGrid(); }},
      {"builtin:strip", [] { return MakeStrip(1.0f, 0.2f, 10); }},
  };
  // Builtins are immutable constants built once on first use; sharing one
  // object lets every renderer of a builtin share its GPU buffers and batch.
  static std::mutex mutex;
  // The transparent comparator lets find take the string_view without building a std::string.
  static std::map<std::string, MeshRef, std::less<>> made;
  // Held while the mesh is built as well, so two threads asking for the same new name get the same
  // object.
  std::lock_guard lock(mutex);
  if (auto it = made.find(text); it != made.end()) return it->second;
  std::string known;
  for (const Entry& e : kEntries) {
    if (text == e.name) {
      auto mesh = std::make_shared<Mesh>(e.make());
      mesh->name = e.name;
      // Replaces the general name set by Finish; "builtin:sphere" and "builtin:sphere-low" would
      // otherwise both be called "sphere".
      mesh->SetSourceKey(e.name);
      return made[e.name] = mesh;
    }
    if (!known.empty()) known += ", ";
    known += e.name;
  }
  return Error{"unknown builtin mesh \"" + std::string(text) + "\" (known: " + known + ")"};
}

}  // namespace engine
