// Engine operations behind the BASIC functions that read the solution of the
// last calculation (molalities, totals, diffusion coefficients), the
// equilibrium phases and the gas phase in use, isotope ratios and calculated
// values.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/model_records.h"
#include "engine/base/text_utils.h"
#include "engine/basic/KBasic.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The total of the master species of a name (read with "(+" as "("): a
// primary master with valence states sums its valence states, which follow
// it in the sorted master list; any other master gives its own total.
// found is false when no master has the name.
double master_total(Kestrim& engine, const char* name, bool& found) {
  std::string text = name;
  replace_all(text, "(+", "(");
  const master_record* master = engine.find_master_sorted(text.c_str());
  found = master != nullptr;
  if (master == nullptr) return 0.0;
  if (master->is_primary == 0 || master->species == nullptr ||
      master->species->secondary_master == nullptr)
    return engine.values_of(master).total;
  bool has_states;
  return engine.valence_state_total(*master, has_states);
}

// Moles of a name of TOT and TOTMOL: total H or O, a master species' total,
// or the charge balance (eq) for "charge". water is set for "water", whose
// amount each function gives in its own unit.
double named_total(Kestrim& engine, const char* name, bool& water) {
  water = false;
  if (std::strcmp(name, "H") == 0) return engine.results.total_hydrogen;
  if (std::strcmp(name, "O") == 0) return engine.results.total_oxygen;
  bool found;
  const double total = master_total(engine, name, found);
  if (found) return total;
  if (compare_nocase(name, "water") == 0) {
    water = true;
    return 0.0;
  }
  return compare_nocase(name, "charge") == 0 ? engine.results.charge_balance : 0.0;
}

unknown_record* pure_phase_unknown_named(Kestrim& engine, const char* name) {
  for (long long i = 0; i < engine.model.unknown_count; ++i) {
    unknown_record* unknown = engine.model.unknown_list[i].get();
    if (unknown->kind == UT_PURE_PHASE && unknown->label != nullptr &&
        compare_nocase(unknown->label, name) == 0)
      return unknown;
  }
  return nullptr;
}

cxxPPassemblageComp* pp_component_named(cxxPPassemblage& assemblage, const char* name) {
  for (auto& [key, component] : assemblage.pp_assemblage_comps)
    if (compare_nocase(key.c_str(), name) == 0) return &component;
  return nullptr;
}

// The isotope ratio of a name: blanks read as "_"; failing that, the name
// without brackets as "R(name)". Only ratios calculated for this result
// count.
const isotope_ratio* find_ratio(const Kestrim& engine, const char* name) {
  std::string text = name;
  for (char& c : text)
    if (c == ' ') c = '_';
  auto search = [&engine](const std::string& wanted) -> const isotope_ratio* {
    for (const auto& ratio : engine.isotopes.isotope_ratios)
      if (engine.values_of(*ratio).value != isotope_not_calculated && ratio->ratio_name != nullptr &&
          wanted == ratio->ratio_name)
        return ratio.get();
    return nullptr;
  };
  if (const isotope_ratio* found = search(text)) return found;
  std::string bare;
  for (char c : text)
    if (c != '[' && c != ']') bare += c;
  return search("R(" + bare + ")");
}

// Marks a calculated value as being evaluated until the evaluation ends,
// also when it ends by a stop.
class EvaluationScope {
 public:
  EvaluationScope(std::vector<const calculate_value*>& stack, const calculate_value& value)
      : stack_(stack) {
    stack_.push_back(&value);
  }
  ~EvaluationScope() { stack_.pop_back(); }
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;

