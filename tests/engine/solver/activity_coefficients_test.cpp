// Activity coefficients of the ion-association model, checked by hand and,
// for the slopes the Jacobian needs, against central differences.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "engine/classes/Exchange.h"
#include "engine/classes/Surface.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

const double ln10 = std::log(10.0);

// An engine at 25 C and 1 atm with species built by hand.
class Gammas : public ::testing::Test {
 protected:
  species_record& add(const char* name, double charge, int form, double a = 0.0,
                      double b = 0.0, int kind = SK_AQUEOUS) {
    species_record& s = store.emplace_back();
    e.number_species(s);
    s.name = e.string_intern(name);
    s.charge = charge;
    s.activity_form = form;
    s.gamma_a = a;
    s.gamma_b = b;
    s.kind = kind;
    e.values_of(s).moles = 0.37;
    e.model.model_species.push_back(&s);
    return s;
  }
  // The reaction of the model: the species, then (species, coefficient).
  void reaction(species_record& s,
                std::initializer_list<std::pair<species_record*, double>> terms) {
    std::vector<reaction_token>& tokens = e.values_of(s).model_reaction.tokens;
    tokens.push_back({&s, -1.0, s.name});
    for (const auto& [other, coef] : terms) tokens.push_back({other, coef, other->name});
    tokens.push_back({});
  }
  // A master species of an exchanger or surface site with its total.
  species_record& site_master(const char* name, double charge, int form, int kind,
                              double total) {
    master_record& master = masters.add();
    // The site total is the amount of the master's unknown.
    unknown_record& unknown = unknowns.emplace_back();
    unknown.total = total;
    e.values_of(master).unknown = &unknown;
    species_record& s = add(name, charge, form, 0.0, 0.0, kind);
    s.primary_master = &master;
    s.equivalents = 1.0;
    reaction(s, {{&s, 1.0}});
    return s;
  }

  test::EngineWithHub hub;
  Kestrim& e = hub.engine;
  std::deque<species_record> store;
  test::EngineMasters masters{e};
  std::deque<unknown_record> unknowns;
};

TEST_F(Gammas, DaviesAndExtendedDebyeHueckelByHand) {
  species_record& na = add("Na+", 1.0, 1);
  species_record& ca = add("Ca+2", 2.0, 2, 5.0, 0.165);
  species_record& co2 = add("CO2", 0.0, 0, 0.0, 0.1);
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  // At 25 C: A = 0.51002, B = 0.32849; sqrt(0.1) = 0.316228.
  // Davies, z = 1: -0.51002 x (0.316228 / 1.316228 - 0.03)
  //   = -0.51002 x 0.210253 = -0.10723.
  EXPECT_NEAR(e.values_of(na).log_gamma, -0.10723, 5e-6);
  // Extended Debye-Hueckel, Ca+2 with a = 5, b = 0.165:
  //   -0.51002 x 4 x 0.316228 / (1 + 0.32849 x 5 x 0.316228) + 0.165 x 0.1
  //   = -0.645130 / 1.519386 + 0.0165 = -0.40810.
  EXPECT_NEAR(e.values_of(ca).log_gamma, -0.40810, 5e-6);
  // A neutral species: b mu.
  EXPECT_NEAR(e.values_of(co2).log_gamma, 0.01, 1e-15);
  EXPECT_NEAR(e.values_of(co2).dgamma, 0.1 * ln10 * 0.37, 1e-15);

  // An ionic strength of 0 is taken as 1e-10: Davies is then -A x 1e-5.
  ASSERT_EQ(e.calc_gammas(0.0), 1);
  EXPECT_NEAR(e.values_of(na).log_gamma, -0.51002e-5, 1e-9);
  EXPECT_TRUE(std::isfinite(e.values_of(ca).dgamma));
}

