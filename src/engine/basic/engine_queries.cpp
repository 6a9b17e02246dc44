// The BASIC functions that read the engine: their arguments, the engine
// operation each calls or the engine value it reads, and the result
// variables some of them fill. Values of the cells of a host program (pore
// volume, porosity, saturation, volume, velocities) come from the host's
// callback.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/basic/KBasic.h"
#include "engine/basic/basic_tokens.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The text is taken by value, so the replacement works on a copy and the engine's stored
// description or title keeps its tabs. Each tab becomes exactly one blank, so the length stays the
// same. A tab left in would start a new column wherever the text lands in tab-separated output.
std::string blanks_for_tabs(std::string text) {
  for (char& c : text)
    if (c == '\t') c = ' ';
  return text;
}

// The electrical potential of the solution in use (V).
double solution_potential(Kestrim& e) {
  // The entity in use is preferred; only when no entity is set is the solution looked up by its
  // number. A number without a stored solution gives 0.0 rather than an error.
  if (e.use.solution.entity != nullptr) return e.use.solution.entity->potential;
  auto found = e.entities.solutions.find(e.use.solution.n_user);
  return found == e.entities.solutions.end() ? 0.0 : found->second.potential;
}

// SIM_TIME (total false) and TOTAL_TIME (total true): with kinetics the
// simulation's start time plus the kinetic time of the interval (during an
// integration the time of the point whose rates are evaluated, afterwards
// the end of the step), so that a rate that depends on the elapsed time
// sees it advance; the start time already holds the initial time of a
// TRANSPORT or ADVECTION run, so both functions give that sum. Without
// kinetics, in transport and advection, the shifts or steps times their
// time step, and TOTAL_TIME counts from the initial total time.
double simulation_time(const Kestrim& e, bool total) {
  // This test has to come first: a transport or advection run with kinetics must not reach the
  // shift arithmetic below, which moves only in whole steps.
  if (e.use.kinetics.in_use) return e.run.simulation_time + e.kinetic_state.interval_end_time;
  // Only TOTAL_TIME gets the offset. With an initial total time of 1000, transport step 3 and a
  // time step of 3600, SIM_TIME gives 10800 and TOTAL_TIME 11800.
  const double start = total ? e.run.initial_total_time : 0.0;
  if (e.run.run_state == RS_TRANSPORT) return start + e.run.transport_step * e.transport.time_step;
  if (e.run.run_state == RS_ADVECTION) {
    const double step = e.run.advection_step;
    if (total) return start + step * e.advection.time_step;
    // Without a time step, SIM_TIME falls back to the bare shift number, so shift 3 gives 3.
    // TOTAL_TIME has no such fallback: it returned above and stays at the initial total time.
    return e.advection.time_step != 0.0 ? step * e.advection.time_step : step;
  }
  // In other run states without kinetics no time passes, and the initial total time is left out
  // here even for TOTAL_TIME.
  return 0.0;
}

}  // namespace

// Reads one string factor at the cursor and expects no parentheses of its own, unlike the cases
// that take several arguments and match their parentheses with expect_token.
std::string KBasic::name_argument() { return string_factor(); }

// Takes the next token as a variable to be filled, not as an expression to be evaluated, and moves
// the cursor past it. The caller gets a pointer to the program's own variable, so writing through
// it is what the BASIC program sees. The detail text goes into the syntax error.
BasicVariable* KBasic::result_variable(bool want_string, const std::string& detail) {
  // The kind is tested first because variable is read only from a name token. A text variable
  // where a number is wanted, or the reverse, is refused as well. The lines below rely on
  // syntax_error not returning.
  if (cursor_.token->kind != basic_name || cursor_.token->variable->is_string != want_string)
    syntax_error(detail);
  BasicVariable* variable = cursor_.token->variable;
  ++cursor_.token;
  return variable;
}

// Makes the variable a one-dimensional array whose rows start at subscript 1, with an unused 0 at
// subscript 0. The values 5, 6, 7 are stored as 0, 5, 6, 7 with an extent of 4; an empty list
// still leaves one element and an extent of 1.
void KBasic::fill_number_array(BasicVariable& variable, const std::vector<double>& values) {
  clear_variable(variable);
  variable.numbers.assign(values.size() + 1, 0.0);
  std::copy(values.begin(), values.end(), variable.numbers.begin() + 1);
  variable.dimension_count = 1;
  // The extent counts the elements including subscript 0, so it must equal the size of the
  // storage; the highest valid subscript is one less.
  variable.extents[0] = static_cast<int>(values.size() + 1);
}

