#pragma once
// Players for headless runs: they watch the level in play and answer with the
// pointer events a finger on the screen would make. None of them touches the
// game's state; what they change, they change by dragging.
//
//   IdlePlayer     one tap to start, then nothing
//   HoldPlayer     drags to one gravity value and holds it
//   RandomPlayer   seeded random drags
//   Bot (Bot.h)    plays to win, from what it sees

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/input/InputScript.h"

namespace engine {
class Scene;
}

/// What a player sees of the game: the scene as it is drawn (positions of
/// objects, labels), the gauge, and the screen in front of it.
class GameView {
 public:
  explicit GameView(const engine::Scene& scene) : scene_(scene) {}
  [[nodiscard]] const engine::Scene& Scene() const { return scene_; }
  /// The gravity value the gauge shows, in [-1, 1].
  [[nodiscard]] float Gauge() const;
  /// How far the value moves for one pixel of drag in one frame of `frameTime`
  /// seconds (what the player's finger learns): changeSpeed · frameTime.
  [[nodiscard]] float ValuePerPixel(float frameTime) const;
  /// True while the level waits for the first touch.
  [[nodiscard]] bool Waiting() const;
  /// True while the player steers (the in-game screen, or the pre-finish one).
  [[nodiscard]] bool Steering() const;

 private:
  const engine::Scene& scene_;
};

/// Plays one level: before every frame it says what the finger does.
class Player {
 public:
  virtual ~Player() = default;
  /// Appends to `out` the pointer events of the frame that runs at game time
  /// `now` (seconds); `frameTime` is the frame's length.
  virtual void Play(const GameView& view, double now, float frameTime,
                    std::vector<engine::ScriptedEvent>& out) = 0;
  /// "bot", "idle", "hold -0.5", "random 3".
  [[nodiscard]] virtual std::string Name() const = 0;
};

/// One finger that drags the gravity value to where its player wants it, as
/// fast as a quick thumb moves (kMaxPixelsPerFrame), lifting and pressing
/// again when it runs out of screen. The first press also starts the level.
class Finger {
 public:
  static constexpr float kMaxPixelsPerFrame = 40.0f;
  /// The band of the screen (pixels, origin bottom left) the finger stays in:
  /// clear of the level bar and its buttons at the top.
  static constexpr float kLowest = 120.0f, kHighest = 800.0f, kX = 270.0f;

  /// Moves toward `target`; the finger stays down once pressed.
  void Steer(const GameView& view, float target, double now, float frameTime,
             std::vector<engine::ScriptedEvent>& out);
  /// A press and a release at once (the start tap).
  void Tap(double now, std::vector<engine::ScriptedEvent>& out);
  void Lift(double now, std::vector<engine::ScriptedEvent>& out);
  [[nodiscard]] bool Down() const { return down_; }

 private:
  void Press(float y, double now, std::vector<engine::ScriptedEvent>& out);
  bool down_ = false;
  float y_ = 480.0f;
};

/// Taps once to start, then waits: the value stays at 1, the balls afloat.
class IdlePlayer final : public Player {
 public:
  void Play(const GameView& view, double now, float frameTime,
            std::vector<engine::ScriptedEvent>& out) override;
  [[nodiscard]] std::string Name() const override { return "idle"; }

 private:
  bool tapped_ = false;
};

/// Starts the level, drags to `value` and holds it there for good.
class HoldPlayer final : public Player {
 public:
  explicit HoldPlayer(float value) : value_(value) {}
  void Play(const GameView& view, double now, float frameTime,
            std::vector<engine::ScriptedEvent>& out) override;
  [[nodiscard]] std::string Name() const override;

 private:
  float value_;
  Finger finger_;
};

/// Drags to a random value in [-1, 1], holds it for a random 0.3 to 2.5 s,
/// now and then lifts the finger; the same seed plays the same way.
class RandomPlayer final : public Player {
 public:
  explicit RandomPlayer(std::uint64_t seed) : seed_(seed), random_(seed) {}
  void Play(const GameView& view, double now, float frameTime,
            std::vector<engine::ScriptedEvent>& out) override;
  [[nodiscard]] std::string Name() const override { return "random " + std::to_string(seed_); }

 private:
  std::uint64_t seed_;
  engine::Random random_;
  Finger finger_;
  float target_ = 1.0f;
  double until_ = 0.0;
  bool resting_ = false;
};
