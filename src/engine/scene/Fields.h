#pragma once
// Field lists: each component type lists its data fields once,
//
//   template <class V> void Fields(V& v) {
//     v("offset", offset);
//     v("controller", controller, engine::kRequired);
//   }
//
// and that one list serves the JSON loader, reference resolution, cloning at
// instantiation and the JSON dump. Defaults are the member initialisers.
//
// Supported field types: bool, int, float, double, std::string, glm::vec2/3/4,
// glm::quat (Euler degrees [x, y, z] or {"quat": [x, y, z, w]}), Color, Gradient,
// enums with EnumNames, std::vector<T>, std::map<int, T>, references
// (SceneObject*, Transform*, any component pointer), TemplateRef, and plain
// structs that have a Fields list of their own. Other modules add types by
// specialising FieldCodec.

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/Color.h"
#include "engine/core/Result.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace engine {

using Json = nlohmann::json;

class ComponentRegistry;
class Template;
class TemplateLibrary;

/// A loaded template, shared by everyone who instantiates it (immutable).
using TemplateRef = std::shared_ptr<const Template>;

/// Field flags.
enum FieldFlag : unsigned {
  kRequired = 1u << 0,  ///< the data must give a value (references: not null)
};

/// Names of an enum's values for the loader and the dump. Specialise:
///   template <> struct engine::EnumNames<TriggerType> {
///     static constexpr std::pair<TriggerType, std::string_view> values[] = {...};
///   };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::values; };

// ---------------------------------------------------------------- references

enum class RefKind { Object, Transform, Component };

/// A reference read from data, waiting until every object of its file exists.
struct PendingReference {
  std::string text;      ///< "#name", "#name/Child", "#name/ComponentType"
  std::string jsonPath;  ///< where it was written, for messages
  RefKind kind = RefKind::Object;
  void* slot = nullptr;  ///< the field to fill
  /// For component references: casts to the field's type, or nullptr.
  void* (*cast)(Component*) = nullptr;
  const std::type_info* expected = nullptr;
  const SceneObject* scope = nullptr;  ///< objects of this file (set by the loader)
};

/// Maps a source tree to its copy during instantiation. References that
/// point outside the copied tree keep their target.
class CloneMap {
 public:
  void Add(const SceneObject& from, SceneObject& to) { objects_[&from] = &to; }
  void Reserve(std::size_t n) { objects_.reserve(n); }
  [[nodiscard]] SceneObject* Map(SceneObject* from) const;
  [[nodiscard]] Transform* Map(Transform* from) const;
  [[nodiscard]] Component* Map(Component* from) const;

 private:
  std::unordered_map<const SceneObject*, SceneObject*> objects_;
};

// ---------------------------------------------------------------- contexts

/// State of one load: where we are (for messages) and what we collect.
struct ReadContext {
  std::filesystem::path file;
  std::string path;  ///< JSON path of the value being read
  const ComponentRegistry* registry = nullptr;
  TemplateLibrary* templates = nullptr;
  std::vector<PendingReference>* references = nullptr;

  /// "file: path: what".
  [[nodiscard]] Error Fail(std::string_view what) const;
  /// Describes a JSON value for messages: `3`, `"text"`, `an object`.
  [[nodiscard]] static std::string Describe(const Json& j);
};

struct WriteContext {
  const ComponentRegistry* registry = nullptr;
};

