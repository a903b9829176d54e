/*
 * Converts field values between JSON and C++ and maps pointers from a source tree to its clone.
 * Reading follows one pattern: a codec checks the JSON shape, stores the value, and reports
 * problems through ReadContext::Fail, which adds the file and the JSON path that PathGuard objects
 * maintain. Object, transform and component references are not resolved while reading; they are
 * queued with the address of their field. FieldReader visits a field list and, in Finish, rejects
 * keys that no field claimed, so Finish must run after the visit.
 */
#include "engine/scene/Fields.h"

#include <cmath>
#include <limits>

#include "engine/scene/Registry.h"
#include "engine/scene/Template.h"

namespace engine {

// ------------------------------------------------------------ contexts

Error ReadContext::Fail(std::string_view what) const {
  std::string message = file.string();
  if (!path.empty()) message += ": " + path;
  message += ": ";
  message += what;
  return Error{std::move(message)};
}

std::string ReadContext::Describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::null: return "null";
    default: {
      std::string text = j.dump();
      // 37 bytes plus the three dots keep a long value at 40 in the message.
      if (text.size() > 40) text = text.substr(0, 37) + "...";
      return text;
    }
  }
}

// ------------------------------------------------------------ clone map

SceneObject* CloneMap::Map(SceneObject* from) const {
  if (from == nullptr) return nullptr;
  auto it = objects_.find(from);
  return it != objects_.end() ? it->second : from;
}

Transform* CloneMap::Map(Transform* from) const {
  if (from == nullptr) return nullptr;
  // The map holds objects only, so a transform is found through its owner and returned as the
  // copy's own transform.
  auto it = objects_.find(&from->Object());
  return it != objects_.end() ? &it->second->GetTransform() : from;
}

Component* CloneMap::Map(Component* from) const {
  if (from == nullptr) return nullptr;
  auto it = objects_.find(&from->Object());
  if (it == objects_.end()) return from;
  const auto& source = from->Object().Components();
  // Components are matched by position: the third component maps to the third of the copy. The
  // copy must therefore already hold its components in the source's order; FieldCodec<C*>::Copy
  // casts the result statically and relies on the type being the same.
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i].get() == from) return it->second->Components()[i].get();
  return from;
}

// ------------------------------------------------------------ numbers and vectors

namespace detail {

Status ReadFloat(const Json& j, double& out, ReadContext& ctx) {
  if (!j.is_number()) return ctx.Fail("expected a number, got " + ReadContext::Describe(j));
  out = j.get<double>();
  if (!std::isfinite(out)) return ctx.Fail("expected a finite number, got " + j.dump());
  return {};
}

// Needs exactly count numbers and room for them in out. Elements are stored as they are read, so a
// failure at [2] leaves the first two already overwritten.
Status ReadFloats(const Json& j, float* out, int count, ReadContext& ctx) {
  if (!j.is_array() || static_cast<int>(j.size()) != count)
    return ctx.Fail("expected a list of " + std::to_string(count) + " numbers, got " + ReadContext::Describe(j));
  for (int i = 0; i < count; ++i) {
    PathGuard guard(ctx, static_cast<std::size_t>(i));
    double value = 0.0;
    if (Status s = ReadFloat(j[static_cast<std::size_t>(i)], value, ctx); !s) return s;
    out[i] = static_cast<float>(value);
    // Checked again after narrowing: 1e39 is finite as a double but too large for a float.
    if (!std::isfinite(out[i])) return ctx.Fail("number out of range: " + j[static_cast<std::size_t>(i)].dump());
  }
  return {};
}

Json WriteFloats(const float* v, int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(v[i]);
  return out;
}

std::string ReferenceText(const SceneObject* object, std::string_view component) {
  std::string text = "#" + object->Name();
  if (!component.empty()) {
    text += '/';
    text += component;
  }
  return text;
}

std::string_view RegisteredName(const ComponentRegistry* registry, const std::type_info& type) {
  if (registry != nullptr)
    if (const ComponentType* t = registry->Find(std::type_index(type))) return t->name;
  return type.name();
}

// Checks only the form of the text and queues it; whether the target exists is not known yet. The
// field behind ref.slot must stay at its address until the reference is resolved, which is why the
// vector codec resizes before reading its elements.
Status ReadReference(const Json& j, ReadContext& ctx, PendingReference ref) {
  // Null queues nothing, and the codecs have already set the field to nullptr. Fields marked
  // kRequired never get here with null, since FieldReader refuses it first.
  if (j.is_null()) return {};
  if (!j.is_string() || j.get_ref<const std::string&>().size() < 2 || j.get_ref<const std::string&>()[0] != '#')
    return ctx.Fail("expected a reference like \"#name\" or \"#name/Type\", got " + ReadContext::Describe(j));
  if (ctx.references == nullptr) return ctx.Fail("references are not allowed here");
  ref.text = j.get<std::string>();
  ref.jsonPath = ctx.path;
  ctx.references->push_back(std::move(ref));
  return {};
}

}  // namespace detail

