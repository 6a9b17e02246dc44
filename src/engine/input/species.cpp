// Readers of SOLUTION_SPECIES, EXCHANGE_SPECIES and SURFACE_SPECIES, and the
// value readers of log K, delta H, analytical expressions and molar volumes
// that the phase and named-expression readers share.
//
// Each data line is the formation reaction of a new species (the species
// defined stands first on the right); the option lines that follow change
// that species until the next reaction.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/base/tokens.h"
#include "engine/input/option_table.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// What an option of a species block does.
enum class species_action {
  no_check,
  check,
  mole_balance,
  log_k,
  delta_h,
  analytical,
  gamma,
  llnl_gamma,
  co2_llnl_gamma,
  activity_water,
  add_logk,
  add_constant,
  dw,
  erm_ddl,
  millero,
  vm,
  viscosity,
  davies,
  offset,
  cd_music,
};

// Pairs an option name with its action; several names may share one action, as log_k and logk do.
// The position of an entry is also the option number with which read_species_lines indexes the
// table.
struct species_option {
  const char* name;
  species_action action;
};

using A = species_action;

// Option lists in their list order, which decides abbreviations.
constexpr species_option aqueous_species_options[] = {
    {"no_check", A::no_check},
    {"check", A::check},
    {"gamma", A::gamma},
    {"mb", A::mole_balance},
    {"mass_balance", A::mole_balance},
    {"log_k", A::log_k},
    {"logk", A::log_k},
    {"delta_h", A::delta_h},
    {"deltah", A::delta_h},
    {"analytical_expression", A::analytical},
    {"a_e", A::analytical},
    {"ae", A::analytical},
    {"mole_balance", A::mole_balance},
    {"llnl_gamma", A::llnl_gamma},
    {"co2_llnl_gamma", A::co2_llnl_gamma},
    {"activity_water", A::activity_water},
    {"add_logk", A::add_logk},
    {"add_log_k", A::add_logk},
    {"add_constant", A::add_constant},
    {"dw", A::dw},
    {"erm_ddl", A::erm_ddl},
    {"millero", A::millero},
    {"vm", A::vm},
    {"viscosity", A::viscosity},
};

// Exchange species take davies and offset, which the aqueous list lacks, but not options such as
// dw, millero and viscosity. An action missing from a list cannot reach apply_species_option for
// that kind.
constexpr species_option exchange_species_options[] = {
    {"no_check", A::no_check},
    {"check", A::check},
    {"mb", A::mole_balance},
    {"mass_balance", A::mole_balance},
    {"log_k", A::log_k},
    {"logk", A::log_k},
    {"delta_h", A::delta_h},
    {"deltah", A::delta_h},
    {"analytical_expression", A::analytical},
    {"a_e", A::analytical},
    {"ae", A::analytical},
    {"mole_balance", A::mole_balance},
    {"gamma", A::gamma},
    {"davies", A::davies},
    {"offset", A::offset},
    {"llnl_gamma", A::llnl_gamma},
    {"add_logk", A::add_logk},
    {"add_log_k", A::add_logk},
    {"add_constant", A::add_constant},
    {"vm", A::vm},
};

// No activity-coefficient option is listed here, so a surface species keeps the activity_form of 6
// that define_species_from_line gives it, and the gamma cases of apply_species_option need only
// tell exchange from aqueous species.
constexpr species_option surface_species_options[] = {
    {"no_check", A::no_check},
    {"check", A::check},
    {"mb", A::mole_balance},
    {"mass_balance", A::mole_balance},
    {"log_k", A::log_k},
    {"logk", A::log_k},
    {"delta_h", A::delta_h},
    {"deltah", A::delta_h},
    {"analytical_expression", A::analytical},
    {"a_e", A::analytical},
    {"ae", A::analytical},
    {"mole_balance", A::mole_balance},
    {"offset", A::offset},
    {"add_logk", A::add_logk},
    {"add_log_k", A::add_logk},
    {"add_constant", A::add_constant},
    {"cd_music", A::cd_music},
    {"music", A::cd_music},
    {"vm", A::vm},
};

