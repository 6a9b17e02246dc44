// The totals of a calculation step: the solution or mix in use, the
// reaction, kinetics and the reactants in use summed into master-species
// totals, total hydrogen, total oxygen, charge balance and mass of water,
// with the intensive values of the water and starting log activities. The
// step ends by storing its solution, exchanger and surface under number -1
// and by limiting how much of each phase may precipitate.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Amount to which a reactant dissolves an element that the water lacks.
constexpr double seed_moles = 1e-10;

// Run states in which the zero-mass warnings are not written.
bool quiet_zero_mass(int run_state) { return run_state >= RS_ADVECTION; }

}  // namespace

// Routes moles by the species of the master: that of the hydrogen ion feeds total_hydrogen, that
// of water feeds total_oxygen, and any other raises the master's own total. With 0.001 mol of CaO,
// Ca gets 0.001 in its total and the oxygen goes to step.total_oxygen. A null master is ignored,
// so callers may pass an element's primary master untested.
void Kestrim::add_to_step_total(const master_record* master, double moles) {
  if (master == nullptr) return;
  if (master->species == tables.hydrogen_ion_species)
    step.total_hydrogen += moles;
  else if (master->species == tables.water_species)
    step.total_oxygen += moles;
  else
    values_of(master).total += moles;
}

// Has to run before anything is added, because the add functions accumulate with += and would
// otherwise build on the values of the previous step. step.reaction_amount is not reset here;
// setup_step_totals does that itself.
void Kestrim::zero_reaction_totals() {
  model.temperature_c = 0.0;
  model.pressure_atm = 0.0;
  step.potential = 0.0;
  step.ph = 0.0;
  step.pe = 0.0;
  model.ionic_strength = 0.0;
  model.water_activity = 0.0;
  step.density = 0.0;
  step.total_hydrogen = 0.0;
  step.total_oxygen = 0.0;
  step.charge_balance = 0.0;
  step.mass_water = 0.0;
  model.units_text = "Mol/kgw";
  for (auto& master : tables.master_table) {
    master_calculation& values = values_of(*master);
    values.total = 0.0;
    values.element_total = 0.0;
    // Log activities start from zero because add_solution_totals sums weighted contributions into
    // them, one for each solution of a mix.
    if (master->species != nullptr) values_of(master->species).log_activity = 0.0;
  }
  if (activity_steps().gammas_are_unknowns)
    for (auto& species : tables.species_table) values_of(*species).log_gamma = 0.0;
}

// Adds one solution with two factors: w weights the intensive values (temperature, pH, pe,
// activities), f scales the amounts. They differ in a mix: two solutions with fraction 1.0 each
// get f = 1 and w = 0.5, so the amounts add up while the temperature is the mean. A single
// solution uses 1.0 for both.
int Kestrim::add_solution_totals(const cxxSolution& solution, double f, double w) {
  model.temperature_c += w * solution.tc;
  step.ph += w * solution.ph;
  model.pressure_atm += w * solution.pressure;
  step.pe += w * solution.pe;
  model.ionic_strength += w * solution.mu;
  model.water_activity += w * solution.ah2o;
  step.density += w * solution.density;

  // Hydrogen and oxygen enter as whole-solution totals here, which is why the loop over the
  // element totals below adds straight to the masters and does not go through add_to_step_total.
  step.total_hydrogen += f * solution.total_h;
  step.total_oxygen += f * solution.total_o;
  step.charge_balance += f * solution.cb;
  step.mass_water += f * solution.mass_water;

  NameCursor<const master_record*> total_master(tables.solution_total_masters);
  for (const auto& [name, moles] : solution.totals) {
    // Some compilers cannot capture a structured binding in a lambda.
    const char* text = name.c_str();
    const master_record* master = total_master(name, [&] { return find_primary_master(text); });
    // An element without a primary master is reported as an input error and left out; the
    // remaining elements are still added, and the function returns 1 all the same.
    if (master == nullptr) {
      report_input_error(format_string("Undefined element in solution, %s\n", name.c_str()));
      continue;
    }
    values_of(master).total += f * moles;
  }
  NameCursor<const master_record*> activity_master(tables.solution_activity_masters);
  for (const auto& [name, log_activity] : solution.activities) {
    const char* text = name.c_str();
    // Amounts above go to the primary master, whereas an activity belongs to the master found for
    // the name itself. An unknown name is passed over silently here, unlike in the totals.
    const master_record* master = activity_master(name, [&] { return find_master_sorted(text); });
    if (master != nullptr && master->species != nullptr)
      values_of(master->species).log_activity += w * log_activity;
  }
  // Same condition as in zero_reaction_totals: the activity coefficients are cleared and summed
  // only when they are unknowns of the model, so both places have to change together.
  if (activity_steps().gammas_are_unknowns)
    for (const auto& [name, log_gamma] : solution.gammas)
      if (const species_record* species = find_species(name.c_str()))
        values_of(species).log_gamma += w * log_gamma;
  return 1;
}

