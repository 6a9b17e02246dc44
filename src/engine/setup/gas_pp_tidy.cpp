// Completion of the gas phases and equilibrium-phase assemblages that a
// read defined: their components are checked against the phases of the
// database, gas phases get the moles of their gases from the partial
// pressures (ideal or Peng-Robinson), assemblages get the list of their
// elements, and number ranges are expanded into copies.

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/constants.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

void zero_gas(cxxGasComp& comp) {
  comp.moles = 0.0;
  comp.p = 0.0;
  comp.phi = 1.0;
  comp.f = 0.0;
}

}  // namespace

void Kestrim::finish_gas_phases() {
  for (int n : read.defined_numbers[EK_GAS_PHASE]) {
    const DefinitionScope definition(*this, "GAS_PHASE", n);
    cxxGasPhase* gas_phase = find_numbered(entities.gas_phases, n);
    if (gas_phase == nullptr) continue;

    bool peng_robinson_mixture = false;
    for (const cxxGasComp& comp : gas_phase->gas_comps) {
      const phase_record* phase = find_phase(comp.phase_name);
      if (phase == nullptr) {
        input_fault(format_string("Gas not found in PHASES database, %s.", comp.phase_name.c_str()),
                    false);
      } else if (phase->t_c > 0.0 && phase->p_c > 0.0) {
        peng_robinson_mixture = true;
      }
    }
    gas_phase->pr_in = peng_robinson_mixture;
    if (!gas_phase->new_def) continue;

    // Partial pressures as read; ideal gases get their moles at once.
    double pressure_sum = 0.0;
    for (cxxGasComp& comp : gas_phase->gas_comps) {
      if (gas_phase->type == cxxGasPhase::fixed_pressure) {
        if (gas_phase->solution_equilibria) {
          input_fault(
              format_string(
                  "Gas phase %d: cannot use '-equilibrium' option with fixed pressure gas phase.",
                  gas_phase->n_user),
              false);
        }
        if (std::isnan(comp.p_read)) {
          input_fault(
              format_string("Gas phase %d: partial pressure of gas component %s not defined.",
                            gas_phase->n_user, comp.phase_name.c_str()),
              false);
          continue;
        }
      } else if (gas_phase->type == cxxGasPhase::fixed_volume) {
        if (gas_phase->solution_equilibria) continue;
        if (std::isnan(comp.p_read)) {
          input_fault(format_string("Gas phase %d: moles of gas component %s not defined.",
                                    gas_phase->n_user, comp.phase_name.c_str()),
                      false);
          continue;
        }
      }
      pressure_sum += comp.p_read;
      if (!peng_robinson_mixture) {
        comp.moles = gas_phase->volume * comp.p_read /
                     (gas_constant_l_atm_per_mol_k * gas_phase->temperature);
        comp.p = comp.p_read;
        comp.phi = 1.0;
        comp.f = comp.p_read;
      }
    }

    if (peng_robinson_mixture && pressure_sum > 0.0) {
      // The gases weigh in the mixture by their share of the total pressure.
      // A gas without a pressure (already reported) takes no part.
      std::vector<const phase_record*> gases;
      for (cxxGasComp& comp : gas_phase->gas_comps) {
        if (std::isnan(comp.p_read)) continue;
        const phase_record* phase = find_phase(comp.phase_name);
        if (comp.p_read == 0.0) {
          zero_gas(comp);
        } else if (phase != nullptr) {
          values_of(phase).moles = comp.p_read / pressure_sum;
          gases.push_back(phase);
        }
      }
      gas_phase->v_m = peng_robinson_gas(gases, pressure_sum, gas_phase->temperature, 0.0);
      if (gas_phase->type == cxxGasPhase::fixed_volume) gas_phase->total_p = pressure_sum;
      for (cxxGasComp& comp : gas_phase->gas_comps) {
        if (std::isnan(comp.p_read)) continue;
        const phase_record* phase = find_phase(comp.phase_name);
        if (comp.p_read == 0.0) {
          zero_gas(comp);
        } else if (phase != nullptr) {
          comp.moles = values_of(phase).moles * gas_phase->volume / gas_phase->v_m;
          comp.p = comp.p_read;
          comp.phi = values_of(phase).pr_phi;
          comp.f = comp.p_read * comp.phi;
          gas_phase->total_moles += comp.moles;
        }
      }
    }

    // A gas phase to be equilibrated with a solution stays a new definition
    // until the initial calculations; the others stand for their range.
    if (gas_phase->solution_equilibria) continue;
    gas_phase->new_def = false;
    const int last = gas_phase->n_user_end;
    gas_phase->n_user_end = gas_phase->n_user;
    copy_gas_phase_range(entities.gas_phases, gas_phase->n_user, last);
  }
}

void Kestrim::finish_pp_assemblages() {
  for (int n : read.defined_numbers[EK_PP_ASSEMBLAGE]) {
    const DefinitionScope definition(*this, "EQUILIBRIUM_PHASES", n);
    cxxPPassemblage* assemblage = find_numbered(entities.pp_assemblages, n);
    if (assemblage == nullptr) continue;
    work.element_count_used = 0;
    work.paren_depth = 0;
    assemblage->new_def = false;
    for (auto& [key, comp] : assemblage->pp_assemblage_comps) {
      const phase_record* phase = find_phase(comp.name);
      if (phase == nullptr) {
        input_fault(format_string("Phase not found in database, %s.", comp.name.c_str()), false);
      } else {
        elt_count_add(phase->elements, 1.0);
      }
      if (comp.add_formula.empty()) continue;
      // An alternative formula that names a phase stands for its formula.
      if (const phase_record* named = find_phase(comp.add_formula))
        comp.add_formula = named->formula != nullptr ? named->formula : "";
      if (comp.add_formula.empty()) continue;
      const std::size_t first = work.element_count_used;
      const char* cursor = comp.add_formula.c_str();
      get_elts_in_species(cursor, 1.0);
      for (std::size_t i = first; i < work.element_count_used; ++i) {
        const element_record* element = work.element_counts[i].element;
        if (element->master != nullptr) continue;
        input_fault(
            format_string(
                "Element \"%s\" in alternative phase for \"%s\" in EQUILIBRIUM_PHASES not found in "
                "database.",
                element->name, comp.name.c_str()),
            false);
      }
    }
    assemblage->eltList = elt_count_to_name_coef();
    const int last = assemblage->n_user_end;
    assemblage->n_user_end = assemblage->n_user;
    copy_pp_assemblage_range(entities.pp_assemblages, assemblage->n_user, last);
  }
}

}  // namespace kestrim
