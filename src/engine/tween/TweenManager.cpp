/*
 * Runs tweens and delayed calls out of reusable slots that handles address by index and
 * generation. Add fills a slot in state Waiting; Advance passes it to Step, which counts down the
 * delay, reads the start value, applies eased values and hands over to Finish at the end. Stop
 * only marks a slot Dead and queues it. ReleasePending clears and recycles queued slots once busy_
 * is back to 0, so a function is not destroyed while it may still be running.
 */
#include "engine/tween/TweenManager.h"

#include <tweeny/easing.h>

#include <cmath>
#include <utility>

namespace engine {

namespace {

// Durations, delays and deltas come from data and frame timers; a bad one must
// not poison a tween with NaN or run it backwards.
float NonNegative(float seconds) {
  // Infinity counts as 0 as well, so a tween given an infinite duration ends at its first step.
  return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

template <class Easing>
float Run(float t) {
  return Easing::run(t, 0.0f, 1.0f);
}

}  // namespace

// Both ends are returned without the easing library, so they are exact whatever its rounding. In
// between, t = 0.5 gives 0.75 for Default and 0.25 for InQuad.
float EaseValue(Ease ease, float t) {
  if (!(t > 0.0f)) return 0.0f;  // also catches NaN
  if (t >= 1.0f) return 1.0f;
  using E = tweeny::easing;
  switch (ease) {
    case Ease::Default:
    case Ease::OutQuad:
      return Run<E::quadraticOutEasing>(t);
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return Run<E::quadraticInEasing>(t);
    case Ease::InOutQuad:
      return Run<E::quadraticInOutEasing>(t);
    case Ease::InCubic:
      return Run<E::cubicInEasing>(t);
    case Ease::OutCubic:
      return Run<E::cubicOutEasing>(t);
    case Ease::InOutCubic:
      return Run<E::cubicInOutEasing>(t);
    case Ease::InSine:
      return Run<E::sinusoidalInEasing>(t);
    case Ease::OutSine:
      return Run<E::sinusoidalOutEasing>(t);
    case Ease::InOutSine:
      return Run<E::sinusoidalInOutEasing>(t);
    case Ease::InCirc:
      return Run<E::circularInEasing>(t);
    case Ease::OutCirc:
      return Run<E::circularOutEasing>(t);
    case Ease::InOutCirc:
      return Run<E::circularInOutEasing>(t);
  }
  return t;
}

// --- TweenHandle -----------------------------------------------------------

TweenHandle TweenHandle::SetEase(Ease ease) const {
  // Elapsed time is kept, so changing the ease mid-run can make the value jump: halfway, going
  // from Default to Linear moves the fraction from 0.75 to 0.5.
  if (TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr) slot->ease = ease;
  return *this;
}

TweenHandle TweenHandle::SetDelay(float seconds) const {
  TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr;
  // The delay field is the remaining countdown, so a second call while waiting starts the wait
  // over with the new length.
  if (slot != nullptr && slot->state == TweenManager::State::Waiting)
    slot->delay = NonNegative(seconds);
  return *this;
}

TweenHandle TweenHandle::SetRealTime(bool realTime) const {
  if (TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr)
    slot->realTime = realTime;
  return *this;
}

TweenHandle TweenHandle::OnUpdate(std::function<void()> callback) const {
  if (TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr)
    slot->onUpdate = std::move(callback);
  return *this;
}

// The slot is already Dead when its completion callback runs, so Find refuses the handle there and
// the running function can't be replaced.
TweenHandle TweenHandle::OnComplete(std::function<void()> callback) const {
  if (TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr)
    slot->onComplete = std::move(callback);
  return *this;
}

TweenHandle TweenHandle::SetLink(const void* owner) const {
  if (TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr) slot->link = owner;
  return *this;
}

void TweenHandle::Kill(bool complete) const {
  TweenManager::Slot* slot = manager_ ? manager_->Find(*this) : nullptr;
  if (slot == nullptr) return;
  // Completing a tween that still waits is fine: the Finish operation needs only the end value, so
  // the start is not read. A plain stop during the last update cancels the completion callback.
  if (complete) {
    // A tween delivering its last update is completing already.
    if (slot->state != TweenManager::State::Finishing) manager_->Finish(*slot);
  } else {
    manager_->Stop(*slot);
  }
}

void TweenHandle::Complete() const {
  Kill(true);
}

bool TweenHandle::IsActive() const {
  return manager_ != nullptr && manager_->Find(*this) != nullptr;
}

// --- TweenManager ------------------------------------------------------------

TweenManager::Slot* TweenManager::Find(const TweenHandle& handle) {
  // A handle to slot 2, generation 1 stops matching once the slot is released as generation 2.
  // Between ending and release the generation is unchanged, and the IsLive test rejects the handle
  // instead.
  if (handle.manager_ != this || handle.index_ >= slots_.size()) return nullptr;
  Slot& slot = slots_[handle.index_];
  return slot.generation == handle.generation_ && IsLive(slot) ? &slot : nullptr;
}

const TweenManager::Slot* TweenManager::Find(const TweenHandle& handle) const {
  return const_cast<TweenManager*>(this)->Find(handle);
}

TweenHandle TweenManager::Add(Track track, float duration) {
  std::uint32_t index;
  // The callbacks need no reset here because ReleasePending emptied them; the generation must stay
  // as it left it.
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back().index = index;
  }
  Slot& slot = slots_[index];
  slot.track = std::move(track);
  slot.duration = NonNegative(duration);
  slot.delay = 0.0f;
  slot.elapsed = 0.0f;
  slot.ease = Ease::Default;
  slot.realTime = false;
  slot.link = nullptr;
  // Equal to the running Advance's tick when created from a callback, which
  // holds the new tween back until the next Advance.
  slot.bornTick = tick_;
  slot.state = State::Waiting;
  ++liveCount_;
  return TweenHandle(this, index, slot.generation);
}

TweenHandle TweenManager::ToX(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set,
                              float endX, float duration) {
  // The getter is copied into both lambdas: arguments are evaluated in no fixed order, so moving
  // it into one could leave the other empty.
  return To<float>([get] { return get().x; },
                   [get, set = std::move(set)](float x) {
                     glm::vec2 value = get();
                     value.x = x;
                     set(value);
                   },
                   endX, duration);
}

TweenHandle TweenManager::ToY(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set,
                              float endY, float duration) {
  return To<float>([get] { return get().y; },
                   [get, set = std::move(set)](float y) {
                     glm::vec2 value = get();
                     value.y = y;
                     set(value);
                   },
                   endY, duration);
}

TweenHandle TweenManager::DelayedCall(float seconds, std::function<void()> callback) {
  // With no track and zero duration, the step that uses up the delay also finishes the slot. For
  // 0.5 s and 0.2 s frames, the call runs in the third Advance.
  TweenHandle handle = Add(Track{}, 0.0f);
  Slot& slot = slots_[handle.index_];
  slot.delay = NonNegative(seconds);
  slot.realTime = true;
  slot.onComplete = std::move(callback);
  return handle;
}

void TweenManager::Advance(float scaledDelta, float realDelta) {
  if (advancing_) return;
  advancing_ = true;
  // Holding busy_ through the loop keeps slots that end during it from being reused before the
  // loop is done.
  ++busy_;
  ++tick_;
  const float scaled = NonNegative(scaledDelta);
  const float real = NonNegative(realDelta);
  // Slots added by callbacks lie beyond `count`; reused ones carry this tick.
  const std::size_t count = slots_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slots_[i];
    // A Finishing slot turns up here when a callback of a Complete() made outside Advance calls
    // Advance.
    if (!IsLive(slot) || slot.state == State::Finishing || slot.bornTick == tick_) continue;
    Step(slot, slot.realTime ? real : scaled);
  }
  --busy_;
  advancing_ = false;
  ReleasePending();
}

