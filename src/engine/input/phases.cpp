// Reader of PHASES: minerals and gases, each a name line, a dissolution
// equation (the phase first on the left) and options.

#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/base/utilities.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Turns name lines, equations and options into phase records. The block's lambda takes a data line
// as a name and calls define_phase_from_lines, which reads the equation line itself, parses it
// into the scratch reaction and builds the record from that. The option lines that follow fill the
// record through a pointer kept between lines. When an equation is refused the pointer becomes
// null, and options up to the next name have no effect.
enum class phase_action {
  no_check,
  check,
  log_k,
  delta_h,
  analytical,
  add_logk,
  add_constant,
  t_c,
  p_c,
  omega,
  vm,
};

// Order matters for the add options: "-a" selects analytical_expression, "-add" selects add_logk,
// and add_constant needs at least "-add_c".
struct phase_option {
  const char* name;
  phase_action action;
};

using P = phase_action;

// Options in their list order, which decides abbreviations.
constexpr phase_option phase_options[] = {
    {"no_check", P::no_check},
    {"check", P::check},
    {"log_k", P::log_k},
    {"logk", P::log_k},
    {"delta_h", P::delta_h},
    {"deltah", P::delta_h},
    {"analytical_expression", P::analytical},
    {"a_e", P::analytical},
    {"ae", P::analytical},
    {"add_logk", P::add_logk},
    {"add_log_k", P::add_logk},
    {"add_constant", P::add_constant},
    {"t_c", P::t_c},
    {"p_c", P::p_c},
    {"omega", P::omega},
    {"vm", P::vm},
};

// The suffix may stand anywhere in the name, not only at its end; "(aq)" and "(l)" do not count.
bool contains_state_suffix(const std::string& name) {
  for (const char* suffix : {"(s)", "(g)", "(S)", "(G)"})
    if (name.find(suffix) != std::string::npos) return true;
  return false;
}

}  // namespace

// The equation line of a phase named by the data line before it. Returns the
// phase, or null; line_type is the type of the line read.
phase_record* Kestrim::define_phase_from_lines(const std::string& name, int& line_type) {
  line_type = read_input_line_checked("phases", 0, 1, 1, 1);
  // The closing line has been consumed here, so the caller must learn its type through line_type
  // to end the block.
  if (line_type == end_of_input || line_type == keyword_line) return nullptr;
  if (line_type == option_line) {
    report_definition_error("Expecting equation for phase " + name + ".", false,
                            read.input_error_count);
    report_error("Parsing equation.");
    report_input_line();
    return nullptr;
  }
  std::string text = read.line_text;
  std::vector<element_count> elements;
  const int errors_before = read.input_error_count;
  if (parse_equation(text, elements, 0) == 0) {
    report_definition_error("Parsing equation.", true, errors_before);
    return nullptr;
  }
  // The record is looked up only after the equation has parsed, so a refused equation neither adds
  // a phase nor changes an existing one.
  phase_record* phase = find_or_add_phase(name.c_str());
  ScratchReaction& scratch = work.scratch_reaction;
  // Token 0 is the phase itself, which is why the loop below starts at 1. For "CaCO3(s)" the
  // formula kept is "CaCO3".
  std::string formula = scratch.tokens[0].name;
  remove_state_suffixes(formula);
  phase->formula = string_intern(formula);
  for (std::size_t i = 1; i < scratch.count; ++i) {
    scratch_token& term = scratch.tokens[i];
    std::string species_name = term.name;
    // Another solid or gas in the equation is not an aqueous species, so its term carries no
    // species pointer.
    if (contains_state_suffix(species_name)) {
      term.species = nullptr;
      continue;
    }
    // Dissolved species and water are looked up without their state suffix, so "CO2(aq)" resolves
    // to "CO2" and "H2O(l)" to "H2O".
    string_replace_first("(aq)", "", species_name);
    string_replace_first("(AQ)", "", species_name);
    if (!string_replace_first("H2O(l)", "H2O", species_name))
      string_replace_first("H2O(L)", "H2O", species_name);
    term.species = find_or_add_species(species_name.c_str(), term.charge, 0);
  }
  phase->elements = std::move(elements);
  // Must follow the loop, so that the species pointers set there are part of the scratch reaction
  // when it is copied.
  scratch_rxn_copy(phase->reaction);
  phase->kind = SK_SOLID;
  return phase;
}

int Kestrim::read_phases_block() {
  const std::vector<const char*> names = option_names(phase_options);
  phase_record* phase = nullptr;
  return read_block_lines(names, "PHASES", [&](int option, const char* next) {
    if (option == -4) {
      // The name line; only its first word counts. The equation follows.
      const char* cursor = read.line_text.c_str();
      std::string name;
      copy_token_string(name, cursor);
      int line_type = 0;
      phase = define_phase_from_lines(name, line_type);
      // A nonzero result passes on the line that closed the block; 0 goes on with the next line,
      // also after a refused equation.
      return line_type == end_of_input || line_type == keyword_line ? line_type : 0;
    }
    // Options without a phase are passed over.
    if (option < 0 || phase == nullptr) return 0;
    phase_record& p = *phase;
    switch (phase_options[option].action) {
      case P::no_check: p.check_balance = 0; break;
      case P::check: p.check_balance = 1; break;
      case P::log_k: read_log_k_value(next, p.log_k_terms[LOGK_25]); break;
      case P::delta_h: read_delta_h(next, p.log_k_terms[LOGK_DELTA_H], p.delta_h_units); break;
      case P::analytical: read_analytical_expression(next, &p.log_k_terms[LOGK_A1]); break;
      case P::add_logk: read_add_logk(next, p.add_logk); break;
      // Shares the add_logk list with the option above.
      case P::add_constant: read_add_constant(next, p.add_logk); break;
      case P::t_c:
        read_option_number(next, p.t_c, "Expecting numeric value for critical temperature T_c (K)");
        break;
      case P::p_c:
        read_option_number(next, p.p_c, "Expecting numeric value for critical pressure P_c (atm)");
        break;
      case P::omega:
        read_option_number(next, p.omega, "Expecting numeric value for acentric factor Omega");
        break;
      case P::vm: {
        double& vm = p.log_k_terms[LOGK_VM];
        // Clearing first keeps an earlier volume from surviving a line without a number.
        vm = 0.0;
        if (read_numbers(next, &vm, 1) == 0) {
          report_input_error("Expecting numeric value for the phase's molar volume, vm.");
        } else {
          p.vm_units = 0;
          int code = molar_volume_unit_code(next);
          // A negative code means that no unit was recognised: the number stays unscaled with unit
          // code 0. vm_as_read below receives the value after any scaling.
          if (code >= 0) {
            vm *= molar_volume_factors[code];
            p.vm_units = code;
          }
        }
        p.vm_as_read = vm;
        break;
      }
    }
    return 0;
  });
}

}  // namespace kestrim
