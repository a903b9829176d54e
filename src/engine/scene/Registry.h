#pragma once
// The component registry: component types by name, for the loader and the dump.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/scene/Fields.h"

namespace engine {

/// Everything the engine knows about one registered component type.
struct ComponentType {
  std::string name;
  /// Creation hooks of components created together run in ascending order
  /// (stable within one order). Default 0; the ball controller runs before
  /// the game manager, for instance.
  int executionOrder = 0;
  std::uint8_t hooks = 0;
  std::type_index type = typeid(void);
  std::unique_ptr<Component> (*create)() = nullptr;
  /// Reads the fields present in `json`; with `checkRequired`, missing
  /// required fields are errors (off for template overrides).
  Status (*read)(Component&, const Json&, ReadContext&, bool checkRequired) = nullptr;
  Json (*write)(const Component&, WriteContext&) = nullptr;
  void (*copy)(Component& to, const Component& from, const CloneMap&) = nullptr;
  /// Field names in list order (for messages and inspectors).
  std::vector<std::string> fieldNames;
};

struct RegisterOptions {
  int executionOrder = 0;
  /// Older names that still load (renamed types keep old files working).
  std::vector<std::string> aliases;
};

/// One per app; passed explicitly to the scene and the template loader.
class ComponentRegistry {
 public:
  /// Registers T under `name`. T needs a default constructor and a
  /// `template <class V> void Fields(V&)` member (may be empty).
  template <class T>
  void Register(std::string name, RegisterOptions options = {});

  [[nodiscard]] const ComponentType* Find(std::string_view name) const;
  [[nodiscard]] const ComponentType* Find(std::type_index type) const;
  [[nodiscard]] std::vector<std::string> Names() const;

  /// Checks one block of a scene file's "settings"; the message starts with the block's
  /// key ("physics.gravity: expected ...").
  using SettingsCheck = Status (*)(const Json& block);
  /// Declares the settings block `key` that a module's system reads ("physics",
  /// "render"), so that scene files may carry it whether or not that system runs (a
  /// headless run has no renderer). A scene file's settings hold only the engine's own
  /// keys and declared blocks; each block is checked before the running scene is replaced.
  void AddSettingsBlock(std::string key, SettingsCheck check) { settingsBlocks_[std::move(key)] = check; }
  /// The check of block `key`, or nullptr when no module declared it.
  [[nodiscard]] SettingsCheck FindSettingsBlock(std::string_view key) const;
  /// The declared blocks' keys, sorted.
  [[nodiscard]] std::vector<std::string> SettingsBlocks() const;

 private:
  void Add(ComponentType type, const std::vector<std::string>& aliases);

  std::map<std::string, SettingsCheck, std::less<>> settingsBlocks_;
  std::vector<std::unique_ptr<ComponentType>> types_;
  std::unordered_map<std::string, const ComponentType*> byName_;
  std::unordered_map<std::type_index, const ComponentType*> byType_;
};

namespace detail {
struct NameCollector {
  std::vector<std::string>* names;
  template <class T>
  void operator()(const char* name, T&, unsigned = 0) {
    names->emplace_back(name);
  }
};
}  // namespace detail

template <class T>
void ComponentRegistry::Register(std::string name, RegisterOptions options) {
  static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
  ComponentType type;
  type.name = std::move(name);
  type.executionOrder = options.executionOrder;
  type.hooks = HooksOf<T>();
  type.type = typeid(T);
  type.create = []() -> std::unique_ptr<Component> { return std::make_unique<T>(); };
  type.read = [](Component& c, const Json& j, ReadContext& ctx, bool checkRequired) -> Status {
    FieldReader reader(j, ctx, checkRequired);
    static_cast<T&>(c).Fields(reader);
    return reader.Finish({"type", "enabled"}, c.TypeName());
  };
  type.write = [](const Component& c, WriteContext& ctx) -> Json {
    Json out = Json::object();
    FieldWriter writer(out, ctx);
    const_cast<T&>(static_cast<const T&>(c)).Fields(writer);
    return out;
  };
  type.copy = [](Component& to, const Component& from, const CloneMap& map) {
    FieldCopier<T> copier(static_cast<T&>(to), static_cast<const T&>(from), map);
    static_cast<T&>(to).Fields(copier);
  };
  T probe;
  detail::NameCollector collector{&type.fieldNames};
  probe.Fields(collector);
  // "type" and "enabled" belong to the component entry itself; a field with
  // one of these names would silently read the entry's value.
  for (const std::string& field : type.fieldNames)
    ENGINE_ASSERT(field != "type" && field != "enabled", "a field may not be called \"type\" or \"enabled\"");
  Add(std::move(type), options.aliases);
}

}  // namespace engine