TEST_F(Gammas, SlopesAreTheDerivativesTimesTheMoles) {
  add("Na+", 1.0, 1);
  add("SO4-2", -2.0, 2, 5.0, -0.04);
  add("CO2", 0.0, 0, 0.0, 0.1);
  add("Fe+3", 3.0, 7, 9.0);
  add("CO2(llnl)", 0.0, 8);
  species_record& x = site_master("X-", -1.0, 4, SK_EXCHANGE, 0.1);
  species_record& cax2 = add("CaX2", 0.0, 4, 5.0, 0.165, SK_EXCHANGE);
  species_record& ca = add("Ca+2", 2.0, 2, 5.0, 0.165);
  cax2.equivalents = 2.0;
  cax2.exchange_activity_form = 2;
  reaction(cax2, {{&ca, 1.0}, {&x, 2.0}});
  cxxExchange exchange;
  e.use.exchange.in_use = true;
  e.use.exchange.entity = &exchange;
  e.aqueous.llnl_temperatures = {0.0, 25.0, 60.0};
  e.aqueous.llnl_adh = {0.4913, 0.5114, 0.5465};
  e.aqueous.llnl_bdh = {0.3247, 0.3288, 0.3346};
  e.aqueous.llnl_bdot = {0.0374, 0.0410, 0.0438};
  e.aqueous.llnl_co2_coefs = {-1.0312, 0.0012806, 255.9, 0.4445, -0.001606};
  e.water.dh_a = 0.51002;  // the LLNL model leaves A and B to the caller
  e.water.dh_b = 0.32849;

  for (double mu : {0.001, 0.1, 0.7}) {
    const double h = 1e-6 * mu;
    std::vector<double> up, down;
    e.calc_gammas(mu + h);
    for (const species_record* s : e.model.model_species) up.push_back(e.values_of(s).log_gamma);
    e.calc_gammas(mu - h);
    for (const species_record* s : e.model.model_species) down.push_back(e.values_of(s).log_gamma);
    e.calc_gammas(mu);
    for (std::size_t i = 0; i < up.size(); ++i) {
      const species_record* s = e.model.model_species[i];
      const double numeric = (up[i] - down[i]) / (2.0 * h) * ln10 * e.values_of(s).moles;
      EXPECT_NEAR(e.values_of(s).dgamma, numeric, 1e-6 * (1.0 + std::fabs(numeric)))
          << s->name << " " << mu;
    }
  }
}

TEST_F(Gammas, LlnlTablesInterpolatedInTemperature) {
  species_record& fe = add("Fe+3", 3.0, 7, 9.0);
  species_record& neutral = add("SiO2", 0.0, 7, 4.0);
  species_record& co2 = add("CO2", 0.0, 8);
  e.aqueous.llnl_temperatures = {0.0, 25.0, 60.0};
  e.aqueous.llnl_adh = {0.4913, 0.5114, 0.5465};
  e.aqueous.llnl_bdh = {0.3247, 0.3288, 0.3346};
  e.aqueous.llnl_bdot = {0.0374, 0.0410, 0.0438};
  e.aqueous.llnl_co2_coefs = {-1.0312, 0.0012806, 255.9, 0.4445, -0.001606};

  // At a table temperature its row alone: mu = 0.25, sqrt = 0.5,
  //   -0.5114 x 9 x 0.5 / (1 + 9 x 0.3288 x 0.5) + 0.0410 x 0.25
  //   = -2.3013 / 2.4796 + 0.01025 = -0.917843.
  ASSERT_EQ(e.calc_gammas(0.25), 1);
  EXPECT_NEAR(e.values_of(fe).log_gamma, -2.3013 / 2.4796 + 0.01025, 1e-12);
  EXPECT_EQ(e.values_of(neutral).log_gamma, 0.0);
  EXPECT_EQ(e.values_of(neutral).dgamma, 0.0);
  // CO2 at 298.15 K, mu = 0.25: e = 298.15 x 0.0012806 - 1.0312 + 255.9 / 298.15
  //   = 0.208904, f = 298.15 x -0.001606 + 0.4445 = -0.034329,
  //   log gamma = (e x 0.25 - 0.25 / 1.25 x f) / ln 10 = 0.025663.
  const double ee = 298.15 * 0.0012806 - 1.0312 + 255.9 / 298.15;
  const double ff = 298.15 * -0.001606 + 0.4445;
  EXPECT_NEAR(e.values_of(co2).log_gamma, (ee * 0.25 - 0.2 * ff) / ln10, 1e-12);
  EXPECT_NEAR(e.values_of(co2).log_gamma, 0.025663, 1e-6);

  // At 46 C, 21/35 = 0.6 of the way from 25 to 60 C:
  //   A = 0.5114 + 0.6 x 0.0351 = 0.53246, B = 0.3288 + 0.6 x 0.0058 = 0.33228,
  //   b-dot = 0.0410 + 0.6 x 0.0028 = 0.04268.
  e.model.temperature_c = 46.0;
  e.model.temperature_k = 319.15;
  ASSERT_EQ(e.calc_gammas(0.25), 1);
  EXPECT_NEAR(e.solver.llnl_a, 0.53246, 1e-12);
  EXPECT_NEAR(e.solver.llnl_b, 0.33228, 1e-12);
  EXPECT_NEAR(e.solver.llnl_bdot, 0.04268, 1e-12);
  EXPECT_NEAR(e.values_of(fe).log_gamma,
              -0.53246 * 9 * 0.5 / (1 + 9 * 0.33228 * 0.5) + 0.04268 * 0.25, 1e-12);

  // Outside the table the calculation stops.
  e.model.temperature_c = 61.0;
  EXPECT_THROW(e.calc_gammas(0.25), KestrimStop);
  EXPECT_NE(hub.output().find("Temperature out of range of LLNL_AQUEOUS_MODEL parameters"),
            std::string::npos);
}

