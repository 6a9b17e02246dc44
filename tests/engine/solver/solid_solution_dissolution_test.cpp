// Calcite-strontianite solid solutions in a water of 3 mmol/kgw Cl and
// 0.5 mmol/kgw Na. In the acid water (pH 3) a small solid solution, ideal
// or not, dissolves wholly: the water holds every mole of calcium,
// strontium and carbon by hand and both end members are gone (each element
// to 1e-12 mol). Ten times
// the solid (which the acid cannot take), a water at pH 7, and the two
// minerals as pure phases came to equilibrium before and still do: the
// elements are conserved and, for the ideal solid solution that stays,
// each end member's mole fraction is its saturation ratio, as equilibrium
// with an ideal solid solution requires (the ratios then add up to 1).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/classes/SSassemblage.h"
#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

std::string acid_water(const char* ph) {
  return std::string("SOLUTION 1\n pH ") + ph + "\n Na 0.5\n Cl 3\n";
}

std::string ideal(double calcite, double strontianite) {
  char text[120];
  std::snprintf(text, sizeof text,
                "SOLID_SOLUTIONS 1\n CaSr\n  -comp Calcite %g\n  -comp Strontianite %g\n", calcite,
                strontianite);
  return text;
}

const char* const saved =
    "SAVE solution 2\nSAVE solid_solutions 2\nSAVE equilibrium_phases 2\n"
    "SELECTED_OUTPUT 1\n -reset false\nUSER_PUNCH 1\n -headings SR_Cal SR_Str\n"
    " 10 PUNCH SR(\"Calcite\"), SR(\"Strontianite\")\nEND\n";

struct Batch {
  IKestrim instance;
  int errors = 0;

  explicit Batch(const std::string& script) {
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
    instance.SetCurrentSelectedOutputUserNumber(1);
    instance.EnableSelectedOutputString(true);
    errors = instance.RunString(script);
  }
  Kestrim& e() { return instance.engine(); }
  // The water's moles of an element, all its redox states together.
  double water(const std::string& element) {
    double moles = 0.0;
    for (const auto& [name, value] : e().entities.solutions.at(2).totals.entries())
      if (name == element || name.rfind(element + "(", 0) == 0) moles += value;
    return moles;
  }
  // The saved solid solution.
  const cxxSS& solid_solution() { return e().entities.ss_assemblages.at(2).ss_map.begin()->second; }
  // The moles of one of its end members.
  double end_member(const std::string& name) {
    for (const cxxSScomp& comp : solid_solution().ss_comps)
      if (comp.name == name) return comp.moles;
    return NAN;
  }
  // The last row's value of a selected-output column: that of the
  // reaction, after the initial solution's.
  double punched(int column) {
    double x = NAN;
    for (int row = 1;; ++row) {
      Var v;
      VarInit(&v);
      const int result = instance.GetSelectedOutputValue(row, column, &v);
      if (result == 0 && v.type == VarDouble) x = v.double_value;
      VarClear(&v);
      if (result != 0) return x;
    }
  }
};

TEST(SolidSolutionDissolution, ASolidSolutionInAnAcidWaterDissolvesWholly) {
  struct Case {
    const char* what;
    std::string solid;
    double calcite, strontianite;
  };
  const Case cases[] = {
      {"ideal", ideal(1e-4, 5e-5), 1e-4, 5e-5},
      {"Guggenheim", "SOLID_SOLUTIONS 1\n CaSr\n  -comp1 Calcite 1e-4\n"
                     "  -comp2 Strontianite 5e-5\n  -Gugg_nondimensional 0.5 0.1\n",
       1e-4, 5e-5},
      {"with a miscibility gap", "SOLID_SOLUTIONS 1\n CaSr\n  -comp1 Calcite 1e-4\n"
                                 "  -comp2 Strontianite 5e-5\n  -Gugg_nondimensional 3 0.5\n",
       1e-4, 5e-5},
      {"ideal, a thousand times less", ideal(1e-7, 1e-7), 1e-7, 1e-7},
      {"ideal, beside a dissolving pure phase",
       ideal(1e-4, 5e-5) + "EQUILIBRIUM_PHASES 1\n Witherite 0 1e-4\n", 1e-4, 5e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch run(acid_water("3") + c.solid + saved);
    EXPECT_EQ(run.errors, 0) << run.instance.GetErrorString();
    if (run.errors != 0) continue;
    EXPECT_NEAR(run.water("Ca"), c.calcite, 1e-12);
    EXPECT_NEAR(run.water("Sr"), c.strontianite, 1e-12);
    // Witherite, where there is some, brings its carbon too.
    const bool witherite = c.solid.find("Witherite") != std::string::npos;
    EXPECT_NEAR(run.water("C"), c.calcite + c.strontianite + (witherite ? 1e-4 : 0.0), 1e-12);
    // Gone: no more than rounding is left, far below the amount a solid
    // solution needs to be present (1e-15 mol).
    EXPECT_FALSE(run.solid_solution().ss_in);
    EXPECT_LT(run.end_member("Calcite"), 1e-18);
    EXPECT_LT(run.end_member("Strontianite"), 1e-18);
  }
}

TEST(SolidSolutionDissolution, SolidSolutionsThatStayReachEquilibrium) {
  struct Case {
    const char* what;
    const char* ph;
    double calcite, strontianite;
  };
  const Case cases[] = {{"ten times the solid in the acid water", "3", 1e-3, 5e-4},
                        {"the small solid in a neutral water", "7", 1e-4, 5e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Batch run(acid_water(c.ph) + ideal(c.calcite, c.strontianite) + saved);
    EXPECT_EQ(run.errors, 0) << run.instance.GetErrorString();
    if (run.errors != 0) continue;
    const double calcite = run.end_member("Calcite");
    const double strontianite = run.end_member("Strontianite");
    EXPECT_NEAR(run.water("Ca") + calcite, c.calcite, 1e-12);
    EXPECT_NEAR(run.water("Sr") + strontianite, c.strontianite, 1e-12);
    EXPECT_NEAR(run.water("C") + calcite + strontianite, c.calcite + c.strontianite, 1e-12);
    ASSERT_GT(calcite + strontianite, 0.0);
    const double x_calcite = calcite / (calcite + strontianite);
    EXPECT_NEAR(run.punched(0), x_calcite, 1e-6);
    EXPECT_NEAR(run.punched(1), 1.0 - x_calcite, 1e-6);
  }
}

// The same minerals as pure phases dissolve wholly in the acid water.
TEST(SolidSolutionDissolution, ThePurePhasesDissolveWhollyToo) {
  Batch run(acid_water("3") + "EQUILIBRIUM_PHASES 1\n Calcite 0 1e-4\n Strontianite 0 5e-5\n" +
          saved);
  ASSERT_EQ(run.errors, 0) << run.instance.GetErrorString();
  EXPECT_NEAR(run.water("Ca"), 1e-4, 1e-12);
  EXPECT_NEAR(run.water("Sr"), 5e-5, 1e-12);
  EXPECT_NEAR(run.water("C"), 1.5e-4, 1e-12);
  for (const auto& [name, comp] : run.e().entities.pp_assemblages.at(2).pp_assemblage_comps)
    EXPECT_EQ(comp.moles, 0.0) << name;
}

}  // namespace
}  // namespace kestrim::test
