// Classification and splitting of the words of an input line. Stateless;
// shared by the output hub's line reader and the parser.
#pragma once

#include <string>
#include <string_view>

namespace kestrim {

// The one rule of every count and number range of the input (a range
// "n-m", a repeat "n*value", equal increments "in n"): it stands for at
// most this many numbers, so that a mistyped bound does not fill the memory
// or run for days; a negative count is refused.
inline constexpr long long max_range_length = 1000000;

// True when count numbers keep to the rule: least (0 or 1) to
// max_range_length.
bool count_within_limit(long long count, long long least);
// The one message of a count or range that breaks the rule, or whose
// numbers do not fit an integer: where it was read, the word as written and
// the rule.
std::string count_limit_message(std::string_view where, std::string_view word, long long least);

// A word read whole as an integer of int: an optional sign, digits and
// nothing after them. False for any other word and for a value beyond int.
bool whole_int_word(std::string_view word, int& value);
// A word read whole as a number ("2", "-1.5e-3", ".5"); false for a word
// with anything after the number ("1.5x", "-cvode", "-") and for a word that
// does not begin like a number ("inf").
bool whole_number_word(std::string_view word, double& value);
// A number word "n", or a range word "n-m" whose separator is the first "-"
// after the first character; a sign may follow it ("1--1" is 1 to -1).
// first and last as written (equal for a single number); false for any
// other word, or a bound beyond int.
bool int_range_word(std::string_view word, int& first, int& last);

// What a count or range word holds under the rule of counts and ranges.
enum class count_word {
  ok,
  not_integer,    // no integer, or no range of integers
  out_of_bounds,  // integers, but beyond int or outside the rule
};
// A count word: a whole integer of least (0 or 1) to max_range_length.
count_word read_count_word(std::string_view word, long long least, int& count);
// A range word (int_range_word) whose numbers, in either order, are at most
// max_range_length.
count_word read_range_word(std::string_view word, int& first, int& last);

// The words of equal increments in a line of steps ("3600 in 10 steps"):
// "in" before the count, "step" or "steps" after it; any letter case.
bool is_increments_word(std::string_view word);
bool is_steps_word(std::string_view word);

// Type of an input line, as the line readers classify it.
enum input_line_type {
  end_of_input = -1,
  data_line = 1,
  blank_line = 2,
  keyword_line = 3,  // its first word is a keyword spelling
  option_line = 8,   // its first word is "-" followed by a letter
};

// Kind of a token by its first character.
enum token_class {
  empty_token = 2,   // nothing left on the line
  upper_token = 4,   // an upper-case letter
  lower_token = 5,   // a lower-case letter
  number_token = 6,  // a digit, "-" or "."
  other_token = 7,   // anything else
};

// The class of a token by its first character.
token_class classify_token(const std::string& token);
// True for an empty text or one of white space only.
bool is_blank_text(const std::string& text);
// True for an option word: longer than one character, "-", then a letter.
bool is_option_word(const std::string& word);
// The next whitespace-delimited token of a text range; cursor moves behind it.
token_class extract_token(std::string& token, std::string::const_iterator& cursor,
                          std::string::const_iterator end);

}  // namespace kestrim
