#pragma once
// How render assets are written in scene and template files, and loaded.
//
//   "mesh": "builtin:sphere"              a procedural mesh (see BuiltinMesh)
//   "mesh": "meshes/membrane.gltf"        a glTF file under the asset root
//   "texture": "textures/flow.png"        an image file, or "builtin:chevrons"
//   "font": "fonts/DejaVuSans-Bold.ttf"   a TrueType file; null = the renderer's default
//   "material": {"shader": "ball", "_Color": "#FFD23F", "_Blend": 1,
//                "_MainTex": {"texture": "builtin:chevrons", "scale": [4, 1], "offset": [0, 0]}}
//   "material": "materials/ball.json"     the same object in its own file
//   "overrides": {"_Color": "#3A86FF", "_Blend": 0}   a renderer's override block
//
// Material values: a number is a float; "#RRGGBB(AA)" or a list of 3 or 4
// numbers is a colour or vector; an object with "texture" is a texture slot.
// Assets load when the file is read, so a missing or broken file is an error
// naming it (and the JSON path) before anything runs. Loaded assets are
// immutable and shared by every copy of the template that names them.

#include <memory>

#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Texture.h"
#include "engine/scene/Fields.h"

namespace engine {

/// The shaders the renderer brings; other names are looked up as
/// shaders/NAME.vert and shaders/NAME.frag under the asset root.
[[nodiscard]] bool IsBuiltinShader(std::string_view name);

/// Reads a material description (object or file name) as the loader does.
[[nodiscard]] Result<std::shared_ptr<Material>> ReadMaterial(const Json& j, ReadContext& ctx);
/// Writes a material as an inline object.
[[nodiscard]] Json WriteMaterial(const Material& m);

template <>
struct FieldCodec<MeshRef> {
  static Status Read(const Json& j, MeshRef& out, ReadContext& ctx);
  static Json Write(const MeshRef& v, WriteContext&);
  static void Copy(MeshRef& to, const MeshRef& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<TextureRef> {
  static Status Read(const Json& j, TextureRef& out, ReadContext& ctx);
  static Json Write(const TextureRef& v, WriteContext&);
  static void Copy(TextureRef& to, const TextureRef& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<FontRef> {
  static Status Read(const Json& j, FontRef& out, ReadContext& ctx);
  static Json Write(const FontRef& v, WriteContext&);
  static void Copy(FontRef& to, const FontRef& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<MaterialRef> {
  static Status Read(const Json& j, MaterialRef& out, ReadContext& ctx);
  static Json Write(const MaterialRef& v, WriteContext&);
  static void Copy(MaterialRef& to, const MaterialRef& from, const CloneMap&) { to = from; }
};

/// {"_Color": "#FFD23F", "_Blend": 1, "_MainTex_ST": [1, 1, 0, 0]}: numbers are
/// floats, colours and lists of 2 to 4 numbers vectors.
template <>
struct FieldCodec<OverrideBlock> {
  static Status Read(const Json& j, OverrideBlock& out, ReadContext& ctx);
  static Json Write(const OverrideBlock& v, WriteContext&);
  static void Copy(OverrideBlock& to, const OverrideBlock& from, const CloneMap&) { to = from; }
};

template <>
struct EnumNames<TextAlign> {
  static constexpr std::pair<TextAlign, std::string_view> values[] = {
      {TextAlign::Left, "left"}, {TextAlign::Center, "center"}, {TextAlign::Right, "right"}};
};
template <>
struct EnumNames<TextVAlign> {
  static constexpr std::pair<TextVAlign, std::string_view> values[] = {
      {TextVAlign::Top, "top"}, {TextVAlign::Middle, "middle"}, {TextVAlign::Bottom, "bottom"}};
};

}  // namespace engine
