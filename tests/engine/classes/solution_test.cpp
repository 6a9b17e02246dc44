/*
 * Checks how cxxSolution computes its state: by mixing numbered solutions, by accumulating one
 * into another, and by taking new totals from outside. Amounts such as element totals add by
 * fraction, intensive values are averaged by water mass, and log activities are shifted when the
 * totals behind them change. Further tests cover default values, missing mix members, isotope
 * averaging, and what copying and moving do with the owned initial data, the io pointer and the
 * error count. Expected values are worked out by hand or taken from a second solution built
 * another way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/classes/Mix.h"
#include "engine/classes/Solution.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;
using Map = cxxNameCoef::map_type;

// Sets just these three fields; the others keep the defaults that the first test pins down, so two
// results differ through temperature, water or totals alone.
cxxSolution water(double tc, double mass_water, Map totals) {
  cxxSolution s;
  s.tc = tc;
  s.mass_water = mass_water;
  s.totals = cxxNameCoef(std::move(totals));
  return s;
}

// The mix's own number matters for the potential, which is taken from a solution with the same
// number. The default of 10 matches none of the solutions used here.
cxxMix mix_of(std::map<int, double> fractions, int number = 10) {
  cxxMix mix;
  mix.n_user = number;
  mix.fractions = std::move(fractions);
  return mix;
}

// Other tests lean on these values, since they set a few fields and leave the rest. total_h is
// twice total_o, as in pure water.
TEST(Solution, Defaults) {
  cxxSolution s;
  EXPECT_EQ(s.tc, 25.0);
  EXPECT_EQ(s.ph, 7.0);
  EXPECT_EQ(s.pe, 4.0);
  EXPECT_EQ(s.mu, 1e-7);
  EXPECT_EQ(s.ah2o, 1.0);
  EXPECT_EQ(s.total_h, 111.1);
  EXPECT_EQ(s.total_o, 55.55);
  EXPECT_EQ(s.mass_water, 1.0);
  EXPECT_EQ(s.density, 1.0);
  EXPECT_EQ(s.soln_vol, 1.0);
  EXPECT_EQ(s.pressure, 1.0);
  EXPECT_EQ(s.potential, 0.0);
  EXPECT_TRUE(s.totals.empty());
  EXPECT_EQ(s.activities.kind, cxxNameCoef::kind_log_activities);
  EXPECT_EQ(s.gammas.kind, cxxNameCoef::kind_gammas);
  EXPECT_FALSE(s.initial_data);
}

TEST(Solution, MixingByFractions) {
  std::map<int, cxxSolution> solutions;
  solutions.emplace(1, water(10, 1, {{"Cl", 0.55}, {"Na", 0.47}}));
  solutions.emplace(2, water(30, 3, {{"Cl", 0.001}}));
  solutions.emplace(3, water(30, 1, {{"Cl", 0.001}}));

  // Extensive amounts add by fraction.
  cxxSolution quarter(solutions, mix_of({{1, 0.25}, {3, 0.75}}), 5, nullptr);
  // 0.25 * 0.55 + 0.75 * 0.001 = 0.13825. Solution 3 has no Na, so Na is 0.25 * 0.47 = 0.1175.
  EXPECT_DOUBLE_EQ(quarter.element_total("Cl"), 0.13825);
  EXPECT_DOUBLE_EQ(quarter.element_total("Na"), 0.1175);
  EXPECT_EQ(quarter.n_user, 5);
  EXPECT_EQ(quarter.n_user_end, 5);

  // Intensive values weigh by the water masses: 1 kg at 10 C, 3 kg at 30 C.
  cxxSolution warm(solutions, mix_of({{1, 1.0}, {2, 1.0}}), 6, nullptr);
  // (1 * 10 + 3 * 30) / 4 = 25, where a mean by fractions alone would give 20. The fractions need
  // not sum to 1: two of 1.0 add the full 1 kg and 3 kg.
  EXPECT_DOUBLE_EQ(warm.tc, 25.0);
  EXPECT_DOUBLE_EQ(warm.mass_water, 4.0);

  // Two equal masses, half each: the means.
  cxxSolution half(solutions, mix_of({{1, 0.5}, {3, 0.5}}), 7, nullptr);
  EXPECT_DOUBLE_EQ(half.tc, 20.0);
  EXPECT_DOUBLE_EQ(half.mass_water, 1.0);
  EXPECT_DOUBLE_EQ(half.element_total("Cl"), (0.55 + 0.001) / 2);
}

// A single member with fraction 1 must come through unchanged. Each field gets a value unlike its
// default, so one that the mixing forgets to carry over shows up as a difference.
TEST(Solution, MixingOneSolutionReproducesIt) {
  cxxSolution a;
  a.tc = 12;
  a.ph = 8.1;
  a.pe = -2;
  a.mu = 0.01;
  a.ah2o = 0.99;
  a.density = 1.02;
  a.pressure = 3;
  a.potential = 0.3;
  a.total_h = 110;
  a.total_o = 55;
  a.cb = 1e-4;
  a.soln_vol = 1.1;
  a.total_alkalinity = 2e-3;
  a.totals = cxxNameCoef(Map{{"Ca", 1e-3}});
  a.activities = cxxNameCoef(Map{{"Ca+2", -3.3}}, cxxNameCoef::kind_log_activities);
  a.gammas = cxxNameCoef(Map{{"Ca+2", 0.6}}, cxxNameCoef::kind_gammas);
  a.species_map = {{3, 1e-4}};
  a.log_gamma_map = {{3, -0.2}};
  a.log_molalities_map = {{3, -4}};
  std::map<int, cxxSolution> solutions{{1, a}};

  cxxSolution m(solutions, mix_of({{1, 1.0}}), 2, nullptr);
  // The first element names std::pair and fixes the type of the list; the bare braces after it
  // could not be deduced by themselves.
  for (auto [mixed, original] :
       {std::pair{m.tc, a.tc}, {m.ph, a.ph}, {m.pe, a.pe}, {m.mu, a.mu}, {m.ah2o, a.ah2o},
        {m.density, a.density}, {m.pressure, a.pressure}, {m.total_h, a.total_h},
        {m.total_o, a.total_o}, {m.cb, a.cb}, {m.soln_vol, a.soln_vol},
        {m.total_alkalinity, a.total_alkalinity}, {m.mass_water, a.mass_water}})
    EXPECT_EQ(mixed, original);
  EXPECT_EQ(m.totals, a.totals);
  // Compared with a tolerance because activities are averaged through logarithms, which may round
  // the last digit.
  EXPECT_NEAR(m.activities.entries().at("Ca+2"), -3.3, 1e-14);
  EXPECT_EQ(m.gammas.entries(), a.gammas.entries());
  EXPECT_EQ(m.species_map, a.species_map);
  EXPECT_EQ(m.log_molalities_map, a.log_molalities_map);
  // The potential comes only from the solution numbered like the mix.
  EXPECT_EQ(m.potential, 0.0);
  // Mix number 1 now equals the solution's number, so the potential is taken over, until new_def
  // is set on that solution.
  cxxSolution same(solutions, mix_of({{1, 1.0}}, 1), 2, nullptr);
  EXPECT_EQ(same.potential, 0.3);
  solutions.at(1).new_def = true;
  EXPECT_EQ(cxxSolution(solutions, mix_of({{1, 1.0}}, 1), 2, nullptr).potential, 0.0);
}

// A member number that is not in the map is reported and counted on the new solution, and the
// mixing goes on with the others: Cl is 0.5 * 1, with nothing made up for the absent half.
TEST(Solution, MissingMembers) {
  std::map<int, cxxSolution> solutions{{1, water(10, 1, {{"Cl", 1}})}};
  StringHub hub;
  cxxSolution partly(solutions, mix_of({{1, 0.5}, {4, 0.5}}), 3, &hub.io);
  EXPECT_EQ(partly.get_base_error_count(), 1);
  EXPECT_NE(hub.error.str().find("ERROR: Solution 4 not found in mix_cxxSolutions.\n"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(partly.element_total("Cl"), 0.5);

  // With no member found, the result shows the state that mixing starts from. It is not the
  // default solution: temperature, pH and water are 0, while density and pressure are 1.
  cxxSolution none(solutions, mix_of({{8, 1.0}}), 3, &hub.io);
  EXPECT_EQ(none.tc, 0.0);
  EXPECT_EQ(none.ph, 0.0);
  EXPECT_EQ(none.mass_water, 0.0);
  EXPECT_EQ(none.density, 1.0);
  EXPECT_EQ(none.pressure, 1.0);
}

TEST(Solution, AddingWithoutWaterOrFactor) {
  cxxSolution a = water(10, 1, {{"Ca", 1}});
  cxxSolution b = water(90, 5, {{"Mg", 2}});
  b.activities = cxxNameCoef(Map{{"Mg+2", -2}}, cxxNameCoef::kind_log_activities);
  cxxSolution before = a;
  // A factor of 0 returns the target untouched. Mg must not appear even as an entry of 0, and b's
  // activities must not come in.
  a.accumulate(b, 0.0);
  EXPECT_EQ(a.tc, before.tc);
  EXPECT_EQ(a.totals, before.totals);
  EXPECT_TRUE(a.activities.empty());

  // No water on either side: intensive values become plain means and no
  // logarithm of a zero weight appears.
  cxxSolution dry_a = water(10, 0, {});
  cxxSolution dry_b = water(30, 0, {});
  dry_a.activities = cxxNameCoef(Map{{"Na+", -3}}, cxxNameCoef::kind_log_activities);
  dry_b.activities = cxxNameCoef(Map{{"Na+", -3}, {"K+", -4}}, cxxNameCoef::kind_log_activities);
  dry_a.accumulate(dry_b, 1.0);
  // Both water masses are 0, so weights taken from them would divide 0 by 0; equal weights give
  // (10 + 30) / 2 = 20.
  EXPECT_DOUBLE_EQ(dry_a.tc, 20.0);
  EXPECT_NEAR(dry_a.activities.entries().at("Na+"), -3.0, 1e-14);
  // K+ exists on one side only, the case in which the logarithm of a zero weight would yield an
  // infinity.
  for (const auto& [name, value] : dry_a.activities) EXPECT_TRUE(std::isfinite(value)) << name;

  // Starting from a mix with no water, a member's activities come in
  // unchanged.
  std::map<int, cxxSolution> solutions{{1, b}};
  cxxSolution m(solutions, mix_of({{1, 0.5}}), 2, nullptr);
  EXPECT_NEAR(m.activities.entries().at("Mg+2"), -2.0, 1e-14);
}

// Builds solutions that differ only in their 13C entry. Where no uncertainty is defined the field
// still holds 1.0, a value that must stay out of the average.
TEST(Solution, IsotopeRatiosOfAMix) {
  auto with_isotope = [](double ratio, double total, bool uncertainty) {
    cxxSolution s;
    cxxSolutionIsotope iso;
    iso.isotope_name = "13C";
    iso.elt_name = "C";
    iso.isotope_number = 13;
    iso.ratio = ratio;
    iso.total = total;
    iso.ratio_uncertainty_defined = uncertainty;
    iso.ratio_uncertainty = uncertainty ? 0.2 : 1.0;
    s.isotopes.emplace("13C", iso);
    return s;
  };
  std::map<int, cxxSolution> equal{{1, with_isotope(-10, 2e-3, true)},
                                   {2, with_isotope(-10, 2e-3, true)}};
  cxxSolution same(equal, mix_of({{1, 0.5}, {2, 0.5}}), 3, nullptr);
  const auto& iso = same.isotopes.at("13C");
  EXPECT_DOUBLE_EQ(iso.ratio, -10.0);  // equal waters keep their ratio
  EXPECT_DOUBLE_EQ(iso.ratio_uncertainty, 0.2);
  EXPECT_DOUBLE_EQ(iso.total, 2e-3);

  std::map<int, cxxSolution> different{{1, with_isotope(-10, 1e-3, false)},
                                       {2, with_isotope(-4, 3e-3, true)}};
  cxxSolution blend(different, mix_of({{1, 0.25}, {2, 0.75}}), 3, nullptr);
  const auto& b = blend.isotopes.at("13C");
  // The ratio is -2.5 - 3 = -5.5. The isotope totals do not enter the weights; with them the
  // result would be -4.6. The totals themselves add up to 0.25e-3 + 2.25e-3 = 2.5e-3.
  EXPECT_DOUBLE_EQ(b.ratio, 0.25 * -10 + 0.75 * -4);
  EXPECT_DOUBLE_EQ(b.total, 0.25e-3 + 0.75 * 3e-3);
  EXPECT_TRUE(b.ratio_uncertainty_defined);
  // Averaging in the undefined side's 1.0 would give 0.25 * 1.0 + 0.75 * 0.2 = 0.4.
  EXPECT_DOUBLE_EQ(b.ratio_uncertainty, 0.2);  // given on one side only
}

// New totals are summed over redox states to plain elements, and each old total is compared on the
// same basis. Fe goes from 1e-3 to 1e-3 + 1e-3 = 2e-3, so Fe and Fe(2) both rise by log10(2),
// about 0.301. Ca is unchanged and does not move.
TEST(Solution, UpdatingTotalsShiftsActivities) {
  cxxSolution s;
  s.totals = cxxNameCoef(Map{{"Fe(2)", 1e-3}, {"Ca", 2e-3}, {"Na", 1e-3}});
  s.activities = cxxNameCoef(
      Map{{"Fe", -3}, {"Fe(2)", -3.5}, {"Fe+2", -3.2}, {"Ca", -3}, {"Na", -4}},
      cxxNameCoef::kind_log_activities);
  s.Update_totals({{"Fe(2)", 1e-3}, {"Fe(3)", 1e-3}, {"Ca", 2e-3}, {"Na", 0}, {"H", 1}});
  // H is passed in but does not become a total, while Na stays as an entry with 0.
  EXPECT_EQ(s.totals.entries(), (Map{{"Ca", 2e-3}, {"Fe", 2e-3}, {"Na", 0}}));
  EXPECT_NEAR(s.activities.entries().at("Fe"), -3 + std::log10(2.0), 1e-14);
  EXPECT_NEAR(s.activities.entries().at("Fe(2)"), -3.5 + std::log10(2.0), 1e-14);
  EXPECT_EQ(s.activities.entries().at("Fe+2"), -3.2);  // no "(": not the element
  EXPECT_EQ(s.activities.entries().at("Ca"), -3);
  EXPECT_EQ(s.activities.entries().at("Na"), -4);  // a total of 0 gives no shift
}

// Totals keyed by the same plain elements are updated in place: the result
// is the one of the general update, which a redox-state total forces here.
TEST(Solution, UpdatingPlainTotalsInPlaceMatchesTheGeneralUpdate) {
  const cxxNameCoef activities(
      Map{{"Fe", -3}, {"Fe(2)", -3.5}, {"Fe+2", -3.2}, {"Ca", -3}, {"Na", -4}},
      cxxNameCoef::kind_log_activities);
  cxxSolution plain, general;
  plain.totals = cxxNameCoef(Map{{"Ca", 2e-3}, {"Fe", 1e-3}, {"Na", 1e-3}});
  general.totals = cxxNameCoef(Map{{"Ca", 2e-3}, {"Fe(2)", 1e-3}, {"Na", 1e-3}});
  plain.activities = general.activities = activities;
  // Ca halves, Fe triples and Na stays, so the two paths are compared for a fall, a rise and no
  // change.
  const Map update{{"Ca", 1e-3}, {"Fe", 3e-3}, {"Na", 1e-3}};
  plain.Update_totals(update);
  general.Update_totals(update);
  EXPECT_EQ(plain.totals.entries(), update);
  EXPECT_EQ(plain.totals.entries(), general.totals.entries());
  // Exact equality is intended: both paths have to arrive at the same bits, not merely at close
  // values.
  EXPECT_EQ(plain.activities.entries(), general.activities.entries());
  EXPECT_NEAR(plain.activities.entries().at("Fe(2)"), -3.5 + std::log10(3.0), 1e-14);
  EXPECT_NEAR(plain.activities.entries().at("Ca"), -3 - std::log10(2.0), 1e-14);
  EXPECT_EQ(plain.activities.entries().at("Na"), -4);
}

// Covers what transported totals may contain: redox states to be summed, tiny negative or positive
// remnants that become 0, and H, O and Charge, which are not kept among the totals.
TEST(Solution, RefreshFromTransportedTotals) {
  cxxSolution s;
  s.tc = 14;
  s.refresh_from_totals(111.0, 55.5, 1e-5,
                        {{"Fe(2)", 1e-3}, {"Fe(3)", 2e-3}, {"Na", -1e-30}, {"K", 5e-26},
                         {"Cl", NAN}, {"H", 1}, {"O", 2}, {"Charge", 3}});
  // The water stays at 1.0 for this solution without earlier totals; following the oxygen from
  // 55.55 to 55.5 would give about 0.9991.
  EXPECT_EQ(s.mass_water, 1.0);
  EXPECT_EQ(s.total_h, 111.0);
  EXPECT_EQ(s.cb, 1e-5);
  EXPECT_EQ(s.tc, 14);
  EXPECT_DOUBLE_EQ(s.element_total("Fe"), 3e-3);
  EXPECT_EQ(s.element_total("fe"), 0.0);
  EXPECT_EQ(s.element_total("Fe(2)"), 0.0);
  EXPECT_EQ(s.totals.entries().at("Na"), 0.0);
  EXPECT_EQ(s.totals.entries().at("K"), 0.0);
  // A NaN is kept and not turned into 0, so a failed transport result stays visible.
  EXPECT_TRUE(std::isnan(s.totals.entries().at("Cl")));
  EXPECT_EQ(s.totals.size(), 4u);
}

// A solution that holds a calculation's results starts the next one near
// its answer: the water follows the oxygen and the activities the
// molalities, so 0.2 % more of the same water changes no activity.
TEST(Solution, RefreshKeepsACalculatedWaterInProportion) {
  cxxSolution s;
  s.total_o = 55.6;
  s.mass_water = 0.999;
  s.totals = cxxNameCoef(std::map<std::string, double>{{"Ca", 1e-3}, {"Na", 2e-3}});
  s.activities = cxxNameCoef(std::map<std::string, double>{{"Ca", -3.2}, {"Na", -2.8}},
                             cxxNameCoef::kind_log_activities);
  s.refresh_from_totals(111.0 * 1.002, 55.6 * 1.002, 0.0, {{"Ca", 1e-3 * 1.002}, {"Na", 4e-3}});
  EXPECT_DOUBLE_EQ(s.mass_water, 0.999 * 1.002);
  // Ca and the water both grow by 1.002, so the molality and with it the activity stay put. Na
  // doubles in amount but only by 2 / 1.002 in molality, a shift of about 0.300.
  EXPECT_NEAR(s.activities.entries().at("Ca"), -3.2, 1e-14);
  EXPECT_NEAR(s.activities.entries().at("Na"), -2.8 + std::log10(2.0 / 1.002), 1e-14);
}

// initial_data is held by a unique_ptr, so a copy has to make its own object: changing b's units
// must leave a's alone. The io pointer is shared instead.
TEST(Solution, CopiesOwnTheirInput) {
  StringHub hub;
  cxxSolution a(&hub.io);
  a.initial_data = std::make_unique<cxxISolution>();
  a.initial_data->units = "mg/l";
  a.write_error("counted on a");
  cxxSolution& same = a;  // a self-assignment that the compilers do not flag
  // Releasing the target's data before copying from the source would lose it here, as both are one
  // object.
  a = same;
  ASSERT_TRUE(a.initial_data);
  EXPECT_EQ(a.initial_data->units, "mg/l");

  cxxSolution b(&hub.io);
  b.write_error("counted on b");
  b.write_error("again");
  b = a;
  EXPECT_EQ(b.get_io(), &hub.io);
  EXPECT_EQ(b.get_base_error_count(), 2);  // the target keeps its own count
  ASSERT_TRUE(b.initial_data);
  EXPECT_NE(b.initial_data.get(), a.initial_data.get());
  b.initial_data->units = "mol/l";
  EXPECT_EQ(a.initial_data->units, "mg/l");

  cxxSolution c(a);
  // A new copy starts counting at 0, although a has already counted an error.
  EXPECT_EQ(c.get_base_error_count(), 0);
  EXPECT_EQ(c.get_io(), &hub.io);
  ASSERT_TRUE(c.initial_data);
  EXPECT_NE(c.initial_data.get(), a.initial_data.get());
}

TEST(Solution, AMoveGivesWhatACopyGives) {
  StringHub hub;
  cxxSolution a = water(15.0, 0.8, {{"Na", 0.01}, {"Cl", 0.012}});
  a.set_io(&hub.io);
  a.n_user = a.n_user_end = 4;
  a.description = "brine";
  a.activities = cxxNameCoef(Map{{"Na", -2.1}, {"Cl", -2.0}}, cxxNameCoef::kind_log_activities);
  a.species_map = {{3, 0.5}, {8, 0.25}};
  a.log_gamma_map = {{3, -0.1}};
  a.initial_data = std::make_unique<cxxISolution>();
  a.initial_data->units = "mg/l";
  // Compares solutions through their written text, which covers many fields at once. The io
  // pointer, the initial data and the error count are checked separately.
  const auto raw = [](const cxxSolution& s) {
    std::ostringstream text;
    s.write_raw(text, 0);
    return text.str();
  };
  // Must be taken before the move below, and from a copy, because a is not to be relied on
  // afterwards.
  const std::string expected = raw(cxxSolution(a));

  cxxSolution moved(std::move(a));
  EXPECT_EQ(raw(moved), expected);
  EXPECT_EQ(moved.get_io(), &hub.io);
  ASSERT_TRUE(moved.initial_data);
  EXPECT_EQ(moved.initial_data->units, "mg/l");

  cxxSolution target(&hub.io);
  target.write_error("counted on the target");
  target = std::move(moved);
  EXPECT_EQ(raw(target), expected);
  EXPECT_EQ(target.get_base_error_count(), 1);  // kept, as a copy keeps it
}

}  // namespace
}  // namespace kestrim
