#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/setup/mini_database.h"

namespace kestrim {
namespace {

using test::contains;
using test::MiniDatabase;

// R ln 10 in kJ/(mol K), as the engine takes it.
constexpr double r_ln10 = 0.0083147 * 2.302585092994046;

// log K of one set of terms at t (C) and p (atm).
double log_k(const Kestrim& e, const double* terms, double t, double p) {
  return e.log_k_at_tp(terms, t + 273.15, p * 101325.0);
}

TEST(LogK, VanTHoffAndPressureTerms) {
  Kestrim e;
  double terms[LOG_K_TERM_COUNT] = {};
  terms[LOGK_25] = 3.0;
  EXPECT_EQ(log_k(e, terms, 25.0, 1.0), 3.0);

  // dH = -10 kJ/mol from 25 to 50 C: -dH / (R ln 10) (1/T - 1/T0) = -0.1355.
  terms[LOGK_DELTA_H] = -10.0;
  const double by_hand = 10.0 / r_ln10 * (1.0 / 323.15 - 1.0 / 298.15);
  EXPECT_NEAR(by_hand, -0.1355, 5e-5);
  EXPECT_NEAR(log_k(e, terms, 50.0, 1.0) - 3.0, by_hand, 1e-12);

  // 2 atm with dV = 10 cm3/mol at 25 C: 10 cm3/mol x 101325 Pa = 1.01325e-3 kJ/mol.
  terms[LOGK_DELTA_H] = 0.0;
  terms[LOGK_DELTA_V] = 10.0;
  EXPECT_NEAR(log_k(e, terms, 25.0, 2.0) - 3.0, -1.01325e-3 / (298.15 * r_ln10), 1e-15);
  EXPECT_NEAR(log_k(e, terms, 25.0, 2.0) - 3.0, -0.000178, 5e-7);
  // No pressure term at or below 1 atm.
  EXPECT_EQ(log_k(e, terms, 25.0, 1.0), 3.0);
  EXPECT_EQ(log_k(e, terms, 25.0, 0.5), 3.0);

  // The analytical expression is added to log K and the van 't Hoff term.
  double analytical[LOG_K_TERM_COUNT] = {};
  analytical[2] = 1.0;
  analytical[3] = 0.01;
  analytical[4] = -100.0;
  analytical[5] = 2.0;
  analytical[6] = 1000.0;
  analytical[7] = 1e-6;
  const double t = 298.15;
  EXPECT_NEAR(log_k(e, analytical, 25.0, 1.0),
              1.0 + 0.01 * t - 100.0 / t + 2.0 * std::log10(t) + 1000.0 / (t * t) + 1e-6 * t * t,
              1e-12);
}

// The model of a calculation: the listed species, their model reactions
// those of the tidied database.
void use_model(MiniDatabase& db, std::initializer_list<const char*> names) {
  Kestrim& e = db.engine;
  e.model.model_species.clear();
  for (const char* name : names) {
    species_record* species = e.species_to_define(name);
    e.values_of(species).model_reaction = species->secondary_reaction();
    e.model.model_species.push_back(species);
  }
}

TEST(LogK, WaterDissociationFromAnAnalyticalExpression) {
  // log Kw = 6.0875 - 0.01706 T - 4470.99 / T (Harned and Robinson 1940):
  // -14.00 at 25 C, -13.02 at 60 C.
  MiniDatabase db;
  db.full();
  species_record* oh = db.engine.species_to_define("OH-");
  oh->log_k_terms[2] = 6.0875;
  oh->log_k_terms[3] = -0.01706;
  oh->log_k_terms[4] = -4470.99;
  ASSERT_NO_THROW(db.tidy());
  use_model(db, {"H2O", "H+", "OH-"});
  Kestrim& e = db.engine;
  ASSERT_EQ(e.update_all_log_k(25.0, 1.0), 1);
  EXPECT_NEAR(e.values_of(oh).log_k_now, -14.00, 0.01);
  ASSERT_EQ(e.update_all_log_k(60.0, 1.0), 1);
  EXPECT_NEAR(e.values_of(oh).log_k_now, -13.02, 0.005);
  // Water's molar volume from the density of water at 60 C (0.98320 g/cm3).
  EXPECT_NEAR(e.values_of(e.find_species("H2O")).molar_volume_now, 18.016 / 0.98320, 2e-4);
}

TEST(LogK, ReactionVolumesFollowTheMolarVolumesOfTheModelSpecies) {
  MiniDatabase db;
  db.full();
  Kestrim& e = db.engine;
  // A neutral complex of 10 cm3/mol (Millero form) formed from a species
  // without volume data: dV = 10 cm3/mol.
  species_record* pair = db.species("CaCO3", 0.0, {{"Ca", 1}, {"C", 1}, {"O", 3}},
                                    {{"Ca+2", 1}, {"CO3-2", 1}}, 3.22);
  pair->millero_terms[0] = 10.0;
  ASSERT_NO_THROW(db.tidy());
  use_model(db, {"Ca+2", "CO3-2", "CaCO3"});
  e.model.ionic_strength = 0.0;
  e.update_all_log_k(25.0, 1.0);
  EXPECT_EQ(e.values_of(pair).molar_volume_now, 10.0);
  EXPECT_EQ(e.values_of(pair).model_reaction.log_k_terms[LOGK_VM_NOW], 10.0);
  EXPECT_EQ(e.values_of(pair).model_reaction.log_k_terms[LOGK_DELTA_V], 10.0);
  EXPECT_NEAR(e.values_of(pair).log_k_now, 3.22, 1e-12);
  e.update_all_log_k(25.0, 2.0);
  EXPECT_NEAR(e.values_of(pair).log_k_now - 3.22, -0.000178, 5e-7);

  // A charged species with "vm" parameters gets the Debye-Hueckel term
  // z^2 / 2 Av sqrt(I); a neutral one does not.
  species_record* ion = e.species_to_define("Ca+2");
  ion->log_k_terms[11] = -0.3456;
  e.model.ionic_strength = 0.04;
  e.update_all_log_k(25.0, 1.0);
  EXPECT_NEAR(e.values_of(ion).molar_volume_now, -0.3456 + 4.0 * 0.5 * e.water.dh_av * 0.2, 1e-12);
  // The limiting slope at 25 C is about 1.87 cm3 kg^0.5 / mol^1.5.
  EXPECT_NEAR(e.water.dh_av, 1.87, 0.03);
}

// What an update at the temperature of the last one redoes when the ionic
// strength moves: the ionic strength reaches log K only through the molar
// volumes (the Debye-Hueckel term of a charged species' volume) and the
// pressure term, nought at 1 atm and below. So at 1 atm a moved ionic
// strength gives the species new molar volumes and leaves log K alone; at
// 2 atm it moves log K by the change of the volume change times the
// pressure above 1 atm over R T ln 10, unless no volume follows the ionic
// strength (OH- without volume terms: the volume changes are the water's);
// a move under 0.1 %, or a model without volume changes (refresh 0),
// redoes nothing. The water's volume follows the water's activity (which
// lowers the saturation pressure its density is compressed from): where it
// moved, the log K of OH-, whose reaction has water, follows it at 2 atm.
TEST(LogK, UpdatesForAMovedIonicStrength) {
  MiniDatabase db;
  db.full();
  ASSERT_NO_THROW(db.tidy());
  use_model(db, {"H2O", "H+", "OH-"});
  Kestrim& e = db.engine;
  // OH- of a volume with a Debye-Hueckel term alone (vm a1 and no ion
  // size): 4 + 0.5 Av sqrt(I).
  species_record* oh = e.species_to_define("OH-");
  struct Case {
    double p;
    double ionic_strength;
    int refresh;
    double vm;              // a1 of OH-
    double water_activity;  // at the second update
    bool volumes, log_k;    // recomputed
  };
  const Case cases[] = {
      {1.0, 0.10005, 1, 4.0, 1.0, false, false}, {1.0, 0.2, 0, 4.0, 1.0, false, false},
      {1.0, 0.2, 1, 4.0, 1.0, true, false},      {2.0, 0.10005, 1, 4.0, 1.0, false, false},
      {2.0, 0.2, 1, 4.0, 1.0, true, true},       {2.0, 0.2, 1, 0.0, 1.0, false, false},
      {2.0, 0.2, 1, 0.0, 0.5, false, true},      {1.0, 0.2, 1, 0.0, 0.5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + " atm, I " + std::to_string(c.ionic_strength) +
                 ", refresh " + std::to_string(c.refresh) + ", vm " + std::to_string(c.vm) +
                 ", water activity " + std::to_string(c.water_activity));
    oh->log_k_terms[11] = c.vm;
    e.forget_log_k();
    e.model.ionic_strength = 0.1;
    e.model.water_activity = 1.0;
    ASSERT_EQ(e.update_all_log_k(25.0, c.p), 1);
    const double at_first = e.values_of(oh).log_k_now;
    const double water_volume = e.values_of(e.tables.water_species).molar_volume_now;
    if (c.vm != 0.0) {
      EXPECT_NEAR(e.values_of(oh).molar_volume_now, 4.0 + 0.5 * e.water.dh_av * std::sqrt(0.1),
                  1e-12);
    } else {
      // The volume change of OH- is the water's, which the pressure term
      // takes at 2 atm.
      EXPECT_NE(e.values_of(oh).model_reaction.log_k_terms[LOGK_DELTA_V], 0.0);
    }
    e.logk.log_k_refresh = c.refresh;
    e.values_of(oh).molar_volume_now = -1.0;
    e.values_of(oh).log_k_now = 99.0;
    e.model.ionic_strength = c.ionic_strength;
    e.model.water_activity = c.water_activity;
    ASSERT_EQ(e.update_all_log_k(25.0, c.p), 1);
    const double water_moved =
        e.values_of(e.tables.water_species).molar_volume_now - water_volume;
    EXPECT_EQ(water_moved != 0.0, c.water_activity != 1.0);
    EXPECT_EQ(e.values_of(oh).molar_volume_now != -1.0, c.volumes);
    if (c.volumes) {
      EXPECT_NEAR(e.values_of(oh).molar_volume_now, 4.0 + 0.5 * e.water.dh_av * std::sqrt(0.2),
                  1e-12);
    }
    EXPECT_EQ(e.values_of(oh).log_k_now != 99.0, c.log_k);
    if (c.log_k && c.vm != 0.0) {
      // The volume change grew by 0.5 Av (sqrt 0.2 - sqrt 0.1) cm3/mol;
      // times 101325 Pa, 1e-9 kJ per cm3 Pa.
      const double grown = 0.5 * e.water.dh_av * (std::sqrt(0.2) - std::sqrt(0.1));
      EXPECT_NEAR(e.values_of(oh).log_k_now - at_first,
                  -grown * 101325.0 * 1e-9 / (298.15 * r_ln10), 1e-14);
    } else if (c.log_k) {
      // H2O = OH- + H+: the volume change lost the water's change.
      // (some 2e-10, to the round-off of a log K of -14)
      EXPECT_NEAR(e.values_of(oh).log_k_now - at_first,
                  water_moved * 101325.0 * 1e-9 / (298.15 * r_ln10), 5e-15);
      EXPECT_GT(std::fabs(water_moved), 1e-9);
    }
  }
  // A new model (NaN conditions) always updates.
  e.logk.log_k_temperature = std::nan("");
  e.values_of(oh).log_k_now = 99.0;
  e.update_all_log_k(25.0, 1.0);
  EXPECT_NEAR(e.values_of(oh).log_k_now, -14.0, 1e-12);
}

// The update for a moved ionic strength that keeps log K (at 1 atm, or
// where no volume follows the ionic strength) leaves every species and
// phase of the model as an update in full at that ionic strength does, bit
// for bit: log K and molar volumes (the project's database, which has no
// volumes of the species, as it is at 2 atm, and with volumes of both forms
// given its charged species at 1 atm; a sea water with a gas and a mineral
// in the model). At 2 atm the water's activity moves too: the log K of the
// reactions with water move with the water's volume.
TEST(LogK, AnUpdateForTheIonicStrengthAloneAsOneInFull) {
  for (const bool volumes : {true, false}) {
    SCOPED_TRACE(volumes ? "volumes, 1 atm" : "no volumes, 2 atm");
    const double p = volumes ? 1.0 : 2.0;
    IKestrim instance;
    ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
    for (const auto& species : instance.engine().tables.species_table) {
      if (!volumes || species->charge == 0.0 || species->kind != SK_AQUEOUS) continue;
      if (species->charge < 0.0) {
        // "vm": a1, a2 / (2600 + p), a3 / (t + 45.15), the Born term, an
        // ion size in the Debye-Hueckel term, and an ionic-strength term.
        species->log_k_terms[11] = 10.0;
        species->log_k_terms[12] = 100.0;
        species->log_k_terms[13] = 50.0;
        species->log_k_terms[15] = 1.0;
        species->log_k_terms[16] = 4.0;
        species->log_k_terms[17] = 0.5;
        species->log_k_terms[20] = 1.0;
      } else {
        species->millero_terms[0] = 5.0;
        species->millero_terms[3] = 0.3;
      }
    }
    ASSERT_EQ(instance.RunString("SOLUTION 1\n temp 15\n pH 8.1\n Na 485\n K 10.6\n"
                                 " Mg 54.7\n Ca 10.7\n S(6) 29.3\n Cl 565 charge\n C 2.3\n"
                                 "EQUILIBRIUM_PHASES 1\n CO2(g) -3.4\n Calcite 0\nEND\n"),
              0)
        << instance.GetErrorString();
    Kestrim& e = instance.engine();
    ASSERT_FALSE(e.model.model_species.empty());
    struct Values {
      std::vector<double> log_k, volumes, phases;
    };
    auto values = [&e] {
      Values v;
      for (const species_record* species : e.model.model_species) {
        v.log_k.push_back(e.values_of(species).log_k_now);
        v.volumes.push_back(e.values_of(species).molar_volume_now);
      }
      for (const phase_record* phase : e.model.model_phases)
        v.phases.push_back(e.values_of(*phase).log_k_now);
      return v;
    };
    const double t = e.model.temperature_c;
    const double mu = e.model.ionic_strength;
    ASSERT_GT(mu, 0.5);
    e.forget_log_k();
    ASSERT_EQ(e.update_all_log_k(t, p), 1);
    int volumes_moved = 0, log_k_moved = 0;
    const Values first = values();
    e.model.ionic_strength = 0.5 * mu;
    if (!volumes) e.model.water_activity *= 0.99;
    ASSERT_EQ(e.update_all_log_k(t, p), 1);
    const Values alone = values();
    e.forget_log_k();
    ASSERT_EQ(e.update_all_log_k(t, p), 1);
    const Values full = values();
    for (std::size_t i = 0; i < full.volumes.size(); ++i) {
      const std::string name = e.model.model_species[i]->name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(alone.log_k[i]),
                std::bit_cast<std::uint64_t>(full.log_k[i]))
          << name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(alone.volumes[i]),
                std::bit_cast<std::uint64_t>(full.volumes[i]))
          << name;
      if (alone.volumes[i] != first.volumes[i]) ++volumes_moved;
      if (alone.log_k[i] != first.log_k[i]) ++log_k_moved;
    }
    if (volumes) {
      EXPECT_GT(volumes_moved, 5);
      EXPECT_EQ(log_k_moved, 0);
    } else {
      EXPECT_EQ(volumes_moved, 1) << "the water's";
      EXPECT_GT(log_k_moved, 0);
    }
    EXPECT_EQ(alone.phases, full.phases);
    EXPECT_GE(full.phases.size(), 2u);
  }
}

