#pragma once
// Tweens and delayed calls.
//
// A tween moves one value from wherever it is when the tween starts to an end
// value over a duration, through a getter and a setter, shaped by an easing.
// A delayed call runs a function after some seconds of real time. Both live in
// one TweenManager that the frame loop advances once per frame; every callback
// (setters, per-update and completion callbacks, delayed calls) runs inside
// TweenManager::Advance, or inside a Complete() call that jumps a tween to its end.
//
//   TweenHandle slide = tweens.ToX(getPos, setPos, 320.0f, 0.4f).SetEase(Ease::InOutSine);
//   slide.Kill();  // stops where it is; no completion callback
//
// Ownership: the manager owns every tween; callers hold TweenHandles, small
// values with a generation that turn inert once their tween has ended, so
// keeping or stopping an old handle is always safe. A handle must not be used
// after its manager is destroyed. A tween's callbacks usually capture a
// component: stop the tween (or KillLinked) before that component goes away.

#include <cstdint>
#include <deque>
#include <functional>
#include <glm/vec2.hpp>
#include <type_traits>
#include <vector>

namespace engine {

/// Shapes of a tween's progress: each maps the elapsed fraction t in [0, 1] to
/// an eased fraction with f(0) = 0 and f(1) = 1 (the usual In/Out/InOut curves:
/// In starts slowly, Out ends slowly, InOut does both).
enum class Ease {
  Default,  ///< Quadratic ease-out, 1 - (1 - t)^2: what a tween uses unless told otherwise.
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InSine,
  OutSine,
  InOutSine,  ///< (1 - cos(pi t)) / 2: slow start, slow end.
  InCirc,     ///< 1 - sqrt(1 - t^2).
  OutCirc,    ///< sqrt(1 - (t - 1)^2).
  InOutCirc,
};

/// The eased fraction for an elapsed fraction `t`; t is clamped to [0, 1]
/// (a NaN counts as 0).
[[nodiscard]] float EaseValue(Ease ease, float t);

/// How a tween blends its value type: `Lerp(a, b, t)` found by argument-dependent
/// lookup when the type has one (engine::Color does), else a + (b - a) * t
/// (float and the glm vectors). t is the eased fraction and may leave [0, 1] for
/// easings that overshoot.
template <class T>
[[nodiscard]] T TweenLerp(const T& a, const T& b, float t) {
  if constexpr (requires { Lerp(a, b, t); }) {
    return Lerp(a, b, t);
  } else {
    return a + (b - a) * t;
  }
}

class TweenManager;

/// Refers to one tween or delayed call of a TweenManager. Cheap to copy; a
/// default-constructed handle refers to nothing. Once the tween has ended
/// (completed or stopped) every call on the handle does nothing, even after
/// the manager has reused the tween's slot for a new tween.
///
/// The settings return the handle itself, so they chain after creation. They
/// apply to a tween that is still waiting or running; SetDelay only before the
/// tween starts.
class TweenHandle {
 public:
  TweenHandle() = default;

  /// Easing of the tween's progress (Ease::Default unless set).
  TweenHandle SetEase(Ease ease) const;
  /// Seconds to wait before starting (0 by default; negative or non-finite
  /// counts as 0). The start value is read when the delay is over. Ignored
  /// once the tween has started.
  TweenHandle SetDelay(float seconds) const;
  /// Run in real time, ignoring the time scale (false by default for tweens,
  /// true for delayed calls).
  TweenHandle SetRealTime(bool realTime) const;
  /// Called after every update of the value, the last one included. Replaces
  /// an earlier callback.
  TweenHandle OnUpdate(std::function<void()> callback) const;
  /// Called once, after the last update, when the tween reaches its end (or is
  /// completed early). Never called for a tween stopped with Kill().
  TweenHandle OnComplete(std::function<void()> callback) const;
  /// Ties the tween to `owner` (any address, usually a component) so that
  /// TweenManager::KillLinked(owner) stops it.
  TweenHandle SetLink(const void* owner) const;

  /// Stops the tween. With `complete` false (the default) the value stays where
  /// it is and no completion callback runs; with true the tween jumps to its
  /// end like Complete(). Does nothing if the tween has already ended.
  void Kill(bool complete = false) const;
  /// Jumps to the end: sets the end value, runs the update and completion
  /// callbacks once. A delayed call runs its function now. Does nothing if the
  /// tween has already ended.
  void Complete() const;

  /// True while the tween waits, runs, or delivers its last update; false once
  /// its completion callback starts or it is stopped.
  [[nodiscard]] bool IsActive() const;
  /// True when the handle was ever given a tween (even one that has ended).
  [[nodiscard]] bool IsValid() const { return manager_ != nullptr; }

  friend bool operator==(const TweenHandle&, const TweenHandle&) = default;

 private:
  friend class TweenManager;
  TweenHandle(TweenManager* manager, std::uint32_t index, std::uint32_t generation)
      : manager_(manager), index_(index), generation_(generation) {}

