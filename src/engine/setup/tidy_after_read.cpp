// The tidy after every read: from the keywords the read held it completes
// the tables and entities those keywords changed, checks that the species
// every model needs exist, and ends the run when the read left input errors.
//
// The tidy is an ordered list of steps, each with the condition under which
// it runs.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "engine/base/keywords.h"
#include "engine/base/text_utils.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {

namespace {

bool any_read(const Kestrim& engine, std::initializer_list<int> keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](int k) { return engine.read.keyword_counts[k] != 0; });
}

bool definitions(const Kestrim& e) { return e.changed.changed_definitions != 0; }

struct TidyStep {
  bool (*due)(const Kestrim&);
  void (*run)(Kestrim&);
};

// The steps in their order. Each runs only when its condition holds.
constexpr TidyStep tidy_steps[] = {
    // Names, species and phases in the order the sorted lookups need.
    {definitions, [](Kestrim& e) { e.sort_database_tables(); }},
    // Named expressions, every one from its values as read.
    {[](const Kestrim& e) { return e.read.keyword_counts[KEY_NAMED_EXPRESSIONS] != 0; },
     [](Kestrim& e) { e.tidy_named_expressions(); }},
    // Chemistry of the database.
    {definitions,
     [](Kestrim& e) {
       e.clear_sum_species_cache();
       e.tables.aqueous_masters.clear();
       e.finish_species_table();
       e.finish_phase_table();
       e.link_master_isotopes();
       double gfw = 0.0;
       if (e.formula_gfw_cached("H2O", gfw)) e.tables.water_gfw = gfw * 0.001;
     }},
    {[](const Kestrim& e) { return definitions(e) || e.changed.changed_surface != 0; },
     [](Kestrim& e) { e.tidy_surface_sites(); }},
    {[](const Kestrim& e) { return e.changed.changed_inverse != 0; },
     [](Kestrim& e) { e.finish_inverse_models(); }},
    {[](const Kestrim& e) { return e.changed.changed_gas_phase != 0; },
     [](Kestrim& e) { e.finish_gas_phases(); }},
    {[](const Kestrim& e) { return definitions(e) || e.changed.changed_equilibrium_phases != 0; },
     [](Kestrim& e) { e.finish_pp_assemblages(); }},
    {[](const Kestrim& e) { return definitions(e) || e.changed.changed_solid_solutions != 0; },
     [](Kestrim& e) { e.finish_ss_assemblages(); }},
    {[](const Kestrim& e) { return e.changed.changed_exchange != 0; },
     [](Kestrim& e) {
       e.check_exchange_elements();
       e.relate_exchange_to_minerals();
       e.relate_exchange_to_kinetics();
     }},
    {[](const Kestrim& e) { return e.changed.changed_surface != 0; },
     [](Kestrim& e) {
       e.relate_surface_to_minerals();
       e.relate_surface_to_kinetics();
     }},
    {[](const Kestrim& e) { return e.changed.changed_solution != 0; },
     [](Kestrim& e) { e.finish_solution_isotopes(); }},
    {definitions, [](Kestrim& e) { e.check_isotope_definitions(); }},
    {[](const Kestrim& e) { return e.changed.changed_kinetics != 0; },
     [](Kestrim& e) { e.expand_kinetics_ranges(); }},
    {definitions,
     [](Kestrim& e) { e.activity_steps().link_parameters(e); }},
    // Selected-output headings only for a read that has not failed so far.
    {[](const Kestrim& e) {
       return e.get_input_error_count() == 0 &&
              (e.changed.changed_selected_output != 0 || definitions(e));
     },
     [](Kestrim& e) { e.build_punch_columns(); }},
    {[](const Kestrim& e) { return e.changed.changed_solution != 0; },
     [](Kestrim& e) { e.finish_solutions(); }},
    // Exchangers and surfaces tied to kinetic reactants and minerals.
    {[](const Kestrim& e) {
       return any_read(e, {KEY_KINETICS, KEY_KINETICS_RAW, KEY_KINETICS_MODIFY, KEY_EXCHANGE,
                           KEY_EXCHANGE_RAW, KEY_EXCHANGE_MODIFY});
     },
     [](Kestrim& e) { e.check_kinetic_exchange(); }},
    {[](const Kestrim& e) {
       return any_read(e, {KEY_EQUILIBRIUM_PHASES, KEY_EQUILIBRIUM_PHASES_RAW,
                           KEY_EQUILIBRIUM_PHASES_MODIFY, KEY_EXCHANGE, KEY_EXCHANGE_RAW,
                           KEY_EXCHANGE_MODIFY});
     },
     [](Kestrim& e) { e.check_mineral_exchange(); }},
    {[](const Kestrim& e) {
       return any_read(e, {KEY_EQUILIBRIUM_PHASES, KEY_EQUILIBRIUM_PHASES_RAW,
                           KEY_EQUILIBRIUM_PHASES_MODIFY, KEY_SURFACE, KEY_SURFACE_RAW,
                           KEY_SURFACE_MODIFY});
     },
     [](Kestrim& e) { e.check_mineral_surface(); }},
    {[](const Kestrim& e) {
       return any_read(e, {KEY_KINETICS, KEY_KINETICS_RAW, KEY_KINETICS_MODIFY, KEY_SURFACE,
                           KEY_SURFACE_RAW, KEY_SURFACE_MODIFY});
     },
     [](Kestrim& e) { e.check_kinetic_surface(); }},
    // The kinetics a batch reaction of this simulation takes (one runs with
    // a solution or a mix), and those of the cells its RUN_CELLS reacts,
    // react at its end: their rates are defined by now.
    {[](const Kestrim& e) {
       return e.use.kinetics.in_use && (e.use.solution.in_use || e.use.mix.in_use);
     },
     [](Kestrim& e) {
       const int used = e.use.kinetics.n_user;
       e.check_kinetic_rates([used](int n) { return n == used; });
     }},
    {[](const Kestrim& e) {
       return e.read.keyword_counts[KEY_RUN_CELLS] != 0 && !e.read.run_cells_as_settings;
     },
     [](Kestrim& e) {
       const NumberSelection& cells = e.run_cells_settings.cells;
       e.check_kinetic_rates(
           [&cells](int n) { return cells.numbers.empty() || cells.numbers.count(n) != 0; });
     }},
    {definitions, [](Kestrim& e) { e.forget_last_model(); }},
    // After every read.
    {[](const Kestrim&) { return true; }, [](Kestrim& e) { e.check_basic_species(); }},
};

}  // namespace