void Kestrim::add_mix_totals(const cxxMix* mix) {
  if (mix == nullptr || mix->fractions.empty()) return;
  double sum = 0.0;
  double positive_sum = 0.0;
  std::size_t positive_count = 0;
  for (const auto& [number, fraction] : mix->fractions) {
    sum += fraction;
    if (fraction > 0.0) {
      positive_sum += fraction;
      ++positive_count;
    }
  }
  // Intensive values are averaged over the positive fractions only; the
  // amounts always follow the raw fraction, so a negative one subtracts.
  const bool all_positive = positive_count == mix->fractions.size();
  for (const auto& [number, fraction] : mix->fractions) {
    const cxxSolution* solution = find_numbered(entities.solutions, number);
    if (solution == nullptr) {
      input_fault(format_string("Mix solution not found, %d.", number), false);
      continue;
    }
    // A zero or negative fraction keeps weight 0. The divisions are reached only when at least one
    // fraction is positive, so neither divisor can be zero.
    double weight = 0.0;
    if (all_positive)
      weight = fraction / sum;
    else if (fraction > 0.0)
      weight = fraction / positive_sum;
    add_solution_totals(*solution, fraction, weight);
  }
}

// Rebuilds reaction.element_list, the elements in one unit of reaction, from the list of reactants
// and their coefficients. It returns 0 when some element has no master, after reporting each such
// element; the list is stored in either case, and add_reaction_totals skips what it cannot
// resolve.
int Kestrim::reaction_element_list(cxxReaction& reaction) {
  // A batch reaction takes a working copy of the reaction in use.
  const DefinitionScope definition(*this, "REACTION",
                                   reaction.n_user >= 0 ? reaction.n_user : use.reaction.n_user);
  // The element-count list is a work area shared with the gas, phase and solid-solution code.
  // Without this reset the elements of the last user would be counted as part of the reaction.
  work.element_count_used = 0;
  work.paren_depth = 0;
  for (const auto& [name, coef] : reaction.reactant_list) {
    int index = 0;
    // A reactant name is tried as a phase first and read as a chemical formula only when no phase
    // has it. A phase called by a formula-like name therefore contributes its own element list,
    // not the parsed name.
    if (const phase_record* phase = find_phase_sorted(name, index, 0)) {
      elt_count_add(phase->elements, coef);
    } else {
      const char* cursor = name.c_str();
      get_elts_in_species(cursor, coef);
    }
  }
  int all_known = 1;
  for (std::size_t i = 0; i < work.element_count_used; ++i) {
    const element_record* element = work.element_counts[i].element;
    if (element->master == nullptr) {
      input_fault(format_string("Element or phase not defined in database, %s.", element->name),
                  false);
      all_known = 0;
    }
  }
  reaction.element_list = elt_count_to_name_coef();
  return all_known;
}

