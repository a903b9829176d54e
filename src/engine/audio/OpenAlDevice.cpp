// The sound output on OpenAL: the system's OpenAL on the desktop, and
// emscripten's built-in OpenAL (Web Audio underneath) in the browser. One
// streaming source plays a queue of short buffers that Feed keeps topped up
// from the mixer, on the main thread.

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <unistd.h>
#endif

#include "engine/audio/Audio.h"

namespace engine {

namespace {

// Five buffers of 10 ms: the device plays about 50 ms behind the game, and a
// frame may take up to that long before the queue runs dry.
constexpr int kBufferSamples = Mixer::kSampleRate / 100;
constexpr int kBufferCount = 5;

#ifndef __EMSCRIPTEN__
/// While alive, the process's standard error goes nowhere. On a machine with
/// no sound card the sound libraries print a page of probing errors; the
/// caller says what happened in one line of its own instead.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};
#else
/// The browser's OpenAL prints nothing of its own: nothing to quiet.
struct QuietStandardError {
  QuietStandardError() {}  // not trivial, so it is not an unused variable either
};
#endif

class OpenAlDevice final : public AudioDevice {
 public:
  static Result<std::unique_ptr<AudioDevice>> Open() {
    std::unique_ptr<OpenAlDevice> d(new OpenAlDevice());
    {
      QuietStandardError quiet;
      d->device_ = alcOpenDevice(nullptr);
      if (d->device_ == nullptr) return Error{"no sound device"};
      d->context_ = alcCreateContext(d->device_, nullptr);
    }
    if (d->context_ == nullptr || alcMakeContextCurrent(d->context_) != ALC_TRUE)
      return Error{"the sound device would not start"};
    if (alcIsExtensionPresent(d->device_, "ALC_SOFT_pause_device") == ALC_TRUE) {
      d->pauseDevice_ = DeviceFunction(d->device_, "alcDevicePauseSOFT");
      d->resumeDevice_ = DeviceFunction(d->device_, "alcDeviceResumeSOFT");
    }
    alGetError();  // clear
    alGenSources(1, &d->source_);
    alGenBuffers(kBufferCount, d->buffers_.data());
    alSourcei(d->source_, AL_SOURCE_RELATIVE, AL_TRUE);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
      return Error{"the sound device refused a stream (OpenAL error " + std::to_string(error) + ")"};
    d->free_.assign(d->buffers_.begin(), d->buffers_.end());
    return std::unique_ptr<AudioDevice>(std::move(d));
  }

  ~OpenAlDevice() override {
    if (context_ != nullptr) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
      alDeleteBuffers(kBufferCount, buffers_.data());
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context_);
    }
    if (device_ != nullptr) alcCloseDevice(device_);
  }

  Status Feed(Mixer& mixer) override {
    if (suspended_) return {};
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(source_, 1, &buffer);
      free_.push_back(buffer);
    }
    for (ALuint buffer : free_) {
      mixer.Render(mix_);
      std::transform(mix_.begin(), mix_.end(), pcm_.begin(), [](float x) {
        return static_cast<std::int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
      });
      alBufferData(buffer, AL_FORMAT_MONO16, pcm_.data(), static_cast<ALsizei>(sizeof pcm_), Mixer::kSampleRate);
      alSourceQueueBuffers(source_, 1, &buffer);
    }
    free_.clear();
    // Not playing: the first feed, a restart after a suspension, or a queue
    // that ran dry during a long frame.
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(source_);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
      return Error{"the sound device failed (OpenAL error " + std::to_string(error) + ")"};
    return {};
  }

  void SetSuspended(bool suspended) override {
    suspended_ = suspended;
    if (suspended) alSourcePause(source_);  // the next Feed plays on
    // Where it can, the whole device rests too (in a browser, its audio
    // context is suspended), which spares the battery.
    if (pauseDevice_ != nullptr && resumeDevice_ != nullptr) (suspended ? pauseDevice_ : resumeDevice_)(device_);
  }

 private:
  using DeviceCall = void (*)(ALCdevice*);

  /// An extension's function of the device, by name (null when missing).
  static DeviceCall DeviceFunction(ALCdevice* device, const char* name) {
    return reinterpret_cast<DeviceCall>(reinterpret_cast<std::uintptr_t>(alcGetProcAddress(device, name)));
  }

  OpenAlDevice() { free_.reserve(kBufferCount); }

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  DeviceCall pauseDevice_ = nullptr;   // ALC_SOFT_pause_device, where there is one
  DeviceCall resumeDevice_ = nullptr;
  ALuint source_ = 0;
  std::array<ALuint, kBufferCount> buffers_{};
  std::vector<ALuint> free_;
  std::array<float, kBufferSamples> mix_{};
  std::array<std::int16_t, kBufferSamples> pcm_{};
  bool suspended_ = false;
};

}  // namespace

Result<std::unique_ptr<AudioDevice>> OpenAudioDevice() {
  return OpenAlDevice::Open();
}

}  // namespace engine
