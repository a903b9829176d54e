#pragma once
// The device's vibration, as a small service a driver gives to the scene
// (Scene::Provide) where the device has one: the browser driver on a phone.
// The desktop has none, and game code that finds none simply does not buzz:
//
//   if (auto* haptics = GetScene().Find<engine::Haptics>()) haptics->Vibrate({{15}});

#include <span>

namespace engine {

class Haptics {
 public:
  virtual ~Haptics() = default;
  /// Vibrates in the pattern of milliseconds given (on, off, on, ...); a new
  /// pattern replaces one still running.
  virtual void Vibrate(std::span<const int> pattern) = 0;
};

}  // namespace engine
