/*
 * Checks that engine::ParseFloat takes text as a number from first character to last, whatever the
 * process locale. Read turns its bool and out-parameter into an optional, so a refusal compares as
 * nullopt.
 */
#include "engine/core/NumberText.h"

#include <clocale>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

std::optional<float> Read(std::string_view text) {
  float value = 0.0f;
  if (!engine::ParseFloat(text, value)) return std::nullopt;
  return value;
}

TEST(NumberText, ReadsWholeNumbersAndRefusesEverythingElse) {
  EXPECT_EQ(Read("1.5"), 1.5f);
  EXPECT_EQ(Read("-0.25"), -0.25f);
  EXPECT_EQ(Read("2e3"), 2000.0f);
  EXPECT_EQ(Read("7"), 7.0f);
  // 1e39 is well formed but above the float maximum of about 3.4e38, so range is checked too.
  for (std::string_view bad : {"", " 1", "1 ", "+1", "1.5x", "x", "1e", "1e39", "inf", "nan", "1,5"})
    EXPECT_EQ(Read(bad), std::nullopt) << '"' << bad << '"';
}

TEST(NumberText, TheDecimalPointIsAPointInAnyLocale) {
  // A locale with a decimal comma, where one is installed; the C locale otherwise.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(Read("0.5"), 0.5f);
  EXPECT_EQ(Read("0,5"), std::nullopt);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
