/*
 * Checks that equal seeds give equal streams and that integer, float and vector draws keep to
 * their ranges.
 */
#include "engine/core/Random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, SameSeedSameStream) {
  engine::Random a(42), b(42);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(a.Range(1000), b.Range(1000));
    ASSERT_EQ(a.Value(), b.Value());
  }
}

TEST(Random, DrawsStayInTheirRanges) {
  engine::Random r(7);
  bool sawZero = false, sawTop = false;
  for (int i = 0; i < 10000; ++i) {
    const int n = r.Range(5);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 5);
    sawZero |= n == 0;
    sawTop |= n == 4;
    const float f = r.Value();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    const glm::vec3 p = r.InsideUnitSphere();
    ASSERT_LE(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f);
  }
  // Both ends of 0 to 4 must turn up; the fixed seed makes the outcome repeatable.
  EXPECT_TRUE(sawZero && sawTop);
  // An empty or negative range gives 0.
  EXPECT_EQ(r.Range(0), 0);
  EXPECT_EQ(r.Range(-3), 0);
}

}  // namespace
