// Readers of ADVECTION (a column of cells whose solutions move one cell per
// shift) and TRANSPORT (a one-dimensional column with dispersion, diffusion,
// stagnant cells and heat). Both store settings and the column's cell
// records; the drivers (engine/drivers/advection.cpp, transport_run.cpp)
// check what a run needs.
//
// Values that would make a later division by zero, a negative resize or a
// flipped sign are refused here as input errors: negative cell and layer
// counts, cell lengths of 0 or below, negative dispersivities, time steps
// and diffusion coefficients, porosities outside (0, 1], exchange and
// diffusion settings whose porosity or coefficient is 0 or below.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The next word of a text; cursor moves behind it.
std::string column_word(const char*& cursor) {
  // An empty word is what the readers below take as the end of the line; cursor is the caller's
  // own pointer, so successive calls walk along the text.
  std::string word;
  copy_token_string(word, cursor);
  return word;
}

// A time and an optional unit word after it, in seconds; the unit's first
// letter decides (m, h, d, y; any other word is seconds).
bool column_time_with_unit(const char*& cursor, double& seconds, bool& had_number) {
  // This position is kept so that a first word that is no number can be put back and tried as a
  // unit instead.
  const char* before = cursor;
  std::string word = column_word(cursor);
  had_number = whole_number_word(word, seconds);
  // Without a number the word is read again below, so a unit standing alone converts whatever
  // value seconds holds at that point; callers tell the cases apart by had_number.
  if (!had_number) cursor = before;
  const char* after_number = cursor;
  std::string unit = column_word(cursor);
  // Only a word that starts with a letter counts as a unit. With "2 day 3" the value becomes
  // 172800 s and the cursor stands before 3; with "2 3" the 3 is put back for the caller. The cast
  // is needed because isalpha is undefined for negative char values.
  if (!unit.empty() && std::isalpha(static_cast<unsigned char>(unit[0])) != 0) {
    seconds = convert_time_units(seconds, unit, "s");
    return true;
  }
  // The word after the number was no unit, so it stays unread; TRANSPORT -time_step reads its
  // substep factor from here.
  cursor = after_number;
  return false;
}

// The per-cell flag lists of ADVECTION: entry i - 1 for cell i.
void set_advection_cell_flags(Kestrim& engine, std::vector<int>& flags, const std::vector<int>& listed,
                         int cells, const char* what) {
  // Old flags are dropped on every call. One entry more than the number of cells is allocated, and
  // the last entry stays 0.
  flags.assign(static_cast<std::size_t>(cells) + 1, 0);
  // Without a list every cell is switched on; with a list only the cells named in it are.
  if (listed.empty()) {
    for (int i = 0; i < cells; ++i) flags[static_cast<std::size_t>(i)] = 1;
    return;
  }
  for (int n : listed) {
    // Cell numbers count from 1 here: with 5 cells, 1 to 5 set entries 0 to 4, while 0 and 6 are
    // reported and skipped. A number listed twice sets the same flag again and does no harm.
    if (n >= 1 && n <= cells) {
      flags[static_cast<std::size_t>(n - 1)] = 1;
    } else {
      engine.report_warning(engine.format_string(
          "Cell number for %s is out of range, %d. Request ignored.", what, n));
    }
  }
}

// A frequency option: a value below 1 becomes 1000 with the warning.
void read_column_frequency(Kestrim& engine, const char* next, int& frequency, const char* warning) {
  int value;
  // Text that does not start with an integer leaves the frequency as it was, without a message.
  if (std::sscanf(next, "%d", &value) != 1) return;
  if (value < 1) {
    engine.report_warning(warning);
    value = 1000;
  }
  frequency = value;
}

constexpr const char* punch_frequency_warning =
    "Punch frequency must be greater than 0. Frequency set to 1000.";
constexpr const char* print_frequency_warning =
    "Print frequency must be greater than 0. Frequency set to 1000.";

// An option of a column block: its name, the routine that reads its line,
// and whether the data lines after it continue its list.
template <typename Reader>
struct column_option {
  // The names are handed to read_block_lines in table order, and the index that comes back selects
  // the entry again, so both must come from the same table.
  const char* name;
  // A pointer to a member function lets one table serve any reader object; next is the text of the
  // line that the routine has to read.
  void (Reader::*read)(const char* next);
  // True for list options: after "-lengths 1 2" a data line "3 4" is given to the same routine,
  // which appends to the list.
  bool continued_by_data_lines;
};

// One line of a column block as read_block_lines hands it over: an option
// line runs its option's routine; a data line runs the routine of the list
// option before it, or is unknown input.
template <typename Reader, std::size_t N>
void read_column_line(Reader& reader, const column_option<Reader> (&options)[N],
                      const column_option<Reader>*& continued, int option, const char* next,
                      const char* keyword) {
  if (option == -3) {  // an unknown option, reported already
    // Forgetting the list option here keeps data lines after an unknown option from being added to
    // an earlier list.
    continued = nullptr;
    return;
  }
  // A data line starts from the remembered list option; an option line replaces it below.
  const column_option<Reader>* entry = continued;
  if (option == -4) {
    if (entry == nullptr) {
      // The data line follows no list option, for instance because it comes first in the block or
      // after a single-value option such as -shifts.
      reader.engine.report_unknown_input(keyword, option);
      return;
    }
  } else {
    // The value is used directly as an index into the table, so the order of the names and the
    // order of the entries must agree.
    entry = &options[option];
  }
  // The state is set before the routine runs, so a list stays open for more data lines even when
  // one of its lines is refused.
  continued = entry->continued_by_data_lines ? entry : nullptr;
  (reader.*entry->read)(next);
}

// A count of ADVECTION or TRANSPORT (cells, shifts, stagnant layers), the
// first word of the text: true when it is an integer, set into count when it
// keeps to the rule of counts (0 to max_range_length); one that breaks it is
// an input error naming where, and leaves count as it was.
bool read_column_count(Kestrim& engine, const char* next, const char* where, int& count) {
  // Reading goes through a local cursor, so the caller's pointer does not move; a caller that
  // wants the words behind the count must step over it itself.
  const char* cursor = next;
  const std::string word = column_word(cursor);
  int value;
  switch (read_count_word(word, 0, value)) {
    case count_word::not_integer: return false;
    // The result is true although count is unchanged, because the error has been reported here;
    // false is left to mean "no integer", which callers answer with their own message or default.
    case count_word::out_of_bounds: engine.count_fault(where, word, 0); return true;
    case count_word::ok: count = value; return true;
  }
  return false;
}

// The options of an ADVECTION block: they set the advection settings and
// gather the cells listed for printed and selected output.
struct AdvectionOptions {
  // The settings are held by reference, so single-value options take effect in the engine as soon
  // as their line is read; only the cell lists wait for the end of the block.
  explicit AdvectionOptions(Kestrim& engine) : engine(engine), a(engine.advection) {}