// Factors of the first five "vm" values of an aqueous species, which turn
// the calorie-based input into the joule-based terms of the volume model.
constexpr double aqueous_vm_factors[5] = {
    volume_model_cm3_bar_per_calorie / 10.0, volume_model_cm3_bar_per_calorie * 100.0,
    volume_model_cm3_bar_per_calorie, volume_model_cm3_bar_per_calorie * 1e4, 1e5};

// Lets a value be typed after an equal sign: in "= -3.2" the sign becomes a blank, and strtod
// skips leading blanks.
std::string without_equal_signs(const char* text) {
  std::string copy = text;
  std::replace(copy.begin(), copy.end(), '=', ' ');
  return copy;
}

// A unit name may start with a letter of either case, so callers lower the token before they look
// into it.
bool is_word_class(int type) { return type == upper_token || type == lower_token; }

}  // namespace

// Fills out from the front and returns how many values were stored. Reading ends at max, at the
// first text that is not a number, or at a value finite_input refuses; "1.5 2 abc 3" gives 2.
// Entries past the count stay untouched, so callers set their defaults before the call.
int Kestrim::read_numbers(const char* text, double* out, int max) {
  int n = 0;
  const char* cursor = text;
  while (n < max) {
    char* end = nullptr;
    double value = std::strtod(cursor, &end);
    // strtod leaves end at cursor when it converts nothing. Without this test the cursor would
    // stand still and the rest of out would fill with zeros.
    if (end == cursor) break;
    // The cast gives both ends of the range the same type, which the iterator constructor of
    // std::string requires.
    if (!finite_input(value, std::string(cursor, static_cast<const char*>(end)))) break;
    out[n++] = value;
    cursor = end;
  }
  return n;
}

// Clears out before reading, so a failed read leaves 0 and not the former value. Only the first
// number is used.
bool Kestrim::read_option_number(const char* text, double& out, const char* message) {
  out = 0.0;
  std::string copy = without_equal_signs(text);
  if (read_numbers(copy.c_str(), &out, 1) == 1) return true;
  report_input_error(message);
  return false;
}

bool Kestrim::read_log_k_value(const char* text, double& out) {
  return read_option_number(text, out, "Expecting log k.");
}

// Reads a number and an optional unit word. On failure out is 0 and units keeps its former value.
bool Kestrim::read_delta_h(const char* text, double& out, int& units) {
  out = 0.0;
  std::string copy = without_equal_signs(text);
  const char* cursor = copy.c_str();
  std::string token;
  if (copy_token_string(token, cursor) != number_token ||
      read_numbers(token.c_str(), &out, 1) != 1) {
    out = 0.0;
    report_input_error("Expecting numeric value for delta H.");
    return false;
  }
  // The value is kept in kJ/mol; units records the unit typed.
  units = 2;
  // A missing unit word means kJ, code 2. The other codes are 0 for kcal, 1 for cal and 3 for J.
  // For example, "2000 J" has neither a leading k nor a c, so it is stored as 2.0 with code 3,
  // while "10 kcal" is stored as 10 times joule_per_calorie with code 0.
  if (is_word_class(copy_token_string(token, cursor))) {
    string_tolower(token);
    bool kilo = token[0] == 'k';
    bool calorie = token.find('c') != std::string::npos;
    if (!kilo) out /= 1000.0;
    if (calorie) out *= joule_per_calorie;
    units = kilo ? (calorie ? 0 : 2) : (calorie ? 1 : 3);
  }
  return true;
}

// Takes up to six coefficients. All six are cleared first, so a shorter line leaves zeros at the
// end and not values of an earlier expression.
int Kestrim::read_analytical_expression(const char* text, double* out) {
  std::fill(out, out + 6, 0.0);
  if (read_numbers(text, out, 6) > 0) return 1;
  report_input_error("Expecting numeric values for analytical expression.");
  return 0;
}

