// Every entity kind with a raw form survives a dump and a re-read: the entity
// is built with a value other than the default in every field of its raw
// form, written, read back into a fresh entity and written again. Both texts
// must be identical, the fields equal to 14 significant digits, and the read
// free of messages. A new kind adds one row to raw_round_trip_cases().
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/classes/Mix.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/Solution.h"
#include "engine/classes/Temperature.h"
#include "engine/engine_test_support.h"
#include "engine/input/keywords.h"

namespace kestrim {
namespace {

using test::same14;
using test::StringHub;
using Map = cxxNameCoef::map_type;

// --- field comparison ---------------------------------------------------------

void expect_same(double a, double b, const char* what) {
  EXPECT_TRUE(same14(a, b)) << what << ": " << a << " vs " << b;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b,
                 const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) expect_same(a[i], b[i], what);
}

template <class Key>
void expect_same(const std::map<Key, double>& a, const std::map<Key, double>& b,
                 const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first) << what;
    expect_same(ia->second, ib->second, what);
  }
}

void expect_same(const cxxNameCoef& a, const cxxNameCoef& b, const char* what) {
  EXPECT_EQ(a.kind, b.kind) << what;
  expect_same(a.entries(), b.entries(), what);
}

void expect_same_number(const cxxNumKeyword& a, const cxxNumKeyword& b) {
  EXPECT_EQ(a.n_user, b.n_user);
  EXPECT_EQ(a.n_user_end, b.n_user_end);
  EXPECT_EQ(a.description, b.description);
}

void expect_same_entity(const cxxMix& a, const cxxMix& b) {
  expect_same_number(a, b);
  expect_same(a.fractions, b.fractions, "fractions");
}

void expect_same_entity(const cxxTemperature& a, const cxxTemperature& b) {
  expect_same_number(a, b);
  expect_same(a.temps, b.temps, "temps");
  EXPECT_EQ(a.count_temps, b.count_temps);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
}

void expect_same_entity(const cxxPressure& a, const cxxPressure& b) {
  expect_same_number(a, b);
  expect_same(a.pressures, b.pressures, "pressures");
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
}

void expect_same_entity(const cxxReaction& a, const cxxReaction& b) {
  expect_same_number(a, b);
  expect_same(a.reactant_list, b.reactant_list, "reactant_list");
  expect_same(a.element_list, b.element_list, "element_list");
  expect_same(a.steps, b.steps, "steps");
  EXPECT_EQ(a.count_steps, b.count_steps);
  EXPECT_EQ(a.equal_increments, b.equal_increments);
  EXPECT_EQ(a.units, b.units);
}

void expect_same_entity(const cxxSolution& a, const cxxSolution& b) {
  expect_same_number(a, b);
  for (auto [x, y, what] : {std::tuple{a.pressure, b.pressure, "pressure"},
                            {a.potential, b.potential, "potential"},
                            {a.tc, b.tc, "tc"},
                            {a.ph, b.ph, "ph"},
                            {a.pe, b.pe, "pe"},
                            {a.mu, b.mu, "mu"},
                            {a.ah2o, b.ah2o, "ah2o"},
                            {a.total_h, b.total_h, "total_h"},
                            {a.total_o, b.total_o, "total_o"},
                            {a.cb, b.cb, "cb"},
                            {a.mass_water, b.mass_water, "mass_water"},
                            {a.density, b.density, "density"},
                            {a.soln_vol, b.soln_vol, "soln_vol"},
                            {a.total_alkalinity, b.total_alkalinity, "total_alkalinity"}})
    expect_same(x, y, what);
  expect_same(a.totals, b.totals, "totals");
  expect_same(a.activities, b.activities, "activities");
  expect_same(a.gammas, b.gammas, "gammas");
  expect_same(a.species_map, b.species_map, "species_map");
  expect_same(a.log_gamma_map, b.log_gamma_map, "log_gamma_map");
  expect_same(a.log_molalities_map, b.log_molalities_map, "log_molalities_map");
  ASSERT_EQ(a.isotopes.size(), b.isotopes.size());
  for (const auto& [name, x] : a.isotopes) {
    ASSERT_EQ(b.isotopes.count(name), 1u) << name;
    const auto& y = b.isotopes.at(name);
    EXPECT_EQ(x.isotope_name, y.isotope_name);
    EXPECT_EQ(x.elt_name, y.elt_name);
    EXPECT_EQ(x.ratio_uncertainty_defined, y.ratio_uncertainty_defined);
    expect_same(x.isotope_number, y.isotope_number, "isotope_number");
    expect_same(x.total, y.total, "isotope total");
    expect_same(x.ratio, y.ratio, "ratio");
    if (x.ratio_uncertainty_defined)
      expect_same(x.ratio_uncertainty, y.ratio_uncertainty, "ratio_uncertainty");
    expect_same(x.x_ratio_uncertainty, y.x_ratio_uncertainty, "x_ratio_uncertainty");
    expect_same(x.coef, y.coef, "coef");
  }
}

// --- reading a block ---------------------------------------------------------

template <class T>
void read_raw_block(T& entity, CParser& parser) {
  entity.read_raw(parser, true);
}
void read_raw_block(cxxMix& entity, CParser& parser) { entity.read_raw(parser); }

// --- the cases --------------------------------------------------------------