  void read_cells(const char* next) { read_column_count(engine, next, "ADVECTION -cells", a.cells); }
  void read_shifts(const char* next) {
    read_column_count(engine, next, "ADVECTION -shifts", a.shifts);
  }
  void read_print_cells(const char* next) {
    engine.read_integer_list_with_ranges(next, 0, print_list);
  }
  void read_punch_cells(const char* next) {
    engine.read_integer_list_with_ranges(next, 0, punch_list);
  }
  void read_print_frequency(const char* next) {
    read_column_frequency(engine, next, a.print_frequency, print_frequency_warning);
  }
  void read_punch_frequency(const char* next) {
    read_column_frequency(engine, next, a.punch_frequency, punch_frequency_warning);
  }
  // A time step and its unit; a negative one is an input error.
  void read_time_step(const char* next) {
    // The reader starts from the step in force, which lets the next test see whether the line
    // changed anything.
    double seconds = a.time_step;
    bool had_number = false;
    column_time_with_unit(next, seconds, had_number);
    // A line with neither a number nor a unit that changes the value is ignored, and
    // time_step_given is not set by it.
    if (!had_number && seconds == a.time_step) return;
    // The size is checked after conversion to seconds, so the limit holds for the value that would
    // be stored, whatever unit was written.
    if (!engine.input_within(seconds, largest_input_time_s, "time", "s", next)) return;
    if (seconds < 0.0) {
      engine.report_line_error("Time step must not be negative.");
      return;
    }
    a.time_step = seconds;
    // The mark is set only once a step has passed both checks, so a refused line does not count as
    // a given time step.
    a.time_step_given = 1;
  }
  void read_initial_time(const char* next) {
    // The option writes the clock of the run, not a setting of the block, and the clock changes
    // only when a number was read and is within the limit.
    double seconds = engine.run.simulation_time;
    bool had_number = false;
    column_time_with_unit(next, seconds, had_number);
    if (had_number && engine.input_within(seconds, largest_input_time_s, "time", "s", next))
      engine.run.simulation_time = seconds;
  }
  void read_warnings(const char* next) { a.warnings = engine.read_flag_token(next, 1); }

  Kestrim& engine;
  AdvectionSettings& a;
  // The lists are collected and not applied at once because -cells may come after them in the
  // block; the flags need the final number of cells.
  std::vector<int> print_list, punch_list;
  // The list option that data lines continue, or null. It has to live as long as the block, since
  // read_column_line gets one line per call.
  const column_option<AdvectionOptions>* continued = nullptr;
};

// Options in their list order, which decides abbreviations.
constexpr column_option<AdvectionOptions> advection_options[] = {
    {"cells", &AdvectionOptions::read_cells, false},
    {"shifts", &AdvectionOptions::read_shifts, false},
    {"print", &AdvectionOptions::read_print_cells, true},
    {"selected_output", &AdvectionOptions::read_punch_frequency, false},
    {"punch", &AdvectionOptions::read_punch_cells, true},
    {"print_cells", &AdvectionOptions::read_print_cells, true},
    {"selected_cells", &AdvectionOptions::read_punch_cells, true},
    {"time_step", &AdvectionOptions::read_time_step, false},
    {"timest", &AdvectionOptions::read_time_step, false},
    {"output", &AdvectionOptions::read_print_frequency, false},
    {"output_frequency", &AdvectionOptions::read_print_frequency, false},
    {"selected_output_frequency", &AdvectionOptions::read_punch_frequency, false},
    {"punch_frequency", &AdvectionOptions::read_punch_frequency, false},
    {"print_frequency", &AdvectionOptions::read_print_frequency, false},
    {"punch_cells", &AdvectionOptions::read_punch_cells, true},
    {"initial_time", &AdvectionOptions::read_initial_time, false},
    {"warning", &AdvectionOptions::read_warnings, false},
    {"warnings", &AdvectionOptions::read_warnings, false},
};

// These three are passed to append_values as its check. Each is written as a condition to be met,
// so a value that is not a number would fail it too.
bool positive_value(double v) { return v > 0.0; }
bool not_negative_value(double v) { return v >= 0.0; }
// The upper end is included: 1 passes, 0 and 1.2 do not.
bool porosity_value(double v) { return v > 0.0 && v <= 1.0; }

// The options of a TRANSPORT block: they set the transport settings and
// gather the lists the column is built from at the end of the block.
struct TransportOptions {
  // As for ADVECTION, the settings are changed in place while the lines are read. The lists below
  // belong to this one block and start empty each time.
  explicit TransportOptions(Kestrim& engine) : engine(engine), t(engine.transport) {}

  void read_cells(const char* next) { read_column_count(engine, next, "TRANSPORT -cells", t.cells); }
  void read_shifts(const char* next);
  void read_print_cells(const char* next) {
    engine.read_integer_list_with_ranges(next, 0, print_list);
  }
  void read_punch_cells(const char* next) {
    engine.read_integer_list_with_ranges(next, 0, punch_list);
  }
  void read_same_model_cells(const char* next) {
    engine.read_integer_list_with_ranges(next, 0, same_model_list);
  }
  void read_print_frequency(const char* next) {
    read_column_frequency(engine, next, t.print_frequency, print_frequency_warning);
  }
  void read_punch_frequency(const char* next) {
    read_column_frequency(engine, next, t.punch_frequency, punch_frequency_warning);
  }
  void read_boundary_conditions(const char* next);
  void read_time_step(const char* next);
  void read_diffusion_coefficient(const char* next);
  void read_temperature_retardation(const char* next);
  // The three list readers differ only in their target, messages and check; append_values does the
  // work.
  void read_lengths(const char* next) {
    append_values(next, lengths, "Reading lengths in TRANSPORT keyword.\n", positive_value,
                  "Cell lengths must be greater than 0, found %g.");
  }
  void read_dispersivities(const char* next) {
    append_values(next, dispersivities, "Reading dispersivities in TRANSPORT keyword.\n",
                  not_negative_value, "Dispersivities must not be negative, found %g.");
  }
  void read_porosities(const char* next) {
    append_values(next, porosities, "Reading porosities in TRANSPORT keyword.\n",
                  porosity_value, "Porosities must be above 0 and at most 1, found %g.");
  }
  void read_stagnant_layers(const char* next);
  void read_flow_direction(const char* next);
  void read_dump_file(const char* next);
  void read_dump_frequency(const char* next);
  void read_dump_restart(const char* next);
  void read_correct_disp(const char* next) { t.correct_disp = engine.read_flag_token(next, 1); }
  void read_initial_time(const char* next);
  void read_warnings(const char* next) { t.warnings = engine.read_flag_token(next, 1); }
  void read_multi_d(const char* next);
  void read_interlayer_d(const char* next);
  void read_fixed_current(const char* next);
  void read_implicit(const char* next);

