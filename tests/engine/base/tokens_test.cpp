/*
 * Checks how single words are read as integers, numbers, counts, ranges and time units. Each table
 * runs a word through one reader and compares the verdict, and compares the value read only where
 * the word is accepted. Many words come in pairs on either side of a limit, so a bound moved by
 * one makes a case fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/tokens.h"
#include "engine/base/utilities.h"

namespace kestrim {
namespace {

// Words read whole: a word with anything after its number is no number, and
// an integer beyond int is no int (it neither wraps nor saturates).
TEST(NumberWords, ReadWhole) {
  struct IntCase {
    const char* word;
    bool ok;
    int value;
  };
  // The smallest int is written as -2147483647 - 1 because 2147483648 is no int literal. Its
  // neighbours beyond both ends are refused, as is a leading blank, which the C library's own
  // conversions would skip.
  const IntCase ints[] = {{"0", true, 0},          {"+5", true, 5},
                          {"-2147483648", true, -2147483647 - 1},
                          {"2147483647", true, 2147483647},
                          {"2147483648", false, 0}, {"-2147483649", false, 0},
                          {"1.5", false, 0},       {"5x", false, 0},
                          {"", false, 0},          {"-", false, 0},
                          {"+-1", false, 0},       {" 1", false, 0}};
  for (const IntCase& c : ints) {
    int value = 0;
    EXPECT_EQ(whole_int_word(c.word, value), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
  struct NumberCase {
    const char* word;
    bool ok;
    double value;
  };
  // The C library reads "inf" and "nan" as numbers and takes the 1 of "1e"; here all three are
  // refused.
  const NumberCase numbers[] = {{"1e3", true, 1000}, {"-.5", true, -0.5}, {"+2", true, 2},
                                {"1.5x", false, 0},  {"-cvode", false, 0}, {"-", false, 0},
                                {"inf", false, 0},   {"nan", false, 0},   {"1e", false, 0}};
  for (const NumberCase& c : numbers) {
    double value = 0;
    EXPECT_EQ(whole_number_word(c.word, value), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.word;
    }
  }
}

TEST(NumberWords, CountsAndRangesUnderTheOneRule) {
  struct Case {
    const char* word;
    count_word expected;
    int first, last;
  };
  // A range includes both ends and may hold 1000000 numbers: 1-1000000 just fits and 1-1000001 is
  // one too many. A dash after a digit separates, any other is a sign, so -5-3 runs from -5 to 3.
  // The full int range spans 4294967296 numbers, more than int can count. An end beyond int is out
  // of bounds, not a word that is no integer.
  const Case ranges[] = {
      {"4", count_word::ok, 4, 4},
      {"1-3", count_word::ok, 1, 3},
      {"5-3", count_word::ok, 5, 3},  // either order
      {"-2", count_word::ok, -2, -2},
      {"1--1", count_word::ok, 1, -1},
      {"-5-3", count_word::ok, -5, 3},
      {"1-1000000", count_word::ok, 1, 1000000},
      {"1000000-1", count_word::ok, 1000000, 1},
      {"-2147483648--2147483647", count_word::ok, -2147483647 - 1, -2147483647},
      {"1-1000001", count_word::out_of_bounds, 0, 0},
      {"-2147483648-2147483647", count_word::out_of_bounds, 0, 0},
      {"2147483648-2", count_word::out_of_bounds, 0, 0},
      {"2-2147483648", count_word::out_of_bounds, 0, 0},
      {"99999999999999999999", count_word::out_of_bounds, 0, 0},
      {"1-", count_word::not_integer, 0, 0},
      {"1-2-3", count_word::not_integer, 0, 0},
      {"1-x", count_word::not_integer, 0, 0},
      {"1.5", count_word::not_integer, 0, 0},
      {"-", count_word::not_integer, 0, 0},
  };
  for (const Case& c : ranges) {
    int first = 0, last = 0;
    EXPECT_EQ(read_range_word(c.word, first, last), c.expected) << c.word;
    if (c.expected == count_word::ok) {
      EXPECT_EQ(first, c.first) << c.word;
      EXPECT_EQ(last, c.last) << c.word;
    }
  }
  struct CountCase {
    const char* word;
    int least;
    count_word expected;
  };
  // The least count is the caller's choice: 0 is accepted with least 0 and out of bounds with
  // least 1, while the upper limit stays 1000000.
  const CountCase counts[] = {
      {"0", 0, count_word::ok},           {"0", 1, count_word::out_of_bounds},
      {"1000000", 1, count_word::ok},     {"1000001", 1, count_word::out_of_bounds},
      {"-3", 0, count_word::out_of_bounds}, {"-2147483648", 1, count_word::out_of_bounds},
      {"2147483648", 1, count_word::out_of_bounds}, {"5x", 1, count_word::not_integer},
      {"in", 1, count_word::not_integer}, {"", 1, count_word::not_integer},
  };
  for (const CountCase& c : counts) {
    int count = 0;
    EXPECT_EQ(read_count_word(c.word, c.least, count), c.expected) << c.word << " " << c.least;
  }
  // The last argument is the least count, which the message gives as the start of "1 to 1000000".
  EXPECT_EQ(count_limit_message("REACTION steps in", "2147483647", 1),
            "REACTION steps in: \"2147483647\" is out of bounds; a count or a range of numbers "
            "stands for 1 to 1000000 numbers, each from -2147483648 to 2147483647.");
}

TEST(TimeUnits, WordsThatNameAUnit) {
  // Short and long forms are taken in any letter case.
  for (const char* unit : {"s", "Sec", "seconds", "min", "Minutes", "h", "HR", "hours", "d",
                           "days", "y", "yr", "Years"}) {
    EXPECT_TRUE(is_time_unit_word(unit)) << unit;
    // Each is one convert_time_units reads as that unit.
    EXPECT_NE(convert_time_units(1.0, unit, "s"), 0.0) << unit;
  }
  // The whole word has to match: "hourly" starts with a unit and "1h" ends with one, yet both are
  // refused. A lone "m" is refused too.
  for (const char* word : {"true", "month", "ms", "m", "steps", "", "hourly", "1h"})
    EXPECT_FALSE(is_time_unit_word(word)) << word;
}

}  // namespace
}  // namespace kestrim