// Finds the amount of reaction for step i (counted from 1), converts it to moles and adds the
// elements, scaled by x, to the step totals. The factor x affects the element totals only;
// step.reaction_amount keeps the full amount of the step.
void Kestrim::add_reaction_totals(cxxReaction* reaction, int i, double x) {
  if (reaction == nullptr) return;
  reaction_element_list(*reaction);

  // The amount of this step.
  double amount = 0.0;
  const std::vector<double>& steps = reaction->steps;
  const int count = reaction->step_count();
  if (!steps.empty()) {
    // Explicit steps {1, 2, 5} give 2 for step 2 and stay at 5 beyond the last. One amount of 3 in
    // 3 equal increments gives, at step 2, the cumulative 2 * 3 / 3 = 2 when reactions are not
    // incremental, and just the increment 1 when they are. Past the last step the cumulative form
    // stays at 3, while the incremental one adds nothing more.
    if (!reaction->equal_increments)
      amount = i <= count ? steps[static_cast<std::size_t>(i - 1)] : steps.back();
    else if (read.incremental_reactions == 0)
      amount = i <= count ? i * steps[0] / count : steps[0];
    else
      amount = i <= count ? steps[0] / count : 0.0;
  }
  // Only the first character counts, and its case matters: a lowercase m scales by 1e-3, so 5
  // becomes 0.005, while a capital M or an empty text leaves the amount in moles.
  switch (reaction->units.empty() ? '\0' : reaction->units[0]) {
    case 'm': amount *= 1e-3; break;
    case 'u': amount *= 1e-6; break;
    case 'n': amount *= 1e-9; break;
    default: break;
  }
  step.reaction_amount = amount;

  for (const auto& [name, coef] : reaction->element_list) {
    const element_record* element = find_element(name);
    if (element == nullptr || element->primary_master == nullptr) continue;
    add_to_step_total(element->primary_master, amount * coef * x);
  }
}

// A name that is not known yet is added as a new element, so the result can lack a primary master;
// callers test for that before they use it.
element_record* Kestrim::total_element(NameCursor<element_record*>& cursor,
                                       const std::string& name) {
  return cursor(name, [&] { return find_or_add_element(name.c_str()); });
}

// Moles are added first and log activities set afterwards, because the starting guess for a newly
// defined exchanger is computed from the finished totals of the exchange masters.
void Kestrim::add_exchange_totals(const cxxExchange* exchange) {
  if (exchange == nullptr) return;
  for (const cxxExchComp& comp : exchange->exchange_comps) {
    NameCursor<element_record*> elements(tables.total_elements);
    for (const auto& [name, moles] : comp.totals) {
      const element_record* element = total_element(elements, name);
      if (element->primary_master == nullptr) continue;
      add_to_step_total(element->primary_master, moles);
    }
  }
  // A new exchanger has no earlier log activities to resume from, so a tenth of the sites is taken
  // as the starting activity: 0.01 mol gives log10(0.001) = -3. Masters with a zero total are left
  // out, which keeps log10 off zero. The return also passes over the stored activities and charge
  // balances below.
  if (exchange->new_def) {
    for (auto& master : tables.master_table)
      if (master->kind == SK_EXCHANGE && values_of(*master).total > 0.0 &&
          master->species != nullptr)
        values_of(master->species).log_activity = std::log10(0.1 * values_of(*master).total);
    return;
  }
  for (const cxxExchComp& comp : exchange->exchange_comps) {
    NameCursor<element_record*> elements(tables.total_elements);
    for (const auto& [name, moles] : comp.totals) {
      const element_record* element = total_element(elements, name);
      const master_record* master = element->master;
      if (master != nullptr && master->kind == SK_EXCHANGE && master->species != nullptr)
        values_of(master->species).log_activity = comp.la;
    }
    step.charge_balance += comp.charge_balance;
  }
}

