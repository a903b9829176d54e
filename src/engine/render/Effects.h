#pragma once
// Trails and particle effects: camera-facing geometry built each frame.

#include <deque>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Color.h"
#include "engine/core/Random.h"
#include "engine/render/Assets.h"
#include "engine/scene/Component.h"

namespace engine {

/// A fading ribbon behind a moving object. Points are sampled in the late
/// frame step (after everything moved) and live `time` seconds of game time.
/// All trails are drawn together in one draw call.
class Trail final : public Component {
 public:
  float time = 0.35f;        ///< seconds a point lives, > 0
  float startWidth = 0.25f;  ///< metres at the head
  float endWidth = 0.0f;     ///< metres at the tail
  Color startColor{1.0f, 1.0f, 1.0f, 0.8f};
  Color endColor{1.0f, 1.0f, 1.0f, 0.0f};
  /// The tail takes the start colour's rgb with endColor's alpha, so setting the
  /// start colour alone recolours the whole ribbon.
  bool endFromStart = true;
  float minVertexDistance = 0.04f;  ///< metres moved before a new point is added
  bool emitting = true;             ///< false: no new points; old ones fade out

  template <class V>
  void Fields(V& v) {
    v("time", time);
    v("startWidth", startWidth);
    v("endWidth", endWidth);
    v("startColor", startColor);
    v("endColor", endColor);
    v("endFromStart", endFromStart);
    v("minVertexDistance", minVertexDistance);
    v("emitting", emitting);
  }

  void OnActivate() override;
  void OnLateFrameStep() override;

  void SetStartColor(const Color& c) { startColor = c; }
  /// Starts or stops adding points; stopping keeps the ribbon fading out.
  void SetEmitting(bool on) { emitting = on; }
  /// Removes every point at once (for a teleport or a reset).
  void Clear() { points_.clear(); }

  struct Point {
    glm::vec3 position;
    double born;
  };
  /// Live points, oldest first; the head (current position) is appended when drawn.
  [[nodiscard]] const std::deque<Point>& Points() const { return points_; }
  /// Colour and width at age fraction `f` (0 = head, 1 = tail).
  [[nodiscard]] Color ColorAt(float f) const;
  [[nodiscard]] float WidthAt(float f) const { return startWidth + (endWidth - startWidth) * f; }

 private:
  std::deque<Point> points_;
};

/// Bursts of camera-facing particles: Play() emits `count` particles at once
/// from the object's position. Simulated in the frame step with its own seeded
/// generator (so effects never change the game's random sequence).
class ParticleEffect final : public Component {
 public:
  int count = 16;                        ///< particles per burst
  float speedMin = 1.5f, speedMax = 3.5f;  ///< initial speed, m/s
  float lifetime = 0.7f;                 ///< seconds
  float lifetimeRandom = 0.3f;           ///< fraction by which lifetimes vary, 0..1
  float startSize = 0.18f, endSize = 0.0f;  ///< diameter in metres over life
  Gradient colorOverLife;                ///< colour and alpha by age fraction
  glm::vec3 gravity{0.0f, -6.0f, 0.0f};  ///< acceleration, m/s²
  glm::vec3 direction{0.0f, 1.0f, 0.0f}; ///< centre of the emission cone (object space)
  float spreadAngle = 60.0f;             ///< cone half-angle in degrees; 180 = all around
  float drag = 0.0f;                     ///< velocity damping per second
  bool additive = false;                 ///< glow (additive) instead of alpha blending
  bool playOnStart = false;
  int seed = 7;

  template <class V>
  void Fields(V& v) {
    v("count", count);
    v("speedMin", speedMin);
    v("speedMax", speedMax);
    v("lifetime", lifetime);
    v("lifetimeRandom", lifetimeRandom);
    v("startSize", startSize);
    v("endSize", endSize);
    v("colorOverLife", colorOverLife);
    v("gravity", gravity);
    v("direction", direction);
    v("spreadAngle", spreadAngle);
    v("drag", drag);
    v("additive", additive);
    v("playOnStart", playOnStart);
    v("seed", seed);
  }

  void OnCreate() override;
  void OnStart() override;
  void OnFrameStep() override;

  /// Emits one burst (adds to particles still alive).
  void Play();
  /// Removes every particle.
  void Clear() { particles_.clear(); }
  [[nodiscard]] int AliveCount() const { return static_cast<int>(particles_.size()); }
  [[nodiscard]] bool IsAlive() const { return !particles_.empty(); }

  struct Particle {
    glm::vec3 position, velocity;
    float age, lifetime;
  };
  [[nodiscard]] const std::vector<Particle>& Particles() const { return particles_; }
  [[nodiscard]] Color ColorAt(float f) const;
  [[nodiscard]] float SizeAt(float f) const { return startSize + (endSize - startSize) * f; }

 private:
  std::vector<Particle> particles_;
  Random random_;
};

}  // namespace engine
