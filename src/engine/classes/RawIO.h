// The shared machinery of the raw entity forms: writing option lines that
// line their values up in column 30, and reading a block option by option
// with the common messages for values that cannot be read.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classes/NameCoef.h"
#include "engine/classes/Parser.h"
#include "engine/base/utilities.h"

namespace kestrim {

// Two blanks per level.
inline std::string indentation(unsigned level) {
  return std::string(2 * static_cast<std::size_t>(level), ' ');
}

// 29 - 2 * depth, never below 0: the width that brings a value to column 30
// after depth levels of indentation. Option literals are padded to the width
// of their depth below the entity's header line (27 for the entity's own
// options, two fewer for each level of components), so that an entity
// dumped at level 0 has its values in column 30; they keep that width at any
// other level (the reaction module dumps at level 2).
inline std::size_t option_width(unsigned depth) {
  return 2 * depth < 29 ? 29 - 2 * static_cast<std::size_t>(depth) : 0;
}

// The same for the few literals that are some characters longer (adjust
// above 0) or shorter than the others of their depth; never below 0.
inline std::size_t option_width(unsigned depth, int adjust) {
  long width = static_cast<long>(option_width(depth)) + adjust;
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

// An option line at a level: the literal padded to width, the value and a
// line end. A literal as long as the width or longer still gets one blank
// before its value.
template <class T>
void write_option(std::ostream& os, unsigned level, const char* literal,
                  const T& value, std::size_t width) {
  std::string padded = literal;
  padded = padded.size() < width ? pad_right(padded, width) : padded + ' ';
  os << indentation(level) << padded << value << "\n";
}

// A line holding only text at a level: an option that opens a list or a
// block, or a comment line.
void write_raw_line(std::ostream& os, unsigned level, const std::string& text);

// Numbers, each followed by one blank: five on the first line and six on
// every further line. An empty list still writes one line of blanks.
void write_value_rows(std::ostream& os, unsigned level,
                      const std::vector<double>& values);

// A species map: the literal, then one line per entry one level deeper with
// the species number, a blank and the value. An empty map writes nothing.
void write_species_map(std::ostream& os, unsigned level, const char* literal,
                       const std::map<int, double>& values);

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
  // Whether a line of the option has been met (also when its value could
  // not be read).
  bool seen(int option) const {
    return option >= 0 && static_cast<std::size_t>(option) < seen_.size() && seen_[option];
  }
  // The same for the option of the table spelled name (a name the table
  // lacks is a fault of the reader: std::logic_error).
  bool seen(const char* name) const { return seen(index_of(name)); }
  // A mark an option's reader sets on its option: to tell its first value in
  // the block from later ones, or a line that gave a value from one that
  // did not.
  void mark(int option) { marked_.at(static_cast<std::size_t>(option)) = true; }
  bool marked(int option) const {
    return option >= 0 && static_cast<std::size_t>(option) < marked_.size() && marked_[option];
  }
  bool marked(const char* name) const { return marked(index_of(name)); }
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
  // A count of steps (option name): an integer of 0 to max_range_length;
  // any other value is an input error (the rule of counts and ranges) and
  // leaves 0.
  bool read_count(int& field, const std::string& message, const char* name);
  // Accepts only 0 and 1; anything else leaves the field false.
  bool read_bool(bool& field, const std::string& message);
  // An integer read as a flag: any value but 0 is true; on failure the field
  // keeps its value.
  bool read_flag(bool& field, const std::string& message);
  // One name and value into the list of option; from now on every data line
  // is a further entry of it.
  void read_list_entry(cxxNameCoef& list, int option, const std::string& message);
  // One species number and value of a species map from the rest of the
  // line; nothing for an empty rest. A value that cannot be read is stored as
  // 0, a number that cannot be read stores nothing; both are reported.
  void read_species_entry(std::map<int, double>& values,
                          const std::string& value_message);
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
  // The same for options of the table, named as in the table, with their
  // messages, in order.
  void require_seen(bool check,
                    std::initializer_list<std::pair<const char*, const char*>> required);

 private:
  // The place of the option spelled name in the table; throws
  // std::logic_error for a name the table lacks.
  int index_of(const char* name) const;

  CParser& parser_;
  const std::vector<std::string>& options_;
  CParser::StreamPos pos_ = 0;
  std::vector<bool> seen_;
  std::vector<bool> marked_;
  int continuation_ = CParser::option_unknown;
  bool continuation_is_list_ = false;
  bool classify_current_ = false;
  bool print_unknown_ = false;
  bool finished_ = false;
};

}  // namespace kestrim
