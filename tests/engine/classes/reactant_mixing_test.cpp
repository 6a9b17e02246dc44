// Combining reactants: components added with a factor, whole entities mixed
// by a MIX, and the time steps of kinetics.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Surface.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;
using Map = cxxNameCoef::map_type;

// Keys are the numbers of the entities to mix, values their fractions. A key may name a number
// that the entity map lacks, as 7 and 9 do in the surface test; it then adds nothing to the
// mixture.
cxxMix reactant_mix_of(std::map<int, double> fractions) {
  cxxMix mix;
  mix.fractions = std::move(fractions);
  return mix;
}

// The one argument moles also fills the Hfo_w total and phase_proportion, so it sets a site's
// weight as well as two of the values to be combined. charge_balance is 0.1 for each site, which
// lets a plain sum be told from an average.
cxxSurfaceComp site(double moles, double la, std::string phase = "") {
  cxxSurfaceComp s;
  s.formula = "Hfo_wOH";
  s.moles = moles;
  s.la = la;
  s.charge_balance = 0.1;
  s.totals = cxxNameCoef(Map{{"Hfo_w", moles}});
  s.phase_name = std::move(phase);
  s.phase_proportion = moles;
  return s;
}

TEST(SurfaceSite, ActivitiesAndProportionsWeighByMolesOfSites) {
  cxxSurfaceComp a = site(3, -2, "Goethite");
  a.accumulate(site(1, -6, "goethite"), 1.0);  // same phase in another case
  EXPECT_DOUBLE_EQ(a.moles, 4);
  // The weights are shares of the combined moles: 3 / (3 + 1 * 1.0) = 0.75 for a and 0.25 for the
  // added site, so la becomes -3 and the proportion 2.5.
  EXPECT_DOUBLE_EQ(a.la, 0.25 * -6 + 0.75 * -2);
  EXPECT_DOUBLE_EQ(a.phase_proportion, 0.25 * 1 + 0.75 * 3);
  // Charge balances are added, 0.1 + 0.1; an average would have stayed at 0.1.
  EXPECT_DOUBLE_EQ(a.charge_balance, 0.2);
  EXPECT_DOUBLE_EQ(a.totals.find("Hfo_w")->second, 4);
  EXPECT_EQ(a.get_base_error_count(), 0);

  // Shares of 0 moles would be 0 / 0, so each side counts for half: (-2 - 4) / 2 = -3.
  cxxSurfaceComp none = site(0, -2);
  none.accumulate(site(0, -4), 1.0);  // no sites on either side: halves
  EXPECT_DOUBLE_EQ(none.la, -3);

  // Two additions that must do nothing: one with a factor of 0, and one of a component without a
  // formula at factor 1. The second, if let through, would raise moles to 4 and pull la to -3.
  cxxSurfaceComp unchanged = site(3, -2);
  unchanged.accumulate(site(1, -6), 0.0);
  cxxSurfaceComp nameless = site(1, -6);
  nameless.formula.clear();
  unchanged.accumulate(nameless, 1.0);
  EXPECT_DOUBLE_EQ(unchanged.moles, 3);
  EXPECT_DOUBLE_EQ(unchanged.la, -2);

  // A component that has no formula yet takes over the formula of the first one added, along with
  // its scaled amount, 1 * 2.0.
  cxxSurfaceComp empty;
  empty.accumulate(site(1, -6), 2.0);
  EXPECT_EQ(empty.formula, "Hfo_wOH");
  EXPECT_DOUBLE_EQ(empty.moles, 2);
}

