// The line and option parser of the engine's keyword language.
//
// A parser reads one logical line at a time, either from an input stream or
// through the instance's output hub, classifies it (keyword, option or data
// line), matches option words against a reader's option list and hands out
// the line's tokens. It is a short-lived local object of one reader.
#pragma once

#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/KSTR_io.h"
#include "engine/base/tokens.h"

namespace kestrim {

class CParser : public KSTR_base {
 public:
  using StreamPos = std::istream::pos_type;

  using LineType = input_line_type;
  static constexpr LineType end_of_input = input_line_type::end_of_input;
  static constexpr LineType data_line = input_line_type::data_line;
  static constexpr LineType blank_line = input_line_type::blank_line;
  static constexpr LineType keyword_line = input_line_type::keyword_line;
  static constexpr LineType option_line = input_line_type::option_line;
  enum EchoMode {
    echo_off = 0,
    echo_every_line = 1,
    echo_keyword_lines = 2,
    echo_data_lines = 3,
  };
  using TokenKind = token_class;
  static constexpr TokenKind empty_token = token_class::empty_token;
  static constexpr TokenKind upper_token = token_class::upper_token;
  static constexpr TokenKind lower_token = token_class::lower_token;
  static constexpr TokenKind number_token = token_class::number_token;
  static constexpr TokenKind other_token = token_class::other_token;
  // Results of get_option below 0; 0 and above are option indices.
  enum OptionResult {
    option_end_of_input = -1,
    option_keyword = -2,
    option_unknown = -3,
    option_none = -4,
  };

  // A parser over a stream; io may be null (messages then go to the console).
  CParser(std::istream& input, KSTR_io* io);
  // A parser over the hub's input, starting on the hub's current line. A null
  // hub is a fatal error.
  explicit CParser(KSTR_io* io);
  ~CParser() override;
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // Reads the next non-blank line, makes it current and returns its type.
  LineType next_line_classified(const std::string& label, bool allow_eof,
                                bool allow_keyword);
  // Counts one input error; returns the new count.
  int count_input_error();

  const std::string& get_line() const { return line; }
  const std::string& get_raw_line() const { return raw_line; }
  LineType get_line_type() const { return line_type; }
  // Where the lines of a stream of the parser's own were read (a block
  // gathered before it is parsed): the block's name and, for each line of
  // the stream that is not blank, its place ("line 12 of file advect.kri").
  void set_line_places(const std::string& block, std::vector<std::string> places);
  // Names the current line as an error line after a message of it: with its
  // block and place where they are known (through the hub, or set above),
  // else the line as read.
  void write_line_location();
  int get_line_keyword() const { return line_keyword; }
  int get_parse_errors() const { return parse_errors; }
  std::istringstream& get_line_stream() { return line_stream; }
  // Reads a number from the line stream exactly as get_line_stream() >> value
  // does (flags and position included), without the stream's formatted
  // input in the usual case: raw blocks are mostly numbers.
  bool read_double(double& value);
  EchoMode get_echo_mode() const { return echo_mode; }
  void set_echo_mode(EchoMode mode) { echo_mode = mode; }

  // Reads the next line and classifies it against options: the option's
  // index, or an OptionResult. While list_active, a data line is always
  // option_none (an entry of the caller's open list), even when its first
  // word spells an option name.
  int get_option(const std::vector<std::string>& options, StreamPos& next_pos,
                 bool list_active = false);
  // The same for the current line, without reading. With print, an unknown
  // option is reported ("Unknown option.") and counted.
  int get_option_current(const std::vector<std::string>& options,
                         StreamPos& next_pos, bool print,
                         bool list_active = false);
  // false when an entry matches (index set), true when none does (index -1).
  // Without exact, an entry matches when it begins with the lower-cased word.
  static bool match_option(const std::string& word, int& index,
                           const std::vector<std::string>& options, bool exact);

  // The next whitespace-delimited token of the current line from pos; pos
  // moves behind it.
  TokenKind copy_token_at(std::string& token, StreamPos& pos);
  // The kind of the next token of line_stream, without consuming it.
  TokenKind peek_token_type();

  // Reads an element name ("Fe", "[13C]") at cursor: 1, or 0 on error.
  int get_elt(std::string::const_iterator& cursor,
              std::string::const_iterator end, std::string& element);
  // Rewrites a concentration unit to its canonical form; true when the result
  // is an accepted unit.
  bool canonical_units(std::string& units, bool print);
  // Checks a redox couple and rewrites it as element(lower)/element(higher).
  bool read_redox_couple(std::string& couple);

 private:
  LineType read_next_line();
  int read_raw_line();
  bool line_is_keyword(std::string::const_iterator first,
                       std::string::const_iterator last);
  void reset_line_stream();
  void echo_line();
  // Classifies the current option line against options.
  int option_line_index(const std::vector<std::string>& options,
                        StreamPos& next_pos, bool print);
  // Exact match of the current data line's first word; the stream stands
  // behind the word afterwards.
  int data_line_index(const std::vector<std::string>& options,
                      StreamPos& next_pos);

  std::istream& input;
  int parse_errors = 0;
  int line_keyword = 0;
  std::string line;
  std::string raw_line;
  std::istringstream line_stream;
  LineType line_type = blank_line;
  EchoMode echo_mode = echo_every_line;
  bool io_input = false;
  std::string places_block;
  std::vector<std::string> line_places;
  std::size_t stream_lines = 0;  // lines not blank read from the own stream
};

}  // namespace kestrim
