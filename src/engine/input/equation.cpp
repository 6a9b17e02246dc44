// Parsing of species formulas and reaction equations.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

constexpr std::size_t max_length = 255;  // longest coefficient, number or charge text

bool is_charge_stop(char c) {
  return c == '=' || c == '\0' || std::isalpha(static_cast<unsigned char>(c)) || c == '(' ||
         c == ')' || c == '[' || c == ']';
}

}  // namespace

int Kestrim::parse_charge_text(std::string& text, double& charge) {
  if (text.empty()) {
    charge = 0.0;
    return 1;
  }
  if (text[0] != '+' && text[0] != '-') {
    report_error("Character string for charge does not start with + or -,\t" + text + ".");
    return 0;
  }
  long value;
  if (text.find_first_not_of(text[0]) == std::string::npos) {
    value = static_cast<long>(text.size());
    if (text[0] == '-') value = -value;
  } else {
    // A signed decimal integer ("+010" is ten), optionally followed by a
    // point: zeros only keep the integer; other digits make a fractional
    // charge, kept as written.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() + 1 || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
      report_error("Error in character string for charge, " + text + ".");
      return 0;
    }
    if (*end != '\0') {
      if (*end != '.') {
        report_error("Error in character string for charge, " + text + ".");
        return 0;
      }
      const char* after = end + 1;
      while (*after == '0') ++after;
      if (*after != '\0') {
        char* number_end = nullptr;
        charge = std::strtod(text.c_str(), &number_end);
        if (*number_end != '\0') {
          report_error("Error in character string for charge, " + text + ".");
          return 0;
        }
        return 1;
      }
    }
  }
  if (value == 0)
    text.clear();
  else if (value == 1 || value == -1)
    text.assign(1, value > 0 ? '+' : '-');
  else {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%-+ld", value);
    text = buffer;
  }
  charge = static_cast<double>(value);
  return 1;
}

int Kestrim::get_token(const char*& cursor, std::string& token, double& charge, int& length) {
  token.clear();
  const char* start = cursor;
  if (*cursor == '+' || *cursor == '-' || *cursor == '=' || *cursor == '\0') {
    report_error(std::string("NULL string detected in get_token, ") + start + ".");
    return 0;
  }
  while (*cursor != '\0' && *cursor != '+' && *cursor != '-' && *cursor != '=') {
    if (*cursor == '[') {
      const char* close = cursor;
      while (*close != '\0' && *close != ']') ++close;
      if (*close != ']') {
        report_error(std::string("No final bracket \"]\" for element name, ") + start + ".");
        return 0;
      }
      token.append(cursor, close + 1);
      cursor = close + 1;
      continue;
    }
    token += *cursor++;
  }
  int name_length = static_cast<int>(token.size());
  if (*cursor == '=' || *cursor == '\0') {
    charge = 0.0;
    length = name_length;
    return 1;
  }
  // The charge text runs from the sign that ended the name. When the next
  // species starts right behind it, the last sign collected separates the two
  // and is left for the caller.
  const char* charge_start = cursor;
  const char* last_sign = cursor;
  while (!is_charge_stop(*cursor)) {
    if (*cursor == '+' || *cursor == '-') last_sign = cursor;
    ++cursor;
  }
  if (*cursor != '=' && *cursor != '\0') cursor = last_sign;
  std::string charge_text(charge_start, cursor);
  if (charge_text.size() > max_length) {
    report_error("The charge on a species has exceeded MAX_LENGTH characters.");
    return 0;
  }
  int raw_length = static_cast<int>(charge_text.size());
  if (parse_charge_text(charge_text, charge) == 0) return 0;
  token += charge_text;
  length = name_length + raw_length;
  return 1;
}

}  // namespace kestrim