TEST_F(Gammas, LlnlFormsNeedTheTables) {
  for (int form : {7, 8}) {
    e.model.model_species.clear();
    add("Fe+3", 3.0, form, 9.0);
    EXPECT_THROW(e.calc_gammas(0.1), KestrimStop) << form;
  }
  EXPECT_NE(hub.output().find("LLNL_AQUEOUS_MODEL_PARAMETERS not defined."), std::string::npos);
}

// With a specific-ion model the aqueous activity coefficients are unknowns
// of the iteration: calc_gammas leaves them as they are and sets only those
// of water (and of exchange and surface species).
TEST_F(Gammas, SpecificIonModelsLeaveAqueousGammasToTheIteration) {
  species_record& sodium = add("Na+", 1.0, 1);
  species_record& water = add("H2O", 0.0, 9, 0.0, 0.0, SK_WATER);
  e.tables.water_species = &water;
  e.tables.water_gfw = 0.018015;
  e.values_of(water).log_activity = std::log10(0.98);
  for (const ActivityModel model : {ActivityModel::pitzer, ActivityModel::sit}) {
    e.aqueous.activity_model = model;
    e.values_of(sodium).log_gamma = -0.125;
    e.values_of(water).log_gamma = 0.0;
    ASSERT_EQ(e.calc_gammas(0.1), 1);
    EXPECT_EQ(e.values_of(sodium).log_gamma, -0.125);
    EXPECT_NEAR(e.values_of(water).log_gamma, std::log10(0.98 * 0.018015), 1e-12);
  }
}

TEST_F(Gammas, WaterHasItsMoleFractionConvention) {
  species_record& water = add("H2O", 0.0, 9, 0.0, 0.0, SK_WATER);
  e.tables.water_species = &water;
  e.tables.water_gfw = 0.018015;
  e.values_of(water).log_activity = std::log10(0.98);
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  // log (0.98 x 0.018015) = log 0.0176547 = -1.753140.
  EXPECT_NEAR(e.values_of(water).log_gamma, std::log10(0.98 * 0.018015), 1e-14);
  EXPECT_NEAR(e.values_of(water).log_gamma, -1.753140, 1e-6);
  EXPECT_EQ(e.values_of(water).dgamma, 0.0);
}

TEST_F(Gammas, ExchangeSpeciesCarryTheirEquivalentFraction) {
  species_record& x = site_master("X-", -1.0, 4, SK_EXCHANGE, 0.1);
  species_record& ca = add("Ca+2", 2.0, 2, 5.0, 0.165);
  species_record& na = add("Na+", 1.0, 1);
  species_record& cax2 = add("CaX2", 0.0, 4, 5.0, 0.165, SK_EXCHANGE);
  species_record& nax = add("NaX", 0.0, 4, 0.0, 0.0, SK_EXCHANGE);
  cax2.equivalents = 2.0;
  nax.equivalents = 1.0;
  reaction(cax2, {{&ca, 1.0}, {&x, 2.0}});
  reaction(nax, {{&na, 1.0}, {&x, 1.0}});
  cax2.exchange_activity_form = 2;
  nax.exchange_activity_form = 1;

  // Without an exchanger in use that asks for activity coefficients: the
  // equivalent fraction per mole, log (2 / 0.1) and log (1 / 0.1); the master
  // species itself 0. The site total is kept in the species.
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(cax2).log_gamma, std::log10(20.0), 1e-14);
  EXPECT_NEAR(e.values_of(nax).log_gamma, 1.0, 1e-14);
  EXPECT_EQ(e.values_of(x).log_gamma, 0.0);
  EXPECT_EQ(e.values_of(cax2).site_total, 0.1);
  EXPECT_EQ(e.values_of(cax2).dgamma, 0.0);

  // With it: plus the coefficient of the ion times its aqueous log gamma
  // (the hand values of Ca+2 and Na+ above).
  cxxExchange exchange;
  exchange.set_pitzer_gammas_on(true);
  e.use.exchange.in_use = true;
  e.use.exchange.entity = &exchange;
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(cax2).log_gamma, std::log10(20.0) - 0.40810, 5e-6);
  EXPECT_NEAR(e.values_of(nax).log_gamma, 1.0 - 0.10723, 5e-6);
  exchange.set_pitzer_gammas_on(false);
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(cax2).log_gamma, std::log10(20.0), 1e-14);

  // While the Jacobian is differenced, exchange species are left alone.
  e.values_of(cax2).log_gamma = 7.0;
  e.solver.numerical_pass = 1;
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_EQ(e.values_of(cax2).log_gamma, 7.0);
  e.solver.numerical_pass = 0;

  // An exchanger without sites: log gamma 0, no log of 0.
  unknowns.front().total = 0.0;
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_EQ(e.values_of(cax2).log_gamma, 0.0);
}

