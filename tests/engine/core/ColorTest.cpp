/*
 * Checks hex color parsing and gradient evaluation, including keys given out of order, times
 * beyond the ends and a gradient without keys.
 */
#include "engine/core/Color.h"

#include <gtest/gtest.h>

namespace {

using engine::Color;
using engine::Gradient;

TEST(Color, ParsesHexAndRefusesOtherText) {
  EXPECT_EQ(Color::FromHex("#FF0000"), Color(1, 0, 0, 1));
  // The last two digits are alpha: hex 80 is 128, out of 255.
  EXPECT_EQ(Color::FromHex("#00000080")->a, 128.0f / 255.0f);
  for (const char* bad : {"FF0000", "#FF00", "#GG0000", "", "#FF0000F"}) EXPECT_FALSE(Color::FromHex(bad)) << bad;
}

TEST(Gradient, EvaluatesBetweenKeysAndClampsTime) {
  // Keys given out of order; alpha has its own keys.
  const Gradient g({{1.0f, 0, 0, 1}, {0.0f, 1, 0, 0}, {0.5f, 0, 1, 0}}, {{0.0f, 1.0f}, {1.0f, 0.0f}});
  struct Case {
    float t;
    Color expected;
  };
  // Color and alpha blend separately: 0.25 lies halfway from red at 0 to green at 0.5, but only a
  // quarter along the alpha keys, which gives 0.75.
  const Case cases[] = {
      {-1.0f, {1, 0, 0, 1}},     {0.0f, {1, 0, 0, 1}},  {0.25f, {0.5f, 0.5f, 0, 0.75f}},
      {0.5f, {0, 1, 0, 0.5f}},   {0.75f, {0, 0.5f, 0.5f, 0.25f}},
      {1.0f, {0, 0, 1, 0}},      {2.0f, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const Color got = g.Evaluate(c.t);
    EXPECT_NEAR(got.r, c.expected.r, 1e-6) << c.t;
    EXPECT_NEAR(got.g, c.expected.g, 1e-6) << c.t;
    EXPECT_NEAR(got.b, c.expected.b, 1e-6) << c.t;
    EXPECT_NEAR(got.a, c.expected.a, 1e-6) << c.t;
  }
}

TEST(Gradient, WithoutKeysIsOpaqueWhite) { EXPECT_EQ(Gradient().Evaluate(0.3f), Color(1, 1, 1, 1)); }

}  // namespace
