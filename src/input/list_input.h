// Helpers shared by the readers of the node lists of the main input (sources
// and specified values): number texts for messages, the range checks that
// keep node and species numbers of the input from ever reaching storage
// unchecked, the report of a list line that cannot be read, and pieces of
// the listing tables.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/modules.h"
#include "input/input_utils.h"

namespace listinput {

// The note that closes a list with time-varying entries.
inline constexpr std::string_view kTimeVariationNote =
    R"L((/, /, /, /, 11X, "THE SPECIFIED TIME VARIATIONS ARE ", "USER-PROGRAMMED IN SUBROUTINE  B C T I M E ."))L";

// The name of species k without trailing blanks.
std::string SpeciesName(int k);
// The names of species 2 to NSPEC, for the tables of the other species.
std::vector<std::string> OtherSpeciesNames();

// The number left-adjusted, without blanks, as messages show it.
std::string Num(long long n);

// One list of the main input: its data set number, what its lines give and
// how they read, for the messages ("fluid source data", 17, "node Q [U(1)
// ... U(NSPEC)]").
struct ListName {
  std::string_view what;
  int dataSet;
  std::string_view layout;
};

// Ends the run with "Error specifying <what> - error on line [line] of Data
// Set <n>" and what the failed read met where (a read of a line alone
// names that line and the layout of the list's lines); the status of the
// failed read is in IOSTS.
[[noreturn]] void UnreadableLine(const ListName& list, int line);

// Skips comment lines ("#" in column 1) before line `line` of the list; an
// end of the file there is an unreadable line of the list.
void SkipComments(int unit, const ListName& list, int line);

// Reads the first value of the next line of the list into `value`; a line
// that cannot be read ends the run.
template <class T>
void ReadFirstValue(int unit, T& value, const ListName& list, int line) {
  gErrorState.IOSTS = textio::read_list(unit, value);
  if (gErrorState.IOSTS != textio::kOk) UnreadableLine(list, line);
}

// Steps back over the line just read and reads it again, from its start,
// into the targets: the line alone, for a line short of values would take
// those of the next entry.
template <class... T>
void ReadLineAgain(int unit, const ListName& list, int line, T&&... targets) {
  textio::backspace(unit);
  gErrorState.IOSTS = ReadLineOnly(unit, targets...);
  if (gErrorState.IOSTS != textio::kOk) UnreadableLine(list, line);
}

// Ends the run unless 1 <= |node| <= NN.
void CheckNode(int node, const ListName& list, int line);

// Reads the node number that begins line `line` of a list of node entries
// and returns it; 0 ends the list.  Any other number is entry count + 1:
// when that is more than the `declared` entries, tooMany(count + 1) ends the
// run before anything is stored; the node number must lie in 1 to NN.
template <class TooMany>
int NextListNode(int unit, const ListName& list, int line, int count, int declared,
                 TooMany&& tooMany) {
  int node = 0;
  ReadFirstValue(unit, node, list, line);
  if (node == 0) return 0;
  if (count + 1 > declared) tooMany(count + 1);
  CheckNode(node, list, line);
  return node;
}

// Ends the run when a species number is negative (0 ends a list, numbers
// above NSPEC mark lines that are skipped).
void CheckSpecies(int k, const ListName& list, int line);

// Writes the values of one node two per line: the first line in the layout
// `first` with the node number and one or two values, each further line in
// the layout `next` with the next pair (the last line holds one value when
// the count is odd).  Nothing is written for no values.
void WriteValuePairs(int unit, std::string_view first, std::string_view next, int node,
                     std::span<const double> values);

}  // namespace listinput
