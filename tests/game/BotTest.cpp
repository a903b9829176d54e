// The bot's picture of a level: how it foresees moving parts and balls.

#include <gtest/gtest.h>

#include <cmath>

#include "game/BotModel.h"

namespace {

// A gate swinging between x = 1.75 and -1.75 every `period` seconds, as the
// level sources sweep them (eased like a pendulum).
float Swing(double t, double period) {
  // For a period of 6 the value is 1.75 at t = 0, 0 at 1.5, -1.75 at 3 and 1.75 again at 6, so the
  // part is slowest at both ends.
  return static_cast<float>(1.75 - 3.5 * 0.5 * (1.0 - std::cos(2.0 * 3.14159265358979 * t / period)));
}

TEST(BotMotion, ASweepIsForeseenOnceAShortStretchOfItHasBeenSeen) {
  const double period = 6.0;
  bot::Motion motion;
  int checked = 0;
  for (double t = 0.0; t < 14.0; t += 0.05) {
    motion.Observe(t, {Swing(t, period), -4.0f});
    // Until kSureAfter has passed there is no forecast to hold to. The extra 0.01 keeps rounding
    // in the summed 0.05 steps from deciding which sample is the first one checked.
    if (t < bot::Motion::kSureAfter + 0.01) continue;
    EXPECT_TRUE(motion.Moving() && motion.Sure()) << t;
    for (float ahead : {0.5f, 2.0f, 5.0f}) {
      // Ahead gives an offset from the position last observed, not a position, so the current one
      // is added before comparing.
      const float seen = motion.Ahead(ahead).x + Swing(t, period);
      EXPECT_NEAR(seen, Swing(t + ahead, period), 0.05f) << "at " << t << " s, " << ahead << " s ahead";
      ++checked;
    }
    EXPECT_EQ(motion.Ahead(1.0f).y, 0.0f) << "it only swings sideways";
  }
  // Guards against the skip above swallowing the samples: at three checks a step, this needs at
  // least 34 steps past kSureAfter.
  EXPECT_GT(checked, 100);
  EXPECT_TRUE(motion.Known()) << "after a whole period it repeats what it saw";
}

TEST(BotMotion, APartThatHasNotMovedIsNotTrustedAtOnce) {
  bot::Motion motion;
  motion.Observe(0.0, {1.0f, 2.0f});
  motion.Observe(0.5, {1.0f, 2.0f});
  EXPECT_FALSE(motion.Moving());
  EXPECT_FALSE(motion.Sure()) << "half a second of stillness proves little";
  for (double t = 1.0; t <= 2.0; t += 0.1) motion.Observe(t, {1.0f, 2.0f});
  EXPECT_TRUE(motion.Sure());
  EXPECT_EQ(motion.Ahead(3.0f), glm::vec2(0.0f));
}

// A chute: walls left and right, a gate across it, the pipe below.
bot::Picture Chute(bot::GateKind gate, int budget) {
  bot::Picture picture;
  picture.bounds = {{-4.0f, -20.0f}, {4.0f, 4.0f}};
  for (float x : {-1.5f, 1.5f}) {
    FlatBox wall;
    wall.centre = {x, -6.0f};
    wall.half = {0.125f, 8.0f};
    picture.walls.push_back(wall);
    // Kept in step with walls, one entry for each; null for a wall that stands still.
    picture.wallMotion.push_back(nullptr);
  }
  // The gate spans 2.4 of the 2.75 between the walls' inner faces, and lies between the balls'
  // start near y = -1 and the pipe's top at -10.
  picture.gates.push_back({gate, {{-1.2f, -5.2f}, {1.2f, -4.8f}}, budget, 2, -5.0f});
  picture.gates.push_back({bot::GateKind::Pipe, {{-1.2f, -13.0f}, {1.2f, -10.0f}}, 6, 1, 0.0f});
  picture.Prepare();
  return picture;
}

TEST(BotForecast, GatesAddMultiplyAndTakeBallsOnTheWayDown) {
  const std::vector<bot::Ball> balls = {{{-0.5f, -1.0f}}, {{0.0f, -1.5f}}, {{0.5f, -1.0f}}};
  const bot::Plan sink{{-1.0f, -1.0f, -1.0f}, {1e9f, 1e9f}};
  struct Case {
    bot::GateKind gate;
    int budget;
    float atPipe;
  };
  // With three balls, Times gives 3 + 3 = 6 on a budget of 3 but 3 + 1 = 4 on a budget of 1. Plus
  // with 5 still gives 6, one extra for each ball, and Minus 2 leaves 3 - 2 = 1.
  for (const Case& c : {Case{bot::GateKind::Times, 3, 6.0f}, Case{bot::GateKind::Times, 1, 4.0f},
                        Case{bot::GateKind::Plus, 5, 6.0f}, Case{bot::GateKind::Minus, 2, 1.0f}}) {
    const bot::Forecast f = bot::Foresee(Chute(c.gate, c.budget), balls, sink, -1.0f, 3.0f);
    EXPECT_FLOAT_EQ(f.atPipe, c.atPipe) << "gate " << static_cast<int>(c.gate) << " budget " << c.budget;
  }
  const bot::Plan lift{{1.0f, 1.0f, 1.0f}, {1e9f, 1e9f}};
  // The Minus gate would leave one ball if they sank through it, so a count of zero shows that
  // none came down at all.
  const bot::Forecast lifted = bot::Foresee(Chute(bot::GateKind::Minus, 2), balls, lift, 1.0f, 3.0f);
  EXPECT_FLOAT_EQ(lifted.atPipe, 0.0f) << "lifted balls rise, away from the pipe";
  EXPECT_GT(bot::Foresee(Chute(bot::GateKind::Times, 3), balls, sink, -1.0f, 3.0f).score, lifted.score)
      << "more balls sooner weigh more";
}

}  // namespace