TEST(SurfaceSite, DifferentPhasesAreReportedAfterTheAmountsAreCombined) {
  StringHub hub;
  cxxSurfaceComp a = site(3, -2, "Goethite");
  // The error is reported through the component's own io, so the hub has to be attached before
  // accumulate runs.
  a.set_io(&hub.io);
  a.accumulate(site(1, -6, "Ferrihydrite"), 1.0);
  EXPECT_NE(hub.error.str().find(
                "Cannot mix two Surface components with same formula and different "
                "related phases, Hfo_wOH"),
            std::string::npos);
  // The call is not rolled back on a conflict: moles are already 3 + 1, while phase_proportion
  // keeps a's own 3 instead of the weighed 2.5. The error count is what tells a caller that the
  // phases did not agree.
  EXPECT_EQ(a.get_base_error_count(), 1);
  EXPECT_DOUBLE_EQ(a.moles, 4);
  EXPECT_DOUBLE_EQ(a.phase_proportion, 3);  // not averaged
}

// mass_water follows grams, so planes of 1 and 2 grams must add up to 0.01 + 0.02.
cxxSurfaceCharge plane(double grams, double area, double la_psi) {
  cxxSurfaceCharge p;
  p.name = "Hfo";
  p.grams = grams;
  p.specific_area = area;
  p.la_psi = la_psi;
  p.mass_water = 0.01 * grams;
  return p;
}

TEST(SurfaceChargePlane, TotalAreaIsKeptWhenPlanesCombine) {
  cxxSurfaceCharge a = plane(1, 300, -1);
  a.accumulate(plane(2, 600, 1), 1.0);
  EXPECT_DOUBLE_EQ(a.grams, 3);
  // specific_area is per gram, so it cannot simply be added: 1500 over the combined 3 grams gives
  // 500. The check multiplies back to the total area, which is the quantity that is kept.
  EXPECT_DOUBLE_EQ(a.specific_area * a.grams, 1500);  // 2 * 600 + 1 * 300
  // The potential term still weighs by area: 1200 and 300 m2.
  EXPECT_DOUBLE_EQ(a.la_psi, 0.8 * 1 + 0.2 * -1);
  EXPECT_DOUBLE_EQ(a.mass_water, 0.03);

  // With 0 grams on both sides the area of either plane is 0 and gives no weights. Halves then
  // apply to every averaged value here: (0 + 100) / 2 = 50, (-1 + 1) / 2 = 0, and (2 + 1) / 2 =
  // 1.5, where 1 is the default capacitance0 of the added plane.
  cxxSurfaceCharge bare = plane(0, 0, -1);  // no area, no grams: halves
  bare.capacitance0 = 2;
  bare.accumulate(plane(0, 100, 1), 1.0);
  EXPECT_DOUBLE_EQ(bare.specific_area, 50);
  EXPECT_DOUBLE_EQ(bare.la_psi, 0);
  EXPECT_DOUBLE_EQ(bare.capacitance0, 1.5);
}

TEST(Surface, MixingKeepsTheFirstSettingsAndMatchesComponentsExactly) {
  std::map<int, cxxSurface> surfaces;
  cxxSurface first;
  first.type = cxxSurface::type_cd_music;
  first.surface_comps = {site(1, -2)};
  first.surface_charges = {plane(1, 600, 0)};
  cxxSurface second;
  second.type = cxxSurface::type_no_edl;
  second.surface_comps = {site(2, -2)};
  second.surface_comps[0].formula = "hfo_wOH";  // another site: exact matching
  surfaces.emplace(1, first);
  surfaces.emplace(2, second);

  // Fractions scale the amounts: 0.5 * 1 and 0.5 * 2 moles, 0.5 * 1 gram. Number 7 has no surface
  // and is passed over. The type comes from surface 1, the first one mixed, not from the last.
  cxxSurface mixed(surfaces, reactant_mix_of({{1, 0.5}, {2, 0.5}, {7, 1.0}}), 4, nullptr);
  EXPECT_EQ(mixed.n_user, 4);
  EXPECT_TRUE(mixed.tidied);
  EXPECT_EQ(mixed.type, cxxSurface::type_cd_music);
  ASSERT_EQ(mixed.surface_comps.size(), 2u);
  EXPECT_DOUBLE_EQ(mixed.surface_comps[0].moles, 0.5);
  EXPECT_DOUBLE_EQ(mixed.surface_comps[1].moles, 1.0);
  ASSERT_EQ(mixed.surface_charges.size(), 1u);
  EXPECT_DOUBLE_EQ(mixed.surface_charges[0].grams, 0.5);

  // Totals are built from the components on request. Each site's charge balance of 0.1 was halved
  // by its fraction, so Charge is 0.05 + 0.05.
  mixed.sum_totals();
  EXPECT_DOUBLE_EQ(mixed.totals.find("Charge")->second, 0.1);

  // Neither key contributes: 1 has a fraction of 0 and 9 has no surface. The type therefore stays
  // at type_ddl and does not become the type_cd_music of surface 1, yet the result still counts as
  // tidied.
  cxxSurface nothing(surfaces, reactant_mix_of({{1, 0.0}, {9, 1.0}}), 5, nullptr);
  EXPECT_TRUE(nothing.surface_comps.empty());
  EXPECT_TRUE(nothing.tidied);
  EXPECT_EQ(nothing.type, cxxSurface::type_ddl);  // a zero fraction brings nothing
}

