// Completion of GAS_PHASE and EQUILIBRIUM_PHASES definitions by the tidy
// after a read.

#include <gtest/gtest.h>

#include <string>

#include "engine/setup/loaded_engine.h"

namespace kestrim {
namespace {

using test::count_of;

constexpr double gas_constant = 0.0820597;  // L atm / (mol K)

TEST(GasPhaseTidy, IdealGasesGetMolesAndRangesAreCopied) {
  test::LoadedEngine e;
  e.run("GAS_PHASE 1-3\n -fixed_volume\n -volume 1\n -temperature 25\n CO2(g) 1.0\nEND\n");
  for (int n : {1, 2, 3}) {
    const cxxGasPhase& gas = e.engine.entities.gas_phases.at(n);
    EXPECT_EQ(gas.n_user, n);
    EXPECT_EQ(gas.n_user_end, n);
    EXPECT_FALSE(gas.new_def);
    EXPECT_FALSE(gas.pr_in);
    const cxxGasComp& co2 = gas.gas_comps.at(0);
    // n = PV/RT: 1 L at 1 atm and 298.15 K.
    EXPECT_DOUBLE_EQ(co2.moles, 1.0 / (gas_constant * 298.15));
    EXPECT_NEAR(co2.moles, 0.04087, 1e-5);
    EXPECT_EQ(co2.p, 1.0);
    EXPECT_EQ(co2.phi, 1.0);
    EXPECT_EQ(co2.f, 1.0);
  }
}

TEST(GasPhaseTidy, PengRobinsonGasesGetMolesFromTheMolarVolume) {
  test::LoadedEngine e;
  // CO2 with its critical constants; the molar volume and fugacity
  // coefficient at 1 atm and 298.15 K are those of
  // peng_robinson_reference.py.
  e.run(
      "PHASES\nCO2(g)\n CO2(g) = CO2\n -log_k -1.468\n -T_c 304.2\n -P_c 72.86\n -Omega 0.225\n"
      "GAS_PHASE 1\n -fixed_volume\n -volume 2\n -temperature 25\n CO2(g) 1.0\n Halite 0\nEND\n");
  const cxxGasPhase& gas = e.engine.entities.gas_phases.at(1);
  EXPECT_TRUE(gas.pr_in);
  EXPECT_NEAR(gas.v_m, 24.330281, 1e-5);
  EXPECT_EQ(gas.total_p, 1.0);
  const cxxGasComp& co2 = gas.gas_comps.at(0);
  EXPECT_NEAR(co2.moles, 2.0 / 24.330281, 1e-8);
  EXPECT_NEAR(co2.phi, 0.994472, 1e-6);
  EXPECT_DOUBLE_EQ(co2.f, co2.phi);
  EXPECT_DOUBLE_EQ(gas.total_moles, co2.moles);
  const cxxGasComp& none = gas.gas_comps.at(1);
  EXPECT_EQ(none.moles, 0.0);
  EXPECT_EQ(none.phi, 1.0);
}

TEST(GasPhaseTidy, FaultsOfGasPhaseInput) {
  struct Case {
    const char* block;
    const char* message;
    int times;
  };
  const Case cases[] = {
      {" -fixed_pressure\n -equilibrium 1\n CO2(g) 0.1\n CH4(g) 0.2\n",
       "Gas phase 1: cannot use '-equilibrium' option with fixed pressure gas phase.", 2},
      {" -fixed_pressure\n CO2(g)\n", "Gas phase 1: partial pressure of gas component CO2(g) not defined.", 1},
      {" -fixed_volume\n CO2(g)\n", "Gas phase 1: moles of gas component CO2(g) not defined.", 1},
      {" CH4(g) 0.1\n", "Gas not found in PHASES database, CH4(g).", 1},
  };
  for (const Case& c : cases) {
    test::LoadedEngine e;
    EXPECT_THROW(e.run(std::string("GAS_PHASE 1\n") + c.block + "END\n"), KestrimStop);
    EXPECT_EQ(count_of(e.output(), std::string("ERROR: ") + c.message), c.times) << e.output();
  }

  // A fixed-volume gas phase to be equilibrated with a solution gets its
  // moles later.
  test::LoadedEngine e;
  e.run("GAS_PHASE 1-2\n -fixed_volume\n -equilibrium 1\n CO2(g) 0.1\nEND\n");
  const cxxGasPhase& gas = e.engine.entities.gas_phases.at(1);
  EXPECT_TRUE(gas.new_def);
  EXPECT_EQ(gas.gas_comps.at(0).moles, 0.0);
  EXPECT_EQ(e.engine.entities.gas_phases.count(2), 0u);
}

TEST(EquilibriumPhaseTidy, ElementListsAlternativeFormulasAndRanges) {
  test::LoadedEngine e;
  e.run("EQUILIBRIUM_PHASES 1-2\n Calcite 0 1\n CO2(g) -3.5 Halite 1\nEND\n");
  for (int n : {1, 2}) {
    const cxxPPassemblage& pp = e.engine.entities.pp_assemblages.at(n);
    EXPECT_EQ(pp.n_user_end, n);
    EXPECT_FALSE(pp.new_def);
    // Calcite CaCO3, CO2(g) CO2 and, for it, the formula of Halite, NaCl.
    EXPECT_EQ(pp.eltList, cxxNameCoef(cxxNameCoef::map_type{
                              {"C", 2.0}, {"Ca", 1.0}, {"Cl", 1.0}, {"Na", 1.0}, {"O", 5.0}}));
    EXPECT_EQ(pp.pp_assemblage_comps.at("CO2(g)").add_formula, "NaCl");
  }

  test::LoadedEngine bad;
  EXPECT_THROW(bad.run("EQUILIBRIUM_PHASES 1\n Gypsum 0 1\n Halite 0 NaZz2 1\nEND\n"), KestrimStop);
  EXPECT_TRUE(bad.has("ERROR: Phase not found in database, Gypsum.")) << bad.output();
  EXPECT_TRUE(bad.has("ERROR: Element \"Zz\" in alternative phase for \"Halite\" in "
                      "EQUILIBRIUM_PHASES not found in database."))
      << bad.output();
}

}  // namespace
}  // namespace kestrim
