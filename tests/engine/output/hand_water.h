// An engine instance on the team's test database holding the result of a
// calculation set by hand: 1 mmol/kgw NaCl at 25 C, pH 7 and pe 4, with
// the molalities and activity coefficients written into the species records
// as the equilibrium solver leaves them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {

struct HandWater {
  IKestrim instance;
  Kestrim& e = instance.engine();

  HandWater() {
    EXPECT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
  }

  // A species of the current model with its log molality and log gamma.
  species_record& set_species(const char* name, double lm, double lg) {
    species_record* species = e.species_to_define(name);
    EXPECT_NE(species, nullptr) << name;
    e.values_of(species).in_model = 1;
    e.values_of(species).log_molality = lm;
    e.values_of(species).log_gamma = lg;
    e.values_of(species).log_activity = lm + lg;
    e.values_of(species).moles = std::pow(10.0, lm) * e.results.mass_water_aq;
    e.model.model_species.push_back(species);
    return *species;
  }

  void list_entry(const char* master, const char* species, double coef) {
    e.work.species_list.push_back({e.find_species(master), e.find_species(species), coef});
  }

  // The NaCl water as the solver would leave it.
  void set_nacl_water() {
    e.model.temperature_c = 25.0;
    e.model.temperature_k = 298.15;
    e.model.pressure_atm = 1.0;
    e.model.ionic_strength = 1.0e-3;
    e.results.mass_water_aq = 1.0;
    e.results.total_hydrogen = 111.0124;
    e.results.total_oxygen = 55.5062;
    e.results.charge_balance = 2.0e-12;
    e.results.total_ion_equivalents = 2.0e-3;
    e.results.total_alkalinity = 1.0e-7;

    set_species("H+", -6.9845, -0.0155);
    set_species("OH-", -6.9949, -0.0156);
    set_species("Na+", -3.0, -0.0155);
    set_species("Cl-", -3.0, -0.0157);
    species_record& water = set_species("H2O", 1.7444, 0.0);
    e.values_of(water).log_activity = -1.564e-5;
    e.values_of(water).moles = 55.5062;
    species_record& electron = set_species("e-", -4.0, 0.0);
    e.values_of(electron).moles = 0.0;
    for (const char* name : {"Na+", "Cl-", "H+", "OH-"})
      e.values_of(e.find_species(name)).molar_volume_now = 0.0;
    e.values_of(e.find_species("Cl-")).molar_volume_now = 17.79;

    e.values_of(e.find_master_sorted("Na")).total = 1.0e-3;
    e.values_of(e.find_master_sorted("Cl")).total = 1.0e-3;
    e.values_of(e.find_master_sorted("O(-2)")).total = 55.5062;

    list_entry("Na+", "Na+", 1.0);
    list_entry("H2O", "H2O", 1.0);
    list_entry("H+", "OH-", -1.0);
    list_entry("Cl-", "Cl-", 1.0);
    list_entry("H2O", "OH-", 1.0);
    list_entry("H+", "H+", 1.0);
  }

  // Halite is in the model and saturation indices can be taken.
  const phase_record& set_phase_in_model(const char* name) {
    int index;
    const phase_record* phase = e.find_phase_sorted(name, index, 0);
    EXPECT_NE(phase, nullptr) << name;
    e.values_of(phase).in_model = 1;
    e.values_of(phase).model_reaction = phase->reaction;
    e.values_of(phase).log_k_now = phase->log_k_terms[LOGK_25];
    return *phase;
  }

  // An unknown of the current model.
  unknown_record& add_unknown(int kind, const char* label) {
    unknown_record* unknown = e.next_unknown(kind, label);
    ++e.model.unknown_count;
    return *unknown;
  }

  // Runs input (definitions only: no calculation is asked for).
  void run(const std::string& text) {
    EXPECT_EQ(instance.RunString(text), 0) << instance.GetErrorString();
  }

  // Gives SELECTED_OUTPUT n a file held in memory and writes its heading line.
  std::ostringstream& open_file(int n) {
    auto stream = std::make_unique<std::ostringstream>();
    std::ostringstream& file = *stream;
    SelectedOutput& definition = e.selected_output_map.at(n);
    definition.punch_stream = std::move(stream);
    definition.headings_pending = true;
    e.build_punch_columns();
    return file;
  }

  // Printed output written since the last run.
  std::string output() const { return instance.GetOutputString(); }

  // A cell of table n (row 0 holds the headings), copied out of its Var.
  struct Cell {
    int type = VarEmpty;
    double number = 0.0;  // a VarLong or VarDouble
    std::string text;     // a VarString
  };
  Cell cell(int n, int row, int column) {
    instance.SetCurrentSelectedOutputUserNumber(n);
    Var value;
    VarInit(&value);
    instance.GetSelectedOutputValue(row, column, &value);
    Cell copy{value.type, 0.0, ""};
    if (value.type == VarLong) copy.number = value.long_value;
    if (value.type == VarDouble) copy.number = value.double_value;
    if (value.type == VarString && value.text != nullptr) copy.text = value.text;
    VarClear(&value);
    return copy;
  }
};

// Switches every PRINT block off but one, so that it can be looked at alone.
inline void print_only(PrintSettings& p, int PrintSettings::*block) {
  for (int PrintSettings::*each :
       {&PrintSettings::gas_phase, &PrintSettings::solid_solutions,
        &PrintSettings::equilibrium_phases, &PrintSettings::surface, &PrintSettings::exchange,
        &PrintSettings::kinetics, &PrintSettings::totals, &PrintSettings::eh,
        &PrintSettings::species, &PrintSettings::saturation_indices, &PrintSettings::use,
        &PrintSettings::user_print, &PrintSettings::alkalinity})
    p.*each = 0;
  p.*block = 1;
}

}  // namespace kestrim::test
