// The project's database kestrim.dat reads without an error, holds the
// elements, redox states and phases it promises, balances every equation,
// and gives log K values that agree with independent published numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input/engine_fixture.h"

namespace kestrim::test {
namespace {

// log K at tc degrees C from the terms as read, evaluated by hand: the
// analytical expression when one is given, else the van 't Hoff equation.
double log_k_at(const double* terms, double tc) {
  const double t = tc + 273.15;
  const double* a = terms + LOGK_A1;
  bool analytic = false;
  for (int i = 0; i < 6; ++i) analytic = analytic || a[i] != 0.0;
  if (analytic)
    return a[0] + a[1] * t + a[2] / t + a[3] * std::log10(t) + a[4] / (t * t) + a[5] * t * t;
  const double r = 8.314462618e-3;
  return terms[LOGK_25] - terms[LOGK_DELTA_H] * (298.15 - t) / (r * std::log(10.0) * t * 298.15);
}

class KestrimDatabase : public EngineFixture {
 protected:
  void SetUp() override {
    engine->read.quiet_read = 1;
    const std::string text = file_text(kestrim_database_path());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(read(text), 1);
  }

  double species_log_k(const char* name, double tc) {
    const species_record* s = engine->find_species(name);
    EXPECT_NE(s, nullptr) << name;
    return s == nullptr ? NAN : log_k_at(s->log_k_terms, tc);
  }

