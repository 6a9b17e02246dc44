// Readers of KNOBS (controls of the equilibrium solver and its traces) and
// PRINT (which printed blocks, streams and screen messages the engine
// writes). Both only assign settings, which keep their values across
// simulations.

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Reads the lines of two keyword blocks and assigns each value through a pointer to member found
// in a constexpr table. The number that get_option returns is the row of the table, so one loop
// for each block serves its options and two names can share one setting. KNOBS rows differ in the
// type of value and its lower bound, PRINT rows in the way the line is handled. Some settings also
// flip a switch of the output stream object, which has to follow the stored value. When the KNOBS
// loop ends, the settings are copied on to the iteration state.
enum class value_kind { integer, real, flag };

// An option of KNOBS and the setting it changes. A bounded value must be
// greater than its bound: the solver divides by the tolerances and the
// minimum total, inverts the step limits when they are 1 or below, and
// makes no iteration or try when their counts are below 1.
struct knob_option {
  // Exactly one of the two member pointers is set and the other is null. The kind tells which:
  // integer and flag rows use integer_field, real rows use real_field, so a row whose kind and
  // pointer disagree would make the reader go through a null pointer.
  const char* name;
  value_kind kind;
  int KnobSettings::*integer_field;
  double KnobSettings::*real_field;
  bool bounded;
  double must_exceed;
};

// The bound of a count is fixed at 0 and the test is strict, so a bounded count accepts 1 and
// refuses 0.
constexpr knob_option integer_knob(const char* name, int KnobSettings::*field, bool bounded) {
  return {name, value_kind::integer, field, nullptr, bounded, 0.0};
}
constexpr knob_option real_knob(const char* name, double KnobSettings::*field, bool bounded,
                                double must_exceed) {
  return {name, value_kind::real, nullptr, field, bounded, must_exceed};
}
constexpr knob_option flag_knob(const char* name, int KnobSettings::*field) {
  return {name, value_kind::flag, field, nullptr, false, 0.0};
}

// Rows that name the same field are synonyms: "tries" and "try" write one setting, and the later
// line wins. Synonyms must carry the same bound, or the accepted range would depend on the
// spelling.
constexpr knob_option knob_options[] = {
    integer_knob("iterations", &KnobSettings::iterations, true),
    real_knob("tolerance", &KnobSettings::tolerance, true, 0.0),
    real_knob("step_size", &KnobSettings::step_size, true, 1.0),
    real_knob("pe_step_size", &KnobSettings::pe_step_size, true, 1.0),
    real_knob("scale_pure_phases", &KnobSettings::scale_pure_phases, false, 0.0),
    flag_knob("diagonal_scale", &KnobSettings::diagonal_scale),
    flag_knob("debug_model", &KnobSettings::debug_model),
    flag_knob("debug_prep", &KnobSettings::debug_prep),
    flag_knob("debug_set", &KnobSettings::debug_set),
    flag_knob("debug_inverse", &KnobSettings::debug_inverse),
    flag_knob("logfile", &KnobSettings::logfile),
    flag_knob("log_file", &KnobSettings::logfile),
    flag_knob("debug_diffuse_layer", &KnobSettings::debug_diffuse_layer),
    flag_knob("delay_mass_water", &KnobSettings::delay_mass_water),
    real_knob("convergence_tolerance", &KnobSettings::convergence_tolerance, true, 0.0),
    flag_knob("numerical_derivatives", &KnobSettings::numerical_derivatives),
    integer_knob("tries", &KnobSettings::tries, true),
    integer_knob("try", &KnobSettings::tries, true),
    flag_knob("numerical_fixed_volume", &KnobSettings::numerical_fixed_volume),
    flag_knob("force_numerical_fixed_volume", &KnobSettings::force_numerical_fixed_volume),
    integer_knob("equi_delay", &KnobSettings::equi_delay, false),
    real_knob("minimum_total", &KnobSettings::minimum_total, true, 0.0),
    real_knob("min_total", &KnobSettings::minimum_total, true, 0.0),
    flag_knob("debug_mass_action", &KnobSettings::debug_mass_action),
    flag_knob("debug_mass_balance", &KnobSettings::debug_mass_balance),
};

enum class print_kind { flag, reset, status, warning_limit, censor };
// The output hub's switch that a PRINT setting also sets.
enum class hub_switch { none, punch, dump, echo };

// The field is null for every kind but flag. The reader follows it for flag rows and for rows with
// in_reset set, so a special row must keep in_reset false.
struct print_option {
  const char* name;
  print_kind kind;
  int PrintSettings::*field;
  bool in_reset;  // set by "reset" too
  hub_switch hub;
};