int Kestrim::tidy_after_read() {
  run.run_state = RS_START;
  iteration_state.iterations = 0;
  set_read_flags();

  // A database that defines only H3O+ uses it as the hydrogen ion; every
  // step below may read the hydrogen-ion species.
  if (tables.hydrogen_ion_species == nullptr && tables.hydronium_species != nullptr) {
    tables.hydrogen_ion_species = tables.hydronium_species;
    tables.hydronium_species = nullptr;
  }

  for (const TidyStep& step : tidy_steps)
    if (step.due(*this)) step.run(*this);

  if (get_input_error_count() > 0 || read.definition_error_count > 0)
    report_error_and_stop("Calculations terminating due to input errors.");
  for (inverse_record& record : inverse_table) record.accepted = true;
  return 1;
}

void Kestrim::set_read_flags() {
  const int copy = changed.changed_copy;
  changed = ChangeFlags();
  changed.changed_copy = copy;
  auto flag = [this](std::initializer_list<int> keywords) {
    return any_read(*this, keywords) ? 1 : 0;
  };
  changed.changed_definitions =
      flag({KEY_SOLUTION_SPECIES, KEY_SOLUTION_MASTER_SPECIES, KEY_PHASES, KEY_EXCHANGE_SPECIES,
            KEY_EXCHANGE_MASTER_SPECIES, KEY_SURFACE_SPECIES, KEY_SURFACE_MASTER_SPECIES,
            KEY_RATES, KEY_LLNL_AQUEOUS_MODEL_PARAMETERS, KEY_NAMED_EXPRESSIONS, KEY_ISOTOPES,
            KEY_CALCULATE_VALUES, KEY_ISOTOPE_RATIOS, KEY_ISOTOPE_ALPHAS, KEY_PITZER, KEY_SIT});
  if (run.simulation == 0 && read.keyword_counts[KEY_DATABASE] != 0)
    changed.changed_definitions = 1;
  changed.changed_exchange = flag({KEY_EXCHANGE, KEY_EXCHANGE_RAW, KEY_EXCHANGE_MODIFY});
  changed.changed_equilibrium_phases =
      flag({KEY_EQUILIBRIUM_PHASES, KEY_EQUILIBRIUM_PHASES_RAW, KEY_EQUILIBRIUM_PHASES_MODIFY});
  changed.changed_surface = flag({KEY_SURFACE, KEY_SURFACE_RAW, KEY_SURFACE_MODIFY});
  changed.changed_solution =
      flag({KEY_SOLUTION, KEY_SOLUTION_SPREAD, KEY_SOLUTION_RAW, KEY_SOLUTION_MODIFY});
  changed.changed_gas_phase = flag({KEY_GAS_PHASE, KEY_GAS_PHASE_RAW, KEY_GAS_PHASE_MODIFY});
  changed.changed_inverse = flag({KEY_INVERSE_MODELING});
  changed.changed_selected_output = flag({KEY_SELECTED_OUTPUT, KEY_USER_PUNCH});
  changed.changed_solid_solutions =
      flag({KEY_SOLID_SOLUTIONS, KEY_SOLID_SOLUTIONS_RAW, KEY_SOLID_SOLUTIONS_MODIFY});
  changed.changed_kinetics = flag({KEY_KINETICS});
  if (read.keyword_counts[KEY_COPY] != 0) changed.changed_copy = 1;
}

