// The shared machinery of the raw entity forms: writing option lines that
// line their values up in column 30, and reading a block option by option
// with the common messages for values that cannot be read.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/Parser.h"
#include "engine/classes/utilities.h"

namespace kestrim {

// Two blanks per level.
inline std::string indentation(unsigned level) {
  return std::string(2 * static_cast<std::size_t>(level), ' ');
}

// Width to which an option literal at a level is padded so that the value
// starts in column 30.
inline std::size_t option_width(unsigned level) {
  return 2 * level < 29 ? 29 - 2 * static_cast<std::size_t>(level) : 0;
}

// An option line: the literal padded to width, the value and a line end.
template <class T>
void write_option(std::ostream& os, unsigned level, const char* literal,
                  const T& value, std::size_t width) {
  os << indentation(level) << pad_right(literal, width) << value << "\n";
}

// An option line whose value starts in column 30.
template <class T>
void write_option(std::ostream& os, unsigned level, const char* literal,
                  const T& value) {
  write_option(os, level, literal, value, option_width(level));
}

// A line holding only text at a level: an option that opens a list or a
// block, or a comment line.
void write_raw_line(std::ostream& os, unsigned level, const std::string& text);

// Numbers, each followed by one blank: five on the first line and six on
// every further line. An empty list still writes one line of blanks.
void write_value_rows(std::ostream& os, unsigned level,
                      const std::vector<double>& values);

// Reads one raw block through a parser, option by option.
//
// A data line (one without an option word) continues the option read last
// when that option accepts continuation lines; while that option is a list
// (of names and values), every data line is an entry of it, even one whose
// first word spells an option name. Values are read from the parser's line
// stream, which stands behind the option word.
class RawReader {
 public:
  RawReader(CParser& parser, const std::vector<std::string>& options);

  // Takes the option of the next line (or of the current line, after
  // use_current_line): an index of the option table, or -3/-4 for a line that
  // no option explains. False once the block has ended: at the end of input,
  // at a keyword line (which stays current) or after finish().
  bool next_option(int& option);
  // Ends the block: the line just classified stays current for the caller.
  void finish() { finished_ = true; }
  // The next call of next() classifies the current line instead of reading
  // one: a component reader has stopped at it. With print, an unknown option
  // is reported by the parser.
  void use_current_line(bool print);
  // A data line from now on continues option (-4: no option).
  void continue_with(int option);
  // A data line from now on is an entry of the list of option.
  void continue_list(int option);

  CParser& parser() { return parser_; }
  CParser::StreamPos& pos() { return pos_; }

  // Value readers: on failure the field takes the fallback, one input error is
  // counted and message is written; they return whether the value was read.
  bool read_double(double& field, double fallback, const std::string& message);
  bool read_int(int& field, int fallback, const std::string& message);
  // Accepts only 0 and 1; anything else leaves the field false.
  bool read_bool(bool& field, const std::string& message);
  // One blank-delimited word; the field is emptied on failure.
  bool read_word(std::string& field, const std::string& message);
  // Appends the numbers of the line from pos() while its tokens start like
  // numbers; a token that does not convert is counted and reported.
  void read_numbers(std::vector<double>& values, const std::string& message);

  // Counts an input error and writes message.
  void input_error(const std::string& message);
  // "Unknown input in <block> keyword." and the line; not counted as an input
  // error.
  void unknown_input(const std::string& block);
  // With check, a required option that was not seen counts an input error.
  void require(bool check, bool seen, const std::string& message);

 private:
  CParser& parser_;
  const std::vector<std::string>& options_;
  CParser::StreamPos pos_ = 0;
  int continuation_ = CParser::option_unknown;
  bool continuation_is_list_ = false;
  bool classify_current_ = false;
  bool print_unknown_ = false;
  bool finished_ = false;
};

}  // namespace kestrim