constexpr print_option flag_print(const char* name, int PrintSettings::*field, bool in_reset,
                                  hub_switch hub = hub_switch::none) {
  return {name, print_kind::flag, field, in_reset, hub};
}
constexpr print_option special_print(const char* name, print_kind kind) {
  return {name, kind, nullptr, false, hub_switch::none};
}

// "reset" leaves out selected_output, dump, user_graph, alkalinity and high_precision, which
// change only by their own option. Synonyms of one field must agree on in_reset, because one row
// with it set is enough for "reset" to change the field.
constexpr print_option print_options[] = {
    special_print("reset", print_kind::reset),
    flag_print("gas_phase", &PrintSettings::gas_phase, true),
    flag_print("pure_phase", &PrintSettings::equilibrium_phases, true),
    flag_print("surface", &PrintSettings::surface, true),
    flag_print("exchange", &PrintSettings::exchange, true),
    flag_print("totals", &PrintSettings::totals, true),
    flag_print("eh", &PrintSettings::eh, true),
    flag_print("species", &PrintSettings::species, true),
    flag_print("saturation_indices", &PrintSettings::saturation_indices, true),
    flag_print("si", &PrintSettings::saturation_indices, true),
    flag_print("reaction", &PrintSettings::reaction, true),
    flag_print("mix", &PrintSettings::mix, true),
    flag_print("use", &PrintSettings::use, true),
    flag_print("selected_output", &PrintSettings::selected_output, false, hub_switch::punch),
    flag_print("equilibrium_phases", &PrintSettings::equilibrium_phases, true),
    flag_print("equilibria", &PrintSettings::equilibrium_phases, true),
    flag_print("equilibrium", &PrintSettings::equilibrium_phases, true),
    flag_print("pure", &PrintSettings::equilibrium_phases, true),
    flag_print("other", &PrintSettings::use, true),
    special_print("status", print_kind::status),
    flag_print("inverse", &PrintSettings::inverse_modeling, true),
    flag_print("kinetics", &PrintSettings::kinetics, true),
    flag_print("dump", &PrintSettings::dump, false, hub_switch::dump),
    flag_print("user_print", &PrintSettings::user_print, true),
    flag_print("user_pr", &PrintSettings::user_print, true),
    flag_print("solid_solution", &PrintSettings::solid_solutions, true),
    flag_print("solid_solutions", &PrintSettings::solid_solutions, true),
    flag_print("inverse_modeling", &PrintSettings::inverse_modeling, true),
    flag_print("headings", &PrintSettings::headings, true),
    flag_print("heading", &PrintSettings::headings, true),
    flag_print("user_graph", &PrintSettings::user_graph, false),
    flag_print("echo_input", &PrintSettings::echo_input, true, hub_switch::echo),
    special_print("warning", print_kind::warning_limit),
    special_print("warnings", print_kind::warning_limit),
    flag_print("initial_isotopes", &PrintSettings::initial_isotopes, true),
    flag_print("isotope_ratios", &PrintSettings::isotope_ratios, true),
    flag_print("isotope_alphas", &PrintSettings::isotope_alphas, true),
    special_print("censor_species", print_kind::censor),
    flag_print("alkalinity", &PrintSettings::alkalinity, false),
    flag_print("equilibrium_phase", &PrintSettings::equilibrium_phases, true),
    flag_print("high_precision", &PrintSettings::high_precision, false),
};

// These names must stay in the order of the tables, since an index into them is used as an index
// into the table.
constexpr auto knob_option_names = option_name_array(knob_options);
constexpr auto print_option_names = option_name_array(print_options);

// A number word: one that begins with a digit, "-" or "." and reads as a
// number.
bool number_word(const std::string& word, double& value) {
  // The class of the word is tested first, so value is not touched for a word of another class.
  // The scan needs only a number at the start of the word.
  return classify_token(word) == number_token && std::sscanf(word.c_str(), "%lf", &value) == 1;
}

}  // namespace

