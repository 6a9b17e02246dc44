/*
 * Turns characters from a stream, or lines served by the hub, into classified lines, option
 * indices and tokens. With a stream, read_raw_line gathers the text, read_next_line strips the
 * comment and finds the type, and next_line_classified refills line_stream, stores the type and
 * echoes. get_option does this for a new line before matching it, while get_option_current works
 * on the line already held. line, raw_line, line_type and line_stream describe the same line, so a
 * change to line needs reset_line_stream before tokens are read.
 */
#include "engine/classes/Parser.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "engine/base/utilities.h"
#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"

namespace kestrim {

CParser::CParser(std::istream& input_stream, KSTR_io* io)
    : KSTR_base(io), input(input_stream) {
  line.reserve(80);
  raw_line.reserve(80);
}

// The reference member has to be bound to something; with io_input set, read_next_line takes its
// lines from the hub and leaves std::cin alone.
CParser::CParser(KSTR_io* io) : KSTR_base(io), input(std::cin), io_input(true) {
  if (io == nullptr)
    write_error("This parser constructor requires non-null kstr_io", true);
  // The hub's current line is taken over without reading, so get_option_current can be called at
  // once.
  line = io->get_line();
  raw_line = line;
  line_keyword = io->get_next_keyword();
  line_type = static_cast<LineType>(io->get_line_type());
  reset_line_stream();
}

CParser::~CParser() = default;

int CParser::count_input_error() { return ++parse_errors; }

void CParser::set_line_places(const std::string& block, std::vector<std::string> places) {
  places_block = block;
  line_places = std::move(places);
}

void CParser::write_line_location() {
  if (io_input && get_io() != nullptr) {
    get_io()->write_line_location();
    return;
  }
  // stream_lines counts from 1, so the third counted line has its place in line_places[2]. A line
  // without a known place falls through to the plain text.
  if (stream_lines >= 1 && stream_lines <= line_places.size() &&
      !line_places[stream_lines - 1].empty()) {
    write_error("In the " + places_block + " block, " + line_places[stream_lines - 1] + ": " +
                raw_line);
    return;
  }
  write_error(raw_line);
}

void CParser::reset_line_stream() {
  // Replacing the text does not reset the state flags. Without clear, the end reached on the
  // previous line would make every read of the new one fail.
  line_stream.clear();
  line_stream.str(line);  // reading starts at the beginning again
}

// One logical line from the input stream into raw_line: "#" starts a comment
// to the end of the physical line, ";" and a newline end the line, and a
// backslash (possibly followed by blanks) before a newline joins two physical
// lines. 1, or -1 when the input is exhausted and nothing was read.
int CParser::read_raw_line() {
  raw_line.clear();
  int c;
  while ((c = input.get()) != std::char_traits<char>::eof()) {
    // The comment stays in raw_line for the echo. Inside it, ";" and a backslash have no special
    // meaning.
    if (c == '#') {
      raw_line += '#';
      while ((c = input.get()) != std::char_traits<char>::eof() && c != '\n')
        raw_line += static_cast<char>(c);
      return 1;
    }
    // An empty line also returns 1; read_next_line skips it.
    if (c == ';' || c == '\n') return 1;
    if (c != '\\') {
      raw_line += static_cast<char>(c);
      continue;
    }
    // Remembers where the backslash stands, so that only this character is removed at the newline
    // and blanks behind it stay. "Na\" followed by "Cl" on the next line gives "NaCl".
    std::size_t counting = raw_line.size();
    raw_line += '\\';
    while ((c = input.get()) != std::char_traits<char>::eof()) {
      if (c == '\\') {
        counting = raw_line.size();
        raw_line += '\\';
      } else if (c == '\n') {
        raw_line.erase(counting, 1);
        break;
      } else {
        raw_line += static_cast<char>(c);
        // Any other character makes the backslash ordinary text: "a\b" is kept whole.
        if (!is_space_char(static_cast<char>(c))) break;
      }
    }
    if (c == std::char_traits<char>::eof()) break;
  }
  // A last line without a newline still counts as a line.
  return raw_line.empty() ? -1 : 1;
}

bool CParser::line_is_keyword(std::string::const_iterator first,
                              std::string::const_iterator last) {
  std::string word;
  extract_token(word, first, last);
  string_tolower(word);
  // Also set when the word is no keyword, so line_keyword never keeps the value of an earlier
  // line.
  line_keyword = lookup_keyword(word);
  return line_keyword != KEY_UNKNOWN;
}

CParser::LineType CParser::read_next_line() {
  if (io_input) {
    int type = Io->read_line();
    raw_line = Io->get_raw_line();
    line = Io->get_line();
    line_keyword = Io->get_next_keyword();
    return static_cast<LineType>(type);
  }
  for (;;) {
    if (read_raw_line() == -1) {
      // -1 stands for both the end of the input and a failed read; only the eof flag tells them
      // apart.
      if (input.eof()) {
        line.clear();
        line_keyword = KEY_END;
        return end_of_input;
      }
      write_error("Reading input file.");
      write_error("istream::get() returned an error.", true);
    }
    // Without "#", find gives npos and substr takes the whole line.
    line = raw_line.substr(0, raw_line.find('#'));
    if (is_blank_text(line)) continue;
    // Lines that hold only a comment are skipped above and not counted, so line_places must have
    // no entry for them.
    ++stream_lines;
    // Keywords are tested first, so a keyword is never taken for an option or data line.
    if (line_is_keyword(line.cbegin(), line.cend())) return keyword_line;
    std::string word;
    auto cursor = line.cbegin();
    extract_token(word, cursor, line.cend());
    return is_option_word(word) ? option_line : data_line;
  }
}

void CParser::echo_line() {
  bool echo = false;
  switch (echo_mode) {
    case echo_off: break;
    case echo_every_line: echo = line_type != end_of_input; break;
    case echo_keyword_lines: echo = line_type == keyword_line; break;
    case echo_data_lines:
      // Option lines count as data in this mode.
      echo = line_type != keyword_line && line_type != end_of_input;
      break;
  }
  if (echo) write_echo("\t" + raw_line + "\n");
}

CParser::LineType CParser::next_line_classified(const std::string& label,
                                                bool allow_eof,
                                                bool allow_keyword) {
  LineType type = read_next_line();
  reset_line_stream();
  // Must be stored before echo_line, which decides by line_type.
  line_type = type;
  echo_line();
  if (type == end_of_input && !allow_eof)
    write_error("Unexpected eof while reading " + label +
                    "\nExecution terminated.\n",
                true);
  // The error is counted but the keyword line stays current and its type is returned, so the
  // caller can still end its block there.
  if (type == keyword_line && !allow_keyword) {
    write_error("Expected data for " + label +
                ", but got a keyword ending data block.");
    ++parse_errors;
  }
  return type;
}

bool CParser::match_option(const std::string& word, int& index,
                           const std::vector<std::string>& options,
                           bool exact) {
  std::string lowered = word;
  // Only the word is lowered, so the entries of options must be in lower case themselves.
  string_tolower(lowered);
  // A word that spells an entry in full selects it, also where an earlier
  // entry begins with it ("ratio_uncertainty" after
  // "ratio_uncertainty_defined"); otherwise the first entry that begins with
  // the word wins.
  for (bool whole : {true, false}) {
    if (!whole && exact) break;
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (whole ? options[i] == lowered : options[i].starts_with(lowered)) {
        index = static_cast<int>(i);
        return false;
      }
    }
  }
  index = -1;
  return true;
}

