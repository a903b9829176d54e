/*
 * Checks the damped step against hand-worked numbers, then its long-run behaviour and its two edge
 * cases, overshoot and a zero smooth time. Velocity is passed by reference and carries the motion
 * from one call to the next.
 */
#include "engine/core/SmoothDamp.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using engine::SmoothDamp;

TEST(SmoothDamp, OneStepMatchesTheFormulaByHand) {
  // T = 0.5: w = 4, x = 0.08, e = 1 / (1 + 0.08 + 0.48*0.0064 + 0.235*0.000512).
  glm::vec3 velocity(0.0f);
  const glm::vec3 next = SmoothDamp({0, 10, 0}, {0, 0, 0}, velocity, 0.5f, 0.02f);
  const double e = 1.0 / (1.0 + 0.08 + 0.48 * 0.0064 + 0.235 * 0.000512);
  const double temp = (0.0 + 4.0 * 10.0) * 0.02;   // 0.8
  // With e about 0.9232, position becomes 10.8 * e = 9.9705 and velocity -3.2 * e = -2.954.
  EXPECT_NEAR(next.y, (10.0 + temp) * e, 1e-5);
  EXPECT_NEAR(velocity.y, (0.0 - 4.0 * temp) * e, 1e-5);
  EXPECT_EQ(next.x, 0.0f);
  EXPECT_EQ(next.z, 0.0f);
}

TEST(SmoothDamp, CarriesVelocityAndConverges) {
  glm::vec3 position(0, 5, 0), velocity(0.0f);
  // 300 steps of 1/60 s make 5 s, over sixteen smooth times.
  for (int i = 0; i < 300; ++i) position = SmoothDamp(position, {0, 0, 0}, velocity, 0.3f, 1.0f / 60.0f);
  EXPECT_NEAR(position.y, 0.0f, 1e-3);
}

TEST(SmoothDamp, ClampsOvershootToTheTargetAndStops) {
  // A big velocity toward the target carries the result past it in one step.
  glm::vec3 velocity(0, -1000, 0);
  // Unclamped, the same formula would land near y = -50.
  const glm::vec3 next = SmoothDamp({0, 1, 0}, {0, 0, 0}, velocity, 0.3f, 0.1f);
  EXPECT_EQ(next, glm::vec3(0, 0, 0));
  EXPECT_EQ(velocity, glm::vec3(0.0f));
}

TEST(SmoothDamp, TinySmoothTimeIsBoundedNotDividedByZero) {
  glm::vec3 velocity(0.0f);
  const glm::vec3 next = SmoothDamp({0, 1, 0}, {0, 0, 0}, velocity, 0.0f, 0.02f);
  EXPECT_TRUE(std::isfinite(next.y));
  EXPECT_GE(next.y, 0.0f);
  EXPECT_LE(next.y, 1.0f);
}

}  // namespace
