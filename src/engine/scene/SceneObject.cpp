/*
 * Keeps the object tree consistent while objects are switched on or off, moved or given
 * components. Where an object has a scene, the scene is told of each such change and deals with
 * the hooks and step lists. A prototype has none, so its flags are refreshed here and no hook
 * runs. Links and fields are set before the scene is told, because it may act on them at once.
 */
#include "engine/scene/SceneObject.h"

#include "engine/core/Assert.h"

#include <algorithm>

#include "engine/scene/Scene.h"

namespace engine {

Transform& Component::GetTransform() const { return object_->GetTransform(); }

Scene& Component::GetScene() const {
  ENGINE_ASSERT(object_->GetScene() != nullptr, "component of a prototype has no scene");
  return *object_->GetScene();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (Scene* scene = object_->GetScene()) scene->OnEnabledChanged(*this);
}

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetLayer(int layer) {
  ENGINE_ASSERT(layer >= 0 && layer < 32, "layers are 0..31");
  // The clamp keeps the stored layer in range where the assertion does not stop the program: 40
  // becomes 31.
  layer_ = std::clamp(layer, 0, 31);
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (scene_ != nullptr) {
    scene_->OnActiveChanged(*this);
  } else {
    std::vector<SceneObject*> changed;
    RefreshActiveInHierarchy(changed);
  }
}

void SceneObject::RefreshActiveInHierarchy(std::vector<SceneObject*>& changed) {
  const bool now = activeSelf_ && (parent_ == nullptr || parent_->activeInHierarchy_);
  // Children depend on this object through this one flag, so when it stays the same the whole
  // subtree can be skipped.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  changed.push_back(this);
  for (const auto& child : children_) child->RefreshActiveInHierarchy(changed);
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (const auto& child : children_)
    if (child->name_ == name) return child.get();
  return nullptr;
}

SceneObject* SceneObject::FindByPath(std::string_view path) {
  SceneObject* at = this;
  while (at != nullptr && !path.empty()) {
    const std::size_t slash = path.find('/');
    // For "Arm/Hand" the first pass looks up "Arm" and leaves "Hand". An empty path yields this
    // object, and a missing child ends the loop with nullptr.
    at = at->FindChild(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return at;
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
  for (const SceneObject* o = this; o != nullptr; o = o->parent_)
    if (o == &ancestor) return true;
  return false;
}

static std::unique_ptr<SceneObject> Detach(std::vector<std::unique_ptr<SceneObject>>& list, SceneObject* object) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == object; });
  ENGINE_ASSERT(it != list.end(), "an object is always among its parent's children");
  // Ownership is taken out before the erase, which would otherwise delete the object.
  std::unique_ptr<SceneObject> owned = std::move(*it);
  list.erase(it);
  return owned;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorldPose) {
  if (parent == parent_) return;
  ENGINE_ASSERT((parent == nullptr || !parent->IsChildOf(*this)), "cannot move an object under itself");
  ENGINE_ASSERT((parent == nullptr || parent->scene_ == scene_), "parent must live in the same scene");
  ENGINE_ASSERT((parent != nullptr || scene_ != nullptr), "a prototype object needs a parent");

  // Read before relinking, while the world pose still follows from the old parent.
  const glm::vec3 position = transform_.Position();
  const glm::quat rotation = transform_.Rotation();
  const glm::vec3 scale = transform_.LossyScale();

  // Must precede the change of parent_, which selects the list to detach from.
  std::unique_ptr<SceneObject> self =
      Detach(parent_ ? parent_->children_ : scene_->roots_, this);
  parent_ = parent;
  (parent ? parent->children_ : scene_->roots_).push_back(std::move(self));

  if (keepWorldPose) {
    if (parent != nullptr) {
      const Transform& p = parent->transform_;
      const glm::vec3 parentScale = p.LossyScale();
      transform_.localPosition_ = p.InverseTransformPoint(position);
      transform_.localRotation_ = glm::normalize(glm::inverse(p.Rotation()) * rotation);
      // World scale 6 under a parent scale of 2 gives local 3; an axis the parent flattens to 0
      // gets 0 instead of a division by zero.
      transform_.localScale_ = glm::vec3(parentScale.x != 0 ? scale.x / parentScale.x : 0.0f,
                                         parentScale.y != 0 ? scale.y / parentScale.y : 0.0f,
                                         parentScale.z != 0 ? scale.z / parentScale.z : 0.0f);
    } else {
      transform_.localPosition_ = position;
      transform_.localRotation_ = rotation;
      transform_.localScale_ = scale;
    }
  }
  // Needed even when the local pose is kept, since a new parent changes the world pose.
  transform_.MarkDirty();

  if (scene_ != nullptr) {
    scene_->OnActiveChanged(*this);
  } else {
    std::vector<SceneObject*> changed;
    RefreshActiveInHierarchy(changed);
  }
}

Component& SceneObject::AddComponent(std::unique_ptr<Component> component, std::string_view typeName,
                                     int executionOrder, std::uint8_t hooks) {
  // Taken before the move below empties the pointer.
  Component& ref = *component;
  ref.object_ = this;
  ref.typeName_ = typeName;
  ref.executionOrder_ = executionOrder;
  ref.hooks_ = hooks;
  components_.push_back(std::move(component));
  if (scene_ != nullptr) scene_->OnComponentAdded(ref);
  return ref;
}

}  // namespace engine