// Adds sites, sorbed elements and charge. Without an electric double layer the charge is taken
// from the components; with one of the three electrostatic types it is taken from the charge
// planes instead, so it is not counted twice. Stored log activities are resumed only when the
// surface is not newly defined.
void Kestrim::add_surface_totals(const cxxSurface* surface) {
  if (surface == nullptr) return;
  step.dl_type = surface->dl_type;
  for (const cxxSurfaceComp& comp : surface->surface_comps) {
    element_record* site = find_or_add_element(comp.master_element.c_str());
    if (site->master == nullptr)
      report_error_and_stop(
          format_string("Data not defined for master in SURFACE, %s\n", comp.formula.c_str()));
    if (surface->type == cxxSurface::type_no_edl) step.charge_balance += comp.charge_balance;
    if (!surface->new_def && site->master->species != nullptr)
      values_of(site->master->species).log_activity = comp.la;
    for (const auto& [name, moles] : comp.totals) {
      element_record* element = find_or_add_element(name.c_str());
      if (element->primary_master == nullptr) {
        report_input_error_and_stop(
            format_string("Element not defined in database, %s.", name.c_str()));
      }
      add_to_step_total(element->primary_master, moles);
    }
  }
  // Other surface types have no charge planes to add, so their work ends here.
  if (surface->type != cxxSurface::type_ddl && surface->type != cxxSurface::type_cd_music &&
      surface->type != cxxSurface::type_ccm)
    return;
  for (const cxxSurfaceCharge& charge : surface->surface_charges) {
    step.charge_balance += charge.charge_balance;
    // The charge balance above counts for new surfaces too, but a new definition has no potential
    // or diffuse layer from an earlier calculation to resume.
    if (surface->new_def) continue;
    const master_record* psi = surface_get_psi_master(charge.name.c_str(), SK_SURFACE_PSI);
    if (psi != nullptr && psi->species != nullptr)
      values_of(psi->species).log_activity = charge.la_psi;
    if (surface->dl_type == cxxSurface::dl_none) continue;
    // Elements held in the diffuse layer are part of the stored surface and not of the solution,
    // so they have to be returned to the totals or their mass would be lost.
    for (const auto& [name, moles] : charge.diffuse_layer_totals) {
      element_record* element = find_or_add_element(name.c_str());
      if (element->master == nullptr) {
        report_input_error_and_stop(
            format_string("Element not defined in database, %s.", name.c_str()));
      }
      add_to_step_total(element->master, moles);
    }
  }
}

// Sums the elements of all gas components in the shared element-count list before adding them to
// the step totals. A component whose phase is not found is reported and contributes nothing.
void Kestrim::add_gas_totals(const cxxGasPhase* gas_phase) {
  if (gas_phase == nullptr) return;
  work.element_count_used = 0;
  work.paren_depth = 0;
  for (const cxxGasComp& comp : gas_phase->gas_comps) {
    int index = 0;
    const phase_record* phase = find_phase_sorted(comp.phase_name, index, 0);
    if (phase == nullptr) {
      input_fault(format_string("PHASE not found in database, %s\n", comp.phase_name.c_str()),
                  false);
      continue;
    }
    elt_count_add(phase->elements, comp.moles);
  }
  elt_count_merge();
  for (std::size_t i = 0; i < work.element_count_used; ++i)
    add_to_step_total(work.element_counts[i].element->primary_master, work.element_counts[i].coef);
  // A fixed-pressure gas phase imposes its pressure on the calculation when the two differ by more
  // than 0.01. The log K values are then recomputed, since they were valid for the old pressure.
  if (gas_phase->type == cxxGasPhase::fixed_pressure &&
      std::fabs(gas_phase->total_p - model.pressure_atm) > 0.01) {
    model.pressure_atm = gas_phase->total_p;
    update_all_log_k(model.temperature_c, model.pressure_atm);
  }
}

// Returns 1 when every element of the assemblage has a total above the minimum, in which case the
// callers have nothing to dissolve or report. Hydrogen and oxygen are exempt because their amounts
// are kept in step.total_hydrogen and step.total_oxygen, not in the master's total. An empty
// element list counts as present.
int Kestrim::assemblage_elements_present(const cxxPPassemblage& assemblage) {
  for (const auto& [name, coef] : assemblage.eltList) {
    const element_record* element = find_element(name);
    if (element == nullptr || element->primary_master == nullptr) return 0;
    const master_record* master = element->primary_master;
    if (master->species == tables.water_species || master->species == tables.hydrogen_ion_species)
      continue;
    if (values_of(master).total <= knobs.minimum_total) return 0;
  }
  return 1;
}

