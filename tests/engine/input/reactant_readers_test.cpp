/*
 * Checks what the readers of the EQUILIBRIUM_PHASES and GAS_PHASE blocks leave in the engine.
 * Creating a ReadScript reads its text, so a test then looks at the errors and warnings, at the
 * stored entities, at the numbers marked as defined and at the entity selected for use. Tables of
 * short cases cover spellings and faults, with a new engine for each case. A block with a faulty
 * line is expected to be stored all the same, and the tests check what that line left in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/entity_read_support.h"

namespace kestrim {
namespace {

using test::ReadScript;

// A phase line holds a name, a saturation index, an optional formula, an amount and an optional
// word for one-way reaction. Left out, the index is 0 and the amount 10. A word in third place is
// the formula, so "Gypsum 0 Anhydrite 1.0" keeps index 0, formula Anhydrite and amount 1.
TEST(EquilibriumPhasesReader, PhaseLines) {
  ReadScript r(
      "EQUILIBRIUM_PHASES 2-4 wall rock\n"
      "  Calcite\n"
      "  Dolomite 0.5\n"
      "  Gypsum 0 Anhydrite 1.0\n"
      "  Halite 0 1.0\n"
      "  Quartz 0 1 dissolve_only\n"
      "  Fluorite 0 1 DISS\n"
      "  Barite 0 1 precip\n"
      "  Siderite 0 -2\n"
      "  Pyrite 0 2\n"
      "  -force_equality\n"
      "  Pyrite 1 3\n"
      "END\n");
  // Stops the test here on a faulty read, because the lookup below throws if the number is not
  // stored.
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxPPassemblage& pp = r.engine.entities.pp_assemblages.at(2);
  EXPECT_EQ(pp.n_user_end, 4);
  EXPECT_EQ(pp.description, "wall rock");
  EXPECT_TRUE(pp.new_def);
  // The range 2-4 marks and stores number 2 alone, and its end is kept in n_user_end for the later
  // copying.
  EXPECT_EQ(r.engine.read.defined_numbers[EK_PP_ASSEMBLAGE], std::set<int>{2});
  EXPECT_EQ(r.engine.entities.pp_assemblages.size(), 1u);  // the tidy copies the range
  EXPECT_EQ(r.engine.use.pp_assemblage.n_user, 2);

  struct Expected {
    const char* name;
    double si;
    const char* formula;
    double moles;
    bool dissolve, precipitate, force;
  };
  // Pyrite is written twice with -force_equality between the two lines. The second line replaces
  // the whole entry, so index 1 and amount 3 remain and the flag is off again. "DISS" shows that
  // the word may be shortened and in capitals.
  for (const Expected& x : {Expected{"Calcite", 0.0, "", 10.0, false, false, false},
                            Expected{"Dolomite", 0.5, "", 10.0, false, false, false},
                            Expected{"Gypsum", 0.0, "Anhydrite", 1.0, false, false, false},
                            Expected{"Halite", 0.0, "", 1.0, false, false, false},
                            Expected{"Quartz", 0.0, "", 1.0, true, false, false},
                            Expected{"Fluorite", 0.0, "", 1.0, true, false, false},
                            Expected{"Barite", 0.0, "", 1.0, false, true, false},
                            Expected{"Siderite", 0.0, "", 0.0, false, false, false},
                            Expected{"Pyrite", 1.0, "", 3.0, false, false, false}}) {
    ASSERT_EQ(pp.pp_assemblage_comps.count(x.name), 1u) << x.name;
    const cxxPPassemblageComp& phase = pp.pp_assemblage_comps.at(x.name);
    EXPECT_EQ(phase.si, x.si) << x.name;
    // A second copy of the index is kept and must start out equal to the first.
    EXPECT_EQ(phase.si_org, x.si) << x.name;
    EXPECT_EQ(phase.add_formula, x.formula) << x.name;
    EXPECT_EQ(phase.moles, x.moles) << x.name;
    EXPECT_EQ(phase.dissolve_only, x.dissolve) << x.name;
    EXPECT_EQ(phase.precipitate_only, x.precipitate) << x.name;
    EXPECT_EQ(phase.force_equality, x.force) << x.name;
  }
  // Ten phase lines leave nine entries, since the repeated Pyrite does not add one.
  EXPECT_EQ(pp.pp_assemblage_comps.size(), 9u);
  // Siderite's amount of -2 is set to 0 with a warning and not an error, which is why the error
  // count above can be zero.
  EXPECT_TRUE(r.has_warning("Moles of mineral < 0, reset to 0."));
}

TEST(EquilibriumPhasesReader, ForceEquality) {
  struct Case {
    const char* line;
    bool expected;
  };
  // Given without a value the option means true. It may be shortened to "-f" or written without
  // its dash, and is then still not taken for a phase name.
  for (const Case& c : {Case{"-force_equality", true}, Case{"-force_equality true", true},
                        Case{"-force_equality yes", true}, Case{"-force_equality false", false},
                        Case{"-force_equality F", false}, Case{"-f", true},
                        Case{"force_equality", true}}) {
    ReadScript r(std::string("EQUILIBRIUM_PHASES\n  Calcite\n  ") + c.line + "\nEND\n");
    EXPECT_EQ(r.errors(), 0) << c.line;
    // The header has no number, so the block is stored as number 1.
    EXPECT_EQ(r.engine.entities.pp_assemblages.at(1).pp_assemblage_comps.at("Calcite").force_equality,
              c.expected)
        << c.line;
  }
}

TEST(EquilibriumPhasesReader, Faults) {
  struct Case {
    const char* lines;
    const char* message;
  };
  // The message depends on the place of the bad word. In "Calcite 0 Anhydrite x" the third word is
  // taken as a formula, so "x" fails as the amount. The flag belongs to the phase line before it,
  // so it fails when it comes first.
  for (const Case& c :
       {Case{"Calcite x", "Expected saturation index."},
        Case{"Calcite 0 Anhydrite x", "Expected amount of mineral."},
        Case{"Calcite 0 1 x", "Unexpected data at end of equilibrium-phase definition."},
        Case{"-force_equality\n  Calcite",
             "Force_equality defined before equilibrium phase has been defined."},
        Case{"-bogus", "Unknown input in EQUILIBRIUM_PHASES keyword."}}) {
    ReadScript r(std::string("EQUILIBRIUM_PHASES 1\n  ") + c.lines + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.lines;
    EXPECT_EQ(r.engine.entities.pp_assemblages.count(1), 1u) << c.lines;
  }
  // A block without phase lines is valid input and is stored with an empty list.
  ReadScript empty("EQUILIBRIUM_PHASES 7\nEQUILIBRIUM_PHASES 8\n  Calcite\nEND\n");
  EXPECT_EQ(empty.errors(), 0);
  EXPECT_TRUE(empty.engine.entities.pp_assemblages.at(7).pp_assemblage_comps.empty());
  EXPECT_EQ(empty.engine.use.pp_assemblage.n_user, 7);  // the first block of the read
}

// Options given again without a value must leave the earlier value alone, and a gas given again
// must replace its first entry.
TEST(GasPhaseReader, OptionsAndGases) {
  ReadScript r(
      "GAS_PHASE 1\n"
      "  -fixed_volume\n"
      "  -volume 10\n"
      "  -temperature 50\n"
      "  -temperature\n"
      "  -pressure 2\n"
      "  -pressure\n"
      "  N2(g) 0.8\n"
      "  CO2(g) 0.01\n"
      "  N2(g) 0.78\n"
      "  O2(g)\n"
      "  -equilibrate with solution 2\n"
      "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();
  const cxxGasPhase& gas = r.engine.entities.gas_phases.at(1);
  EXPECT_EQ(gas.type, cxxGasPhase::fixed_volume);
  EXPECT_EQ(gas.volume, 10.0);
  // 50 C is stored in kelvin, 50 + 273.15 = 323.15, and the bare "-temperature" that follows does
  // not reset it.
  EXPECT_DOUBLE_EQ(gas.temperature, 323.15);
  EXPECT_EQ(gas.total_p, 2.0);
  EXPECT_TRUE(gas.solution_equilibria);
  // The number is found although the words "with solution" stand before it.
  EXPECT_EQ(gas.n_solution, 2);
  ASSERT_EQ(gas.gas_comps.size(), 3u);
  // The input names N2(g) first, but the stored gases are in order of name. N2(g) appears once,
  // with its later pressure of 0.78 and not 0.8.
  EXPECT_EQ(gas.gas_comps[0].phase_name, "CO2(g)");
  EXPECT_EQ(gas.gas_comps[0].p_read, 0.01);
  EXPECT_EQ(gas.gas_comps[1].phase_name, "N2(g)");
  EXPECT_EQ(gas.gas_comps[1].p_read, 0.78);
  EXPECT_EQ(gas.gas_comps[2].phase_name, "O2(g)");
  // A gas without a pressure is marked by NaN, so that it differs from one given as 0. NaN is
  // unequal even to itself, hence the isnan check.
  EXPECT_TRUE(std::isnan(gas.gas_comps[2].p_read));
  EXPECT_EQ(r.engine.read.defined_numbers[EK_GAS_PHASE], std::set<int>{1});
  EXPECT_EQ(r.engine.use.gas_phase.n_user, 1);

  // An empty block without a number is stored as number 1 and shows the defaults.
  ReadScript plain("GAS_PHASE\nEND\n");
  const cxxGasPhase& defaults = plain.engine.entities.gas_phases.at(1);
  EXPECT_EQ(defaults.type, cxxGasPhase::fixed_pressure);
  EXPECT_EQ(defaults.total_p, 1.0);
  EXPECT_EQ(defaults.volume, 1.0);
  EXPECT_EQ(defaults.temperature, 298.15);
  EXPECT_FALSE(defaults.solution_equilibria);
}

TEST(GasPhaseReader, Faults) {
  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c :
       {Case{"CO2(g) abc", "Expected partial pressure of gas in gas phase."},
        Case{"-equil", "Expected a solution number with which to equilibrate gas phase."},
        Case{"-temperature -274", "Temperature -274 C is at or below absolute zero"},
        Case{"-bogus", "Unknown input in GAS_PHASE keyword."}}) {
    ReadScript r(std::string("GAS_PHASE 1\n  ") + c.line + "\nEND\n");
    EXPECT_TRUE(r.faulted_with(c.message)) << c.line;
    const cxxGasPhase& gas = r.engine.entities.gas_phases.at(1);
    // A faulty line must leave no trace in the stored gas phase: no gas is added for "CO2(g) abc",
    // and the temperature keeps its default when -274 C is refused.
    EXPECT_TRUE(gas.gas_comps.empty()) << c.line;
    EXPECT_EQ(gas.temperature, 298.15) << c.line;
  }
}

}  // namespace
}  // namespace kestrim
