/*
 * Reads and writes the asset fields of scene data: meshes, textures, fonts, materials and property
 * overrides. Meshes, textures and fonts are given by a text, which the readers check, resolve to a
 * path where it means a file, and load; writing gives back just the asset's name. Materials are
 * either inline objects or names of JSON files holding one, and both end in ReadMaterial, which
 * checks the shader before it fills in the properties. Failures come back through the ReadContext,
 * whose path guards tell which key was at fault.
 */
#include "engine/render/Assets.h"

#include "engine/core/JsonText.h"

#include "engine/render/MeshBuilders.h"
#include "engine/render/MeshIo.h"
#include "engine/scene/Template.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Shaders a material may name without having files for them; ReadMaterial looks for any other name
// under shaders/.
constexpr std::string_view kBuiltinShaders[] = {"ball", "membrane", "additive", "scroll", "lit", "toon", "unlit", "transparent", "water"};

// Without a template store in the context, the text is used as a path just as it stands.
fs::path ResolveAsset(const ReadContext& ctx, const std::string& text) {
  return ctx.templates ? ctx.templates->Resolve(text) : fs::path(text);
}

// `what` only words the error message. An empty string is refused here, so the loaders get a
// non-empty text.
Status ReadAssetText(const Json& j, std::string& text, ReadContext& ctx, const char* what) {
  if (!j.is_string() || j.get_ref<const std::string&>().empty())
    return ctx.Fail(std::string("expected a ") + what + " name (\"builtin:...\" or a file), got " + ReadContext::Describe(j));
  text = j.get<std::string>();
  return {};
}

// rfind with position 0 tests only the start of the text, so "builtin:" further along in a file
// name does not count.
Result<TextureRef> LoadTextureText(const std::string& text, const ReadContext& ctx) {
  if (text.rfind("builtin:", 0) == 0) return BuiltinTexture(text);
  return LoadTexture(ResolveAsset(ctx, text), text);
}

}  // namespace

bool IsBuiltinShader(std::string_view name) {
  for (std::string_view s : kBuiltinShaders)
    if (s == name) return true;
  return false;
}

// Null clears the reference. On failure `out` keeps its former mesh, because it is assigned only
// after loading has succeeded.
Status FieldCodec<MeshRef>::Read(const Json& j, MeshRef& out, ReadContext& ctx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (Status s = ReadAssetText(j, text, ctx, "mesh"); !s) return s;
  if (text.rfind("builtin:", 0) == 0) {
    Result<MeshRef> mesh = BuiltinMesh(text);
    if (!mesh) return ctx.Fail(mesh.error().message);
    out = *mesh;
    return {};
  }
  Result<Mesh> mesh = LoadGltfMesh(ResolveAsset(ctx, text), text);
  if (!mesh) return ctx.Fail("cannot load mesh: " + mesh.error().message);
  // Each read of a file makes its own Mesh; two fields that name the same file do not share one
  // through this code.
  out = std::make_shared<const Mesh>(std::move(*mesh));
  return {};
}

Json FieldCodec<MeshRef>::Write(const MeshRef& v, WriteContext&) { return v ? Json(v->name) : Json(nullptr); }

Status FieldCodec<TextureRef>::Read(const Json& j, TextureRef& out, ReadContext& ctx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (Status s = ReadAssetText(j, text, ctx, "texture"); !s) return s;
  Result<TextureRef> texture = LoadTextureText(text, ctx);
  if (!texture) return ctx.Fail("cannot load texture: " + texture.error().message);
  out = *texture;
  return {};
}

Json FieldCodec<TextureRef>::Write(const TextureRef& v, WriteContext&) { return v ? Json(v->name) : Json(nullptr); }

Status FieldCodec<FontRef>::Read(const Json& j, FontRef& out, ReadContext& ctx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (Status s = ReadAssetText(j, text, ctx, "font"); !s) return s;
  Result<FontRef> font = Font::Load(ResolveAsset(ctx, text), text);
  if (!font) return ctx.Fail("cannot load font: " + font.error().message);
  out = *font;
  return {};
}

Json FieldCodec<FontRef>::Write(const FontRef& v, WriteContext&) { return v ? Json(v->Name()) : Json(nullptr); }

