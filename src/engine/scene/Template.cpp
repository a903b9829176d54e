/*
 * Builds trees of objects and components from JSON and makes deep copies of such trees. Load reads
 * a file through the cache and passes it to BuildForest, which builds each object recursively and
 * then fills in the references collected on the way. A nested template goes back through Load and
 * is cloned into the object being built. The cache and the stack of files being loaded are shared
 * by these nested calls, while each forest has its own Build. Nothing built here belongs to a
 * scene yet, so no creation hooks run. The first error ends the build, and the partial tree is
 * freed.
 */
#include "engine/scene/Template.h"

#include "engine/core/Assert.h"

#include <algorithm>

#include "engine/core/JsonText.h"
#include "engine/scene/Registry.h"

namespace engine {

namespace fs = std::filesystem;

/// State of building one file: its references and the objects it can see.
struct TemplateLibrary::Build {
  // Holds a pointer to the list below, so a Build must stay where it is once BuildForest has set
  // it up. Each file gets its own, which is why a nested template finds its references among its
  // own objects and not those of the file around it.
  ReadContext ctx;
  std::vector<PendingReference> references;
};

TemplateLibrary::TemplateLibrary(const ComponentRegistry& registry, fs::path assetRoot)
    : registry_(registry), assetRoot_(std::move(assetRoot)) {}

TemplateLibrary::~TemplateLibrary() = default;

fs::path TemplateLibrary::Resolve(const fs::path& file) const {
  // With an empty asset root, a relative path is left relative to the working directory.
  return file.is_absolute() || assetRoot_.empty() ? file : assetRoot_ / file;
}

// Returns the shared template for a file, reading it on first use. A hit can also be an entry
// whose load is still under way further up the call stack; its root is filled in when that load
// ends.
Result<TemplateRef> TemplateLibrary::Load(const fs::path& file) {
  const fs::path path = Resolve(file);
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  // The canonical path lets different spellings, such as "a/../b.json" and "b.json", share one
  // entry. BuildObject computes its key the same way for the cycle check, so the two must stay
  // alike.
  const std::string key = (ec ? path : canonical).string();
  if (auto it = cache_.find(key); it != cache_.end()) return TemplateRef(it->second);

  auto entry = std::make_shared<Template>();
  entry->file_ = file;
  cache_[key] = entry;  // visible while loading: a template may refer to itself
  loading_.push_back(key);

  const std::string shown = file.generic_string();
  Result<Json> parsed = ReadJsonFile(path, shown);
  // Errors are collected here instead of returned at once, so that the pop of loading_ and the
  // cleanup of the cache below are reached on failure too.
  Status status;
  std::unique_ptr<SceneObject> root;
  if (!parsed) {
    status = parsed.error();
  } else {
    // The file's one object is wrapped in a list to share the scene loader's path. One element in
    // means one root out, so front() is valid on success.
    Result<std::vector<std::unique_ptr<SceneObject>>> forest = BuildForest(Json::array({*parsed}), file, "");
    if (!forest) status = forest.error();
    else root = std::move(forest->front());
  }
  loading_.pop_back();
  if (!status) {
    // A failed file leaves no entry behind, so the next Load reads it again instead of returning a
    // template without a root.
    cache_.erase(key);
    return status.error();
  }
  // Fills the entry already in the cache, so pointers to it handed out during the load now see the
  // finished tree.
  entry->root_ = std::move(root);
  return TemplateRef(entry);
}

Result<std::vector<std::unique_ptr<SceneObject>>> TemplateLibrary::BuildForest(const Json& objects, const fs::path& file,
                                                                              std::string_view jsonPath) {
  // References are resolved after the last object is built, so an object may refer to one that
  // comes later in the list or sits under another root.
  Build build;
  build.ctx.file = file.generic_string();
  build.ctx.path = std::string(jsonPath);
  build.ctx.registry = &registry_;
  build.ctx.templates = this;
  build.ctx.references = &build.references;
  if (!objects.is_array()) return build.ctx.Fail("expected a list of objects, got " + ReadContext::Describe(objects));

  std::vector<std::unique_ptr<SceneObject>> roots;
  std::vector<SceneObject*> scope;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // A template file's single object has no path of its own.
    std::optional<PathGuard> guard;
    if (!jsonPath.empty()) guard.emplace(build.ctx, i);
    auto object = std::make_unique<SceneObject>();
    if (Status s = BuildObject(objects[i], build, *object); !s) return s.error();
    scope.push_back(object.get());
    roots.push_back(std::move(object));
  }
  if (Status s = ResolveReferences(build, scope); !s) return s.error();
  return roots;
}