Status FieldCodec<int>::Read(const Json& j, int& out, ReadContext& ctx) {
  if (j.is_number_integer()) {
    // Read as 64 bits so that 3000000000 is reported as out of range instead of being cut down to
    // an int.
    const auto wide = j.get<std::int64_t>();
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
      return ctx.Fail("integer out of range: " + j.dump());
    out = static_cast<int>(wide);
    return {};
  }
  if (j.is_number_float()) {
    const double value = j.get<double>();
    // Whole numbers written as floats are accepted: 3.0 gives 3, while 3.5 falls through to the
    // error below. The bound is 2^31, which keeps the cast within int.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 2147483648.0) {
      out = static_cast<int>(value);
      return {};
    }
  }
  return ctx.Fail("expected an integer, got " + ReadContext::Describe(j));
}

Status FieldCodec<glm::quat>::Read(const Json& j, glm::quat& out, ReadContext& ctx) {
  if (j.is_array()) {
    glm::vec3 euler{0.0f};
    if (Status s = detail::ReadFloats(j, &euler[0], 3, ctx); !s)
      return ctx.Fail("expected Euler degrees [x, y, z] or {\"quat\": [x, y, z, w]}, got " + ReadContext::Describe(j));
    out = EulerDegrees(euler);
    return {};
  }
  // The size test makes "quat" the only key, so extra keys are refused rather than ignored.
  if (j.is_object() && j.size() == 1 && j.contains("quat")) {
    PathGuard guard(ctx, "quat");
    float q[4];
    if (Status s = detail::ReadFloats(j["quat"], q, 4, ctx); !s) return s;
    // The data order is x, y, z, w, but this glm constructor takes w first.
    const glm::quat value(q[3], q[0], q[1], q[2]);
    const float length = glm::length(value);
    if (length < 1e-6f) return ctx.Fail("a rotation quaternion cannot be zero");
    // Scaled to unit length, so [0, 0, 0, 2] reads as the identity. The check above keeps
    // near-zero lengths out of this division.
    out = value / length;
    return {};
  }
  return ctx.Fail("expected Euler degrees [x, y, z] or {\"quat\": [x, y, z, w]}, got " + ReadContext::Describe(j));
}

// Uses the quaternion form, which Read accepts, so the value does not pass through Euler angles.
Json FieldCodec<glm::quat>::Write(const glm::quat& v, WriteContext&) {
  return Json{{"quat", {v.x, v.y, v.z, v.w}}};
}

Status FieldCodec<Color>::Read(const Json& j, Color& out, ReadContext& ctx) {
  if (j.is_string()) {
    // A string that FromHex does not accept falls through to the common error at the end, as does
    // a list of the wrong length.
    if (auto color = Color::FromHex(j.get_ref<const std::string&>())) {
      out = *color;
      return {};
    }
  } else if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha starts at 1, so [1, 0.5, 0] gives an opaque colour.
    float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (Status s = detail::ReadFloats(j, c, static_cast<int>(j.size()), ctx); !s) return s;
    out = Color(c[0], c[1], c[2], c[3]);
    return {};
  }
  return ctx.Fail("expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b(, a)], got " + ReadContext::Describe(j));
}

Json FieldCodec<Color>::Write(const Color& v, WriteContext&) { return Json{v.r, v.g, v.b, v.a}; }

