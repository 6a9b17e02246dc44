// The one reader of the lines of steps of the input: the time steps of
// KINETICS, the amounts of REACTION and the times of RUN_CELLS. A line
// gives values and repeats "n*value", at most one unit after its values,
// for all of them, and "in n [steps]", which divides the block's one value
// into n equal increments. The reader knows the grammar; each block says
// what its values and its unit may be, and takes what the line gave.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrim {

// The words in which a block's messages name its values and its line.
struct step_line_words {
  const char* where = "";       // "KINETICS -steps": the start of every message
  const char* value = "";       // "step": one value of the line
  const char* a_value = "";     // "a step"
  const char* repeat = "";      // "4*10": a repeat as the messages show it
  const char* line = "";        // "a -steps line"
  const char* increments = "";  // "equal time increments"
  const char* divided = "";     // "the block's one total time": what "in n" divides
  const char* one_value = "";   // "only one total time should be defined."
  const char* no_value = "";    // "no step": "in" after no value
};

// What a block's line may hold.
struct step_line_rules {
  step_line_words words = {};
  // A value below 0 is refused (a time step is 0 or more).
  bool non_negative = false;
  // "in n" may divide the block's one value; otherwise the line is one
  // value and its unit, nothing more (repeats neither).
  bool increments = true;
  // After the unit of the block's one value, a whole number alone counts
  // its increments, as "in n" does ("1.0 mmol 5").
  bool count_after_unit = false;
  // The fault of a word that is neither a number nor "in": empty when it is
  // a unit of the block's kind, else the message (without the start).
  std::function<std::string(const std::string& word)> unit_fault = {};
};

// What a line gave, or its fault.
struct step_line {
  std::vector<double> values;  // repeats written out
  std::vector<std::string> words;  // the word of each value, as written
  std::string first_value;     // the word of the first value
  std::string unit;            // the unit word ("" none)
  int increments = 0;          // n of "in n" (0: none)
  std::string increments_text; // "in 10", as written
  std::string fault;           // the whole message; empty when the line was read
  // The word of a value that is not finite (1e400): the line's fault, which
  // the block names as it names every such number of its lines.
  std::string not_finite;
};

// Reads the words of text. values_before: the block's values before this
// line; increments_before: its equal increments as "in n" ("" none).
step_line read_step_line(std::string_view text, const step_line_rules& rules,
                         std::size_t values_before, const std::string& increments_before);

// The fault of a value of the line beyond the largest the input takes
// once its unit is applied (scale: base units, such as seconds, per unit;
// largest, in base units), or empty.
std::string step_scale_fault(const step_line_words& words, const step_line& line, double scale,
                             const char* base_unit, double largest);

}  // namespace kestrim
