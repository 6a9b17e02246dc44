// Lists of the main input whose lines each begin with a species, node or
// element number, ended by a line whose number is 0 or below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_utils.h"

// Reads the number at the start of each line of the list.  A number above
// `limit` goes to aboveLimit(number) (which ignores the line, warns or ends
// the run); a number from 1 to limit steps the input back to the start of
// its line and goes to entry(number, line), which reads the whole line.
// `line` counts the lines of the list from 1.  An unreadable number ends the
// run with numberError(line).  With `zeroEnds` only 0 ends the list: a
// number below 0 is refused, named as written with its line.
template <class NumberError, class Entry, class AboveLimit>
void ReadNumberedList(int limit, NumberError numberError, Entry entry, AboveLimit aboveLimit,
                      bool zeroEnds = false) {
  const int inp = InputUnit();
  for (int line = 1;; ++line) {
    int number = 0;
    CheckRead(textio::read_list(inp, number), numberError(line),
              {"the number that begins the line"});
    if (number > limit) {
      aboveLimit(number);
      continue;
    }
    if (number < 0 && zeroEnds) {
      InputError("Error: the number [" + textio::last_read_text(1) + "] that begins line " +
                 std::to_string(line) + " of data set " +
                 std::string(textio::strip(gErrorState.DSCODE.view())) + LineOfFile(
                     textio::last_read_line(1), InputName()) +
                 " is below 0: a line whose number is 0 ends the list");
    }
    if (number < 1) return;
    textio::backspace(inp);
    entry(number, line);
  }
}

// A list of species lines: numbers above NSPEC are passed over.
template <class Entry>
void ReadSpeciesList(std::string_view numberError, Entry entry) {
  ReadNumberedList(
      gRunParameters.NSPEC, [&](int) { return numberError; }, [&](int k, int) { entry(k); },
      [](int) {});
}

// Ends the run for a node or element number above its count:
// "Error: Specified <what> number [n] exceeds <count name> [count]".
[[noreturn]] inline void NumberExceedsCount(std::string_view what, int number,
                                            std::string_view countName, int count) {
  InputError("Error: Specified " + std::string(what) + " number [" +
             std::string(IntToStr(number).trimmed()) + "] exceeds " + std::string(countName) +
             " [" + std::string(IntToStr(count).trimmed()) + "]");
}

// The end of a message naming a line of a data set:
// " - error on line [i] of Data Set <dataSet>".
inline std::string OnLine(int line, std::string_view dataSet) {
  return " - error on line [" + std::string(IntToStr(line).trimmed()) + "] of Data Set " +
         std::string(dataSet);
}

// The lines of a data set that gives every node (or element) 1..count once,
// in any order: a number outside 1..count or given twice is an input error,
// for a node left out would keep no values and no zone.
class EveryNumberOnce {
 public:
  // what: "node" or "element"; countName: "NN" or "NE".
  EveryNumberOnce(std::string_view what, std::string_view countName, int count,
                  std::string_view dataSet)
      : what_(what),
        countName_(countName),
        dataSet_(dataSet),
        count_(count),
        named_(static_cast<std::size_t>(count) + 1, false) {}

  // Reads the number at the start of line i, checks it and steps back to the
  // start of the line.
  int Read(int i) {
    const int inp = InputUnit();
    int n = 0;
    CheckRead(textio::read_list(inp, n),
              "Error specifying " + what_ + " number" + OnLine(i, dataSet_),
              {"the " + what_ + " number"});
    if (n > count_) NumberExceedsCount(what_, n, countName_, count_);
    const std::string specified =
        "Error: Specified " + what_ + " number [" + std::string(IntToStr(n).trimmed()) + "]";
    if (n < 1) InputError(specified + " is below 1" + OnLine(i, dataSet_));
    if (named_[static_cast<std::size_t>(n)])
      InputError(specified + " is given twice" + OnLine(i, dataSet_));
    named_[static_cast<std::size_t>(n)] = true;
    textio::backspace(inp);
    return n;
  }

 private:
  std::string what_, countName_, dataSet_;
  int count_;
  std::vector<bool> named_;
};

// Ends the run when a zone number read from the main input lies outside
// 1..zones: "Error: Specified <kind> zone [z] of <what> [n] is not one of the
// <zones> <kind> zones" and the line.
inline void CheckZoneNumber(int zone, int zones, std::string_view kind, std::string_view what,
                            int number, const std::string& onLine) {
  if (zone >= 1 && zone <= zones) return;
  const auto text = [](int n) { return std::string(IntToStr(n).trimmed()); };
  InputError("Error: Specified " + std::string(kind) + " zone [" + text(zone) + "] of " +
             std::string(what) + " [" + text(number) + "] is not one of the " + text(zones) + " " +
             std::string(kind) + " zones" + onLine);
}
