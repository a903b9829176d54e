#pragma once
// The software mixer: every sound of the game is mixed here, in one place,
// into one mono stream of Mixer::kSampleRate samples a second that an audio
// device plays (or a test reads).
//
// Many balls hitting gates at once must neither clip nor stutter, so the mixer
// bounds what it plays three ways:
//  - a voice limit: at most `maxVoices` sounds at once; when all are busy a new
//    sound takes over the oldest voice of no higher priority, which fades out
//    over a few milliseconds first (no click), or it is refused;
//  - per-sound limits: a sound starts at most once per `minInterval` of mixed
//    audio and plays on at most `maxVoices` of its own voices (a further start
//    takes over its oldest one, so the newest pitch is the one heard);
//  - headroom and a limiter: the sum is scaled by kHeadroom, and a peak limiter
//    with an instant attack keeps every output sample within ±kCeiling.
//
// Single-threaded: the main loop adds, plays and renders (the device pulls
// samples through Render from the same thread). Render and Play allocate
// nothing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A mono clip at Mixer::kSampleRate, samples within [-1, 1].
struct SoundClip {
  std::vector<float> samples;
  [[nodiscard]] float Seconds() const;
};

/// A group of sounds that pause together. Game sounds hold while the game is
/// paused (and go on from where they were); interface sounds, such as a tap on
/// the pause card, play regardless.
enum class AudioBus : std::uint8_t { Game, Interface };

/// How one sound may play.
struct SoundOptions {
  AudioBus bus = AudioBus::Game;
  /// Voices this sound may hold at once (at least 1).
  int maxVoices = 3;
  /// Seconds of mixed audio between two starts of this sound; a request that
  /// comes sooner is refused. 0: no limit.
  float minInterval = 0.04f;
  /// When every voice is busy, a start may take over the oldest voice of a
  /// sound whose priority is not higher than its own.
  int priority = 0;
};

/// A sound added to a mixer. Default: none (playing it does nothing).
struct SoundId {
  int index = -1;
  explicit operator bool() const { return index >= 0; }
  friend bool operator==(SoundId, SoundId) = default;
};

class Mixer {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kDefaultVoices = 12;
  /// The mix is scaled by this before the limiter, so a few loud sounds at
  /// once rarely need limiting at all.
  static constexpr float kHeadroom = 0.7f;
  /// No output sample is louder than this (about -1 dB of full scale).
  static constexpr float kCeiling = 0.89f;
  /// Fades (a voice taken over, a bus held or released, muting) last this many
  /// samples: 5 ms, short enough to go unheard, long enough not to click.
  static constexpr int kFadeSamples = kSampleRate / 200;

  /// A mixer of `maxVoices` voices (at least 1).
  explicit Mixer(int maxVoices = kDefaultVoices);

  /// Adds a sound under `name` and returns its id; a name already present is
  /// replaced in place (same id). Allocates: do it at start-up.
  SoundId Add(std::string name, SoundClip clip, const SoundOptions& options = {});
  /// The sound called `name`, or none.
  [[nodiscard]] SoundId Find(std::string_view name) const;
  [[nodiscard]] const SoundClip* Clip(SoundId sound) const;

  /// Starts `sound` at `gain` (0..1) and `pitch` (playback-rate ratio,
  /// 0.25..4; 2 is an octave up), both clamped. False when it was refused: no
  /// such sound, muted, started too recently, or no voice to be had.
  bool Play(SoundId sound, float gain = 1.0f, float pitch = 1.0f);

  /// Mixes the next `out.size()` samples into `out` (overwriting it) and
  /// advances the mixer's clock by as many.
  void Render(std::span<float> out);

  /// Holds (true) or releases the voices of `bus`: held voices fade out, keep
  /// their place and fade back in where they were on release. Starts on a
  /// held bus are refused.
  void SetBusHeld(AudioBus bus, bool held);
  [[nodiscard]] bool BusHeld(AudioBus bus) const;
  /// Muted, everything fades out and every voice stops; starts are refused
  /// until unmuted.
  void SetMuted(bool muted);
  [[nodiscard]] bool Muted() const { return muted_; }
  /// Stops every voice at once.
  void StopAll();

  /// Voices sounding or about to sound (at most the voice limit).
  [[nodiscard]] int PlayingVoices() const;
  /// Voices of one sound (at most its own limit).
  [[nodiscard]] int PlayingVoices(SoundId sound) const;
  [[nodiscard]] int MaxVoices() const { return static_cast<int>(voices_.size()); }

  /// What happened to the play requests so far.
  struct Stats {
    std::uint64_t started = 0;
    std::uint64_t refusedRate = 0;    ///< sooner than the sound's minInterval
    std::uint64_t refusedVoices = 0;  ///< every voice busy with higher-priority sounds
    std::uint64_t takenOver = 0;      ///< voices faded out for a newer start
  };
  [[nodiscard]] const Stats& GetStats() const { return stats_; }
  /// Starts of one sound so far.
  [[nodiscard]] std::uint64_t Starts(SoundId sound) const;
  /// Samples rendered so far: the clock that the rate limits count in.
  [[nodiscard]] std::uint64_t Clock() const { return clock_; }

 private:
  struct Sound {
    std::string name;
    SoundClip clip;
    SoundOptions options;
    std::uint64_t lastStart = 0;
    std::uint64_t starts = 0;
  };
  struct Start {
    int sound = -1;
    float gain = 0.0f;
    float pitch = 1.0f;
  };
  struct Voice {
    Start playing;
    Start next;           // takes over once the fade-out has run
    double position = 0;  // in samples of the clip
    std::uint64_t startedAt = 0;
    int fadeOut = 0;      // samples left of a take-over fade; 0: none
    [[nodiscard]] bool Busy() const { return playing.sound >= 0; }
    /// The sound that owns the voice from now on.
    [[nodiscard]] int Owner() const { return next.sound >= 0 ? next.sound : playing.sound; }
  };
  /// A gain that glides to its target over kFadeSamples.
  struct Ramp {
    float value = 1.0f;
    float target = 1.0f;
    void Step();
  };

  [[nodiscard]] Voice* VoiceFor(int sound);
  void Begin(Voice& voice, const Start& start);
  [[nodiscard]] float Sample(Voice& voice);
  [[nodiscard]] float Limit(float x);

  std::vector<Sound> sounds_;
  std::vector<Voice> voices_;
  Ramp buses_[2];
  Ramp master_;
  float limiterGain_ = 1.0f;
  std::uint64_t clock_ = 0;
  Stats stats_;
  bool muted_ = false;
};

}  // namespace engine
