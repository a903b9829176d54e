#pragma once
// A scene object: a name, a layer, a tag, an active flag, one transform, its
// components and its children. Nothing else lives here.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

namespace engine {

class Scene;

/// Ownership: the scene owns its root objects, every object owns its children
/// and its components (unique_ptr). Everyone else holds plain pointers, valid
/// until the object is destroyed (at the end of the frame in which Destroy was
/// called). Objects of a template prototype belong to no scene.
class SceneObject {
 public:
  explicit SceneObject(std::string name = "Object");
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  [[nodiscard]] const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  /// Physics layer, 0..31.
  [[nodiscard]] int Layer() const { return layer_; }
  void SetLayer(int layer);
  [[nodiscard]] const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  [[nodiscard]] bool CompareTag(std::string_view tag) const { return tag_ == tag; }

  [[nodiscard]] Transform& GetTransform() { return transform_; }
  [[nodiscard]] const Transform& GetTransform() const { return transform_; }
  /// The scene the object lives in; nullptr for template prototypes.
  [[nodiscard]] Scene* GetScene() const { return scene_; }

  // Activation. An object runs when it and all its ancestors are active.
  [[nodiscard]] bool ActiveSelf() const { return activeSelf_; }
  [[nodiscard]] bool ActiveInHierarchy() const { return activeInHierarchy_; }
  /// Takes effect at once: components of objects that become active run their
  /// creation hook (first time), join the steps and physics; those that become
  /// inactive leave them (their collision shapes leave the world silently).
  void SetActive(bool active);
  /// True once Scene::Destroy was called on this object or an ancestor.
  [[nodiscard]] bool IsDestroyed() const { return destroyed_; }

  // Hierarchy.
  [[nodiscard]] SceneObject* Parent() const { return parent_; }
  [[nodiscard]] int ChildCount() const { return static_cast<int>(children_.size()); }
  [[nodiscard]] SceneObject& Child(int index) const { return *children_[static_cast<std::size_t>(index)]; }
  [[nodiscard]] const std::vector<std::unique_ptr<SceneObject>>& Children() const { return children_; }
  /// The direct child called `name`, or nullptr.
  [[nodiscard]] SceneObject* FindChild(std::string_view name) const;
  /// Follows a path of child names separated by '/' ("Arm/Hand").
  [[nodiscard]] SceneObject* FindByPath(std::string_view path);
  /// Moves the object under `parent` (nullptr: a root of its scene). With
  /// `keepWorldPose` the world position, rotation and (as far as a product of
  /// scales can) scale stay as they were; otherwise the local pose is kept.
  /// Moving under an inactive parent deactivates, and the reverse activates.
  void SetParent(SceneObject* parent, bool keepWorldPose = true);
  /// True when `ancestor` is this object or one of its ancestors.
  [[nodiscard]] bool IsChildOf(const SceneObject& ancestor) const;

  // Components.
  [[nodiscard]] const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  /// Adds a component built from `args`. On an active object in a scene its
  /// creation hook runs at once.
  template <class T, class... Args>
  T& AddComponent(Args&&... args);
  /// Adds a component created elsewhere (the loader); hooks as AddComponent.
  Component& AddComponent(std::unique_ptr<Component> component, std::string_view typeName,
                          int executionOrder, std::uint8_t hooks);

  /// The first component of type T (or derived from it) on this object.
  template <class T>
  [[nodiscard]] T* GetComponent() const;
  /// The first T on this object or its descendants, in hierarchy order.
  template <class T>
  [[nodiscard]] T* GetComponentInChildren(bool includeInactive = false) const;
  /// The first T on this object or its ancestors, nearest first.
  template <class T>
  [[nodiscard]] T* GetComponentInParent() const;
  /// Appends every T of this object and its descendants in hierarchy order
  /// (depth first, parent before children, components in their order).
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;

  /// Calls `fn(object)` for this object and every descendant, depth first.
  template <class Fn>
  void ForEachInHierarchy(Fn&& fn);

 private:
  friend class Scene;
  friend class Transform;
  friend class TemplateLibrary;

  void AttachComponent(Component& component);
  void RefreshActiveInHierarchy(std::vector<SceneObject*>& changed);

  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  Scene* scene_ = nullptr;
  SceneObject* parent_ = nullptr;
  Transform transform_{*this};
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<SceneObject>> children_;
};

// ---- templates ----

template <class T, class... Args>
T& SceneObject::AddComponent(Args&&... args) {
  auto component = std::make_unique<T>(std::forward<Args>(args)...);
  T& ref = *component;
  AddComponent(std::move(component), {}, 0, HooksOf<T>());
  return ref;
}

namespace detail {
/// `component` as a T, or null. A final T needs only its exact type compared,
/// far cheaper than dynamic_cast's walk of the class tree (above all in
/// WebAssembly, where that walk is a chain of indirect calls).
template <class T>
T* ComponentAs(Component* component) {
  if constexpr (std::is_final_v<T>) {
    const Component& c = *component;
    return typeid(c) == typeid(T) ? static_cast<T*>(component) : nullptr;
  } else {
    return dynamic_cast<T*>(component);
  }
}
}  // namespace detail

template <class T>
T* SceneObject::GetComponent() const {
  for (const auto& c : components_)
    if (T* found = detail::ComponentAs<T>(c.get())) return found;
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* found = GetComponent<T>()) return found;
  for (const auto& child : children_)
    if (T* found = child->GetComponentInChildren<T>(includeInactive)) return found;
  return nullptr;
}

template <class T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o != nullptr; o = o->parent_)
    if (T* found = o->GetComponent<T>()) return found;
  return nullptr;
}

template <class T>
void SceneObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return;
  for (const auto& c : components_)
    if (T* found = detail::ComponentAs<T>(c.get())) out.push_back(found);
  for (const auto& child : children_) child->GetComponentsInChildren<T>(out, includeInactive);
}

template <class Fn>
void SceneObject::ForEachInHierarchy(Fn&& fn) {
  fn(*this);
  for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->ForEachInHierarchy(fn);
}

template <class T>
T* Component::GetComponent() const {
  return object_->GetComponent<T>();
}

}  // namespace engine
