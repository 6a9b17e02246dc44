// Engine operations behind the BASIC functions that read the chemistry:
// species and phase values of the last calculation, log K at the current
// temperature and pressure, and the kinetic reactants and solid solutions in
// use. Each gives its documented value for a name that is not found.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/base/constants.h"
#include "engine/base/text_utils.h"
#include "engine/classes/SS.h"
#include "engine/classes/SSassemblage.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// The phase a function names; null, with a warning that names it as kind
// ("Mineral", "Gas"), when the database has none of that name.
const phase_record* phase_or_warning(Kestrim& engine, const char* kind, const char* name) {
  const phase_record* phase = engine.find_phase(name);
  if (phase == nullptr) engine.report_warning(std::string(kind) + " " + name + ", not found.");
  return phase;
}

// Accepts null and answers false for it, so the result of find_species can be passed in unchecked.
// Code that has passed this test may dereference the species.
bool in_model(const Kestrim& engine, const species_record* species) {
  return species != nullptr && engine.values_of(species).in_model != 0;
}

// The log10 of equivalents per site total of an exchange species whose two
// values are both set; 0 otherwise.
double exchange_gamma_shift(const Kestrim& engine, const species_record& species) {
  const double site_total = engine.values_of(species).site_total;
  // Both values must be nonzero, as either zero would make the quotient or its logarithm
  // meaningless. With 2 equivalents and a site total of 0.5 the shift is log10(4), about 0.602.
  if (species.kind == SK_EXCHANGE && species.equivalents != 0.0 && site_total != 0.0)
    return std::log10(species.equivalents / site_total);
  return 0.0;
}

// True for a species in the model whose kind sorts below SK_ELECTRON or is exchange or surface.
// The test relies on the numeric order of the SK_ constants, and in_model has to come first
// because it is also the null check for species->kind.
bool has_gamma(const Kestrim& engine, const species_record* species) {
  return in_model(engine, species) && (species->kind < SK_ELECTRON ||
                                       species->kind == SK_EXCHANGE || species->kind == SK_SURFACE);
}

