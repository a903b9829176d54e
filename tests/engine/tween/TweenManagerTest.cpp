#include <gtest/gtest.h>

#include <glm/vec4.hpp>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Color.h"
#include "engine/tween/TweenManager.h"

namespace engine {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- Easings ------------------------------------------------------------------

struct EaseCase {
  Ease ease;
  float t;
  float expected;  // from the textbook formula, worked out by hand
};

TEST(Ease, MatchesStandardFormulasAtSamplePoints) {
  const EaseCase cases[] = {
      // Default is quadratic ease-out: 1 - (1 - t)^2.
      {Ease::Default, 0.25f, 0.4375f},
      {Ease::Default, 0.5f, 0.75f},
      {Ease::Default, 0.75f, 0.9375f},
      {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::Linear, 0.3f, 0.3f},
      {Ease::InQuad, 0.5f, 0.25f},
      // In-out sine: (1 - cos(pi t)) / 2.
      {Ease::InOutSine, 0.25f, 0.14644661f},
      {Ease::InOutSine, 0.5f, 0.5f},
      {Ease::InOutSine, 0.75f, 0.85355339f},
      // Circular in: 1 - sqrt(1 - t^2).
      {Ease::InCirc, 0.25f, 0.03175416f},
      {Ease::InCirc, 0.5f, 0.13397460f},
      {Ease::InCirc, 0.75f, 0.33856217f},
      // Circular out: sqrt(1 - (t - 1)^2).
      {Ease::OutCirc, 0.25f, 0.66143783f},
      {Ease::OutCirc, 0.5f, 0.86602540f},
      {Ease::OutCirc, 0.75f, 0.96824584f},
      {Ease::OutCubic, 0.5f, 0.875f},
  };
  for (const EaseCase& c : cases)
    EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-6f)
        << "ease " << static_cast<int>(c.ease) << " at t = " << c.t;
}

TEST(Ease, EveryEasingRunsFromZeroToOneAndClampsItsInput) {
  for (int e = static_cast<int>(Ease::Default); e <= static_cast<int>(Ease::InOutCirc); ++e) {
    const Ease ease = static_cast<Ease>(e);
    EXPECT_EQ(EaseValue(ease, 0.0f), 0.0f) << e;
    EXPECT_EQ(EaseValue(ease, 1.0f), 1.0f) << e;
    EXPECT_EQ(EaseValue(ease, -2.0f), 0.0f) << e;
    EXPECT_EQ(EaseValue(ease, 3.0f), 1.0f) << e;
    EXPECT_EQ(EaseValue(ease, kNaN), 0.0f) << e;
  }
}

// --- Tweens ---------------------------------------------------------------------

// A float behind a getter and a setter, recording every value set.
struct Value {
  explicit Value(float start = 0.0f) : value(start) {}

  float value;
  std::vector<float> history;

  std::function<float()> Get() {
    return [this] { return value; };
  }
  std::function<void(float)> Set() {
    return [this](float v) {
      value = v;
      history.push_back(v);
    };
  }
};

