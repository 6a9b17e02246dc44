// The integer rounding of the formatted writer against the standard
// library's correctly rounded conversions, on random values, exact ties,
// their neighbours and carries.
#include "textio/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using textio::detail::round_decimals;
using textio::detail::round_significant;

// Values of every kind the writer meets: random bit patterns, random
// values of result-file magnitudes, short decimals (many of them exact ties
// at some precision) with their neighbours, and runs of nines.
std::vector<double> samples() {
  std::vector<double> v;
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-40, 30);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::bit_cast<double>(rng() & 0x7fefffffffffffffULL);
    if (std::isfinite(x) && x != 0.0) v.push_back(x);
    v.push_back(unit(rng) * std::pow(10.0, exp10(rng)));
  }
  for (int n = 1; n < 2000; n += 7) {
    for (int j = -6; j <= 8; ++j) {
      const double x = j >= 0 ? n / std::pow(10.0, j) : n * std::pow(10.0, -j);
      for (double y : {x, n / std::pow(2.0, j + 6), x * 0.5, x + 0.5}) {
        v.push_back(y);
        v.push_back(std::nextafter(y, 0.0));
        v.push_back(std::nextafter(y, 1e300));
      }
    }
  }
  for (double nines = 0.9; nines < 1.0; nines = 1.0 - (1.0 - nines) / 10.0) {
    for (double scale : {1e-30, 1e-7, 1.0, 1e5, 1e12}) v.push_back(nines * scale);
  }
  return v;
}

// The digits and decimal exponent of |x| to `digits` significant digits, as
// the standard library writes them.
void reference_significant(double x, int digits, std::string& mantissa, int& k) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits - 1);
  const std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  mantissa = s.substr(0, e);
  mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
  k = std::stoi(s.substr(e + 1));
}

TEST(DecimalRounding, SignificantDigitsMatchTheStandardLibrary) {
  long fast = 0, typical = 0;
  for (double x : samples()) {
    for (int digits = 1; digits <= 17; ++digits) {
      std::uint64_t q = 0;
      int k = 0;
      const bool inRange = x >= 1e-38 && x < 1e20 && digits <= 16;
      typical += inRange;
      if (!round_significant(x, digits, q, k)) continue;
      fast += inRange;
      std::string mantissa;
      int kr = 0;
      reference_significant(x, digits, mantissa, kr);
      ASSERT_EQ(std::to_string(q), mantissa) << x << " to " << digits << " digits";
      ASSERT_EQ(k, kr) << x << " to " << digits << " digits";
    }
  }
  // The values the result files hold are all formed without the fallback.
  EXPECT_EQ(fast, typical);
}

TEST(DecimalRounding, DecimalsMatchTheStandardLibrary) {
  long fast = 0, typical = 0;
  for (double x : samples()) {
    for (int d = 0; d <= 20; ++d) {
      std::uint64_t q = 0;
      const bool inRange = x < 1e6 && d <= 10;
      typical += inRange;
      if (!round_decimals(x, d, q)) continue;
      fast += inRange;
      char buf[400];
      const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, d);
      std::string s(buf, res.ptr);
      s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
      s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
      ASSERT_EQ(std::to_string(q), s) << x << " to " << d << " decimals";
    }
  }
  EXPECT_EQ(fast, typical);
}

TEST(DecimalRounding, TiesGoToTheEvenDigitAndCarriesRaiseTheExponent) {
  struct Case {
    double x;
    int digits;
    std::uint64_t q;
    int k;
  };
  const Case cases[] = {
      {0.125, 2, 12, -1},   // exact tie, even digit kept
      {0.375, 2, 38, -1},   // exact tie, odd digit rounded up
      {2.5, 1, 2, 0},       {3.5, 1, 4, 0},
      {9.9996, 4, 1000, 1}, {9.5, 1, 1, 1},  // 9.5 -> 1.E+01
      {99999.5, 5, 10000, 5},
      {1e22, 3, 100, 22},   {1e23, 17, 99999999999999992, 22},
  };
  for (const Case& c : cases) {
    std::uint64_t q = 0;
    int k = 0;
    ASSERT_TRUE(round_significant(c.x, c.digits, q, k)) << c.x;
    EXPECT_EQ(q, c.q) << c.x;
    EXPECT_EQ(k, c.k) << c.x;
  }
}

}  // namespace