// Without a pressure term an update takes the log K of a species or phase
// from the last update at its place in the model when the terms it is made
// of, the temperature and ln 10 are those of that update: after
// calculations over the project's database (a water at 10, 10 and 25 C
// and 1 atm, and at 10 C and 50 atm, each with many equilibria of a
// kinetic integration, and the gas and solid phases of the model), every
// species and phase of the model holds, bit for bit, the log K computed
// from its terms.
TEST(LogK, KeptLogKAreThoseOfTheirTerms) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0) << instance.GetErrorString();
  Kestrim& e = instance.engine();
  struct Case {
    double t, p;
  };
  for (const Case c : {Case{10.0, 1.0}, Case{10.0, 1.0}, Case{25.0, 1.0}, Case{10.0, 50.0}}) {
    SCOPED_TRACE(std::to_string(c.t) + " C, " + std::to_string(c.p) + " atm");
    const std::string script =
        "RATES\nCalcite\n -start\n 10 SAVE 1e-6 * (1 - SR(\"Calcite\")) * TIME\n -end\n"
        "SOLUTION 1\n temp " + std::to_string(c.t) + "\n pressure " + std::to_string(c.p) +
        "\n pH 5 charge\n Na 1\n Cl 1\n C 5\nEQUILIBRIUM_PHASES 1\n Gypsum 0 0\n"
        "KINETICS 1\nCalcite\n -m 0.001\n -cvode true\n -steps 3600\nEND\n";
    ASSERT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
    const double tk = e.logk.log_k_temperature + 273.15;
    const double pascal = e.logk.log_k_pressure * 101325.0;
    ASSERT_FALSE(e.model.model_species.empty());
    for (const species_record* species : e.model.model_species) {
      const species_calculation& values = e.values_of(species);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(values.log_k_now),
                std::bit_cast<std::uint64_t>(
                    e.log_k_at_tp(values.model_reaction.log_k_terms, tk, pascal)))
          << species->name;
    }
    int phases = 0;
    for (const phase_record* phase : e.model.model_phases) {
      const phase_calculation& values = e.values_of(*phase);
      if (values.in_model != 1) continue;
      ++phases;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(values.log_k_now),
                std::bit_cast<std::uint64_t>(
                    e.log_k_at_tp(values.model_reaction.log_k_terms, tk, pascal)))
          << phase->name;
    }
    EXPECT_GT(phases, 1);
  }
}