// The derived fields follow simple ratios (v_m is twice total_p, total_moles a tenth of volume,
// p_read a tenth of moles), so that each mixed value can be worked out by hand from the arguments.
cxxGasPhase gas_phase(int type, double total_p, double volume,
                      std::map<std::string, double> moles) {
  cxxGasPhase g;
  g.type = type;
  g.total_p = total_p;
  g.volume = volume;
  g.v_m = 2 * total_p;
  g.total_moles = volume / 10;
  for (const auto& [name, n] : moles) {
    cxxGasComp gas;
    gas.phase_name = name;
    gas.moles = n;
    gas.p_read = n / 10;
    gas.initial_moles = n;
    g.gas_comps.push_back(gas);
  }
  return g;
}

TEST(GasPhase, MixingAddsVolumesAndAveragesPressures) {
  std::map<int, cxxGasPhase> phases;
  phases.emplace(1, gas_phase(cxxGasPhase::fixed_pressure, 1.0, 4.0,
                              {{"N2(g)", 0.2}, {"O2(g)", 0.04}}));
  phases.emplace(2, gas_phase(cxxGasPhase::fixed_pressure, 3.0, 2.0, {{"CO2(g)", 0.1}}));
  // Volumes and moles add up by fraction: 0.5 * 4 + 0.5 * 2 = 3 and 0.5 * 0.4 + 0.5 * 0.2 = 0.3.
  // total_p gives 0.5 * 1 + 0.5 * 3 = 2, and v_m 0.5 * 2 + 0.5 * 6 = 4.
  cxxGasPhase mixed(phases, reactant_mix_of({{1, 0.5}, {2, 0.5}}), 3, nullptr);
  EXPECT_DOUBLE_EQ(mixed.volume, 3.0);
  EXPECT_DOUBLE_EQ(mixed.total_moles, 0.3);
  EXPECT_DOUBLE_EQ(mixed.total_p, 2.0);
  EXPECT_DOUBLE_EQ(mixed.v_m, 4.0);
  ASSERT_EQ(mixed.gas_comps.size(), 3u);  // sorted by name
  EXPECT_EQ(mixed.gas_comps[0].phase_name, "CO2(g)");
  EXPECT_EQ(mixed.gas_comps[1].phase_name, "N2(g)");
  EXPECT_DOUBLE_EQ(mixed.gas_comps[1].moles, 0.1);
  EXPECT_DOUBLE_EQ(mixed.gas_comps[1].p_read, 0.01);
  EXPECT_DOUBLE_EQ(mixed.gas_comps[1].initial_moles, 0.1);

  // A plain weighed sum would give 0.5 * 1 - 0.5 * 3 = -1 for total_p. Fractions that cancel out
  // leave no basis for an average, so both values must be exactly 0.
  cxxGasPhase none(phases, reactant_mix_of({{1, 0.5}, {2, -0.5}}), 4, nullptr);
  EXPECT_EQ(none.total_p, 0.0);  // the fractions sum to 0
  EXPECT_EQ(none.v_m, 0.0);
}