// Returns the code that indexes molar_volume_factors, or -1 when no known unit follows the
// numbers. Only the first token that is not a number is looked at.
int Kestrim::molar_volume_unit_code(const char* text) {
  std::string token;
  const char* cursor = text;
  int type;
  while ((type = copy_token_string(token, cursor)) == number_token) {
  }
  if (!is_word_class(type)) return -1;
  string_tolower(token);
  // The order of these tests matters: "cm3" and "dm3" both contain "m3", so the plain cubic metre
  // has to come last.
  if (token.find("cm3") != std::string::npos) return 0;
  if (token.find("dm3") != std::string::npos) return 1;
  if (token.find("m3") != std::string::npos) return 2;
  return -1;
}

// Reads up to eight values with an optional unit after them. The ninth entry is cleared but never
// read from the text. Returns 0 after reporting an error if no number is found, and units is then
// left alone.
int Kestrim::read_molar_volume(const char* text, double* out, int& units) {
  std::fill(out, out + 9, 0.0);
  if (read_numbers(text, out, 8) == 0) {
    report_input_error("Expecting numeric value for the phase's molar volume, vm.");
    return 0;
  }
  // The values are converted here, so units is 0, the code of cm3, whatever unit was typed.
  units = 0;
  // The unit is searched from the start of text again, since read_numbers does not hand back where
  // it stopped. Without a known unit the values stay as typed.
  int code = molar_volume_unit_code(text);
  if (code >= 0)
    for (int i = 0; i < 8; ++i) out[i] *= molar_volume_factors[code];
  return 1;
}

// Appends a name and its coefficient to the list, so repeated lines add up and do not replace each
// other.
void Kestrim::read_add_logk(const char* text, std::vector<named_coef>& list) {
  const char* cursor = text;
  std::string name;
  if (copy_token_string(name, cursor) == empty_token) {
    report_input_error("Expected the name of a NAMED_EXPRESSION.");
    return;
  }
  // The coefficient is optional: read_numbers leaves the 1.0 in place when no number follows the
  // name.
  double coef = 1.0;
  read_numbers(cursor, &coef, 1);
  list.push_back({string_intern(name), coef});
}

void Kestrim::read_add_constant(const char* text, std::vector<named_coef>& list) {
  double constant = 0.0;
  if (read_numbers(text, &constant, 1) == 0) {
    report_input_error("Expected the constant to add for log_K definition.");
    return;
  }
  // A constant shares the list with the named expressions. The fixed name marks the entry, and its
  // coefficient field holds the constant itself.
  list.push_back({string_intern("XconstantX"), constant});
}

