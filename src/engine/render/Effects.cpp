/*
 * Keeps the state of two time-based effects: the points of a trail and the particles of a burst.
 * Trail drops expired points and adds new ones in the late frame step, while ParticleEffect fills
 * its list in Play and moves, ages and removes particles in the frame step. Both ColorAt methods
 * map an age fraction, clamped to 0..1, to a colour.
 */
#include "engine/render/Effects.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/scene/Scene.h"

namespace engine {

// ------------------------------------------------------------ Trail

void Trail::OnActivate() { points_.clear(); }

void Trail::OnLateFrameStep() {
  const double now = GetScene().GetTime().Now();
  const double life = std::max(time, 1e-3f);
  while (!points_.empty() && points_.front().born < now - life) points_.pop_front();
  // Tested after the expiry loop, so a trail that has stopped emitting still loses its old points.
  if (!emitting) return;
  const glm::vec3 p = GetTransform().Position();
  if (points_.empty() || glm::distance(points_.back().position, p) >= minVertexDistance) points_.push_back({p, now});
}

Color Trail::ColorAt(float f) const {
  Color end = endColor;
  if (endFromStart) end = Color(startColor.r, startColor.g, startColor.b, endColor.a);
  return Lerp(startColor, end, std::clamp(f, 0.0f, 1.0f));
}

// ------------------------------------------------------------ ParticleEffect

void ParticleEffect::OnCreate() { random_.Seed(static_cast<std::uint64_t>(seed)); }

void ParticleEffect::OnStart() {
  if (playOnStart) Play();
}

void ParticleEffect::Play() {
  const Transform& t = GetTransform();
  const glm::vec3 origin = t.Position();
  // A direction of almost zero length cannot be normalised, so the burst then goes up the world's
  // y axis.
  glm::vec3 axis = glm::length(direction) > 1e-6f ? t.TransformDirection(glm::normalize(direction)) : glm::vec3(0, 1, 0);
  // An orthonormal frame around the cone's axis.
  const glm::vec3 helper = std::abs(axis.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  const glm::vec3 side = glm::normalize(glm::cross(helper, axis));
  const glm::vec3 up = glm::cross(axis, side);
  // A spread of 60 degrees gives 0.5; 180 gives -1, which covers the whole sphere.
  const float cosSpread = std::cos(glm::radians(std::clamp(spreadAngle, 0.0f, 180.0f)));
  for (int i = 0; i < std::max(count, 0); ++i) {
    // Uniform over the spherical cap: cos(theta) uniform in [cosSpread, 1].
    const float c = 1.0f - random_.Value() * (1.0f - cosSpread);
    // Rounding can push 1 - c * c just below zero, and the root would then be NaN.
    const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
    const float phi = random_.Value() * glm::two_pi<float>();
    const glm::vec3 dir = axis * c + side * (s * std::cos(phi)) + up * (s * std::sin(phi));
    Particle p;
    p.position = origin;
    p.velocity = dir * random_.Range(speedMin, std::max(speedMin, speedMax));
    p.age = 0.0f;
    // The variation only shortens a life: 0.7 s with lifetimeRandom 0.3 gives 0.49 to 0.7 s. The
    // floor keeps it above zero.
    p.lifetime = std::max(1e-3f, lifetime * (1.0f - std::clamp(lifetimeRandom, 0.0f, 1.0f) * random_.Value()));
    particles_.push_back(p);
  }
}

void ParticleEffect::OnFrameStep() {
  if (particles_.empty()) return;
  const float dt = GetScene().GetTime().Delta();
  // Dividing keeps the factor between 0 and 1 however long the frame: drag 4 over 0.5 s gives 1/3,
  // where 1 - drag * dt would reverse the velocity.
  const float damping = drag > 0.0f ? 1.0f / (1.0f + drag * dt) : 1.0f;
  for (Particle& p : particles_) {
    p.age += dt;
    p.velocity = (p.velocity + gravity * dt) * damping;
    p.position += p.velocity * dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
}

Color ParticleEffect::ColorAt(float f) const {
  f = std::clamp(f, 0.0f, 1.0f);
  // With no keys at all, particles are white and fade out evenly.
  if (colorOverLife.colorKeys().empty() && colorOverLife.alphaKeys().empty()) return {1.0f, 1.0f, 1.0f, 1.0f - f};
  return colorOverLife.Evaluate(f);
}

}  // namespace engine