// ------------------------------------------------------------ objects

static Status ReadTransform(const Json& j, SceneObject& object, ReadContext& ctx) {
  if (!j.is_object()) return ctx.Fail("expected {\"position\", \"rotation\", \"scale\"}, got " + ReadContext::Describe(j));
  Transform& t = object.GetTransform();
  // Starting from the current pose means an absent key keeps its value: an entry over a nested
  // template that gives just "position" keeps the template's rotation and scale.
  glm::vec3 position = t.LocalPosition(), scale = t.LocalScale();
  glm::quat rotation = t.LocalRotation();
  for (const auto& [key, value] : j.items()) {
    PathGuard guard(ctx, key);
    Status s;
    if (key == "position") s = FieldCodec<glm::vec3>::Read(value, position, ctx);
    else if (key == "rotation") s = FieldCodec<glm::quat>::Read(value, rotation, ctx);
    else if (key == "scale") s = FieldCodec<glm::vec3>::Read(value, scale, ctx);
    else s = ctx.Fail("unknown key (expected \"position\", \"rotation\" or \"scale\")");
    if (!s) return s;
  }
  // Set once after the loop, so a bad value leaves the object's pose untouched.
  t.SetLocalPose(position, rotation, scale);
  return {};
}

static Status ReadHeader(const Json& j, SceneObject& object, ReadContext& ctx) {
  // Absent keys change nothing here or below, so what a nested template supplied stays unless the
  // entry replaces it.
  for (const char* key : {"name", "tag"}) {
    if (auto it = j.find(key); it != j.end()) {
      PathGuard guard(ctx, key);
      std::string text;
      if (Status s = FieldCodec<std::string>::Read(*it, text, ctx); !s) return s;
      if (key[0] == 'n') object.SetName(std::move(text));
      else object.SetTag(std::move(text));
    }
  }
  if (auto it = j.find("layer"); it != j.end()) {
    PathGuard guard(ctx, "layer");
    int layer = 0;
    if (Status s = FieldCodec<int>::Read(*it, layer, ctx); !s) return s;
    // Checked before SetLayer, so a bad file gets an error with its JSON path and does not reach
    // the assertion there.
    if (layer < 0 || layer > 31) return ctx.Fail("a layer is 0..31, got " + it->dump());
    object.SetLayer(layer);
  }
  if (auto it = j.find("active"); it != j.end()) {
    PathGuard guard(ctx, "active");
    bool active = true;
    if (Status s = FieldCodec<bool>::Read(*it, active, ctx); !s) return s;
    object.SetActive(active);
  }
  if (auto it = j.find("transform"); it != j.end()) {
    PathGuard guard(ctx, "transform");
    if (Status s = ReadTransform(*it, object, ctx); !s) return s;
  }
  return {};
}

