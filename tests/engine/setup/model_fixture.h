// An engine with the team's test database and a few additions for the model
// set-up: iron in two valence states and an exchanger. Log K of the
// Fe+3/Fe+2 couple from its standard potential, 0.771 V: -0.771 / 0.059159
// = -13.03; the other additions have log K 0. The model tests look at the
// structure of a model (its unknowns, reactions and sums), not at the
// numbers an equilibrium would give.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/setup/mini_database.h"

namespace kestrim::test {

inline constexpr const char* model_database_additions = R"(
SOLUTION_MASTER_SPECIES
Fe      Fe+2    0.0   Fe   55.845
Fe(2)   Fe+2    0.0   Fe
Fe(3)   Fe+3   -2.0   Fe
SOLUTION_SPECIES
Fe+2 = Fe+2
    -log_k  0.0
Fe+2 = Fe+3 + e-
    -log_k  -13.03
Fe+3 + H2O = FeOH+2 + H+
    -log_k  -2.19
EXCHANGE_MASTER_SPECIES
X       X-
EXCHANGE_SPECIES
X- = X-
    -log_k  0.0
Na+ + X- = NaX
    -log_k  0.0
)";

// Kilograms of water per mole of water in the test database: 2 x 1.008 +
// 15.999 g/mol.
inline constexpr double water_kg_per_mole = 0.018015;

// An engine with the database loaded; one per test or per case.
struct ModelEngine {
  ModelEngine() {
    std::ifstream file(test_database_path());
    std::ostringstream text;
    text << file.rdbuf();
    // The additions are read with the database, before its END.
    std::string database = text.str();
    const std::size_t end = database.rfind("\nEND");
    EXPECT_NE(end, std::string::npos);
    read(database.substr(0, end + 1) + model_database_additions, true);
  }

  // Reads and tidies a text; the database read is quiet.
  void read(const std::string& text, bool database = false) {
    hub.feed(text);
    e.read.quiet_read = database ? 1 : 0;
    e.dispatch_keywords();
    EXPECT_NO_THROW(e.tidy_after_read()) << hub.output();
  }

  // The water of a reaction step: 1 kg with the element totals given (mol)
  // and a trace of extra hydrogen; the master totals follow the solution,
  // as the step totals would leave them.
  cxxSolution& reaction_water(const std::vector<std::pair<std::string, double>>& totals,
                              int number = 1) {
    cxxSolution& water = e.entities.solutions[number];
    water = cxxSolution(&hub.hub.io);
    water.n_user = water.n_user_end = number;
    water.total_o = 1.0 / water_kg_per_mole;
    water.total_h = 2.0 * water.total_o + 1e-7;
    water.cb = 2e-9;
    for (const auto& [name, moles] : totals) water.totals[name] = moles;
    use_solution(water);
    set_master_totals(water);
    return water;
  }

  void set_master_totals(const cxxSolution& water) {
    for (auto& master : e.tables.master_table) e.values_of(*master).total = 0.0;
    for (const auto& [name, moles] : water.totals)
      if (const master_record* master = e.find_primary_master(name.c_str()))
        e.values_of(master).total += moles;
  }

  void use_solution(cxxSolution& solution) {
    e.use.solution.in_use = true;
    e.use.solution.n_user = solution.n_user;
    e.use.solution.entity = &solution;
  }

  // Prepares the model of the solution in use in a run state.
  int prepare(int run_state) {
    e.run.run_state = run_state;
    return e.prepare_model();
  }

  // The first iteration of a solve at 25 C and 1 atm, log K at that
  // temperature.
  void at_25c() {
    e.model.temperature_c = 25.0;
    e.model.temperature_k = 298.15;
    e.model.pressure_atm = 1.0;
    e.update_all_log_k(25.0, 1.0);
    e.iteration_state.iterations = 1;
  }

  // The unknowns in use.
  std::vector<const unknown_record*> unknowns() const {
    std::vector<const unknown_record*> list;
    for (long long i = 0; i < e.model.unknown_count; ++i)
      list.push_back(e.model.unknown_list[static_cast<std::size_t>(i)].get());
    return list;
  }

  const unknown_record* unknown_named(const std::string& label) const {
    for (const unknown_record* unknown : unknowns())
      if (unknown->label != nullptr && label == unknown->label) return unknown;
    return nullptr;
  }

  bool in_model_species(const char* name) const {
    for (const species_record* species : e.model.model_species)
      if (std::string(species->name) == name) return true;
    return false;
  }

  EngineWithHub hub;
  Kestrim& e = hub.engine;
};

}  // namespace kestrim::test
