/*
 * Keeps a tree of objects alive and drives their components through creation, activation, frame
 * hooks and destruction. Objects enter through Adopt or Load, and Activate then runs creation
 * hooks before StartComponent puts components on the per-hook lists that Frame walks. Stopping
 * only blanks a list slot, and destruction inside a frame waits in a queue, so hooks can change
 * the scene while a list is being walked. Load reads and checks a whole file before it clears the
 * running scene, and a load requested during a frame happens at its end.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/JsonText.h"
#include "engine/scene/Registry.h"

namespace engine {

namespace fs = std::filesystem;

Scene::Scene(const ComponentRegistry& registry, Log& log, fs::path assetRoot)
    : registry_(registry), log_(log), templates_(registry, std::move(assetRoot)) {}

// Teardown goes through Clear, so components still get OnDeactivate and OnDestroyed before their
// memory is released.
Scene::~Scene() {
  inFrame_ = false;
  Clear();
}

// ------------------------------------------------------------ objects

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
  auto object = std::make_unique<SceneObject>(std::move(name));
  SceneObject& ref = *object;
  Adopt(std::move(object), parent);
  return ref;
}

SceneObject& Scene::Instantiate(const Template& source, SceneObject* parent) {
  return Instantiate(source.Root(), parent);
}

SceneObject& Scene::Instantiate(const SceneObject& original, SceneObject* parent) {
  std::unique_ptr<SceneObject> copy = templates_.Clone(original);
  SceneObject& ref = *copy;
  Adopt(std::move(copy), parent);
  return ref;
}

Result<SceneObject*> Scene::Instantiate(const fs::path& templateFile, SceneObject* parent) {
  Result<TemplateRef> loaded = templates_.Load(templateFile);
  // A template that fails to load returns here, before anything is cloned or added to the scene.
  if (!loaded) return loaded.error();
  return &Instantiate(**loaded, parent);
}

void Scene::Adopt(std::unique_ptr<SceneObject> object, SceneObject* parent) {
  ENGINE_ASSERT(parent == nullptr || parent->scene_ == this, "the parent must live in this scene");
  SceneObject& ref = *object;
  ref.parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(std::move(object));
  std::vector<SceneObject*> active;
  ref.ForEachInHierarchy([&](SceneObject& o) {
    o.scene_ = this;
    // This reads the parent's result, so parents must be visited before their children. An object
    // with activeSelf_ set under an inactive parent gets false here and is left out of the batch.
    o.activeInHierarchy_ = o.activeSelf_ && (o.parent_ == nullptr || o.parent_->activeInHierarchy_);
    if (o.activeInHierarchy_) active.push_back(&o);
    for (const auto& c : o.components_) {
      // A component that already has a type name keeps it and its execution order; an unregistered
      // type is left as it is.
      if (c->typeName_.empty())
        if (const ComponentType* type = registry_.Find(typeid(*c))) {
          c->typeName_ = type->name;
          c->executionOrder_ = type->executionOrder;
        }
    }
  });
  ref.transform_.MarkDirty();
  // Hooks run after the walk, when every object in the new hierarchy already points to this scene.
  Activate(active);
}

void Scene::Destroy(SceneObject& object) {
  // The whole subtree is marked at once, so destroying a child after its parent does nothing.
  if (object.destroyed_) return;
  object.ForEachInHierarchy([](SceneObject& o) { o.destroyed_ = true; });
  destroyQueue_.push_back(&object);
  // Outside a frame the object can already be gone when this returns. During a frame it stays in
  // memory, marked, until the end-of-frame removal.
  if (!inFrame_) RemoveDestroyed();
}

SceneObject* Scene::FindObject(std::string_view name) const {
  SceneObject* found = nullptr;
  for (const auto& root : roots_) {
    root->ForEachInHierarchy([&](SceneObject& o) {
      // The null test keeps the first match, since the walk continues through the rest of this
      // root. Inactive objects are found too.
      if (found == nullptr && o.Name() == name) found = &o;
    });
    if (found) break;
  }
  return found;
}

// ------------------------------------------------------------ activation

void Scene::OnComponentAdded(Component& component) {
  if (component.typeName_.empty())
    if (const ComponentType* type = registry_.Find(typeid(component))) {
      component.typeName_ = type->name;
      component.executionOrder_ = type->executionOrder;
    }
  // On an inactive object the creation hook is put off; Activate runs it when the object becomes
  // active.
  if (!component.object_->activeInHierarchy_) return;
  if (!component.created_) {
    // Set before the hook, so that code reached from OnCreate cannot run it a second time.
    component.created_ = true;
    component.OnCreate();
  }
  // Tested again because OnCreate may have disabled the component, deactivated its object or
  // already started it.
  if (component.enabled_ && component.object_->activeInHierarchy_ && !component.running_)
    StartComponent(component);
}

void Scene::OnActiveChanged(SceneObject& object) {
  std::vector<SceneObject*> changed;
  object.RefreshActiveInHierarchy(changed);
  if (changed.empty()) return;
  if (object.activeInHierarchy_) {
    Activate(changed);
  } else {
    for (SceneObject* o : changed)
      for (const auto& c : o->components_)
        if (c->running_) StopComponent(*c);
  }
}

void Scene::OnEnabledChanged(Component& component) {
  // Enabling a component on an inactive object matches neither branch; Activate picks it up once
  // the object is active.
  if (component.enabled_ && component.object_->activeInHierarchy_ && !component.object_->destroyed_) {
    if (!component.created_) {
      component.created_ = true;
      component.OnCreate();
    }
    if (!component.running_) StartComponent(component);
  } else if (component.running_) {
    StopComponent(component);
  }
}

void Scene::Activate(const std::vector<SceneObject*>& objects) {
  // Creation hooks first, for everything that became active together, in the
  // per-type execution order (stable: hierarchy order within one order).
  std::vector<Component*> fresh;
  for (SceneObject* o : objects)
    for (const auto& c : o->components_)
      if (!c->created_) fresh.push_back(c.get());
  // With orders 0, -10, 0 the second component is created first, and the other two keep their
  // hierarchy order.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const Component* a, const Component* b) { return a->executionOrder_ < b->executionOrder_; });
  for (Component* c : fresh) {
    c->created_ = true;
    c->OnCreate();
  }
  // A second pass, so that every component of this batch has had its creation hook before the
  // batch's activations begin.
  for (SceneObject* o : objects) {
    if (!o->activeInHierarchy_ || o->destroyed_) continue;  // a creation hook may have changed it
    // Indexed, with the size read each time, because an OnActivate hook may add components and
    // reallocate the vector.
    for (std::size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      if (c.enabled_ && !c.running_) StartComponent(c);
    }
  }
}

void Scene::StartComponent(Component& c) {
  c.running_ = true;
  for (int list = 0; list < kListCount; ++list) {
    // Bit n of hooks_ stands for list n, so list 2 is tested with mask 4. Components without a
    // hook cost nothing in that pass.
    if (!(c.hooks_ & (1u << list))) continue;
    c.listSlot_[list] = static_cast<int>(lists_[list].size());
    lists_[list].push_back(&c);
  }
  // started_ survives a stop, so a component that is disabled and enabled again gets OnActivate
  // twice but OnStart once.
  if (!c.started_) pendingStart_.push_back(&c);
  c.OnActivate();
}

void Scene::StopComponent(Component& c) {
  c.running_ = false;
  for (int list = 0; list < kListCount; ++list) {
    if (c.listSlot_[list] < 0) continue;
    // Blanked rather than erased: RunList may be walking this list, and the slots stored in other
    // components must stay correct.
    lists_[list][static_cast<std::size_t>(c.listSlot_[list])] = nullptr;
    c.listSlot_[list] = -1;
    listDirty_[list] = true;
  }
  c.OnDeactivate();
}

// ------------------------------------------------------------ the frame

void Scene::RunPendingStarts() {
  // Start hooks may activate more components; those join this same pass.
  for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i];
    // A component stopped before its turn is skipped and queued again by its next StartComponent.
    // One that was queued twice is caught by started_.
    if (!c->running_ || c->started_) continue;
    c->started_ = true;
    c->OnStart();
  }
  pendingStart_.clear();
}

void Scene::RunList(int list, void (Component::*hook)()) {
  // Pending starts go first, so a component activated since the last pass gets OnStart before its
  // first hook here.
  RunPendingStarts();
  std::vector<Component*>& components = lists_[list];
  // Components added during the pass join the next one.
  const std::size_t count = components.size();
  // Each entry is read afresh by index, since a hook may append to the list and reallocate it, or
  // blank a later slot.
  for (std::size_t i = 0; i < count; ++i)
    if (Component* c = components[i]) (c->*hook)();
  if (listDirty_[list]) Compact(list);
}

// Closes the gaps in place and renumbers slots: A, null, C becomes A, C, and C's slot goes from 2
// to 1. It must not run while RunList is walking the list, because entries shift.
void Scene::Compact(int list) {
  std::vector<Component*>& components = lists_[list];
  std::size_t kept = 0;
  for (Component* c : components) {
    if (c == nullptr) continue;
    c->listSlot_[list] = static_cast<int>(kept);
    components[kept++] = c;
  }
  components.resize(kept);
  listDirty_[list] = false;
}

void Scene::Frame(float realDelta) {
  inFrame_ = true;
  time_.BeginFrame(realDelta);

  // 1. Input.
  if (inputFeed_) inputFeed_(input_, time_.Now());
  input_.BeginFrame();

  // 2. Fixed steps. The small slack keeps 0.02 s steps from drifting off
  // frame boundaries through rounding. At most kMaxFrameDelta of steps run in
  // one frame; game time beyond that is dropped (a large time scale slows the
  // world down instead of stalling the frame).
  fixedAccumulator_ += time_.Delta();
  const double step = time_.FixedStep();
  // Rounded up, so a quotient of 2.5 allows 3 steps. A step of zero allows none, which also avoids
  // the division.
  const double maxSteps = step > 0.0 ? std::ceil(Time::kMaxFrameDelta / step) : 0.0;
  // With a step of 0.02 and 0.05 accumulated, two steps run and 0.01 carries over to the next
  // frame. The slack can leave the accumulator slightly below zero.
  for (double steps = 0; steps < maxSteps && fixedAccumulator_ >= step - 1e-7; ++steps) {
    fixedAccumulator_ -= step;
    time_.SetInPhysicsStep(true);
    // Component hooks come before the systems, so what they change is seen by FixedStep in the
    // same step.
    RunList(kPhysics, &Component::OnPhysicsStep);
    for (const auto& system : systems_) system->FixedStep(*this);
    time_.SetInPhysicsStep(false);
  }
  // Drops whole steps but keeps the fraction: 0.07 left over at a step of 0.02 becomes 0.01.
  if (step > 0.0 && fixedAccumulator_ >= step) fixedAccumulator_ = std::fmod(fixedAccumulator_, step);

  // 3-5. Frame step, tweens, late frame step.
  RunList(kFrame, &Component::OnFrameStep);
  // Tweens advance between the two passes, so late hooks see this frame's tweened values.
  tweens_.Advance(time_.Delta(), time_.RealDelta());
  RunList(kLate, &Component::OnLateFrameStep);

  // 6. Rendering.
  if (rendering_)
    for (const auto& system : systems_) system->Render(*this);

  // 7. End of frame.
  RemoveDestroyed();
  // Cleared only after the removal, so a Destroy call from a destroy hook just queues its object
  // instead of starting a nested removal.
  inFrame_ = false;
  time_.EndFrame();
  // Comes last because Load frees the current objects, which must not happen while a list is being
  // walked.
  LoadRequested();
}

void Scene::RemoveDestroyed() {
  // Destroy hooks may destroy more; the loop picks those up too.
  while (!destroyQueue_.empty()) {
    std::vector<SceneObject*> queue;
    // The batch moves to a local vector, since hooks below may push to destroyQueue_ while it is
    // being iterated.
    queue.swap(destroyQueue_);
    // Objects under another destroyed object go with it.
    std::erase_if(queue, [](SceneObject* o) { return o->parent_ != nullptr && o->parent_->destroyed_; });
    for (SceneObject* object : queue)
      object->ForEachInHierarchy([&](SceneObject& o) {
        for (const auto& c : o.components_)
          if (c->running_) StopComponent(*c);
      });
    // The batch is stopped in full before any OnDestroyed, and freed only after all of them, so
    // these hooks can still reach other objects in the batch.
    for (SceneObject* object : queue)
      object->ForEachInHierarchy([&](SceneObject& o) {
        for (const auto& c : o.components_) c->OnDestroyed();
      });
    // pendingStart_ holds raw pointers, so entries of dying objects must go before the objects are
    // freed.
    std::erase_if(pendingStart_, [](Component* c) { return c->object_->destroyed_; });
    for (int list = 0; list < kListCount; ++list)
      if (listDirty_[list]) Compact(list);
    for (SceneObject* object : queue) {
      auto& siblings = object->parent_ ? object->parent_->children_ : roots_;
      auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == object; });
      // Erasing the owning pointer frees the object.
      if (it != siblings.end()) siblings.erase(it);
    }
  }
}

// ------------------------------------------------------------ loading

void Scene::Clear() {
  // All roots are marked and queued before removal starts, so the whole scene is torn down as one
  // batch.
  for (const auto& root : roots_) {
    root->ForEachInHierarchy([](SceneObject& o) { o.destroyed_ = true; });
    destroyQueue_.push_back(root.get());
  }
  RemoveDestroyed();
  tweens_.KillAll();
  pendingStart_.clear();
  fixedAccumulator_ = 0.0;
}

// A number in settings[key], when given, from lo to hi (a time step of 1e-9 or
// a time scale of 1e30 would keep the frame loop stepping forever).
static Status CheckNumberSetting(const Json& settings, const char* key, double lo, double hi, const char* what) {
  auto it = settings.find(key);
  // An absent key is valid.
  if (it == settings.end()) return {};
  if (it->is_number() && it->get<double>() >= lo && it->get<double>() <= hi) return {};
  std::ostringstream range;
  // The text in what ends with a space because the range follows directly, as in "expected seconds
  // from ...".
  range << what << "from " << lo << " to " << hi;
  return Error{std::string("settings.") + key + ": expected " + range.str() + ", got " + ReadContext::Describe(*it)};
}

Status Scene::CheckSettings(const Json& settings) const {
  if (Status s = CheckNumberSetting(settings, "fixedStep", Time::kMinFixedStep, Time::kMaxFixedStep, "seconds "); !s)
    return s;
  if (Status s = CheckNumberSetting(settings, "timeScale", 0.0, Time::kMaxTimeScale, "a number "); !s) return s;
  for (const auto& [key, block] : settings.items()) {
    if (key == "fixedStep" || key == "timeScale") continue;
    const ComponentRegistry::SettingsCheck check = registry_.FindSettingsBlock(key);
    if (check == nullptr) {
      std::string expected = "\"fixedStep\", \"timeScale\"";
      for (const std::string& known : registry_.SettingsBlocks()) expected += ", \"" + known + "\"";
      return Error{"settings." + key + ": unknown key (expected " + expected + ")"};
    }
    // The check's message already starts with the block's key, so only the "settings." prefix is
    // added.
    if (Status s = check(block); !s) return Error{"settings." + s.error().message};
  }
  return {};
}

Status Scene::Load(const fs::path& sceneFile) {
  const fs::path path = templates_.Resolve(sceneFile);
  Result<Json> parsed = ReadJsonFile(path, path.string());
  if (!parsed) return parsed.error();
  const Json& doc = *parsed;
  if (!doc.is_object()) return Error{path.string() + ": expected an object with \"objects\" and \"settings\""};
  for (const auto& [key, value] : doc.items())
    if (key != "objects" && key != "settings")
      return Error{path.string() + ": " + key + ": unknown key (expected \"objects\" or \"settings\")"};
  auto objects = doc.find("objects");
  if (objects == doc.end()) return Error{path.string() + ": missing required key \"objects\""};
  // A missing key counts as an empty object, while a value of another kind, such as a number, is
  // rejected below.
  Json settings = doc.value("settings", Json::object());
  if (!settings.is_object()) return Error{path.string() + ": settings: expected an object"};

  templates_.Clear();  // a reload picks up edited templates
  // The new objects are built apart from the scene, so an error here or in the settings check
  // leaves the running scene untouched.
  Result<std::vector<std::unique_ptr<SceneObject>>> forest = templates_.BuildForest(*objects, path, "objects");
  if (!forest) return forest.error();

  if (Status s = CheckSettings(settings); !s) return Error{path.string() + ": " + s.error().message};

  Clear();
  file_ = path;
  settings_ = std::move(settings);
  if (settings_.contains("fixedStep")) time_.SetFixedStep(settings_["fixedStep"].get<float>());
  if (settings_.contains("timeScale")) time_.SetTimeScale(settings_["timeScale"].get<float>());
  // Systems get their settings before any object is added, so creation hooks already run under the
  // new values.
  for (const auto& system : systems_)
    if (Status s = system->ApplySettings(*this, settings_); !s)
      return Error{path.string() + ": " + s.error().message};

  // Everything in the file is created together: one batch for the
  // execution order of creation hooks.
  std::vector<SceneObject*> active;
  for (auto& root : *forest) {
    SceneObject& ref = *root;
    roots_.push_back(std::move(root));
    ref.ForEachInHierarchy([&](SceneObject& o) {
      o.scene_ = this;
      o.activeInHierarchy_ = o.activeSelf_ && (o.parent_ == nullptr || o.parent_->activeInHierarchy_);
      if (o.activeInHierarchy_) active.push_back(&o);
    });
  }
  // Waits until all roots are in place, so a creation hook can find objects from any part of the
  // file.
  Activate(active);
  return {};
}

void Scene::RequestLoadScene(int index) {
  // Only one index is kept, so the last request made in a frame wins.
  requestedScene_ = index;
  if (!inFrame_) LoadRequested();
}

void Scene::LoadRequested() {
  if (requestedScene_ < 0) return;
  const int index = requestedScene_;
  // Reset first, so a missing file or failed load is not retried at the end of every frame.
  requestedScene_ = -1;
  fs::path file;
  // With three listed files, index 2 loads the third and index 3 is an error. With an empty list,
  // index 0 reloads the current file.
  if (index < static_cast<int>(sceneList_.size()))
    file = sceneList_[static_cast<std::size_t>(index)];
  else if (index == 0 && !file_.empty())
    file = file_;
  if (file.empty()) {
    log_.Error("scene load: no scene file for index " + std::to_string(index));
    return;
  }
  if (Status s = Load(file); !s) log_.Error(s.error().message);
}

}  // namespace engine