// A data line: the formation reaction of a new species. Returns the species,
// or null when the equation does not parse.
species_record* Kestrim::define_species_from_line(int kind) {
  std::string text = read.line_text;
  std::vector<element_count> elements;
  // Taken before the parse, which may itself raise the count, so that the report below receives
  // the earlier value.
  const int errors_before = read.input_error_count;
  if (parse_equation(text, elements, 1) == 0) {
    report_definition_error("Parsing equation.", true, errors_before);
    return nullptr;
  }
  ScratchReaction& scratch = work.scratch_reaction;
  species_record* species =
      find_or_add_species(scratch.tokens[0].name, scratch.tokens[0].charge, 1);
  scratch.tokens[0].species = species;
  // Token 0 is the species being defined, so the loop starts at 1. Each token gets its species
  // record before scratch_rxn_copy takes the reaction.
  for (std::size_t i = 1; i < scratch.count; ++i)
    scratch.tokens[i].species =
        find_or_add_species(scratch.tokens[i].name, scratch.tokens[i].charge, 0);

  species->elements = std::move(elements);
  // Drops the mole balance of an earlier definition; a mole_balance option below the reaction can
  // set a new one.
  species->balance_elements.clear();
  for (const element_count& entry : species->elements) {
    // An entry with a null element ends the list.
    if (entry.element == nullptr) break;
    if (std::strcmp(entry.element->name, "C") == 0) species->carbon_count = entry.coef;
    if (std::strcmp(entry.element->name, "H") == 0) species->hydrogen_count = entry.coef;
    if (std::strcmp(entry.element->name, "O") == 0) species->oxygen_count = entry.coef;
  }
  scratch_rxn_copy(species->reaction);

  species->gamma_a = 0.0;
  species->gamma_b = 0.0;
  const std::string name = species->name;
  if (kind == SK_AQUEOUS) {
    // The charge is a floating-point number, so neutrality is tested with a tolerance. A neutral
    // species starts with form 0 and gamma_b 0.1, a charged one with form 1; the gamma options can
    // change this later.
    if (equal_within(species->charge, 0.0, 1e-9)) {
      species->gamma_b = 0.1;
      species->activity_form = 0;
    } else {
      species->activity_form = 1;
    }
    // These names are matched exactly and before the "(s)" test. Besides setting the kind, they
    // record the species in tables, where a later definition of the same name sets the pointer
    // again.
    if (name == "H+") {
      tables.hydrogen_ion_species = species;
      species->kind = SK_HYDROGEN_ION;
    } else if (name == "H3O+") {
      tables.hydronium_species = species;
      species->kind = SK_HYDROGEN_ION;
    } else if (name == "e-") {
      tables.electron_species = species;
      species->kind = SK_ELECTRON;
      species->activity_form = 3;
    } else if (name == "H2O") {
      tables.water_species = species;
      species->kind = SK_WATER;
      species->activity_form = 3;
    } else if (name.find("(s)") != std::string::npos) {
      species->kind = SK_SOLID;
    } else {
      // H2 and O2 stay ordinary aqueous species; only their pointers are recorded in addition.
      species->kind = SK_AQUEOUS;
      if (name == "H2") tables.dihydrogen_species = species;
      if (name == "O2") tables.dioxygen_species = species;
    }
  } else if (kind == SK_EXCHANGE) {
    species->kind = SK_EXCHANGE;
    species->activity_form = 4;
    species->exchange_activity_form = 3;
    // Every exchange species is also kept as a phase of the same name.
    phase_record* phase = find_or_add_phase(species->name);
    if (phase == nullptr) {
      report_input_error("Copying exchange to phases.");
    } else {
      // The phase takes over the elements and reaction, so both must have been filled in above.
      phase->formula = species->name;
      phase->check_balance = 0;
      phase->kind = SK_EXCHANGE;
      phase->elements = species->elements;
      phase->reaction = species->reaction;
    }
  } else {
    species->kind = SK_SURFACE;
    species->activity_form = 6;
  }
  return species;
}