  // Reports an error of the input and counts it.
  void input_error(const char* message) { engine.input_fault(message, false); }
  // Appends a repeat list of lengths, dispersivities or porosities when
  // it reads and every value passes check; else an input error.
  void append_values(const char* next, std::vector<double>& values, const char* error,
                     bool (*check)(double), const char* refused);
  // The first word of a switch: "t..." on, "f..." off, else an error.
  void read_switch(const char*& cursor, int& flag, const char* error);
  // The next real of an option: false at the end of the line; a word that
  // does not read is an input error.
  bool read_option_real(const char*& cursor, double& value, const char* error);

  Kestrim& engine;
  TransportSettings& t;
  // One entry per value read, with repeats such as "3*0.5" already expanded. Their sizes later
  // help to decide how many cells the column gets.
  std::vector<double> lengths, dispersivities, porosities;
  std::vector<int> print_list, punch_list, same_model_list;
  // The default name holds until -dump gives another; TransportColumn::build copies it to the
  // settings when dumps are on.
  std::string dump_name = "kestrim.dmp";
  const column_option<TransportOptions>* continued = nullptr;
};

// Options in their list order, which decides abbreviations.
constexpr column_option<TransportOptions> transport_options[] = {
    {"cells", &TransportOptions::read_cells, false},
    {"shifts", &TransportOptions::read_shifts, false},
    {"print", &TransportOptions::read_print_cells, true},
    {"selected_output", &TransportOptions::read_punch_frequency, false},
    {"bcond", &TransportOptions::read_boundary_conditions, false},
    {"timest", &TransportOptions::read_time_step, false},
    {"diffc", &TransportOptions::read_diffusion_coefficient, false},
    {"tempr", &TransportOptions::read_temperature_retardation, false},
    {"length", &TransportOptions::read_lengths, true},
    {"disp", &TransportOptions::read_dispersivities, true},
    {"punch", &TransportOptions::read_punch_cells, true},
    {"stagnant", &TransportOptions::read_stagnant_layers, false},
    {"bc", &TransportOptions::read_boundary_conditions, false},
    {"boundary_conditions", &TransportOptions::read_boundary_conditions, false},
    {"time_step", &TransportOptions::read_time_step, false},
    {"temp_retardation_factor", &TransportOptions::read_temperature_retardation, false},
    {"diffusion_coefficient", &TransportOptions::read_diffusion_coefficient, false},
    {"dispersivity", &TransportOptions::read_dispersivities, true},
    {"direction", &TransportOptions::read_flow_direction, false},
    {"temperature_retardation_factor", &TransportOptions::read_temperature_retardation, false},
    {"print_cells", &TransportOptions::read_print_cells, true},
    {"selected_cells", &TransportOptions::read_punch_cells, true},
    {"flow_direction", &TransportOptions::read_flow_direction, false},
    {"flow", &TransportOptions::read_flow_direction, false},
    {"lengths", &TransportOptions::read_lengths, true},
    {"dispersivities", &TransportOptions::read_dispersivities, true},
    {"dump", &TransportOptions::read_dump_file, false},
    {"output", &TransportOptions::read_print_frequency, false},
    {"output_frequency", &TransportOptions::read_print_frequency, false},
    {"selected_output_frequency", &TransportOptions::read_punch_frequency, false},
    {"punch_cells", &TransportOptions::read_punch_cells, true},
    {"dump_frequency", &TransportOptions::read_dump_frequency, false},
    {"dump_restart", &TransportOptions::read_dump_restart, false},
    {"punch_frequency", &TransportOptions::read_punch_frequency, false},
    {"print_frequency", &TransportOptions::read_print_frequency, false},
    {"correct_disp", &TransportOptions::read_correct_disp, false},
    {"initial_time", &TransportOptions::read_initial_time, false},
    {"warning", &TransportOptions::read_warnings, false},
    {"warnings", &TransportOptions::read_warnings, false},
    {"thermal_diffusion", &TransportOptions::read_temperature_retardation, false},
    {"multi_d", &TransportOptions::read_multi_d, false},
    {"interlayer_d", &TransportOptions::read_interlayer_d, false},
    {"porosities", &TransportOptions::read_porosities, true},
    {"porosity", &TransportOptions::read_porosities, true},
    {"fix_current", &TransportOptions::read_fixed_current, false},
    {"current", &TransportOptions::read_fixed_current, false},
    {"implicit", &TransportOptions::read_implicit, false},
    {"same_model", &TransportOptions::read_same_model_cells, true},
};

void TransportOptions::append_values(const char* next, std::vector<double>& values,
                                     const char* error, bool (*check)(double),
                                     const char* refused) {
  // The values go to a temporary list first, since read_step_list may have stored some before it
  // meets a bad word. A line is therefore taken whole or not at all.
  std::vector<double> read_now;
  // An empty line reads as zero values, which is not an error, so an option name alone can be
  // followed by its values on data lines.
  if (engine.read_step_list(next, read_now) == 0) {
    input_error(error);
    return;
  }
  for (double value : read_now)
    if (!check(value)) {
      // The first refused value ends the routine; one message is given for the line and values
      // from earlier lines stay.
      engine.report_line_error(engine.format_string(refused, value));
      return;
    }
  // Appending rather than replacing is what makes data lines, or the same option given twice,
  // extend the list.
  values.insert(values.end(), read_now.begin(), read_now.end());
}

// Only the first letter counts, in either case: "T", "true" and "turn" all switch on. A missing or
// different word is an error and leaves the flag as it was. The cursor moves on in any case.
void TransportOptions::read_switch(const char*& cursor, int& flag, const char* error) {
  std::string word = column_word(cursor);
  string_tolower(word);
  if (!word.empty() && word[0] == 'f')
    flag = 0;
  else if (!word.empty() && word[0] == 't')
    flag = 1;
  else
    input_error(error);
}

bool TransportOptions::read_option_real(const char*& cursor, double& value, const char* error) {
  std::string word = column_word(cursor);
  // The end of the line returns false without a message, so callers can leave out trailing values
  // and keep their defaults.
  if (word.empty()) return false;
  // The word is read into a local value so that a word that fails leaves the caller's default
  // untouched.
  double v;
  if (!whole_number_word(word, v) || !std::isfinite(v)) {
    input_error(error);
    return false;
  }
  value = v;
  return true;
}

// shifts [direction]
void TransportOptions::read_shifts(const char* next) {
  const char* cursor = next;
  // Only a word that is no integer leads to the assumed single shift. A count out of bounds has
  // already been reported as an error and keeps the former number of shifts.
  if (!read_column_count(engine, cursor, "TRANSPORT -shifts", t.shifts)) {
    engine.report_warning("Expected the number of shifts. One shift is assumed.");
    t.shifts = 1;
  }
  // The count was read through a separate cursor, so it is stepped over here to reach the optional
  // direction.
  column_word(cursor);
  std::string word = column_word(cursor);
  if (word.empty()) return;
  int direction;
  if (whole_int_word(word, direction)) {
    t.flow_direction = direction;
  } else {
    // The wrong word is counted as an input error, and the direction is still set to forward.
    input_error("Expected shift direction, -1, 0, 1. Use -direction instead.");
    t.flow_direction = 1;
  }
}

