// The engine's side of the kinetic integration of one cell.

#include "engine/kinetics/engine_kinetic_cell.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

// Whether a selected-output definition writes rows.
bool selected_output_written(const Kestrim& engine) {
  if (engine.print.selected_output == 0) return false;
  return std::any_of(engine.selected_output_map.begin(), engine.selected_output_map.end(),
                     [](const auto& entry) { return entry.second.active; });
}

}  // namespace

engine_kinetic_cell::engine_kinetic_cell(Kestrim& engine, int n)
    : engine_(engine), n_(n), printed_(engine.print.all != 0 && engine.text_shown()) {}

bool engine_kinetic_cell::species_shown() {
  if (!species_shown_)
    species_shown_ = printed_ || selected_output_written(engine_) || engine_.species_save ||
                     !engine_.drivers.current_isotopes.empty();
  return *species_shown_;
}

cxxKinetics& engine_kinetic_cell::kinetics() { return engine_.entities.kinetics.at(n_); }
int engine_kinetic_cell::run_state() const { return engine_.run.run_state; }
int engine_kinetic_cell::current_cell() const { return engine_.run.current_cell; }
double engine_kinetic_cell::minimum_total() const { return engine_.knobs.minimum_total; }
bool engine_kinetic_cell::multicomponent_diffusion() const { return engine_.transport.multi_d == 1; }

bool engine_kinetic_cell::rates_read_clock() {
  if (!reads_clock_) {
    reads_clock_ = false;
    for (const cxxKineticsComp& comp : kinetics().kinetics_comps)
      if (engine_.compiled_rate(comp.rate_name).reads_clock) reads_clock_ = true;
  }
  return *reads_clock_;
}

int engine_kinetic_cell::scratch_number() const {
  return -(engine_.transport.cells * (1 + engine_.transport.stagnant_layers)) - 4;
}

void engine_kinetic_cell::evaluate_rates(double interval) {
  engine_.evaluate_kinetic_rates(kinetics(), interval);
}

bool engine_kinetic_cell::rates_read_no_time() {
  // TIME and KIN_TIME are the length of the step and of the interval, fixed
  // within it; the clock and values kept between evaluations are not.
  if (!read_no_time_) {
    read_no_time_ = true;
    for (const cxxKineticsComp& comp : kinetics().kinetics_comps) {
      const rate_record& rate = engine_.compiled_rate(comp.rate_name);
      if (rate.reads_clock || rate.keeps_values) read_no_time_ = false;
    }
  }
  return *read_no_time_;
}

void engine_kinetic_cell::build_reaction() {
  states_current_ = false;
  engine_.build_kinetic_reaction(kinetics());
}

// The states of the reaction's elements in the water (states_), by element
// of the kinetic reaction, false where an element is not a total of the
// water (absent, the electron, a surface or exchange site) or is not known.
// Hydrogen and oxygen stand apart: hydrogen_ and oxygen_ receive the
// changes of the water's totals.
bool engine_kinetic_cell::reaction_states() {
  Kestrim& engine = engine_;
  std::vector<element_states>& states = states_;
  double& hydrogen = hydrogen_;
  double& oxygen = oxygen_;
  states.clear();
  hydrogen = oxygen = 0.0;
  const species_record* water = engine.tables.water_species;
  const species_record* proton = engine.tables.hydrogen_ion_species;
  for (const auto& [name, moles] : kinetics().totals) {
    const auto found = engine.tables.element_by_name.find(name);
    if (found == engine.tables.element_by_name.end()) return false;
    const element_record* element = found->second;
    if (element == nullptr || element->primary_master == nullptr) return false;
    const master_record* primary = element->primary_master;
    if (primary->species == proton) {
      hydrogen += moles;
      continue;
    }
    if (primary->species == water) {
      oxygen += moles;
      continue;
    }
    element_states entry;
    entry.element = element;
    entry.change = moles;
    for (const auto& master : engine.tables.master_table) {
      const element_record* of = master->element;
      if (of == nullptr || of->primary_master != primary) continue;
      const species_record* species = master->species;
      if (species == nullptr || species->kind == SK_EXCHANGE || species->kind == SK_SURFACE ||
          species->kind == SK_SURFACE_PSI || species == engine.tables.electron_species)
        return false;
      const double total = engine.values_of(*master).total;
      if (total > engine.knobs.minimum_total) {
        entry.masters.push_back(master.get());
        entry.total += total;
      }
    }
    if (entry.masters.empty()) return false;
    states.push_back(std::move(entry));
  }
  return true;
}

