// Storage and linking of the Pitzer and SIT parameters: keys that do not
// depend on the order of the species, redefinitions, the unsymmetrical-
// mixing parameters and their charge pairs, alphas, multiplicity factors and
// the switches of the PITZER block.

#include <gtest/gtest.h>

#include <string>

#include <memory>
#include <sstream>

#include "engine/engine_test_support.h"

namespace kestrim::test {
namespace {

// Cations of charges 1, 1 and 2, anions of charges 1, 1, 2 and 3 and a
// neutral species (log K only need to exist here).
constexpr const char* ions = R"(SOLUTION_MASTER_SPECIES
H      H+     -1.0  H     1.008
H(0)   H2      0.0  H
H(1)   H+     -1.0  0.0
E      e-      0.0  0.0   0.0
O      H2O     0.0  O     15.999
O(0)   O2      0.0  O
O(-2)  H2O     0.0  0.0
Na     Na+     0.0  Na    22.990
Ca     Ca+2    0.0  Ca    40.078
Cl     Cl-     0.0  Cl    35.45
S      SO4-2   0.0  SO4   32.06
P      PO4-3   0.0  P     30.974
C      CO2     0.0  C     12.011
SOLUTION_SPECIES
H+ = H+
e- = e-
H2O = H2O
Na+ = Na+
Ca+2 = Ca+2
Cl- = Cl-
SO4-2 = SO4-2
PO4-3 = PO4-3
CO2 = CO2
H2O = OH- + H+
    -log_k -14.0
2H+ + 2e- = H2
    -log_k -3.15
2H2O = O2 + 4H+ + 4e-
    -log_k -86.08
)";

// An engine that reads the ions and a PITZER or SIT block.
struct Linked {
  StringHub hub;
  std::unique_ptr<Kestrim> engine = std::make_unique<Kestrim>(&hub.io);
  std::istringstream input;
  int read(const std::string& text) {
    input.clear();
    input.str(text);
    hub.io.push_input_stream(&input, false);
    return engine->dispatch_keywords();
  }
  bool said(const std::string& text) const {
    return hub.output.str().find(text) != std::string::npos;
  }
  int times_said(const std::string& text) const { return count_of(hub.output.str(), text); }
  int input_errors() const { return engine->read.input_error_count; }
  // Reads the ions and a PITZER (or SIT) block and runs the tidy.
  void load(const std::string& block) {
    read(std::string(ions) + block + "END\n");
    engine->tidy_after_read();
  }
  const pitzer_parameter* find(int type, const char* a, const char* b, const char* c = nullptr) {
    for (const auto& p : engine->ion_interaction.pitzer_params) {
      if (p->type != type) continue;
      const std::string s0 = p->species[0], s1 = p->species[1];
      const bool pair = (s0 == a && s1 == b) || (s0 == b && s1 == a);
      if (pair && (c == nullptr || (p->species[2] != nullptr && std::string(p->species[2]) == c)))
        return p.get();
    }
    return nullptr;
  }
};

TEST(PitzerParameters, KeysIgnoreTheOrderOfTheSpeciesAndALaterLineWins) {
  Linked l;
  l.load("PITZER\n-B0\n Na+ Cl- 0.1 1 2 3 4\n Cl- Na+ 0.0765\n-B1\n Na+ Cl- 0.2664\n");
  const auto& params = l.engine->ion_interaction.pitzer_params;
  ASSERT_EQ(params.size() - 9, 2u);  // beside nine mixing parameters
  const pitzer_parameter* b0 = l.find(PZ_B0, "Na+", "Cl-");
  ASSERT_NE(b0, nullptr);
  EXPECT_EQ(b0->coefs[0], 0.0765);
  EXPECT_EQ(b0->coefs[1], 0.0);
  // In place: the first definition's position.
  EXPECT_EQ(params[0].get(), b0);
  EXPECT_EQ(l.times_said("Redefinition of parameter, Cl- Na+\n"), 1u);
  EXPECT_EQ(l.engine->ion_interaction.pitzer_param_index.at("0 Cl- Na+ "), 0u);
}

TEST(PitzerParameters, FiveTemperatureTermsAndTheSixth) {
  Linked l;
  l.load("PITZER\n-B0\n Na+ Cl- 0.0765 -777.03 -4.4706 0.008946 -3.3158e-6\n");
  const pitzer_parameter* b0 = l.find(PZ_B0, "Na+", "Cl-");
  ASSERT_NE(b0, nullptr);
  const double expected[6] = {0.0765, -777.03, -4.4706, 0.008946, -3.3158e-6, 0.0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b0->coefs[i], expected[i]) << i;
  // At 50 C every term counts: a0 + a1 (1/T - 1/Tr) + a2 ln(T/Tr) + a3 (T - Tr)
  // + a4 (T^2 - Tr^2).
  const double t = 323.15, r = 298.15;
  EXPECT_NEAR(l.engine->pitzer_parameter_value(*b0, t, r),
              0.0765 - 777.03 * (1 / t - 1 / r) - 4.4706 * std::log(t / r) + 0.008946 * (t - r) -
                  3.3158e-6 * (t * t - r * r),
              1e-15);
  // Within 0.001 K of 25 C, a0 alone.
  EXPECT_EQ(l.engine->pitzer_parameter_value(*b0, 298.1505, r), 0.0765);
}

TEST(PitzerParameters, MixingParametersAlphasAndFactors) {
  Linked l;
  l.load(
      "PITZER\n"
      "-B1\n Ca+2 SO4-2 3.1973\n Na+ Cl- 0.2664\n Ca+2 PO4-3 1.0\n"
      "-B2\n Ca+2 SO4-2 -54.24\n Ca+2 PO4-3 -1.0\n"
      "-ALPHAS\n PO4-3 Ca+2 1.7 30\n"
      "-LAMDA\n CO2 CO2 0.1\n CO2 Na+ 0.1\n"
      "-MU\n CO2 CO2 CO2 0.01\n CO2 CO2 Na+ 0.01\n CO2 Na+ Cl- 0.01\n");
  const Kestrim::IonInteractionTables& t = l.engine->ion_interaction;
  // Cations H+, Na+, Ca+2: three pairs, of charges (1, 1), (1, 2), (1, 2);
  // anions OH-, Cl-, SO4-2, PO4-3: six pairs of charges (-1, -1), (-1, -2),
  // (-1, -3) twice each but (-1, -1) and (-2, -3) once.
  int etheta = 0;
  for (const auto& p : t.pitzer_params) etheta += p->type == PZ_ETHETA;
  EXPECT_EQ(etheta, 3 + 6);
  EXPECT_EQ(t.theta_params.size(), 6u);
  for (const auto& [z1, z2] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {-1.0, -1.0}, {-2.0, -1.0},
                               {-3.0, -1.0}, {-3.0, -2.0}})
    EXPECT_NE(l.engine->find_theta_parameter(z1, z2), nullptr) << z1 << " " << z2;
  EXPECT_EQ(l.engine->find_theta_parameter(2.0, 2.0), nullptr);
  EXPECT_EQ(l.find(PZ_ETHETA, "Na+", "Ca+2")->charge_pair, l.engine->find_theta_parameter(1.0, 2.0));

