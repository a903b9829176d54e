/*
 * Joins the player's sound switch, the mixer and an optional device: Play starts voices in the
 * mixer, and Update lets the device draw samples from it.
 */
#include "engine/audio/Audio.h"

#include "engine/core/Log.h"
#include "engine/core/PlayerSettings.h"

namespace engine {

Audio::Audio(std::unique_ptr<AudioDevice> device, Log* log) : device_(std::move(device)), log_(log) {}
Audio::~Audio() = default;

std::unique_ptr<Audio> Audio::Open(Log& log) {
  Result<std::unique_ptr<AudioDevice>> device = OpenAudioDevice();
  if (!device) {
    log.Info("audio: " + device.error().message + "; playing without sound");
    return std::make_unique<Audio>();
  }
  return std::make_unique<Audio>(std::move(*device), &log);
}

void Audio::SetDevice(std::unique_ptr<AudioDevice> device) {
  device_ = std::move(device);
  // SetSuspended ignores a repeated value, so a device arriving during suspension has to be
  // stopped here.
  if (device_ && suspended_) device_->SetSuspended(true);
}

void Audio::FollowSwitch() {
  mixer_.SetMuted(settings_ != nullptr && !settings_->Sound());
}

bool Audio::Play(SoundId sound, float gain, float pitch) {
  FollowSwitch();  // a sound turned on a moment ago plays at once
  return !suspended_ && mixer_.Play(sound, gain, pitch);
}

void Audio::SetSuspended(bool suspended) {
  if (suspended == suspended_) return;
  suspended_ = suspended;
  if (device_) device_->SetSuspended(suspended);
}

void Audio::Update() {
  FollowSwitch();
  // Without a feed the mixer's clock and voices stand still.
  if (!device_ || suspended_) return;
  if (Status fed = device_->Feed(mixer_); !fed) {
    if (log_) log_->Error("audio: " + fed.error().message + "; playing on without sound");
    // With the device gone, later updates return early, so the error is logged once, not every
    // frame.
    device_.reset();
  }
}

}  // namespace engine
