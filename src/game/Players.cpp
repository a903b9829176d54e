/*
 * Turns a wanted gravity value into press, move and release events, reading the scene but never
 * changing it. HoldPlayer and RandomPlayer ask GameView which screen is up, then give a target to
 * Finger::Steer, which compares it with the gauge and appends at most one event per call. The
 * finger's height and down flag carry a drag from frame to frame, so a steering player must keep
 * the same Finger.
 */
#include "game/Players.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "balls/BallController.h"
#include "engine/scene/Scene.h"
#include "ui/UiManager.h"

namespace {

engine::ScriptedEvent Event(engine::ScriptedEvent::Type type, float y, double now) {
  engine::ScriptedEvent e;
  e.type = type;
  e.time = now;
  e.position = {Finger::kX, y};
  return e;
}

// The value is close enough: a finger does not chase the last hundredth.
constexpr float kSettled = 0.01f;

}  // namespace

float GameView::Gauge() const {
  const auto* balls = scene_.FindComponent<BallController>();
  return balls ? balls->gravityValue : 1.0f;
}

float GameView::ValuePerPixel(float frameTime) const {
  const auto* balls = scene_.FindComponent<BallController>();
  // Without a BallController this is 0, which Steer takes as "dragging has no effect".
  return (balls ? balls->changeSpeed : 0.0f) * frameTime;
}

bool GameView::Waiting() const {
  const auto* ui = scene_.FindComponent<UiManager>();
  return ui != nullptr && ui->Screen() == UiScreen::Ready;
}

bool GameView::Steering() const {
  const auto* ui = scene_.FindComponent<UiManager>();
  return ui != nullptr && (ui->Screen() == UiScreen::Playing || ui->Screen() == UiScreen::PreFinish);
}

void Finger::Press(float y, double now, std::vector<engine::ScriptedEvent>& out) {
  y_ = y;
  down_ = true;
  out.push_back(Event(engine::ScriptedEvent::Type::Press, y_, now));
}

void Finger::Lift(double now, std::vector<engine::ScriptedEvent>& out) {
  // Lifting a raised finger adds no event, so players may call this every frame while they rest.
  if (!down_) return;
  down_ = false;
  out.push_back(Event(engine::ScriptedEvent::Type::Release, y_, now));
}

void Finger::Tap(double now, std::vector<engine::ScriptedEvent>& out) {
  Press(y_, now, out);
  Lift(now, out);
}

void Finger::Steer(const GameView& view, float target, double now, float frameTime,
                   std::vector<engine::ScriptedEvent>& out) {
  const float error = std::clamp(target, -1.0f, 1.0f) - view.Gauge();
  const float perPixel = view.ValuePerPixel(frameTime);
  // An error of -0.4 presses at 800 and leaves 680 pixels to drag down; a positive one presses at
  // 120.
  if (!down_) {
    // Press where there is room to drag the way the value has to go; the
    // press itself moves nothing.
    if (std::abs(error) > kSettled || view.Waiting())
      Press(error < 0.0f ? kHighest : error > 0.0f ? kLowest : (kLowest + kHighest) * 0.5f, now, out);
    return;
  }
  // The perPixel test also keeps a zero frame time out of the division below.
  if (std::abs(error) <= kSettled || !(perPixel > 0.0f) || view.Waiting()) return;
  // An error of 0.5 at 0.005 per pixel asks for 100 pixels and gets 40; later frames cover the
  // rest.
  const float dy = std::clamp(error / perPixel, -kMaxPixelsPerFrame, kMaxPixelsPerFrame);
  const float y = y_ + dy;
  if (y < kLowest || y > kHighest) {
    Lift(now, out);  // out of room: let go, and grab again next frame
    return;
  }
  y_ = y;
  out.push_back(Event(engine::ScriptedEvent::Type::Move, y_, now));
}

void IdlePlayer::Play(const GameView& view, double now, float /*frameTime*/,
                      std::vector<engine::ScriptedEvent>& out) {
  if (tapped_ || !view.Waiting()) return;
  Finger finger;
  finger.Tap(now, out);
  tapped_ = true;
}

std::string HoldPlayer::Name() const {
  char text[32];
  std::snprintf(text, sizeof text, "hold %.2g", static_cast<double>(value_));
  return text;
}

void HoldPlayer::Play(const GameView& view, double now, float frameTime,
                      std::vector<engine::ScriptedEvent>& out) {
  if (!view.Waiting() && !view.Steering()) return;
  // While the level waits, Steer must run even when the gauge already matches, because its press
  // starts the level.
  if (std::abs(value_ - view.Gauge()) <= kSettled && !view.Waiting()) return finger_.Lift(now, out);
  finger_.Steer(view, value_, now, frameTime, out);
}

void RandomPlayer::Play(const GameView& view, double now, float frameTime,
                        std::vector<engine::ScriptedEvent>& out) {
  if (!view.Waiting() && !view.Steering()) return;
  // No random numbers are drawn while waiting, so the length of the wait does not shift the seed's
  // sequence.
  if (view.Waiting()) return finger_.Steer(view, target_, now, frameTime, out);
  if (now >= until_) {
    // The order of these three draws is part of what a seed plays. The hold time includes the drag
    // toward the target.
    target_ = random_.Range(-1.0f, 1.0f);
    until_ = now + static_cast<double>(random_.Range(0.3f, 2.5f));
    resting_ = random_.Value() < 0.25f;  // a quarter of the time the thumb comes off
  }
  if (resting_ && std::abs(target_ - view.Gauge()) <= kSettled) return finger_.Lift(now, out);
  finger_.Steer(view, target_, now, frameTime, out);
}