namespace {

// The elements of a reactant into the engine's element-count list: the
// alternative formula when there is one, else the phase's element list.
void reactant_elements(Kestrim& engine, const phase_record& phase, const std::string& formula) {
  // The result lives in the shared work list, so the caller has to use it before anything else
  // fills that list again.
  engine.work.element_count_used = 0;
  engine.work.paren_depth = 0;
  if (!formula.empty()) {
    const char* cursor = formula.c_str();
    engine.get_elts_in_species(cursor, 1.0);
  } else {
    engine.elt_count_add(phase.elements, 1.0);
  }
  engine.elt_count_merge();
}

// Whether an element of the element-count list is missing from the water:
// its primary master is not that of H+ or H2O and its total is at most the
// threshold.
bool element_missing(const Kestrim& engine, const element_count& entry, double threshold) {
  const master_record* master = entry.element->primary_master;
  // An element without a primary master has no total to compare, so it is not counted as missing.
  if (master == nullptr) return false;
  if (master->species == engine.tables.hydrogen_ion_species ||
      master->species == engine.tables.water_species)
    return false;
  return engine.values_of(master).total <= threshold;
}

// Dissolves as much of a reactant of m moles, with its elements in the
// element-count list, as brings every element the water lacks to 1e-10 mol;
// returns the moles dissolved (0 when none) after adding their elements to
// the step totals.
double dissolve_missing_elements(Kestrim& engine, double m, double threshold) {
  double needed = 0.0;
  for (std::size_t i = 0; i < engine.work.element_count_used; ++i) {
    const element_count& entry = engine.work.element_counts[i];
    if (!element_missing(engine, entry, threshold)) continue;
    // The largest need decides. If two elements are at zero with coefficients 2 and 1, they need
    // 5e-11 and 1e-10 mol of the reactant, and 1e-10 is dissolved so that both reach the seed
    // amount.
    needed = std::max(
        needed, (seed_moles - engine.values_of(entry.element->primary_master).total) / entry.coef);
  }
  // A reactant with less than the needed amount dissolves completely, and the missing elements
  // then stay below the seed amount.
  const double dissolved = std::min(m, needed);
  if (dissolved <= 0.0) return 0.0;
  // All elements of the reactant are added, not just the missing ones, because the caller takes
  // the same moles off the reactant and the mass must balance.
  for (std::size_t i = 0; i < engine.work.element_count_used; ++i) {
    const element_count& entry = engine.work.element_counts[i];
    engine.add_to_step_total(entry.element->primary_master, dissolved * entry.coef);
  }
  return dissolved;
}

// Every master species of the element of primary gets the absent log
// activity: the element and all its valence states.
void mark_element_absent(Kestrim& engine, const master_record* primary) {
  // Masters are matched by their element's primary master, which reaches the valence states as
  // well as the element itself.
  for (auto& master : engine.tables.master_table)
    if (master->element != nullptr && master->element->primary_master == primary &&
        master->species != nullptr)
      engine.values_of(master->species).log_activity = Kestrim::missing_element_log_activity;
}

// The elements of a reactant that holds no mass and that the water lacks
// (total at most the threshold): each is reported with message, which
// names the element and then the reactant, unless the run state keeps
// such warnings quiet; with mark the element is marked absent as well.
void report_absent_elements(Kestrim& engine, const element_count* elements, std::size_t n,
                            double threshold, const char* message, const char* reactant,
                            bool mark) {
  for (std::size_t i = 0; i < n && elements[i].element != nullptr; ++i) {
    const element_count& entry = elements[i];
    if (!element_missing(engine, entry, threshold)) continue;
    if (!quiet_zero_mass(engine.run.run_state))
      engine.report_warning(engine.format_string(message, entry.element->name, reactant));
    if (mark) mark_element_absent(engine, entry.element->primary_master);
  }
}

}  // namespace

// Gives the water a trace of each element that only the phases hold. Phases are handled in turn
// and each works on the totals already raised by the ones before it, so a later phase may have
// less to supply or nothing at all. Phases that may only precipitate are not dissolved.
void Kestrim::add_equilibrium_phase_totals(cxxPPassemblage* assemblage) {
  if (assemblage == nullptr || assemblage_elements_present(*assemblage)) return;
  for (auto& [key, comp] : assemblage->pp_assemblage_comps) {
    if (comp.precipitate_only) continue;
    int index = 0;
    const phase_record* phase = find_phase_sorted(comp.name, index, 0);
    if (phase == nullptr) continue;
    comp.delta = 0.0;
    reactant_elements(*this, *phase, comp.add_formula);
    if (comp.moles <= 0.0) continue;
    const double dissolved = dissolve_missing_elements(*this, comp.moles, knobs.minimum_total);
    if (dissolved > 0.0) {
      // delta keeps the moles moved into the water, so that moles plus delta is still the amount
      // before the transfer.
      comp.delta = dissolved;
      comp.moles -= dissolved;
    }
  }
}

