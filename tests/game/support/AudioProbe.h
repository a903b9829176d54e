#pragma once
// A stand-in for a sound card: the scene's sound service with a device that
// mixes a frame's worth of samples at every Update, as a real one does, and
// keeps what a listener would have heard worth checking: the loudest sample
// and the most voices at once.
//
//   gametest::AudioProbe sound(w.scene);   // provided to the scene for its life
//   ... w.Step() then sound.audio.Update() each frame (AudioProbe::Step does both)

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/PlayerSettings.h"
#include "engine/scene/Scene.h"

namespace gametest {

class AudioProbe {
 public:
  struct Heard {
    float peak = 0.0f;
    int mostVoices = 0;
    long long samples = 0;
  };

  /// Gives the scene an Audio that follows its player settings.
  explicit AudioProbe(engine::Scene& scene) : scene_(scene) {
    auto device = std::make_unique<Device>(heard);
    audio = std::make_unique<engine::Audio>(std::move(device));
    audio->FollowSettings(scene.Find<engine::PlayerSettings>());
    scene.Provide(audio.get());
  }
  ~AudioProbe() { scene_.Provide<engine::Audio>(nullptr); }
  AudioProbe(const AudioProbe&) = delete;
  AudioProbe& operator=(const AudioProbe&) = delete;

  /// Runs `frames` frames of 1/60 s, feeding the device after each.
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      scene_.Frame(1.0f / 60.0f);
      audio->Update();
    }
  }
  [[nodiscard]] engine::Mixer& Mixer() { return audio->GetMixer(); }
  [[nodiscard]] std::uint64_t Starts(const char* sound) { return Mixer().Starts(Mixer().Find(sound)); }

  Heard heard;
  std::unique_ptr<engine::Audio> audio;

 private:
  class Device final : public engine::AudioDevice {
   public:
    explicit Device(Heard& heard) : heard_(heard), buffer_(engine::Mixer::kSampleRate / 60) {}
    engine::Status Feed(engine::Mixer& mixer) override {
      mixer.Render(buffer_);
      for (float s : buffer_) heard_.peak = std::max(heard_.peak, std::fabs(s));
      heard_.mostVoices = std::max(heard_.mostVoices, mixer.PlayingVoices());
      heard_.samples += static_cast<long long>(buffer_.size());
      return {};
    }
    void SetSuspended(bool) override {}

   private:
    Heard& heard_;
    std::vector<float> buffer_;
  };

  engine::Scene& scene_;
};

}  // namespace gametest