 private:
  std::vector<const calculate_value*>& stack_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Solution.

double Kestrim::valence_state_total(const master_record& primary, bool& has_states) {
  has_states = false;
  double sum = 0.0;
  const auto& table = tables.master_table;
  if (primary.element == nullptr) return 0.0;
  // The primary master among the masters of its name in the sorted list, a
  // search by name rather than a walk through the whole table.
  const char* name = primary.element->name;
  auto at = table.begin() + static_cast<std::ptrdiff_t>(first_sorted_master(name));
  while (at != table.end() && at->get() != &primary &&
         compare_nocase((*at)->element->name, name) == 0)
    ++at;
  if (at == table.end() || at->get() != &primary) return 0.0;
  // The valence states follow their primary master in the sorted list.
  for (++at; at != table.end(); ++at) {
    const master_record& state = **at;
    if (state.element == nullptr || state.element->primary_master != &primary) break;
    has_states = true;
    sum += values_of(state).total;
  }
  return sum;
}

double Kestrim::calc_molality(const char* name) {
  const species_record* species = find_species(name);
  if (species == nullptr || values_of(species).in_model == 0 || species == tables.electron_species)
    return 1e-99;
  return values_of(species).moles / results.mass_water_aq;
}

double Kestrim::calc_total_moles(const char* name) {
  bool water;
  const double moles = named_total(*this, name, water);
  return water ? results.mass_water_aq / tables.water_gfw : moles;
}

double Kestrim::calc_total(const char* name) {
  bool water;
  const double moles = named_total(*this, name, water);
  return water ? results.mass_water_aq : moles / results.mass_water_aq;
}

double Kestrim::species_diffusion_coef(const char* name) {
  const species_record* species = find_species(name);
  if (species == nullptr) return 0.0;
  return dw_at_temperature(species->dw_terms[0], *species, model.temperature_k) *
         (reference_viscosity_mpa_s / water.solution_viscosity) * model.temperature_k /
         reference_kelvin;
}

double Kestrim::set_species_diffusion_coef(const char* name, double value) {
  species_record* species = species_to_define(name);
  if (species == nullptr) return 0.0;
  species->dw_terms[0] = value;
  return species_diffusion_coef(name);
}

double Kestrim::species_conductance_fraction(const char* name) {
  const species_record* species = find_species(name);
  if (species == nullptr) return -999.99;
  if (species->charge == 0.0) return 0.0;
  const double conductance = basic_conductance();
  if (conductance == 0.0) return 0.0;
  // F^2 / (R T) at 25 C turns the species' term of the conductance sum into
  // its conductance.
  return values_of(species).conductance_term * 1e7 * faraday_c_per_mol * faraday_c_per_mol /
         (gas_constant_j_per_mol_k * reference_kelvin) *
         (reference_viscosity_mpa_s / water.water_viscosity) / conductance;
}

// ---------------------------------------------------------------------------
// Equilibrium phases and the gas phase in use.

cxxPPassemblage* Kestrim::pp_assemblage_in_use() {
  if (!use.pp_assemblage.in_use) return nullptr;
  if (use.pp_assemblage.entity != nullptr) return use.pp_assemblage.entity;
  auto found = entities.pp_assemblages.find(use.pp_assemblage.n_user);
  return found == entities.pp_assemblages.end() ? nullptr : &found->second;
}

double Kestrim::equi_phase_moles(const char* name) {
  cxxPPassemblage* assemblage = pp_assemblage_in_use();
  if (assemblage == nullptr) return 0.0;
  if (unknown_record* unknown = pure_phase_unknown_named(*this, name)) {
    if (unknown->total < 0.0) unknown->total = 0.0;
    return unknown->total;
  }
  const cxxPPassemblageComp* component = pp_component_named(*assemblage, name);
  return component != nullptr ? component->moles : 0.0;
}

double Kestrim::equi_phase_delta(const char* name) {
  cxxPPassemblage* assemblage = pp_assemblage_in_use();
  if (assemblage == nullptr) return 0.0;
  const bool transport = run.run_state == RS_TRANSPORT;
  const unknown_record* unknown = pure_phase_unknown_named(*this, name);
  const cxxPPassemblageComp* component =
      unknown != nullptr && unknown->pp_component != nullptr ? unknown->pp_component
                                                             : pp_component_named(*assemblage, name);
  if (component == nullptr) return 0.0;
  if (unknown != nullptr)
    return transport ? unknown->total - component->initial_moles
                     : unknown->total - component->moles - component->delta;
  return transport ? component->moles - component->initial_moles : 0.0;
}

double Kestrim::gas_component_moles(const char* name) {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return 0.0;
  for (const cxxGasComp& component : gas_phase->gas_comps) {
    if (compare_nocase(component.phase_name.c_str(), name) != 0) continue;
    const phase_record* phase = find_phase(component.phase_name);
    if (phase != nullptr) return values_of(phase).moles;
  }
  return 0.0;
}

double Kestrim::gas_phase_pressure() {
  const cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return 0.0;
  if (gas_phase->type == cxxGasPhase::fixed_volume || !gas_phase_dissolved())
    return gas_phase->total_p;
  return 0.0;
}

double Kestrim::gas_phase_molar_volume() {
  cxxGasPhase* gas_phase = gas_phase_in_use();
  if (gas_phase == nullptr) return 0.0;
  if (gas_phase->type == cxxGasPhase::fixed_pressure) update_fixed_pressure_gas(*gas_phase);
  // An empty gas phase has no molar volume.
  if (!(gas_phase->total_moles > 0.0)) return 0.0;
  return gas_phase->volume / gas_phase->total_moles;
}

// ---------------------------------------------------------------------------
// Isotope ratios.

double Kestrim::isotope_ratio_value(const char* name) {
  const isotope_ratio* ratio = find_ratio(*this, name);
  return ratio != nullptr ? values_of(*ratio).in_units : -1000.0;
}

std::string Kestrim::isotope_ratio_units(const char* name) {
  const isotope_ratio* ratio = find_ratio(*this, name);
  const isotope_definition* isotope =
      ratio != nullptr && ratio->ratio_isotope != nullptr ? find_master_isotope(ratio->ratio_isotope)
                                                          : nullptr;
  if (isotope == nullptr || isotope->ratio_units == nullptr) return "unknown";
  return isotope->ratio_units;
}

isotope_definition* Kestrim::find_master_isotope(const char* name) const {
  for (const auto& isotope : isotopes.master_isotopes)
    if (isotope->isotope_name != nullptr && std::strcmp(isotope->isotope_name, name) == 0)
      return isotope.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Calculated values.

calculate_value* Kestrim::find_calculate_value(const char* name) const {
  std::string key = name;
  string_tolower(key);
  auto found = isotopes.calculate_value_by_name.find(key);
  return found == isotopes.calculate_value_by_name.end() ? nullptr : found->second;
}

calculate_value* Kestrim::store_calculate_value(const char* name, int replace) {
  calculate_value* value = find_calculate_value(name);
  if (value != nullptr && replace == 0) return value;
  if (value != nullptr) {
    value->program_text.clear();
    if (value->compiled_program != nullptr)
      engine_basic_execute("new; quit", value->compiled_program);
    value->compiled_program.reset();
    value->needs_compile = 1;
    isotope_results.calculated_values.erase(value);
    return value;
  }
  auto record = std::make_unique<calculate_value>();
  record->value_name = string_intern(name);
  std::string key = name;
  string_tolower(key);
  value = record.get();
  isotopes.calculate_values.push_back(std::move(record));
  isotopes.calculate_value_by_name[key] = value;
  return value;
}

double Kestrim::evaluate_calculated_value(calculate_value& value) {
  if (const IsotopeResults::calculated& known = values_of(value); known.is_calculated != 0)
    return known.result;
  const std::string name = value.value_name != nullptr ? value.value_name : "";
  for (const calculate_value* running : basic.values_in_progress)
    if (running == &value) report_error_and_stop("circular CALC_VALUE " + name + ".");
  // Each value evaluated inside another takes an interpreter and its
  // program's frames on the stack.
  if (basic.values_in_progress.size() >= max_calculated_value_depth)
    report_error_and_stop("CALC_VALUE " + name + " nested inside more than " +
                          std::to_string(max_calculated_value_depth) + " calculated values.");
  EvaluationScope scope(basic.values_in_progress, value);

  // The program runs on an interpreter of its own, so that the program that
  // asked for the value can go on on the engine's interpreter; its SAVE
  // value is put back afterwards.
  const double caller_save = basic.save_value;
  const bool caller_saved = basic.saved;
  // Not a line of the rate that may have asked for the value.
  const std::string* const caller_rate = basic.running_rate;
  basic.running_rate = nullptr;
  KBasic interpreter(*this, io);
  basic.save_value = std::numeric_limits<double>::quiet_NaN();
  if (value.needs_compile != 0 || value.compiled_program == nullptr) {
    value.compiled_program.reset(new BasicProgram());
    if (interpreter.compile(value.program_text, *value.compiled_program, true) != 0)
      report_error_and_stop(program_failure("CALCULATE_VALUES " + name, &interpreter));
    value.needs_compile = 0;
  }
  if (interpreter.run("run", *value.compiled_program, true) != 0)
    report_error_and_stop(program_failure("CALCULATE_VALUES " + name, &interpreter));
  const double saved = basic.save_value;
  basic.save_value = caller_save;
  basic.saved = caller_saved;
  basic.running_rate = caller_rate;
  if (std::isnan(saved)) report_error_and_stop("Calculated value not SAVEed for " + name + ".");
  IsotopeResults::calculated& result = values_of(value);
  result.result = saved;
  result.is_calculated = 1;
  return result.result;
}

double Kestrim::basic_calc_value(const char* name) {
  calculate_value* value = find_calculate_value(name);
  if (value == nullptr) {
    report_warning(std::string("CALC_VALUE Basic function, ") + name + " not found.");
    return isotope_not_calculated;
  }
  // Worked out once per result: every equilibrium makes all values due again.
  return evaluate_calculated_value(*value);
}

}  // namespace kestrim