// The elements of a list that ends with an entry without element, times
// factor, into a composition map.
void add_elements(const std::vector<element_count>& list, double factor, cxxNameCoef& composition) {
  for (const element_count& entry : list) {
    if (entry.element == nullptr) break;
    // Adds to what is there rather than assigning, so an element listed twice ends up with the sum
    // of its coefficients.
    composition[entry.element->name] += entry.coef * factor;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Species.

double Kestrim::basic_species_activity(const char* name) {
  const species_record* species = find_species(name);
  // Water and the electron have their activity stored directly and are answered before the
  // in_model test, so they give a value even when they are not in the model. Any other species
  // needs log molality plus log gamma: -3 and -0.05 give 10^-3.05, about 8.9e-4.
  if (species != nullptr && (species == tables.water_species || species == tables.electron_species))
    return std::pow(10.0, values_of(species).log_activity);
  if (in_model(*this, species))
    return std::pow(10.0, values_of(species).log_molality + values_of(species).log_gamma);
  return 1e-99;
}

double Kestrim::calc_la(const char* name) {
  const species_record* species = find_species(name);
  // Only the electron skips the in_model test here. Water outside the model gives -99.99, whereas
  // basic_species_activity would still return its stored activity.
  if (species != nullptr && species == tables.electron_species)
    return values_of(species).log_activity;
  if (!in_model(*this, species)) return -99.99;
  if (species == tables.water_species) return values_of(species).log_activity;
  return values_of(species).log_molality + values_of(species).log_gamma;
}

double Kestrim::species_log_molality(const char* name) {
  const species_record* species = find_species(name);
  if (species == nullptr || species == tables.electron_species || !in_model(*this, species))
    return -99.99;
  // Water's molality is worked out from its moles and the mass of water instead of being read from
  // log_molality: 55.5 moles in 1 kg give log10(55.5), about 1.74.
  if (species == tables.water_species)
    return std::log10(values_of(species).moles / results.mass_water_aq);
  return values_of(species).log_molality;
}

double Kestrim::species_log_gamma(const char* name) {
  const species_record* species = find_species(name);
  // The 0 returned here is a logarithm, so it reads as a coefficient of 1. It also protects the
  // dereference of species in the next statement.
  if (!has_gamma(*this, species)) return 0.0;
  return values_of(species).log_gamma - exchange_gamma_shift(*this, *species);
}

double Kestrim::basic_species_gamma(const char* name) {
  const species_record* species = find_species(name);
  // The result is not a logarithm, so a species without a coefficient gives 0 and not 1; this is
  // not simply 10 to the power of species_log_gamma. For an exchange species, subtracting the
  // shift divides the coefficient by equivalents per site total: 2 with a quotient of 4 becomes
  // 0.5.
  if (!has_gamma(*this, species)) return 0.0;
  return std::pow(10.0, values_of(species).log_gamma - exchange_gamma_shift(*this, *species));
}

double Kestrim::basic_species_vm(const char* name) {
  const species_record* species = find_species(name);
  if (!in_model(*this, species) || species->kind >= SK_ELECTRON) return 0.0;
  return values_of(species).molar_volume_now;
}

double Kestrim::species_dh_a0(const char* name) {
  const species_record* species = find_species(name);
  return species == nullptr ? -999.99 : species->gamma_a;
}

double Kestrim::species_dh_bdot(const char* name) {
  const species_record* species = find_species(name);
  if (species == nullptr) return -999.99;
  // With the LLNL model in force one value held by the solver serves all species, and the species'
  // own gamma_b is ignored. The name must still be found, or -999.99 is returned before this
  // point.
  return llnl_model_in_force() ? solver.llnl_bdot : species->gamma_b;
}

double Kestrim::species_equiv_fraction(const char* name, double& equivalents,
                                       std::string& element) {
  // Both outputs are cleared before any return, so a caller never sees values left from an earlier
  // name.
  equivalents = 0.0;
  element.clear();
  const species_record* species = find_species(name);
  if (species == nullptr || (species->kind != SK_EXCHANGE && species->kind != SK_SURFACE))
    return 0.0;
  equivalents = species->equivalents;
  double total = 0.0;
  // Looks for the element that stands for the sites, meaning one whose master species is itself of
  // exchange or surface kind. If several qualify, the last one sets both element and total.
  for (const element_count& entry : species->elements) {
    if (entry.element == nullptr) break;
    const master_record* master = entry.element->master;
    if (master == nullptr || master->species == nullptr) continue;
    const int kind = master->species->kind;
    if (kind != SK_EXCHANGE && kind != SK_SURFACE) continue;
    element = entry.element->name;
    total = calc_total_moles(entry.element->name);
  }
  // The outputs are already filled for a species outside the model; only the fraction becomes 0.
  // The test on total prevents a division by zero. With 0.2 moles, 2 equivalents and a total of 1
  // the fraction is 0.4.
  if (in_model(*this, species) && total > 0.0)
    return values_of(species).moles * equivalents / total;
  return 0.0;
}

std::string Kestrim::species_formula(const char* name, cxxNameCoef& composition) {
  composition.clear();
  const species_record* species = find_species(name);
  if (species == nullptr) return "none";
  add_elements(species->elements, 1.0, composition);
  // The charge is stored among the elements under the key "charge", so code that walks the
  // composition must expect one entry that is not an element.
  composition["charge"] = species->charge;
  if (species->kind == SK_EXCHANGE) return "ex";
  if (species->kind == SK_SURFACE) return "surf";
  return "aq";
}

// ---------------------------------------------------------------------------
// Phases.

double Kestrim::saturation_index(const char* name, double& log_iap, double& si) {
  const phase_record* phase = phase_or_warning(*this, "Mineral", name);
  // Set before the early returns, so log_iap is 0 whenever no index could be calculated. The index
  // itself tells the cases apart: -99.0 for an unknown phase, -99.99 for one that is not in the
  // model.
  log_iap = 0.0;
  if (phase == nullptr) {
    si = -99.0;
    return si;
  }
  if (values_of(phase).in_model == 0) {
    si = -99.99;
    return si;
  }
  // The reaction as rewritten for the current model is preferred; the phase's own reaction is used
  // while that one is empty.
  const reaction_record& in_model = values_of(phase).model_reaction;
  log_iap = reaction_la_sum(in_model.empty() ? phase->reaction : in_model);
  // The index is the log of the ion activity product less the log K at current conditions: -8.20
  // and -8.48 give 0.28, a supersaturated phase.
  si = log_iap - values_of(phase).log_k_now;
  return si;
}

double Kestrim::saturation_ratio(const char* name) {
  // The phase is looked up here as well as in saturation_index, because the two failures need
  // different results: 1e-99 for an unknown phase and 0 for one outside the model. Returning
  // before the second lookup also keeps an unknown name to one warning.
  const phase_record* phase = phase_or_warning(*this, "Mineral", name);
  if (phase == nullptr) return 1e-99;
  if (values_of(phase).in_model == 0) return 0.0;
  double log_iap;
  double si;
  saturation_index(name, log_iap, si);
  return std::pow(10.0, si);
}

namespace {

// Log K of terms at the engine's temperature shifted by dt (K) and its
// pressure.
double log_k_now(const Kestrim& engine, const double* terms, double dt = 0.0) {
  // The model keeps pressure in atmospheres while log_k_at_tp is given pascals, hence the
  // conversion. dt lets delta_h_of evaluate the same terms beside the current temperature without
  // changing the model.
  return engine.log_k_at_tp(terms, engine.model.temperature_k + dt,
                            engine.model.pressure_atm * pascal_per_atm);
}

// Takes the reaction enthalpy from the slope of log K by the van 't Hoff relation, R T² ln 10 ·
// dlogK/dT. The slope is a central difference from 1 K below to 1 K above, and the 0.5 divides by
// that 2 K span. At 298.15 K a difference of 0.02 gives about 17.0 kJ/mol.
double delta_h_of(const Kestrim& engine, const double* terms) {
  const double t = engine.model.temperature_k;
  return t * t * (log_k_now(engine, terms, 1.0) - log_k_now(engine, terms, -1.0)) * 0.5 *
         engine.model.ln10 * gas_constant_kj_per_mol_k;
}

// The log-K terms of a record at the current conditions: its own terms, the
// volume change of its reaction from the species' molar volumes now, and its
// named expressions added once.
void current_terms(Kestrim& engine, const double* own, double delta_v,
                   const std::vector<named_coef>& named, double* terms) {
  engine.logk.log_k_refresh = 1;
  // The order matters: callers pass an uninitialised array, which this call fills first. The
  // volume change then replaces whatever stands in its slot, and the named expressions are added
  // on top.
  Kestrim::choose_log_k_form(own, terms);
  terms[LOGK_DELTA_V] = delta_v;
  engine.add_named_logk_terms(terms, named);
}

bool phase_terms(Kestrim& engine, const char* name, double* terms) {
  const phase_record* phase = engine.find_phase(name);
  if (phase == nullptr) return false;
  // The reaction's terms hold the phase's log K with its named expressions
  // (and, for an alternative reaction, the log K of the reactions it was
  // rewritten with).
  const reaction_record& reaction = Kestrim::phase_reaction(*phase);
  // Works on a copy, so writing the current volume change into the terms leaves the stored
  // reaction untouched.
  std::copy(std::begin(reaction.log_k_terms), std::end(reaction.log_k_terms), terms);
  terms[LOGK_DELTA_V] = engine.phase_volume_change_now(*phase, reaction);
  return true;
}

bool species_terms(Kestrim& engine, const char* name, double* terms) {
  const species_record* species = engine.find_species(name);
  if (species == nullptr) return false;
  // Unlike phase_terms, this starts from the species' own log K terms, so the named expressions
  // still have to be added, which current_terms does.
  const double delta_v = engine.rxn_token_sum(species->reaction, 0);
  current_terms(engine, species->log_k_terms, delta_v, species->add_logk, terms);
  return true;
}

}  // namespace

double Kestrim::calc_lk_phase(const char* name) {
  double terms[LOG_K_TERM_COUNT];
  // The terms array is not initialised, and it is read only when phase_terms reports that it
  // filled it. An unknown phase gives -999.9 here, while calc_lk_species and calc_lk_named give
  // -999.99, so a test for one sentinel does not cover the others.
  return phase_terms(*this, name, terms) ? log_k_now(*this, terms) : -999.9;
}

double Kestrim::calc_lk_species(const char* name) {
  double terms[LOG_K_TERM_COUNT];
  return species_terms(*this, name, terms) ? log_k_now(*this, terms) : -999.99;
}

double Kestrim::calc_delta_h_phase(const char* name) {
  double terms[LOG_K_TERM_COUNT];
  return phase_terms(*this, name, terms) ? delta_h_of(*this, terms) : -999.99;
}

double Kestrim::calc_delta_h_species(const char* name) {
  double terms[LOG_K_TERM_COUNT];
  // An unknown species gives 0, which cannot be told from a true enthalpy of zero;
  // calc_delta_h_phase returns -999.99 in the same case.
  return species_terms(*this, name, terms) ? delta_h_of(*this, terms) : 0.0;
}

double Kestrim::calc_lk_named(const char* name) {
  const named_logk_record* record = find_named_logk(name);
  if (record == nullptr) return -999.99;
  double terms[LOG_K_TERM_COUNT];
  // The record's terms are used by themselves: no volume change of a reaction is set and no
  // further named expressions are added.
  choose_log_k_form(record->log_k_terms, terms);
  return log_k_now(*this, terms);
}

double Kestrim::phase_molar_volume(const char* name) {
  const phase_record* phase = find_phase(name);
  // Reads the volume term stored with the phase, not a value of the last calculation, so it is
  // available for phases outside the model. An unknown name gives 0 without a warning.
  return phase == nullptr ? 0.0 : phase->log_k_terms[LOGK_VM];
}

double Kestrim::phase_pr_pressure(const char* name) {
  const phase_record* phase = phase_or_warning(*this, "Gas", name);
  if (phase == nullptr) return 1e-99;
  const phase_calculation& values = values_of(phase);
  // The stored pressure counts only if the phase is in the model and pr_used is set; otherwise the
  // result is 0.
  return values.in_model != 0 && values.pr_used != 0 ? values.pr_p : 0.0;
}

double Kestrim::phase_pr_phi(const char* name) {
  const phase_record* phase = phase_or_warning(*this, "Gas", name);
  if (phase == nullptr) return 1e-99;
  const phase_calculation& values = values_of(phase);
  // The fallback is 1, the fugacity coefficient of an ideal gas, so multiplying by it changes
  // nothing.
  return values.in_model != 0 && values.pr_used != 0 ? values.pr_phi : 1.0;
}

std::string Kestrim::phase_formula(const char* name, cxxNameCoef& composition) {
  composition.clear();
  const phase_record* phase = find_phase(name);
  if (phase == nullptr) return std::string();
  add_elements(phase->elements, 1.0, composition);
  // A phase may have no formula text; the empty string then avoids building a std::string from
  // null. The composition is filled either way.
  return phase->formula != nullptr ? phase->formula : "";
}

// ---------------------------------------------------------------------------
// Kinetic reactants and solid solutions in use.

namespace {

// Finds a reactant by its rate name, case-sensitively when exact is set. The pointer refers to the
// element inside the kinetics entity in use, so it must not be kept beyond changes to that list.
const cxxKineticsComp* rate_in_use(const Kestrim& engine, const char* name, bool exact) {
  if (!engine.use.kinetics.in_use || engine.use.kinetics.entity == nullptr) return nullptr;
  for (const cxxKineticsComp& comp : engine.use.kinetics.entity->kinetics_comps)
    if (exact ? comp.rate_name == name : compare_nocase(comp.rate_name.c_str(), name) == 0)
      return &comp;
  return nullptr;
}

// The first solid solution whose name matches, ignoring case, or null. Whether it is present
// (ss_in) is not tested here and is left to the caller.
cxxSS* solid_solution_in_use(Kestrim& engine, const char* name) {
  if (!engine.use.ss_assemblage.in_use || engine.use.ss_assemblage.entity == nullptr)
    return nullptr;
  for (cxxSS* solid_solution : engine.use.ss_assemblage.entity->Vectorize())
    if (compare_nocase(solid_solution->name.c_str(), name) == 0) return solid_solution;
  return nullptr;
}

}  // namespace

double Kestrim::kinetics_moles(const char* name) {
  // Repeats the test made in rate_in_use so that a calculation without kinetics returns 0
  // silently. The warning is meant for kinetics that are in use but lack this rate.
  if (!use.kinetics.in_use || use.kinetics.entity == nullptr) return 0.0;
  const cxxKineticsComp* comp = rate_in_use(*this, name, false);
  if (comp == nullptr) {
    report_warning(std::string("No data for rate ") + name + " in KINETICS keyword.");
    return 0.0;
  }
  return comp->m;
}

double Kestrim::kinetics_delta(const char* name) {
  const cxxKineticsComp* comp = rate_in_use(*this, name, false);
  if (comp == nullptr) return 0.0;
  // In transport the change is measured from the initial moles: 0.8 left of 1.0 gives -0.2. In
  // other run states it is the negated moles field, so 0.2 there also gives -0.2.
  if (run.run_state == RS_TRANSPORT) return comp->m - comp->initial_moles;
  return -comp->moles;
}

std::string Kestrim::kinetics_formula(const char* name, cxxNameCoef& composition) {
  composition.clear();
  // The name must match in case here, unlike in kinetics_moles and kinetics_delta.
  const cxxKineticsComp* comp = rate_in_use(*this, name, true);
  if (comp == nullptr) return std::string();
  // Empties the engine's shared element list, which the loop then fills. Anything another
  // calculation had gathered there is lost, so this must not be called while such a list is being
  // built.
  work.element_count_used = 0;
  for (const auto& [formula, coef] : comp->namecoef) {
    const phase_record* phase = find_phase(formula);
    // A name in the reactant's list is tried as a phase first and parsed as a chemical formula
    // only if no phase has it. A phase name that also reads as a formula therefore contributes the
    // phase's elements.
    if (phase != nullptr) {
      std::vector<element_count> elements;
      for (const element_count& entry : phase->elements) {
        // Copies just the entries before the terminator, so the list passed on holds no entry
        // without an element.
        if (entry.element == nullptr) break;
        elements.push_back(entry);
      }
      elt_count_add(elements, coef);
    } else {
      const char* cursor = formula.c_str();
      get_elts_in_species(cursor, coef);
    }
  }
  // Several phases or formulas can contribute the same element, so the entries are merged before
  // they are turned into the composition.
  elt_count_merge();
  composition = elt_count_to_name_coef();
  return comp->rate_name;
}

double Kestrim::solid_solution_comp_moles(const char* name) {
  if (!use.ss_assemblage.in_use || use.ss_assemblage.entity == nullptr) return 0.0;
  // The first component with the name decides. If its solid solution is not present the result is
  // 0, and a later one with a component of the same name is not looked at.
  for (cxxSS* solid_solution : use.ss_assemblage.entity->Vectorize())
    for (const cxxSScomp& comp : solid_solution->ss_comps)
      if (compare_nocase(comp.name.c_str(), name) == 0)
        return solid_solution->ss_in ? comp.moles : 0.0;
  return 0.0;
}

double Kestrim::solid_solution_misc1(const char* name) {
  const cxxSS* solid_solution = solid_solution_in_use(*this, name);
  if (solid_solution == nullptr) return 0.0;
  // Without a miscibility gap both this and solid_solution_misc2 return 1; 0 means that no such
  // solid solution is in use.
  return solid_solution->miscibility ? solid_solution->xb1 : 1.0;
}

double Kestrim::solid_solution_misc2(const char* name) {
  const cxxSS* solid_solution = solid_solution_in_use(*this, name);
  if (solid_solution == nullptr) return 0.0;
  return solid_solution->miscibility ? solid_solution->xb2 : 1.0;
}

double Kestrim::list_solid_solution(const char* name, cxxNameCoef& composition) {
  composition.clear();
  const cxxSS* solid_solution = solid_solution_in_use(*this, name);
  // Does not test ss_in, so the components are listed even for a solid solution that
  // sum_solid_solution would count as 0.
  if (solid_solution == nullptr) return 0.0;
  double sum = 0.0;
  for (const cxxSScomp& comp : solid_solution->ss_comps) {
    composition[comp.name] = comp.moles;
    sum += comp.moles;
  }
  return sum;
}

double Kestrim::sum_solid_solution(const char* name, const char* element) {
  const cxxSS* solid_solution = solid_solution_in_use(*this, name);
  if (solid_solution == nullptr || !solid_solution->ss_in) return 0.0;
  double sum = 0.0;
  for (const cxxSScomp& comp : solid_solution->ss_comps) {
    // A null element asks for the total moles of the components. Otherwise each component counts
    // by its coefficient for that element: 0.1 moles with coefficient 1 and 0.3 with coefficient 2
    // give 0.7. Element names are compared with case, and components without a known phase are
    // skipped.
    if (element == nullptr) {
      sum += comp.moles;
      continue;
    }
    const phase_record* phase = find_phase(comp.name);
    if (phase == nullptr) continue;
    for (const element_count& entry : phase->elements) {
      if (entry.element == nullptr) break;
      if (std::strcmp(entry.element->name, element) == 0) sum += comp.moles * entry.coef;
    }
  }
  return sum;
}

// ---------------------------------------------------------------------------
// Other values.

double Kestrim::surface_area_declercq(double type, double area, double density, double moles,
                                      double initial_moles, double gfw) {
  if (type == 0.0) return area;
  if (type == 1.0 || type == 2.0) {
    // Without a starting amount there is nothing to scale by.
    if (!(initial_moles > 0.0)) return area;
    constexpr double four_pi = 12.56637061435916;
    double v0 = initial_moles * gfw / density;
    double v = moles * gfw / density;
    // Type 1 takes the grain as a cube with edge r and area 6r². Type 2 takes a sphere, where r³
    // is 3V/(4π) and the area 4πr².
    if (type == 2.0) {
      v0 *= 3.0 / four_pi;
      v *= 3.0 / four_pi;
    }
    const double shape = type == 1.0 ? 6.0 : four_pi;
    const double r0 = std::pow(v0, 1.0 / 3.0);
    const double r = std::pow(v, 1.0 / 3.0);
    // The shape factor cancels, so both types scale the area by (moles / initial_moles)^(2/3).
    // With an eighth of the material left, r is half of r0 and an area of 10 becomes 2.5.
    return area * (shape * r * r) / (shape * r0 * r0);
  }
  // Converting a double to long is undefined when the value does not fit, so only finite values
  // below 1e9 in size, which fit even a 32-bit long, are shown as whole numbers.
  const std::string shown = std::isfinite(type) && std::fabs(type) < 1e9
                                ? std::to_string(static_cast<long>(type))
                                : std::to_string(type);
  input_fault("Unknown surface area type in SA_DECLERCQ " + shown + ".", false);
  return -9999.999;
}

double Kestrim::basic_host_callback(double x1, double x2, const char* name) {
  if (instance.host_callback != nullptr)
    return instance.host_callback(x1, x2, name, instance.host_cookie);
  return 0.0;
}

transport_cell* Kestrim::porosity_cell(long n) {
  const long count = transport.cells;
  const long last = count * (1 + transport.stagnant_layers) + 1;
  auto& cells = transport.transport_cells;
  // Cell count + 1 lies between the column and its stagnant cells and is refused. With 10 cells
  // and 2 stagnant layers last is 31, so 1 to 10 and 12 to 31 are accepted; without stagnant
  // layers only 1 to 10 are.
  if (n < 1 || n > last || n == count + 1 || static_cast<std::size_t>(n) >= cells.size())
    return nullptr;
  return &cells[static_cast<std::size_t>(n)];
}

int Kestrim::solution_in_use_number() const {
  // The number of the solution actually attached takes precedence; the number kept in use serves
  // only while no entity is set.
  return use.solution.entity != nullptr ? use.solution.entity->n_user : use.solution.n_user;
}

int Kestrim::cell_number() {
  // Advection and transport are settled first, so the comparison with RS_REACTION, which relies on
  // the order of the run states, applies to the remaining ones. From RS_REACTION on, a mix in use
  // gives its number in preference to the solution's.
  if (run.run_state == RS_ADVECTION || run.run_state == RS_TRANSPORT) return run.current_cell;
  if (run.run_state < RS_REACTION) return solution_in_use_number();
  return use.mix.in_use ? use.mix.n_user : use.solution.n_user;
}

}  // namespace kestrim
