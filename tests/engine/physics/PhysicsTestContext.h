#pragma once
// The test context of the physics tests: the shared scene context with the physics
// components and a fixed 0.02 s frame (one physics step per frame), plus builders for
// the usual objects.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "SceneContext.h"
#include "engine/physics/Physics.h"

namespace engine::test {

inline constexpr float kStep = 0.02f;

inline const ComponentRegistry& PhysicsRegistry() {
  static const ComponentRegistry registry = [] {
    ComponentRegistry r;
    RegisterPhysicsComponents(r);
    return r;
  }();
  return registry;
}

class PhysicsTestContext : public enginetest::SceneContext {
 public:
  explicit PhysicsTestContext(std::filesystem::path assetRoot = ".")
      : SceneContext(PhysicsRegistry(), {.assetRoot = std::move(assetRoot), .frameTime = kStep}) {}

  using SceneContext::Object;  // the object called `name`

  SceneObject& Object(const std::string& name, const glm::vec3& position, SceneObject* parent = nullptr) {
    SceneObject& o = scene.CreateObject(name, parent);
    o.GetTransform().SetPosition(position);
    return o;
  }

  /// A dynamic sphere.
  SceneObject& Ball(const std::string& name, const glm::vec3& position, float radius = 0.5f, float mass = 1.0f) {
    SceneObject& o = Object(name, position);
    o.AddComponent<PhysicsBody>().mass = mass;
    o.AddComponent<SphereShape>().radius = radius;
    return o;
  }

  /// A static box (a trigger with `trigger`).
  SceneObject& Box(const std::string& name, const glm::vec3& position, const glm::vec3& size, bool trigger = false) {
    SceneObject& o = Object(name, position);
    auto& box = o.AddComponent<BoxShape>();
    box.size = size;
    box.isTrigger = trigger;
    return o;
  }
};

/// Writes every event it receives into a shared journal as
/// "<own object> <event> <other object>", in delivery order.
class Recorder final : public Component {
 public:
  explicit Recorder(std::vector<std::string>* journal = nullptr) : journal_(journal) {}
  template <class V>
  void Fields(V&) {}

  void OnTriggerEnter(CollisionShape& other) override { Note("enter", other.Object()); }
  void OnTriggerExit(CollisionShape& other) override { Note("exit", other.Object()); }
  void OnContactBegin(const Contact& c) override {
    Note("begin", *c.other);
    contacts.push_back(c);
    addresses.push_back(&c);
  }
  void OnContactEnd(const Contact& c) override {
    Note("end", *c.other);
    contacts.push_back(c);
    addresses.push_back(&c);
  }

  [[nodiscard]] int Count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : events) n += e.rfind(event + " ", 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<std::string> events;  // "<event> <other object>"
  std::vector<Contact> contacts;    // copies, in order
  std::vector<const Contact*> addresses;

 private:
  void Note(const char* event, const SceneObject& other) {
    events.push_back(std::string(event) + " " + other.Name());
    if (journal_ != nullptr) journal_->push_back(Object().Name() + " " + events.back());
  }
  std::vector<std::string>* journal_;
};

}  // namespace engine::test