TEST(GasPhase, PhasesOfDifferingTypesCannotBeMixed) {
  StringHub hub;
  std::map<int, cxxGasPhase> phases;
  phases.emplace(1, gas_phase(cxxGasPhase::fixed_pressure, 1.0, 4.0, {{"N2(g)", 0.2}}));
  phases.emplace(2, gas_phase(cxxGasPhase::fixed_volume, 3.0, 2.0, {{"CO2(g)", 0.1}}));
  cxxGasPhase mixed(phases, reactant_mix_of({{1, 0.5}, {2, 0.5}}), 3, &hub.io);
  EXPECT_NE(hub.error.str().find("Cannot mix two gas_phases with differing types."),
            std::string::npos);
  EXPECT_EQ(mixed.get_base_error_count(), 1);
  // Only the first phase's share of the volume, 0.5 * 4, is in the result; the second phase's 0.5
  // * 2 is not added, and no component of either phase is taken.
  EXPECT_TRUE(mixed.gas_comps.empty());
  EXPECT_DOUBLE_EQ(mixed.volume, 2.0);  // what was set before stays
}

TEST(GasPhase, AmountsByNameInAnyLetterCase) {
  cxxGasPhase g;
  // -1 means that the gas is absent, which keeps it apart from a gas present with 0 moles. Setting
  // an amount adds a missing gas, 0 keeps it in the list, and a negative amount removes it.
  EXPECT_EQ(g.Get_comp_moles_by_name("CO2(g)"), -1.0);
  g.Set_comp_moles("CO2(g)", 0.5);
  g.Set_comp_moles("co2(G)", 0.0);
  ASSERT_EQ(g.gas_comps.size(), 1u);
  EXPECT_EQ(g.Get_comp_moles_by_name("co2(g)"), 0.0);
  EXPECT_EQ(g.Get_comp_p_by_name("N2(g)"), -1.0);
  g.Set_comp_moles("N2(g)", 0.25);
  EXPECT_EQ(g.Get_comp_phi_by_name("n2(g)"), 0.0);
  g.Set_comp_moles("CO2(G)", -1);
  ASSERT_EQ(g.gas_comps.size(), 1u);
  EXPECT_EQ(g.gas_comps[0].phase_name, "N2(g)");
}

TEST(Exchange, AddingAveragesActivitiesPlainlyAndCopiesTheGammaSwitch) {
  cxxExchange a, b;
  cxxExchComp x;
  x.formula = "X";
  x.la = -1;
  x.charge_balance = 0.25;
  x.totals = cxxNameCoef(Map{{"X", 1}});
  a.exchange_comps = {x};
  x.la = -3;
  b.exchange_comps = {x};
  b.pitzer_exchange_gammas = false;
  // A factor of 0 must skip the whole addition; otherwise b's false would replace a's switch
  // although nothing was added.
  a.accumulate(b, 0.0);
  EXPECT_TRUE(a.pitzer_exchange_gammas);
  a.accumulate(b, 3.0);
  ASSERT_EQ(a.exchange_comps.size(), 1u);
  // The plain mean is (-1 - 3) / 2 = -2, whereas weights of 1 and 3 would give -2.5. The totals do
  // use the factor: 1 + 3 * 1 = 4.
  EXPECT_DOUBLE_EQ(a.exchange_comps[0].la, -2);  // not weighed by the factor
  EXPECT_DOUBLE_EQ(a.exchange_comps[0].totals.find("X")->second, 4);
  EXPECT_FALSE(a.pitzer_exchange_gammas);
  // The charge balance is scaled as well: 0.25 + 3 * 0.25 = 1.
  a.sum_totals();
  EXPECT_DOUBLE_EQ(a.totals.find("Charge")->second, 1.0);
}

