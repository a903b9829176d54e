#pragma once
// The scene: the objects in play, the services they use and the frame loop.
//
// One frame, all on one thread (Frame):
//  1. input is polled (or fed from a script), then becomes this frame's state;
//  2. fixed steps, as many as are due (at most Time::kMaxFrameDelta of them;
//     the rest of a longer frame is dropped):
//     every running component's OnPhysicsStep, then each system's FixedStep
//     (the physics world steps and delivers trigger and contact events);
//  3. every running component's OnFrameStep;
//  4. tweens and delayed calls advance (their callbacks run here);
//  5. every running component's OnLateFrameStep;
//  6. each system renders (skipped when headless);
//  7. end of frame: destroyed objects are removed; a requested scene load runs.
// Start hooks run before the phase in which a component first steps.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Result.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Template.h"
#include "engine/tween/TweenManager.h"

namespace engine {

class ComponentRegistry;
class Scene;

/// A world-wide part of the engine that the frame loop drives: physics,
/// rendering. Owned by the scene.
class SceneSystem {
 public:
  virtual ~SceneSystem() = default;
  /// Phase 2, once per fixed step, after the components' physics steps.
  virtual void FixedStep(Scene&) {}
  /// Phase 6, when rendering is on.
  virtual void Render(Scene&) {}
  /// The scene file's settings were (re)loaded: apply the block that is yours. The
  /// block was checked before the running scene was replaced, by the check its module
  /// declared with ComponentRegistry::AddSettingsBlock.
  virtual Status ApplySettings(Scene&, const Json& /*settings*/) { return {}; }
};

class Scene {
 public:
  /// `assetRoot` is where scene, template and other asset paths start.
  Scene(const ComponentRegistry& registry, Log& log, std::filesystem::path assetRoot);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ---- services (owned by the scene unless said otherwise)
  [[nodiscard]] Log& GetLog() const { return log_; }
  [[nodiscard]] Time& GetTime() { return time_; }
  [[nodiscard]] Random& GetRandom() { return random_; }
  [[nodiscard]] TweenManager& Tweens() { return tweens_; }
  [[nodiscard]] Input& GetInput() { return input_; }
  [[nodiscard]] TemplateLibrary& Templates() { return templates_; }
  [[nodiscard]] const ComponentRegistry& Registry() const { return registry_; }

  /// Makes an outside service (preference store, analytics, ...) reachable
  /// from components through Find<T>(). Not owned; nullptr removes it.
  template <class T>
  void Provide(T* service) {
    if (service != nullptr) services_[typeid(T)] = service;
    else services_.erase(typeid(T));
  }
  /// A service given to Provide, or a system of that type, or nullptr.
  template <class T>
  [[nodiscard]] T* Find() const;

  /// Adds a system (physics world, renderer); the scene owns it.
  template <class T>
  T& AddSystem(std::unique_ptr<T> system);

  // ---- objects
  /// A new empty object (active) under `parent`, or a root.
  SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
  /// A copy of the template under `parent`; creation hooks run at once when
  /// the copy is active in the hierarchy.
  SceneObject& Instantiate(const Template& source, SceneObject* parent = nullptr);
  /// A copy of a live object (or prototype) and its subtree.
  SceneObject& Instantiate(const SceneObject& original, SceneObject* parent = nullptr);
  /// Loads (cached) and instantiates a template file.
  [[nodiscard]] Result<SceneObject*> Instantiate(const std::filesystem::path& templateFile,
                                                 SceneObject* parent = nullptr);
  /// Marks `object` and its subtree destroyed; they leave the steps and the
  /// world at the end of the frame (or at once outside a frame).
  void Destroy(SceneObject& object);

  [[nodiscard]] const std::vector<std::unique_ptr<SceneObject>>& Roots() const { return roots_; }
  /// The first object called `name` in hierarchy order, or nullptr.
  [[nodiscard]] SceneObject* FindObject(std::string_view name) const;
  /// The first T in hierarchy order among active objects (all with `includeInactive`).
  template <class T>
  [[nodiscard]] T* FindComponent(bool includeInactive = false) const;
  template <class T>
  void FindComponents(std::vector<T*>& out, bool includeInactive = false) const;

