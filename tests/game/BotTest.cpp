// The bot's picture of a level: how it foresees moving parts and balls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "game/BotModel.h"

namespace {

TEST(BotMotion, Diagnose) {
  const float P = 6.0f, dx = -3.5f, x0 = 1.75f;
  auto truth = [&](double t) { double u = std::fmod(t, P) / P; return x0 + dx * 0.5 * (1 - std::cos(2 * M_PI * u)); };
  bot::Motion m;
  for (double t = 0; t < 14; t += 0.05) {
    m.Observe(t, {float(truth(t)), -3.9f});
    if (std::fmod(t + 1e-6, 1.0) < 0.05) {
      std::printf("t=%4.1f known=%d", t, m.Known());
      for (float a : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f}) std::printf("  +%.1f err %5.2f", a, m.Ahead(a).x + truth(t) - truth(t + a));
      std::printf("\n");
    }
  }
}

}  // namespace