// {"colorKeys": [{"time": 0, "color": "#FFD23F"}, ...], "alphaKeys": [{"time": 0, "alpha": 1}, ...]}
Status FieldCodec<Gradient>::Read(const Json& j, Gradient& out, ReadContext& ctx) {
  if (!j.is_object()) return ctx.Fail("expected a gradient {\"colorKeys\": [...], \"alphaKeys\": [...]}, got " + ReadContext::Describe(j));
  // Keys are gathered here and out is assigned only at the end, so a failed read leaves the old
  // gradient in place. A list that is missing from the JSON simply stays empty.
  std::vector<Gradient::ColorKey> colorKeys;
  std::vector<Gradient::AlphaKey> alphaKeys;
  for (const auto& [key, value] : j.items()) {
    PathGuard guard(ctx, key);
    if (key != "colorKeys" && key != "alphaKeys") return ctx.Fail("unknown key (expected \"colorKeys\" or \"alphaKeys\")");
    if (!value.is_array()) return ctx.Fail("expected a list of keys, got " + ReadContext::Describe(value));
    for (std::size_t i = 0; i < value.size(); ++i) {
      PathGuard item(ctx, i);
      const Json& k = value[i];
      const char* second = key == "colorKeys" ? "color" : "alpha";
      // Two required keys and a size of exactly 2 together rule out any other key.
      if (!k.is_object() || !k.contains("time") || !k.contains(second) || k.size() != 2)
        return ctx.Fail(std::string("expected {\"time\": t, \"") + second + "\": ...}, got " + ReadContext::Describe(k));
      double time = 0.0;
      {
        // The inner block ends this guard before the next one starts, so errors name
        // "colorKeys[0].time" and then "colorKeys[0].color", not a path with both.
        PathGuard t(ctx, "time");
        if (Status s = detail::ReadFloat(k["time"], time, ctx); !s) return s;
        if (time < 0.0 || time > 1.0) return ctx.Fail("a key time lies in [0, 1], got " + k["time"].dump());
      }
      PathGuard v(ctx, second);
      if (key == "colorKeys") {
        Color c;
        if (Status s = FieldCodec<Color>::Read(k["color"], c, ctx); !s) return s;
        // Only r, g and b are kept; an alpha given in the colour is dropped, because opacity comes
        // from alphaKeys.
        colorKeys.push_back({static_cast<float>(time), c.r, c.g, c.b});
      } else {
        double alpha = 0.0;
        if (Status s = detail::ReadFloat(k["alpha"], alpha, ctx); !s) return s;
        alphaKeys.push_back({static_cast<float>(time), static_cast<float>(alpha)});
      }
    }
  }
  out = Gradient(std::move(colorKeys), std::move(alphaKeys));
  return {};
}

Json FieldCodec<Gradient>::Write(const Gradient& v, WriteContext&) {
  Json colorKeys = Json::array(), alphaKeys = Json::array();
  // Three numbers per colour, a form the Color codec reads back.
  for (const auto& k : v.colorKeys()) colorKeys.push_back({{"time", k.time}, {"color", {k.r, k.g, k.b}}});
  for (const auto& k : v.alphaKeys()) alphaKeys.push_back({{"time", k.time}, {"alpha", k.alpha}});
  return Json{{"colorKeys", colorKeys}, {"alphaKeys", alphaKeys}};
}

Status FieldCodec<TemplateRef>::Read(const Json& j, TemplateRef& out, ReadContext& ctx) {
  if (j.is_null()) {
    out.reset();
    return {};
  }
  if (!j.is_string() || j.get_ref<const std::string&>().empty())
    return ctx.Fail("expected a template file name, got " + ReadContext::Describe(j));
  if (ctx.templates == nullptr) return ctx.Fail("templates cannot be loaded here");
  // Unlike object references, a template is loaded at once, while the field is being read; if that
  // fails, out keeps its value.
  Result<TemplateRef> loaded = ctx.templates->Load(j.get<std::string>());
  if (!loaded) return ctx.Fail("cannot load template: " + loaded.error().message);
  out = *loaded;
  return {};
}

Json FieldCodec<TemplateRef>::Write(const TemplateRef& v, WriteContext&) {
  return v ? Json(v->File().generic_string()) : Json(nullptr);
}

// ------------------------------------------------------------ visitors

Status FieldReader::Finish(std::initializer_list<std::string_view> ignored, std::string_view typeName) {
  // An error from visiting the fields comes first; unknown keys are looked for only when the visit
  // succeeded.
  if (!status_) return status_;
  for (const auto& [key, value] : object_.items()) {
    if (std::find(ignored.begin(), ignored.end(), key) != ignored.end()) continue;
    if (std::find(visited_.begin(), visited_.end(), key) != visited_.end()) continue;
    // The list of known fields is built only for the first unknown key, which ends the search:
    // "ofset" on a type with one field "offset" reports (fields: offset).
    std::string known;
    for (std::string_view name : visited_) {
      if (!known.empty()) known += ", ";
      known += name;
    }
    std::string what = "unknown field \"" + key + "\"";
    if (!typeName.empty()) what += " for " + std::string(typeName);
    what += known.empty() ? " (it has no fields)" : " (fields: " + known + ")";
    return ctx_.Fail(what);
  }
  return {};
}

}  // namespace engine
