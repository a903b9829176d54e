#pragma once
// The bot: plays a level to win through the same finger as a player, deciding
// from what it sees on the screen.

#include "game/Players.h"

/// Plays to win. Placeholder: sinks the balls straight away.
class Bot final : public Player {
 public:
  explicit Bot(std::uint64_t seed = 1) : seed_(seed) {}
  void Play(const GameView& view, double now, float frameTime,
            std::vector<engine::ScriptedEvent>& out) override;
  [[nodiscard]] std::string Name() const override { return "bot"; }

 private:
  std::uint64_t seed_;
  Finger finger_;
};