// The conditions at the first and the last cell, by number or by word.
void TransportOptions::read_boundary_conditions(const char* next) {
  const char* cursor = next;
  // Both ends go through the same steps, one word each. A missing word means flux, so "closed"
  // alone gives a closed first end (2) and a flux last end (3).
  int* ends[2] = {&t.bc_first, &t.bc_last};
  for (int* bc : ends) {
    std::string word = column_word(cursor);
    string_tolower(word);
    double number;
    if (word.empty()) {
      *bc = 3;
    } else if (whole_number_word(word, number)) {
      // The range is tested before the conversion because turning a very large or undefined double
      // into an int has no defined result. Fractions are cut off: 2.7 becomes 2, while 0.9 and 4
      // are refused.
      if (number >= 1.0 && number < 4.0) *bc = static_cast<int>(number);
      if (!(number >= 1.0 && number < 4.0) || *bc < 1 || *bc > 3)
        input_error(
            "Expected boundary condition to be 'constant' (1), 'closed' (2) , or 'flux' (3).");
    } else if (word.compare(0, 2, "co") == 0) {
      *bc = 1;
    } else if (word.compare(0, 2, "cl") == 0) {
      *bc = 2;
    } else if (word[0] == 'f') {
      *bc = 3;
    } else {
      // The end in question keeps its former condition, and the loop still goes on to the next
      // end. A lone "c" lands here, since two letters are needed to tell constant from closed.
      input_error("Expected boundary condition to be 'constant', 'closed', or 'flux'.");
    }
  }
}

// time step [unit] [substep factor of multicomponent diffusion]
void TransportOptions::read_time_step(const char* next) {
  const char* cursor = next;
  // The step in force is the starting value, so a line without a time stores the same step again.
  double seconds = t.time_step;
  bool had_number = false;
  column_time_with_unit(cursor, seconds, had_number);
  // A refused time does not end the routine; the substep factor behind it is still read.
  if (engine.input_within(seconds, largest_input_time_s, "time", "s", next)) {
    if (seconds < 0.0)
      engine.report_line_error("Time step must not be negative.");
    else
      t.time_step = seconds;
  }
  double factor;
  // The cursor stands behind the time and its unit if there was one: "2 day 3" gives 172800 s and
  // factor 3, and "100 3" gives 100 s and factor 3. Without a factor the former one stays.
  if (whole_number_word(column_word(cursor), factor) && std::isfinite(factor))
    t.mcd_substep = factor;
  // The test also covers a factor kept from before, so after this routine the factor is at least
  // 1.
  if (t.mcd_substep < 1.0) {
    engine.report_warning("Substep factor in MCD must be >= 1.0\nmcd_substeps = 1.0 assumed.");
    t.mcd_substep = 1.0;
  }
}

void TransportOptions::read_diffusion_coefficient(const char* next) {
  double d;
  // A line that does not start with a finite number keeps the former coefficient.
  if (std::sscanf(next, "%lf", &d) != 1 || !engine.finite_input(d, next)) return;
  if (d < 0.0)
    engine.report_line_error("Diffusion coefficient must not be negative.");
  else
    t.diffusion_coefficient = d;
}

// temperature retardation [thermal diffusion coefficient]
void TransportOptions::read_temperature_retardation(const char* next) {
  const char* cursor = next;
  double r;
  // Without a readable first number nothing changes, and a second number on the line is not looked
  // at.
  if (!whole_number_word(column_word(cursor), r) || !std::isfinite(r)) return;
  if (r < 1.0) {
    engine.report_warning("Temperature retardation factor < 1 is not possible.\n"
                          "Temperature retardation factor = 1 assumed.");
    r = 1.0;
  }
  t.temperature_retardation = r;
  double k;
  // The sign is not tested here: a negative value is replaced by the diffusion coefficient in
  // check_thermal_diffusion.
  if (whole_number_word(column_word(cursor), k) && std::isfinite(k)) t.thermal_diffusion = k;
}

// stagnant layers [exchange factor, mobile and immobile porosity]
void TransportOptions::read_stagnant_layers(const char* next) {
  const char* cursor = next;
  std::string word = column_word(cursor);
  if (word.empty()) return;
  // The value -1 stands for "not set". read_column_count also returns true for a count out of
  // bounds but leaves the variable alone, so the test below can tell that case, already reported,
  // from a good count.
  int layers = -1;
  if (!read_column_count(engine, next, "TRANSPORT -stagnant", layers)) {
    input_error("Expecting number of stagnant layers.");
    return;
  }
  if (layers < 0) return;
  // After the exchange factor both porosities must follow.
  double values[3] = {0.0, 0.0, 0.0};
  // Messages in the order in which the words are read, so the index of the failing word selects
  // the message.
  const char* errors[3] = {"Expecting exchange factor for stagnant layers.",
                           "Expecting porosity in the mobile zone.",
                           "Expecting porosity in the immobile zone."};
  // The number of values read decides what follows: 0 sets the layers alone, 1 or 2 is an error
  // that stores nothing, and 3 goes on to the checks. "1 6.8e-6 0.3 0.1" is a complete line.
  int got = 0;
  for (; got < 3; ++got) {
    word = column_word(cursor);
    // A line may end after the layer count but not between the three values; from the second on,
    // an empty word is treated as unreadable.
    if (word.empty() && got == 0) break;
    if (!whole_number_word(word, values[got]) || !std::isfinite(values[got])) {
      input_error(errors[got]);
      break;
    }
  }
  // With a layer count alone, the exchange factor and both porosities stay as they were.
  if (got == 0) t.stagnant_layers = layers;
  if (got < 3) return;
  const double alpha = values[0], mobile = values[1], immobile = values[2];
  if (alpha < 0.0) {
    engine.report_line_error("Exchange factor for stagnant layers must not be negative.");
    return;
  }
  // The porosities matter only with an exchange factor above 0; with a factor of 0 they are stored
  // without this check.
  if (alpha > 0.0 && (!porosity_value(mobile) || !porosity_value(immobile))) {
    engine.report_line_error("Porosities of the mobile and the immobile zone must be above 0 and "
                             "at most 1.");
    return;
  }
  // The four settings are written together after all checks, so a refused line leaves none of them
  // changed.
  t.stagnant_layers = layers;
  t.stagnant_exchange_factor = alpha;
  t.mobile_porosity = mobile;
  t.immobile_porosity = immobile;
}

// forward, back or no flow (diffusion only)
void TransportOptions::read_flow_direction(const char* next) {
  const char* cursor = next;
  std::string word = column_word(cursor);
  string_tolower(word);
  // The zero character for an empty word matches none of the letters and so leads to the error,
  // with the direction unchanged.
  const char c = word.empty() ? '\0' : word[0];
  if (c == 'f')
    t.flow_direction = 1;
  else if (c == 'b')
    t.flow_direction = -1;
  else if (c == 'd' || c == 'n')
    t.flow_direction = 0;
  else
    input_error("Expected flow direction to be 'forward', 'back', or 'no_flow'.");
}