// Same layout as fill_number_array, with an empty string at subscript 0, so that one subscript
// picks matching entries from a name array and an amount array filled from the same rows.
void KBasic::fill_text_array(BasicVariable& variable, const std::vector<std::string>& values) {
  clear_variable(variable);
  variable.texts.assign(values.size() + 1, std::string());
  std::copy(values.begin(), values.end(), variable.texts.begin() + 1);
  variable.dimension_count = 1;
  variable.extents[0] = static_cast<int>(values.size() + 1);
}

// Parses a parenthesised list of one or two strings. The return value tells whether the second was
// written, which the string itself cannot: an omitted name and a name given as an empty string
// both leave second empty.
bool KBasic::name_and_optional_name(std::string& first, std::string& second) {
  expect_token(basic_lparen);
  first = string_factor();
  second.clear();
  const bool given = cursor_.token->kind == basic_comma;
  if (given) {
    ++cursor_.token;
    second = string_factor();
  }
  expect_token(basic_rparen);
  return given;
}

// SYS: the total of a kind of the system, and with result variables its
// rows' names, types and amounts.
BasicValue KBasic::system_function() {
  expect_token(basic_lparen);
  const std::string kind = string_factor();
  // These four pointers are set together or not at all, so the later test of count alone stands
  // for all of them.
  BasicVariable* count = nullptr;
  BasicVariable* names = nullptr;
  BasicVariable* types = nullptr;
  BasicVariable* moles = nullptr;
  // Stays 0 when the last argument is omitted; a nonzero value of either sign is passed to the
  // engine as true.
  long sort = 0;
  // The first comma commits the call to all four result variables, in this order. Only the sort
  // argument after them is optional.
  if (cursor_.token->kind == basic_comma) {
    ++cursor_.token;
    count = result_variable(false, ": can`t find variable");
    expect_token(basic_comma);
    names = result_variable(true, ": can`t find name of species");
    expect_token(basic_comma);
    types = result_variable(true, ": can`t find type of species");
    expect_token(basic_comma);
    moles = result_variable(false, ": can`t find moles of species");
    if (cursor_.token->kind == basic_comma) {
      ++cursor_.token;
      sort = integer_expression();
    }
  }
  // The whole argument list is parsed before the engine is asked, so a syntax error stops the call
  // before a result variable has been changed.
  expect_token(basic_rparen);

  int n = 0;
  std::vector<std::string> name_list;
  std::vector<std::string> type_list;
  std::vector<double> amounts;
  // The total is computed with or without result variables; in the short form the row lists are
  // filled too and then dropped.
  const double total =
      engine_.system_total(kind.c_str(), n, name_list, type_list, amounts, sort != 0);
  if (count != nullptr) {
    clear_variable(*count);
    count->number = n;
    // The engine's lists hold an empty entry 0 before the rows.
    fill_text_array(*names, {name_list.begin() + 1, name_list.end()});
    fill_text_array(*types, {type_list.begin() + 1, type_list.end()});
    fill_number_array(*moles, {amounts.begin() + 1, amounts.end()});
  }
  return BasicValue::of(total);
}

// EDL_SPECIES: the species of a surface's diffuse layer with their moles,
// the surface's area and the layer's thickness.
BasicValue KBasic::edl_species_function() {
  // Unlike SYS, this function has no short form: after the surface name all five result variables
  // must be given, in the order count, names, moles, area, thickness.
  expect_token(basic_lparen);
  const std::string surface = string_factor();
  expect_token(basic_comma);
  BasicVariable* count = result_variable(false, ": Missing or wrong type count variable.");
  expect_token(basic_comma);
  BasicVariable* names = result_variable(true, ": Missing or wrong type name variable.");
  expect_token(basic_comma);
  BasicVariable* moles = result_variable(false, ": Missing or wrong type moles variable.");
  expect_token(basic_comma);
  BasicVariable* area = result_variable(false, ": Missing or wrong type area varaiable.");
  expect_token(basic_comma);
  BasicVariable* thickness = result_variable(false, ": Missing or wrong type thickness variable.");
  expect_token(basic_rparen);

  int n = 0;
  std::vector<std::string> name_list;
  std::vector<double> amounts;
  double area_value = 0.0;
  double thickness_value = 0.0;
  const double total = engine_.list_edl_species(surface.c_str(), n, name_list, amounts,
                                                area_value, thickness_value);
  // The scalar results are cleared here before they are set; the two array helpers do their own
  // clearing.
  clear_variable(*count);
  count->number = n;
  // As in SYS, the first entry of each list is skipped, so row 1 of the engine's list becomes
  // subscript 1 in BASIC. Both lists must therefore hold at least that leading entry.
  fill_text_array(*names, {name_list.begin() + 1, name_list.end()});
  fill_number_array(*moles, {amounts.begin() + 1, amounts.end()});
  clear_variable(*area);
  area->number = area_value;
  clear_variable(*thickness);
  thickness->number = thickness_value;
  return BasicValue::of(total);
}

