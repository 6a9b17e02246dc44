/*
 * Reads words as integers, numbers, counts and ranges, and splits a line into classed tokens. The
 * count and range readers convert the word first and then test its size against the limit. When
 * the conversion fails, a check of the bare syntax tells an integer too large for int from a word
 * that is no integer, so that a caller can report the two differently.
 */
#include "engine/base/tokens.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "engine/base/text_utils.h"

namespace kestrim {

bool count_within_limit(long long count, long long least) {
  return count >= least && count <= max_range_length;
}

std::string count_limit_message(std::string_view where, std::string_view word, long long least) {
  std::string message(where);
  message += ": \"";
  message += word;
  message += "\" is out of bounds; a count or a range of numbers stands for ";
  message += std::to_string(least);
  message += " to ";
  message += std::to_string(max_range_length);
  message += " numbers, each from -2147483648 to 2147483647.";
  return message;
}

bool whole_int_word(std::string_view word, int& value) {
  // from_chars takes a "-" but no "+", so the plus is cut off here. The digit test then refuses
  // "+-5", which would otherwise read as -5.
  if (!word.empty() && word[0] == '+') {
    word.remove_prefix(1);
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  }
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, value);
  // The error covers an empty word and a value beyond int; stop short of end means something
  // follows the digits, as in "12x".
  return error == std::errc() && stop == end;
}

bool whole_number_word(std::string_view word, double& value) {
  // Only a word that begins like a number: strtod also reads "inf" and
  // "nan", which are words.
  if (word.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(word[0]);
  if (!std::isdigit(first) && first != '.' && first != '-' && first != '+') return false;
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string text(word);
  char* stop = nullptr;
  value = std::strtod(text.c_str(), &stop);
  // No progress means no number, as for "-". A number too large, such as "1e400", still returns
  // true with an infinite value.
  return stop != text.c_str() && *stop == '\0';
}

namespace {

// "digits" with an optional sign: an integer as written, of any size.
bool integer_syntax(std::string_view word) {
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.remove_prefix(1);
  if (word.empty()) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// An integer "n" or a range "n-m" as written, of any size.
bool range_syntax(std::string_view word) {
  // The search starts at 1 so that a leading sign stays with the first number: "-5-3" splits into
  // "-5" and "3".
  const std::size_t dash = word.size() > 1 ? word.find('-', 1) : std::string_view::npos;
  if (dash == std::string_view::npos) return integer_syntax(word);
  return integer_syntax(word.substr(0, dash)) && integer_syntax(word.substr(dash + 1));
}

}  // namespace

count_word read_count_word(std::string_view word, long long least, int& count) {
  // "3000000000" does not fit int but is all digits, so it is out_of_bounds; "3x" is not_integer.
  if (!whole_int_word(word, count))
    return integer_syntax(word) ? count_word::out_of_bounds : count_word::not_integer;
  return count_within_limit(count, least) ? count_word::ok : count_word::out_of_bounds;
}

count_word read_range_word(std::string_view word, int& first, int& last) {
  if (!int_range_word(word, first, last))
    return range_syntax(word) ? count_word::out_of_bounds : count_word::not_integer;
  // The 0LL widens the subtraction, since the distance between two ints can overflow int. Both
  // ends count: "5-3" stands for 3 numbers, and "0-1000000" for 1000001, one too many.
  const long long length = (last >= first ? 0LL + last - first : 0LL + first - last) + 1;
  return count_within_limit(length, 1) ? count_word::ok : count_word::out_of_bounds;
}

bool int_range_word(std::string_view word, int& first, int& last) {
  const std::size_t dash = word.size() > 1 ? word.find('-', 1) : std::string_view::npos;
  if (dash == std::string_view::npos) {
    if (!whole_int_word(word, first)) return false;
    last = first;
    return true;
  }
  // When the second bound fails, first has already been written, so neither result is to be used
  // after false.
  return whole_int_word(word.substr(0, dash), first) &&
         whole_int_word(word.substr(dash + 1), last);
}

namespace {

// Folds word alone; lower must be given in lower case.
bool same_word_any_case(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != lower[i]) return false;
  return true;
}

}  // namespace

bool is_increments_word(std::string_view word) { return same_word_any_case(word, "in"); }

bool is_steps_word(std::string_view word) {
  return same_word_any_case(word, "step") || same_word_any_case(word, "steps");
}

// Unlike engine_token_class, this puts "[" in the other class.
token_class classify_token(const std::string& token) {
  if (token.empty()) return empty_token;
  unsigned char c = static_cast<unsigned char>(token[0]);
  if (std::isupper(c)) return upper_token;
  if (std::islower(c)) return lower_token;
  if (std::isdigit(c) || c == '.' || c == '-') return number_token;
  return other_token;
}

bool is_blank_text(const std::string& text) {
  for (char c : text)
    if (!is_space_char(c)) return false;
  return true;
}

// The letter test keeps negative numbers such as "-5" from being taken as options.
bool is_option_word(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         std::isalpha(static_cast<unsigned char>(word[1]));
}

// Only white space ends a token here, so a ";" stays part of it. At the end of the range the token
// is empty and empty_token is returned, which can end a caller's loop.
token_class extract_token(std::string& token, std::string::const_iterator& cursor,
                          std::string::const_iterator end) {
  token.clear();
  while (cursor != end && is_space_char(*cursor)) ++cursor;
  while (cursor != end && !is_space_char(*cursor)) token += *cursor++;
  return classify_token(token);
}

}  // namespace kestrim
