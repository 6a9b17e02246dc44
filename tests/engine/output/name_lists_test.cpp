// The component and reactant name lists of an engine holding the project's
// database and reactants made by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/classes/SS.h"
#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

using Names = std::vector<std::string>;

class NameLists : public ::testing::Test {
 protected:
  NameLists() {
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
  }

  IKestrim instance;
  Kestrim& e = instance.engine();
  Names names{"stale"};
  Names second{"stale"};
};

TEST_F(NameLists, AnEngineWithoutReactantsListsNothing) {
  EXPECT_EQ(e.collect_components(names), 0);
  EXPECT_EQ(e.collect_equilibrium_phases(names), 0);
  EXPECT_EQ(e.collect_exchange_names(names), 0);
  EXPECT_EQ(e.collect_gas_components(names), 0);
  EXPECT_EQ(e.collect_kinetic_reactions(names), 0);
  EXPECT_EQ(e.collect_solid_solutions(names, second), 0);
  EXPECT_EQ(e.collect_surfaces(names, second), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(second.empty());
}

TEST_F(NameLists, ComponentsAreTheElementsOfEveryReactant) {
  cxxSolution& solution = e.entities.solutions[1];
  solution.totals["Na"] = 0.01;
  solution.totals["Cl"] = 0.01;
  solution.totals["Fe(3)"] = 1e-6;  // a valence state counts for its element
  EXPECT_EQ(e.collect_components(names), 3);
  EXPECT_EQ(names, (Names{"Cl", "Fe", "Na"}));
  // The instance keeps the list until its next load or run.
  EXPECT_EQ(instance.CountComponents(), 3);
  EXPECT_EQ(instance.ComponentName(1), "Fe");
  EXPECT_EQ(instance.ComponentName(3), "");
  EXPECT_EQ(instance.ComponentName(-1), "");
  solution.totals["K"] = 1e-4;
  EXPECT_EQ(instance.CountComponents(), 3);
  EXPECT_EQ(instance.RunString(""), 0);
  EXPECT_EQ(instance.CountComponents(), 4);
  solution.totals.erase("K");

  // Calcite adds calcium and carbon, a reaction of gypsum and a formula
  // sulfur and potassium; hydrogen, oxygen and charge are left out.
  e.entities.pp_assemblages[1].pp_assemblage_comps["Calcite"].name = "Calcite";
  cxxReaction& reaction = e.entities.reactions[1];
  reaction.reactant_list["Gypsum"] = 1.0;
  reaction.reactant_list["KOH"] = 0.1;
  solution.totals["Charge"] = 1e-9;
  EXPECT_EQ(e.collect_components(names), 7);
  EXPECT_EQ(names, (Names{"C", "Ca", "Cl", "Fe", "K", "Na", "S"}));
  EXPECT_EQ(e.get_input_error_count(), 0) << instance.GetErrorString();
}

TEST_F(NameLists, ReactantNamesOncePerName) {
  ASSERT_EQ(instance.RunString("RATES\nCalcite\n-start\n10 SAVE 0\n-end\nEND\n"), 0)
      << instance.GetErrorString();

  // Two assemblages holding calcite list it once.
  for (int n : {1, 2}) {
    cxxPPassemblage& assemblage = e.entities.pp_assemblages[n];
    assemblage.pp_assemblage_comps["Calcite"].name = "Calcite";
    assemblage.pp_assemblage_comps["Gypsum"].name = n == 1 ? "Gypsum" : "gypsum";
  }
  EXPECT_EQ(e.collect_equilibrium_phases(names), 3);
  EXPECT_EQ(names, (Names{"Calcite", "Gypsum", "gypsum"}));  // as written in the assemblages

  // Gases in the database's spelling.
  cxxGasPhase& gas_phase = e.entities.gas_phases[1];
  gas_phase.gas_comps.emplace_back().phase_name = "co2(G)";
  gas_phase.gas_comps.emplace_back().phase_name = "CO2(g)";
  EXPECT_EQ(e.collect_gas_components(names), 1);
  EXPECT_EQ(names, Names{"CO2(g)"});

  // A kinetic reactant without a rate of its name adds nothing.
  cxxKinetics& kinetics = e.entities.kinetics[1];
  kinetics.kinetics_comps.emplace_back().rate_name = "Calcite";
  kinetics.kinetics_comps.emplace_back().rate_name = "Pyrite";
  EXPECT_EQ(e.collect_kinetic_reactions(names), 1);
  EXPECT_EQ(names, Names{"Calcite"});

  // Surfaces: the first charge name of each site master.
  cxxSurface& surface = e.entities.surfaces[1];
  for (const auto& [master, charge] :
       {std::pair{"Hfo", "Hfo"}, std::pair{"Hfo", "Hfo2"}, std::pair{"Goe", "Goe"}}) {
    cxxSurfaceComp& component = surface.surface_comps.emplace_back();
    component.master_element = master;
    component.charge_name = charge;
  }
  EXPECT_EQ(e.collect_surfaces(names, second), 2);
  EXPECT_EQ(names, (Names{"Goe", "Hfo"}));
  EXPECT_EQ(second, (Names{"Goe", "Hfo"}));
}

TEST_F(NameLists, ExchangersByTheirExchangeMaster) {
  ASSERT_EQ(instance.RunString("EXCHANGE_MASTER_SPECIES\nX X-\nEXCHANGE_SPECIES\nX- = X-\n"
                               " log_k 0\nEND\n"),
            0)
      << instance.GetErrorString();
  cxxExchange& exchange = e.entities.exchangers[1];
  cxxExchComp& component = exchange.exchange_comps.emplace_back();
  component.totals["Ca"] = 0.5;
  component.totals["X"] = 1.0;
  exchange.exchange_comps.emplace_back().totals["Na"] = 1.0;  // no exchange master
  EXPECT_EQ(e.collect_exchange_names(names), 1);
  EXPECT_EQ(names, Names{"X"});
}

TEST_F(NameLists, SolidSolutionsSharingAComponentAreListedOnce) {
  auto add = [&](const char* name, std::vector<const char*> components) {
    cxxSS& ss = e.entities.ss_assemblages[1].ss_map[name];
    ss.name = name;
    for (const char* component : components) ss.ss_comps.emplace_back().name = component;
  };
  add("A", {"x", "y"});
  add("B", {"y", "z"});
  add("C", {"calcite"});  // in the database's spelling
  EXPECT_EQ(e.collect_solid_solutions(names, second), 4);
  EXPECT_EQ(names, (Names{"x", "y", "z", "Calcite"}));
  EXPECT_EQ(second, (Names{"A", "A", "A", "C"}));
}

}  // namespace
}  // namespace kestrim
