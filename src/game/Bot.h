#pragma once
// The bot: plays a level to win through the same finger as a player.
//
// It looks at the screen (where the balls, walls, water, flows, gates and the
// pipe are, what the gates' labels and the gauge say), keeps in mind how the
// moving parts have moved, and five times a second foresees the balls
// under a few dozen ways of dragging over the next seconds (see BotModel.h):
// hold a value, switch once, or sink-lift-sink. It then drags toward the first
// value of the way that brings the most balls furthest. It never touches the
// game's state; a recording of its pointer events replays its run exactly.

#include <map>
#include <vector>

#include "game/BotModel.h"
#include "game/Players.h"

namespace engine {
class SceneObject;
}
class Floater;

class Bot final : public Player {
 public:
  Bot();
  void Play(const GameView& view, double now, float frameTime,
            std::vector<engine::ScriptedEvent>& out) override;
  [[nodiscard]] std::string Name() const override { return "bot"; }

  /// Seconds between two decisions, and how far each looks ahead.
  static constexpr double kThinkEvery = 0.2;
  static constexpr float kLookAhead = 5.0f;

 private:
  void Watch(const GameView& view, double now);
  [[nodiscard]] bot::Picture Look(const GameView& view) const;
  [[nodiscard]] std::vector<bot::Ball> BallsOnScreen(const GameView& view) const;
  [[nodiscard]] float Decide(const GameView& view);

  struct Seen {
    glm::vec2 position{0.0f};
    double time = -1.0;
    glm::vec2 velocity{0.0f};
  };

  std::vector<bot::Plan> plans_;
  Finger finger_;
  float target_ = 1.0f;
  double nextThought_ = 0.0;
  double lastWatch_ = -1.0;
  std::map<const engine::SceneObject*, bot::Motion> motions_;  // parts that may move
  std::map<const Floater*, Seen> balls_;
};