/// Appends ".name" or "[i]" to ctx.path for the life of the guard.
class PathGuard {
 public:
  PathGuard(ReadContext& ctx, std::string_view key) : ctx_(ctx), size_(ctx.path.size()) {
    if (!ctx.path.empty()) ctx.path += '.';
    ctx.path += key;
  }
  PathGuard(ReadContext& ctx, std::size_t index) : ctx_(ctx), size_(ctx.path.size()) {
    ctx.path += '[' + std::to_string(index) + ']';
  }
  ~PathGuard() { ctx_.path.resize(size_); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  ReadContext& ctx_;
  std::size_t size_;
};

// ---------------------------------------------------------------- codecs

/// How one field type is read, written and copied. Specialise for new types:
///   static Status Read(const Json&, T&, ReadContext&);
///   static Json Write(const T&, WriteContext&);
///   static void Copy(T& to, const T& from, const CloneMap&);
template <class T, class Enable = void>
struct FieldCodec;

namespace detail {
Status ReadFloat(const Json& j, double& out, ReadContext& ctx);
Status ReadFloats(const Json& j, float* out, int count, ReadContext& ctx);
Json WriteFloats(const float* v, int count);
std::string ReferenceText(const SceneObject* object, std::string_view component = {});
std::string_view RegisteredName(const ComponentRegistry* registry, const std::type_info& type);
}  // namespace detail

template <>
struct FieldCodec<bool> {
  static Status Read(const Json& j, bool& out, ReadContext& ctx) {
    if (!j.is_boolean()) return ctx.Fail("expected true or false, got " + ReadContext::Describe(j));
    out = j.get<bool>();
    return {};
  }
  static Json Write(const bool& v, WriteContext&) { return v; }
  static void Copy(bool& to, const bool& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<int> {
  static Status Read(const Json& j, int& out, ReadContext& ctx);
  static Json Write(const int& v, WriteContext&) { return v; }
  static void Copy(int& to, const int& from, const CloneMap&) { to = from; }
};

template <class F>
struct FieldCodec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static Status Read(const Json& j, F& out, ReadContext& ctx) {
    double value = 0.0;
    if (Status s = detail::ReadFloat(j, value, ctx); !s) return s;
    out = static_cast<F>(value);
    if (!std::isfinite(out)) return ctx.Fail("number out of range: " + j.dump());
    return {};
  }
  static Json Write(const F& v, WriteContext&) { return v; }
  static void Copy(F& to, const F& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<std::string> {
  static Status Read(const Json& j, std::string& out, ReadContext& ctx) {
    if (!j.is_string()) return ctx.Fail("expected a string, got " + ReadContext::Describe(j));
    out = j.get<std::string>();
    return {};
  }
  static Json Write(const std::string& v, WriteContext&) { return v; }
  static void Copy(std::string& to, const std::string& from, const CloneMap&) { to = from; }
};

template <int N>
struct FieldCodec<glm::vec<N, float, glm::defaultp>> {
  using V = glm::vec<N, float, glm::defaultp>;
  static Status Read(const Json& j, V& out, ReadContext& ctx) { return detail::ReadFloats(j, &out[0], N, ctx); }
  static Json Write(const V& v, WriteContext&) { return detail::WriteFloats(&v[0], N); }
  static void Copy(V& to, const V& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<glm::quat> {
  static Status Read(const Json& j, glm::quat& out, ReadContext& ctx);
  static Json Write(const glm::quat& v, WriteContext&);
  static void Copy(glm::quat& to, const glm::quat& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<Color> {
  static Status Read(const Json& j, Color& out, ReadContext& ctx);
  static Json Write(const Color& v, WriteContext&);
  static void Copy(Color& to, const Color& from, const CloneMap&) { to = from; }
};

template <>
struct FieldCodec<Gradient> {
  static Status Read(const Json& j, Gradient& out, ReadContext& ctx);
  static Json Write(const Gradient& v, WriteContext&);
  static void Copy(Gradient& to, const Gradient& from, const CloneMap&) { to = from; }
};

template <NamedEnum E>
struct FieldCodec<E> {
  static Status Read(const Json& j, E& out, ReadContext& ctx) {
    if (j.is_string()) {
      const std::string& name = j.get_ref<const std::string&>();
      for (const auto& [value, text] : EnumNames<E>::values)
        if (text == name) {
          out = value;
          return {};
        }
    }
    std::string choices;
    for (const auto& [value, text] : EnumNames<E>::values) {
      if (!choices.empty()) choices += ", ";
      choices += '"' + std::string(text) + '"';
    }
    return ctx.Fail("expected one of " + choices + ", got " + ReadContext::Describe(j));
  }
  static Json Write(const E& v, WriteContext&) {
    for (const auto& [value, text] : EnumNames<E>::values)
      if (value == v) return std::string(text);
    return static_cast<std::underlying_type_t<E>>(v);
  }
  static void Copy(E& to, const E& from, const CloneMap&) { to = from; }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static Status Read(const Json& j, std::vector<T>& out, ReadContext& ctx) {
    if (!j.is_array()) return ctx.Fail("expected a list, got " + ReadContext::Describe(j));
    // Sized before reading: pending references point into the elements.
    out.clear();
    out.resize(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      PathGuard guard(ctx, i);
      if (Status s = FieldCodec<T>::Read(j[i], out[i], ctx); !s) return s;
    }
    return {};
  }
  static Json Write(const std::vector<T>& v, WriteContext& ctx) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(FieldCodec<T>::Write(item, ctx));
    return out;
  }
  static void Copy(std::vector<T>& to, const std::vector<T>& from, const CloneMap& map) {
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) FieldCodec<T>::Copy(to[i], from[i], map);
  }
};

/// Maps with integer keys, written as a JSON object whose keys are decimal text.
template <class T>
struct FieldCodec<std::map<int, T>> {
  static Status Read(const Json& j, std::map<int, T>& out, ReadContext& ctx) {
    if (!j.is_object()) return ctx.Fail("expected an object mapping numbers to values, got " + ReadContext::Describe(j));
    out.clear();
    for (const auto& [key, value] : j.items()) {
      PathGuard guard(ctx, key);
      int number = 0;
      std::size_t used = 0;
      try {
        number = std::stoi(key, &used);
      } catch (...) {
        used = 0;
      }
      if (used == 0 || used != key.size()) return ctx.Fail("expected an integer key, got \"" + key + "\"");
      if (Status s = FieldCodec<T>::Read(value, out[number], ctx); !s) return s;
    }
    return {};
  }
  static Json Write(const std::map<int, T>& v, WriteContext& ctx) {
    Json out = Json::object();
    for (const auto& [key, value] : v) out[std::to_string(key)] = FieldCodec<T>::Write(value, ctx);
    return out;
  }
  static void Copy(std::map<int, T>& to, const std::map<int, T>& from, const CloneMap& map) {
    to.clear();
    for (const auto& [key, value] : from) FieldCodec<T>::Copy(to[key], value, map);
  }
};

namespace detail {
Status ReadReference(const Json& j, ReadContext& ctx, PendingReference ref);
inline PendingReference MakeReference(RefKind kind, void* slot) {
  PendingReference ref;
  ref.kind = kind;
  ref.slot = slot;
  return ref;
}
}  // namespace detail

template <>
struct FieldCodec<SceneObject*> {
  static Status Read(const Json& j, SceneObject*& out, ReadContext& ctx) {
    out = nullptr;
    return detail::ReadReference(j, ctx, detail::MakeReference(RefKind::Object, &out));
  }
  static Json Write(SceneObject* const& v, WriteContext&) {
    return v ? Json(detail::ReferenceText(v)) : Json(nullptr);
  }
  static void Copy(SceneObject*& to, SceneObject* const& from, const CloneMap& map) { to = map.Map(from); }
};

template <>
struct FieldCodec<Transform*> {
  static Status Read(const Json& j, Transform*& out, ReadContext& ctx) {
    out = nullptr;
    return detail::ReadReference(j, ctx, detail::MakeReference(RefKind::Transform, &out));
  }
  static Json Write(Transform* const& v, WriteContext&) {
    return v ? Json(detail::ReferenceText(&v->Object())) : Json(nullptr);
  }
  static void Copy(Transform*& to, Transform* const& from, const CloneMap& map) { to = map.Map(from); }
};

template <class C>
struct FieldCodec<C*, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static Status Read(const Json& j, C*& out, ReadContext& ctx) {
    out = nullptr;
    PendingReference ref = detail::MakeReference(RefKind::Component, &out);
    ref.cast = [](Component* c) -> void* { return dynamic_cast<C*>(c); };
    ref.expected = &typeid(C);
    return detail::ReadReference(j, ctx, std::move(ref));
  }
  static Json Write(C* const& v, WriteContext& ctx) {
    if (v == nullptr) return nullptr;
    std::string_view type = v->TypeName();
    if (type.empty()) type = detail::RegisteredName(ctx.registry, typeid(C));
    return detail::ReferenceText(&v->Object(), type);
  }
  static void Copy(C*& to, C* const& from, const CloneMap& map) {
    to = from ? static_cast<C*>(map.Map(static_cast<Component*>(from))) : nullptr;
  }
};

template <>
struct FieldCodec<TemplateRef> {
  static Status Read(const Json& j, TemplateRef& out, ReadContext& ctx);
  static Json Write(const TemplateRef& v, WriteContext&);
  static void Copy(TemplateRef& to, const TemplateRef& from, const CloneMap&) { to = from; }
};

// ---------------------------------------------------------------- visitors

/// Reads the fields present in a JSON object; reports unknown and missing ones.
class FieldReader {
 public:
  FieldReader(const Json& object, ReadContext& ctx, bool checkRequired)
      : object_(object), ctx_(ctx), checkRequired_(checkRequired) {}

  template <class T>
  void operator()(const char* name, T& field, unsigned flags = 0) {
    visited_.push_back(name);
    if (!status_) return;
    auto it = object_.find(name);
    if (it == object_.end()) {
      if (checkRequired_ && (flags & kRequired)) status_ = ctx_.Fail(std::string("missing required field \"") + name + "\"");
      return;
    }
    if ((flags & kRequired) && it->is_null()) {
      PathGuard guard(ctx_, name);
      status_ = ctx_.Fail("a value is required, got null");
      return;
    }
    PathGuard guard(ctx_, name);
    status_ = FieldCodec<T>::Read(*it, field, ctx_);
  }

  /// After visiting: an error for the first key that names no field.
  /// `ignored` lists keys that belong to the surrounding format.
  Status Finish(std::initializer_list<std::string_view> ignored, std::string_view typeName);

 private:
  const Json& object_;
  ReadContext& ctx_;
  bool checkRequired_;
  Status status_;
  std::vector<std::string_view> visited_;
};

class FieldWriter {
 public:
  FieldWriter(Json& out, WriteContext& ctx) : out_(out), ctx_(ctx) {}
  template <class T>
  void operator()(const char* name, T& field, unsigned = 0) {
    out_[name] = FieldCodec<T>::Write(field, ctx_);
  }

 private:
  Json& out_;
  WriteContext& ctx_;
};

/// Copies every listed field of `from` into `to` (same dynamic type), mapping
/// references through the clone map. The field list is visited on `to`; the
/// matching member of `from` sits at the same offset in an object of the same
/// type.
template <class Owner>
class FieldCopier {
 public:
  FieldCopier(Owner& to, const Owner& from, const CloneMap& map) : to_(to), from_(from), map_(map) {}
  template <class T>
  void operator()(const char*, T& field, unsigned = 0) {
    const auto offset = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&to_);
    const T& source = *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&from_) + offset);
    FieldCodec<T>::Copy(field, source, map_);
  }

 private:
  Owner& to_;
  const Owner& from_;
  const CloneMap& map_;
};

/// Plain structs with a field list of their own (nested records).
template <class T>
  requires(!std::is_base_of_v<Component, T>) && requires(T& t, FieldWriter& w) { t.Fields(w); }
struct FieldCodec<T> {
  static Status Read(const Json& j, T& out, ReadContext& ctx) {
    if (!j.is_object()) return ctx.Fail("expected an object, got " + ReadContext::Describe(j));
    FieldReader reader(j, ctx, true);
    out.Fields(reader);
    return reader.Finish({}, {});
  }
  static Json Write(const T& v, WriteContext& ctx) {
    Json out = Json::object();
    FieldWriter writer(out, ctx);
    const_cast<T&>(v).Fields(writer);
    return out;
  }
  static void Copy(T& to, const T& from, const CloneMap& map) {
    FieldCopier<T> copier(to, from, map);
    to.Fields(copier);
  }
};

}  // namespace engine