// Fills `object` from one description, in a fixed order: nested template, header keys, components,
// children, overrides. Later steps build on earlier ones, so the entry's own keys win over the
// template, its components and children are appended after the template's, and overrides find the
// complete subtree. On failure `object` may be half filled, and the caller drops it.
Status TemplateLibrary::BuildObject(const Json& j, Build& build, SceneObject& object) {
  ReadContext& ctx = build.ctx;
  if (!j.is_object()) return ctx.Fail("expected an object description, got " + ReadContext::Describe(j));
  static constexpr std::string_view kKeys[] = {"name", "tag", "layer", "active", "transform",
                                               "components", "children", "template", "overrides"};
  // Unknown keys are refused before anything is built, so a misspelt key is reported instead of
  // ignored.
  for (const auto& [key, value] : j.items())
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      PathGuard guard(ctx, key);
      return ctx.Fail("unknown key (expected name, tag, layer, active, transform, components, children, template or overrides)");
    }

  // A nested template: its copy stands here, then this entry's keys apply.
  if (auto nested = j.find("template"); nested != j.end()) {
    PathGuard guard(ctx, "template");
    if (!nested->is_string()) return ctx.Fail("expected a template file name, got " + ReadContext::Describe(*nested));
    const fs::path file = nested->get<std::string>();
    std::error_code ec;
    const fs::path resolved = Resolve(file);
    const fs::path canonical = fs::weakly_canonical(resolved, ec);
    const std::string key = (ec ? resolved : canonical).string();
    // Must come before Load, which would find the unfinished entry in the cache and return a
    // template with no root yet. If a.json nests b.json and that nests a.json, loading_ holds both
    // and the message ends in "a.json -> b.json -> a.json".
    if (std::find(loading_.begin(), loading_.end(), key) != loading_.end()) {
      std::string chain;
      for (const std::string& f : loading_) chain += fs::path(f).filename().string() + " -> ";
      return ctx.Fail("template nesting cycle: " + chain + file.filename().string());
    }
    Result<TemplateRef> loaded = Load(file);
    if (!loaded) return ctx.Fail("in nested template: " + loaded.error().message);
    // The loaded tree is shared through the cache, so this object takes its parts from a private
    // copy.
    std::unique_ptr<SceneObject> copy = Clone((*loaded)->Root());
    // Move the copy's contents into `object` (the caller owns it).
    object.SetName(copy->Name());
    object.SetTag(copy->Tag());
    object.SetLayer(copy->Layer());
    object.SetActive(copy->ActiveSelf());
    // The components already carry their type name, order and hooks from cloning, so moving the
    // pointers is enough. The owner links must be changed, because the emptied copy is deleted at
    // the end of this block.
    for (auto& c : copy->components_) {
      c->object_ = &object;
      object.components_.push_back(std::move(c));
    }
    for (auto& child : copy->children_) {
      child->parent_ = &object;
      object.children_.push_back(std::move(child));
    }
    // Also marks the moved subtree dirty under its new parent.
    object.GetTransform().SetLocalPose(copy->GetTransform().LocalPosition(), copy->GetTransform().LocalRotation(),
                                       copy->GetTransform().LocalScale());
  }

  // Runs after the template block so that this entry wins: layer 3 in the template and "layer": 5
  // here gives 5, while no "layer" key leaves 3.
  if (Status s = ReadHeader(j, object, ctx); !s) return s;

  if (auto list = j.find("components"); list != j.end()) {
    PathGuard guard(ctx, "components");
    if (!list->is_array()) return ctx.Fail("expected a list of components, got " + ReadContext::Describe(*list));
    for (std::size_t i = 0; i < list->size(); ++i) {
      PathGuard item(ctx, i);
      const Json& entry = (*list)[i];
      if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string())
        return ctx.Fail("expected {\"type\": \"ComponentName\", fields...}, got " + ReadContext::Describe(entry));
      const std::string& typeName = entry["type"].get_ref<const std::string&>();
      const ComponentType* type = registry_.Find(typeName);
      if (type == nullptr) return ctx.Fail("unknown component type \"" + typeName + "\"");
      // Messages about this component's fields then name its type as well as its position.
      ctx.path += "(" + type->name + ")";
      std::unique_ptr<Component> component = type->create();
      Component& c = *component;
      // The object has no scene at this point, so the component is attached without its creation
      // hook running before its fields are read.
      object.AddComponent(std::move(component), type->name, type->executionOrder, type->hooks);
      if (auto enabled = entry.find("enabled"); enabled != entry.end()) {
        PathGuard e(ctx, "enabled");
        bool on = true;
        if (Status s = FieldCodec<bool>::Read(*enabled, on, ctx); !s) return s;
        c.SetEnabled(on);
      }
      if (Status s = type->read(c, entry, ctx, true); !s) return s;
    }
  }

  if (auto list = j.find("children"); list != j.end()) {
    PathGuard guard(ctx, "children");
    if (!list->is_array()) return ctx.Fail("expected a list of objects, got " + ReadContext::Describe(*list));
    for (std::size_t i = 0; i < list->size(); ++i) {
      PathGuard item(ctx, i);
      auto child = std::make_unique<SceneObject>();
      // Linked and stored in the parent before it is built. `ref` stays valid when children_
      // grows, since the vector moves the pointers and not the objects.
      child->parent_ = &object;
      SceneObject& ref = *child;
      object.children_.push_back(std::move(child));
      if (Status s = BuildObject((*list)[i], build, ref); !s) return s;
    }
  }

  if (auto overrides = j.find("overrides"); overrides != j.end()) {
    PathGuard guard(ctx, "overrides");
    if (!j.contains("template")) return ctx.Fail("overrides apply to a nested template only");
    if (!overrides->is_object()) return ctx.Fail("expected {\"Type\" or \"Child/Type\": {fields}}, got " + ReadContext::Describe(*overrides));
    for (const auto& [target, fields] : overrides->items()) {
      PathGuard item(ctx, target);
      // The last slash splits object path from type: "Arm/Hand/Collider" means the Collider on
      // Arm/Hand, and plain "Collider" one on this object itself.
      const std::size_t slash = target.rfind('/');
      const std::string typeName = slash == std::string::npos ? target : target.substr(slash + 1);
      SceneObject* at = slash == std::string::npos ? &object : object.FindByPath(target.substr(0, slash));
      if (at == nullptr) return ctx.Fail("no object \"" + target.substr(0, slash) + "\" in the nested template");
      Component* component = nullptr;
      // The first component with that type name is taken; a second one of the same type on the
      // object cannot be addressed.
      for (const auto& c : at->Components())
        if (c->TypeName() == typeName) {
          component = c.get();
          break;
        }
      if (component == nullptr) return ctx.Fail("no component \"" + typeName + "\" on \"" + at->Name() + "\"");
      if (!fields.is_object()) return ctx.Fail("expected an object of field values, got " + ReadContext::Describe(fields));
      // Components in these trees got their type name from a registry entry, so the lookup is
      // expected to succeed.
      const ComponentType* type = registry_.Find(typeName);
      // References among these fields join this file's list, so they are looked up in the outer
      // file and not in the nested template.
      if (Status s = type->read(*component, fields, ctx, false); !s) return s;
    }
  }
  return {};
}

