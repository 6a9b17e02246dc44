// The printed blocks of a result set by hand, against texts written from the
// Part's formats (the expected texts were formatted separately with the same
// printf formats and the values of the hand-made water).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/classes/SS.h"
#include "engine/output/hand_water.h"

namespace kestrim {
namespace {

// Every test starts from the same sodium chloride water in the batch-reaction state. The state
// matters: with an initial solution the blocks of the entities in use stay silent, as a test below
// shows.
class ResultBlocks : public ::testing::Test {
 protected:
  ResultBlocks() {
    w.set_nacl_water();
    w.e.run.run_state = RS_REACTION;
  }

  // Takes a pointer to a member, so that a test names the one print switch whose block it wants.
  // Most tests compare the whole output text, so a further block switched on would make them fail.
  void only(int PrintSettings::*block) { test::print_only(w.e.print, block); }

  test::HandWater w;
};

TEST_F(ResultBlocks, DistributionOfSpecies) {
  only(&PrintSettings::species);
  w.e.print_result_blocks();
  // The gamma column is log activity minus log molality, for Cl- -3.016 + 3.000 = -0.016. OH-
  // appears twice, in the first group, which has no total line, and under O(-2). The \xB3 escape
  // stands for a single byte and ends at the slash, which is no hex digit.
  EXPECT_EQ(
      w.output(),
      "----------------------------Distribution of species----------------------------\n\n"
      "                                               Log       Log       Log    mole V\n"
      "   Species          Molality    Activity  Molality  Activity     Gamma    cm\xB3/mol\n\n"
      "   H+              1.036e-07   1.000e-07    -6.984    -7.000    -0.015      0.00\n"
      "   OH-             1.012e-07   9.761e-08    -6.995    -7.011    -0.016     (0)  \n"
      "Cl            1.000e-03\n"
      "   Cl-             1.000e-03   9.645e-04    -3.000    -3.016    -0.016     17.79\n"
      "Na            1.000e-03\n"
      "   Na+             1.000e-03   9.649e-04    -3.000    -3.015    -0.015     (0)  \n"
      "O(-2)         5.551e+01\n"
      "   H2O             5.551e+01   1.000e+00     1.744    -0.000     0.000     (0)  \n"
      "   OH-             1.012e-07   9.761e-08    -6.995    -7.011    -0.016     (0)  \n\n");
  // The stored value differs from the table above, which prints 1.744, the log of 55.51, in
  // water's molality column.
  EXPECT_EQ(w.e.values_of(w.e.find_species("H2O")).log_molality,
            -1.564e-5);  // water listed at its activity
}

TEST_F(ResultBlocks, CensoredSpeciesKeepTheirElementTotals) {
  only(&PrintSettings::species);
  // A species now needs more than half of its element's total. Cl- holds 1.000e-03 of 1.000e-03
  // and stays. Under O(-2) the blank line follows the total at once, so that group has no species
  // rows left, while its total is still printed.
  w.e.print.censor_species = 0.5;
  w.e.print_result_blocks();
  const std::string text = w.output();
  EXPECT_NE(text.find("   Cl-  "), std::string::npos);  // above half of the Cl total
  EXPECT_NE(text.find("O(-2)         5.551e+01\n\n"), std::string::npos);
  EXPECT_EQ(text.find("   H2O  "), std::string::npos);
  EXPECT_NE(text.find("   H+  "), std::string::npos);  // the hydrogen ion's group has no limit
}

TEST_F(ResultBlocks, MasterSwitchOffPrintsNothing) {
  // No other switch is touched here, so this one alone has to silence all the blocks.
  w.e.print.all = 0;
  w.e.print_result_blocks();
  EXPECT_EQ(w.output(), "");
}

TEST_F(ResultBlocks, EntitiesInUseAndTheReaction) {
  only(&PrintSettings::use);
  w.e.print.reaction = 0;  // stored only: the reaction follows "use"
  w.e.entities.solutions[1].description = "NaCl water";
  w.e.entities.pp_assemblages[1].description = "Halite box";
  cxxReaction& reaction = w.e.entities.reactions[2];
  reaction.n_user = 2;
  reaction.description = "Salt";
  reaction.reactant_list["NaCl"] = 1.0;
  reaction.reactant_list["KBr"] = 0.5;
  reaction.element_list["Na"] = 1.0;
  reaction.element_list["Br"] = 0.5;
  // The kinetics in use carry number 1, but their description is read from entry -2, the working
  // copy. The printed line combines the two: number 1 with the text "rates".
  w.e.entities.kinetics[-2].description = "rates";
  Kestrim& e = w.e;
  // The entity pointers are left null, so the descriptions in the expected text have to be found
  // through the numbers.
  e.use.solution = {true, 1, nullptr};
  e.use.pp_assemblage = {true, 1, nullptr};
  e.use.reaction = {true, 2, nullptr};
  e.use.kinetics = {true, 1, nullptr};
  // The amount of the step is printed on its own line as 2.000e-03 moles. The coefficients below
  // it stay relative and are not multiplied by it: KBr remains 0.50000. Reactants and elements
  // come out in name order, not in the order they were entered above.
  e.step.reaction_amount = 0.002;
  e.print_result_blocks();
  EXPECT_EQ(w.output(),
            "Using solution 1.\tNaCl water\n"
            "Using pure phase assemblage 1.\tHalite box\n"
            "Using reaction 2.\tSalt\n"
            "Using kinetics 1.\trates\n"
            "\n"
            "Reaction 2.\tSalt\n\n"
            "\t  2.000e-03 moles of the following reaction have been added:\n\n"
            "\t                 Relative\n"
            "\tReactant            moles\n\n"
            "\tKBr                  0.50000\n"
            "\tNaCl                 1.00000\n"
            "\n"
            "\t                 Relative\n"
            "\tElement             moles\n"
            "\tBr                   0.50000\n"
            "\tNa                   1.00000\n"
            "\n");

  // Before a batch reaction nothing is listed.
  const std::size_t mark = w.output().size();
  // The output text only grows, so an unchanged length proves that this second call wrote nothing.
  e.run.run_state = RS_INITIAL_SOLUTION;
  e.print_result_blocks();
  EXPECT_EQ(w.output().size(), mark);
}

TEST_F(ResultBlocks, Mixture) {
  only(&PrintSettings::use);
  Kestrim& e = w.e;
  cxxMix& mix = e.entities.mixes[3];
  mix.n_user = 3;
  mix.description = "blend";
  mix.fractions = {{1, 0.25}, {2, 0.75}};
  e.entities.solutions[1].description = "a";
  e.entities.solutions[2].description = "b";
  e.use.mix = {true, 3, nullptr};
  e.print_result_blocks();
  // A one-letter description and 54 blanks fill 55 characters. The helper therefore fits
  // one-letter descriptions only; a longer one would need fewer blanks.
  auto member = [](const char* line) { return std::string(line) + std::string(54, ' ') + "\n"; };
  EXPECT_EQ(w.output(), "Using mix 3.\tblend\n\nMixture 3.\tblend\n\n" +
                            member("\t  2.500e-01 Solution 1\ta") +
                            member("\t  7.500e-01 Solution 2\tb") + "\n");

  // A member without solution ends the block and counts an input error.
  e.entities.solutions.erase(2);
  const std::size_t mark = w.output().size();
  e.read.input_error_count = 0;
  // Calling the block directly leaves out the "Using mix" line. Solution 1 is printed before the
  // lookup of solution 2 fails, so the text holds one member and lacks the closing blank line of
  // the complete block.
  e.print_mix_block();
  EXPECT_EQ(w.output().substr(mark), "Mixture 3.\tblend\n\n" + member("\t  2.500e-01 Solution 1\ta"));
  EXPECT_EQ(e.read.input_error_count, 1);
}

TEST_F(ResultBlocks, KineticsOfAnIncrementalReaction) {
  only(&PrintSettings::kinetics);
  Kestrim& e = w.e;
  cxxKinetics& kinetics = e.entities.kinetics[-2];
  kinetics.description = "rates";
  // With incremental reactions the time so far is the sum of the steps up to the current one: at
  // step 2, 10 + 20 = 30 seconds, next to the 20 seconds of the step itself.
  kinetics.steps = {10.0, 20.0};
  cxxKineticsComp& rate = kinetics.kinetics_comps.emplace_back();
  rate.rate_name = "Calcite";
  rate.m = 0.5;
  // Moles reacted are printed with the opposite sign, as the change of the reactant: 0.1 becomes
  // -1.000e-01. The total beside it is m, 0.5, as it stands.
  rate.moles = 0.1;
  rate.namecoef["CaCO3"] = 1.0;
  rate.namecoef["HCl"] = -0.5;
  e.use.kinetics = {true, 4, nullptr};
  e.read.incremental_reactions = 1;
  e.run.reaction_step = 2;
  e.run.reaction_time = 20.0;
  e.print_result_blocks();
  EXPECT_EQ(w.output(),
            "Kinetics 4.\trates\n\n"
            "\tTime step: 20 seconds  (Incremented time: 30 seconds)\n\n"
            "\tRate name       Delta Moles Total Moles   Reactant        Coefficient\n\n"
            "\tCalcite          -1.000e-01   5.000e-01   CaCO3                     1\n"
            "\t                                          HCl                    -0.5\n"
            "\n");
}

TEST_F(ResultBlocks, SolidSolutionInItsMiscibilityGap) {
  only(&PrintSettings::solid_solutions);
  Kestrim& e = w.e;
  cxxSSassemblage& assemblage = e.entities.ss_assemblages[1];
  cxxSS& ss = assemblage.ss_map["CaSr"];
  ss.name = "CaSr";
  ss.ss_in = true;
  ss.total_moles = 1.0;
  // The two bounds are needed for the gap lines at the end of the block. Strontianite's mole
  // fraction, 0.5 / 1.0 = 0.5, lies between them, and the amount at the first bound follows as
  // (0.7 - 0.5) / (0.7 - 0.2) = 0.4 mol.
  ss.miscibility = true;
  ss.xb1 = 0.2;
  ss.xb2 = 0.7;
  for (const char* name : {"Calcite", "Strontianite"}) {
    cxxSScomp& component = ss.ss_comps.emplace_back();
    component.name = name;
    component.moles = 0.5;
    // The delta column is moles minus initial moles, here 0.5 - 0.4 = 0.1 for both components.
    component.initial_moles = 0.4;
  }
  e.use.ss_assemblage = {true, 1, &assemblage};
  e.print_result_blocks();
  // The lever rule: 0.4 mol at x = 0.2 and 0.6 mol at x = 0.7 hold 1 mol
  // with 0.5 mol of the second end member.
  EXPECT_EQ(w.output(),
            "--------------------------------Solid solutions--------------------------------\n\n"
            "\n"
            "Solid solution                Component        Moles  Delta moles   Mole fract\n\n"
            "CaSr                                        1.00e+00\n"
            "                                Calcite     5.00e-01     1.00e-01     5.00e-01\n"
            "                           Strontianite     5.00e-01     1.00e-01     5.00e-01\n"
            "\n                Solid solution is in miscibility gap\n"
            "                End members in pct of Strontianite\n\n"
            "                                0.2 pct     4.00e-01\n"
            "                                0.7 pct     6.00e-01\n"
            "\n");
}

TEST_F(ResultBlocks, ValueRowsBreakAfterEightValues) {
  const double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The array holds ten numbers, but with these arguments 1 to 9 are printed and 10 is not. Eight
  // fields of 11 characters fill a row, so the ninth value starts a new one.
  w.e.print_value_rows(values, 1, 9, 10);
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += w.e.format_string("%11.2e", static_cast<double>(i));
  EXPECT_EQ(w.output(), "0\n" + eight + "\n   9.00e+00\n\n\n");
}


TEST_F(ResultBlocks, UserPrint) {
  ASSERT_EQ(w.instance.RunString("USER_PRINT\n10 PRINT \"pH\", -LA(\"H+\")\nEND\n"), 0)
      << w.instance.GetErrorString();
  only(&PrintSettings::user_print);
  // Output accumulates, so the mark cuts off whatever the run above printed. The program negates
  // the log activity of H+, -7, and so prints 7.
  const std::size_t mark = w.output().size();
  w.e.print_result_blocks();
  EXPECT_EQ(w.output().substr(mark),
            "----------------------------------User print-----------------------------------\n\n"
            "pH            7 \n\n");
}

}  // namespace
}  // namespace kestrim