  // ---- loading
  /// Replaces everything with the contents of a scene file:
  /// {"settings": {...}, "objects": [object, ...]}. The settings hold the engine's
  /// "fixedStep" (seconds, Time::kMinFixedStep to Time::kMaxFixedStep) and "timeScale"
  /// (0 to Time::kMaxTimeScale), and the blocks the registry declares ("physics",
  /// "render"); anything else, and any bad value, is refused and the running scene stays.
  Status Load(const std::filesystem::path& sceneFile);
  /// Scene files by index; index 0 is the game scene.
  void SetSceneList(std::vector<std::filesystem::path> files) { sceneList_ = std::move(files); }
  /// Loads scene `index` at the end of the current frame (at once outside one).
  void RequestLoadScene(int index);
  [[nodiscard]] const Json& Settings() const { return settings_; }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

  // ---- the frame
  /// Runs one frame of `realDelta` seconds (see the phases above).
  void Frame(float realDelta);
  /// Called in phase 1 with the game time the frame reaches (scripted input).
  void SetInputFeed(std::function<void(Input&, double now)> feed) { inputFeed_ = std::move(feed); }
  void SetRenderingEnabled(bool on) { rendering_ = on; }
  /// True while Frame runs (structural changes are then deferred).
  [[nodiscard]] bool InFrame() const { return inFrame_; }

  // ---- used by SceneObject and Component (not for game code)
  void OnComponentAdded(Component& component);
  void OnActiveChanged(SceneObject& object);
  void OnEnabledChanged(Component& component);

 private:
  friend class SceneObject;
  enum { kPhysics, kFrame, kLate, kListCount };

  [[nodiscard]] Status CheckSettings(const Json& settings) const;
  void Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent);
  void Activate(const std::vector<SceneObject*>& objects);
  void StartComponent(Component& c);
  void StopComponent(Component& c);
  void RunPendingStarts();
  void RunList(int list, void (Component::*hook)());
  void Compact(int list);
  void RemoveDestroyed();
  void Clear();
  void LoadRequested();

  const ComponentRegistry& registry_;
  Log& log_;
  Time time_;
  Random random_;
  TweenManager tweens_;
  Input input_;
  TemplateLibrary templates_;
  std::unordered_map<std::type_index, void*> services_;
  std::vector<std::unique_ptr<SceneSystem>> systems_;

  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::vector<Component*> lists_[kListCount];
  bool listDirty_[kListCount] = {};
  std::vector<Component*> pendingStart_;
  std::vector<SceneObject*> destroyQueue_;

  std::filesystem::path file_;
  Json settings_ = Json::object();
  std::vector<std::filesystem::path> sceneList_;
  int requestedScene_ = -1;
  std::function<void(Input&, double)> inputFeed_;
  double fixedAccumulator_ = 0.0;
  bool rendering_ = false;
  bool inFrame_ = false;
};

// ---- templates

template <class T>
T* Scene::Find() const {
  if (auto it = services_.find(typeid(T)); it != services_.end()) return static_cast<T*>(it->second);
  for (const auto& system : systems_)
    if (T* found = dynamic_cast<T*>(system.get())) return found;
  return nullptr;
}

template <class T>
T& Scene::AddSystem(std::unique_ptr<T> system) {
  T& ref = *system;
  systems_.push_back(std::move(system));
  return ref;
}

template <class T>
T* Scene::FindComponent(bool includeInactive) const {
  for (const auto& root : roots_)
    if (T* found = root->GetComponentInChildren<T>(includeInactive)) return found;
  return nullptr;
}

template <class T>
void Scene::FindComponents(std::vector<T*>& out, bool includeInactive) const {
  for (const auto& root : roots_) root->GetComponentsInChildren<T>(out, includeInactive);
}

}  // namespace engine
