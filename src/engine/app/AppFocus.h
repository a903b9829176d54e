#pragma once
// Whether the player is looking at the game, as a small service the drivers
// give to the scene (Scene::Provide): the desktop window reports losing focus
// or being minimised, the browser a hidden page. The game pauses on a loss:
//
//   if (auto* focus = GetScene().Find<engine::AppFocus>(); focus && focus->Losses() != seen) Pause();
//
// Headless and offscreen runs have none: they are never out of sight.

#include <cstdint>

namespace engine {

class AppFocus {
 public:
  /// Driven by the driver when the window or page comes and goes.
  void SetFocused(bool focused) {
    if (focused_ && !focused) ++losses_;
    focused_ = focused;
  }
  [[nodiscard]] bool Focused() const { return focused_; }
  /// Times focus was lost so far. A watcher that keeps the count it last saw
  /// notices every loss, even one that ended before its next frame (a page
  /// hidden and shown again between two animation frames).
  [[nodiscard]] std::uint32_t Losses() const { return losses_; }

 private:
  bool focused_ = true;
  std::uint32_t losses_ = 0;
};

}  // namespace engine