// KINETICS_FORMULA, PHASE_FORMULA and SPECIES_FORMULA: the formula text,
// and with result variables its elements and coefficients.
BasicValue KBasic::formula_function(int kind) {
  expect_token(basic_lparen);
  const std::string name = string_factor();
  // The two species forms must be given their result variables; the kinetics and phase forms may
  // stop after the name.
  const bool variables_required =
      kind == basic_species_formula || kind == basic_species_formula_dollar;
  BasicVariable* count = nullptr;
  BasicVariable* elements = nullptr;
  BasicVariable* coefficients = nullptr;
  // With required variables the block is entered whatever the next token is, so that a missing
  // comma is reported by expect_token instead of being taken as the short form.
  if (variables_required || cursor_.token->kind == basic_comma) {
    expect_token(basic_comma);
    count = result_variable(false, ": Cannot find count variable");
    expect_token(basic_comma);
    elements = result_variable(true, ": Cannot find element string variable");
    expect_token(basic_comma);
    coefficients = result_variable(false, ": Cannot find coefficient variable");
  }
  expect_token(basic_rparen);

  cxxNameCoef composition;
  std::string text;
  // The engine call returns the text and fills composition on the side. The last branch takes the
  // remaining kinds, the two species ones, so a new formula kind needs its own test before it.
  if (kind == basic_kinetics_formula)
    text = engine_.kinetics_formula(name.c_str(), composition);
  else if (kind == basic_phase_formula || kind == basic_phase_formula_dollar)
    text = engine_.phase_formula(name.c_str(), composition);
  else
    text = engine_.species_formula(name.c_str(), composition);

  // Without result variables the composition is dropped and only the text is returned.
  if (count != nullptr) {
    std::vector<std::string> names;
    std::vector<double> values;
    // Name and coefficient are appended in the same pass, so subscript i of both BASIC arrays
    // belongs to the same element. The rows follow the iteration order of the composition.
    for (const auto& [element, coef] : composition) {
      names.push_back(element);
      values.push_back(coef);
    }
    clear_variable(*count);
    count->number = static_cast<double>(names.size());
    fill_text_array(*elements, names);
    fill_number_array(*coefficients, values);
  }
  return BasicValue::of(std::move(text));
}

