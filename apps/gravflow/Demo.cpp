/*
 * Moves, scales and logs from the scene's callbacks, with each component keeping its progress in
 * its own fields; Pulse alone is driven by tween completions, where a finished beat starts the
 * next until the count is reached.
 */
#include "Demo.h"

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/scene/Registry.h"
#include "engine/scene/Scene.h"

namespace gravflow {

void Spinner::OnFrameStep() {
  const float dt = GetScene().GetTime().Delta();
  engine::Transform& t = GetTransform();
  t.SetLocalRotation(t.LocalRotation() * engine::EulerDegrees(degreesPerSecond * dt));
}

void Bobber::OnStart() { start_ = GetTransform().LocalPosition(); }

void Bobber::OnPhysicsStep() {
  time_ += GetScene().GetTime().Delta();
  // The height is worked out from the fixed start, so no error builds up: with period 2 and
  // amplitude 0.5, time 0.5 gives phase 0.25 and the top, 0.5 above the start. A period of 0 or
  // less leaves the object at its start.
  const float phase = period > 0.0f ? static_cast<float>(time_ / period) : 0.0f;
  GetTransform().SetLocalPosition(start_ + glm::vec3(0, amplitude * std::sin(phase * glm::two_pi<float>()), 0));
}

void Pulse::OnStart() { Beat(); }

void Pulse::Beat() {
  if (done_ >= times) return;
  auto get = [this] { return GetTransform().LocalScale().x; };
  auto set = [this](float s) { GetTransform().SetLocalScale(glm::vec3(s)); };
  tween_ = GetScene().Tweens().To<float>(get, set, peak, duration).SetEase(engine::Ease::InOutSine).OnComplete([=, this] {
    // The way back replaces the handle, so OnDeactivate kills whichever leg is running.
    tween_ = GetScene().Tweens().To<float>(get, set, 1.0f, duration).OnComplete([this] {
      ++done_;
      GetScene().GetLog().Info(Object().Name() + " pulse " + std::to_string(done_));
      Beat();
    });
  });
}

void Heartbeat::OnFrameStep() {
  ++frames_;
  if (every > 0 && frames_ % every == 0)
    GetScene().GetLog().Info(Object().Name() + " frame " + std::to_string(frames_));
}

void RegisterDemoComponents(engine::ComponentRegistry& registry) {
  registry.Register<Spinner>("Spinner");
  registry.Register<Bobber>("Bobber");
  registry.Register<Pulse>("Pulse");
  registry.Register<Heartbeat>("Heartbeat");
}

}  // namespace gravflow