TEST(Tween, FollowsItsEasingAndEndsWithOneCompletion) {
  TweenManager tweens;
  Value v(2.0f);
  int updates = 0;
  int completions = 0;
  std::vector<int> updatesAtCompletion;
  tweens.To<float>(v.Get(), v.Set(), 10.0f, 1.0f)
      .SetEase(Ease::Linear)
      .OnUpdate([&] { ++updates; })
      .OnComplete([&] {
        ++completions;
        updatesAtCompletion.push_back(updates);
      });

  for (int frame = 0; frame < 6; ++frame) tweens.Advance(0.25f, 0.25f);

  EXPECT_EQ(v.history, (std::vector<float>{4.0f, 6.0f, 8.0f, 10.0f}));
  EXPECT_EQ(updates, 4);  // one per value set, the last one included
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(updatesAtCompletion, std::vector<int>{4});  // after the last update
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST(Tween, LastUpdateDeliversExactlyTheEndValue) {
  // start + (end - start) * 1 is not end in floating point for these pairs,
  // and 60 frames of 1/60 s do not add up to exactly one second.
  const float pairs[][2] = {{1e7f, 0.3f}, {0.1f, 0.7f}, {-3.3f, 1e-8f}};
  for (Ease ease : {Ease::Default, Ease::InOutSine, Ease::OutCirc, Ease::InCirc, Ease::Linear}) {
    for (const auto& pair : pairs) {
      TweenManager tweens;
      Value v(pair[0]);
      float atCompletion = -1.0f;
      tweens.To<float>(v.Get(), v.Set(), pair[1], 1.0f).SetEase(ease).OnComplete([&] {
        atCompletion = v.value;
      });
      for (int frame = 0; frame < 70; ++frame) tweens.Advance(kFrame, kFrame);
      ASSERT_FALSE(v.history.empty());
      EXPECT_EQ(v.history.back(), pair[1]) << "ease " << static_cast<int>(ease);
      EXPECT_EQ(atCompletion, pair[1]);
    }
  }
}

TEST(Tween, StartValueIsReadWhenTheDelayEnds) {
  TweenManager tweens;
  Value v(0.0f);
  tweens.To<float>(v.Get(), v.Set(), 10.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f);
  tweens.Advance(0.25f, 0.25f);
  EXPECT_TRUE(v.history.empty());  // still waiting
  v.value = 6.0f;                  // someone moves the value during the delay
  tweens.Advance(0.5f, 0.5f);      // 0.25 s of delay left, then 0.25 s of tween
  ASSERT_EQ(v.history.size(), 1u);
  EXPECT_FLOAT_EQ(v.history[0], 7.0f);  // 6 + (10 - 6) * 0.25
}

TEST(Tween, KillStopsWithoutCompletingAndStaleHandlesAreInert) {
  TweenManager tweens;
  Value v(0.0f);
  bool completed = false;
  TweenHandle handle =
      tweens.To<float>(v.Get(), v.Set(), 10.0f, 1.0f).SetEase(Ease::Linear).OnComplete([&] {
        completed = true;
      });
  tweens.Advance(0.5f, 0.5f);
  handle.Kill();
  tweens.Advance(1.0f, 1.0f);
  EXPECT_FALSE(completed);
  EXPECT_FALSE(handle.IsActive());
  EXPECT_EQ(v.history, std::vector<float>{5.0f});  // stays where it stopped

  // The freed slot is reused; the old handle must not reach the new tween.
  Value w(0.0f);
  TweenHandle next = tweens.To<float>(w.Get(), w.Set(), 1.0f, 1.0f);
  handle.Kill();
  handle.Kill(true);
  handle.SetEase(Ease::InCirc).OnComplete([&] { completed = true; });
  EXPECT_TRUE(next.IsActive());
  tweens.Advance(2.0f, 2.0f);
  EXPECT_EQ(w.value, 1.0f);
  EXPECT_FALSE(completed);

  // Stopping a handle after its tween ended, twice, or a handle that never had
  // a tween, does nothing.
  next.Kill();
  next.Kill(true);
  TweenHandle none;
  none.Kill();
  none.Complete();
  EXPECT_FALSE(none.IsActive());
  EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST(Tween, CompleteJumpsToTheEndOnce) {
  TweenManager tweens;
  Value v(0.0f);
  int completions = 0;
  TweenHandle handle =
      tweens.To<float>(v.Get(), v.Set(), 3.0f, 1.0f).SetDelay(5.0f).OnComplete([&] {
        ++completions;
      });
  handle.Complete();  // even before it started
  handle.Complete();
  tweens.Advance(10.0f, 10.0f);
  EXPECT_EQ(v.history, std::vector<float>{3.0f});
  EXPECT_EQ(completions, 1);
}

TEST(Tween, TimeScaleZeroHoldsScaledTweensButNotRealTimeOnesOrDelayedCalls) {
  TweenManager tweens;
  Value scaled;
  Value real;
  tweens.To<float>(scaled.Get(), scaled.Set(), 1.0f, 1.0f);
  tweens.To<float>(real.Get(), real.Set(), 1.0f, 1.0f).SetRealTime(true);
  int calls = 0;
  TweenHandle call = tweens.DelayedCall(0.5f, [&] { ++calls; });

  // Time scale 0: game time stands still while real time runs.
  for (int frame = 0; frame < 29; ++frame) tweens.Advance(0.0f, kFrame);
  EXPECT_EQ(calls, 0);  // 29 frames are 0.483 s
  EXPECT_TRUE(call.IsActive());
  tweens.Advance(0.0f, kFrame);
  tweens.Advance(0.0f, kFrame);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(call.IsActive());

  EXPECT_EQ(scaled.value, 0.0f);
  EXPECT_GT(real.value, 0.5f);
  for (int frame = 0; frame < 60; ++frame) tweens.Advance(0.0f, kFrame);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(real.value, 1.0f);
}

TEST(Tween, DelayedCallCanBeCancelledOrRunAtOnce) {
  TweenManager tweens;
  int cancelled = 0;
  int forced = 0;
  TweenHandle a = tweens.DelayedCall(0.1f, [&] { ++cancelled; });
  TweenHandle b = tweens.DelayedCall(0.1f, [&] { ++forced; });
  a.Kill();
  b.Complete();
  EXPECT_EQ(forced, 1);
  tweens.Advance(1.0f, 1.0f);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(forced, 1);
}

// Callbacks that stop, complete and start tweens, themselves included, while
// the manager iterates. Many new tweens force its storage to grow mid-Advance;
// the sanitizer build checks that no running callback is moved or freed.
TEST(Tween, CallbacksMayStartAndStopTweensDuringAdvance) {
  TweenManager tweens;
  Value a, b, c;
  bool bCompleted = false;
  bool aCompleted = false;
  TweenHandle ha, hb;
  std::vector<TweenHandle> spawned;
  int aUpdates = 0;
  ha = tweens.To<float>(a.Get(), a.Set(), 1.0f, 1.0f)
           .OnUpdate([&] {
             ++aUpdates;
             hb.Kill();                         // a tween later in this Advance
             ha.OnUpdate([&] { ++aUpdates; });  // replaces the running callback
             for (int i = 0; i < 100; ++i)
               spawned.push_back(tweens.To<float>(c.Get(), c.Set(), 5.0f, 0.5f));
             ha.Kill();  // itself
           })
           .OnComplete([&] { aCompleted = true; });
  // Created after `ha`, so it comes later in the same Advance.
  hb = tweens.To<float>(b.Get(), b.Set(), 1.0f, 1.0f).OnComplete([&] { bCompleted = true; });

  tweens.Advance(0.1f, 0.1f);
  EXPECT_EQ(aUpdates, 1);
  EXPECT_FALSE(ha.IsActive());
  EXPECT_FALSE(hb.IsActive());
  EXPECT_TRUE(b.history.empty());  // stopped before its turn
  EXPECT_TRUE(c.history.empty());  // new tweens wait for the next Advance
  EXPECT_EQ(tweens.ActiveCount(), 100u);

  tweens.Advance(0.1f, 0.1f);
  EXPECT_EQ(c.history.size(), 100u);
  EXPECT_EQ(aUpdates, 1);

  // A completion callback that chains the next tween and a delayed call.
  Value d;
  int chained = 0;
  TweenHandle first = spawned.front();
  tweens.KillAll();
  EXPECT_FALSE(first.IsActive());
  tweens.To<float>(d.Get(), d.Set(), 1.0f, 0.1f).OnComplete([&] {
    tweens.To<float>(d.Get(), d.Set(), 2.0f, 0.1f).OnComplete([&] { ++chained; });
    tweens.DelayedCall(0.0f, [&] { ++chained; });
  });
  for (int frame = 0; frame < 4; ++frame) tweens.Advance(0.1f, 0.1f);
  EXPECT_EQ(chained, 2);
  EXPECT_EQ(d.value, 2.0f);
  EXPECT_FALSE(aCompleted);
  EXPECT_FALSE(bCompleted);
}

TEST(Tween, TweenStartedByACallbackWaitsForTheNextAdvanceEvenInAReusedSlot) {
  TweenManager tweens;
  Value a, c;
  // Free the slot after `a`'s, so the new tween lands later in the iteration.
  tweens.DelayedCall(1.0f, [] {});
  TweenHandle first = tweens.DelayedCall(1.0f, [] {});
  TweenHandle second = tweens.DelayedCall(1.0f, [] {});
  second.Kill();
  first.Kill();  // reused first, by `a`
  tweens.To<float>(a.Get(), a.Set(), 1.0f, 0.1f).OnComplete([&] {
    tweens.To<float>(c.Get(), c.Set(), 1.0f, 0.1f).SetEase(Ease::Linear);
  });
  tweens.Advance(0.05f, 0.05f);
  tweens.Advance(0.05f, 0.05f);  // `a` completes here
  EXPECT_TRUE(c.history.empty());
  tweens.Advance(0.05f, 0.05f);
  EXPECT_EQ(c.history, std::vector<float>{0.5f});
}

TEST(Tween, KillFromTheLastUpdatePreventsCompletion) {
  // A setter that reacts to the end value by stopping its own tween (as a gate
  // bursting on a full stretch might): no completion follows.
  TweenManager tweens;
  TweenHandle handle;
  bool completed = false;
  float value = 0.0f;
  handle = tweens
               .To<float>([&] { return value; },
                          [&](float v) {
                            value = v;
                            if (v >= 1.0f) handle.Kill();
                          },
                          1.0f, 0.5f)
               .OnComplete([&] { completed = true; });
  tweens.Advance(1.0f, 1.0f);
  EXPECT_EQ(value, 1.0f);
  EXPECT_FALSE(completed);
}

TEST(Tween, AxisTweenLeavesTheOtherAxisToOthers) {
  TweenManager tweens;
  glm::vec2 anchored{10.0f, 20.0f};
  auto get = [&] { return anchored; };
  auto set = [&](glm::vec2 p) { anchored = p; };
  tweens.ToX(get, set, 110.0f, 1.0f).SetEase(Ease::Linear);
  tweens.ToY(get, set, 60.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.75f);
  tweens.Advance(0.5f, 0.5f);
  EXPECT_EQ(anchored, glm::vec2(60.0f, 20.0f));
  anchored.y = 40.0f;  // moved by someone else before the y slide starts
  tweens.Advance(0.5f, 0.5f);
  EXPECT_EQ(anchored, glm::vec2(110.0f, 45.0f));  // y: 40 + (60 - 40) * 0.25
}

TEST(Tween, ColoursBlendPerChannel) {
  TweenManager tweens;
  glm::vec4 tint{0.0f, 0.2f, 1.0f, 1.0f};
  tweens
      .To<glm::vec4>([&] { return tint; }, [&](glm::vec4 c) { tint = c; },
                     glm::vec4(1.0f, 0.2f, 0.0f, 0.5f), 0.2f)
      .SetEase(Ease::Linear);
  tweens.Advance(0.1f, 0.1f);
  EXPECT_NEAR(tint.x, 0.5f, 1e-6f);
  EXPECT_NEAR(tint.y, 0.2f, 1e-6f);
  EXPECT_NEAR(tint.z, 0.5f, 1e-6f);
  EXPECT_NEAR(tint.w, 0.75f, 1e-6f);

  Color colour{0.0f, 0.0f, 0.0f, 1.0f};
  tweens
      .To<Color>([&] { return colour; }, [&](Color c) { colour = c; }, Color(1.0f, 0.5f, 0.0f),
                 0.2f)
      .SetEase(Ease::Linear);
  tweens.Advance(0.1f, 0.1f);
  EXPECT_NEAR(colour.r, 0.5f, 1e-6f);
  EXPECT_NEAR(colour.g, 0.25f, 1e-6f);
  tweens.Advance(0.1f, 0.1f);
  EXPECT_EQ(colour, Color(1.0f, 0.5f, 0.0f));
}

TEST(Tween, KillLinkedStopsOnlyThatOwnersTweens) {
  TweenManager tweens;
  int ownerA = 0, ownerB = 0;
  Value a, b;
  TweenHandle ha = tweens.To<float>(a.Get(), a.Set(), 1.0f, 1.0f).SetLink(&ownerA);
  TweenHandle call = tweens.DelayedCall(1.0f, [] {}).SetLink(&ownerA);
  TweenHandle hb = tweens.To<float>(b.Get(), b.Set(), 1.0f, 1.0f).SetLink(&ownerB);
  tweens.KillLinked(&ownerA);
  EXPECT_FALSE(ha.IsActive());
  EXPECT_FALSE(call.IsActive());
  EXPECT_TRUE(hb.IsActive());
  EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST(Tween, BadDurationsAndDeltasDoNotPoisonTheValue) {
  TweenManager tweens;
  Value v(0.0f);
  bool completed = false;
  tweens.To<float>(v.Get(), v.Set(), 4.0f, kNaN).SetDelay(-1.0f).OnComplete([&] {
    completed = true;
  });
  Value w(0.0f);
  tweens.To<float>(w.Get(), w.Set(), 4.0f, 1.0f).SetEase(Ease::Linear);
  tweens.Advance(kNaN, -1.0f);
  EXPECT_EQ(v.history, std::vector<float>{4.0f});  // no duration: ends at its first step
  EXPECT_TRUE(completed);
  EXPECT_EQ(w.history, std::vector<float>{0.0f});  // a bad delta counts as 0
}

}  // namespace
}  // namespace engine
