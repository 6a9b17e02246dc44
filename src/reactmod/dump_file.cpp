// The seal of a dump of the module's cells: the line before the cells gives
// their count, the line after them the count again with the raw blocks of
// every kind, the bytes of the cells' text and its checksum; a dump cut
// short or changed is refused before any of it is read.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/base/keywords.h"
#include "reactmod/module_internal.h"

namespace kestrim {

namespace {

constexpr std::string_view start_mark = "# Cells of the reaction module: ";
constexpr std::string_view end_mark = "# End of the cells: ";
constexpr std::string_view raw_suffix = "_RAW";

// FNV-1a, 64 bits.
constexpr std::uint64_t hash_start = 14695981039346656037ull;
constexpr std::uint64_t hash_prime = 1099511628211ull;

std::uint64_t hash_bytes(std::uint64_t hash, std::string_view text) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= hash_prime;
  }
  return hash;
}

// The keyword of a raw block's first line ("SOLUTION_RAW"), or empty.
std::string_view raw_keyword(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  const std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
  return word.size() > raw_suffix.size() && word.ends_with(raw_suffix) ? word
                                                                       : std::string_view();
}

// The cell number after the keyword of a block's first line; -1 when there
// is none.
long block_number(std::string_view line, std::string_view keyword) {
  const std::size_t at = line.find(keyword) + keyword.size();
  const std::string rest(line.substr(at, 24));
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  return end == rest.c_str() ? -1 : number;
}

// Calls visit(line) for every line of the text, without its line end; a
// last line without a line end counts as a line.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string hex16(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The fields of an end line after its mark, split at ", ".
std::vector<std::string> end_fields(std::string_view line) {
  std::vector<std::string> fields;
  line.remove_prefix(end_mark.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  for (;;) {
    const std::size_t comma = line.find(", ");
    fields.emplace_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 2);
  }
  return fields;
}

bool blank_or_comment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

std::string dump_start_line(int cells) {
  return std::string(start_mark) + std::to_string(cells) + "\n";
}

void DumpSeal::add(std::string_view text) {
  bytes += text.size();
  hash = hash_bytes(hash, text);
  for_each_line(text, [this](std::string_view line) {
    const std::string_view keyword = raw_keyword(line);
    if (!keyword.empty()) ++blocks[std::string(keyword)];
  });
}

std::string DumpSeal::end_line(int cells) const {
  std::string line = std::string(end_mark) + std::to_string(cells) + " cells";
  for (const auto& [keyword, count] : blocks)
    line += ", " + std::to_string(count) + " " + keyword;
  return line + ", " + std::to_string(bytes) + " bytes, checksum " + hex16(hash) + "\n";
}

DumpSeal::DumpSeal() : hash(hash_start) {}

std::string check_dumps(std::string_view text, std::vector<int>& cells) {
  cells.clear();
  // Any other input is not a dump.
  if (text.find(start_mark) == std::string_view::npos &&
      text.find(end_mark) == std::string_view::npos)
    return {};
  bool inside = false;    // between a start line and its end line
  int count = 0;          // cells of the dump being read
  std::size_t body = 0;   // offset of its first cell's text
  std::string reason;
  std::size_t at = 0;     // offset of the current line
  for_each_line(text, [&](std::string_view line) {
    const std::size_t here = at;
    at += line.size() + 1;
    if (!reason.empty()) return;
    if (!inside) {
      if (line.starts_with(start_mark)) {
        const std::string digits(line.substr(start_mark.size()));
        char* end = nullptr;
        const long n = std::strtol(digits.c_str(), &end, 10);
        if (end == digits.c_str() || n < 0 || n > 2147483647L ||
            std::string_view(end).find_first_not_of(" \r") != std::string_view::npos) {
          reason = "its first line \"" + std::string(line) + "\" gives no count of cells";
          return;
        }
        inside = true;
        count = static_cast<int>(n);
        body = at;
      } else if (line.starts_with(end_mark)) {
        reason = "it has an end line of cells without their first line";
      } else if (!raw_keyword(line).empty()) {
        reason = "it holds cells without the line before them that gives their count";
      } else if (!blank_or_comment(line)) {
        reason = "it holds text outside its cells: \"" + std::string(line.substr(0, 60)) + "\"";
      }
      return;
    }
    if (line.starts_with(start_mark)) {
      reason = "the cells before line \"" + std::string(line) +
               "\" have no end line: they are cut short";
      return;
    }
    if (!line.starts_with(end_mark)) {
      const std::string_view keyword = raw_keyword(line);
      if (keyword.empty()) return;
      const long number = block_number(line, keyword);
      if (number < 0 || number >= count)
        reason = std::string(keyword) + " " + std::to_string(number) + " is not one of its " +
                 std::to_string(count) + " cells (0 to " + std::to_string(count - 1) + ")";
      return;
    }
    // The end line: what it gives against what the cells' text gives.
    DumpSeal seal;
    seal.add(text.substr(body, here - body));
    const std::vector<std::string> given = end_fields(line);
    const std::vector<std::string> found = end_fields(seal.end_line(count));
    for (std::size_t k = 0; k < std::max(given.size(), found.size()) && reason.empty(); ++k) {
      const std::string a = k < given.size() ? given[k] : "nothing";
      const std::string b = k < found.size() ? found[k] : "nothing";
      if (a != b)
        reason = "its end line gives \"" + a + "\", its cells \"" + b +
                 "\": the cells were changed or cut";
    }
    inside = false;
    cells.push_back(count);
  });
  if (reason.empty() && inside) reason = "the end line of its cells is missing: they are cut short";
  return reason;
}

bool holds_only_raw_blocks(std::string_view text) {
  bool raw = false;
  bool other = false;
  for_each_line(text, [&](std::string_view line) {
    if (other) return;
    // A comment runs to the end of the line; ";" separates lines.
    line = line.substr(0, line.find('#'));
    for (;;) {
      const std::size_t semicolon = line.find(';');
      const std::string piece(line.substr(0, semicolon));
      if (piece.find_first_not_of(" \t\r\v\f") != std::string::npos) {
        const int keyword = line_keyword_number(piece);
        if (keyword_name(keyword).ends_with(raw_suffix))
          raw = true;
        else if (keyword != KEY_UNKNOWN && keyword != KEY_END)
          other = true;
      }
      if (semicolon == std::string_view::npos) break;
      line.remove_prefix(semicolon + 1);
    }
  });
  return raw && !other;
}

bool InputLineCheck::add(std::string_view piece) {
  if (!fault.empty()) return false;
  bool refused = false, nul = false;
  for (const char c : piece) {
    if (c == '\n') {
      ++line;
      length = 0;
      comment = false;
    } else if (c == '\0') {
      refused = nul = true;
      break;
    } else if (c == ';' && !comment) {
      length = 0;  // outside a comment ";" ends a line of the input
    } else {
      if (c == '#') comment = true;
      // (a carriage return before a line end belongs to the line end)
      if (c != '\r' && ++length > KSTR_io::max_line_length) {
        refused = true;
        break;
      }
    }
  }
  if (!refused) return true;
  const std::string what =
      nul ? "A NUL byte" : "More than " + std::to_string(KSTR_io::max_line_length) + " characters";
  fault = what + " in line " + std::to_string(line) + " of " +
          (name.empty() ? std::string("the input") : "file " + name) + ".";
  return false;
}

}  // namespace kestrim
