/*
 * Loads the switches from the store once, at construction; later changes go to the member and the
 * store together.
 */
#include "engine/core/PlayerSettings.h"

#include <climits>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/PreferenceStore.h"

namespace engine {

PlayerSettings::PlayerSettings(PreferenceStore* store, Log& log, const Defaults& defaults)
    : store_(store),
      log_(log),
      sound_(Read(kSoundKey, defaults.sound)),
      vibration_(Read(kVibrationKey, defaults.vibration)),
      reducedMotion_(Read(kReducedMotionKey, defaults.reducedMotion)),
      liquid_(Read(kLiquidKey, defaults.liquid)) {}

// Runs inside the constructor's initializer list, so `store_` and `log_` must stay declared before
// the switches.
bool PlayerSettings::Read(std::string_view key, bool fallback) const {
  if (store_ == nullptr || !store_->HasKey(key)) return fallback;
  // INT_MIN is what a non-integer entry yields, so a stored "yes" reaches the error below just as
  // 7 does.
  const int value = store_->GetInt(key, INT_MIN);
  if (value == 0 || value == 1) return value == 1;
  log_.Error("preferences: \"" + std::string(key) + "\" holds something other than 0 or 1; using " +
             (fallback ? "on" : "off"));
  return fallback;
}

void PlayerSettings::Set(std::string_view key, bool& value, bool on) {
  value = on;
  if (store_ != nullptr) store_->SetInt(key, on ? 1 : 0);
}

}  // namespace engine