  const struct {
    int type;
    const char* a;
    const char* b;
    double alpha;
  } alphas[] = {
      {PZ_B1, "Ca+2", "SO4-2", 1.4},  {PZ_B2, "Ca+2", "SO4-2", 12.0},  // 2-2
      {PZ_B1, "Na+", "Cl-", 2.0},                                     // 1-1
      {PZ_B1, "Ca+2", "PO4-3", 1.7},  {PZ_B2, "Ca+2", "PO4-3", 30.0},  // ALPHAS, other order
  };
  for (const auto& c : alphas) EXPECT_EQ(l.find(c.type, c.a, c.b)->alpha, c.alpha) << c.a << c.b;

  const struct {
    int type;
    const char* a;
    const char* b;
    const char* c;
    double osmotic, gamma;
  } factors[] = {
      {PZ_LAMBDA, "CO2", "CO2", nullptr, 0.5, 1.0}, {PZ_LAMBDA, "CO2", "Na+", nullptr, 1.0, 2.0},
      {PZ_MU, "CO2", "CO2", "CO2", 1.0, 1.0},       {PZ_MU, "CO2", "CO2", "Na+", 3.0, 3.0},
      {PZ_MU, "CO2", "Na+", "Cl-", 6.0, 6.0},
  };
  for (const auto& c : factors) {
    const pitzer_parameter* p = l.find(c.type, c.a, c.b, c.c);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->osmotic_factor, c.osmotic) << c.a << c.b;
    EXPECT_EQ(p->gamma_factors[0], c.gamma) << c.a << c.b;
  }
  EXPECT_GE(l.engine->knobs.iterations, 200);
}

