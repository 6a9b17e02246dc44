/*
 * Checks the text, time-unit, character-class and exponent helpers against literal results,
 * including empty, null and out-of-range input. The tests share no state, but the string test
 * edits one buffer in place, so its later expectations depend on the order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/base/utilities.h"
#include "engine/base/text_utils.h"

namespace kestrim {
namespace {

TEST(TimeUnits, ConversionByFirstLetter) {
  struct Case {
    double value;
    const char* from;
    const char* to;
    double expected;
  };
  // The first letter of the source unit decides, so "month" is read as minutes and gives 60, and
  // an empty unit passes as seconds. One y in d is 3.15576e7 / 86400 = 365.25.
  const Case cases[] = {
      {1, "Days", "s", 86400},      {1, "DAY", "s", 86400},
      {2, "hours", "s", 7200},      {1, "year", "s", 3.15576e7},
      {5, "seconds", "s", 5},       {5, "", "s", 5},
      {1, "month", "s", 60},        {3600, "s", "hours", 1},
      {3600, "s", "Hours", 3600},  // the target unit is not case-folded
      {2, "min", "s", 120},         {1, "y", "d", 365.25},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(convert_time_units(c.value, c.from, c.to), c.expected)
        << c.value << " " << c.from << " -> " << c.to;
}

TEST(StringHelpers, PaddingReplacingSqueezingCase) {
  EXPECT_EQ(pad_right("abcde", 3), "abcde");
  EXPECT_EQ(pad_right("abcde", 8), "abcde   ");

  std::string text = "mmolmol";
  EXPECT_TRUE(string_replace_first("mol", "Mol", text));
  EXPECT_EQ(text, "mMolmol");
  EXPECT_FALSE(string_replace_first("kg", "x", text));
  // An empty search text must count as not found, although std::string::find would report it at
  // position 0.
  EXPECT_FALSE(string_replace_first("", "x", text));
  EXPECT_EQ(text, "mMolmol");

  text = "mg /\tkg w\n";
  string_squeeze_white(text);
  EXPECT_EQ(text, "mg/kgw");
  string_toupper(text);
  EXPECT_EQ(text, "MG/KGW");
  string_tolower(text);
  EXPECT_EQ(text, "mg/kgw");

  EXPECT_EQ(compare_nocase("Calcite", "CALCITE"), 0);
  EXPECT_EQ(compare_nocase("Ca", "CaX"), -1);
  EXPECT_EQ(compare_nocase("cb", "CA"), 1);
  // Only the first argument is folded, so the second must already be in lower case to match.
  EXPECT_EQ(compare_nocase_first("CALCITE", "calcite"), 0);
  EXPECT_NE(compare_nocase_first("calcite", "CALCITE"), 0);

  EXPECT_EQ(lowered_copy("Fe(OH)3"), "fe(oh)3");
  EXPECT_EQ(lowered_copy(nullptr), "");
}

// Bytes above 127 (negative chars) belong to no class instead of reaching
// the C library as negative values.
TEST(StringHelpers, CharacterClassesOfAnyByte) {
  for (char c : {'\xa0', '\xb2', '\xe9'}) {
    EXPECT_FALSE(is_space_char(c)) << static_cast<int>(c);
    EXPECT_FALSE(is_digit_char(c)) << static_cast<int>(c);
    EXPECT_FALSE(is_lower_or_underscore(c)) << static_cast<int>(c);
  }
  EXPECT_TRUE(is_space_char('\t'));
  EXPECT_TRUE(is_digit_char('7'));
  EXPECT_TRUE(is_lower_or_underscore('_'));
  EXPECT_FALSE(is_lower_or_underscore('O'));
}

TEST(GuardedExp, BoundsInsteadOfOverflow) {
  // The bound lies well inside the range of a double: exp(700), about 1e304, would still fit, yet
  // 2^974, about 1.6e293, comes back.
  EXPECT_EQ(exp_guarded(700), std::pow(2.0, 974));
  EXPECT_EQ(exp_guarded(600), std::exp(600.0));
  EXPECT_EQ(exp_guarded(-700), std::pow(2.0, -971));
  EXPECT_GT(exp_guarded(-700), 0.0);
  EXPECT_TRUE(std::isfinite(exp_guarded(1e6)));
}

}  // namespace
}  // namespace kestrim
