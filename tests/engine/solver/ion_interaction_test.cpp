// The Pitzer and SIT models through whole scripts: single salts against
// the textbook equations, saturation of halite and sylvite, the MacInnes
// scale, agreement of the three activity models in dilute water, and the
// J integral of unsymmetrical mixing against quadrature. The expected
// values come from ion_interaction_reference.py beside this file.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

// Water, Na+, K+ and Cl- (log Kw from Harned and Owen 1958; halite and
// sylvite as published with the Pitzer parameters of Harvie, Moller and
// Weare 1984; H2 and O2 from the standard potentials of the H+/H2 and
// O2/H2O couples).
constexpr const char* salt_database = R"(SOLUTION_MASTER_SPECIES
H      H+   -1.0  H     1.008
H(0)   H2    0.0  H
H(1)   H+   -1.0  0.0
E      e-    0.0  0.0   0.0
O      H2O   0.0  O     15.999
O(0)   O2    0.0  O
O(-2)  H2O   0.0  0.0
Na     Na+   0.0  Na    22.990
K      K+    0.0  K     39.098
Cl     Cl-   0.0  Cl    35.45
SOLUTION_SPECIES
H+ = H+
    -gamma 9.0 0.0
e- = e-
H2O = H2O
Na+ = Na+
    -gamma 4.0 0.075
K+ = K+
    -gamma 3.5 0.015
Cl- = Cl-
    -gamma 3.5 0.015
H2O = OH- + H+
    -log_k -13.995
    -gamma 3.5 0.0
2H+ + 2e- = H2
    -log_k -3.15
2H2O = O2 + 4H+ + 4e-
    -log_k -86.08
PHASES
Halite
    NaCl = Na+ + Cl-
    -log_k 1.570
Sylvite
    KCl = K+ + Cl-
    -log_k 0.900
END
)";

// Pitzer parameters of NaCl and KCl (Pitzer and Mayorga 1973).
constexpr const char* pitzer_block = R"(PITZER
-B0
  Na+  Cl-  0.0765
  K+   Cl-  0.04835
-B1
  Na+  Cl-  0.2664
  K+   Cl-  0.2122
-C0
  Na+  Cl-  0.00127
  K+   Cl-  -0.00084
)";

// A user of one instance over a database text written to a file of the
// test's folder.
struct Salts {
  IKestrim instance;
  explicit Salts(const std::string& name = "salts.dat", const std::string& text = salt_database) {
    std::ofstream(name) << text;
    EXPECT_EQ(instance.LoadDatabase(name), 0) << instance.GetErrorString();
    instance.EnableSelectedOutputString(true);
    instance.EnableOutputString(true);
  }
  // Runs a script; the numbers of the last selected-output row, in full
  // precision.
  std::vector<double> run(const std::string& script) {
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    Var value;
    int last = 0;
    while (instance.GetSelectedOutputValue(last + 1, 0, &value) == 0) ++last;
    std::vector<double> values;
    for (int c = 0; last > 0 && c < instance.CurrentSelectedOutputColumns(); ++c) {
      if (instance.GetSelectedOutputValue(last, c, &value) != 0 || value.type != VarDouble) break;
      values.push_back(value.double_value);
    }
    return values;
  }
};

// Selected output of gamma+- of Na+ (or K+) and Cl-, the osmotic
// coefficient, the water activity and the molality of Na+.
std::string salt_punch(const char* cation) {
  return std::string("SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings g phi aw m\n") +
         " 10 PUNCH SQRT(GAMMA(\"" + cation + "\") * GAMMA(\"Cl-\")), OSMOTIC, ACT(\"H2O\"), "
         "MOL(\"" + cation + "\")\n";
}

std::string salt_water(const char* cation, double m) {
  std::ostringstream text;
  text.precision(17);
  text << "SOLUTION 1\n -units mol/kgw\n " << cation << " " << m << "\n Cl " << m << "\n";
  return text.str();
}