TEST_F(Gammas, EquivalentFractionCorrectionIsDamped) {
  species_record& x = site_master("X-", -1.0, 4, SK_EXCHANGE, 0.1);
  species_record& ca = add("Ca+2", 2.0, 2, 5.0, 0.165);
  species_record& na = add("Na+", 1.0, 1);
  species_record& cax2 = add("CaX2", 0.0, 4, 0.0, 0.0, SK_EXCHANGE);
  species_record& nax = add("NaX", 0.0, 4, 0.0, 0.0, SK_EXCHANGE);
  cax2.equivalents = 2.0;
  nax.equivalents = 1.0;
  reaction(cax2, {{&ca, 1.0}, {&x, 2.0}});
  reaction(nax, {{&na, 1.0}, {&x, 1.0}});
  e.values_of(cax2).moles = 0.02;
  e.values_of(nax).moles = 0.06;
  cax2.gamma_c = 3.0;  // the correction coefficient

  // Equivalents on X: 0.02 x 2 + 0.06 = 0.1; CaX2 holds 0.4 of them. With
  // k = 3 the damping is min(0.8, 0.1 + 0.5) = 0.6:
  //   first  beta = 0.4 x 0.4 + 0.6 x 0     = 0.16, log gamma -= 0.84 x 3
  //   second beta = 0.4 x 0.4 + 0.6 x 0.16  = 0.256, log gamma -= 0.744 x 3
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(cax2).equiv_fraction, 0.16, 1e-14);
  EXPECT_NEAR(e.values_of(cax2).log_gamma, std::log10(20.0) - 2.52, 1e-12);
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(cax2).equiv_fraction, 0.256, 1e-14);
  EXPECT_NEAR(e.values_of(cax2).log_gamma, std::log10(20.0) - 2.232, 1e-12);
  EXPECT_NEAR(e.values_of(nax).log_gamma, 1.0, 1e-14);  // no coefficient, no correction

  // With k <= 2 the damping is 0.5: beta = 0.5 x 0.4 + 0.5 x 0.256 = 0.328.
  cax2.gamma_c = 1.5;
  ASSERT_EQ(e.calc_exchange_gamma(cax2), 0);
  EXPECT_NEAR(e.values_of(cax2).equiv_fraction, 0.328, 1e-14);

  // No equivalents on the exchanger at all: nothing is divided by 0.
  e.values_of(cax2).moles = 0.0;
  e.values_of(nax).moles = 0.0;
  e.values_of(cax2).log_gamma = 1.0;
  ASSERT_EQ(e.calc_exchange_gamma(cax2), 0);
  EXPECT_EQ(e.values_of(cax2).log_gamma, 1.0);
}

TEST_F(Gammas, SurfaceSpeciesPerSite) {
  species_record& hfo = site_master("Hfo_wOH", 0.0, 6, SK_SURFACE, 0.002);
  species_record& h = add("H+", 1.0, 1, 0.0, 0.0, SK_HYDROGEN_ION);
  species_record& bidentate = add("(Hfo_wO)2UO2", 0.0, 6, 0.0, 0.0, SK_SURFACE);
  bidentate.equivalents = 2.0;
  reaction(bidentate, {{&hfo, 2.0}, {&h, -2.0}});

  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(hfo).log_gamma, std::log10(1 / 0.002), 1e-14);
  EXPECT_NEAR(e.values_of(bidentate).log_gamma, std::log10(2 / 0.002), 1e-14);
  EXPECT_EQ(e.values_of(bidentate).site_total, 0.002);
  // On a CD-MUSIC surface every surface species counts one site.
  cxxSurface surface;
  surface.type = cxxSurface::type_cd_music;
  e.use.surface.in_use = true;
  e.use.surface.entity = &surface;
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_NEAR(e.values_of(bidentate).log_gamma, std::log10(1 / 0.002), 1e-14);
  // No sites: 0.
  unknowns.front().total = 0.0;
  ASSERT_EQ(e.calc_gammas(0.1), 1);
  EXPECT_EQ(e.values_of(bidentate).log_gamma, 0.0);
}

}  // namespace
}  // namespace kestrim