int CParser::option_line_index(const std::vector<std::string>& options,
                               StreamPos& next_pos, bool print) {
  reset_line_stream();
  std::string word;
  line_stream >> word;
  int index;
  // substr(1) drops the leading dash and needs a word that is not empty, which is why this is
  // called for option lines only.
  if (match_option(word.substr(1), index, options, false)) {
    if (print) {
      write_output("\t" + raw_line + "\n");
      write_error("Unknown option.");
      write_error(raw_line);
      ++parse_errors;
    }
    next_pos = 0;
    return option_unknown;
  }
  // The abbreviation is replaced by the full name in both texts, and the dash goes with it: "-mol
  // 2" becomes "moles 2".
  string_replace_first(word.c_str(), options[index].c_str(), raw_line);
  string_replace_first(word.c_str(), options[index].c_str(), line);
  reset_line_stream();
  // Read again because next_pos must index the rewritten line; in "moles 2" it is 5.
  line_stream >> word;
  next_pos = line_stream.tellg();
  return index;
}

int CParser::data_line_index(const std::vector<std::string>& options,
                             StreamPos& next_pos) {
  reset_line_stream();
  std::string word;
  line_stream >> word;
  int index;
  // match_option returns false on success. Only a full name counts here: "moles 2" selects moles,
  // while "mol 2" remains data.
  if (!word.empty() && !match_option(word, index, options, true)) {
    next_pos = line_stream.tellg();
    return index;
  }
  next_pos = 0;
  return option_none;
}