TEST(PitzerParameters, SwitchesAndMisplacedLines) {
  const struct {
    const char* block;
    int macinnes, redox, etheta;
    bool unknown_input;
  } cases[] = {
      {"PITZER\n", 1, 0, 1, false},
      {"PITZER\n-macinnes false\n-etheta F\n-redox\n", 0, 1, 0, false},
      {"PITZER\n-mac\n", 1, 0, 1, false},
      {"PITZER\n-macinnes\n Na+ Cl- 0.0765\n", 1, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    Linked fresh;
    fresh.read(std::string(ions) + "END\n");
    fresh.engine->tidy_after_read();
    fresh.read(c.block);
    const Kestrim::IonInteractionTables& t = fresh.engine->ion_interaction;
    EXPECT_EQ(fresh.engine->aqueous.activity_model, ActivityModel::pitzer);
    EXPECT_EQ(t.macinnes_on, c.macinnes);
    EXPECT_EQ(t.pitzer_redox, c.redox);
    EXPECT_EQ(t.etheta_on, c.etheta);
    EXPECT_EQ(fresh.said("Unknown input in PITZER keyword."), c.unknown_input);
  }
}

TEST(PitzerParameters, LinesThatNameTooFewSpeciesOrNoNumbers) {
  Linked l;
  l.read(std::string(ions) +
         "PITZER\n-B0\n Na+ Cl- 0.0765\n Ca+2 Cl-\n-PSI\n Na+ Ca+2 0.01\n-APHI\n 0.39\n"
         "-APHI\n 0.392\nEND\n");
  // The input error ends the run at the tidy.
  EXPECT_THROW(l.engine->tidy_after_read(), KestrimStop);
  // A line without numbers is shown and left out.
  EXPECT_TRUE(l.said("Parameter line without numbers is ignored:\n Ca+2 Cl-"));
  // A psi line with two species takes its number for the third species.
  EXPECT_TRUE(l.said("Wrong number of species for a Pitzer parameter.\n Na+ Ca+2 0.01"));
  EXPECT_GT(l.input_errors(), 0);
  // A-phi lines replace one another without a warning.
  ASSERT_NE(l.engine->ion_interaction.aphi_param, nullptr);
  EXPECT_EQ(l.engine->ion_interaction.aphi_param->coefs[0], 0.392);
  EXPECT_FALSE(l.said("Redefinition"));
}

TEST(PitzerParameters, ParametersOfUnknownSpeciesStopTheRun) {
  Linked l;
  l.read(std::string(ions) + "PITZER\n-B0\n K+ Cl- 0.048\nEND\n");
  EXPECT_THROW(l.engine->tidy_after_read(), KestrimStop);
  EXPECT_TRUE(l.said("Species for Pitzer parameter not defined in SOLUTION_SPECIES, K+"));
}

TEST(PitzerParameters, SitParameters) {
  Linked l;
  l.load("SIT\n-epsilon\n Na+ Cl- 0.03\n Cl- Na+ 0.04\n-epsilon1\n Ca+2 Cl- 0.01\n");
  EXPECT_EQ(l.engine->aqueous.activity_model, ActivityModel::sit);
  EXPECT_EQ(l.engine->ion_interaction.pitzer_redox, 1);
  const auto& params = l.engine->ion_interaction.sit_params;
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0]->type, PZ_EPSILON);
  EXPECT_EQ(params[0]->coefs[0], 0.04);
  EXPECT_EQ(params[1]->type, PZ_EPSILON1);
  EXPECT_GE(params[0]->species_index[0], 0);
  EXPECT_TRUE(l.said("Redefinition of parameter, Cl- Na+\n"));
}

// Without H2 and O2 a database serves the Pitzer model with its redox switch
// off only.
TEST(PitzerDatabase, HydrogenAndOxygenAreNeededOnlyForRedox) {
  std::string no_gases = ions;
  for (const char* line : {"H(0)   H2      0.0  H\n", "O(0)   O2      0.0  O\n",
                           "2H+ + 2e- = H2\n    -log_k -3.15\n",
                           "2H2O = O2 + 4H+ + 4e-\n    -log_k -86.08\n"})
    no_gases.erase(no_gases.find(line), std::string(line).size());
  const struct {
    const char* block;
    bool accepted;
  } cases[] = {{"", false}, {"PITZER\n", true}, {"PITZER\n-redox true\n", false}, {"SIT\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    Linked fresh;
    fresh.read(no_gases + c.block + "END\n");
    if (c.accepted) {
      EXPECT_NO_THROW(fresh.engine->tidy_after_read());
    } else {
      EXPECT_THROW(fresh.engine->tidy_after_read(), KestrimStop);
      EXPECT_TRUE(fresh.said("H2(aq) not defined in solution_species."));
    }
  }
}

}  // namespace
}  // namespace kestrim::test