TEST(Pitzer, SingleSaltsFollowTheTextbookEquations) {
  const struct {
    const char* cation;
    double m, gamma, phi, aw;
  } cases[] = {
      {"Na", 1.0, 0.6555562148, 0.9358876411, 0.9668416070},
      {"Na", 6.0, 0.9880043024, 1.2732280196, 0.7593814688},
      {"K", 1.0, 0.6034038121, 0.8982924687, 0.9681521555},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cation) + " " + std::to_string(c.m));
    Salts user;
    const std::string ion = std::string(c.cation) + "+";
    const std::vector<double> v =
        user.run(std::string(pitzer_block) + salt_punch(ion.c_str()) + salt_water(c.cation, c.m) + "END\n");
    ASSERT_EQ(v.size(), 4u) << user.instance.GetSelectedOutputString();
    EXPECT_NEAR(v[0], c.gamma, 2e-7);
    EXPECT_NEAR(v[1], c.phi, 2e-7);
    EXPECT_NEAR(v[2], c.aw, 2e-7);
    EXPECT_NEAR(v[3], c.m, 1e-6 * c.m);
    // Rounded as the tables give them.
    EXPECT_EQ(std::round(v[0] * 1000), std::round(c.gamma * 1000));
  }
}

TEST(Pitzer, HaliteAndSylviteSaturateWhereTheModelSays) {
  const struct {
    const char* phase;
    const char* cation;
    double molality;
  } cases[] = {{"Halite", "Na+", 6.0943264966}, {"Sylvite", "K+", 4.7916108952}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    Salts user;
    const std::vector<double> v =
        user.run(std::string(pitzer_block) + salt_punch(c.cation) +
                 "SOLUTION 1\nEQUILIBRIUM_PHASES 1\n " + c.phase + " 0 10\nEND\n");
    ASSERT_EQ(v.size(), 4u) << user.instance.GetSelectedOutputString();
    EXPECT_NEAR(v[3], c.molality, 2e-5);
    // At saturation log (m gamma)^2 = log K.
    EXPECT_NEAR(2 * std::log10(v[3] * v[0]), std::string(c.phase) == "Halite" ? 1.570 : 0.900,
                1e-6);
  }
}

TEST(Pitzer, MacInnesScaleLeavesMeanActivityCoefficientsAlone) {
  std::vector<double> scaled, unscaled;
  for (bool on : {true, false}) {
    Salts user;
    const std::string script = std::string(pitzer_block) + (on ? "" : "-macinnes false\n") +
                               "SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings na cl\n"
                               " 10 PUNCH GAMMA(\"Na+\"), GAMMA(\"Cl-\")\n" +
                               salt_water("Na", 1.0) + "END\n";
    (on ? scaled : unscaled) = user.run(script);
  }
  ASSERT_EQ(scaled.size(), 2u);
  ASSERT_EQ(unscaled.size(), 2u);
  EXPECT_NEAR(scaled[0] * scaled[1], unscaled[0] * unscaled[1], 1e-9);
  EXPECT_NEAR(std::sqrt(scaled[0] * scaled[1]), 0.6555562148, 2e-6);
  // Unscaled, both ions have the mean value; on the MacInnes scale Cl- has
  // that of KCl (0.6034 at I = 1, the KCl case above).
  EXPECT_NEAR(unscaled[0], unscaled[1], 1e-9);
  EXPECT_NEAR(scaled[1], 0.6034038121, 2e-6);
}

TEST(SpecificIonModels, DiluteWaterAgreesWithIonAssociation) {
  const std::string water = salt_punch("Na+") + salt_water("Na", 1e-3) + "END\n";
  Salts ion_association("ia.dat");
  Salts pitzer("pitzer.dat");
  Salts sit("sit.dat");
  const double ia = ion_association.run(water)[0];
  const double pz = pitzer.run(std::string(pitzer_block) + water)[0];
  const double si = sit.run("SIT\n-epsilon\n Na+ Cl- 0.03\n" + water)[0];
  EXPECT_NEAR(ia, 0.9649864514, 2e-6);
  EXPECT_NEAR(pz, 0.9650573609, 2e-6);
  EXPECT_NEAR(si, 0.9652326228, 2e-6);
  for (double g : {pz, si}) EXPECT_LT(std::fabs(g / ia - 1.0), 1e-3);
}

TEST(Sit, SodiumChlorideWithOneEpsilon) {
  Salts user;
  const std::vector<double> v = user.run("SIT\n-epsilon\n Na+ Cl- 0.03\n" + salt_punch("Na+") +
                                         salt_water("Na", 1.0) + "END\n");
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[0], 0.6698693149, 2e-6);
  EXPECT_NEAR(v[1], 0.9414869924, 2e-6);
  EXPECT_EQ(std::round(v[0] * 1000), 670);
  EXPECT_EQ(std::round(v[1] * 1000), 941);
}