bool engine_kinetic_cell::reaction_within_tolerance() {
  states_current_ = false;
  const cxxUse& use = engine_.use;
  // (Saving the first equilibrium let go of the entities; the selection
  // still says which take part.)
  if (use.pp_assemblage.in_use || use.exchange.in_use || use.surface.in_use ||
      use.gas_phase.in_use || use.ss_assemblage.in_use || species_shown())
    return false;
  if (!reaction_states()) return false;
  const std::vector<element_states>& states = states_;
  const double hydrogen = hydrogen_, oxygen = oxygen_;
  // The first equilibrium's species sum to its saved totals: the change is
  // what the balances of the changed water miss. The solver's tests of
  // convergence: an element's balance within the tolerance of its total,
  // hydrogen against twice the oxygen within it of the total hydrogen, the
  // oxygen (the mass of water) within a hundredth of it. The charge does
  // not change.
  const double limit = engine_.knobs.convergence_tolerance;
  const double total_h = engine_.step.total_hydrogen, total_o = engine_.step.total_oxygen;
  for (const element_states& entry : states)
    if (!(std::fabs(entry.change) <= limit * entry.total)) return false;
  states_current_ = std::fabs(hydrogen - 2.0 * oxygen) <= limit * std::fabs(total_h) &&
                    std::fabs(oxygen) <= 0.01 * limit * total_o;
  return states_current_;
}

void engine_kinetic_cell::add_reaction_to_water() {
  // The states reaction_within_tolerance found for this reaction, where it
  // held (the integrators add the reaction only then, with no equilibrium
  // or new reaction between); otherwise found again.
  const bool current = states_current_;
  states_current_ = false;
  if (!current && !reaction_states()) return;
  engine_.step.total_hydrogen += hydrogen_;
  engine_.step.total_oxygen += oxygen_;
  for (const element_states& entry : states_) {
    for (const master_record* master : entry.masters) {
      master_calculation& values = engine_.values_of(*master);
      values.total += entry.change * (values.total / entry.total);
    }
    engine_.values_of(*entry.element->primary_master).element_total += entry.change;
  }
  engine_.save_calculation_results();
}

bool engine_kinetic_cell::can_fold() {
  // (Saving an equilibrium lets go of the entities; the selection still
  // says which take part.) Equilibrium phases, a gas phase and solid
  // solutions would take amounts of their own, a surface its charge; a cell
  // of a transport run takes its heat again at every equilibrium's set-up,
  // and isotopes are saved from the set-up's totals. A first equilibrium of
  // a mix makes the cell's own water only when its results are saved.
  const cxxUse& use = engine_.use;
  return engine_.kinetic_state.fold_changes && use.mix.entity_in_use() == nullptr &&
         !use.pp_assemblage.in_use &&
         !use.surface.in_use && !use.gas_phase.in_use && !use.ss_assemblage.in_use &&
         engine_.run.run_state != RS_TRANSPORT && engine_.drivers.current_isotopes.empty();
}

kinetic_cell::fold engine_kinetic_cell::fold_reaction() {
  if (!can_fold()) return fold::untouched;
  states_current_ = false;
  switch (engine_.solve_again_with_reaction(n_, kinetics().totals)) {
    case 1: return fold::folded;
    case 0: return fold::untouched;
    default: return fold::failed;
  }
}

void engine_kinetic_cell::keep_phase_copies() {
  kinetic_integration_state& state = engine_.kinetic_state;
  state.cvode_saved_pp.reset();
  state.cvode_saved_ss.reset();
  auto& pp = engine_.entities.pp_assemblages;
  auto& ss = engine_.entities.ss_assemblages;
  if (engine_.use.pp_assemblage.in_use && pp.contains(n_))
    state.cvode_saved_pp = std::make_unique<cxxPPassemblage>(pp.at(n_));
  if (engine_.use.ss_assemblage.in_use && ss.contains(n_))
    state.cvode_saved_ss = std::make_unique<cxxSSassemblage>(ss.at(n_));
}

void engine_kinetic_cell::restore_phase_copies(bool solid_solutions) {
  kinetic_integration_state& state = engine_.kinetic_state;
  if (engine_.use.pp_assemblage.in_use && state.cvode_saved_pp) {
    cxxPPassemblage& entity = engine_.entities.pp_assemblages[n_];
    entity = *state.cvode_saved_pp;
    engine_.use.pp_assemblage.entity = &entity;
  }
  if (solid_solutions && engine_.use.ss_assemblage.in_use && state.cvode_saved_ss) {
    cxxSSassemblage& entity = engine_.entities.ss_assemblages[n_];
    entity = *state.cvode_saved_ss;
    engine_.use.ss_assemblage.entity = &entity;
  }
}