// ------------------------------------------------------------ references

static void CollectNames(SceneObject& object, std::unordered_multimap<std::string_view, SceneObject*>& names) {
  // The keys are views into the objects' own names, so no object may be renamed or destroyed while
  // the map is in use.
  names.emplace(object.Name(), &object);
  for (const auto& child : object.Children()) CollectNames(*child, names);
}

// Turns each collected reference text into a pointer and writes it to the waiting field. The first
// name may be anywhere in the file but must be unique; each further segment is a direct child, and
// the last may be a component type instead.
Status TemplateLibrary::ResolveReferences(Build& build, const std::vector<SceneObject*>& scope) {
  if (build.references.empty()) return {};
  std::unordered_multimap<std::string_view, SceneObject*> names;
  for (SceneObject* root : scope) CollectNames(*root, names);

  ReadContext& ctx = build.ctx;
  for (const PendingReference& ref : build.references) {
    ctx.path = ref.jsonPath;
    // Drops the leading '#'. "#Arm/Hand/Collider" gives first "Arm" and rest "Hand/Collider".
    std::string_view rest = std::string_view(ref.text).substr(1);
    const std::size_t slash = rest.find('/');
    const std::string_view first = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);

    const auto range = names.equal_range(first);
    const auto count = std::distance(range.first, range.second);
    if (count == 0) return ctx.Fail("dangling reference \"" + ref.text + "\": no object called \"" + std::string(first) + "\"");
    // Names inside nested copies count too. Two copies of one template make its inner names
    // ambiguous, unless the path starts at a uniquely named object above them.
    if (count > 1)
      return ctx.Fail("ambiguous reference \"" + ref.text + "\": " + std::to_string(count) + " objects are called \"" +
                      std::string(first) + "\"");
    SceneObject* object = range.first->second;

    std::string_view componentName;
    while (!rest.empty()) {
      const std::size_t next = rest.find('/');
      const std::string_view segment = rest.substr(0, next);
      rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
      // Children are tried first, so a child wins over a component type of the same name. In the
      // example "Hand" is a child, then "Collider" is not and, being last, is kept as a component
      // name to be checked below.
      if (SceneObject* child = object->FindChild(segment)) {
        object = child;
      } else if (rest.empty()) {
        componentName = segment;
      } else {
        return ctx.Fail("dangling reference \"" + ref.text + "\": \"" + object->Name() + "\" has no child \"" +
                        std::string(segment) + "\"");
      }
    }

    switch (ref.kind) {
      case RefKind::Object:
      case RefKind::Transform:
        if (!componentName.empty())
          return ctx.Fail("reference \"" + ref.text + "\" names a component or a missing child; expected " +
                          (ref.kind == RefKind::Object ? "an object" : "a transform") + " (\"#name\")");
        // The slot is an untyped address, so `kind` must match the real pointer type of the field
        // behind it.
        if (ref.kind == RefKind::Object) *static_cast<SceneObject**>(ref.slot) = object;
        else *static_cast<Transform**>(ref.slot) = &object->GetTransform();
        break;
      case RefKind::Component: {
        const std::string_view expected = detail::RegisteredName(&registry_, *ref.expected);
        void* found = nullptr;
        bool named = false;
        for (const auto& c : object->Components()) {
          // Without a component name, the first component that the cast accepts is used.
          if (!componentName.empty() && c->TypeName() != componentName) continue;
          // Separates two errors: no component of that name, or one that exists but has the wrong
          // type.
          named = true;
          // The result is stored below as a raw pointer with no further conversion, so the cast
          // must already yield the address as the field's own type.
          if ((found = ref.cast(c.get())) != nullptr) break;
        }
        if (found == nullptr) {
          if (!componentName.empty() && !named)
            return ctx.Fail("dangling reference \"" + ref.text + "\": \"" + object->Name() + "\" has no " +
                            std::string(componentName));
          if (!componentName.empty())
            return ctx.Fail("reference \"" + ref.text + "\" names a " + std::string(componentName) + ", expected " +
                            std::string(expected));
          return ctx.Fail("reference \"" + ref.text + "\": \"" + object->Name() + "\" has no component of type " +
                          std::string(expected));
        }
        *static_cast<void**>(ref.slot) = found;
        break;
      }
    }
  }
  return {};
}

