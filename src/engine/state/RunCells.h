// Settings of a run of cells (RUN_CELLS) and the number selections that the
// RUN_CELLS, DELETE and DUMP blocks share.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/KSTR_io.h"

namespace kestrim {

// A set of user numbers. Given with no numbers means every entity of the
// kind where a selection is applied to a map.
struct NumberSelection {
  std::set<int> numbers;
  bool given = false;

  // Adds one token: "n", "n-m" (every number between, in either order),
  // "-n", "n--m" (a negative second number), and marks the selection given.
  // Returns an empty text, or the input error of a token that is no number
  // or range, or whose range breaks the rule of counts and ranges (where
  // names the option it was read for); such a token changes nothing (a
  // selection given without numbers would stand for every number).
  std::string add_range(const std::string& token, std::string_view where = "Number selection");
};

class CParser;

// Reads the number tokens of the rest of a parser line into a selection and
// marks it given. Any other token, and a range that breaks the rule of
// counts and ranges, is an input error that names it and where (the block
// and option), with the line; with
// stop_at_bad the rest of the line is then ignored, otherwise reading goes
// on with the next token.
void read_selection_tokens(CParser& parser, NumberSelection& selection, bool stop_at_bad,
                           std::string_view where);

// Reads the lines of a RUN_CELLS, DELETE or DUMP block: each option line,
// and each data line after it, goes to read_line with the option's place in
// options. True when the block ended at a keyword or at the end of input;
// false after a line that no option explains, which is reported as unknown
// input of block and counted.
bool read_selection_options(CParser& parser, const std::vector<std::string>& options,
                            const char* block, const std::function<void(int)>& read_line);

// The RUN_CELLS settings: time step and start time in seconds (the marker
// below when not given) and the cells to react.
class runner : public KSTR_base {
 public:
  static constexpr double not_given = -98.7654321;

  explicit runner(KSTR_io* io = nullptr) : KSTR_base(io) {}
  // The defaults, then the RUN_CELLS options read from the parser.
  runner(CParser& parser, KSTR_io* io) : KSTR_base(io) { read(parser); }
  ~runner() override = default;
  runner(const runner&) = default;
  runner& operator=(const runner&) = default;

  // Reads the options of a RUN_CELLS block: true when the block ended at a
  // keyword or at the end of input, false after a line it cannot read.
  bool read(CParser& parser);

  double time_step = not_given;
  double start_time = not_given;
  NumberSelection cells;
  bool running = false;
};

}  // namespace kestrim
