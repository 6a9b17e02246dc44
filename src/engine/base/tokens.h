// Classification and splitting of the words of an input line. Stateless;
// shared by the output hub's line reader and the parser.
#pragma once

#include <string>

namespace kestrim {

// The most numbers that one range "n-m" or one repeat "n*value" of the
// input may stand for: a mistyped bound must not fill the memory.
inline constexpr long long max_range_length = 1000000;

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