// Sea water (Millero, F.J. et al. (2008) The composition of Standard
// Seawater and the definition of the Reference-Composition Salinity Scale.
// Deep-Sea Res. I 55, 50-72: mol/kg of solution at salinity 35, here per kg
// of water) with the Pitzer database.
constexpr const char* sea_water = R"(SOLUTION 1 sea water
 -units mol/kgw
 pH 8.1
 Na 0.48606 charge
 K  0.01058
 Mg 0.05474
 Ca 0.01065
 Cl 0.56576
 S  0.02927
 C  0.00206
)";

TEST(Pitzer, SeaWaterAndItsEvaporation) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(kestrim_pitzer_database_path()), 0) << instance.GetErrorString();
  instance.EnableSelectedOutputString(true);
  // Water removed so that the salts are concentrated by the factors listed;
  // gypsum precipitates once saturated.
  const double factors[] = {1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 10.0, 12.0, 14.0};
  std::ostringstream steps;
  for (double f : factors) steps << " " << 55.50837 * (1.0 - 1.0 / f);
  const std::string script =
      std::string(sea_water) +
      "SELECTED_OUTPUT\n -reset false\nUSER_PUNCH\n -headings aw si_gypsum si_halite gypsum\n"
      " 10 PUNCH ACT(\"H2O\"), SI(\"Gypsum\"), SI(\"Halite\"), EQUI(\"Gypsum\")\n"
      "END\nUSE SOLUTION 1\nEQUILIBRIUM_PHASES 1\n Gypsum 0 0\nREACTION 1\n H2O -1\n" +
      steps.str() + " moles\nINCREMENTAL_REACTIONS false\nEND\n";
  ASSERT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
  std::vector<std::vector<double>> rows;
  Var value;
  for (int r = 1; instance.GetSelectedOutputValue(r, 0, &value) == 0; ++r) {
    std::vector<double> row;
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(instance.GetSelectedOutputValue(r, c, &value), 0);
      row.push_back(value.double_value);
    }
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 1 + std::size(factors));
  // The water activity of sea water is 0.981 (Robinson, R.A. (1954) The
  // vapour pressure and osmotic equivalence of sea water. J. Mar. Biol.
  // Assoc. UK 33, 449-455).
  EXPECT_NEAR(rows[0][0], 0.981, 0.0005);
  for (std::size_t i = 0; i < std::size(factors); ++i) {
    const std::vector<double>& row = rows[i + 1];
    const double f = factors[i];
    SCOPED_TRACE(f);
    // Gypsum saturates between 3 and 4 times, halite between 10 and 12 times
    // concentration (Braitsch, O. (1971) Salt deposits, their origin and
    // composition. Springer; McCaffrey, M.A., Lazar, B. and Holland, H.D.
    // (1987) J. Sediment. Petrol. 57, 928-937).
    if (f <= 3.0) {
      EXPECT_LT(row[1], 0.0);
      EXPECT_EQ(row[3], 0.0);
    }
    if (f >= 4.0) {
      EXPECT_NEAR(row[1], 0.0, 1e-6);
      EXPECT_GT(row[3], 0.0);
    }
    if (f <= 10.0) {
      EXPECT_LT(row[2], 0.0);
    }
    if (f >= 12.0) {
      EXPECT_GT(row[2], 0.0);
    }
  }
}

TEST(Pitzer, JIntegralMatchesQuadrature) {
  double j = 0.0, xj = 0.0;
  Kestrim::etheta_j_function(1.0, j, xj);
  EXPECT_NEAR(j, 0.116437, 5e-7);
  EXPECT_NEAR(xj, 0.160527, 5e-7);
  // Both series meet at x = 1.
  double j_above = 0.0, xj_above = 0.0;
  Kestrim::etheta_j_function(1.0 + 1e-12, j_above, xj_above);
  EXPECT_NEAR(j_above, j, 1e-11);
  EXPECT_NEAR(xj_above, xj, 1e-11);
  // Simpson's rule on the definition, as in the reference script.
  auto quadrature = [](double x) {
    auto f = [x](double y) { return y > 0 ? (1 - std::exp(-(x / y) * std::exp(-y))) * y * y : 0.0; };
    const int n = 400000;
    const double h = 80.0 / n;
    double s = f(0.0) + f(80.0);
    for (int i = 1; i < n; ++i) s += (i % 2 != 0 ? 4 : 2) * f(i * h);
    return x / 4 - 1 + s * h / 3 / x;
  };
  for (double x : {0.01, 0.1, 10.0}) {
    Kestrim::etheta_j_function(x, j, xj);
    EXPECT_NEAR(j, quadrature(x), 1e-9) << x;
  }
}

}  // namespace
}  // namespace kestrim::test