int CParser::get_option(const std::vector<std::string>& options,
                        StreamPos& next_pos, bool list_active) {
  LineType type = next_line_classified("get_option", true, true);
  if (type == end_of_input) return option_end_of_input;
  if (type == keyword_line) return option_keyword;
  // An unknown option is not reported on this path; the caller has to act on option_unknown.
  if (type == option_line) return option_line_index(options, next_pos, false);
  int result = list_active ? option_none : data_line_index(options, next_pos);
  if (result == option_none) {
    // data_line_index has consumed the first word, which belongs to the caller's data, so the
    // stream goes back to the start.
    reset_line_stream();
    next_pos = 0;
  }
  return result;
}

int CParser::get_option_current(const std::vector<std::string>& options,
                                StreamPos& next_pos, bool print,
                                bool list_active) {
  if (line_type == end_of_input) return option_end_of_input;
  if (line_type == keyword_line) return option_keyword;
  if (line_type == option_line)
    return option_line_index(options, next_pos, print);
  int result;
  if (list_active) {
    reset_line_stream();
    next_pos = 0;
    result = option_none;
  } else {
    result = data_line_index(options, next_pos);
  }
  // Echoed through the base writer, which also serves a parser without hub.
  write_output("\t" + raw_line + "\n");
  return result;
}

bool CParser::read_double(double& value) {
  // The stream holds a copy of line; its read position indexes line.
  const StreamPos at = line_stream.good() ? line_stream.tellg() : StreamPos(-1);
  // Without a usable position the stream does the extraction and sets its own flags.
  if (at == StreamPos(-1)) return static_cast<bool>(line_stream >> value);
  const std::size_t size = line.size();
  std::size_t i = static_cast<std::size_t>(static_cast<std::streamoff>(at));
  while (i < size && is_space_char(line[i])) ++i;
  // The characters the stream would gather: a sign, digits with at most one
  // decimal point, and an exponent after a digit.
  const std::size_t start = i;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < size && is_digit_char(line[i])) ++i;
    return i > from;
  };
  if (i < size && (line[i] == '+' || line[i] == '-')) ++i;
  bool mantissa = digits();
  if (i < size && line[i] == '.') {
    ++i;
    // digits() must come first because it moves i; behind "mantissa ||" it would be skipped and
    // "1.5" would end after the point.
    mantissa = digits() || mantissa;
  }
  if (mantissa && i < size && (line[i] == 'e' || line[i] == 'E')) {
    ++i;
    if (i < size && (line[i] == '+' || line[i] == '-')) ++i;
    // A missing exponent is not rejected here. For "1e", strtod stops after the 1, and the
    // comparison with end hands the text to the stream.
    digits();
  }
  // Anything unusual (no number, an incomplete exponent, a value out of
  // range, a text too long for the buffer) is left to the stream itself.
  char text[64];
  const std::size_t length = i - start;
  // At most 63 characters fit, since the terminator needs the last place.
  if (!mantissa || length >= sizeof text) return static_cast<bool>(line_stream >> value);
  line.copy(text, length, start);
  text[length] = '\0';
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // misread.
  errno = 0;
  const double read = std::strtod(text, &end);
  if (end != text + length || errno == ERANGE) return static_cast<bool>(line_stream >> value);
  value = read;
  // In "moles 2.5e3", read from position 5, the number starts at 6 and i ends at 11, the size of
  // the line.
  line_stream.seekg(static_cast<std::streamoff>(i));
  // An extraction that runs to the end of the text sets eofbit. It has to be set after seekg,
  // which clears it.
  if (i == size) line_stream.setstate(std::ios_base::eofbit);
  return true;
}

CParser::TokenKind CParser::copy_token_at(std::string& token, StreamPos& pos) {
  line_stream.seekg(pos);
  token.clear();
  line_stream >> token;
  pos = line_stream.tellg();
  return classify_token(token);
}

CParser::TokenKind CParser::peek_token_type() {
  StreamPos start = line_stream.tellg();
  std::string token;
  line_stream >> token;
  // seekg also clears the eofbit left by reading the last token, so that token can be read again.
  line_stream.seekg(start);
  return classify_token(token);
}

}  // namespace kestrim