// ------------------------------------------------------------ cloning

static SceneObject& CloneTree(const SceneObject& from, std::unique_ptr<SceneObject>& slot, CloneMap& map,
                              std::vector<std::pair<Component*, const Component*>>& components,
                              const ComponentRegistry& registry) {
  // Copies a single object without its children. Field values are not copied yet; each new
  // component is noted with its original for the second pass in Clone.
  slot = std::make_unique<SceneObject>(from.Name());
  SceneObject& to = *slot;
  to.SetTag(from.Tag());
  to.SetLayer(from.Layer());
  to.SetActive(from.ActiveSelf());
  const Transform& t = from.GetTransform();
  to.GetTransform().SetLocalPose(t.LocalPosition(), t.LocalRotation(), t.LocalScale());
  map.Add(from, to);
  for (const auto& c : from.Components()) {
    // Looked up by the component's dynamic type, so a derived component is not copied as its base.
    const ComponentType* type = registry.Find(typeid(*c));
    ENGINE_ASSERT(type != nullptr, "only registered component types can be copied");
    // Where the assertion does not stop the program, a component of an unregistered type is left
    // out of the copy.
    if (type == nullptr) continue;
    std::unique_ptr<Component> copy = type->create();
    Component& ref = to.AddComponent(std::move(copy), type->name, type->executionOrder, type->hooks);
    ref.SetEnabled(c->Enabled());
    components.emplace_back(&ref, c.get());
  }
  return to;
}

void TemplateLibrary::CloneNode(const SceneObject& from, std::unique_ptr<SceneObject>& slot, CloneMap& map,
                                std::vector<std::pair<Component*, const Component*>>& components) const {
  SceneObject& to = CloneTree(from, slot, map, components, registry_);
  to.children_.reserve(from.children_.size());
  for (const auto& child : from.children_) {
    std::unique_ptr<SceneObject> copy;
    CloneNode(*child, copy, map, components);
    // CloneTree leaves the copy without a parent, so the link is set here, where ownership passes
    // to the new parent.
    copy->parent_ = &to;
    to.children_.push_back(std::move(copy));
  }
}

// The result has no parent and no scene, even when the original is a live object; the caller owns
// it and has to place it.
std::unique_ptr<SceneObject> TemplateLibrary::Clone(const SceneObject& original) const {
  CloneMap map;
  std::vector<std::pair<Component*, const Component*>> components;
  std::unique_ptr<SceneObject> root;
  // Pass 1: the tree, so that every reference inside it has its copy.
  CloneNode(original, root, map, components);
  // Pass 2: field values, references mapped to the copies.
  for (auto [to, from] : components) registry_.Find(typeid(*from))->copy(*to, *from, map);
  return root;
}

}  // namespace engine