void engine_kinetic_cell::release_phase_copies() {
  engine_.kinetic_state.cvode_saved_pp.reset();
  engine_.kinetic_state.cvode_saved_ss.reset();
}

void engine_kinetic_cell::park(bool kinetics, bool solution) {
  if (kinetics) Kestrim::copy_entity_to(engine_.entities.kinetics, n_, scratch_number());
  if (solution) Kestrim::copy_entity_to(engine_.entities.solutions, n_, scratch_number());
}

void engine_kinetic_cell::unpark_solution() {
  Kestrim::copy_entity_to(engine_.entities.solutions, scratch_number(), n_);
}

void engine_kinetic_cell::keep_selection() { kept_selection_ = engine_.use; }

void engine_kinetic_cell::hold_first_selection() { first_selection_ = engine_.use; }

void engine_kinetic_cell::save_first_results() {
  if (!first_selection_) {
    save_results();
    return;
  }
  // The saver writes the cell's entities over in place where the entity in
  // use is another (the equilibrium's working copy), as it is right after
  // the equilibrium; under the cell's own selection it would copy them.
  cxxUse now = std::move(engine_.use);
  engine_.use = std::move(*first_selection_);
  first_selection_.reset();
  save_results();
  engine_.use = std::move(now);
}

void engine_kinetic_cell::restore_mix_selection() {
  if (!kept_selection_) return;
  engine_.use.mix.in_use = kept_selection_->mix.in_use;
  engine_.use.mix.entity = kept_selection_->mix.entity;
}

void engine_kinetic_cell::hold_phase_amounts(int mode) {
  cxxUse& use = engine_.use;
  auto find = [this](auto& map, bool selected) -> decltype(&map.begin()->second) {
    auto it = map.find(n_);
    return selected && it != map.end() ? &it->second : nullptr;
  };
  cxxPPassemblage* pp = find(engine_.entities.pp_assemblages, use.pp_assemblage.in_use);
  cxxGasPhase* gas = find(engine_.entities.gas_phases, use.gas_phase.in_use);
  cxxSSassemblage* ss = find(engine_.entities.ss_assemblages, use.ss_assemblage.in_use);
  use.pp_assemblage.entity = pp;
  use.gas_phase.entity = gas;
  use.ss_assemblage.entity = ss;
  if (mode == 0) {
    held_amounts_.clear();
    held_phase_count_ = pp != nullptr ? static_cast<int>(pp->pp_assemblage_comps.size()) : 0;
    held_gas_count_ = gas != nullptr ? static_cast<int>(gas->gas_comps.size()) : 0;
    held_end_member_count_ = 0;
    if (pp != nullptr)
      for (const auto& [name, comp] : pp->pp_assemblage_comps) held_amounts_.push_back(comp.moles);
    if (gas != nullptr)
      for (const cxxGasComp& comp : gas->gas_comps) held_amounts_.push_back(comp.moles);
    if (ss != nullptr)
      for (const auto& [name, solid_solution] : ss->ss_map)
        for (const cxxSScomp& comp : solid_solution.ss_comps) {
          held_amounts_.push_back(comp.moles);
          ++held_end_member_count_;
        }
    return;
  }
  std::size_t next = 0;
  if (pp != nullptr && held_phase_count_ > 0)
    for (auto& [name, comp] : pp->pp_assemblage_comps) {
      comp.moles = held_amounts_[next++];
      comp.delta = 0.0;
    }
  else
    next += static_cast<std::size_t>(held_phase_count_);
  if (gas != nullptr && held_gas_count_ != 0)
    for (cxxGasComp& comp : gas->gas_comps) comp.moles = held_amounts_[next++];
  else
    next += static_cast<std::size_t>(held_gas_count_);
  if (ss != nullptr && held_end_member_count_ != 0)
    for (auto& [name, solid_solution] : ss->ss_map)
      for (cxxSScomp& comp : solid_solution.ss_comps) comp.initial_moles = held_amounts_[next++];
  held_amounts_.clear();
}

int engine_kinetic_cell::set_printing(int on) {
  const int was = engine_.print.all;
  engine_.print.all = on;
  return was;
}

void engine_kinetic_cell::status(const std::string& text) {
  engine_.print_status(0, text.c_str(), true);
}

bool engine_kinetic_cell::status_shown() const { return engine_.status_shown(); }

void engine_kinetic_cell::warning(const std::string& text) { engine_.report_warning(text); }

void engine_kinetic_cell::stop(const std::string& text) {
  engine_.report_error_and_stop(text);
  throw KestrimStop();  // report_error with its stop flag has thrown already
}

}  // namespace kestrim
