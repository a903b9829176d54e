#include "game/Bot.h"

void Bot::Play(const GameView& view, double now, float frameTime,
               std::vector<engine::ScriptedEvent>& out) {
  if (!view.Waiting() && !view.Steering()) return;
  finger_.Steer(view, -1.0f, now, frameTime, out);
}
