// Case-insensitive comparison and case mapping of texts, used by every lookup
// by name in the engine.
#pragma once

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

}  // namespace kestrim