namespace {

// Applies one option line to the current species of a block of kind.
void apply_species_option(Kestrim& engine, species_record& s, species_action action,
                          const char* next, int kind) {
  // Starts at zero, so an option that reads fewer numbers than it uses finds zeros in the rest.
  double values[12] = {};
  switch (action) {
    case A::no_check: s.check_balance = 0; break;
    case A::check: s.check_balance = 1; break;
    case A::mole_balance: {
      std::string formula;
      copy_token_string(formula, next);
      s.balance_formula = engine.string_intern(formula);
      // The element counter is shared scratch space. It must be emptied before the formula is
      // parsed, or counts of earlier work would end up in balance_elements.
      engine.work.element_count_used = 0;
      // A separate cursor, so that balance_formula keeps pointing at the start of the formula.
      const char* cursor = s.balance_formula;
      const int errors_before = engine.read.input_error_count;
      if (engine.get_secondary_in_species(cursor, 1.0) == 1)
        s.balance_elements = engine.elt_count_copy();
      else
        engine.count_line_fault(errors_before);
      break;
    }
    case A::log_k: engine.read_log_k_value(next, s.log_k_terms[LOGK_25]); break;
    case A::delta_h: engine.read_delta_h(next, s.log_k_terms[LOGK_DELTA_H], s.delta_h_units); break;
    case A::analytical: engine.read_analytical_expression(next, &s.log_k_terms[LOGK_A1]); break;
    case A::gamma: {
      if (kind == SK_EXCHANGE) {
        s.exchange_activity_form = 2;
        s.gamma_c = 0.0;
      } else {
        s.activity_form = 2;
      }
      // Exchange species may give a third value, gamma_c. Values not typed leave their targets as
      // they were, and fewer than two bring only a warning.
      int n = engine.read_numbers(next, values, kind == SK_EXCHANGE ? 3 : 2);
      double* targets[3] = {&s.gamma_a, &s.gamma_b, &s.gamma_c};
      for (int i = 0; i < n; ++i) *targets[i] = values[i];
      if (n < 2) engine.report_warning("Expecting 2 activity-coefficient parameters, a and b.");
      // Two zero parameters on an exchange species select the same form and gamma_b as the davies
      // option.
      if (kind == SK_EXCHANGE && s.gamma_a == 0.0 && s.gamma_b == 0.0) {
        s.gamma_b = 99.9;
        s.exchange_activity_form = 1;
      }
      break;
    }
    case A::davies:
      s.exchange_activity_form = 1;
      s.gamma_a = 0.0;
      s.gamma_b = 99.9;
      break;
    case A::llnl_gamma:
      if (kind == SK_EXCHANGE)
        s.exchange_activity_form = 7;
      else
        s.activity_form = 7;
      if (engine.read_numbers(next, &s.gamma_a, 1) == 0)
        engine.report_warning("Expecting activity-coefficient parameter, a.");
      break;
    case A::co2_llnl_gamma: s.activity_form = 8; break;
    case A::activity_water: s.activity_form = 9; break;
    case A::offset:
      if (engine.read_numbers(next, values, 1) == 0)
        engine.report_error_and_stop("No offset for log K given");
      // Added to the log K already stored, so offset has to come after log_k, which overwrites
      // that term. With log_k 2.0 and then offset 0.5 the term is 2.5.
      s.log_k_terms[LOGK_25] += values[0];
      break;
    case A::add_logk: engine.read_add_logk(next, s.add_logk); break;
    case A::add_constant: engine.read_add_constant(next, s.add_logk); break;
    case A::dw:
      // Only terms 1 to 4 are cleared. Term 0 keeps its former value if the line has no number,
      // and dw_now is then set from it.
      std::fill(s.dw_terms + 1, s.dw_terms + 5, 0.0);
      engine.read_numbers(next, s.dw_terms, 5);
      engine.values_of(s).dw_now = s.dw_terms[0];
      break;
    case A::erm_ddl:
      engine.read_numbers(next, &s.erm_ddl, 1);
      // A negative factor is replaced by 1 after a warning.
      if (s.erm_ddl < 0.0) {
        engine.report_warning("Expecting enrichment factor > 0, resetting to erm_ddl = 1.");
        s.erm_ddl = 1.0;
      }
      break;
    case A::millero:
      std::fill(std::begin(s.millero_terms), std::end(s.millero_terms), 0.0);
      if (engine.read_numbers(next, s.millero_terms, 7) > 0) {
        engine.aqueous.vm_params_present = 1;
      } else {
        engine.report_input_error("Expecting numeric values for analytical expression.");
        engine.aqueous.vm_params_present = 0;
      }
      break;
    case A::vm:
      if (kind != SK_AQUEOUS) {
        // Exchange and surface species use the phase reader with its unit words; the aqueous form
        // has its own layout and factors.
        engine.read_molar_volume(next, &s.log_k_terms[LOGK_VM], s.vm_units);
        break;
      }
      engine.read_aqueous_molar_volume(next, s);
      break;
    case A::viscosity:
      // The first two of these terms are also where the eleventh and twelfth "vm" values go, so a
      // viscosity line after a vm line replaces them.
      std::fill(std::begin(s.viscosity_terms), std::end(s.viscosity_terms), 0.0);
      if (engine.read_numbers(next, s.viscosity_terms, 10) == 0) {
        engine.report_input_error("Expecting numeric values for viscosity calculation.");
      }
      engine.aqueous.viscosity_params_present = 1;
      break;
    case A::cd_music: {
      int n = engine.read_numbers(next, values, 5);
      // Copies only the values read, so a shorter line keeps the remaining numbers from before.
      std::copy(values, values + n, s.cd_music);
      const double* cd = s.cd_music;
      // The fifth value is a charge split between the first two planes by the fourth. Input 0.5
      // 0.5 0 0.4 5 gives 0.5 + 0.4 * 5 = 2.5, 0.5 + 0.6 * 5 = 3.5 and 0.
      s.plane_charges[0] = cd[0] + cd[3] * cd[4];
      s.plane_charges[1] = cd[1] + (1.0 - cd[3]) * cd[4];
      s.plane_charges[2] = cd[2];
      // The reaction holds its own plane charges, which must follow those of the species.
      std::copy(s.plane_charges, s.plane_charges + 3, s.reaction.plane_charges);
      break;
    }
  }
}

}  // namespace

