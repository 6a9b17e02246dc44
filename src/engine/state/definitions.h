// What a database and the definitions of a script load into an engine: the
// tables of elements, master species, species, phases, named expressions and
// rates with the string pool that names them, the data of the aqueous models
// and the isotope and calculated-value definitions. The readers and the tidy
// after a read write them; calculations read them. What a calculation gives a
// species, master species or phase (its place in the model, model reaction,
// log K now, moles, molalities, activities, activity coefficients, volumes,
// totals) is in the calculation scratch (species_values, master_values,
// phase_values). Besides the records, a model set-up writes the formula
// caches and the formula weight of water here.
//
// A database reset empties the whole group with one assignment, after the
// simulation state and the calculation scratch that point into it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/activity_model.h"
#include "engine/base/isotope_records.h"
#include "engine/base/name_cursor.h"
#include "engine/base/pitzer_records.h"
#include "engine/base/records.h"

namespace kestrim {

// A formula as the formula reader read it: its elements in the order read,
// each with its count and the multipliers of the groups and hydrate parts
// around it, innermost first (multipliers of 1 left out). Counting the
// formula times a factor multiplies in the same order as the reader, so the
// counts come out bit for bit the same.
struct parsed_formula {
  static constexpr int most_multipliers = 4;
  struct atom {
    const element_record* element = nullptr;
    double count = 0.0;
    double multipliers[most_multipliers] = {};
    int multiplier_count = 0;
  };
  std::vector<atom> atoms;
  std::size_t first_count = 0;  // where the formula's entries start in the element-count list
  bool reusable = true;          // read without a message, within most_multipliers
};

struct Definitions {
  // Database tables (engine/setup/tables.cpp).
  struct Tables {
    std::vector<std::unique_ptr<element_record>> element_table;
    std::map<std::string, element_record*> element_by_name;
    // The same by hash, for the lookups of every cell-step: an element enters
    // it as it enters the table (elements are only ever added, under names
    // interned in the string pool).
    std::unordered_map<std::string_view, element_record*> element_index;
    std::vector<std::unique_ptr<master_record>> master_table;
    // Where the master record of each element name stands in master_table,
    // for the lookups by exact name of the master-species readers. Taken
    // anew when the table has changed in size or order since (the tidy
    // sorts it), so it is a cache that lookups may refresh.
    mutable std::unordered_map<std::string_view, std::size_t> master_position;
    mutable std::size_t master_position_size = 0;  // the table's size it describes
    // The masters that the names of solutions' totals and log activities
    // stood for, and the elements of the names of reactants' totals
    // (engine/setup/step_totals.cpp): the reactants of every cell-step find
    // them here, in name order, instead of searching the tables. The masters
    // are emptied when a master is deleted; elements are never deleted.
    // The masters of the totals and activities of a saved solution: those
    // of aqueous species other than H+ and H2O, in the order of their
    // element names (engine/drivers/saved_results.cpp). Taken anew after a
    // read of definitions or when the master table has changed in size.
    std::vector<const master_record*> aqueous_masters;
    std::size_t aqueous_masters_size = 0;  // the master table's size it describes
    named_values<const master_record*> solution_total_masters;
    named_values<const master_record*> solution_activity_masters;
    named_values<element_record*> total_elements;
    std::vector<std::unique_ptr<species_record>> species_table;
    std::map<std::string, species_record*> species_by_name;
    std::vector<std::unique_ptr<phase_record>> phase_table;
    std::map<std::string, phase_record*> phase_by_name;  // lower-cased names
    std::vector<std::unique_ptr<named_logk_record>> named_logk_table;
    std::map<std::string, named_logk_record*> named_logk_by_name;  // lower-cased
    std::vector<rate_record> rate_table;
    std::map<const char*, int> rate_index_cache;  // interned name -> index, -1 none
    const species_record* water_species = nullptr;
    const species_record* hydrogen_ion_species = nullptr;
    const species_record* hydronium_species = nullptr;
    const species_record* electron_species = nullptr;
    const species_record* dihydrogen_species = nullptr;
    const species_record* dioxygen_species = nullptr;
    const species_record* carbonate_species = nullptr;
    const element_record* hydrogen_one_element = nullptr;
    double water_gfw = 0.0;
    std::map<std::string, double> formula_gfw_cache;
    // The parsed formulas of interned names, as plain elements and with
    // valence states (engine/input/equation.cpp): a model build counts the
    // elements of every species and phase, and a name always reads the same.
    std::unordered_map<const char*, parsed_formula> parsed_formulas;
    std::unordered_map<const char*, parsed_formula> parsed_secondary_formulas;
  } tables;