TEST(EquilibriumPhases, SaturationIndicesWeighByMoles) {
  StringHub hub;
  cxxPPassemblageComp a, b;
  a.name = b.name = "Calcite";
  a.moles = 3;
  a.si = 1;
  b.moles = 1;
  b.si = -1;
  a.accumulate(b, 1.0);
  EXPECT_DOUBLE_EQ(a.moles, 4);
  // (3 * 1 + 1 * -1) / 4 = 0.5. Below, with no moles on either side, halves are used again: (0.5 -
  // 1) / 2 = -0.25.
  EXPECT_DOUBLE_EQ(a.si, 0.5);
  a.moles = 0;
  b.moles = 0;
  a.accumulate(b, 1.0);
  EXPECT_DOUBLE_EQ(a.si, -0.25);

  b.add_formula = "CaCO3";
  a.set_io(&hub.io);
  a.accumulate(b, 1.0);
  EXPECT_NE(hub.error.str().find(
                "Cannot mix two Equilibrium_phases with differing add_formulae., Calcite"),
            std::string::npos);
  // The mismatch is found before si is touched; another averaging would have given (-0.25 - 1) /
  // 2.
  EXPECT_DOUBLE_EQ(a.si, -0.25);
}

TEST(EquilibriumPhases, TotalsFromTheDatabaseExceptForAlternateFormulas) {
  test::TestEngine engine;
  engine.add_phase("Calcite", {{"C", 1}, {"Ca", 1}, {"O", 3}});
  cxxPPassemblage pp;
  pp.pp_assemblage_comps["Calcite"].name = "calcite";
  pp.pp_assemblage_comps["Calcite"].moles = 2;
  pp.pp_assemblage_comps["Gypsum"].name = "Gypsum";  // not in the database
  pp.pp_assemblage_comps["Other"].name = "Calcite";
  pp.pp_assemblage_comps["Other"].add_formula = "CaCO3";
  pp.sum_totals(engine);
  // Moles times the database formula: 2 * C, 2 * Ca and 2 * 3 O. The phase is found although its
  // name is written in lower case, and Gypsum, unknown to the database, adds nothing.
  EXPECT_EQ(pp.assemblage_totals.entries(), (Map{{"C", 2}, {"Ca", 2}, {"O", 6}}));
  EXPECT_TRUE(pp.pp_assemblage_comps["Other"].totals.empty());
  // The database spelling is returned once; the lower-case name given to the component does not
  // appear.
  EXPECT_EQ(pp.phase_names(engine), (std::set<std::string>{"Calcite"}));
}

TEST(SolidSolutions, AddingToItselfDoublesEveryAmount) {
  cxxSSassemblage a;
  cxxSS& ss = a.ss_map["Ca_Sr"];
  ss.name = "Ca_Sr";
  ss.ss_comps.resize(1);
  ss.ss_comps[0].name = "Calcite";
  ss.ss_comps[0].moles = 1;
  ss.ss_comps[0].initial_moles = 2;
  ss.ss_comps[0].init_moles = 3;
  ss.ss_comps[0].delta = 4;
  // The argument is the object being changed, so accumulate must not read amounts it has already
  // altered or walk a container while growing it.
  a.accumulate(a, 1.0);
  // This reference points into the vector of end members. Adding one below may move the vector's
  // storage, so c must not be used after that.
  const cxxSScomp& c = a.ss_map["Ca_Sr"].ss_comps[0];
  EXPECT_EQ(c.moles, 2);
  EXPECT_EQ(c.initial_moles, 4);
  EXPECT_EQ(c.init_moles, 6);
  EXPECT_EQ(c.delta, 8);

  // A new end member comes in scaled, except init_moles; scaling a whole
  // solid solution scales init_moles too.
  cxxSS other = a.ss_map["Ca_Sr"];
  other.ss_comps[0].name = "Strontianite";
  // The amounts in other were doubled above, so 2 * 0.5 gives 1 mole, while init_moles arrives as
  // 6 and not 3.
  a.ss_map["Ca_Sr"].accumulate(other, 0.5);
  const cxxSScomp& added = a.ss_map["Ca_Sr"].ss_comps[1];
  EXPECT_EQ(added.moles, 1);
  EXPECT_EQ(added.init_moles, 6);
  a.ss_map["Ca_Sr"].scale(2);
  EXPECT_EQ(a.ss_map["Ca_Sr"].ss_comps[1].init_moles, 12);

  std::map<int, cxxSSassemblage> none;
  cxxSSassemblage empty(none, reactant_mix_of({{3, 1.0}}), 2, nullptr);
  EXPECT_TRUE(empty.ss_map.empty());
  EXPECT_FALSE(empty.new_def);
}

