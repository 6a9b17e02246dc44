/*
 * Converts and recognizes units of time, edits strings, and bounds numbers before operations that
 * could overflow. The functions keep no state and do not depend on one another; those that edit a
 * string change the caller's text in place, while pad_right returns a copy.
 */
#include "engine/base/utilities.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstring>

#include "engine/base/text_utils.h"

namespace kestrim {

// Goes through seconds: 2 "h" to "min" is 2 * 3600 = 7200, then 7200 / 60 = 120. An unknown unit
// is not refused but counts as seconds, and "mol" would count as minutes, so a doubtful word needs
// is_time_unit_word first.
double convert_time_units(double value, std::string from_units,
                          std::string to_units) {
  string_tolower(from_units);
  switch (from_units.empty() ? '\0' : from_units[0]) {
    case 'm': value *= 60.0; break;
    case 'h': value *= 3600.0; break;
    case 'd': value *= 3600.0 * 24.0; break;
    case 'y': value *= 3600.0 * 24.0 * 365.25; break;
    default: break;
  }
  switch (to_units.empty() ? '\0' : to_units[0]) {
    case 'm': value /= 60.0; break;
    case 'h': value /= 3600.0; break;
    case 'd': value /= 86400.0; break;
    // 365.25 days of 86400 seconds, the same year as in the first switch; the two must stay equal.
    case 'y': value /= 3.15576e7; break;
    default: break;
  }
  return value;
}

bool is_time_unit_word(std::string word) {
  string_tolower(word);
  static constexpr const char* units[] = {
      "s", "sec", "secs", "second", "seconds", "min", "mins", "minute", "minutes",
      "h", "hr", "hrs", "hour", "hours", "d",   "day", "days", "y", "yr", "yrs", "year", "years"};
  for (const char* unit : units)
    if (word == unit) return true;
  return false;
}

std::string pad_right(const std::string& text, std::size_t width) {
  std::string padded = text;
  // A text already at or beyond width is kept whole, not cut.
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

bool string_replace_first(const char* find, const char* replacement,
                          std::string& text) {
  std::size_t length = std::strlen(find);
  if (length == 0) return false;
  std::size_t at = text.find(find, 0, length);
  if (at == std::string::npos) return false;
  text.replace(at, length, replacement);
  return true;
}

double exp_guarded(double x) {
  // 1.442695 is about 1 / ln 2, so a is the power of two that equals exp(x). For x = 700, a is
  // about 1010, above 974, and the bound is returned. NaN fails both tests and passes through exp.
  double a = x * 1.442695;
  if (a > 974.0) return std::pow(2.0, 974.0);
  if (a < -971.0) return std::pow(2.0, -971.0);
  return std::exp(x);
}

int printable_int(double x) {
  // NaN compares false with both bounds and would reach the cast, so it is caught first.
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (x <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

void string_squeeze_white(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) {
                              return std::isspace(static_cast<unsigned char>(c)) != 0;
                            }),
             text.end());
}

void string_toupper(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
}

}  // namespace kestrim
