#include "engine/base/tokens.h"

#include <cctype>

#include "engine/base/text_utils.h"

namespace kestrim {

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

bool is_option_word(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         std::isalpha(static_cast<unsigned char>(word[1]));
}

token_class extract_token(std::string& token, std::string::const_iterator& cursor,
                          std::string::const_iterator end) {
  token.clear();
  while (cursor != end && is_space_char(*cursor)) ++cursor;
  while (cursor != end && !is_space_char(*cursor)) token += *cursor++;
  return classify_token(token);
}

}  // namespace kestrim
