#include "engine/base/text_utils.h"

#include <algorithm>
#include <cctype>

namespace kestrim {

namespace {

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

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

}  // namespace kestrim