TEST(LogK, TemperaturesOutsideTheWaterFits) {
  MiniDatabase db;
  db.full();
  species_record* hco3 = db.engine.species_to_define("HCO3-");
  hco3->log_k_terms[LOGK_DELTA_H] = 14.899;
  ASSERT_NO_THROW(db.tidy());
  use_model(db, {"H2O", "H+", "HCO3-"});
  Kestrim& e = db.engine;

  // At or below absolute zero: an input error, nothing updated.
  e.values_of(hco3).log_k_now = 99.0;
  EXPECT_EQ(e.update_all_log_k(-273.15, 1.0), 0);
  EXPECT_EQ(e.values_of(hco3).log_k_now, 99.0);
  EXPECT_GT(e.read.input_error_count, 0);
  EXPECT_TRUE(contains(db.hub.output(), "at or below absolute zero"));

  // Below 0 C the water properties are those of 0 C, with one warning; log K
  // itself follows the temperature.
  const double density_0c = e.calc_water_density(0.0, 1.0);
  EXPECT_NEAR(density_0c, 0.99984, 1e-5);
  for (double t : {-10.0, -50.0, -100.0}) {
    ASSERT_EQ(e.update_all_log_k(t, 1.0), 1) << t;
    EXPECT_EQ(e.logk.water_density, density_0c) << t;
    EXPECT_TRUE(std::isfinite(e.water.dh_av)) << t;
    EXPECT_NEAR(e.values_of(hco3).log_k_now,
                10.329 - 14.899 / r_ln10 * (1.0 / (t + 273.15) - 1.0 / 298.15), 1e-10);
  }
  // Above 350 C those of 350 C, with one warning.
  const double density_350c = e.calc_water_density(350.0, 200.0);
  ASSERT_EQ(e.update_all_log_k(400.0, 200.0), 1);
  EXPECT_EQ(e.logk.water_density, density_350c);
  const std::string out = db.hub.output();
  for (const char* used : {"Using temperature of 0 C", "Using temperature of 350 C"}) {
    std::size_t first = out.find(used);
    EXPECT_NE(first, std::string::npos) << used;
    EXPECT_EQ(out.find(used, first + 1), std::string::npos) << used;
  }
  EXPECT_TRUE(contains(out, "Fitting range for dielectric constant of pure water is 0-350 C."));
}