void TweenManager::Step(Slot& slot, float delta) {
  if (slot.state == State::Waiting) {
    // With 0.05 s left and a 0.2 s frame this gives -0.15, and those 0.15 s become the tween's
    // first elapsed time.
    slot.delay -= delta;
    if (slot.delay > 0.0f) return;
    // The part of this frame left after the delay counts toward the tween.
    delta = -slot.delay;
    slot.delay = 0.0f;
    slot.state = State::Running;
    if (slot.track) slot.track(TrackOp::Begin, 0.0f);
    if (slot.state != State::Running) return;  // the getter stopped it
  }
  slot.elapsed += delta;
  // This also catches a zero duration, so the division below has a positive divisor.
  if (slot.elapsed >= slot.duration) {
    Finish(slot);
    return;
  }
  if (slot.track) slot.track(TrackOp::Apply, EaseValue(slot.ease, slot.elapsed / slot.duration));
  // The setter may have stopped or completed the tween, in which case its update callback must not
  // run again.
  if (slot.state == State::Running) CallOnUpdate(slot);
}

void TweenManager::CallOnUpdate(Slot& slot) {
  if (!slot.onUpdate) return;
  // Run a moved-out copy: the callback may replace itself through its handle,
  // which must not destroy the function while it runs.
  std::function<void()> callback = std::move(slot.onUpdate);
  // A moved-from std::function has an unspecified state; emptying it lets the test after the call
  // detect a replacement.
  slot.onUpdate = nullptr;
  callback();
  if (!slot.onUpdate && IsLive(slot)) slot.onUpdate = std::move(callback);
}

void TweenManager::Finish(Slot& slot) {
  slot.state = State::Finishing;
  // Without this, Stop would release the slot at once and clear onComplete before it is called
  // below.
  ++busy_;
  if (slot.track) slot.track(TrackOp::Finish, 1.0f);
  if (slot.state == State::Finishing) CallOnUpdate(slot);
  if (slot.state == State::Finishing) {
    Stop(slot);  // ended before its completion callback runs: IsActive() is false inside it
    if (slot.onComplete) slot.onComplete();
  }
  --busy_;
  ReleasePending();
}

void TweenManager::Stop(Slot& slot) {
  // A second Stop would lower liveCount_ twice and queue the index twice, letting two tweens share
  // one slot.
  if (!IsLive(slot)) return;
  slot.state = State::Dead;
  --liveCount_;
  pendingRelease_.push_back(slot.index);
  ReleasePending();
}

void TweenManager::ReleasePending() {
  // Nested calls return here; the outermost one to bring busy_ to 0 does the release.
  if (busy_ != 0) return;
  for (std::uint32_t index : pendingRelease_) {
    Slot& slot = slots_[index];
    slot.track = nullptr;
    slot.onUpdate = nullptr;
    slot.onComplete = nullptr;
    slot.link = nullptr;
    slot.state = State::Free;
    if (++slot.generation == 0) slot.generation = 1;  // 0 never names a live tween
    freeSlots_.push_back(index);
  }
  pendingRelease_.clear();
}

void TweenManager::KillAll() {
  // Releases wait until the loop ends; when called from a callback, they wait for that callback
  // too.
  ++busy_;
  for (Slot& slot : slots_) Stop(slot);
  --busy_;
  ReleasePending();
}

void TweenManager::KillLinked(const void* owner) {
  // Unlinked slots hold a null link, so a null owner would otherwise stop every one of them.
  if (owner == nullptr) return;
  ++busy_;
  for (Slot& slot : slots_)
    if (slot.link == owner) Stop(slot);
  --busy_;
  ReleasePending();
}

}  // namespace engine