// Accepts an inline object or a file name, and builds a new Material on each call. A file may
// itself contain just a file name, which the recursion follows.
Result<std::shared_ptr<Material>> ReadMaterial(const Json& j, ReadContext& ctx) {
  if (j.is_string()) {
    const std::string text = j.get<std::string>();
    Result<Json> doc = ReadJsonFile(ResolveAsset(ctx, text), text);
    if (!doc) return ctx.Fail("cannot load the material file: " + doc.error().message);
    // Errors inside the material file should name that file and a path from its own root, so a
    // copy of the context is changed and the caller's stays as it is.
    ReadContext inner = ctx;
    inner.file = text;
    inner.path.clear();
    return ReadMaterial(*doc, inner);
  }
  if (!j.is_object()) return ctx.Fail("expected a material {\"shader\": ..., properties} or a file name, got " + ReadContext::Describe(j));
  auto material = std::make_shared<Material>();
  auto shader = j.find("shader");
  if (shader == j.end() || !shader->is_string() || shader->get_ref<const std::string&>().empty())
    return ctx.Fail("a material needs \"shader\": a shader name");
  const std::string shaderName = shader->get<std::string>();
  if (!IsBuiltinShader(shaderName)) {
    // A shader of one's own needs both stages: "glow" requires shaders/glow.vert and
    // shaders/glow.frag.
    for (const char* ext : {".vert", ".frag"}) {
      const std::string file = "shaders/" + shaderName + ext;
      // With an error code is_regular_file does not throw; a path that cannot be queried counts as
      // missing.
      std::error_code ec;
      if (!fs::is_regular_file(ResolveAsset(ctx, file), ec)) {
        PathGuard guard(ctx, "shader");
        return ctx.Fail("unknown shader \"" + shaderName + "\": no builtin of that name and no file " + file);
      }
    }
  }
  material->SetShader(shaderName);
  // The JSON type picks the setter: a number is a float, an array of two a vector, other arrays
  // and strings a colour, an object a texture slot. Booleans and null are refused.
  for (const auto& [key, value] : j.items()) {
    if (key == "shader") continue;
    PathGuard guard(ctx, key);
    if (value.is_number()) {
      double v = 0;
      if (Status s = detail::ReadFloat(value, v, ctx); !s) return s.error();
      material->SetFloat(key, static_cast<float>(v));
    } else if (value.is_string() || value.is_array()) {
      Color c;
      // Pairs are taken out before the colour codec sees them: [2, 3] becomes (2, 3, 0, 0).
      if (value.is_array() && (value.size() == 2)) {
        glm::vec2 v;
        if (Status s = detail::ReadFloats(value, &v[0], 2, ctx); !s) return s.error();
        material->SetVector(key, {v, 0.0f, 0.0f});
        continue;
      }
      if (Status s = FieldCodec<Color>::Read(value, c, ctx); !s) return s.error();
      material->SetColor(key, c);
    } else if (value.is_object()) {
      // The three keys are independent and optional, so an object with only "scale" sets the
      // tiling and leaves the texture alone.
      for (const auto& [k, v] : value.items()) {
        PathGuard inner(ctx, k);
        if (k == "texture") {
          TextureRef texture;
          if (Status s = FieldCodec<TextureRef>::Read(v, texture, ctx); !s) return s.error();
          material->SetTexture(key, texture);
        } else if (k == "scale" || k == "offset") {
          glm::vec2 t;
          if (Status s = detail::ReadFloats(v, &t[0], 2, ctx); !s) return s.error();
          if (k == "scale") material->SetTextureScale(key, t);
          else material->SetTextureOffset(key, t);
        } else {
          return ctx.Fail("unknown key (a texture property has \"texture\", \"scale\" and \"offset\")");
        }
      }
    } else {
      return ctx.Fail("expected a number, a colour, a vector or a texture {\"texture\": ...}, got " + ReadContext::Describe(value));
    }
  }
  return material;
}

// Values go out as four numbers, so ReadMaterial takes them back through its colour branch, not as
// a number or a pair.
Json WriteMaterial(const Material& m) {
  Json out = Json::object();
  out["shader"] = m.Shader();
  for (const auto& [name, v] : m.Values()) out[name] = Json{v.x, v.y, v.z, v.w};
  // Textures come after the values: if a name is in both, the texture entry replaces the value.
  for (const auto& [name, slot] : m.Textures())
    out[name] = Json{{"texture", slot.texture ? Json(slot.texture->name) : Json(nullptr)},
                     {"scale", {slot.scale.x, slot.scale.y}},
                     {"offset", {slot.offset.x, slot.offset.y}}};
  return out;
}

Status FieldCodec<MaterialRef>::Read(const Json& j, MaterialRef& out, ReadContext& ctx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  Result<std::shared_ptr<Material>> material = ReadMaterial(j, ctx);
  if (!material) return material.error();
  out = std::move(*material);
  return {};
}

Status FieldCodec<OverrideBlock>::Read(const Json& j, OverrideBlock& out, ReadContext& ctx) {
  if (!j.is_object()) return ctx.Fail("expected an object of property values {\"_Color\": ...}, got " + ReadContext::Describe(j));
  // Cleared before reading, so the block holds only what the JSON lists and {} empties it. If a
  // later property fails, those read before it remain.
  out.Clear();
  for (const auto& [key, value] : j.items()) {
    PathGuard guard(ctx, key);
    if (value.is_number()) {
      double v = 0;
      if (Status s = detail::ReadFloat(value, v, ctx); !s) return s;
      out.SetFloat(key, static_cast<float>(v));
    } else if (value.is_array() && value.size() == 2) {
      glm::vec2 v;
      if (Status s = detail::ReadFloats(value, &v[0], 2, ctx); !s) return s;
      out.SetVector(key, {v, 0.0f, 0.0f});
    } else {
      // There is no texture branch as in ReadMaterial; whatever is neither a number nor a pair is
      // left to the colour codec to accept or refuse.
      Color c;
      if (Status s = FieldCodec<Color>::Read(value, c, ctx); !s) return s;
      out.SetColor(key, c);
    }
  }
  return {};
}

Json FieldCodec<OverrideBlock>::Write(const OverrideBlock& v, WriteContext&) {
  Json out = Json::object();
  for (const OverrideBlock::Entry& e : v.Entries()) out[e.name] = Json{e.value.x, e.value.y, e.value.z, e.value.w};
  return out;
}

// Writes the properties inline even if the material was read from a file; the file's name is not
// written.
Json FieldCodec<MaterialRef>::Write(const MaterialRef& v, WriteContext&) { return v ? WriteMaterial(*v) : Json(nullptr); }

}  // namespace engine