void Kestrim::sort_database_tables() {
  auto by_name = [](const auto& a, const auto& b) { return std::strcmp(a->name, b->name) < 0; };
  if (tables.element_table.size() > 1)
    std::sort(tables.element_table.begin(), tables.element_table.end(), by_name);
  if (tables.species_table.size() > 1)
    std::sort(tables.species_table.begin(), tables.species_table.end(), by_name);
  if (tables.phase_table.size() > 1) {
    auto lowered = [](const char* name) {
      std::string key = name;
      string_tolower(key);
      return key;
    };
    std::sort(tables.phase_table.begin(), tables.phase_table.end(),
              [&](const auto& a, const auto& b) { return lowered(a->name) < lowered(b->name); });
  }
  if (tables.master_table.size() > 1)
    std::stable_sort(tables.master_table.begin(), tables.master_table.end(),
                     [](const auto& a, const auto& b) {
                       return compare_nocase(a->element->name, b->element->name) < 0;
                     });
}

void Kestrim::tidy_named_expressions() {
  for (auto& record : tables.named_logk_table) {
    choose_log_k_form(record->log_k_as_read, record->log_k_terms);
    record->expanded = 0;
  }
  for (auto& record : tables.named_logk_table)
    if (record->expanded == 0) resolve_named_logk(*record, 0);
}


void Kestrim::expand_kinetics_ranges() {
  // A KINETICS block numbered n-m stands for m - n + 1 entities, each
  // numbered for itself.
  for (auto& [n, kinetics] : entities.kinetics) {
    const int last = kinetics.n_user_end;
    kinetics.n_user_end = kinetics.n_user;
    copy_kinetics_range(entities.kinetics, n, last);
  }
}

void Kestrim::check_basic_species() {
  const species_record* water = tables.water_species;
  auto error = [this](const std::string& text) { report_input_error(text); };
  if (water == nullptr) {
    error("H2O not defined.");
  } else {
    if (water->primary_master == nullptr) error("H2O, primary master species for O, not defined.");
    if (water->secondary_master == nullptr)
      error("H2O, secondary master species for O(-2), not defined.");
    if (water->kind != SK_WATER) error("H2O can only be defined in SOLUTION_SPECIES.");
  }

  // H3O+ alone has become the hydrogen ion at the start of the tidy.
  if (tables.hydrogen_ion_species == nullptr)
    report_error_and_stop("Neither H+ nor H3O+ are defined in solution_species.");
  if (tables.hydronium_species != nullptr)
    report_error_and_stop("Cannot define both H+ and H3O+ in solution_species.");

  if (tables.hydrogen_ion_species->primary_master == nullptr)
    error("H3O+, primary master species for H, not defined.");
  if (tables.hydrogen_ion_species->secondary_master == nullptr)
    error("H3O+, secondary master species for H(1), not defined.");

  if (tables.electron_species == nullptr)
    error("e- not defined in solution_species.");
  else if (tables.electron_species->primary_master == nullptr)
    error("e-, primary master species for E-, not defined.");

  // H2 and O2 may be left out only with the Pitzer model and its redox
  // switch off (the SIT block always switches it on).
  if (!hydrogen_balance_off()) {
    if (tables.dihydrogen_species == nullptr) error("H2(aq) not defined in solution_species.");
    if (tables.dioxygen_species == nullptr) error("O2(aq) not defined in solution_species.");
  }

  tables.hydrogen_one_element = find_or_add_element("H(1)");
}

void Kestrim::check_kinetic_rates(const std::function<bool(int)>& checked) {
  for (const auto& [n, kinetics] : entities.kinetics) {
    if (n < 0 || !checked(n)) continue;
    const DefinitionScope definition(*this, "KINETICS", n);
    for (const cxxKineticsComp& comp : kinetics.kinetics_comps) {
      int index = 0;
      if (find_rate(comp.rate_name.c_str(), index) != nullptr) continue;
      report_input_error("Rate not found: KINETICS " + std::to_string(n) +
                         " names the rate of a reactant that no RATES block of the input "
                         "defines, " + comp.rate_name + ".");
    }
  }
}

}  // namespace kestrim