  // Interned names: one stored copy of every text; equal texts give equal
  // pointers. Emptied only with the tables.
  std::set<std::string, std::less<>> string_pool;

  // Data of the aqueous models: the tables of the extended Debye-Hueckel
  // model of "llnl_gamma" species, by temperature (C; values are only ever
  // appended), and which data the species and the activity models have.
  struct AqueousModelTables {
    std::vector<double> llnl_temperatures;
    std::vector<double> llnl_adh;   // Debye-Hueckel A
    std::vector<double> llnl_bdh;   // Debye-Hueckel B
    std::vector<double> llnl_bdot;  // b-dot
    std::vector<double> llnl_co2_coefs;
    int vm_params_present = 0;         // a species has molar-volume data
    int viscosity_params_present = 0;  // a species has viscosity data
    // Switched on by the PITZER and SIT readers; a run that read both
    // blocks is refused by the solve.
    ActivityModel activity_model = ActivityModel::ion_association;
    bool pitzer_and_sit_read = false;
  } aqueous;

  // Parameters of the specific-ion interaction models, read from PITZER and
  // SIT blocks (engine/input/pitzer_readers.cpp) and linked to the species
  // table by the tidy after a read (engine/setup/pitzer_parameters.cpp).
  struct IonInteractionTables {
    // Parameters in the order of their first definition, with the key
    // (type and sorted species names) of each.
    std::vector<std::unique_ptr<pitzer_parameter>> pitzer_params;
    std::map<std::string, std::size_t> pitzer_param_index;
    std::vector<std::unique_ptr<pitzer_parameter>> sit_params;
    std::map<std::string, std::size_t> sit_param_index;
    std::unique_ptr<pitzer_parameter> aphi_param;  // A-phi of a PITZER block, or null
    std::vector<std::unique_ptr<charge_pair_record>> theta_params;
    // Switches of the PITZER block.
    int macinnes_on = 1;  // activity coefficients on the MacInnes scale
    int etheta_on = 1;    // unsymmetrical mixing terms
    int pitzer_redox = 0; // the hydrogen balance is solved (the SIT block sets it)
    // Slots of the species of the table: cations from 0, neutral species
    // from N, anions from 2N (N the size of the species table when linked).
    std::vector<species_record*> slots;
    int cation_count = 0;
    int neutral_count = 0;
    int anion_count = 0;
    int macinnes_cl_slot = -1;  // Cl-, or -1
    // The K+/Cl- parameters of the MacInnes scale; null when not given.
    pitzer_parameter* kcl_b0 = nullptr;
    pitzer_parameter* kcl_b1 = nullptr;
    pitzer_parameter* kcl_c0 = nullptr;
  } ion_interaction;

  // Calculated values, isotope ratios and alphas and the isotopes of the
  // database, in definition order (calculated values also by lower-cased
  // name); the CALCULATE_VALUES, ISOTOPE_RATIOS, ISOTOPE_ALPHAS and ISOTOPES
  // readers fill them.
  struct IsotopeTables {
    std::vector<std::unique_ptr<calculate_value>> calculate_values;
    std::map<std::string, calculate_value*> calculate_value_by_name;
    std::vector<std::unique_ptr<isotope_ratio>> isotope_ratios;
    std::vector<std::unique_ptr<isotope_alpha>> isotope_alphas;
    std::vector<std::unique_ptr<isotope_definition>> master_isotopes;
  } isotopes;
};

}  // namespace kestrim