// Works like add_equilibrium_phase_totals, with three differences: there is no early exit when all
// elements are present, the threshold is minimum_total_low, and the elements come from the phase's
// own formula, or from its element list when it has none.
void Kestrim::add_solid_solution_totals(cxxSSassemblage* assemblage) {
  if (assemblage == nullptr) return;
  for (cxxSS* solid_solution : assemblage->Vectorize())
    for (cxxSScomp& comp : solid_solution->ss_comps) {
      int index = 0;
      const phase_record* phase = find_phase_sorted(comp.name, index, 0);
      if (phase == nullptr) continue;
      comp.delta = 0.0;
      if (comp.moles <= 0.0) continue;
      reactant_elements(*this, *phase, phase->formula != nullptr ? phase->formula : "");
      const double dissolved =
          dissolve_missing_elements(*this, comp.moles, knobs.minimum_total_low);
      if (dissolved > 0.0) {
        comp.moles -= dissolved;
        comp.delta = dissolved;
      }
    }
}

// Must follow the pressure step in setup_step_totals. With a pressure reactant in use the
// direction of add_gas_totals is reversed: the gas phase takes the pressure of the calculation,
// and the log K values are updated to it.
void Kestrim::check_gas_zero_mass(cxxGasPhase* gas_phase) {
  if (gas_phase == nullptr) return;
  if (use.pressure.in_use && gas_phase->type == cxxGasPhase::fixed_pressure) {
    gas_phase->total_p = model.pressure_atm;
    update_all_log_k(model.temperature_c, model.pressure_atm);
  }
  for (const cxxGasComp& comp : gas_phase->gas_comps) {
    if (comp.moles > 0.0) continue;
    int index = 0;
    const phase_record* phase = find_phase_sorted(comp.phase_name, index, 0);
    if (phase == nullptr) continue;
    // The last argument is false: a gas component without mass leads to a warning only, whereas
    // the phase and solid-solution checks also mark the element absent.
    report_absent_elements(*this, phase->elements.data(), phase->elements.size(),
                           knobs.minimum_total,
                           "Element %s is contained in gas %s (which has 0.0 mass),\nbut is not "
                           "in solution or other phases.",
                           phase->name, false);
  }
}

// Runs after the dissolution, so an element that another phase has just supplied is not reported.
// Only phases without moles are examined, and the alternative formula replaces the phase's
// elements here as it does there.
void Kestrim::check_phase_zero_mass(cxxPPassemblage* assemblage) {
  if (assemblage == nullptr || assemblage_elements_present(*assemblage)) return;
  for (auto& [key, comp] : assemblage->pp_assemblage_comps) {
    if (comp.moles > 0.0) continue;
    comp.delta = 0.0;
    int index = 0;
    const phase_record* phase = find_phase_sorted(comp.name, index, 0);
    if (phase == nullptr) continue;
    reactant_elements(*this, *phase, comp.add_formula);
    report_absent_elements(*this, work.element_counts.data(), work.element_count_used,
                           knobs.minimum_total,
                           "Element %s is contained in %s (which has 0.0 mass),\t\nbut is not in "
                           "solution or other phases.",
                           phase->name, true);
  }
}

// Uses minimum_total_low, the same threshold as add_solid_solution_totals, so that both agree on
// which elements are missing.
void Kestrim::check_solid_solution_zero_mass(cxxSSassemblage* assemblage) {
  if (assemblage == nullptr) return;
  for (cxxSS* solid_solution : assemblage->Vectorize())
    for (const cxxSScomp& comp : solid_solution->ss_comps) {
      if (comp.moles > 0.0) continue;
      int index = 0;
      const phase_record* phase = find_phase_sorted(comp.name, index, 0);
      if (phase == nullptr) continue;
      report_absent_elements(*this, phase->elements.data(), phase->elements.size(),
                             knobs.minimum_total_low,
                             "Element %s is contained in solid solution %s (which has 0.0 "
                             "mass),\nbut is not in solution or other phases.",
                             phase->name, true);
    }
}