// dump [file]
void TransportOptions::read_dump_file(const char* next) {
  // Each of the three dump options switches dumps on by itself, so -dump_frequency or
  // -dump_restart works without -dump.
  t.dump_on = 1;
  // The whole rest of the line is the name, so blanks inside it are kept; only those at the ends
  // are trimmed.
  std::string name = next;
  trim_string(name);
  if (!name.empty()) dump_name = name;
}

void TransportOptions::read_dump_frequency(const char* next) {
  t.dump_on = 1;
  if (std::sscanf(next, "%d", &t.dump_frequency) != 1) {
    engine.report_warning("Expected integer value for dump_frequency.");
    // Zero marks the frequency as not given; check_dumps then replaces it with half the number of
    // shifts.
    t.dump_frequency = 0;
  }
}

void TransportOptions::read_dump_restart(const char* next) {
  t.dump_on = 1;
  if (std::sscanf(next, "%d", &t.restart_shift) != 1) {
    engine.report_warning("Expected shift number to start calculations, 1 will be used.");
    // The fallback 1 is the value with which read_transport_block starts every block.
    t.restart_shift = 1;
  }
}

void TransportOptions::read_initial_time(const char* next) {
  const char* cursor = next;
  double seconds = engine.run.simulation_time;
  bool had_number = false;
  column_time_with_unit(cursor, seconds, had_number);
  // A line without a number leaves the clock alone, even if it holds a unit.
  if (had_number && engine.input_within(seconds, largest_input_time_s, "time", "s", next))
    engine.run.simulation_time = seconds;
}

// multi_d flag [Dw [porosity [limit [exponent [correct]]]]]
void TransportOptions::read_multi_d(const char* next) {
  const char* cursor = next;
  // The flag is written before the numbers behind it are known, so its old value is kept for the
  // case that they are refused.
  const int was_on = t.multi_d;
  read_switch(cursor, t.multi_d, "Expected multicomponent diffusion flag: 'true' or 'false'.");
  // The values start from these defaults on each use of the option, not from earlier settings:
  // "true 2e-9" also puts the porosity back to 0.3, the limit to 0 and the exponent to 1.
  double dw = 1e-9, porosity = 0.3, limit = 0.0, exponent = 1.0;
  int correct = 0;
  // The && chain stops at the first value that is missing or unreadable; that one and those behind
  // it keep their defaults. Only an unreadable one gives an error.
  bool ok =
      read_option_real(cursor, dw,
                       "Expected default species diffusion coefficient in water at 25oC, "
                       "m2/s.") &&
      read_option_real(cursor, porosity, "Expected porosity to calculate diffusion coefficient.") &&
      read_option_real(cursor, limit, "Expected porosity limit for diffusive transport.") &&
      read_option_real(cursor, exponent,
                       "Expected exponent for porosity reduction of diffusion coefficient "
                       "(Dp = Dw * (por)^n).");
  // The correction word is read only after all four numbers, so it cannot be given on a shorter
  // line.
  if (ok) {
    std::string word = column_word(cursor);
    string_tolower(word);
    if (!word.empty() && word[0] == 't')
      correct = 1;
    else if (!word.empty() && word[0] != 'f')
      input_error("Expected 'true' or 'false' for correcting Dw's as in Specific Conductance.");
  }
  // The check applies only when the flag is on; with "false" the numbers are stored unchecked.
  if (t.multi_d == 1 && (!(dw > 0.0) || !(porosity > 0.0))) {
    engine.report_line_error("The default diffusion coefficient and the porosity of -multi_d "
                             "must be greater than 0.");
    // The flag goes back to its former state, and since the values below are not stored, a refused
    // line leaves the diffusion settings as they were.
    t.multi_d = was_on;
    return;
  }
  t.default_dw = dw;
  t.diffusion_porosity = porosity;
  t.diffusion_porosity_limit = limit;
  t.porosity_exponent = exponent;
  t.correct_dw = correct;
}

// interlayer_d flag [porosity [limit [tortuosity]]]
void TransportOptions::read_interlayer_d(const char* next) {
  const char* cursor = next;
  read_switch(cursor, t.interlayer_d, "Expected interlayer diffusion flag: 'true' or 'false'.");
  // The defaults are stored first and then overwritten in place, so a short or faulty line ends
  // with the values read so far and defaults for the rest.
  t.interlayer_porosity = 0.1;
  t.interlayer_porosity_limit = 0.0;
  t.interlayer_tortuosity = 100.0;
  if (read_option_real(cursor, t.interlayer_porosity, "Expected interlayer porosity.") &&
      read_option_real(cursor, t.interlayer_porosity_limit,
                       "Expected interlayer porosity limit for diffusive transport."))
    read_option_real(cursor, t.interlayer_tortuosity,
                     "Expected interlayer tortuosity factor (Dp = Dw /t_f).");
}

void TransportOptions::read_fixed_current(const char* next) {
  double current;
  if (std::sscanf(next, "%lf", &current) == 1 && engine.finite_input(current, next)) {
    t.fixed_current = current;
  } else {
    engine.report_warning("Expected the fixed value for the current (Ampere).");
    // A missing or unreadable current replaces an earlier one by 0, unlike the options above that
    // keep their former value.
    t.fixed_current = 0.0;
  }
}

// implicit flag [largest mixing factor [minimal log molality]]
void TransportOptions::read_implicit(const char* next) {
  const char* cursor = next;
  read_switch(cursor, t.implicit,
              "Expected flag for implicit diffusion calc`s: 'true' or 'false'.");
  // The position is saved so that a word that is no number can be read again as the log molality,
  // where it draws the warning.
  const char* before = cursor;
  double factor;
  if (whole_number_word(column_word(cursor), factor) && std::isfinite(factor)) {
    if (!(factor > 0.0)) {
      engine.report_line_error("The largest mixing factor of -implicit must be greater than 0.");
      // Leaving here keeps both the former mixing factor and the former minimal molality; the flag
      // read above stays set.
      return;
    }
    t.implicit_max_mixing = factor;
  } else {
    cursor = before;
    // A line with the flag alone gets 1 here and -30 below, whatever an earlier line had set. For
    // "true 0.5 -20" the two become 0.5 and -20.
    t.implicit_max_mixing = 1.0;
  }
  t.mcd_min_log_molality = -30.0;
  std::string word = column_word(cursor);
  double lm;
  // An empty word is the end of the line and keeps the default without a warning.
  if (!word.empty()) {
    if (whole_number_word(word, lm) && std::isfinite(lm))
      t.mcd_min_log_molality = lm;
    else
      engine.report_warning("Expected the minimal log10(molality) for including a species in "
                            "multicomponent diffusion,\n   taking -30.0");
  }
}

