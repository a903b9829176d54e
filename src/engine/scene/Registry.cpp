/*
 * Stores component types and settings checks for lookup by string or C++ type. types_ owns each
 * ComponentType, while the name and type maps hold raw pointers into it. Lookups return nullptr on
 * a miss, so callers can turn an unknown name into an error of their own.
 */
#include "engine/scene/Registry.h"

#include "engine/core/Assert.h"


namespace engine {

void ComponentRegistry::Add(ComponentType type, const std::vector<std::string>& aliases) {
  ENGINE_ASSERT(!byName_.contains(type.name), "component type registered twice");
  types_.push_back(std::make_unique<ComponentType>(std::move(type)));
  // The type lives on the heap, so this pointer stays valid when types_ grows and moves its
  // unique_ptrs.
  const ComponentType* added = types_.back().get();
  byName_[added->name] = added;
  for (const std::string& alias : aliases) byName_[alias] = added;
  byType_[added->type] = added;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it != byName_.end() ? it->second : nullptr;
}

const ComponentType* ComponentRegistry::Find(std::type_index type) const {
  auto it = byType_.find(type);
  return it != byType_.end() ? it->second : nullptr;
}

ComponentRegistry::SettingsCheck ComponentRegistry::FindSettingsBlock(std::string_view key) const {
  auto it = settingsBlocks_.find(key);
  return it == settingsBlocks_.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::SettingsBlocks() const {
  std::vector<std::string> keys;
  for (const auto& [key, check] : settingsBlocks_) keys.push_back(key);
  return keys;
}

std::vector<std::string> ComponentRegistry::Names() const {
  // Aliases are left out because the names come from types_, not byName_.
  std::vector<std::string> names;
  for (const auto& type : types_) names.push_back(type->name);
  return names;
}

}  // namespace engine