TEST(WaterProperties, PureWaterAt25C) {
  Kestrim e;
  // Tabulated values: density 0.997043 g/cm3, relative dielectric constant
  // 78.38, Debye-Hueckel A 0.5100 and B 0.3285 per Angstrom.
  EXPECT_NEAR(e.calc_water_density(25.0, 1.0), 0.997043, 1e-6);
  e.calc_dielectric(25.0, 1.0);
  EXPECT_NEAR(e.model.water_dielectric, 78.384, 1e-3);
  EXPECT_NEAR(e.water.dh_a, 0.51002, 1e-5);
  EXPECT_NEAR(e.water.dh_b, 0.32849, 1e-5);
  // A pressure below the vapour pressure is raised to it.
  e.calc_water_density(100.0, 0.1);
  EXPECT_NEAR(e.model.pressure_atm, e.water.vapour_pressure, 1e-12);
  EXPECT_NEAR(e.water.vapour_pressure, 1.0, 0.01);  // water boils at 100 C and 1 atm

  // The LLNL aqueous model brings its own constants: nothing is computed.
  e.aqueous.llnl_temperatures = {0.0, 25.0, 60.0};
  e.model.water_dielectric = 1.0;
  EXPECT_EQ(e.calc_water_density(60.0, 1.0), 1.0);
  e.calc_dielectric(60.0, 1.0);
  EXPECT_EQ(e.model.water_dielectric, 1.0);
  species_record species;
  e.number_species(species);
  species.millero_terms[0] = 10.0;
  e.values_of(species).molar_volume_now = 3.0;
  e.model.model_species = {&species};
  e.species_molar_volumes(25.0, 1.0);
  EXPECT_EQ(e.values_of(species).molar_volume_now, 3.0);
}