struct RoundTripCase {
  std::string name;
  // Runs the round trip with the block written at the given level.
  std::function<void(unsigned level)> run;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

template <class T>
RoundTripCase round_trip(std::string name, std::function<T()> build) {
  return {name, [build](unsigned level) {
            const T original = build();
            std::ostringstream first;
            original.write_raw(first, level);

            StringHub hub;
            std::istringstream in(first.str() + "END\n");
            CParser parser(in, &hub.io);
            parser.set_echo_mode(CParser::echo_off);
            ASSERT_EQ(parser.next_line_classified("raw", true, true), CParser::keyword_line);
            T copy(&hub.io);
            read_raw_block(copy, parser);
            EXPECT_EQ(parser.get_parse_errors(), 0);
            EXPECT_EQ(parser.get_base_error_count(), 0);
            EXPECT_EQ(hub.error.str(), "");
            EXPECT_EQ(parser.get_line_keyword(), KEY_END);  // the whole block was read

            std::ostringstream second;
            copy.write_raw(second, level);
            EXPECT_EQ(second.str(), first.str());
            expect_same_entity(original, copy);
          }};
}

cxxSolution full_solution() {
  cxxSolution s;
  s.n_user = s.n_user_end = 7;
  s.description = "sea water, sampled 3 m below";
  s.pressure = 3.7;
  s.potential = 0.125;
  s.tc = 12.345678901234;
  s.ph = 8.1234567890123;
  s.pe = -3.25;
  s.mu = 0.67123456789012;
  s.ah2o = 0.98123;
  s.total_h = 111.01234567891;
  s.total_o = 55.612345678901;
  s.cb = -1.5e-5;
  s.mass_water = 0.9876;
  s.density = 1.0234;
  s.soln_vol = 1.0123;
  s.total_alkalinity = 2.4e-3;
  // "Temp" spells an option of the block: as a total it must stay a total.
  s.totals = cxxNameCoef(Map{{"Ca", 0.0104},
                             {"Cl", 0.566},
                             {"Fe(2)", 1.2e-9},
                             {"Fe(3)", 3.4e-10},
                             {"Temp", 1e-6},
                             {std::string(30, 'X'), 2e-12}});
  s.activities = cxxNameCoef(Map{{"Ca", -2.9}, {"Cl", -0.38}, {"E", -3.25}, {"H(1)", -8.12}},
                             cxxNameCoef::kind_log_activities);
  s.gammas = cxxNameCoef(Map{{"Ca+2", 0.25}, {"Cl-", 0.63}}, cxxNameCoef::kind_gammas);
  cxxSolutionIsotope c13;
  c13.isotope_name = "13C";
  c13.elt_name = "C";
  c13.isotope_number = 13;
  c13.total = 2.1e-3;
  c13.ratio = -12.5;
  c13.ratio_uncertainty = 0.15;
  c13.ratio_uncertainty_defined = true;
  c13.x_ratio_uncertainty = 0.05;
  c13.coef = 1.25;
  cxxSolutionIsotope h2 = c13;
  h2.isotope_name = "2H";
  h2.elt_name = "H";
  h2.isotope_number = 2;
  h2.ratio = -55;
  h2.ratio_uncertainty_defined = false;
  s.isotopes = {{"13C", c13}, {"2H", h2}};
  s.species_map = {{1, 0.0101}, {17, 3.3e-9}};
  s.log_gamma_map = {{1, -0.602}, {17, -0.11}};
  s.log_molalities_map = {{1, -1.9957}, {17, -8.48}};
  return s;
}

std::vector<RoundTripCase> raw_round_trip_cases() {
  return {
      round_trip<cxxMix>("Mix",
                         [] {
                           cxxMix mix;
                           mix.n_user = mix.n_user_end = 4;
                           mix.description = "blend";
                           mix.fractions = {{-2, 1e-5}, {1, 0.25}, {3, 0.75}};
                           return mix;
                         }),
      round_trip<cxxTemperature>("TemperatureIncrements",
                                 [] {
                                   cxxTemperature t;
                                   t.n_user = t.n_user_end = 3;
                                   t.description = "heating";
                                   t.temps = {15.5, 85.25};
                                   t.count_temps = 7;
                                   t.equal_increments = true;
                                   return t;
                                 }),
      round_trip<cxxTemperature>("TemperatureList",
                                 [] {
                                   cxxTemperature t;
                                   t.temps = {10, 12.5, 15, 17.5, 20, 22.5, 25.125};
                                   t.count_temps = 7;  // written as the list's length
                                   return t;
                                 }),
      round_trip<cxxPressure>("Pressure",
                              [] {
                                cxxPressure p;
                                p.n_user = p.n_user_end = 2;
                                p.description = "loading";
                                p.pressures = {1.5, 250.75};
                                p.count = 5;
                                p.equal_increments = true;
                                return p;
                              }),
      round_trip<cxxReaction>("Reaction",
                              [] {
                                cxxReaction r;
                                r.n_user = r.n_user_end = 11;
                                r.description = "titration";
                                r.reactant_list =
                                    cxxNameCoef(Map{{"Calcite", 1}, {"NaCl", 0.5}, {"Units", 2}},
                                                cxxNameCoef::kind_pairs);
                                r.element_list = cxxNameCoef(Map{{"C", 1}, {"Ca", 1}, {"O", 3}});
                                for (int i = 1; i <= 12; ++i) r.steps.push_back(i * 1.0e-4 / 3);
                                r.count_steps = 4;
                                r.equal_increments = true;
                                r.units = "mmol";
                                return r;
                              }),
      round_trip<cxxSolution>("Solution", full_solution),
  };
}

class RawRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RawRoundTrip, WriteReadWriteIsIdentical) {
  for (unsigned level : {0u, 2u}) {
    SCOPED_TRACE("level " + std::to_string(level));
    GetParam().run(level);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RawRoundTrip,
                         ::testing::ValuesIn(raw_round_trip_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrim
