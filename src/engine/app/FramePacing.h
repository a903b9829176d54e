#pragma once
// The target frame rate of the window loop, as a small service the window
// driver gives to the scene (Scene::Provide), so game code can set it:
//
//   if (auto* pacing = GetScene().Find<engine::FramePacing>()) pacing->SetTargetFrameRate(60);
//
// Headless and offscreen runs have none (they step a fixed frame time).

#include <algorithm>

namespace engine {

class FramePacing {
 public:
  /// Frames per second the window loop waits for, 10..1000 (60 by default); 0 = as fast as possible.
  void SetTargetFrameRate(int fps) { target_ = fps <= 0 ? 0 : std::clamp(fps, 10, 1000); }
  [[nodiscard]] int TargetFrameRate() const { return target_; }

 private:
  int target_ = 60;
};

}  // namespace engine
