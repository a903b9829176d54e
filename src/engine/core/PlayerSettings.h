#pragma once
// The player's own switches: sound, vibration, reduced motion and the liquid look.

#include <string_view>

namespace engine {

class Log;
class PreferenceStore;

/// Four switches kept in the preference store under "sound", "vibration",
/// "reducedMotion" and "liquid" (1 on, 0 off). Until the player sets one it
/// has its default: sound, vibration and the liquid look on, reduced motion as
/// the system asks (off where it says nothing). A change is written through at once and every
/// reader sees it at once: nothing caches a switch, each reads it where it acts.
///
/// The app makes one beside its preference store and gives it to the scene
/// (Scene::Provide); code that finds none plays with the defaults. A stored
/// value other than 0 or 1 is reported once and the default applies.
class PlayerSettings {
 public:
  static constexpr std::string_view kSoundKey = "sound";
  static constexpr std::string_view kVibrationKey = "vibration";
  static constexpr std::string_view kReducedMotionKey = "reducedMotion";
  static constexpr std::string_view kLiquidKey = "liquid";
  /// Decorative motion (entrances, slides) lasts this fraction as long with
  /// reduced motion.
  static constexpr float kReducedMotionScale = 0.4f;

  /// What a switch is until the player sets it.
  struct Defaults {
    bool sound = true;
    bool vibration = true;
    /// The system's own reduced-motion wish, where the app can read one.
    bool reducedMotion = false;
    /// The balls in play drawn as one flowing surface; off: as separate spheres.
    bool liquid = true;
  };

  /// Reads the switches from `store`; null keeps them in memory only.
  PlayerSettings(PreferenceStore* store, Log& log) : PlayerSettings(store, log, Defaults{}) {}
  PlayerSettings(PreferenceStore* store, Log& log, const Defaults& defaults);

  [[nodiscard]] bool Sound() const { return sound_; }
  [[nodiscard]] bool Vibration() const { return vibration_; }
  /// No bobbing or shaking, shorter entrances and slides, calmer water and
  /// particles. The rules of the game do not change.
  [[nodiscard]] bool ReducedMotion() const { return reducedMotion_; }
  void SetSound(bool on) { Set(kSoundKey, sound_, on); }
  void SetVibration(bool on) { Set(kVibrationKey, vibration_, on); }
  void SetReducedMotion(bool on) { Set(kReducedMotionKey, reducedMotion_, on); }
  /// The balls in play drawn as one liquid surface (on) or as spheres (off).
  [[nodiscard]] bool Liquid() const { return liquid_; }
  void SetLiquid(bool on) { Set(kLiquidKey, liquid_, on); }

  /// The factor for the length of decorative motion: 1, or kReducedMotionScale.
  [[nodiscard]] float MotionScale() const { return reducedMotion_ ? kReducedMotionScale : 1.0f; }

 private:
  [[nodiscard]] bool Read(std::string_view key, bool fallback) const;
  void Set(std::string_view key, bool& value, bool on);

  PreferenceStore* store_;
  Log& log_;
  bool sound_;
  bool vibration_;
  bool reducedMotion_;
  bool liquid_;
};

/// The reduced-motion switch of `settings`, or off without one.
[[nodiscard]] inline bool ReducedMotion(const PlayerSettings* settings) {
  return settings != nullptr && settings->ReducedMotion();
}
/// The motion factor of `settings`, or 1 without one.
[[nodiscard]] inline float MotionScale(const PlayerSettings* settings) {
  return settings != nullptr ? settings->MotionScale() : 1.0f;
}

}  // namespace engine
