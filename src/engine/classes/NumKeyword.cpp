/*
 * Reads an entity's number, range and description from its keyword line and writes them out. There
 * are two readers: one takes the parser's current line and reports errors itself, the other takes
 * a string and returns false for a malformed number field. Both skip the keyword, fall back to
 * number 1, and keep the text after the number as the description. Neither lets the end of the
 * range fall below its start.
 */
#include "engine/classes/NumKeyword.h"

#include <charconv>
#include <sstream>

#include "engine/classes/Parser.h"
#include "engine/classes/RawIO.h"
#include "engine/base/utilities.h"
#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"

namespace kestrim {

namespace {

// The bounds check lets callers test a position at or past the end of the text.
bool is_digit_at(const std::string& s, std::size_t i) {
  return i < s.size() && is_digit_char(s[i]);
}

bool is_space_at(const std::string& s, std::size_t i) {
  return i < s.size() && is_space_char(s[i]);
}

std::size_t skip_space(const std::string& s, std::size_t i) {
  while (is_space_at(s, i)) ++i;
  return i;
}

// Reads an integer with an optional sign at i; i moves behind it.
bool read_integer(const std::string& s, std::size_t& i, int& value) {
  // A plus sign is stepped over here, because std::from_chars accepts a minus but no plus.
  std::size_t start = i + (i < s.size() && s[i] == '+' ? 1 : 0);
  if (!is_digit_at(s, start) && !(s[start] == '-' && is_digit_at(s, start + 1))) return false;
  auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  // A number beyond int ends here with i and value unchanged, so the caller can still skip the
  // field from its start.
  if (error != std::errc()) return false;
  i = static_cast<std::size_t>(end - s.data());
  return true;
}

// A number field "n" or "n-m": every "-" in it must lead to a digit (the
// range separator may be followed by the sign of the second number).
bool number_field_well_formed(const std::string& field) {
  // "3-5" and "3--5" pass, since a digit follows the separator or the sign behind it; "3-" and "-"
  // fail.
  std::size_t i = field[0] == '-' ? 1 : 0;
  if (i == 1 && !is_digit_at(field, i)) return false;
  std::size_t dash = field.find('-', i);
  if (dash == std::string::npos) return true;
  std::size_t next = dash + 1 + (dash + 1 < field.size() && field[dash + 1] == '-');
  return is_digit_at(field, next);
}

// Whether a number of the field "n" or "n-m" lies beyond int.
bool number_field_overflows(const std::string& field) {
  std::size_t at = 0;
  int value;
  // Once a digit is known to be there, read_integer can fail just because the number is out of
  // range. The search for the separator starts at 1 to pass a leading sign.
  if (is_digit_at(field, field[0] == '-' ? 1 : 0) && !read_integer(field, at, value)) return true;
  const std::size_t dash = field.find('-', 1);
  if (dash == std::string::npos) return false;
  at = dash + 1;
  return is_digit_at(field, at + (field[at] == '-')) && !read_integer(field, at, value);
}

}  // namespace

cxxNumKeyword::cxxNumKeyword(KSTR_io* io) : KSTR_base(io) {}

cxxNumKeyword::~cxxNumKeyword() = default;

void cxxNumKeyword::assign_description(std::string text) {
  description = std::move(text);
}

void cxxNumKeyword::report_number_range_error(CParser& parser) {
  int keyword = parser.get_line_keyword();
  parser.count_input_error();
  parser.write_error("Reading number range for " +
                     (keyword > 0 ? keyword_name(keyword) : std::string("keyword")) +
                     ".");
}

void cxxNumKeyword::parse_number_description(CParser& parser) {
  const std::string& line = parser.get_line();
  std::size_t i = skip_space(line, 0);
  while (i < line.size() && !is_space_at(line, i)) ++i;  // the keyword
  i = skip_space(line, i);

  // These values stay when the line gives no number or one that cannot be read.
  n_user = n_user_end = 1;
  if (is_digit_at(line, i) || (i < line.size() && line[i] == '-')) {
    int value;
    if (!read_integer(line, i, value)) {
      report_number_range_error(parser);
      while (i < line.size() && !is_space_at(line, i)) ++i;
    } else {
      // In "MIX 3-5 rain" reading stops at the "-" with 3 stored; the 5 then becomes the end and
      // "rain" the description.
      n_user = n_user_end = value;
      if (i < line.size() && line[i] == '-') {
        // Blanks may follow the "-" but not precede it: "3- 5" is a range, while "3 -5" is number
        // 3 with the description "-5".
        std::size_t j = skip_space(line, i + 1);
        int end;
        if (read_integer(line, j, end)) {
          i = j;
          n_user_end = end < n_user ? n_user : end;
        } else {
          // The first number is kept. i still stands on the "-", so the rest of the field is
          // skipped and stays out of the description.
          report_number_range_error(parser);
          while (i < line.size() && !is_space_at(line, i)) ++i;
        }
      }
    }
  }
  description = line.substr(skip_space(line, i));
}

bool cxxNumKeyword::read_number_description_text(const std::string& line) {
  description.clear();
  auto cursor = line.cbegin();
  std::string token;
  extract_token(token, cursor, line.cend());  // the keyword
  bool well_formed = true;
  if (extract_token(token, cursor, line.cend()) == CParser::number_token) {
    well_formed = number_field_well_formed(token);
    // The first "-" after a leading sign separates the two numbers.
    std::string field = token;
    std::size_t separator = field.find('-', field[0] == '-' ? 1 : 0);
    // Without the blank the stream would read "3-5" as 3 and -5. "3--5" becomes "3 -5", and the
    // end of -5 is then raised to 3 below.
    if (separator != std::string::npos) field[separator] = ' ';
    std::istringstream numbers(field);
    int first, second;
    // This must come before the stream is read: a second number beyond int would just fail to
    // extract there, and the field would pass as a single number.
    if (number_field_overflows(token)) {
      well_formed = false;
      n_user = n_user_end = 1;
    } else if (!(numbers >> first)) {
      n_user = n_user_end = 1;
    } else {
      n_user = n_user_end = first;
      if (numbers >> second) n_user_end = second;
    }
    if (n_user_end < n_user) n_user_end = n_user;
    description.assign(cursor, line.cend());
  } else {
    n_user = n_user_end = 1;
    // The token was not a number and so already belongs to the description; it is put back in
    // front of the rest.
    description = token + std::string(cursor, line.cend());
  }
  // If the text is blank throughout, the search gives npos and erase removes it all.
  description.erase(0, description.find_first_not_of(" \t"));
  return well_formed;
}

void cxxNumKeyword::write_xml(std::ostream& os, unsigned indent) const {
  std::string blanks = indentation(indent + 1);
  os << blanks << "<n_user>" << n_user << "</n_user>\n";
  os << blanks << "<n_user_end>" << n_user_end << "</n_user_end>\n";
  os << blanks << "<Description>" << description << "</Description>\n";
}

void cxxNumKeyword::write_raw_header(std::ostream& os, unsigned indent,
                                     const char* keyword,
                                     const int* n_out) const {
  // n_out writes the entity under another number without changing n_user.
  os << indentation(indent) << pad_right(keyword, 29)
     << (n_out ? *n_out : n_user) << " " << description << "\n";
}

}  // namespace kestrim
