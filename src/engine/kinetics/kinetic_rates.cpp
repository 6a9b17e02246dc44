// The two links between the kinetics integrators and the chemistry: the
// rates of the reactants, from their RATES programs, and the kinetic
// reaction, the element moles the reacted amounts add to the cell.

#include <cmath>
#include <limits>

#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

rate_record& Kestrim::compiled_rate(const std::string& name) {
  int index = -1;
  rate_record* rate = find_rate(name.c_str(), index);
  if (rate == nullptr) report_error_and_stop(format_string("Rate not found for %s", name.c_str()));
  if (rate->needs_compile != 0) {
    if (engine_basic_compile(rate->program, rate->compiled_program, true) != 0)
      report_error_and_stop(program_failure("Rate " + name));
    rate->needs_compile = 0;
    rate->reads_clock = engine_basic_reads_clock(rate->compiled_program);
    rate->keeps_values = engine_basic_keeps_values(rate->compiled_program);
  }
  return *rate;
}

int Kestrim::evaluate_kinetic_rates(cxxKinetics& kinetics, double interval) {
  basic.rate_time = interval;
  work.element_count_used = 0;
  // The rate whose program runs, for the count of its divisions by zero;
  // none once the evaluation ends, however it ends.
  struct RunningRate {
    const std::string*& running;
    ~RunningRate() { running = nullptr; }
  } running{basic.running_rate};
  for (cxxKineticsComp& comp : kinetics.kinetics_comps) {
    basic.save_value = std::numeric_limits<double>::quiet_NaN();
    basic.saved = false;
    basic.rate_m = comp.m;
    basic.rate_m0 = comp.m0;
    basic.rate_parms = comp.d_params;
    rate_record* rate = &compiled_rate(comp.rate_name);
    basic.running_rate = &comp.rate_name;
    if (engine_basic_execute("run", rate->compiled_program, true) != 0)
      report_error_and_stop(program_failure("Rate " + comp.rate_name));
    basic.running_rate = nullptr;
    if (!basic.saved)
      report_error_and_stop(
          format_string("Moles of reaction not SAVEed for %s.", comp.rate_name.c_str()));
    // Not a number (SQRT(-1)) or infinite (EXP(1000)): no amount to react.
    if (!std::isfinite(basic.save_value))
      report_error_and_stop(format_string(
          "Rate %s, cell %d: the moles of reaction its program SAVEd, %s, are not a finite "
          "number.",
          comp.rate_name.c_str(), cell_number(),
          std::isnan(basic.save_value) ? "nan" : basic.save_value > 0.0 ? "inf" : "-inf"));
    comp.moles += basic.save_value;
  }
  return 1;
}

// Adds the elements of a formula times factor to the element-count list;
// a formula that cannot be read is an input error and adds nothing.
void Kestrim::add_kinetic_formula(const std::string& formula, double factor) {
  const std::size_t used = work.element_count_used;
  const char* cursor = formula.c_str();
  if (get_elts_in_species(cursor, factor) == 0) {
    work.element_count_used = used;
    report_error(format_string("Error in -formula: %s", formula.c_str()));
  }
}

int Kestrim::build_kinetic_reaction(cxxKinetics& kinetics) {
  // The maps are set anew from lists of names (set_entries), so that an
  // integration, which builds the reaction at every evaluation from the
  // same names, allocates nothing for them.
  cxxNameCoef::entry_list& all = kinetic_state.reaction_totals;
  all.clear();
  const std::vector<double>& m_start = kinetic_state.kinetics_m_start;
  cxxExchange* exchange = use.exchange.entity;
  cxxSurface* surface = use.surface.entity;
  for (std::size_t i = 0; i < kinetics.kinetics_comps.size(); ++i) {
    cxxKineticsComp& comp = kinetics.kinetics_comps[i];
    // A reactant cannot react more than it had at the start of the step.
    if (i < m_start.size() && comp.moles > m_start[i]) {
      comp.moles = m_start[i];
      comp.m = 0.0;
    }
    if (comp.moles == 0.0) continue;
    work.element_count_used = 0;
    for (const auto& [name, coef] : comp.namecoef) {
      int index = -1;
      const phase_record* phase = find_phase_sorted(name.c_str(), index, 0);
      if (phase != nullptr)
        elt_count_add(phase->elements, comp.moles * coef);
      else
        add_kinetic_formula(name, comp.moles * coef);
    }
    if (exchange != nullptr && exchange->uses_rate_links()) {
      for (const cxxExchComp& site : exchange->exchange_comps) {
        if (site.rate_name.empty() || compare_nocase(site.rate_name.c_str(), comp.rate_name.c_str()) != 0)
          continue;
        add_kinetic_formula(site.formula, -comp.moles * site.phase_proportion);
      }
    }
    if (surface != nullptr && surface->uses_rate_links()) {
      for (const cxxSurfaceComp& site : surface->surface_comps) {
        if (site.rate_name.empty() || compare_nocase(site.rate_name.c_str(), comp.rate_name.c_str()) != 0)
          continue;
        if (0.9 * site.phase_proportion * comp.m < knobs.minimum_total_high) {
          const master_record* master = find_master_sorted(site.master_element.c_str());
          if (master != nullptr) values_of(master).total = 0.0;
          continue;
        }
        add_kinetic_formula(site.formula, -comp.moles * site.phase_proportion);
      }
    }
    cxxNameCoef::entry_list& list = work.name_values;
    list.clear();
    for (std::size_t e = 0; e < work.element_count_used; ++e)
      list.emplace_back(work.element_counts[e].element->name, work.element_counts[e].coef);
    all.insert(all.end(), list.begin(), list.end());
    cxxNameCoef::sort_entries(list, true);
    comp.reaction_elements.set_entries(list);
  }
  cxxNameCoef::sort_entries(all, true);
  kinetics.totals.set_entries(all);
  return 1;
}

}  // namespace kestrim