// Bounds each phase by its scarcest element in the whole system, water and assemblages together.
// With 0.004 mol of Fe and 0.003 mol of S, FeS2 can form at most min(0.004 / 1, 0.003 / 2) =
// 0.0015 mol.
void Kestrim::set_precipitation_limits() {
  cxxPPassemblage* pp = use.pp_assemblage.entity_in_use();
  cxxSSassemblage* ss = use.ss_assemblage.entity_in_use();
  if (pp == nullptr && ss == nullptr) return;

  // The summed totals of the working solution and the assemblages. The
  // solution is only read; the assemblages sum into copies, so that the
  // totals they carry stay as they are.
  std::optional<cxxPPassemblage> pp_copy;
  std::optional<cxxSSassemblage> ss_copy;
  cxxSystem system(io);
  // Number -1 holds the solution that setup_step_totals has just stored, including what the
  // reactants gave to it. Calling this before save_solution(-1) would compute the limits from the
  // previous step.
  system.solution = find_numbered(entities.solutions, -1);
  if (pp != nullptr) system.pp_assemblage = &pp_copy.emplace(*pp);
  if (ss != nullptr) system.ss_assemblage = &ss_copy.emplace(*ss);
  system.sum_totals(*this);

  auto limit_phase = [&](const std::string& name) {
    int index = 0;
    const phase_record* phase = find_phase_sorted(name, index, 0);
    if (phase == nullptr) return;
    // This value remains when no element of the phase is found in the system totals; an element
    // without an entry there sets no limit.
    double limit = 1e10;
    for (const element_count& entry : phase->elements) {
      if (entry.element == nullptr) break;
      const master_record* primary = entry.element->primary_master;
      if (primary == nullptr || primary->element == nullptr) continue;
      auto total = system.totals.find(primary->element->name);
      if (total != system.totals.end()) limit = std::min(limit, total->second / entry.coef);
    }
    values_of(phase).precipitation_limit = limit;
  };
  if (pp != nullptr)
    for (const auto& [key, comp] : pp->pp_assemblage_comps) limit_phase(comp.name);
  if (ss != nullptr)
    for (cxxSS* solid_solution : ss->Vectorize())
      for (const cxxSScomp& comp : solid_solution->ss_comps) limit_phase(comp.name);
}

