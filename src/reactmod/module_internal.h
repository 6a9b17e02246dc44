// Helpers shared by the module's source files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrim {

// A cell whose representative saturation is at or below this is dry: RunCells
// does not react it.  SetConcentrations writes it like any cell with water,
// and GetConcentrations reads it back with the same water, so that it gives
// back what it was given.
inline constexpr double dry_saturation = 1e-6;
bool is_dry_saturation(double s);

// Reasons to refuse a value given to the module, or nullptr for a value
// that may be used (see KestrimRM's bounds).
const char* not_finite(double value);
const char* not_positive(double value);
const char* not_fraction(double value);
const char* not_temperature(double value);
const char* not_pressure(double value);
const char* not_time_step(double value);

// A dump of the module's cells: the line before the cells (with its line
// end), their raw blocks and the end line that DumpSeal makes of them, which
// gives the count of cells again, the count of blocks of every kind, the
// bytes of the blocks' text and its checksum.  Several dumps may follow one
// another in a file, with comment lines before and between them.
std::string dump_start_line(int cells);
struct DumpSeal {
  DumpSeal();
  // Takes whole lines of the cells' text as they are written.
  void add(std::string_view text);
  // The end line (with its line end) of a dump of `cells` cells whose text
  // was added.
  std::string end_line(int cells) const;

  std::map<std::string, int> blocks;  // blocks by keyword
  std::uint64_t bytes = 0;
  std::uint64_t hash;
};
// Checks every dump of a text: "" when each has its first line and an end
// line that its cells match, and every block is numbered like one of its
// cells (a text without a dump passes); else the reason, for a message.
// The count of cells of each dump goes to `cells`.
std::string check_dumps(std::string_view text, std::vector<int>& cells);
// Whether a text holds raw blocks and nothing else of the input language
// (comments, blank lines and END lines aside): the form of a dump of cells,
// which the workers read only with the lines that seal it.
bool holds_only_raw_blocks(std::string_view text);

// Reads the input text of a file or a string line by line as the engine
// will, and tells the first line that the engine refuses: one longer than
// its limit or holding a NUL byte.  `name` is the file's name, empty for a
// string.
struct InputLineCheck {
  explicit InputLineCheck(std::string name) : name(std::move(name)) {}
  // Takes the next piece of the text; false once a line is refused.
  bool add(std::string_view piece);
  // The refusal ("More than 1048576 characters in line 3 of file f."), or
  // empty.
  std::string fault;

 private:
  std::string name;
  long line = 1;
  std::size_t length = 0;  // characters of the current line so far
  bool comment = false;    // the rest of the physical line is a comment
};

// A number in the general format with six significant digits.
std::string general6(double value);

// Calls visit(cell, solution) for the chemistry cells first to last in
// order, with the cell's solution or nullptr when it has none: one walk
// along the ordered map instead of a search from its root for every cell.
template <class Solution, class Visit>
void for_each_cell_solution(std::map<int, Solution>& solutions, int first, int last,
                            Visit&& visit) {
  auto it = solutions.lower_bound(first);
  for (int c = first; c <= last; ++c) {
    while (it != solutions.end() && it->first < c) ++it;
    visit(c, it != solutions.end() && it->first == c ? &it->second : nullptr);
  }
}

}  // namespace kestrim
