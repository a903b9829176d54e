#pragma once
// The sound service: one mixer and the device that plays it.
//
// The window drivers make one (Audio::Open), give it to the scene
// (Scene::Provide) and call Update once per frame; game code finds it with
// Scene::Find<engine::Audio>(), adds its sounds at start-up and plays them:
//
//   if (auto* audio = GetScene().Find<engine::Audio>()) audio->Play(pop, 0.8f);
//
// Headless and offscreen runs make none, so they stay silent and need no sound
// device; game code treats a missing service as silence. An Audio without a
// device mixes nothing by itself: a test renders its mixer into a buffer.
//
// Everything runs on the main thread: the device is fed from Update (a queue
// of short buffers, about 50 ms ahead), not from a thread of its own.

#include <memory>

#include "engine/audio/Mixer.h"
#include "engine/core/Result.h"

namespace engine {

class Log;
class PlayerSettings;

/// Where the mix goes: a sound card, the browser's audio, or nowhere.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  /// Renders from `mixer` as much as the device needs to stay ahead; called
  /// once per frame. Nothing is rendered while suspended. Fails when the
  /// device stopped working (unplugged, lost).
  virtual Status Feed(Mixer& mixer) = 0;
  /// Stops (true) or restarts the device's output. What it had queued plays
  /// on after a restart, so nothing is lost or repeated.
  virtual void SetSuspended(bool suspended) = 0;
};

/// Opens the platform's sound output (OpenAL: the system's device on the
/// desktop, Web Audio in the browser). Fails with the reason when there is no
/// device; the library's own complaints are kept off the terminal.
[[nodiscard]] Result<std::unique_ptr<AudioDevice>> OpenAudioDevice();

class Audio {
 public:
  /// `device` may be null: a silent Audio whose mixer only tests read. A
  /// device that fails is dropped with one line on `log` (when given), and
  /// the game plays on without sound.
  explicit Audio(std::unique_ptr<AudioDevice> device = nullptr, Log* log = nullptr);
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  /// The platform's device, or a silent Audio with one line on `log` saying
  /// why there is no sound.
  [[nodiscard]] static std::unique_ptr<Audio> Open(Log& log);

  [[nodiscard]] Mixer& GetMixer() { return mixer_; }
  [[nodiscard]] bool HasDevice() const { return device_ != nullptr; }
  /// Gives the mix a device later (a browser makes one only once the player
  /// has touched the page); replaces any device there was.
  void SetDevice(std::unique_ptr<AudioDevice> device);

  /// The player's switches to follow (not owned; null: always on): while
  /// "sound" is off nothing starts, and what plays fades out at the next
  /// Update.
  void FollowSettings(const PlayerSettings* settings) { settings_ = settings; }
  /// Mixer::Play, refused while suspended or while the sound is off.
  bool Play(SoundId sound, float gain = 1.0f, float pitch = 1.0f);
  /// The game is paused: its sounds hold where they are; interface sounds play on.
  void SetGameHeld(bool held) { mixer_.SetBusHeld(AudioBus::Game, held); }
  /// The app is out of sight (window minimised or unfocused, page hidden):
  /// the device stops until it is back.
  void SetSuspended(bool suspended);
  [[nodiscard]] bool Suspended() const { return suspended_; }

  /// Follows the sound switch and feeds the device; once per frame.
  void Update();

 private:
  /// Mutes the mixer while the player's sound switch is off.
  void FollowSwitch();

  Mixer mixer_;
  std::unique_ptr<AudioDevice> device_;
  Log* log_ = nullptr;
  const PlayerSettings* settings_ = nullptr;
  bool suspended_ = false;
};

}  // namespace engine