TEST(LogK, PhaseLogKWithItsVolumeChange) {
  MiniDatabase db;
  db.full();
  phase_record* calcite = db.phase("Calcite", "CaCO3", {{"Ca", 1}, {"C", 1}, {"O", 3}},
                                   {{"Ca+2", 1}, {"CO3-2", 1}}, -8.48);
  calcite->log_k_terms[LOGK_VM] = 36.9;
  ASSERT_NO_THROW(db.tidy());
  Kestrim& e = db.engine;
  e.species_to_define("Ca+2")->millero_terms[0] = -18.0;
  e.species_to_define("CO3-2")->millero_terms[0] = -4.0;
  e.model.ionic_strength = 0.0;
  // Without a model reaction the secondary reaction is used.
  const double at_500 = e.phase_log_k_at_tp(*calcite, 298.15, 500.0);
  const double delta_v = -18.0 - 4.0 - 36.9;
  EXPECT_NEAR(at_500, -8.48 - delta_v * 1e-9 * 499.0 * 101325.0 / (298.15 * r_ln10), 1e-12);
  // The phase's own reaction is read, not written: the next call gives the
  // same.
  EXPECT_EQ(calcite->secondary_reaction.log_k_terms[LOGK_DELTA_V], 0.0);
  EXPECT_EQ(e.phase_log_k_at_tp(*calcite, 298.15, 500.0), at_500);
}

}  // namespace
}  // namespace kestrim
