// A busy scene stepped 300 times, its state and events digested every 25
// steps and compared with digests recorded earlier (data/replay_golden.txt).
// Reshaping the physics layer must not change one bit of what it simulates.
//
// The scene walks most paths of the layer: spheres pouring through the funnel
// and its neck trigger, a kinematic paddle sweeping through them, a compound
// body with a trigger of its own, a layer pair that does not interact, balls
// switched off and on, teleported, moved to another layer, resized, pushed,
// a body component switched off (its shape turns static) and on, a solid part
// turned trigger, a gravity change and rays.
//
// The digests hold for Debian's Bullet on x86-64. An intended change of what
// the layer simulates (or another Bullet) changes them: the failure prints the
// new lines, to be checked and pasted into the file.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FunnelScene.h"
#include "PhysicsTestContext.h"

namespace engine::test {
namespace {

constexpr int kSteps = 300;
constexpr int kDigestEvery = 25;
constexpr int kBalls = 160;

// FNV-1a over 32-bit words and text.
class Digest {
 public:
  void Add(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  void Add(float v) { Add(std::bit_cast<std::uint32_t>(v)); }
  void Add(const glm::vec3& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
  void Add(const glm::quat& q) {
    Add(q.x);
    Add(q.y);
    Add(q.z);
    Add(q.w);
  }
  void Add(const std::string& text) {
    for (char c : text) Byte(static_cast<std::uint8_t>(c));
    Byte(0);
  }
  [[nodiscard]] std::uint64_t Value() const { return hash_; }

 private:
  void Byte(std::uint8_t b) {
    hash_ ^= b;
    hash_ *= 0x100000001b3ull;
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Digests every event it receives, with the contact's point and normal bits.
class EventDigest final : public Component {
 public:
  EventDigest(Digest* digest, int* count) : digest_(digest), count_(count) {}
  template <class V>
  void Fields(V&) {}

  void OnTriggerEnter(CollisionShape& other) override { Note("enter", other.Object()); }
  void OnTriggerExit(CollisionShape& other) override { Note("exit", other.Object()); }
  void OnContactBegin(const Contact& c) override { NoteContact("begin", c); }
  void OnContactEnd(const Contact& c) override { NoteContact("end", c); }

 private:
  void Note(const char* event, const SceneObject& other) {
    digest_->Add(Object().Name() + " " + event + " " + other.Name());
    ++*count_;
  }
  void NoteContact(const char* event, const Contact& c) {
    Note(event, *c.other);
    digest_->Add(c.point);
    digest_->Add(c.normal);
    digest_->Add(c.otherBody != nullptr ? 1u : 0u);
  }
  Digest* digest_;
  int* count_;
};

struct Busy {
  PhysicsTestContext t;
  Digest events;
  int eventCount = 0;
  std::vector<SceneObject*> balls;
  SceneObject* paddle = nullptr;
  SceneObject* crate = nullptr;
  BoxShape* lid = nullptr;

  void Listen(SceneObject& o) { o.AddComponent<EventDigest>(&events, &eventCount); }

  void Build() {
    t.physics->SetLayersInteract(9, 10, false);
    const FunnelLayout funnel = MakeFunnel(kBalls);
    for (const BoxSpec& wall : funnel.walls)
      t.Box("Wall", wall.centre, wall.size).GetTransform().SetRotation(wall.rotation);
    Listen(t.Box("Neck", funnel.trigger.centre, funnel.trigger.size, true));
    SceneObject& sieve = t.Box("Sieve", {0, -4, 0}, {6, 0.2f, 6});
    sieve.SetLayer(10);  // layer 9 falls through
    Listen(sieve);
    for (std::size_t i = 0; i < funnel.spheres.size(); ++i) {
      SceneObject& ball = t.Ball("Ball" + std::to_string(i), funnel.spheres[i], funnel.radius,
                                 funnel.mass + 0.01f * static_cast<float>(i % 7));
      auto& body = *ball.GetComponent<PhysicsBody>();
      body.drag = 0.1f * static_cast<float>(i % 3);
      body.freezeRotationZ = i % 11 == 0;
      body.continuousCollision = i % 13 == 0;
      if (i % 5 == 0) ball.SetLayer(9);
      if (i % 17 == 0) Listen(ball);
      balls.push_back(&ball);
    }
    paddle = &t.Box("Paddle", {-5, 3, 0}, {0.4f, 3, 6});
    paddle->AddComponent<PhysicsBody>().isKinematic = true;
    Listen(*paddle);
    crate = &t.Object("Crate", {3, 9, 2});
    crate->AddComponent<PhysicsBody>().mass = 4.0f;
    crate->AddComponent<BoxShape>().size = {1, 0.5f, 1};
    lid = &crate->AddComponent<BoxShape>();
    lid->size = {0.6f, 0.3f, 0.6f};
    lid->centre = {0, 0.4f, 0};
    auto& halo = crate->AddComponent<SphereShape>();
    halo.radius = 1.2f;
    halo.isTrigger = true;
    Listen(*crate);
  }

  // What code does to the scene before step `step`.
  void Meddle(int step) {
    paddle->GetTransform().SetPosition({-5.0f + 0.05f * static_cast<float>(step % 200), 3, 0});
    if (step % 10 == 0)
      balls[2]->GetComponent<PhysicsBody>()->AddForce({3, 8, -2}, ForceMode::Impulse);
    if (step % 15 == 0)
      balls[8]->GetComponent<PhysicsBody>()->AddTorque({0, 2, 1}, ForceMode::VelocityChange);
    switch (step) {
      case 40:
        for (int i : {3, 7, 11}) balls[static_cast<std::size_t>(i)]->SetActive(false);
        break;
      case 70:
        for (int i : {11, 3, 7}) balls[static_cast<std::size_t>(i)]->SetActive(true);
        break;
      case 90:
        balls[5]->GetTransform().SetPosition({1, 6, 1});
        balls[6]->SetLayer(9);
        break;
      case 110:
        balls[12]->GetComponent<SphereShape>()->radius = 0.3f;
        lid->isTrigger = true;
        break;
      case 130:
        balls[20]->GetComponent<PhysicsBody>()->SetEnabled(false);
        break;
      case 160:
        balls[20]->GetComponent<PhysicsBody>()->SetEnabled(true);
        t.physics->SetGravity({0.5f, -7, 0});
        break;
      case 200:
        t.physics->SetLayersInteract(9, 10, true);
        break;
      default:
        break;
    }
  }

  [[nodiscard]] std::string Checkpoint(int step) {
    Digest state;
    for (const SceneObject* b : balls) {
      state.Add(b->GetTransform().Position());
      state.Add(b->GetTransform().Rotation());
      const PhysicsBody& body = *b->GetComponent<PhysicsBody>();
      state.Add(body.Velocity());
      state.Add(body.AngularVelocity());
    }
    for (const SceneObject* o : {paddle, crate}) {
      state.Add(o->GetTransform().Position());
      state.Add(o->GetTransform().Rotation());
    }
    for (float x : {-2.0f, 0.0f, 2.5f}) {
      const auto hit = t.physics->Raycast({x, 12, 0.3f}, {0, -1, 0}, 30.0f, ~0u, true);
      state.Add(hit ? hit->object->Name() : std::string("-"));
      if (hit) {
        state.Add(hit->point);
        state.Add(hit->normal);
        state.Add(hit->distance);
      }
    }
    const PhysicsStats stats = t.physics->Stats();
    for (int n : {stats.bodies, stats.awakeBodies, stats.staticShapes, stats.triggerPairs,
                  stats.contactPairs})
      state.Add(static_cast<std::uint32_t>(n));
    char line[96];
    std::snprintf(line, sizeof line, "%d %016llx %d %016llx", step,
                  static_cast<unsigned long long>(state.Value()), eventCount,
                  static_cast<unsigned long long>(events.Value()));
    return line;
  }
};

std::vector<std::string> RunBusyScene() {
  Busy busy;
  busy.Build();
  std::vector<std::string> lines;
  for (int step = 1; step <= kSteps; ++step) {
    busy.Meddle(step);
    busy.t.Step();
    if (step % kDigestEvery == 0) lines.push_back(busy.Checkpoint(step));
  }
  EXPECT_TRUE(busy.t.capture.errors.empty());
  return lines;
}

std::vector<std::string> Golden() {
  std::ifstream in(std::string(GRAVFLOW_TEST_DATA_DIR) + "/replay_golden.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

TEST(PhysicsReplay, BusySceneMatchesTheRecordedDigests) {
  const std::vector<std::string> actual = RunBusyScene();
  const std::vector<std::string> golden = Golden();
  std::ostringstream all;
  for (const std::string& line : actual) all << line << "\n";
  ASSERT_EQ(golden.size(), actual.size()) << "data/replay_golden.txt, expected lines:\n" << all.str();
  for (std::size_t i = 0; i < actual.size(); ++i)
    ASSERT_EQ(golden[i], actual[i]) << "first difference at step " << (i + 1) * kDigestEvery
                                    << "; this run gives (step, state, events, their digest):\n"
                                    << all.str();
}

}  // namespace
}  // namespace engine::test