int Kestrim::read_knobs_block() {
  int option;
  const char* next_char = nullptr;
  while ((option = get_option(knob_option_names.data(), static_cast<int>(knob_option_names.size()),
                              next_char)) != -1 &&
         option != -2) {
    // The end codes -1 and -2 have left the loop already; other negative codes must be caught
    // here, before the option serves as an index.
    if (option < 0) {
      report_unknown_input("KNOBS", option);
      continue;
    }
    const knob_option& knob = knob_options[option];
    if (knob.kind == value_kind::flag) {
      knobs.*knob.integer_field = read_flag_token(next_char, 1);
      // Comparing the member pointer rather than the name covers both "logfile" and "log_file".
      if (knob.integer_field == &KnobSettings::logfile) io->set_log_on(knobs.logfile == 1);
      continue;
    }
    // A missing number leaves the setting as it was.
    double value;
    int integer = 0;
    if (knob.kind == value_kind::integer) {
      // The scan stops at the first character that cannot belong to an integer, so "50.9" gives
      // 50. The copy in value lets the bound and finiteness tests below serve both number types.
      if (std::sscanf(next_char, "%d", &integer) != 1) continue;
      value = integer;
    } else if (std::sscanf(next_char, "%lf", &value) != 1) {
      continue;
    }
    // Written as a negated "greater than" so that NaN is refused too. For step_size, 1 is refused
    // and 1.5 passes; a refused line leaves the old setting in place.
    if (knob.bounded && !(value > knob.must_exceed)) {
      input_fault(format_string("KNOBS -%s: expected a value greater than %g.", knob.name,
                                knob.must_exceed),
                  true);
      continue;
    }
    // Positive infinity passes the bound test above, so finiteness needs its own test before
    // anything is stored.
    if (!finite_input(value, next_char)) continue;
    if (knob.kind == value_kind::integer) {
      knobs.*knob.integer_field = integer;
      continue;
    }
    knobs.*knob.real_field = value;
    // Two limits are derived from this setting and must change with it: a minimum total of 1e-20
    // gives 1e-22 and 1e-18.
    if (knob.real_field == &KnobSettings::minimum_total) {
      knobs.minimum_total_low = value / 100.0;
      knobs.minimum_total_high = value * 100.0;
    }
  }
  // The solver reads these from its own settings, which follow the block.
  knobs.copy_fixed_to(iteration_state.settings);
  // The loop ends only on -1 or -2, so whatever is not the end of input is the next keyword.
  return option == -1 ? end_of_input : keyword_line;
}

int Kestrim::read_print_block() {
  int option;
  const char* next_char = nullptr;
  while ((option = get_option(print_option_names.data(),
                              static_cast<int>(print_option_names.size()), next_char)) != -1 &&
         option != -2) {
    if (option < 0) {
      report_unknown_input("PRINT", option);
      continue;
    }
    const print_option& entry = print_options[option];
    switch (entry.kind) {
      case print_kind::flag: {
        const int value = read_flag_token(next_char, 1);
        print.*entry.field = value;
        // A stream is switched on only by a value of exactly 1, and it is set on each such line to
        // keep it in step with the stored setting.
        if (entry.hub == hub_switch::punch) io->set_punch_on(value == 1);
        if (entry.hub == hub_switch::dump) io->set_dump_on(value == 1);
        if (entry.hub == hub_switch::echo) io->set_echo_on(value == 1);
        break;
      }
      case print_kind::reset: {
        // The hub's echo switch stays as it is.
        const int value = read_flag_token(next_char, 1);
        // Takes effect at its place in the block: it overwrites flags set by earlier lines, and
        // later lines can change single flags again. Fields with several names are just assigned
        // the same value more than once.
        for (const print_option& other : print_options)
          if (other.in_reset) print.*other.field = value;
        break;
      }
      case print_kind::status: {
        print.status = read_flag_token(next_char, 1);
        // The interval: the first word when it is a number, else the second.
        std::string first, second;
        // Reads the words through a copy of the pointer, starting again at the word already
        // offered as the flag. "200" takes the interval from the first word, "true 200" from the
        // second, and "true" alone leaves the interval unchanged.
        const char* cursor = next_char;
        copy_token_string(first, cursor);
        copy_token_string(second, cursor);
        double interval;
        const std::string* word = nullptr;
        if (number_word(first, interval))
          word = &first;
        else if (!first.empty() && number_word(second, interval))
          word = &second;
        if (word != nullptr && finite_input(interval, *word)) {
          // Rounds down and limits the range before the cast, because converting a double outside
          // the range of int is undefined. 250.9 becomes 250, a negative interval becomes 0, and
          // 1e12 becomes INT_MAX.
          interval = std::floor(interval);
          messages.status_interval =
              interval < 0.0 ? 0 : interval > INT_MAX ? INT_MAX : static_cast<int>(interval);
        }
        break;
      }
      // Without a readable integer the scan assigns nothing and the earlier limit stays.
      case print_kind::warning_limit: std::sscanf(next_char, "%d", &print.warning_limit); break;
      case print_kind::censor: {
        std::string word;
        const char* cursor = next_char;
        copy_token_string(word, cursor);
        double censor = 0.0;
        // No word at all sets the threshold back to 0, while a word that is not a finite number
        // leaves it as it was.
        if (word.empty())
          print.censor_species = 0.0;
        else if (std::sscanf(word.c_str(), "%lf", &censor) == 1 && finite_input(censor, word))
          print.censor_species = censor;
        break;
      }
    }
  }
  return option == -1 ? end_of_input : keyword_line;
}

}  // namespace kestrim
