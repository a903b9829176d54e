#pragma once
// The base of every component: plain classes whose public fields are the data
// that templates set and whose private fields are run-time state.
//
// What a component may do in each hook (the frame contract):
// - OnCreate: runs once, when the object is first active in the hierarchy
//   (at instantiation or later activation), in the per-type execution order of
//   the registry across everything created together. Look up other components,
//   take references, create run-time state. Other objects of the same batch
//   exist but may not have run their own OnCreate yet unless they come earlier
//   in the execution order.
// - OnStart: once, before the component's first frame step (and before its
//   first physics step). Every OnCreate of the batch has run.
// - OnPhysicsStep: every fixed step, before the physics world steps. Apply
//   forces, read and write velocities. Time::Delta() is the fixed step here.
// - OnFrameStep / OnLateFrameStep: once per frame, before and after tweens.
// - OnActivate / OnDeactivate: each time the component becomes (in)active, that
//   is, active in the hierarchy and enabled. Physics adds and removes bodies here.
// - Trigger and contact hooks: after each physics step, with the other party.
// Any hook may instantiate, (de)activate, re-parent and destroy objects:
// creation takes effect at once (new components join the step lists for the
// next phase), destruction is deferred to the end of the frame.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace engine {

class Scene;
class SceneObject;
class Transform;
class CollisionShape;
struct Contact;

/// Which step hooks a component type overrides, so the frame loop only keeps
/// lists of the components that do something in each phase.
enum HookBits : std::uint8_t {
  kHookPhysicsStep = 1u << 0,
  kHookFrameStep = 1u << 1,
  kHookLateFrameStep = 1u << 2,
};

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  /// The object that owns this component. Valid for the component's whole life.
  [[nodiscard]] SceneObject& Object() const { return *object_; }
  [[nodiscard]] Transform& GetTransform() const;
  [[nodiscard]] Scene& GetScene() const;
  /// The registered type name ("Floater"), or "" for unregistered types.
  [[nodiscard]] std::string_view TypeName() const { return typeName_; }

  /// A disabled component keeps its data but runs no steps and receives no
  /// events; its object stays as it is.
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  /// Enabled, on an object active in the hierarchy, and not destroyed.
  [[nodiscard]] bool IsActiveAndEnabled() const { return running_; }

  /// Shorthand for Object().GetComponent<T>().
  template <class T>
  [[nodiscard]] T* GetComponent() const;

  // Hooks called by the engine (see the contract above). Default: nothing.
  virtual void OnCreate() {}
  virtual void OnStart() {}
  virtual void OnActivate() {}
  virtual void OnDeactivate() {}
  virtual void OnPhysicsStep() {}
  virtual void OnFrameStep() {}
  virtual void OnLateFrameStep() {}
  virtual void OnDestroyed() {}
  virtual void OnTriggerEnter(CollisionShape& /*other*/) {}
  virtual void OnTriggerExit(CollisionShape& /*other*/) {}
  virtual void OnContactBegin(const Contact& /*contact*/) {}
  virtual void OnContactEnd(const Contact& /*contact*/) {}

 private:
  friend class SceneObject;
  friend class Scene;
  friend class TemplateLibrary;

  SceneObject* object_ = nullptr;
  std::string_view typeName_;
  int executionOrder_ = 0;
  std::uint8_t hooks_ = 0;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool running_ = false;
  int listSlot_[3] = {-1, -1, -1};
};

/// The step hooks that type T overrides (detected from the member types: an
/// inherited hook has the type of Component's own).
template <class T>
constexpr std::uint8_t HooksOf() {
  std::uint8_t mask = 0;
  if constexpr (!std::is_same_v<decltype(&T::OnPhysicsStep), void (Component::*)()>) mask |= kHookPhysicsStep;
  if constexpr (!std::is_same_v<decltype(&T::OnFrameStep), void (Component::*)()>) mask |= kHookFrameStep;
  if constexpr (!std::is_same_v<decltype(&T::OnLateFrameStep), void (Component::*)()>) mask |= kHookLateFrameStep;
  return mask;
}

}  // namespace engine