// Builds the column of a TRANSPORT block from the lists the block gave:
// the count and records of the cells, their lengths, midpoints,
// dispersivities and porosities, the stagnant cells, the output and
// same-model flags, and the checks of dumps, boundaries and heat.
class TransportColumn {
 public:
  // The list sizes and the stagnant layers are copied here, so the object must be made after the
  // whole block has been read. previous_cells is the number of mobile cells of the former column,
  // 0 for the first block.
  TransportColumn(Kestrim& engine, const TransportOptions& block, int previous_cells)
      : engine_(engine),
        t_(engine.transport),
        cells_(engine.transport.transport_cells),
        block_(block),
        previous_cells_(previous_cells),
        L_(static_cast<int>(block.lengths.size())),
        D_(static_cast<int>(block.dispersivities.size())),
        P_(static_cast<int>(block.porosities.size())),
        s_(engine.transport.stagnant_layers) {}

  // False when the column would hold too many cells (nothing changes then).
  bool build() {
    // The order matters: the count fixes the record size, the records must exist before anything
    // is written to them, midpoints need the lengths, and stagnant cells copy the midpoints. Only
    // the size check can stop the build.
    count_mobile_cells();
    if (!size_cell_records()) return false;
    set_lengths();
    set_midpoints();
    set_dispersivities();
    set_porosities();
    set_interlayer_porosity();
    place_stagnant_cells();
    set_cell_flags();
    check_dumps();
    open_closed_ends_to_flow();
    if (engine_.run.transport_simulation > 1 && L_ == 0 && D_ == 0 && P_ == 0)
      engine_.print_message_heading("Column data retained from former run", 1);
    check_thermal_diffusion();
    if (t_.dump_on == 1) t_.dump_file_name = block_.dump_name;
    return true;
  }

 private:
  // The index is not checked. Records run as 0 for the first boundary, 1 to n mobile, n + 1 for
  // the last boundary, then n cells per stagnant layer. With n = 10 and one layer, 12 to 21 are
  // stagnant.
  transport_cell& cell(int i) { return cells_[static_cast<std::size_t>(i)]; }
  void warn(const std::string& text) { engine_.report_warning(text); }
  void input_error(const std::string& text) { engine_.input_fault(text, false); }

  void count_mobile_cells();
  bool size_cell_records();
  void set_lengths();
  void set_midpoints();
  void set_dispersivities();
  void set_porosities();
  void set_interlayer_porosity();
  void place_stagnant_cells();
  void set_cell_flags();
  void set_cell_flag(int transport_cell::*flag, const std::vector<int>& listed, const char* what,
                     int empty_value, bool renew);
  void check_dumps();
  void open_closed_ends_to_flow();
  void check_thermal_diffusion();

  Kestrim& engine_;
  TransportSettings& t_;
  // A reference to the vector itself stays good when the records are resized; a reference to a
  // single cell would not.
  std::vector<transport_cell>& cells_;
  const TransportOptions& block_;
  const int previous_cells_;
  // The numbers of lengths, dispersivities and porosities read, and of
  // stagnant layers.
  const int L_, D_, P_, s_;
  int n_ = 0;      // mobile cells
  int total_ = 0;  // cell records, boundary and stagnant cells included
};

// The mobile cells: as many as the most of cells, lengths and
// dispersivities, or as the porosities fill with the stagnant layers.
void TransportColumn::count_mobile_cells() {
  int n = std::max({t_.cells, L_, D_});
  // Rounds up, as one porosity is expected per mobile and stagnant cell. With one layer, 2 cells
  // and 5 porosities, 5 > 4 gives (5 + 1) / 2 = 3 mobile cells.
  if (P_ > (s_ + 1) * n) n = (P_ + s_) / (s_ + 1);
  // The count is never below the -cells value. It is stored in the settings only later, in
  // place_stagnant_cells, once the size has been accepted.
  if (n > t_.cells) {
    if (n == L_)
      warn(engine_.format_string("Number of cells is increased to number of 'lengths' %d.", n));
    else if (n == D_)
      warn(engine_.format_string("Number of cells is increased to number of dispersivities %d.",
                                 n));
    else
      warn(engine_.format_string("Number of mobile cells is increased to (ceil)(number of "
                                 "porosities) / (1 + number of stagnant zones) = %d.",
                                 n));
  }
  n_ = n;
}

// The cell records; a count that would fill the memory is refused.
bool TransportColumn::size_cell_records() {
  // The 2 are the boundary cells: 10 cells with one layer need 2 * 10 + 2 = 22 records. The sum is
  // done in long long so that it can be compared with the limit before it is narrowed to int.
  const long long wanted = (static_cast<long long>(s_) + 1) * n_ + 2;
  if (wanted > max_range_length) {
    input_error(engine_.format_string("TRANSPORT: a column of %lld cells is more than %lld cells.",
                                      wanted, max_range_length));
    return false;
  }
  total_ = static_cast<int>(wanted);
  // Records common to the old and the new column keep their values, which is how a later block can
  // change one property and retain the rest. The first block starts from a total of 0, so nothing
  // is kept.
  const std::size_t kept = static_cast<std::size_t>(std::min(t_.cell_total, total_));
  cells_.resize(static_cast<std::size_t>(total_));
  // Only the records behind the kept ones are reset, with porosity 0.3; when the column shrinks or
  // stays the same the count is 0.
  engine_.transport_cell_defaults(kept, cells_.size() - kept, 0.3);
  t_.cell_total = total_;
  return true;
}

void TransportColumn::set_lengths() {
  const std::vector<double>& lengths = block_.lengths;
  if (L_ == 0) {
    // A column that did not grow keeps its lengths silently. One that grew gets 1 m in every
    // mobile cell, also in those it had before.
    if (previous_cells_ < n_) {
      warn("No cell-lengths were read; length = 1 m assumed.");
      for (int i = 1; i <= n_; ++i) cell(i).cell_length = 1.0;
    }
    return;
  }
  // There are at least as many mobile cells as lengths, so the index stays within them; the list
  // counts from 0 and the cells from 1.
  for (int i = 1; i <= L_; ++i) cell(i).cell_length = lengths[static_cast<std::size_t>(i - 1)];
  if (n_ > L_) {
    warn(engine_.format_string(
        "Cell-lengths were read for %d cells. Last value is used till cell %d.", L_, n_));
    // The last length is also given to the boundary record n + 1.
    for (int i = L_ + 1; i <= n_ + 1; ++i) cell(i).cell_length = lengths.back();
  }
}

void TransportColumn::set_midpoints() {
  cell(0).centre_distance = 0.0;
  // Without mobile cells there are only the two boundary records, and there is no length to start
  // from.
  if (n_ < 1) return;
  cell(1).centre_distance = cell(1).cell_length / 2.0;
  // Neighbouring midpoints are half of both lengths apart. Lengths 1 and 2 give 0.5 and 0.5 + 1.5
  // = 2; the boundary then lies at 2 + 1 = 3, the end of the column.
  for (int i = 2; i <= n_; ++i)
    cell(i).centre_distance =
        cell(i - 1).centre_distance + (cell(i - 1).cell_length + cell(i).cell_length) / 2.0;
  cell(n_ + 1).centre_distance = cell(n_).centre_distance + cell(n_).cell_length / 2.0;
}

