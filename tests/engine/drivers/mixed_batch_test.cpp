// A batch step whose water is a mix of two waters, reacted with kinetics
// (either integrator, kinetics given in the simulation, by USE or in a run
// of cells), with a reaction in incremental steps, or with reactants that
// do not need the water's own solution. Expected values are the moles of
// each element by hand: 3 mmol/kgw NaCl and 3 mmol/kgw KCl mixed half and
// half, and 1e-7 mol/s of CaCl2 over 1000 s (or 1e-4 mol of it by a
// reaction); the moles an exchanger or a mineral holds at the end count
// with the water's. Each element to 1e-12 mol.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/classes/StorageBin.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

const char* const waters =
    "SOLUTION 1\n Na 3\n Cl 3\nSOLUTION 2\n K 3\n Cl 3\n"
    "SOLUTION 7\n Na 1.5\n K 1.5\n Cl 3\nEND\n"
    "RATES\nSalt\n -start\n 10 SAVE 1e-7 * TIME\n -end\n";

std::string mix(int n) { return "MIX " + std::to_string(n) + "\n 1 0.5\n 2 0.5\n"; }

std::string kinetics(int n, const char* stiff, const char* steps = "1000") {
  return "KINETICS " + std::to_string(n) + "\nSalt\n -formula CaCl2 1\n -m 1\n -tol 1e-12\n" +
         " -steps " + steps + "\n -cvode " + stiff + "\n";
}

// The moles of an element in solution n, with those of the exchanger and
// of calcite numbered n when there are.
double system_moles(Kestrim& e, int n, const std::string& element) {
  double moles = 0.0;
  for (const auto& [name, value] : e.entities.solutions.at(n).totals.entries())
    if (name == element || name.rfind(element + "(", 0) == 0) moles += value;
  if (const cxxExchange* exchange = find_numbered(e.entities.exchangers, n))
    for (const cxxExchComp& comp : exchange->exchange_comps)
      for (const auto& [name, value] : comp.totals.entries())
        if (name == element) moles += value;
  if (const cxxPPassemblage* minerals = find_numbered(e.entities.pp_assemblages, n))
    if (element == "Ca" || element == "C")
      moles += minerals->pp_assemblage_comps.at("Calcite").moles;
  return moles;
}

TEST(MixedBatch, AMixReactsWithKineticsAndInLaterSteps) {
  const std::map<std::string, double> mixed_with_calcium = {
      {"Na", 1.5e-3}, {"K", 1.5e-3}, {"Ca", 1e-4}, {"Cl", 3.2e-3}};
  struct Case {
    const char* what;
    std::string script;
    int saved;  // the solution (and exchanger, minerals) that holds the result
    std::map<std::string, double> moles;
  };
  const Case cases[] = {
      {"mix and kinetics, Runge-Kutta", mix(3) + kinetics(3, "false") + "SAVE solution 4\nEND\n",
       4, mixed_with_calcium},
      {"mix and kinetics, stiff", mix(3) + kinetics(3, "true") + "SAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"mix and kinetics in two steps, each from the start",
       mix(3) + kinetics(3, "false", "500 1000") + "SAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"mix and kinetics in two incremental steps",
       "INCREMENTAL_REACTIONS true\n" + mix(3) + kinetics(3, "true", "500 500") +
           "SAVE solution 4\nEND\n",
       4, mixed_with_calcium},
      {"mix and kinetics by USE",
       kinetics(5, "false") + "END\n" + mix(3) + "USE kinetics 5\nSAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"mix and kinetics, both by USE",
       mix(3) + kinetics(5, "true") + "END\nUSE mix 3\nUSE kinetics 5\nSAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"a run of a mix cell with kinetics",
       mix(6) + kinetics(6, "false") + "END\nRUN_CELLS\n -cells 6\n -time_step 1000\nEND\n", 6,
       mixed_with_calcium},
      {"mix, a reaction in two incremental steps",
       "INCREMENTAL_REACTIONS true\n" + mix(3) +
           "REACTION 3\n CaCl2 1\n 5e-5 5e-5\nSAVE solution 4\nEND\n",
       4, mixed_with_calcium},
      {"mix, kinetics, an exchanger and calcite",
       mix(3) + kinetics(3, "false") +
           "EXCHANGE 3\n NaX 1e-4\nEQUILIBRIUM_PHASES 3\n Calcite 0 1e-5\n"
           "SAVE solution 4\nSAVE exchange 4\nSAVE equilibrium_phases 4\nEND\n",
       4, {{"Na", 1.6e-3}, {"K", 1.5e-3}, {"Ca", 1.1e-4}, {"Cl", 3.2e-3}, {"C", 1e-5}}},
      // These ran before: the mixed water as a solution of its own, and a
      // mix with reactants that need no later step.
      {"the mixed water as a solution, with kinetics",
       "USE solution 7\n" + kinetics(3, "false") + "SAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"mix and a reaction", mix(3) + "REACTION 3\n CaCl2 1\n 1e-4\nSAVE solution 4\nEND\n", 4,
       mixed_with_calcium},
      {"mix, a reaction, an exchanger and calcite",
       mix(3) +
           "REACTION 3\n CaCl2 1\n 1e-4\nEXCHANGE 3\n NaX 1e-4\n"
           "EQUILIBRIUM_PHASES 3\n Calcite 0 1e-5\n"
           "SAVE solution 4\nSAVE exchange 4\nSAVE equilibrium_phases 4\nEND\n",
       4, {{"Na", 1.6e-3}, {"K", 1.5e-3}, {"Ca", 1.1e-4}, {"Cl", 3.2e-3}, {"C", 1e-5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
    const int errors = instance.RunString(waters + c.script);
    EXPECT_EQ(errors, 0) << instance.GetErrorString();
    if (errors != 0) continue;
    for (const auto& [element, moles] : c.moles)
      EXPECT_NEAR(system_moles(instance.engine(), c.saved, element), moles, 1e-12) << element;
  }
}

}  // namespace
}  // namespace kestrim::test
