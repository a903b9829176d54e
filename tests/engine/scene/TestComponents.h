/*
 * Defines components whose hooks write to one shared journal or count calls, and others whose
 * fields cover the value kinds a file can set. Each Fields template names its members to a
 * visitor, so the same list can serve reading, dumping and reference lookup.
 */
#pragma once
// Small components that record what the engine does to them.

#include <map>
#include <string>
#include <vector>

#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace test {

/// Every hook call as "Name:hook", in order, for all recorders of a test.
std::vector<std::string>& Journal();

// Counts frame and physics steps and logs its other hooks; reading the counters needs no search
// through the journal.
class Recorder : public engine::Component {
 public:
  // Prefix of the journal entries, read at each hook, so a change affects later entries alone.
  std::string label = "r";
  template <class V>
  void Fields(V& v) {
    v("label", label);
  }
  void OnCreate() override { Note("create"); }
  void OnStart() override { Note("start"); }
  void OnActivate() override { Note("activate"); }
  void OnDeactivate() override { Note("deactivate"); }
  void OnFrameStep() override {
    ++frameSteps;
    Note("frame");
  }
  // Counted but not logged, so journal checks do not depend on how many fixed steps fit into a
  // frame.
  void OnPhysicsStep() override { ++physicsSteps; }
  void OnLateFrameStep() override { Note("late"); }
  void OnDestroyed() override { Note("destroyed"); }

  int frameSteps = 0;
  int physicsSteps = 0;

 private:
  void Note(const char* hook) { Journal().push_back(label + ":" + hook); }
};

/// Creation hooks only, registered with different execution orders.
class Early : public engine::Component {
 public:
  template <class V>
  void Fields(V&) {}
  // Uses the object's name, since this component has no label.
  void OnCreate() override { Journal().push_back(Object().Name() + ":early"); }
};
class Late : public engine::Component {
 public:
  template <class V>
  void Fields(V&) {}
  void OnCreate() override { Journal().push_back(Object().Name() + ":late"); }
};

enum class Kind { Increase, Decrease, Multiply };

// One field for each kind of value under test: references, lists, maps, numbers, text, vectors,
// colours, gradients and templates.
class Linker : public engine::Component {
 public:
  engine::SceneObject* target = nullptr;
  engine::Transform* pose = nullptr;
  Recorder* recorder = nullptr;
  std::vector<Recorder*> recorders;
  std::map<int, Kind> kinds;
  int count = 0;
  float speed = 1.5f;
  std::string text;
  glm::vec3 offset{0.0f};
  // glm takes w first, so this is the identity rotation.
  glm::quat turn{1, 0, 0, 0};
  engine::Color tint;
  engine::Gradient ramp;
  engine::TemplateRef blueprint;
  Kind kind = Kind::Increase;

  template <class V>
  void Fields(V& v) {
    v("target", target);
    v("pose", pose);
    v("recorder", recorder);
    v("recorders", recorders);
    v("kinds", kinds);
    v("count", count);
    v("speed", speed);
    v("text", text);
    v("offset", offset);
    v("turn", turn);
    v("tint", tint);
    v("ramp", ramp);
    v("blueprint", blueprint);
    v("kind", kind);
  }
};

class NeedsTarget : public engine::Component {
 public:
  engine::SceneObject* target = nullptr;
  int count = 0;
  template <class V>
  void Fields(V& v) {
    // Loading fails if this is absent or null, whereas count may be left out and stays 0.
    v("target", target, engine::kRequired);
    v("count", count);
  }
};

/// A registry with the test components above.
const engine::ComponentRegistry& Registry();

}  // namespace test

// Stands outside namespace test because a specialisation must be declared in a namespace that
// encloses the template. Files and error messages use these names.
template <>
struct engine::EnumNames<test::Kind> {
  static constexpr std::pair<test::Kind, std::string_view> values[] = {
      {test::Kind::Increase, "Increase"}, {test::Kind::Decrease, "Decrease"}, {test::Kind::Multiply, "Multiply"}};
};