void TransportColumn::set_dispersivities() {
  const std::vector<double>& dispersivities = block_.dispersivities;
  // The same rule as for the lengths: a grown column without a list is set to 0 throughout,
  // otherwise the former values stay.
  if (D_ == 0) {
    if (previous_cells_ < n_) {
      warn("No dispersivities were read; disp = 0 assumed.");
      for (int i = 1; i <= n_; ++i) cell(i).dispersivity = 0.0;
    }
    return;
  }
  for (int i = 1; i <= D_; ++i)
    cell(i).dispersivity = dispersivities[static_cast<std::size_t>(i - 1)];
  if (n_ > D_) {
    warn(engine_.format_string(
        "Dispersivities were read for %d cells. Last value is used till cell %d.", D_, n_));
    // As with the lengths, the fill includes the boundary record n + 1.
    for (int i = D_ + 1; i <= n_ + 1; ++i) cell(i).dispersivity = dispersivities.back();
  }
}

// Porosities: those read, those of -stagnant for one layer with exchange,
// or for multicomponent diffusion without any read the one of -multi_d.
void TransportColumn::set_porosities() {
  const std::vector<double>& porosities = block_.porosities;
  // The index of the last record, (layers + 1) * n + 1.
  const int last = total_ - 1;
  if (P_ == 0) {
    if (t_.multi_d == 1 && previous_cells_ < total_) {
      if (t_.diffusion_porosity > 1e-10) {
        warn(engine_.format_string("No porosities were read; used the value %8.2e from -multi_D.",
                                   t_.diffusion_porosity));
      } else {
        // The setting itself is raised, not just the cells, so later uses of the -multi_d porosity
        // see the same minimum.
        t_.diffusion_porosity = 1e-10;
        warn("No porosities were read; set to minimal value of 1e-10 for -multi_D.");
      }
      const int from = engine_.run.transport_simulation == 1 ? 1 : previous_cells_ + 1;
      for (int i = from; i <= last; ++i) cell(i).porosity = t_.diffusion_porosity;
    }
  } else if (s_ == 1 && t_.stagnant_exchange_factor > 0.0) {
    warn("Mobile porosities were read, but mobile/immobile porosity was also defined in "
         "-stagnant. Using the values from -stagnant for mobile/immobile exchange and "
         "tortuosity factors.");
    // The values read are left out altogether in this branch. Mobile cells take the first porosity
    // and the single stagnant layer, records n + 2 to 2n + 1, the second; boundary records are not
    // touched.
    for (int i = 1; i <= n_; ++i) cell(i).porosity = t_.mobile_porosity;
    for (int i = n_ + 2; i <= 2 * n_ + 1; ++i) cell(i).porosity = t_.immobile_porosity;
  } else {
    // Value i goes to cell i, past the boundary cell n + 1 to cell i + 1.
    int c = 0;
    // With 3 mobile cells and one layer, values 1 to 3 go to cells 1 to 3 and values 4 to 6 to
    // cells 5 to 7. count_mobile_cells has made the column large enough for all of them.
    for (int i = 1; i <= P_; ++i) {
      c = i <= n_ ? i : i + 1;
      cell(c).porosity = porosities[static_cast<std::size_t>(i - 1)];
    }
    // The two boundary cells take no value of their own, so the list is complete at total_ - 2
    // values.
    if (P_ < total_ - 2) {
      warn(engine_.format_string(
          "Porosities were read for %d cells. Last value is used till cell %d.", P_,
          s_ > 0 ? total_ - 1 : total_));
      // The fill starts behind the last cell written; when the values end within the mobile cells
      // or at cell n, it also covers the boundary record n + 1.
      for (int i = c + 1; i <= last; ++i) cell(i).porosity = porosities.back();
    }
  }
}

// Interlayer diffusion needs multicomponent diffusion.
void TransportColumn::set_interlayer_porosity() {
  if (t_.interlayer_d == 1 && t_.multi_d != 1)
    input_error("-multi_D must be defined, when -interlayer_D true.");
  // The lower bound keeps the porosity above 0 also when interlayer diffusion is off, since every
  // record gets the value below.
  if (t_.interlayer_porosity < 1e-10) t_.interlayer_porosity = 1e-10;
  for (transport_cell& c : cells_) c.interlayer_porosity = t_.interlayer_porosity;
}

// The stagnant cells at the midpoints of their mobile cells.
void TransportColumn::place_stagnant_cells() {
  // From here on the settings hold the number of mobile cells really used, which may be more than
  // -cells asked for.
  t_.cells = n_;
  for (int j = 1; j <= s_; ++j)
    for (int i = 1; i <= n_; ++i) cell(j * n_ + i + 1).centre_distance = cell(i).centre_distance;
}

// The flags of the cells listed for output and for the same model; a new
// or resized column without a list prints and punches every cell.
void TransportColumn::set_cell_flags() {
  // A later block that keeps the number of cells and gives no list leaves the former flags alone.
  const bool renew = engine_.run.transport_simulation == 1 || n_ != previous_cells_;
  set_cell_flag(&transport_cell::punch_on, block_.punch_list, "punch", 1, renew);
  set_cell_flag(&transport_cell::print_on, block_.print_list, "print", 1, renew);
  // Cells not listed default to 0 here, unlike print and punch, so the same model is assumed only
  // where the input says so.
  set_cell_flag(&transport_cell::same_model, block_.same_model_list, "same_model", 0, renew);
}

void TransportColumn::set_cell_flag(int transport_cell::*flag, const std::vector<int>& listed,
                                    const char* what, int empty_value, bool renew) {
  // A list replaces the former flags completely: all are cleared first, then the listed ones are
  // set.
  if (!listed.empty()) {
    for (transport_cell& c : cells_) c.*flag = 0;
    for (int k : listed) {
      // Numbers are record indices here, so boundary cell 0 and stagnant cells can be listed as
      // well; with 22 records 0 to 21 are accepted.
      if (k >= 0 && k < total_)
        cell(k).*flag = 1;
      else
        warn(engine_.format_string("Cell number for %s is out of range, %d. Request ignored.",
                                   what, k));
    }
  } else if (renew) {
    for (transport_cell& c : cells_) c.*flag = empty_value;
  }
}

void TransportColumn::check_dumps() {
  if (t_.dump_on == 1 && t_.dump_frequency == 0) {
    warn("Expected dump_modulus. Value of 'shifts/2' will be used.");
    // The lower bound 1 is needed because with 0 or 1 shifts the division gives 0.
    t_.dump_frequency = std::max(1, t_.shifts / 2);
  }
  if (t_.restart_shift > t_.shifts)
    input_error(engine_.format_string("Starting shift for transport, %d, is greater than number "
                                      "of shifts, %d.",
                                      t_.restart_shift, t_.shifts));
}

