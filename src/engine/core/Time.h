#pragma once
// Frame and physics time of one scene.

#include <cstdint>

namespace engine {

/// Clock of a scene, advanced by the frame loop. Game time is real time
/// multiplied by the time scale; fixed steps consume game time.
class Time {
 public:
  /// Seconds since the last frame in game time. Inside physics steps this is
  /// the fixed step, so code shared by both phases reads the right length.
  [[nodiscard]] float Delta() const { return inPhysicsStep_ ? fixedStep_ : delta_; }
  /// Seconds since the last frame, ignoring the time scale.
  [[nodiscard]] float RealDelta() const { return realDelta_; }
  /// Length of one physics step in seconds (0.02 unless the scene sets another);
  /// a scene file may set kMinFixedStep to kMaxFixedStep.
  [[nodiscard]] float FixedStep() const { return fixedStep_; }
  void SetFixedStep(float seconds) { fixedStep_ = seconds; }
  /// Game seconds since the scene started.
  [[nodiscard]] double Now() const { return time_; }
  /// Real seconds since the scene started.
  [[nodiscard]] double RealNow() const { return realTime_; }
  /// Frames completed since the scene started (0 during the first frame).
  [[nodiscard]] std::uint64_t FrameCount() const { return frameCount_; }
  /// Multiplier from real to game time; 0 pauses physics, frame time and tweens
  /// in game time, but not delayed calls, which run in real time. A scene file
  /// may set 0 to kMaxTimeScale.
  [[nodiscard]] float TimeScale() const { return timeScale_; }
  void SetTimeScale(float scale) { timeScale_ = scale < 0.0f ? 0.0f : scale; }
  /// Holds the game where it is: while paused, frames hand no time at all to
  /// physics, components, tweens or delayed calls (game and real deltas are 0,
  /// and neither clock moves), so a resume continues exactly as if the pause
  /// never happened. Frames still run and draw. Independent of the time scale.
  void SetPaused(bool paused) { paused_ = paused; }
  [[nodiscard]] bool Paused() const { return paused_; }
  /// Longest game time one frame may hand to physics (0.333 s), so a stalled
  /// frame does not trigger a spiral of catch-up steps.
  static constexpr float kMaxFrameDelta = 0.333f;
  /// The fixed steps a scene file may ask for: from a millisecond (333 steps
  /// in a frame at most) to a second.
  static constexpr double kMinFixedStep = 0.001, kMaxFixedStep = 1.0;
  /// The largest time scale a scene file may ask for.
  static constexpr double kMaxTimeScale = 100.0;

  // Driven by the frame loop.
  void BeginFrame(float realSeconds);
  void EndFrame() { ++frameCount_; }
  void SetInPhysicsStep(bool inside) { inPhysicsStep_ = inside; }

 private:
  float delta_ = 0.0f;
  float realDelta_ = 0.0f;
  float fixedStep_ = 0.02f;
  float timeScale_ = 1.0f;
  double time_ = 0.0;
  double realTime_ = 0.0;
  std::uint64_t frameCount_ = 0;
  bool inPhysicsStep_ = false;
  bool paused_ = false;
};

}  // namespace engine