// Evaluates one engine function, chosen by its token kind. The cursor must already stand after the
// function's name: each case reads only its own arguments, and cases without arguments leave the
// cursor where it is. The result is a number or a text, depending on the case.
BasicValue KBasic::engine_function(int kind) {
  Kestrim& e = engine_;
  // The double parameter converts integer values, such as iteration or step counts, before
  // BasicValue::of is called, so they all become BASIC numbers in the same way.
  auto number = [](double x) { return BasicValue::of(x); };
  switch (kind) {
    // One name.
    case basic_act: return number(e.basic_species_activity(name_argument().c_str()));
    // In these one-name cases name_argument returns a temporary string. It lives until the end of
    // the full expression, so the pointer from c_str holds during the engine call but must not be
    // kept beyond it.
    case basic_gamma: return number(e.basic_species_gamma(name_argument().c_str()));
    case basic_vm: return number(e.basic_species_vm(name_argument().c_str()));
    case basic_la: return number(e.calc_la(name_argument().c_str()));
    case basic_lm: return number(e.species_log_molality(name_argument().c_str()));
    case basic_lg: return number(e.species_log_gamma(name_argument().c_str()));
    // Three spellings of one function; they share a single engine call.
    case basic_totmol:
    case basic_totmole:
    case basic_totmoles: return number(e.calc_total_moles(name_argument().c_str()));
    case basic_tot: return number(e.calc_total(name_argument().c_str()));
    case basic_mol: return number(e.calc_molality(name_argument().c_str()));
    case basic_diff_c: return number(e.species_diffusion_coef(name_argument().c_str()));
    case basic_t_sc: return number(e.species_conductance_fraction(name_argument().c_str()));
    case basic_equi: return number(e.equi_phase_moles(name_argument().c_str()));
    case basic_equi_delta: return number(e.equi_phase_delta(name_argument().c_str()));
    case basic_gas: return number(e.gas_component_moles(name_argument().c_str()));
    case basic_iso: return number(e.isotope_ratio_value(name_argument().c_str()));
    case basic_lk_named: return number(e.calc_lk_named(name_argument().c_str()));
    case basic_lk_phase: return number(e.calc_lk_phase(name_argument().c_str()));
    case basic_lk_species: return number(e.calc_lk_species(name_argument().c_str()));
    case basic_delta_h_phase: return number(e.calc_delta_h_phase(name_argument().c_str()));
    case basic_delta_h_species: return number(e.calc_delta_h_species(name_argument().c_str()));
    case basic_dh_a0: return number(e.species_dh_a0(name_argument().c_str()));
    case basic_dh_bdot: return number(e.species_dh_bdot(name_argument().c_str()));
    case basic_kin: return number(e.kinetics_moles(name_argument().c_str()));
    case basic_kin_delta: return number(e.kinetics_delta(name_argument().c_str()));
    case basic_misc1: return number(e.solid_solution_misc1(name_argument().c_str()));
    case basic_misc2: return number(e.solid_solution_misc2(name_argument().c_str()));
    case basic_s_s: return number(e.solid_solution_comp_moles(name_argument().c_str()));
    // The engine call hands back two values through its arguments; the log of the ion activity
    // product is needed only to make the call, and the index is returned.
    case basic_si: {
      double log_iap;
      double si;
      e.saturation_index(name_argument().c_str(), log_iap, si);
      return number(si);
    }
    case basic_sr: return number(e.saturation_ratio(name_argument().c_str()));
    case basic_phase_vm: return number(e.phase_molar_volume(name_argument().c_str()));
    case basic_pr_p: return number(e.phase_pr_pressure(name_argument().c_str()));
    case basic_pr_phi: return number(e.phase_pr_phi(name_argument().c_str()));
    case basic_gfw: {
      const std::string formula = name_argument();
      // Starts at 0.0, so that is the result if the engine leaves the value unset.
      double gfw = 0.0;
      e.formula_gfw_cached(formula.c_str(), gfw);
      return number(gfw);
    }

    // Other arguments.
    case basic_sum_s_s:
    case basic_sum_species:
    case basic_sum_gas:
    case basic_surf:
    case basic_edl: {
      std::string first;
      std::string second;
      // An omitted second name reaches the engine as a null pointer, a written one as its text,
      // even if that is empty. Both strings are declared outside this expression so that the
      // pointers stay valid for the calls below.
      const char* other = name_and_optional_name(first, second) ? second.c_str() : nullptr;
      if (kind == basic_sum_s_s) return number(e.sum_solid_solution(first.c_str(), other));
      if (kind == basic_sum_species) return number(e.basic_sum_species(first.c_str(), other));
      if (kind == basic_sum_gas) return number(e.sum_gas_template(first.c_str(), other));
      if (kind == basic_surf) return number(e.surface_element_moles(first.c_str(), other));
      return number(e.calc_edl_property(first.c_str(), other));
    }
    case basic_calc_value:
    // The two functions share their parsing but not their result: CALC_VALUE gives a number, while
    // the other gives a text.
    case basic_iso_unit: {
      expect_token(basic_lparen);
      std::string name = string_factor();
      expect_token(basic_rparen);
      if (kind == basic_calc_value) return number(e.basic_calc_value(name.c_str()));
      // Only the isotope lookup gets the name with its surrounding blanks removed; the calculated
      // value above is looked up by the name as written.
      trim_string(name);
      return BasicValue::of(e.isotope_ratio_units(name.c_str()));
    }
    // This call changes the engine's state as well as returning a number: the second argument is
    // handed over as the species' diffusion coefficient.
    case basic_setdiff_c: {
      expect_token(basic_lparen);
      const std::string name = string_factor();
      expect_token(basic_comma);
      const double value = numeric_expression();
      expect_token(basic_rparen);
      return number(e.set_species_diffusion_coef(name.c_str(), value));
    }
    case basic_sa_declercq: {
      double values[6];
      expect_token(basic_lparen);
      // The six values are read into an array first because C++ does not fix the order in which
      // call arguments are evaluated. Parsing them inside the call could move the cursor through
      // them in the wrong order.
      for (int i = 0; i < 6; ++i) {
        if (i > 0) expect_token(basic_comma);
        values[i] = numeric_factor();
      }
      expect_token(basic_rparen);
      return number(e.surface_area_declercq(values[0], values[1], values[2], values[3], values[4],
                                            values[5]));
    }
    case basic_callback: {
      expect_token(basic_lparen);
      // Read into locals one by one for the same reason: each read advances the cursor, so the
      // order of the statements is the order of the arguments.
      const double x1 = numeric_factor();
      expect_token(basic_comma);
      const double x2 = numeric_factor();
      expect_token(basic_comma);
      const std::string name = string_expression();
      expect_token(basic_rparen);
      return number(e.basic_host_callback(x1, x2, name.c_str()));
    }
    case basic_add_heading: {
      expect_token(basic_lparen);
      std::string heading = string_expression();
      expect_token(basic_rparen);
      // This test comes after the parsing, so the cursor has passed the argument even when there
      // is no current punch definition to take the heading. The 0 then tells the program that
      // nothing was added.
      if (e.current_user_punch == nullptr) return number(0.0);
      e.current_user_punch->headings.push_back(std::move(heading));
      // Returns the number of headings after the addition: with three present, the new one gives
      // 4. A successful call therefore never returns 0.
      return number(static_cast<double>(e.current_user_punch->headings.size()));
    }

    // Result variables.
    case basic_sys: return system_function();
    case basic_edl_species: return edl_species_function();
    case basic_eq_frac: {
      expect_token(basic_lparen);
      const std::string name = string_factor();
      expect_token(basic_comma);
      BasicVariable* equivalents = result_variable(false, ": Cannot find equivalents variable");
      expect_token(basic_comma);
      BasicVariable* element = result_variable(true, ": Cannot find element string variable");
      expect_token(basic_rparen);
      // The engine fills these locals, and the BASIC variables are written only after the call has
      // returned. The fraction is the function's value; the equivalents and the element name go
      // out through the variables.
      double eq = 0.0;
      std::string element_name;
      const double fraction = e.species_equiv_fraction(name.c_str(), eq, element_name);
      clear_variable(*equivalents);
      equivalents->number = eq;
      clear_variable(*element);
      element->text = element_name;
      return number(fraction);
    }
    case basic_kinetics_formula:
    case basic_phase_formula:
    case basic_phase_formula_dollar:
    case basic_species_formula:
    case basic_species_formula_dollar: return formula_function(kind);
    case basic_list_s_s: {
      expect_token(basic_lparen);
      const std::string name = string_factor();
      // Missing commas between the arguments are reported with this text instead of the general
      // message of expect_token, so the user learns how many arguments are needed.
      const char* too_few = ": Expected 4 arguments for list_s_s";
      if (cursor_.token->kind != basic_comma) syntax_error(too_few);
      ++cursor_.token;
      BasicVariable* count = result_variable(false, ": Cannot find count variable");
      if (cursor_.token->kind != basic_comma) syntax_error(too_few);
      ++cursor_.token;
      BasicVariable* components = result_variable(true, ": Cannot find component string variable");
      if (cursor_.token->kind != basic_comma) syntax_error(too_few);
      ++cursor_.token;
      BasicVariable* moles = result_variable(false, ": Cannot find moles of component variable");
      expect_token(basic_rparen);
      cxxNameCoef composition;
      const double sum = e.list_solid_solution(name.c_str(), composition);
      std::vector<std::string> names;
      std::vector<double> values;
      // The rows come out in the order sorted_by_value gives, not in the order of the composition
      // itself. Names and amounts are appended together, so equal subscripts belong to the same
      // component.
      for (const auto& [component, amount] : composition.sorted_by_value()) {
        names.push_back(component);
        values.push_back(amount);
      }
      clear_variable(*count);
      // The count equals the highest filled subscript of both arrays, so a BASIC loop from 1 to
      // count visits each component once; it is 0 when the list is empty.
      count->number = static_cast<double>(names.size());
      fill_text_array(*components, names);
      fill_number_array(*moles, values);
      return number(sum);
    }

    // Values of the engine.
    case basic_tc: return number(e.model.temperature_c);
    case basic_tk: return number(e.model.temperature_c + zero_celsius_kelvin);
    case basic_pressure: return number(e.model.pressure_atm);
    case basic_mu: return number(e.model.ionic_strength);
    // The stored total belongs to the whole solution and is divided by its mass of water: 0.004 in
    // 2 kg gives 0.002 per kg.
    case basic_alk: return number(e.results.total_alkalinity / e.results.mass_water_aq);
    case basic_charge_balance: return number(e.results.charge_balance);
    case basic_percent_error:
      // The sign of the charge balance is kept: a balance of -0.001 against 0.02 equivalents of
      // ions gives -5 percent.
      return number(100.0 * e.results.charge_balance / e.results.total_ion_equivalents);
    case basic_rho: return number(e.calc_density());
    case basic_soln_vol: return number(e.basic_solution_volume());
    case basic_sc: return number(e.basic_conductance());
    case basic_viscos: return number(e.water.solution_viscosity);
    case basic_viscos_0: return number(e.water.water_viscosity);
    case basic_gas_p: return number(e.gas_phase_pressure());
    case basic_gas_vm: return number(e.gas_phase_molar_volume());
    case basic_pot_v: return number(solution_potential(e));
    case basic_aphi: return number(e.water.pitzer_aphi);
    case basic_osmotic:
      // The stored coefficient counts only when the activity model in force provides one;
      // otherwise 0.0 is returned instead of a value that does not belong to this model.
      return number(e.activity_steps().has_osmotic_coefficient ? e.results.osmotic_coefficient
                                                                : 0.0);
    // The reaction amount is reported only in reaction, advection and transport runs; in other
    // states the function gives 0.0, whatever the step still holds.
    case basic_rxn:
      return number(e.run.run_state == RS_REACTION || e.run.run_state == RS_ADVECTION ||
                            e.run.run_state == RS_TRANSPORT
                        ? e.step.reaction_amount
                        : 0.0);
    case basic_m: return number(e.basic.rate_m);
    case basic_m0: return number(e.basic.rate_m0);
    case basic_time: return number(e.basic.rate_time);
    case basic_kin_time: return number(e.basic.interval_length);
    case basic_parm: {
      const long i = integer_factor();
      const auto& parms = e.basic.rate_parms;
      // BASIC counts parameters from 1, so PARM(1) reads element 0. The test for i < 1 is needed
      // for 0 itself, which would pass the size test and then wrap to a huge index after the
      // subtraction. The read below relies on raise_message not returning.
      if (i < 1 || static_cast<std::size_t>(i) > parms.size())
        raise_message("Parameter subscript out of range.");
      return number(parms[static_cast<std::size_t>(i - 1)]);
    }
    case basic_iterations: return number(e.iteration_state.iterations);
    case basic_sim_no: return number(e.run.simulation);
    case basic_cell_no: return number(e.cell_number());
    // The counter depends on the kind of run: reaction step, advection shift or transport shift.
    // Other states have no step and give 0.
    case basic_step_no:
      if (e.run.run_state == RS_REACTION) return number(e.run.reaction_step);
      if (e.run.run_state == RS_ADVECTION) return number(e.run.advection_step);
      if (e.run.run_state == RS_TRANSPORT) return number(e.run.transport_step);
      return number(0.0);
    case basic_sim_time: return number(simulation_time(e, false));
    case basic_total_time: return number(simulation_time(e, true));
    case basic_dist:
      // Advection cells have no stored length here, so the cell number serves as the distance;
      // only transport returns the distance of the cell's centre.
      if (e.run.run_state == RS_ADVECTION) return number(e.run.current_cell);
      if (e.run.run_state == RS_TRANSPORT) {
        const auto& cells = e.transport.transport_cells;
        const int n = e.run.current_cell;
        // A cell number outside the transport cells gives 0.0. The sign is tested before the cast,
        // since a negative number would turn into a very large unsigned one.
        return number(n >= 0 && static_cast<std::size_t>(n) < cells.size() ? cells[n].centre_distance
                                                                             : 0.0);
      }
      return number(0.0);
    case basic_get_por: {
      // The engine answers with a null pointer when it has no cell for this number, and the
      // porosity is then reported as 0.0.
      const transport_cell* cell = e.porosity_cell(integer_factor());
      return number(cell != nullptr ? cell->porosity : 0.0);
    }
    case basic_current_a: return number(e.transport_work.column_current_ampere);
    case basic_debye_length: {
      // The first 1000 turns the gas constant from kJ to J, the second turns the ionic strength
      // from per litre to per cubic metre, so the root is in metres. They cancel in value but keep
      // the units readable. With a dielectric constant of 78.4, 298.15 K and an ionic strength of
      // 0.1, the radicand is about 9.2e-19 and the length about 9.6e-10 m.
      const double radicand = e.model.water_dielectric * vacuum_permittivity_f_per_m *
                              gas_constant_kj_per_mol_k * 1000.0 * e.model.temperature_k /
                              (e.model.ionic_strength * two_faraday_squared_c2_per_mol2 * 1000.0);
      return number(std::sqrt(radicand));
    }
    case basic_eps_r: return number(e.model.water_dielectric);
    case basic_rho_0: return number(e.logk.water_density);
    case basic_kappa: return number(e.water.water_compressibility);
    case basic_dh_a:
      // With the LLNL model in force the A and B parameters come from the solver, so that BASIC
      // sees the values of that model and not those computed for water. The choice here and for B
      // must stay the same, or the pair would mix two models.
      return number(e.llnl_model_in_force() ? e.solver.llnl_a : e.water.dh_a);
    case basic_dh_b:
      return number(e.llnl_model_in_force() ? e.solver.llnl_b : e.water.dh_b);
    case basic_dh_av: return number(e.water.dh_av);
    case basic_qbrn: return number(e.water.born_q);
    case basic_mcd_jtot:
    case basic_mcd_jconc: {
      const std::string name = name_argument();
      // The last argument selects the quantity: 1 for MCD_JTOT, 2 for MCD_JCONC.
      return number(e.get_cell_species_diffusion(name.c_str(), kind == basic_mcd_jtot ? 1 : 2));
    }
    case basic_description: {
      const int state = e.run.run_state;
      // The order of the tests sets the precedence: in advection and transport the cell number
      // wins even if a mix is in use, and a mix is named only in a reaction.
      if (state == RS_ADVECTION || state == RS_TRANSPORT)
        return BasicValue::of("Cell " + std::to_string(e.run.current_cell));
      if (state == RS_REACTION && e.use.mix.in_use)
        return BasicValue::of("Mix " + std::to_string(e.use.mix.n_user));
      // In a reaction the solution of the number in use; otherwise the
      // solution being calculated.
      const cxxSolution* solution = e.use.solution.entity;
      if (state == RS_REACTION) {
        auto found = e.entities.solutions.find(e.use.solution.n_user);
        // The lookup replaces the entity in use even when it fails, so a reaction whose solution
        // number is not stored gives "Unknown" and not the description of another solution.
        solution = found == e.entities.solutions.end() ? nullptr : &found->second;
      }
      if (solution == nullptr) return BasicValue::of(std::string("Unknown"));
      return BasicValue::of(blanks_for_tabs(solution->description));
    }
    case basic_title: {
      const std::string& title = e.read.last_title;
      // An empty title is returned as a single blank, so the program never gets an empty string
      // from this function.
      return BasicValue::of(title.empty() ? std::string(" ") : blanks_for_tabs(title));
    }
    case basic_cell_pore_volume:
    case basic_porevolume:
    case basic_cell_porosity:
    case basic_cell_saturation:
    case basic_cell_volume:
    case basic_transport_cell_no:
    case basic_velocity_x:
    case basic_velocity_y:
    case basic_velocity_z: {
      // The table is indexed by the distance of the token kind from basic_cell_pore_volume, so the
      // nine kinds must have consecutive values in exactly this order. The porosity token, at
      // distance 2, picks "cell_porosity"; the first two entries are equal because two tokens ask
      // for the same value. A token inserted between them in the enumeration would make the host
      // receive the wrong name.
      static const char* const names[] = {
          "cell_pore_volume", "cell_pore_volume", "cell_porosity",
          "cell_saturation",  "cell_volume",      "transport_cell_no",
          "velocity_x",       "velocity_y",       "velocity_z"};
      // The host callback takes two numbers and a name; for these functions both numbers are the
      // current cell.
      const double cell = e.cell_number();
      return number(e.basic_host_callback(cell, cell, names[kind - basic_cell_pore_volume]));
    }

    // Reached by a token kind that no case above handles. No return follows, so syntax_error must
    // leave the function by itself; a new engine function needs its own case here.
    default: syntax_error(": missing \" or (");
  }
}

}  // namespace kestrim