  TweenManager* manager_ = nullptr;
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
};

/// Owns and advances tweens and delayed calls. One per scene; pass it to whoever
/// starts tweens.
///
/// Rules that callers can count on:
/// - Tweens run in scaled (game) time unless SetRealTime(true); delayed calls
///   run in real time, so they fire even while the time scale is 0.
/// - The start value is read through the getter when the tween starts, that is
///   at its first Advance after the delay.
/// - The last update sets exactly the end value, never an interpolated near-value.
/// - Callbacks may start, stop or complete any tween, themselves included.
///   Tweens started during Advance take their first step in the next Advance.
/// - Tweens advance in a fixed order (their slot order), so runs are reproducible.
/// - Creating a tween allocates for its std::function objects (and, rarely, a
///   new block of slots); advancing allocates nothing once the slot lists have
///   grown to the peak number of tweens.
class TweenManager {
 public:
  TweenManager() = default;
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  /// Advances every tween and delayed call that existed before this call by one
  /// frame: `scaledDelta` is the frame's game time, `realDelta` its real time,
  /// both in seconds (negative or non-finite counts as 0). Runs their callbacks.
  /// Called by the frame loop once per frame; a nested call from a callback is
  /// ignored.
  void Advance(float scaledDelta, float realDelta);

  /// Tweens a value of type T (float, glm::vec2/3/4, engine::Color or any type
  /// TweenLerp can blend) from its value at the start to `end` over `duration`
  /// seconds (negative or non-finite counts as 0: the tween ends at its first
  /// step). Integer types are refused at compile time (write 10.0f, not 10).
  template <class T>
  TweenHandle To(std::type_identity_t<std::function<T()>> get,
                 std::type_identity_t<std::function<void(T)>> set, T end, float duration);

  /// Tweens the x of a 2-vector (for example a UI rectangle's anchored
  /// position), leaving y as the getter reports it at each update, so another
  /// tween or code may move y meanwhile.
  TweenHandle ToX(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, float endX,
                  float duration);
  /// Tweens the y of a 2-vector, leaving x as the getter reports it.
  TweenHandle ToY(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, float endY,
                  float duration);

  /// Runs `callback` once after `seconds` of real time (negative or non-finite
  /// counts as 0: it runs at the next Advance). Kill() cancels it; Complete()
  /// runs it at once.
  TweenHandle DelayedCall(float seconds, std::function<void()> callback);

  /// Stops every tween and delayed call without completing them.
  void KillAll();
  /// Stops, without completing, every tween linked to `owner` (TweenHandle::SetLink).
  void KillLinked(const void* owner);

  /// Tweens and delayed calls that have not ended yet.
  [[nodiscard]] std::size_t ActiveCount() const { return liveCount_; }

 private:
  friend class TweenHandle;

  /// What a tween's type-erased value track is asked to do.
  enum class TrackOp { Begin, Apply, Finish };
  using Track = std::function<void(TrackOp, float)>;

  enum class State : std::uint8_t { Free, Waiting, Running, Finishing, Dead };

  struct Slot {
    Track track;  // empty for delayed calls
    std::function<void()> onUpdate;
    std::function<void()> onComplete;
    const void* link = nullptr;
    float duration = 0.0f;
    float delay = 0.0f;  // remaining while waiting
    float elapsed = 0.0f;
    std::uint64_t bornTick = 0;
    std::uint32_t index = 0;
    std::uint32_t generation = 1;
    Ease ease = Ease::Default;
    State state = State::Free;
    bool realTime = false;
  };

  TweenHandle Add(Track track, float duration);
  Slot* Find(const TweenHandle& handle);
  const Slot* Find(const TweenHandle& handle) const;
  static bool IsLive(const Slot& slot) {
    return slot.state == State::Waiting || slot.state == State::Running ||
           slot.state == State::Finishing;
  }
  void Step(Slot& slot, float delta);
  void CallOnUpdate(Slot& slot);
  void Finish(Slot& slot);
  void Stop(Slot& slot);
  void ReleasePending();

  // A deque, because references to its elements survive growth: a callback
  // that starts tweens must not move the slot whose callback is running.
  std::deque<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  // Ended slots keep their callbacks until no callback is running, so a
  // callback can stop its own tween safely.
  std::vector<std::uint32_t> pendingRelease_;
  std::size_t liveCount_ = 0;
  std::uint64_t tick_ = 0;
  int busy_ = 0;
  bool advancing_ = false;
};

template <class T>
TweenHandle TweenManager::To(std::type_identity_t<std::function<T()>> get,
                             std::type_identity_t<std::function<void(T)>> set, T end,
                             float duration) {
  static_assert(!std::is_integral_v<T>, "tween floating-point values: write 10.0f, not 10");
  return Add(
      [get = std::move(get), set = std::move(set), end, start = T{}](TrackOp op, float f) mutable {
        switch (op) {
          case TrackOp::Begin:
            start = get();
            break;
          case TrackOp::Apply:
            set(TweenLerp(start, end, f));
            break;
          case TrackOp::Finish:
            set(end);
            break;
        }
      },
      duration);
}

}  // namespace engine