TEST(Kinetics, MixingSumsReactantsAndTakesTheLastBlocksSettings) {
  std::map<int, cxxKinetics> blocks;
  cxxKinetics one, two;
  cxxKineticsComp calcite;
  calcite.rate_name = "Calcite";
  calcite.m = 1;
  calcite.m0 = 2;
  one.kinetics_comps = {calcite};
  one.steps = {100};
  one.rk = 2;
  calcite.rate_name = "calcite";  // another reactant for adding: exact names
  two.kinetics_comps = {calcite};
  two.steps = {10, 20};
  two.rk = 6;
  blocks.emplace(1, one);
  blocks.emplace(2, two);
  // Amounts are scaled by fraction: 0.5 * 1 for the first m and 0.25 * 2 for the second m0.
  // Settings such as steps and rk are copied whole from block 2 and not averaged.
  cxxKinetics mixed(blocks, reactant_mix_of({{1, 0.5}, {2, 0.25}}), 5, nullptr);
  ASSERT_EQ(mixed.kinetics_comps.size(), 2u);
  EXPECT_DOUBLE_EQ(mixed.kinetics_comps[0].m, 0.5);
  EXPECT_DOUBLE_EQ(mixed.kinetics_comps[1].m0, 0.5);
  EXPECT_EQ(mixed.steps, (std::vector<double>{10, 20}));
  EXPECT_EQ(mixed.rk, 6);
  // Both names match when letter case is ignored; the lookup returns the first of them.
  EXPECT_EQ(mixed.lookup_comp("CALCITE"), &mixed.kinetics_comps[0]);

  cxxKinetics zero(blocks, reactant_mix_of({{1, 0.5}, {2, 0.0}}), 6, nullptr);
  EXPECT_EQ(zero.rk, 2);  // a zero fraction brings no settings
}

TEST(Kinetics, TimeOfEachReactionStep) {
  cxxKinetics increments;
  increments.steps = {1000};
  increments.count = 10;
  increments.equal_increments = true;
  cxxKinetics listed;
  listed.steps = {10, 20, 30};
  const cxxKinetics none;
  struct Case {
    const cxxKinetics* block;
    bool incremental;
    int step;
    double seconds;
  };
  // Equal increments split 1000 into 10 parts of 100: step 3 lasts 100 and ends at 300. Past the
  // count an increment is 0 and the running time stays at 1000. A list gives its own entries in
  // both modes and repeats the last one past its end; a block without steps gives 1.
  for (const Case& c : {Case{&increments, true, 3, 100},
                        Case{&increments, false, 3, 300},
                        Case{&increments, true, 10, 100},
                        Case{&increments, true, 11, 0},
                        Case{&increments, false, 11, 1000},
                        Case{&listed, true, 2, 20},
                        Case{&listed, false, 2, 20},
                        Case{&listed, true, 5, 30},
                        Case{&listed, false, 5, 30},
                        Case{&listed, true, 0, 10},  // below 1: the first, not before it
                        Case{&none, true, 1, 1},
                        Case{&none, false, 4, 1}})
    EXPECT_DOUBLE_EQ(c.block->step_value(c.incremental, c.step), c.seconds)
        << "step " << c.step << (c.incremental ? " incremental" : " cumulative");
  // With equal increments the number of steps is count, since steps holds just the one total;
  // otherwise it is the length of the list.
  EXPECT_EQ(increments.step_count(), 10);
  EXPECT_EQ(listed.step_count(), 3);
}

}  // namespace
}  // namespace kestrim