// Closed ends do not pass water: with flow they become flux ends.
void TransportColumn::open_closed_ends_to_flow() {
  // Without flow a closed end is a valid condition and stays.
  if (t_.flow_direction == 0) return;
  // The loop runs over pointers so that the change reaches the settings themselves.
  for (int* bc : {&t_.bc_first, &t_.bc_last})
    if (*bc == 2) {
      warn("Boundary condition = 'closed' not possible with advective transport.\n"
           "\t Boundary condition = 'flux' assumed.");
      *bc = 3;
    }
}

// Heat diffuses with the diffusion coefficient unless given; between a
// mobile and one stagnant layer it needs their exchange factor.
void TransportColumn::check_thermal_diffusion() {
  // A negative value stands for "not given". The checks below are skipped then, because the two
  // coefficients are equal afterwards.
  if (t_.thermal_diffusion < 0.0) {
    t_.thermal_diffusion = t_.diffusion_coefficient;
  } else if (s_ == 1) {
    // With an exchange factor the faster heat exchange is judged against the diffusion
    // coefficient, so a coefficient of 0 or below is an error. A larger thermal value only warns,
    // and with implicit on it passes silently.
    if (t_.stagnant_exchange_factor > 0.0) {
      if (t_.diffusion_coefficient <= 0.0 && t_.thermal_diffusion > 0.0) {
        input_error("Must enter diffusion coefficient (-diffc) when modeling thermal diffusion.");
      } else if (t_.thermal_diffusion > t_.diffusion_coefficient && t_.implicit == 0) {
        warn(engine_.format_string("Thermal diffusion is calculated assuming exchange factor "
                                   "was for\n\t effective (non-thermal) diffusion coefficient "
                                   "= %e.",
                                   t_.diffusion_coefficient));
      }
    } else if (t_.thermal_diffusion > t_.diffusion_coefficient && t_.implicit == 0) {
      // Without an exchange factor, heat that spreads faster than the solutes is an error, unless
      // the implicit calculation is on.
      input_error("Must enter value for mobile/stagnant exchange factor when modeling thermal "
                  "diffusion.");
    }
  } else if (s_ > 1 && t_.thermal_diffusion > t_.diffusion_coefficient) {
    input_error("Only one stagnant layer permitted (-stag) when modeling thermal diffusion.");
  }
}

}  // namespace

void Kestrim::transport_cell_defaults(std::size_t first, std::size_t count, double porosity) {
  auto& cells = transport.transport_cells;
  // The second condition stops at the end of the vector, so a count that is too large does no
  // harm; a count of 0 changes nothing.
  for (std::size_t i = first; i < first + count && i < cells.size(); ++i) {
    // The record is replaced as a whole, so all fields go back to their initial values before the
    // porosity is set.
    cells[i] = transport_cell{};
    cells[i].porosity = porosity;
  }
}

int Kestrim::read_advection_block() {
  use.advection_in_use = true;
  // Cells, shifts and both frequencies start anew with each block. The time step is not reset
  // here, so it carries over from an earlier block.
  advection.cells = 0;
  advection.shifts = 0;
  advection.print_frequency = 1;
  advection.punch_frequency = 1;

  AdvectionOptions reader(*this);
  const std::vector<const char*> names = option_names(advection_options);
  // The reader is captured by reference because the lists and the open list option must last from
  // line to line.
  const int end = read_block_lines(names, "ADVECTION", [&reader](int option, const char* next) {
    read_column_line(reader, advection_options, reader.continued, option, next, "ADVECTION");
    return 0;
  });

  // The flags are set after the whole block, when the number of cells is final. They are rebuilt
  // each time, so a block without a list switches all cells on.
  set_advection_cell_flags(*this, advection.punch_cells, reader.punch_list, advection.cells,
                           "punch");
  set_advection_cell_flags(*this, advection.print_cells, reader.print_list, advection.cells,
                           "print");
  // The caller gets -1 when the input ended with this block, otherwise 3.
  return end == end_of_input ? -1 : 3;
}

int Kestrim::read_step_list(const char* text, std::vector<double>& list) {
  const char* cursor = text;
  // Text without words returns 1 and adds nothing. On 0 the list may already hold the values
  // before the bad word, so callers that need all or nothing pass a temporary list.
  for (std::string word = column_word(cursor); !word.empty(); word = column_word(cursor)) {
    double value;
    const std::size_t star = word.find('*');
    // A word without a star is a single value.
    if (star == std::string::npos) {
      if (!whole_number_word(word, value) || !std::isfinite(value)) return 0;
      list.push_back(value);
      continue;
    }
    int count;
    // The part before the star is the repeat count, the part behind it the value: "3*0.5" adds 0.5
    // three times.
    const count_word repeat = read_count_word(word.substr(0, star), 1, count);
    if (repeat == count_word::not_integer) return 0;
    if (!whole_number_word(word.substr(star + 1), value) || !std::isfinite(value)) return 0;
    // The bounds are judged after the value, so a word with both a bad value and a bad count
    // returns 0 without this message; callers report their own.
    if (repeat == count_word::out_of_bounds) {
      count_fault(block_name(), word, 1);
      return 0;
    }
    list.insert(list.end(), static_cast<std::size_t>(count), value);
  }
  return 1;
}

int Kestrim::read_transport_block() {
  TransportSettings& t = transport;
  // Both numbers are kept before the block is read, because -cells and -stagnant write into the
  // settings directly and have to be undone if the column is refused.
  const int cells_before = t.cells;
  const int layers_before = t.stagnant_layers;
  ++run.transport_simulation;
  // For the first block this becomes 0, so any column with cells counts as grown and gets its
  // default lengths and dispersivities.
  int previous_cells = t.cells;
  if (run.transport_simulation == 1) {
    t.correct_disp = 0;
    // A total of 0 makes size_cell_records keep nothing, so all records start from their defaults.
    t.cell_total = 0;
    previous_cells = 0;
  }
  // The restart shift is reset for each block and so holds only for the block that gives it.
  t.restart_shift = 1;
  use.transport_in_use = true;

  TransportOptions reader(*this);
  const std::vector<const char*> names = option_names(transport_options);
  const int end = read_block_lines(names, "TRANSPORT", [&reader](int option, const char* next) {
    read_column_line(reader, transport_options, reader.continued, option, next, "TRANSPORT");
    return 0;
  });

  // Made only now, because the constructor copies the list sizes and the stagnant layers that the
  // lines above have just set.
  TransportColumn column(*this, reader, previous_cells);
  if (!column.build()) {
    // The refused column left the cell records alone, so the two counts are put back to match
    // them; other settings read from the block stay changed.
    t.cells = cells_before;
    t.stagnant_layers = layers_before;
  }
  return end == end_of_input ? -1 : 3;
}

}  // namespace kestrim
