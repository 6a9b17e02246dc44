// The revision of guesses under the ion-association model's rule and under
// the specific-ion models' slower one, on the NaCl water of the team's test
// database at a reaction step (where a balance's calculated total is its
// sum of species). The first pass's move of the Na master is read from the
// lines the revision writes with KNOBS -debug_set: the sum S and target A
// of the balance, and the log activity after the move.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "engine/setup/model_fixture.h"

namespace kestrim {
namespace {

using test::ModelEngine;

class Revision : public ::testing::Test {
 protected:
  void SetUp() override {
    m.reaction_water({{"Na", 0.01}, {"Cl", 0.01}});
    ASSERT_EQ(m.prepare(RS_REACTION), 1) << m.hub.output();
    m.at_25c();
    e.model.water_mass_aq = 1.0;
    e.model.ionic_strength = 0.01;
    e.values_of(e.tables.water_species).moles = 1.0 / e.tables.water_gfw;
    e.values_of(e.tables.water_species).log_activity = -0.0002;
    e.values_of(e.tables.hydrogen_ion_species).log_activity = -7.0;
    e.values_of(e.tables.electron_species).log_activity = -4.0;
    e.values_of(species("Cl")).log_activity = -2.05;
    e.calc_gammas(e.model.ionic_strength);
    e.iteration_state.settings.debug_set = 1;
  }

  const species_record* species(const char* master) { return e.master_to_define(master)->species; }

  // Sets the log activity of Na+ so that the species give ratio times the
  // Na total; returns that log activity.
  double na_sum_at(double ratio) {
    double& la = e.values_of(species("Na")).log_activity;
    la = -2.0;
    e.calc_molalities(1);
    e.mass_balance_sums();
    const unknown_record& na = *m.unknown_named("Na");
    la += std::log10(ratio * na.total / na.residual_sum);
    return la;
  }

  // The log activity of Na+ at the beginning of a pass; NaN without it.
  double la_at_pass(int pass) {
    std::istringstream lines(m.hub.output());
    double s = 0.0, a = 0.0, la = 0.0;
    int p = 0;
    for (std::string line; std::getline(lines, line);)
      if (std::sscanf(line.c_str(), " Na at beginning of set %d: %le %le %le", &p, &s, &a, &la) == 4 &&
          p == pass)
        return la;
    return std::nan("");
  }

  // The Na line of the first pass that moved the master: S, A and the log
  // activity after the move; false without one.
  bool first_move(double& s, double& a, double& la) {
    std::istringstream lines(m.hub.output());
    for (std::string line; std::getline(lines, line);)
      if (std::sscanf(line.c_str(), " Na not converged in set 1: %le %le %le", &s, &a, &la) == 3)
        return true;
    return false;
  }

  ModelEngine m;
  Kestrim& e = m.e;
};

TEST_F(Revision, EachRuleMovesTheMastersOutsideItsBand) {
  const struct {
    const char* name;
    const Kestrim::GuessRevision& rule;
    double ratio;  // sum over target at the start
    double weight;  // part of the log ratio moved in the first pass; 0: none
    double low, high;  // the band the revision ends in
  } cases[] = {
      // A sum a million times too small moves by 30 % of the log ratio.
      {"ion association, far below", Kestrim::ion_association_revision, 1e-6, 0.3, 1e-5, 1.5},
      {"ion association, above", Kestrim::ion_association_revision, 1.8, 1.0, 1e-5, 1.5},
      {"ion association, below", Kestrim::ion_association_revision, 0.3, 0.0, 1e-5, 1.5},
      {"specific ion, far below", Kestrim::specific_ion_revision, 1e-6, 0.3, 0.5, 2.0},
      {"specific ion, above", Kestrim::specific_ion_revision, 1.8, 0.0, 0.5, 2.0},
      {"specific ion, below", Kestrim::specific_ion_revision, 0.3, 0.3, 0.5, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.hub.hub.output.str("");
    const double start = na_sum_at(c.ratio);
    ASSERT_TRUE(e.revise_log_activities(c.rule, "revision"));
    double s = 0.0, a = 0.0, la = 0.0;
    if (c.weight == 0.0) {
      EXPECT_FALSE(first_move(s, a, la)) << m.hub.output();
    } else {
      ASSERT_TRUE(first_move(s, a, la)) << m.hub.output();
      EXPECT_NEAR(s / a, c.ratio, 1e-5 * c.ratio);
      EXPECT_NEAR(la - start, c.weight * std::log10(a / s), 1e-5);
    }
    // Every balance ends within the band its rule leaves alone.
    for (const char* label : {"Na", "Cl"}) {
      const unknown_record& x = *m.unknown_named(label);
      EXPECT_GE(x.guess_sum, c.low * x.total) << label;
      EXPECT_LE(x.guess_sum, c.high * x.total) << label;
    }
  }
}

TEST_F(Revision, AMasterWithoutTotalIsAbsentAndOneWithoutSumRises) {
  for (const Kestrim::GuessRevision* rule :
       {&Kestrim::ion_association_revision, &Kestrim::specific_ion_revision}) {
    SCOPED_TRACE(rule->strict_passes);
    unknown_record& na = *const_cast<unknown_record*>(m.unknown_named("Na"));
    // A total of 0 takes the master out at once, whatever its species give.
    na.total = 0.0;
    e.values_of(species("Na")).log_activity = -2.0;
    ASSERT_TRUE(e.revise_log_activities(*rule, "revision"));
    EXPECT_EQ(e.values_of(species("Na")).log_activity, Kestrim::absent_log_activity);
    // A total below 1e-30 counts as 0.
    na.total = 1e-31;
    e.values_of(species("Na")).log_activity = -2.0;
    ASSERT_TRUE(e.revise_log_activities(*rule, "revision"));
    EXPECT_EQ(na.total, 0.0);
    EXPECT_EQ(e.values_of(species("Na")).log_activity, Kestrim::absent_log_activity);
    // Species that give nothing at all raise the master by the rule's rise
    // in each pass; the slow rise does not bring them back within the
    // passes of its rule, and the revision gives up.
    na.total = 0.01;
    e.values_of(species("Na")).log_activity = -400.0;
    m.hub.hub.output.str("");
    const bool settled = e.revise_log_activities(*rule, "revision");
    EXPECT_EQ(la_at_pass(1), -400.0);
    // (the debug lines give 7 digits)
    EXPECT_NEAR(la_at_pass(2), -400.0 + rule->rise_without_sum, 1e-3) << m.hub.output();
    EXPECT_EQ(settled, rule == &Kestrim::ion_association_revision);
  }
}

}  // namespace
}  // namespace kestrim
