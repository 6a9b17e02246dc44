// Small text and number helpers shared by the parser and the readers and
// writers of the engine. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <string>

namespace kestrim {

// value in from_units converted to to_units through seconds. Only the first
// character of each unit counts: "m" minutes, "h" hours, "d" days, "y" years
// of 365.25 days, anything else seconds. from_units is read in any letter
// case, to_units only in lower case.
double convert_time_units(double value, std::string from_units,
                          std::string to_units);

// True for a word that names a unit of time, in any letter case: s, sec,
// second(s), min, minute(s), h, hr, hour(s), d, day(s), y, yr, year(s) (and
// the plurals of the short forms). convert_time_units converts each of them;
// a word that is none of them is no unit of time.
bool is_time_unit_word(std::string word);

// A copy of text with blanks appended up to width characters.
std::string pad_right(const std::string& text, std::size_t width);

// Replaces the first occurrence of find in text by replacement; false, and
// text unchanged, when find does not occur (an empty find never occurs).
bool string_replace_first(const char* find, const char* replacement,
                          std::string& text);

// exp(x), bounded to [2^-971, 2^974] instead of underflowing or overflowing.
double exp_guarded(double x);

// x truncated to an int for printing: values beyond the range of int give
// its nearest bound and NaN gives 0, where a plain conversion is undefined.
int printable_int(double x);

// Removes every white-space character.
void string_squeeze_white(std::string& text);

// Upper-cases a string in place.
void string_toupper(std::string& text);

}  // namespace kestrim