int Kestrim::read_species_lines(int kind) {
  const species_option* table = aqueous_species_options;
  std::size_t count = std::size(aqueous_species_options);
  const char* keyword = "SOLUTION_SPECIES";
  if (kind == SK_EXCHANGE) {
    table = exchange_species_options;
    count = std::size(exchange_species_options);
    keyword = "EXCHANGE_SPECIES";
  } else if (kind == SK_SURFACE) {
    table = surface_species_options;
    count = std::size(surface_species_options);
    keyword = "SURFACE_SPECIES";
  }
  const std::vector<const char*> names = option_names(table, count);
  // Lives across the lines of the block: a reaction line sets it and the option lines after it use
  // it. An equation that fails to parse makes it null, so its options are not applied to the
  // species before it.
  species_record* species = nullptr;
  return read_block_lines(names, keyword, [&](int option, const char* next) {
    // Option -4 is a data line. Other values index names and table alike, since names was built
    // from the table in the same order.
    if (option == -4)
      species = define_species_from_line(kind);
    else if (option >= 0 && has_current_item(species, names[option]))
      apply_species_option(*this, *species, table[option].action, next, kind);
    return 0;
  });
}

// "vm" of an aqueous species: up to twelve values, into log-K terms 11 to 20
// and the first two viscosity terms; the first five are converted.
void Kestrim::read_aqueous_molar_volume(const char* text, species_record& s) {
  std::fill(s.log_k_terms + 11, s.log_k_terms + 20, 0.0);
  s.viscosity_terms[0] = 0.0;
  // The tenth value defaults to 1, not 0, and is replaced only when at least ten values are typed.
  s.log_k_terms[20] = 1.0;
  double values[12] = {};
  int n = read_numbers(text, values, 12);
  for (int i = 0; i < n; ++i) {
    if (i < 10)
      s.log_k_terms[11 + i] = values[i];
    else
      s.viscosity_terms[i - 10] = values[i];
  }
  if (n > 0) {
    // Scaling all five is harmless on a short line, because the terms not typed are zero. The
    // first value, for instance, is multiplied by volume_model_cm3_bar_per_calorie / 10.
    for (int i = 0; i < 5; ++i) s.log_k_terms[11 + i] *= aqueous_vm_factors[i];
  } else {
    report_input_error("Expecting numeric values for calculating the species molar volume.");
  }
  aqueous.vm_params_present = 1;
}

int Kestrim::read_solution_species_block() { return read_species_lines(SK_AQUEOUS); }

int Kestrim::read_exchange_species_block() { return read_species_lines(SK_EXCHANGE); }

int Kestrim::read_surface_species_block() { return read_species_lines(SK_SURFACE); }

}  // namespace kestrim
