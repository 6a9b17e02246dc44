// Lists of the main input whose lines each begin with a species, node or
// element number, ended by a line whose number is 0 or below.
#pragma once

#include <string>
#include <string_view>

#include "input/input_utils.h"

// Reads the number at the start of each line of the list.  A number above
// `limit` goes to aboveLimit(number) (which ignores the line, warns or ends
// the run); a number from 1 to limit steps the input back to the start of
// its line and goes to entry(number, line), which reads the whole line.
// `line` counts the lines of the list from 1.  An unreadable number ends the
// run with numberError(line).
template <class NumberError, class Entry, class AboveLimit>
void ReadNumberedList(int limit, NumberError numberError, Entry entry, AboveLimit aboveLimit) {
  const int inp = InputUnit();
  for (int line = 1;; ++line) {
    int number = 0;
    CheckRead(textio::read_list(inp, number), numberError(line));
    if (number > limit) {
      aboveLimit(number);
      continue;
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
      gRunParameters.NSPEC, [&](int) { return numberError; },
      [&](int k, int) { entry(k); }, [](int) {});
}

// Ends the run for a node or element number above its count:
// "Error: Specified <what> number [n] exceeds <count name> [count]".
[[noreturn]] inline void NumberExceedsCount(std::string_view what, int number,
                                            std::string_view countName, int count) {
  InputError("Error: Specified " + std::string(what) + " number [" +
             std::string(IntToStr(number).trimmed()) + "] exceeds " + std::string(countName) +
             " [" + std::string(IntToStr(count).trimmed()) + "]");
}
