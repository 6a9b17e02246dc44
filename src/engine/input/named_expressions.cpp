// Readers of NAMED_EXPRESSIONS (log-K expressions that species and phases
// add by name) and of LLNL_AQUEOUS_MODEL_PARAMETERS (the temperature tables
// of the extended Debye-Hueckel model of "llnl_gamma" species).

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Fills the engine's tables from two keyword blocks. Both readers pass a list of option names and
// a lambda to read_block_lines; the lambda receives the index of the option in that list, or a
// negative code such as -4 for a data line. In the expression block a data line names the record
// that later options fill, while in the aqueous model block it continues the numbers of the last
// option. A pointer carries that choice from line to line. The aqueous tables are checked for size
// and order once their block has been read.
enum class expression_action { log_k, delta_h, analytical, ln_alpha1000, add_logk, vm };

// Names must be lower case, since option matching lowers the typed word but not the table entry.
struct expression_option {
  const char* name;
  expression_action action;
};

using E = expression_action;

// Options in their list order, which decides abbreviations.
constexpr expression_option expression_options[] = {
    {"log_k", E::log_k},
    {"logk", E::log_k},
    {"delta_h", E::delta_h},
    {"deltah", E::delta_h},
    {"analytical_expression", E::analytical},
    {"a_e", E::analytical},
    {"ae", E::analytical},
    {"ln_alpha1000", E::ln_alpha1000},
    {"add_logk", E::add_logk},
    {"add_log_k", E::add_logk},
    {"vm", E::vm},
};

// The five tables of the aqueous model, selected by option.
enum class llnl_table { temperatures, adh, bdh, bdot, co2 };

struct llnl_option {
  const char* name;
  llnl_table table;
};

// An option typed with a dash may be abbreviated and takes the first entry that starts with it, so
// "-b" selects bdh and "-bdo" selects bdot. Without a dash the whole word must match, which is
// where short entries such as "temp" are needed.
constexpr llnl_option llnl_options[] = {
    {"temperatures", llnl_table::temperatures},
    {"temperature", llnl_table::temperatures},
    {"temp", llnl_table::temperatures},
    {"adh", llnl_table::adh},
    {"debye_huckel_a", llnl_table::adh},
    {"dh_a", llnl_table::adh},
    {"bdh", llnl_table::bdh},
    {"debye_huckel_b", llnl_table::bdh},
    {"dh_b", llnl_table::bdh},
    {"bdot", llnl_table::bdot},
    {"b_dot", llnl_table::bdot},
    {"c_co2", llnl_table::co2},
    {"co2_coefs", llnl_table::co2},
};

}  // namespace

int Kestrim::read_named_expressions_block() {
  const std::vector<const char*> names = option_names(expression_options);
  named_logk_record* expression = nullptr;
  return read_block_lines(names, "SPECIES", [&](int option, const char* next) {
    if (option == -4) {
      const char* cursor = read.line_text.c_str();
      std::string name;
      copy_token_string(name, cursor);
      expression = find_or_add_named_logk(name.c_str(), 1);
      return 0;
    }
    if (option < 0 || !has_current_item(expression, names[option])) return 0;
    named_logk_record& e = *expression;
    switch (expression_options[option].action) {
      case E::log_k: read_log_k_value(next, e.log_k_terms[LOGK_25]); break;
      case E::delta_h: read_delta_h(next, e.log_k_terms[LOGK_DELTA_H], e.delta_h_units); break;
      case E::analytical: read_analytical_expression(next, &e.log_k_terms[LOGK_A1]); break;
      case E::ln_alpha1000: {
        // The six terms give 1000 ln(alpha); stored as log K terms.
        double* terms = &e.log_k_terms[LOGK_A1];
        // Old terms are cleared first so that a slot the new line leaves unset holds zero, not an
        // earlier log K term that the division below would scale.
        if (std::any_of(terms, terms + 6, [](double v) { return v != 0.0; })) {
          std::fill(terms, terms + 6, 0.0);
          report_warning(std::string("Analytical expression previously defined for ") + e.name +
                         " in NAMED_EXPRESSIONS\nAnalytical expression will be overwritten.");
        }
        read_analytical_expression(next, terms);
        // log10(alpha) is 1000 ln(alpha) divided by 1000 ln(10), so a term of 2302.585 is stored
        // as about 1.
        for (int i = 0; i < 6; ++i) terms[i] /= 1000.0 * model.ln10;
        break;
      }
      case E::add_logk: read_add_logk(next, e.add_logk); break;
      case E::vm: read_molar_volume(next, &e.log_k_terms[LOGK_VM], e.vm_units); break;
    }
    // add_logk fills a separate list and leaves the log K terms alone. The copy comes after the
    // switch so that it sees the terms already scaled.
    if (expression_options[option].action != E::add_logk) copy_log_k_as_read(e);
    return 0;
  });
}

int Kestrim::read_llnl_parameters_block() {
  const std::vector<const char*> names = option_names(llnl_options);
  AqueousModelTables& t = aqueous;
  // Indexed by the value of llnl_table, so the order here must match the enumerators.
  std::vector<double>* tables_by_kind[] = {&t.llnl_temperatures, &t.llnl_adh, &t.llnl_bdh,
                                           &t.llnl_bdot, &t.llnl_co2_coefs};
  std::vector<double>* current = nullptr;
  const char* keyword = "LLNL_AQUEOUS_MODEL_PARAMETERS";
  int type = read_block_lines(names, keyword, [&](int option, const char* next) {
    if (option >= 0) {
      current = tables_by_kind[static_cast<int>(llnl_options[option].table)];
      // Numbers are appended to what the table already holds, so giving an option twice lengthens
      // its list.
      read_doubles_to_end(next, *current);
    } else if (option == -4 && current != nullptr) {
      // A data line continues the list of the last option.
      read_doubles_to_end(read.line_text.c_str(), *current);
    } else if (option == -4) {
      report_unknown_input(keyword, option);
    } else {
      current = nullptr;  // data after an unknown option is refused too
    }
    return 0;
  });

  const std::size_t n = t.llnl_temperatures.size();
  if (n == 0 || t.llnl_adh.size() != n || t.llnl_bdh.size() != n || t.llnl_bdot.size() != n) {
    report_input_error(
        "Must define equal number (>0) of temperatures, dh_a, dh_b, and bdot parameters\n"
        "in LLNL_AQUEOUS_MODEL");
  }
  if (t.llnl_co2_coefs.size() != 5) {
    report_input_error("Must define 5 CO2 activity coefficient parameters in LLNL_AQUEOUS_MODEL");
  }
  // Equal neighbours pass: 25 60 60 is accepted, while 60 25 is reported.
  for (std::size_t i = 1; i < n; ++i) {
    if (t.llnl_temperatures[i - 1] > t.llnl_temperatures[i]) {
      report_input_error("Temperatures must be in ascending order in LLNL_AQUEOUS_MODEL");
    }
  }
  return type;
}

}  // namespace kestrim