  double phase_log_k(const std::string& lower_name, double tc) {
    auto found = engine->tables.phase_by_name.find(lower_name);
    EXPECT_NE(found, engine->tables.phase_by_name.end()) << lower_name;
    return found == engine->tables.phase_by_name.end() ? NAN
                                                       : log_k_at(found->second->log_k_terms, tc);
  }
};

TEST_F(KestrimDatabase, ReadsWithoutErrorsAndHoldsWhatItPromises) {
  EXPECT_EQ(input_errors(), 0) << messages();
  EXPECT_EQ(definition_errors(), 0) << messages();
  EXPECT_FALSE(said("ERROR")) << messages();
  EXPECT_FALSE(said("WARNING")) << messages();

  const auto& t = engine->tables;
  EXPECT_EQ(t.water_species, engine->find_species("H2O"));
  EXPECT_EQ(t.hydrogen_ion_species, engine->find_species("H+"));
  EXPECT_EQ(t.electron_species, engine->find_species("e-"));
  EXPECT_EQ(t.dihydrogen_species, engine->find_species("H2"));
  EXPECT_EQ(t.dioxygen_species, engine->find_species("O2"));

  // Elements and the valence states of the redox elements.
  for (const char* name :
       {"H", "H(0)", "H(1)", "O", "O(0)", "O(-2)", "C", "C(4)", "C(-4)", "Alkalinity", "Ca",
        "Mg", "Na", "K", "Cl", "S", "S(6)", "S(-2)", "N", "N(5)", "N(3)", "N(0)", "N(-3)", "Fe",
        "Fe(2)", "Fe(3)", "Mn", "Mn(2)", "Mn(3)", "Si", "Al", "Sr", "Ba", "F", "B", "E"}) {
    int index = 0;
    EXPECT_NE(engine->find_master_linear(name, index), nullptr) << name;
  }
  for (const char* name :
       {"calcite", "aragonite", "dolomite", "siderite", "rhodochrosite", "strontianite",
        "witherite", "gypsum", "anhydrite", "celestite", "barite", "halite", "fluorite",
        "sylvite", "goethite", "fe(oh)3(a)", "gibbsite", "al(oh)3(a)", "pyrolusite", "quartz",
        "chalcedony", "sio2(a)", "kaolinite", "co2(g)", "o2(g)", "h2(g)", "n2(g)", "ch4(g)",
        "h2s(g)"})
    EXPECT_EQ(t.phase_by_name.count(name), 1u) << name;
  EXPECT_STREQ(t.phase_by_name.at("gypsum")->formula, "CaSO4:2H2O");
  EXPECT_STREQ(t.phase_by_name.at("co2(g)")->formula, "CO2");
}

TEST_F(KestrimDatabase, EveryEquationBalances) {
  for (const auto& s : engine->tables.species_table)
    EXPECT_EQ(balances(s->reaction, s->name, 1), 1) << s->name << "\n" << messages();
  for (const auto& p : engine->tables.phase_table)
    EXPECT_EQ(balances(p->reaction, p->formula, 0), 1) << p->name << "\n" << messages();
}

// Independent values: the ion product of water of Bandura and Lvov (2006),
// the calcite solubility of Plummer and Busenberg (1982), the Henry
// constants of CO2 and O2 worked out by hand from the IAPWS equation
// (Fernandez-Prini et al. 2003) and the O2 equation of Benson and Krause
// (1984), the ammonium constant of Bates and Pinching (1949).
TEST_F(KestrimDatabase, LogKAgreesWithIndependentValues) {
  struct Case {
    const char* what;
    bool phase;
    const char* name;
    double tc, expected, tolerance;
  };
  const Case cases[] = {
      {"log Kw", false, "OH-", 25.0, -13.995, 0.005},
      {"log Kw", false, "OH-", 60.0, -13.017, 0.01},
      {"log Kw", false, "OH-", 0.0, -14.946, 0.01},
      {"calcite", true, "calcite", 25.0, -8.48, 0.005},
      {"CO2(g)", true, "co2(g)", 25.0, -1.47, 0.01},
      {"CO2(g)", true, "co2(g)", 60.0, -1.772, 0.02},
      {"O2(g)", true, "o2(g)", 25.0, -2.894, 0.01},
      {"O2(g)", true, "o2(g)", 0.0, -2.658, 0.01},
      {"gypsum", true, "gypsum", 25.0, -4.58, 0.005},
      {"NH4+ = NH3 + H+", false, "NH3", 25.0, -9.245, 0.01},
      {"HCO3- + H+ = CO2 + H2O", false, "CO2", 25.0, 6.352, 0.005},
  };
  for (const Case& c : cases) {
    double got = c.phase ? phase_log_k(c.name, c.tc) : species_log_k(c.name, c.tc);
    EXPECT_NEAR(got, c.expected, c.tolerance) << c.what << " at " << c.tc << " C";
  }
}

TEST_F(KestrimDatabase, TemperatureTrendsFollowTheMeasuredOnes) {
  // Calcite and aragonite grow less soluble as water warms (Plummer and
  // Busenberg 1982), aragonite staying the more soluble.
  double previous = phase_log_k("calcite", 0.0);
  for (double tc : {25.0, 50.0, 75.0, 100.0}) {
    const double now = phase_log_k("calcite", tc);
    EXPECT_LT(now, previous) << tc;
    EXPECT_GT(phase_log_k("aragonite", tc), now) << tc;
    previous = now;
  }
  // Gypsum is the stable calcium sulfate in cold water and anhydrite in hot
  // water; they change places near 58 C (Hardie 1967).
  EXPECT_GT(phase_log_k("anhydrite", 55.0), phase_log_k("gypsum", 55.0));
  EXPECT_LT(phase_log_k("anhydrite", 61.0), phase_log_k("gypsum", 61.0));
  // Quartz, chalcedony and amorphous silica dissolve more in warm water, in
  // the order of their stability.
  for (double tc : {0.0, 25.0, 100.0}) {
    EXPECT_LT(phase_log_k("quartz", tc), phase_log_k("chalcedony", tc)) << tc;
    EXPECT_LT(phase_log_k("chalcedony", tc), phase_log_k("sio2(a)", tc)) << tc;
  }
  EXPECT_GT(phase_log_k("quartz", 100.0), phase_log_k("quartz", 0.0) + 1.0);
  // Water ionises more, and O2 dissolves less, in warm water.
  EXPECT_GT(species_log_k("OH-", 100.0), species_log_k("OH-", 25.0) + 1.5);
  EXPECT_LT(phase_log_k("o2(g)", 40.0), phase_log_k("o2(g)", 10.0));
}

}  // namespace
}  // namespace kestrim::test