// Returns 1 when the totals are ready and stored under -1, or 3 when a negative total undid the
// step. The order matters: water and reactants are summed first, temperature and pressure
// reactants then override the mixed values, dissolution looks for elements still missing, and the
// totals are cleaned before they are saved. step_fraction scales the reaction only, not the
// kinetics.
int Kestrim::setup_step_totals(double step_fraction) {
  // Only the entities that are in use and exist take part.
  zero_reaction_totals();
  step.reaction_amount = 0.0;

  // The water.
  if (cxxMix* mix = use.mix.entity_in_use()) {
    add_mix_totals(mix);
    const int n = use.mix_in_use_n_user;
    // A mix has no averaged potential. Only the mixes numbered 0 or one past the last cell take it
    // from the solution of the same number, provided that is not a new definition; otherwise it
    // stays at the zero set above.
    if (n == 0 || n == transport.cells + 1) {
      const cxxSolution* solution = find_numbered(entities.solutions, n);
      if (solution != nullptr && !solution->new_def) step.potential = solution->potential;
    }
  } else if (cxxSolution* solution = use.solution.entity_in_use()) {
    add_solution_totals(*solution, 1.0, 1.0);
    step.potential = solution->potential;
    step.solution_number = solution->n_user;
  } else {
    report_input_error_and_stop(
        "Neither mixing nor an initial solution have been defined in reaction step.");
  }

  add_reaction_totals(use.reaction.entity_in_use(), run.reaction_step, step_fraction);

  if (const cxxKinetics* kinetics = use.kinetics.entity_in_use()) {
    NameCursor<element_record*> elements(tables.total_elements);
    // These moles are added as they stand, without the step fraction. An element missing from the
    // database stops the run here, while for an exchanger it is skipped.
    for (const auto& [name, moles] : kinetics->totals) {
      const element_record* element = total_element(elements, name);
      if (element->primary_master == nullptr) {
        report_input_error_and_stop(
            format_string("Element %s in kinetic reaction not found in database.", name.c_str()));
      }
      add_to_step_total(element->primary_master, moles);
    }
  }

  add_exchange_totals(use.exchange.entity_in_use());
  add_surface_totals(use.surface.entity_in_use());
  add_gas_totals(use.gas_phase.entity_in_use());
  if (cxxTemperature* temperature = use.temperature.entity_in_use())
    model.temperature_c = temperature->temp_at_step(run.reaction_step);
  // In transport the heat of a cell follows the water, retarded.
  const int cell = run.current_cell;
  if (run.run_state == RS_TRANSPORT && run.transport_step != 0 && cell >= 1 &&
      cell != transport.cells + 1 &&
      static_cast<std::size_t>(cell) < transport.transport_cells.size()) {
    // A reference, so the cell's stored temperature changes too. With the cell at 10, water at 20
    // and a retardation of 2, the cell moves to 15 and the calculation uses 15.
    double& t = transport.transport_cells[static_cast<std::size_t>(cell)].temperature;
    t += (model.temperature_c - t) / transport.temperature_retardation;
    model.temperature_c = t;
  }
  if (cxxPressure* pressure = use.pressure.entity_in_use())
    model.pressure_atm = pressure->pressure_at_step(run.reaction_step);

  // Copies that restore the assemblages when a total turns out negative.
  cxxPPassemblage* pp = use.pp_assemblage.entity_in_use();
  cxxSSassemblage* ss = use.ss_assemblage.entity_in_use();
  std::unique_ptr<cxxPPassemblage> pp_saved;
  std::unique_ptr<cxxSSassemblage> ss_saved;
  if (pp != nullptr) {
    // The copy has to be made before the next call, which lowers the moles of the phases in place.
    pp_saved = std::make_unique<cxxPPassemblage>(*pp);
    add_equilibrium_phase_totals(pp);
  }
  if (ss != nullptr) {
    ss_saved = std::make_unique<cxxSSassemblage>(*ss);
    add_solid_solution_totals(ss);
  }

  check_gas_zero_mass(use.gas_phase.entity_in_use());
  check_phase_zero_mass(pp);
  check_solid_solution_zero_mass(ss);

  // Totals within the minimum of zero become zero, as do negative ones of
  // the electron, water and hydrogen ion; any other negative total undoes
  // the step.
  const double minimum = knobs.minimum_total;
  // Runs after every contribution has been added, because a total may be negative for a while, for
  // instance when a reaction removes an element that an exchanger then supplies.
  for (auto& master : tables.master_table) {
    double& total = values_of(*master).total;
    const double t = total;
    if (std::fabs(t) <= minimum) {
      total = 0.0;
      continue;
    }
    if (t > minimum) continue;
    const species_record* species = master->species;
    if (species == tables.electron_species || species == tables.water_species ||
        species == tables.hydrogen_ion_species ||
        (species != nullptr && species == tables.hydronium_species)) {
      total = 0.0;
      continue;
    }
    if (run.run_state != RS_TRANSPORT)
      report_warning(format_string("Negative moles in solution %d for %s, %e. Recovering...",
                                   step.solution_number, master->element->name, t));
    // The assemblages are put back because dissolution moved moles out of them. The entity in use
    // is pointed at the stored object, so that a retry starts from the restored amounts.
    if (pp_saved) {
      cxxPPassemblage& stored = entities.pp_assemblages[pp_saved->n_user];
      stored = *pp_saved;
      use.pp_assemblage.entity = &stored;
    }
    if (ss_saved) {
      cxxSSassemblage& stored = entities.ss_assemblages[ss_saved->n_user];
      stored = *ss_saved;
      use.ss_assemblage.entity = &stored;
    }
    // Leaves before the saves below, so the entities under -1 are not overwritten with the totals
    // of a failed step.
    return 3;
  }

  // The saves read the cleaned master totals, so they belong after the loop above, and the
  // precipitation limits come last because they read solution -1.
  save_solution(-1);
  save_surface_number(-1);
  save_exchange_number(-1);
  set_precipitation_limits();
  return 1;
}

}  // namespace kestrim
