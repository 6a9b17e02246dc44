// Case-insensitive comparison and case mapping of texts, used by every lookup
// by name in the engine, and the character classes of the readers.
#pragma once

#include <cctype>
#include <string>

namespace kestrim {

// Compares two texts character by character after lower-casing each
// character: -1 when a is smaller at the first difference (or ends first),
// 1 when it is larger, 0 when both are equal.
int compare_nocase(const char* a, const char* b);

// The same, lower-casing only the characters of text; lower is expected in
// lower case already.
int compare_nocase_first(const char* text, const char* lower);

// Lower-cases a string in place.
void string_tolower(std::string& text);

// A lower-cased copy of text; empty for null.
std::string lowered_copy(const char* text);

// Character classes of the C library for a char of any value, also a
// negative one (the library takes the value of an unsigned char). White
// space is that of the "C" locale, which the program never changes, tested
// here without a call: the readers test every character of their input.
inline bool is_space_char(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit_char(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// A lower-case letter or "_": the characters after the first of an element
// name.
inline bool is_lower_or_underscore(char c) {
  return std::islower(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Class of an engine token by its first character: 2 none, 4 an upper-case
// letter or "[", 5 a lower-case letter, 6 a digit, "-" or ".", 7 other.
int engine_token_class(char first);

// Skips white space at cursor and copies the next token (ended by white
// space, ";" or the end of the text) into token; cursor is left on the
// delimiter. Returns the token's class.
int copy_token_string(std::string& token, const char*& cursor);

// Removes leading and trailing white space: 2 (text unchanged) when the text
// is empty or blank, else 1.
int strip_line(std::string& text);

// Removes leading and trailing tabs, new lines and blanks.
void trim_string(std::string& text);

// The text itself when it has at most length characters, else its first
// length characters followed by "...": a text that may be very long, shown
// in a message.
std::string text_excerpt(const std::string& text, std::size_t length = 60);

// Replaces every occurrence of pattern, searching again from the start after
// each replacement (replacement must not contain pattern).
void replace_all(std::string& text, const std::string& pattern,
                 const std::string& replacement);

}  // namespace kestrim
