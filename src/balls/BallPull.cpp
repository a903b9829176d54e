/*
 * Moves balls between a queue of parked ones and a list of those handed out. GetFromPool takes
 * from the front, after AddToPull has made more if the queue is low, and SetToPool returns a ball
 * to the back. Init and InitOnLevel keep the callback record and the wave manager besides passing
 * them to the parked balls, because AddToPull gives both to the balls it makes later.
 */
#include "balls/BallPull.h"

#include <algorithm>

#include "balls/Floater.h"
#include "engine/scene/Scene.h"

namespace {
constexpr int kGrowth = 10;  // balls made at once when the queue runs low
}

void BallPull::Init(const FloaterInitialization& floaterInit) {
  initialization = floaterInit;
  activeBulletsDic.clear();
  for (Floater* ball : pool)
    if (ball != nullptr) ball->Init(floaterInit, nullptr, false);
}

void BallPull::InitOnLevel(WaveManager* wave) {
  vaweManager = wave;
  for (Floater* ball : pool)
    if (ball != nullptr) ball->SetWaveManager(wave);
}

void BallPull::CreatePool() {
  engine::Scene& scene = GetScene();
  for (Floater* ball : pool)
    if (ball != nullptr) scene.Destroy(ball->Object());
  // Cleared before the template check, so no pointer to a destroyed ball stays behind when the
  // function returns early.
  pool.clear();
  if (!ballTemplate) {
    scene.GetLog().Error("BallPull on \"" + Object().Name() +
                         "\": no ballTemplate to make balls from");
    return;
  }
  for (int i = 0; i < poolCount; ++i) {
    engine::SceneObject& made =
        scene.Instantiate(*ballTemplate, parent ? &parent->Object() : nullptr);
    if (auto* ball = made.GetComponent<Floater>()) pool.push_back(ball);
  }
}

void BallPull::AddToPull(int count) {
  engine::Scene& scene = GetScene();
  if (!ballTemplate) {
    scene.GetLog().Error("BallPull on \"" + Object().Name() +
                         "\": no ballTemplate to make balls from");
    return;
  }
  for (int i = 0; i < count; ++i) {
    engine::SceneObject& made =
        scene.Instantiate(*ballTemplate, parent ? &parent->Object() : nullptr);
    auto* ball = made.GetComponent<Floater>();
    if (ball == nullptr) {
      scene.GetLog().Error("BallPull on \"" + Object().Name() +
                           "\": " + ballTemplate->File().string() + " has no Floater at its root");
      // The copy is destroyed so that it does not stay in the scene, and the loop ends because
      // further copies come from the same template.
      scene.Destroy(made);
      return;
    }
    made.GetTransform().SetLocalPosition(glm::vec3(0.0f));
    ball->Init(initialization, vaweManager, false);
    pool.push_back(ball);
  }
}

Floater* BallPull::GetFromPool() {
  // Growing at one ball instead of none keeps the queue filled: one left plus ten made, less the
  // one handed out, leaves ten.
  if (pool.size() <= 1) AddToPull(kGrowth);
  // Reached only when growth failed on an empty queue; a last ball is still handed out.
  if (pool.empty()) return nullptr;
  Floater* ball = pool.front();
  pool.pop_front();
  ball->GetTransform().SetParent(nullptr, true);
  ball->OnReset();
  engine::Transform* key = &ball->GetTransform();
  // Keeps one entry per ball, which SetToPool relies on since it erases only the first match.
  const bool known = std::any_of(activeBulletsDic.begin(), activeBulletsDic.end(),
                                 [&](const auto& entry) { return entry.first == key; });
  if (!known) activeBulletsDic.emplace_back(key, ball);
  return ball;
}

// The ball must not be parked already, as the queue is not searched for it.
void BallPull::SetToPool(Floater& val) {
  engine::Transform* key = &val.GetTransform();
  if (auto it = std::find_if(activeBulletsDic.begin(), activeBulletsDic.end(),
                             [&](const auto& entry) { return entry.first == key; });
      it != activeBulletsDic.end())
    activeBulletsDic.erase(it);
  key->SetParent(parent, true);
  key->SetLocalPosition(glm::vec3(0.0f));
  pool.push_back(&val);
}

void BallPull::OnReset() {
  // A copy, because SetToPool erases from the list during the walk. Balls handed out as A, B, C
  // join the queue as C, B, A.
  const auto snapshot = activeBulletsDic;
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    it->second->OnReset();
    SetToPool(*it->second);
  }
}
