/*
 * Folds, compares, trims and splits text. Both comparisons share one loop over a private ASCII
 * fold, which the lower-casing functions use too. Splitting moves a cursor that the caller passes
 * back for the next token, whose first character gives the returned class.
 */
#include "engine/base/text_utils.h"

#include <algorithm>
#include <cctype>

namespace kestrim {

namespace {

// Names are compared with ASCII case folding: the same in every locale, and
// cheap in the lookups of species, phases and masters that every
// calculation makes.
int lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}

// Both texts must end in a zero, which puts a shorter text first: for "ca" and "cal" the third
// step compares 0 with 'l' and gives -1. With lower_b false, an upper-case letter in b matches
// nothing, since the character from a is folded.
int compare_lowered(const char* a, const char* b, bool lower_b) {
  for (;; ++a, ++b) {
    int ca = lower(*a);
    int cb = lower_b ? lower(*b) : static_cast<unsigned char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace

int compare_nocase(const char* a, const char* b) {
  return compare_lowered(a, b, true);
}

int compare_nocase_first(const char* text, const char* lower) {
  return compare_lowered(text, lower, false);
}

void string_tolower(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(lower(c)); });
}

std::string lowered_copy(const char* text) {
  std::string copy = text != nullptr ? text : "";
  string_tolower(copy);
  return copy;
}

int engine_token_class(char first) {
  unsigned char c = static_cast<unsigned char>(first);
  if (c == '\0') return 2;
  if (std::isupper(c) || c == '[') return 4;
  if (std::islower(c)) return 5;
  if (std::isdigit(c) || c == '-' || c == '.') return 6;
  return 7;
}

int copy_token_string(std::string& token, const char*& cursor) {
  while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  const char* start = cursor;
  while (*cursor != '\0' && *cursor != ';' && !std::isspace(static_cast<unsigned char>(*cursor)))
    ++cursor;
  token.assign(start, cursor);
  // A ";" at the start leaves the token empty and is classed 2, like the end of the text. The
  // cursor stays on it, so the caller must step past it to go on.
  return engine_token_class(*start == ';' ? '\0' : *start);
}

int strip_line(std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  // Blank text must return here: the loop below has no lower bound and relies on finding a
  // character that is not white space.
  if (first == text.size()) return 2;
  std::size_t last = text.size();
  while (std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  text = text.substr(first, last - first);
  return 1;
}

void trim_string(std::string& text) {
  const char* set = "\t\n ";
  std::size_t first = text.find_first_not_of(set);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text = text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::string text_excerpt(const std::string& text, std::size_t length) {
  if (text.size() <= length) return text;
  return text.substr(0, length) + "...";
}

void replace_all(std::string& text, const std::string& pattern,
                 const std::string& replacement) {
  // An empty pattern is found at 0 every time, so the loop would not end.
  if (pattern.empty()) return;
  // Text joined by a replacement can match again: with "ab" to "b", "aab" becomes "ab", then "b".
  for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
    text.replace(at, pattern.size(), replacement);
}

}  // namespace kestrim
