// Inverse models through whole scripts over kestrim.dat: a forward batch
// reaction recovered, mixing fractions with their ranges worked out by hand,
// the search's edges, isotopes in the matrix, and the korvent export files.
// Expected numbers are derived in the comments beside them, never taken from
// an earlier run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

struct InverseRun {
  IKestrim instance;
  Kestrim& e = instance.engine();
  InverseRun() {
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableOutputString(true);
    instance.EnableErrorString(true);
    instance.EnableSelectedOutputString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string output() const { return instance.GetOutputString(); }
  std::string errors() { return instance.GetErrorString(); }
  bool has(const std::string& text) {
    return output().find(text) != std::string::npos || errors().find(text) != std::string::npos;
  }
  std::size_t count(const std::string& text) const {
    const std::string all = output();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  // The selected-output rows of the inverse models: one map of heading to
  // value per model.
  std::vector<std::vector<std::pair<std::string, double>>> models() const {
    std::istringstream lines(instance.GetSelectedOutputString());
    auto split = [](const std::string& text) {
      std::vector<std::string> cells;
      std::istringstream in(text);
      for (std::string cell; std::getline(in, cell, '\t');) {
        const std::size_t a = cell.find_first_not_of(' ');
        if (a != std::string::npos) cells.push_back(cell.substr(a));
      }
      return cells;
    };
    std::vector<std::vector<std::pair<std::string, double>>> rows;
    std::vector<std::string> headings;
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> cells = split(line);
      if (cells.empty()) continue;
      if (cells[0] == "Sum_resid") {
        headings = cells;
        continue;
      }
      std::vector<std::pair<std::string, double>> row;
      for (std::size_t i = 0; i < cells.size() && i < headings.size(); ++i)
        row.emplace_back(headings[i], std::stod(cells[i]));
      rows.push_back(row);
    }
    return rows;
  }
};

double value_of(const std::vector<std::pair<std::string, double>>& row, const std::string& name) {
  for (const auto& [heading, value] : row)
    if (heading == name) return value;
  return NAN;
}

const char* inverse_punch =
    "SELECTED_OUTPUT 1\n -reset false\n -inverse_modeling true\n -high_precision true\n";

// Two waters mixed 0.3 / 0.7 (whole solutions of 1 kg of water each), then
// 0.5 mmol of calcite and 1 mmol of CO2 dissolved: the final water holds
// Cl 0.3 x 1 + 0.7 x 10 = 7.3 mmol, Ca 0.3 x 1 + 0.7 x 2 + 0.5 = 2.2 mmol
// and S(6) 0.7 x 2 = 1.4 mmol; gypsum and halite take no part. The CO2
// that becomes bicarbonate takes water with it (CO2 + H2O = HCO3- + H+),
// so the final water holds a little less water than the mixture: the water
// balance gets a bound of 0.01 mol, or the fractions would follow the water
// (x1 + x2 = 1 - 2e-5) rather than the chloride.
const char* forward_batch =
    "SOLUTION 1 dilute water\n units mmol/kgw\n pH 7.5\n Ca 1\n Na 1\n Cl 1\n Alkalinity 2\n"
    "SOLUTION 2 saline water\n units mmol/kgw\n pH 7.0\n Ca 2\n Na 11\n Cl 10\n S(6) 2\n"
    " Alkalinity 1\nEND\n"
    "MIX 1\n 1 0.3\n 2 0.7\n"
    "REACTION 1\n Calcite 0.5\n CO2(g) 1.0\n 1e-3 moles\n"
    "SAVE solution 3\nEND\n";

TEST(InverseModels, RecoverAForwardBatchReaction) {
  InverseRun k;
  ASSERT_EQ(k.run(forward_batch), 0) << k.errors();
  ASSERT_EQ(k.run(std::string(inverse_punch) +
                  "INVERSE_MODELING 1\n -solutions 1 2 3\n -uncertainty 0.05\n -range\n"
                  " -uncertainty_water 0.01\n -phases\n  Calcite\n  CO2(g)\n  Gypsum\n  Halite\nEND\n"),
            0)
      << k.errors();
  const auto models = k.models();
  ASSERT_FALSE(models.empty()) << k.output();
  // Every model holds the mixing fractions and the two transfers; the
  // minimal one holds calcite and CO2(g) and nothing else.
  auto near = [](double got, double want) { return std::fabs(got - want) <= 1e-5 * want; };
  int minimal = 0;
  for (const auto& row : models) {
    if (!(std::fabs(value_of(row, "Gypsum")) < 1e-12 && std::fabs(value_of(row, "Halite")) < 1e-12))
      continue;
    ++minimal;
    EXPECT_TRUE(near(value_of(row, "Soln_1"), 0.3)) << value_of(row, "Soln_1");
    EXPECT_TRUE(near(value_of(row, "Soln_2"), 0.7)) << value_of(row, "Soln_2");
    EXPECT_EQ(value_of(row, "Soln_3"), 1.0);
    EXPECT_TRUE(near(value_of(row, "Calcite"), 5e-4)) << value_of(row, "Calcite");
    EXPECT_TRUE(near(value_of(row, "CO2(g)"), 1e-3)) << value_of(row, "CO2(g)");
    // The ranges contain the values.
    for (const char* name : {"Soln_1", "Soln_2", "Calcite", "CO2(g)"}) {
      SCOPED_TRACE(name);
      EXPECT_LE(value_of(row, std::string(name) + "_min"), value_of(row, name));
      EXPECT_GE(value_of(row, std::string(name) + "_max"), value_of(row, name));
      EXPECT_LT(value_of(row, std::string(name) + "_min"), value_of(row, std::string(name) + "_max"));
    }
    EXPECT_EQ(value_of(row, "Soln_3_min"), 1.0);
    EXPECT_EQ(value_of(row, "Soln_3_max"), 1.0);
  }
  EXPECT_EQ(minimal, 1) << k.output();
  // The model with all four phases comes first; its optimum is as good as
  // the minimal model's (it has a superset of the columns). Its residual is
  // at the optimiser's tolerance, where a trace of halite (1e-8 mol) may
  // take up what 1e-5 of the fractions leave.
  EXPECT_NEAR(value_of(models[0], "Soln_1"), 0.3, 1e-4) << k.output();
  EXPECT_NEAR(value_of(models[0], "Calcite"), 5e-4, 1e-8);
  EXPECT_LT(value_of(models[0], "Sum_resid"), 1e-6);
  EXPECT_NE(k.output().find("Model contains minimum number of phases."), std::string::npos);
  EXPECT_NE(k.output().find("Summary of inverse modeling:"), std::string::npos);
}

TEST(InverseModels, MixingFractionAndItsRange) {
  // x1 + x2 = 1 (equal masses of water) and x1 c1 + x2 c2 = c3 with c = 1,
  // 10 and 4 mmol: x2 = (4 - 1) / (10 - 1) = 1/3. Each total may move by
  // 5 %, Na and Cl together (each solution stays neutral): the largest x2 is
  // (4.2 - 0.95) / (9.5 - 0.95) = 0.38012, the smallest
  // (3.8 - 1.05) / (10.5 - 1.05) = 0.29101.
  InverseRun k;
  ASSERT_EQ(k.run("SOLUTION 1\n units mmol/kgw\n Na 1\n Cl 1\n"
                  "SOLUTION 2\n units mmol/kgw\n Na 10\n Cl 10\n"
                  "SOLUTION 3\n units mmol/kgw\n Na 4\n Cl 4\nEND\n" +
                  std::string(inverse_punch) +
                  "INVERSE_MODELING\n -solutions 1 2 3\n -uncertainty 0.05\n -range\n"
                  " -balances\n  Na\n  Cl\nEND\n"),
            0)
      << k.errors();
  const auto models = k.models();
  ASSERT_EQ(models.size(), 1u) << k.output();
  // The alkalinity of the waters (1e-9 eq, from the water's own ions at
  // three ionic strengths) moves the fractions by a few 1e-7.
  EXPECT_NEAR(value_of(models[0], "Soln_2"), 1.0 / 3.0, 1e-6);
  EXPECT_NEAR(value_of(models[0], "Soln_1"), 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(value_of(models[0], "Soln_2_min"), 2.75 / 9.45, 1e-6);
  EXPECT_NEAR(value_of(models[0], "Soln_2_max"), 3.25 / 8.55, 1e-6);
}

TEST(InverseModels, SumOfResidualsIsTheAdjustmentOverItsUncertainty) {
  // The final water's Cl is c / 0.975, so that its adjustment back to c is
  // half its 5 % uncertainty: (c / 0.975 - c) / (0.05 c / 0.975) = 0.5. The
  // alkalinity of the waters (a few 1e-9 eq, not the same at two ionic
  // strengths) gets an absolute uncertainty of 1e-6 eq, so it adds no more
  // than 1e-4.
  InverseRun k;
  ASSERT_EQ(k.run("SOLUTION 1\n units mmol/kgw\n Na 10\n Cl 10\n"
                  "SOLUTION 2\n units mmol/kgw\n Na 10\n Cl 10.256410256410256\nEND\n" +
                  std::string(inverse_punch) +
                  "INVERSE_MODELING\n -uncertainty 0.05\n -balances\n  Na\n  Cl\n"
                  "  Alkalinity -1e-6\nEND\n"),
            0)
      << k.errors();
  const auto models = k.models();
  ASSERT_EQ(models.size(), 1u) << k.output();
  EXPECT_NEAR(value_of(models[0], "Soln_1"), 1.0, 1e-9);
  EXPECT_NEAR(value_of(models[0], "Sum_resid"), 0.5, 1e-4);
  EXPECT_NEAR(value_of(models[0], "MaxFracErr"), 0.025, 1e-4);
}

TEST(InverseModels, SearchEdges) {
  {
    // One solution: no initial water, no combination, only the balance
    // check of the solution itself.
    InverseRun k;
    ASSERT_EQ(k.run("SOLUTION 1\n units mmol/kgw\n Na 1\n Cl 1\nEND\n"
                    "INVERSE_MODELING\n -solutions 1\n -balances\n  Na\n  Cl\nEND\n"),
              0)
        << k.errors();
    EXPECT_TRUE(k.has("Number of models found: 0")) << k.output();
    EXPECT_TRUE(k.has("Number of calls to cl1: 1")) << k.output();
  }
  {
    // A final water that no mixture of the first can make (Cl from
    // nowhere, no phase): the full set fails once with the post-mortem,
    // which names the unbalanced Cl; no model.
    InverseRun k;
    ASSERT_EQ(k.run("SOLUTION 1\n units mmol/kgw\n Na 1\n Cl 1\n"
                    "SOLUTION 2\n units mmol/kgw\n Na 5\n Cl 5\nEND\n"
                    "INVERSE_MODELING\n -balances\n  Na\n  Cl\nEND\n"),
              0)
        << k.errors();
    EXPECT_EQ(k.count("Post_mortem examination of inverse modeling:"), 1u) << k.output();
    EXPECT_TRUE(k.has("ERROR: equality not satisfied for")) << k.output();
    EXPECT_TRUE(k.has("Number of models found: 0")) << k.output();
  }
  {
    // 31 phases and 2 solutions: 33 bits do not fit the masks.
    InverseRun k;
    std::string phases;
    const char* names[] = {"Calcite",  "Aragonite", "Dolomite", "Siderite",  "Rhodochrosite",
                           "Strontianite", "Witherite", "Gypsum", "Anhydrite", "Celestite",
                           "Barite", "Halite", "Sylvite", "Fluorite", "Goethite", "Fe(OH)3(a)",
                           "Gibbsite", "Al(OH)3(a)", "Pyrolusite", "Hausmannite", "Quartz",
                           "Chalcedony", "SiO2(a)", "Kaolinite", "CO2(g)", "O2(g)", "H2(g)",
                           "N2(g)", "CH4(g)", "H2S(g)", "Dolomite(d)"};
    for (const char* name : names) phases += std::string("  ") + name + "\n";
    ASSERT_EQ(k.run("SOLUTION 1\n Na 1\n Cl 1\nSOLUTION 2\n Na 2\n Cl 2\nEND\n"), 0) << k.errors();
    EXPECT_NE(k.run("INVERSE_MODELING\n -phases\n" + phases + "END\n"), 0);
    EXPECT_TRUE(k.has("sum of initial solutions and phases must be <= 32.")) << k.errors();
  }
}

TEST(InverseModels, PrintSwitchesAreRestoredWhenAStopEndsTheDefinition) {
  InverseRun k;
  ASSERT_EQ(k.run("SOLUTION 1\n Na 1\n Cl 1\nEND\n"), 0) << k.errors();
  const int status = k.e.print.status;
  const int all = k.e.print.all;
  const int punch = k.e.print.selected_output;
  // Solution 2 does not exist: the alkalinity slopes stop the run while the
  // output and the status line are off.
  EXPECT_NE(k.run("INVERSE_MODELING\n -balances\n  Na\nEND\n"), 0);
  EXPECT_TRUE(k.has("Solution 2 for inverse modeling not found.")) << k.errors();
  EXPECT_EQ(k.e.print.status, status);
  EXPECT_EQ(k.e.print.all, all);
  EXPECT_EQ(k.e.print.selected_output, punch);
  // The definition does not run again with the next simulation.
  ASSERT_EQ(k.run("SOLUTION 2\n Na 1\n Cl 1\nEND\n"), 0) << k.errors();
  EXPECT_FALSE(k.has("Beginning of inverse modeling")) << k.output();
}

// An ordinary problem (the forward batch reaction above) gives the same
// models in either precision.
TEST(InverseModels, MultiplePrecisionKeepsTheModelsOfAnOrdinaryProblem) {
  std::vector<std::vector<std::vector<std::pair<std::string, double>>>> models;
  for (const char* option : {"", " -multiple_precision true\n"}) {
    InverseRun k;
    ASSERT_EQ(k.run(forward_batch), 0) << k.errors();
    ASSERT_EQ(k.run(std::string(inverse_punch) + "INVERSE_MODELING 1\n" + option +
                    " -solutions 1 2 3\n -uncertainty 0.05\n -range\n -uncertainty_water 0.01\n"
                    " -phases\n  Calcite\n  CO2(g)\n  Gypsum\n  Halite\nEND\n"),
              0)
        << k.errors();
    models.push_back(k.models());
  }
  ASSERT_EQ(models[0].size(), 3u);
  ASSERT_EQ(models[1].size(), models[0].size());
  for (std::size_t m = 0; m < models[0].size(); ++m)
    for (std::size_t c = 0; c < models[0][m].size(); ++c) {
      const auto& [heading, value] = models[0][m][c];
      SCOPED_TRACE(heading);
      EXPECT_EQ(models[1][m][c].first, heading);
      EXPECT_NEAR(models[1][m][c].second, value, 1e-6 * std::fabs(value) + 1e-12);
    }
}

// Waters whose columns in the matrix are nearly parallel: Na-Cl waters
// 3e-7 and 3e-6 of their totals apart and Ca-Cl waters 3e-10 apart, the
// final water a mixture of the two, every total uncertain by 1e-4 of itself.
// By hand: either water alone differs from the mixture by at most 3e-6 of
// its totals, well within the uncertainty, so each alone is a minimal model
// with a fraction of 1; together they are a model whose fractions sum to 1
// (1 kg of water each). Any mixture balances within the uncertainties, so
// each fraction of that model ranges from 0 to 1. Where the optimum of that
// model lies: the alkalinity of each water (some 3e-9 eq, its OH-) leaves
// its charge unbalanced by as much. Where the alkalinity is adjusted at the
// cost of Na and Cl (1e-6 eq, as 1e-4 of 10 mmol), fixing the final
// water's charge with Cl and Na absorbs a mismatch of the mixture below
// 3e-9 mol at no cost, so the optimum is any mixture near enough; where the
// alkalinity is ten times cheaper to adjust (1e-5 eq), it alone fixes the
// charges, every mismatch of Na and Cl costs, and the optimum is the
// mixture made. Each water's charge balance repeats, up to rounding, what
// the alkalinity and element balances say, and the optimiser must not take
// that rounding for a constraint. Double precision finds all of it;
// -multiple_precision keeps every double-precision answer, so it finds the
// same models with the same numbers.
TEST(InverseModels, NearlyParallelWatersGiveTheModelsAndRangesOfAHandCalculation) {
  struct Case {
    const char* waters;
    const char* mix;
    const char* element;
    const char* alkalinity;  // its uncertainty, eq
    double fraction;         // of water 1 in the optimum; < 0: not fixed
  };
  const Case cases[] = {
      {"SOLUTION 1\n units mmol/kgw\n Na 10\n Cl 10\n"
       "SOLUTION 2\n units mmol/kgw\n Na 10.000003\n Cl 10.000003\nEND\n",
       "MIX 1\n 1 0.3\n 2 0.7\n", "Na", "-1e-5", 0.3},
      {"SOLUTION 1\n units mmol/kgw\n Na 10\n Cl 10\n"
       "SOLUTION 2\n units mmol/kgw\n Na 10.00003\n Cl 10.00003\nEND\n",
       "MIX 1\n 1 0.5\n 2 0.5\n", "Na", "-1e-6", -1.0},
      {"SOLUTION 1\n units mmol/kgw\n Ca 1\n Cl 2\n"
       "SOLUTION 2\n units mmol/kgw\n Ca 1.0000000003\n Cl 2.0000000006\nEND\n",
       "MIX 1\n 1 0.5\n 2 0.5\n", "Ca", "-1e-6", -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.waters) + c.mix);
    std::vector<std::vector<std::pair<std::string, double>>> found[2];
    for (const bool multiple : {false, true}) {
      SCOPED_TRACE(multiple ? "-multiple_precision" : "double precision");
      InverseRun k;
      ASSERT_EQ(k.run(std::string(c.waters) + c.mix + "SAVE solution 3\nEND\n"), 0) << k.errors();
      ASSERT_EQ(k.run(std::string(inverse_punch) + "INVERSE_MODELING 1\n -solutions 1 2 3\n" +
                      (multiple ? " -multiple_precision true\n" : "") +
                      " -uncertainty 1e-4\n -range\n -balances\n  " + c.element +
                      "\n  Cl\n  Alkalinity " + c.alkalinity + "\nEND\n"),
                0)
          << k.errors();
      EXPECT_TRUE(k.has(multiple ? "Using Cl1MP multiprecision optimization routine.\n"
                                 : "Using Cl1 standard precision optimization routine.\n"));
      EXPECT_FALSE(k.has("Roundoff")) << k.output();
      EXPECT_FALSE(k.has("Error in subroutine range")) << k.output();
      const auto models = k.models();
      ASSERT_EQ(models.size(), 3u) << k.output();
      int alone[2] = {0, 0};
      for (const auto& row : models) {
        const double x1 = value_of(row, "Soln_1"), x2 = value_of(row, "Soln_2");
        EXPECT_EQ(value_of(row, "Soln_3"), 1.0);
        EXPECT_EQ(value_of(row, "Soln_3_min"), 1.0);
        EXPECT_EQ(value_of(row, "Soln_3_max"), 1.0);
        EXPECT_NEAR(x1 + x2, 1.0, 1e-9);
        if (x1 > 0.0 && x2 > 0.0) continue;
        // One water alone: its fraction is 1 at both ends of its range.
        const int used = x1 > 0.0 ? 0 : 1;
        ++alone[used];
        for (int s = 0; s < 2; ++s) {
          const std::string name = "Soln_" + std::to_string(s + 1);
          const double value = s == used ? 1.0 : 0.0;
          EXPECT_NEAR(value_of(row, name), value, 1e-12) << name;
          EXPECT_NEAR(value_of(row, name + "_min"), value, 1e-12) << name;
          EXPECT_NEAR(value_of(row, name + "_max"), value, 1e-12) << name;
        }
      }
      EXPECT_EQ(alone[0], 1);
      EXPECT_EQ(alone[1], 1);
      // The model of both waters is the first found; each of its fractions
      // ranges from 0 to 1.
      for (const char* name : {"Soln_1", "Soln_2"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(value_of(models[0], name), 0.0);
        EXPECT_NEAR(value_of(models[0], std::string(name) + "_min"), 0.0, 1e-9);
        EXPECT_NEAR(value_of(models[0], std::string(name) + "_max"), 1.0, 1e-9);
      }
      if (c.fraction >= 0.0) {
        EXPECT_NEAR(value_of(models[0], "Soln_1"), c.fraction, 1e-6);
      }
      EXPECT_EQ(k.count("Model contains minimum number of phases."), 2u);
      found[multiple ? 1 : 0] = models;
    }
    EXPECT_EQ(found[1], found[0]);
  }
}

// A definition whose read failed is dropped with the read: the next script
// on the same instance neither runs it nor completes it, whatever failed
// (the definition's own phase or element, or another block of the read).
TEST(InverseModels, AFailedReadLeavesNoDefinitionBehind) {
  const char* failed_reads[] = {
      "INVERSE_MODELING 1\n -uncertainty 0.05 0.1 0.2\n -balances\n  Na\n  Cl\n"
      " -phases\n  Halite\n  Unobtainium\nEND\n",
      "INVERSE_MODELING 1\n -balances\n  Na\n  Zz 0.1\n -phases\n  Halite\nEND\n",
      "INVERSE_MODELING 1\n -balances\n  Na\n  Cl\n -phases\n  Halite\n"
      "EQUILIBRIUM_PHASES 7\n Unobtainium 0 1\nEND\n",
  };
  for (const char* failed : failed_reads) {
    SCOPED_TRACE(failed);
    InverseRun k;
    ASSERT_EQ(k.run("SOLUTION 1\n units mmol/kgw\n Na 1\n Cl 1\n"
                    "SOLUTION 2\n units mmol/kgw\n Na 2\n Cl 2\nEND\n"),
              0)
        << k.errors();
    EXPECT_NE(k.run(failed), 0);
    // Any next script: the failed definition does not run.
    ASSERT_EQ(k.run("SOLUTION 3\n Na 1\n Cl 1\nEND\n"), 0) << k.errors();
    EXPECT_FALSE(k.has("Beginning of inverse modeling")) << k.output();
    // A new definition of another number runs alone and finds its model.
    ASSERT_EQ(k.run(std::string(inverse_punch) +
                    "INVERSE_MODELING 2\n -balances\n  Na\n  Cl\n  Alkalinity -1e-6\n"
                    " -phases\n  Halite\nEND\n"),
              0)
        << k.errors();
    EXPECT_EQ(k.count("Beginning of inverse modeling"), 1u) << k.output();
    EXPECT_TRUE(k.has("Beginning of inverse modeling 2 calculations.")) << k.output();
    const auto models = k.models();
    ASSERT_EQ(models.size(), 1u) << k.output();
    EXPECT_NEAR(value_of(models[0], "Halite"), 1e-3, 1e-9);
  }
}

// Two waters with carbon and 13C; kestrim.dat gives carbon the valence
// states C(4) and C(-4).
const char* carbon_waters =
    "SOLUTION 1\n units mmol/kgw\n pH 7.5\n Ca 1\n Alkalinity 2\n 13C -12 0.5\n"
    "SOLUTION 2\n units mmol/kgw\n pH 7.2\n Ca 2\n Alkalinity 4\n 13C -8\nEND\n";

TEST(InverseModels, IsotopeUnknownsPerValenceState) {
  InverseRun k;
  ASSERT_EQ(k.run(carbon_waters), 0) << k.errors();
  ASSERT_EQ(k.run("KNOBS\n -debug_inverse true\n"
                  "INVERSE_MODELING\n -isotopes\n  13C\n"
                  " -phases\n  Calcite dis 13C 0 2\n  CO2(g) dis 13C -10 5\nEND\n"),
            0)
      << k.errors();
  // One adjustment column per valence state and solution, named with the
  // solution index.
  for (const char* name : {"\t13C(4) 0\n", "\t13C(-4) 0\n", "\t13C(4) 1\n", "\t13C(-4) 1\n"})
    EXPECT_NE(k.output().find(name), std::string::npos) << name;
  EXPECT_EQ(k.output().find("\t13C(-4) 2\n"), std::string::npos);
  // Solution 2 gave no uncertainty: the table's 1 permil for 13C(4), 5 for
  // 13C(-4), each with the warning.
  EXPECT_TRUE(k.has("Solution 2,  element 13C(4): default isotope ratio uncertainty is used, 1."))
      << k.errors() << k.output();
  EXPECT_TRUE(k.has("Solution 2,  element 13C(-4): default isotope ratio uncertainty is used, 5."));
  EXPECT_FALSE(k.has("Solution 1,  element 13C"));
  EXPECT_TRUE(k.has("Isotopic composition of phases:")) << k.output();
}

TEST(InverseModels, IsotopeInputFaults) {
  struct Fault {
    const char* block;
    const char* message;
  };
  const Fault faults[] = {
      // A phase with isotopes may be neither free to dissolve nor to
      // precipitate.
      {" -isotopes\n  13C 1\n -phases\n  Calcite 13C 0 2\n",
       "all phases containing isotopes must be constrained.\nPhase Calcite is not constrained."},
      // Only 13C(4) has an uncertainty line: the waters' 13C(-4) has none.
      {" -isotopes\n  13C(4) 1\n -phases\n  Calcite dis 13C 0 2\n",
       "In solution 2, isotope ratio uncertainty is needed for element: 13C(-4)."},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.block);
    InverseRun k;
    ASSERT_EQ(k.run(carbon_waters), 0) << k.errors();
    EXPECT_NE(k.run(std::string("INVERSE_MODELING\n") + f.block + "END\n"), 0);
    EXPECT_TRUE(k.has(f.message)) << k.errors();
    EXPECT_TRUE(k.has("Stopping because of input errors.")) << k.errors();
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t lines_equal_to(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line == name ? 1 : 0;
  return n;
}

TEST(InverseModels, KorventFiles) {
  // Names without and with the extension; every name is unique to this
  // test, the index files are shared by the process.
  const std::string lon = "inverse_models_test_a";
  const std::string pat = "inverse_models_test_b.pat";
  std::remove((lon + ".lon").c_str());
  std::remove(pat.c_str());
  const std::string script = std::string("INVERSE_MODELING\n -solutions 1 2 3\n -balances\n  Na\n"
                                         "  Cl\n -lon_korvent ") +
                             lon + "\n -pat_korvent " + pat + "\nEND\n";
  InverseRun k;
  ASSERT_EQ(k.run("SOLUTION 1 first\n units mmol/kgw\n Na 1\n Cl 1\n"
                  "SOLUTION 2\n units mmol/kgw\n Na 10\n Cl 10\n"
                  "SOLUTION 3\n units mmol/kgw\n Na 4\n Cl 4\nEND\n"),
            0)
      << k.errors();
  ASSERT_EQ(k.run(script), 0) << k.errors();
  ASSERT_EQ(k.run(script), 0) << k.errors();  // a rerun adds no index lines

  const std::string lon_text = read_file(lon + ".lon");
  ASSERT_FALSE(lon_text.empty());
  EXPECT_EQ(lon_text.find("2.14                                                       # File format\n"),
            0u);
  EXPECT_NE(lon_text.find("4020first\n"), std::string::npos);
  EXPECT_NE(lon_text.find("4020Solution 2\n"), std::string::npos);
  // 1 mmol/kgw of Na; no calcium: the value field stays empty.
  EXPECT_NE(lon_text.find("              1                                            # Sodium\n"),
            std::string::npos);
  EXPECT_NE(lon_text.find(std::string(59, ' ') + "# Calcium\n"), std::string::npos);
  EXPECT_EQ(lines_equal_to("korvent.fil", lon), 1u);

  const std::string pat_text = read_file(pat);
  ASSERT_FALSE(pat_text.empty());
  EXPECT_EQ(pat_text.find("2.14               # File format\n"), 0u);
  EXPECT_NE(pat_text.find("1. first\n"), std::string::npos) << pat_text;
  EXPECT_NE(pat_text.find("1. Solution 2\n"), std::string::npos) << pat_text;
  // No calcium: 0 with a star; Cl of solution 1, 1 mmol/kgw.
  EXPECT_NE(pat_text.find("             0*    # CA\n"), std::string::npos) << pat_text;
  EXPECT_NE(pat_text.find("     # CL\n"), std::string::npos);
  const std::string model = read_file("inverse_models_test_b-1.mod");
  EXPECT_EQ(model.find("inverse_models_test_b\n"), 0u) << model;
  EXPECT_EQ(lines_equal_to("model.fil", "inverse_models_test_b-1.mod"), 1u);
}

TEST(InverseModels, KorventIndexSharedByEnginesOnThreads) {
  // Engines on threads add names to one index file: every name once.
  const int engines = 4;
  std::vector<std::thread> threads;
  std::vector<int> results(engines, -1);
  for (int t = 0; t < engines; ++t)
    threads.emplace_back([t, &results] {
      InverseRun k;
      const std::string name = "inverse_models_thread_" + std::to_string(t % 2);
      results[static_cast<std::size_t>(t)] =
          k.run("SOLUTION 1\n Na 1\n Cl 1\nSOLUTION 2\n Na 2\n Cl 2\nEND\n"
                "INVERSE_MODELING\n -balances\n  Na\n  Cl\n -lon_korvent " +
                name + "_" + std::to_string(t) + "\nEND\n"
                "INVERSE_MODELING\n -balances\n  Na\n  Cl\n -lon_korvent " + name + "\nEND\n");
    });
  for (std::thread& thread : threads) thread.join();
  for (int r : results) EXPECT_EQ(r, 0);
  for (int t = 0; t < engines; ++t)
    EXPECT_EQ(lines_equal_to("korvent.fil", "inverse_models_thread_" + std::to_string(t % 2) + "_" +
                                                std::to_string(t)),
              1u);
  EXPECT_EQ(lines_equal_to("korvent.fil", "inverse_models_thread_0"), 1u);
  EXPECT_EQ(lines_equal_to("korvent.fil", "inverse_models_thread_1"), 1u);
}

}  // namespace
}  // namespace kestrim::test
