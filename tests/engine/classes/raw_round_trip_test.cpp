// Every entity kind with a raw form survives a dump and a re-read: the entity
// is built with a value other than the default in every field of its raw
// form, written, read back into a fresh entity and written again. Both texts
// must be identical, the fields equal to 14 significant digits, and the read
// free of messages. A new kind adds one row to raw_round_trip_cases().
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/classes/Exchange.h"
#include "engine/classes/GasPhase.h"
#include "engine/classes/Kinetics.h"
#include "engine/classes/Mix.h"
#include "engine/classes/RawBlocks.h"
#include "engine/classes/PPassemblage.h"
#include "engine/classes/Reaction.h"
#include "engine/classes/SSassemblage.h"
#include "engine/classes/Solution.h"
#include "engine/classes/StorageBin.h"
#include "engine/classes/Surface.h"
#include "engine/classes/Temperature.h"
#include "engine/classes/entity_compare.h"
#include "engine/classes/full_entities.h"
#include "engine/base/utilities.h"
#include "engine/engine_test_support.h"
#include "engine/base/keywords.h"

namespace kestrim {
namespace {

using namespace test::full;
using test::expect_same_entity;
using test::StringHub;
using Map = cxxNameCoef::map_type;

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
            read_raw_body(copy, parser, true);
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

std::vector<RoundTripCase> raw_round_trip_cases() {
  return {
      round_trip<cxxMix>("Mix", full_mix),
      round_trip<cxxTemperature>("TemperatureIncrements", full_temperature),
      round_trip<cxxTemperature>("TemperatureList",
                                 [] {
                                   cxxTemperature t;
                                   t.temps = {10, 12.5, 15, 17.5, 20, 22.5, 25.125};
                                   t.count_temps = 7;  // written as the list's length
                                   return t;
                                 }),
      round_trip<cxxPressure>("Pressure", full_pressure),
      round_trip<cxxReaction>("Reaction", full_reaction),
      round_trip<cxxSolution>("Solution", full_solution),
      round_trip<cxxExchange>("Exchange", full_exchange),
      round_trip<cxxExchange>("EmptyExchange", [] { return cxxExchange(); }),
      round_trip<cxxPPassemblage>("EquilibriumPhases", full_pp_assemblage),
      round_trip<cxxSurface>("Surface", full_surface),
      round_trip<cxxGasPhase>("GasPhase", full_gas_phase),
      round_trip<cxxSSassemblage>("SolidSolutions", full_ss_assemblage),
      round_trip<cxxKinetics>("Kinetics", full_kinetics),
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

// The option literals have fixed widths: 27 characters for an entity's own
// options, 25, 23 and 21 for the lines of its components one, two and three
// levels deeper (a few literals one longer or shorter). Dumped at level 2, as
// the reaction module does, the lines keep them.
TEST(RawLayout, OptionLiteralsKeepTheirWidthsAtAnyLevel) {
  auto dump = [](const auto& entity) {
    std::ostringstream os;
    entity.write_raw(os, 2);
    return os.str();
  };
  auto line = [](unsigned level, const char* literal, std::size_t width,
                 const std::string& value) {
    return "\n" + std::string(2 * level, ' ') + pad_right(literal, width) + value + "\n";
  };
  cxxTemperature temperature;
  temperature.temps = {20, 30};
  cxxReaction reaction;
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {dump(full_solution()), line(3, "-pressure", 27, "3.7")},
      {dump(temperature), line(3, "-count_temps", 27, "2")},
      {dump(reaction), line(3, "-units", 27, "Mol")},
      {dump(full_exchange()), line(3, "-n_solution", 27, "3")},
      {dump(full_exchange()), line(4, "-la", 25, "-1.25")},
      {dump(full_surface()), line(3, "-type", 27, "3")},
      {dump(full_surface()), line(3, "-tidied", 26, "0")},
      {dump(full_surface()), line(4, "-formula_z", 25, "0.5")},
      {dump(full_surface()), line(4, "-la_psi", 25, "0.75")},
      {dump(full_gas_phase()), line(3, "-volume", 27, "3.5")},
      {dump(full_gas_phase()), line(4, "-moles", 25, "0.09")},
      {dump(full_pp_assemblage()), line(5, "-si", 23, "0.5")},
      {dump(full_ss_assemblage()), line(4, "-tk", 25, "310.15")},
      {dump(full_ss_assemblage()), line(6, "-moles", 21, "0.3")},
      {dump(full_kinetics()), line(3, "-equal_increments", 28, "1")},
      {dump(full_kinetics()), line(5, "-tol", 23, "1e-07")},
  };
  for (const auto& c : cases) EXPECT_NE(c.text.find(c.line), std::string::npos) << c.line;
}

}  // namespace
}  // namespace kestrim

namespace kestrim {
namespace {

// A bin holding every kind of entity at several numbers, and a solution with
// a negative number that whole-bin dumps leave out.
cxxStorageBin full_bin() {
  cxxStorageBin bin;
  for (int n : {1, 2}) {
    const cxxSolution solution = full_solution();
    bin.put_solution(n, solution);
    const cxxExchange exchange = full_exchange();
    bin.put_exchange(2 * n - 1, &exchange);  // 1 and 3
    const cxxGasPhase gas = full_gas_phase();
    bin.put_gas_phase(n, &gas);
    const cxxKinetics kinetics = full_kinetics();
    bin.put_kinetics(n, &kinetics);
    const cxxPPassemblage pp = full_pp_assemblage();
    bin.put_pp_assemblage(n, &pp);
    bin.put_ss_assemblage(n, full_ss_assemblage());
    const cxxSurface surface = full_surface();
    bin.put_surface(n, &surface);
    cxxMix mix;
    mix.fractions = {{1, 0.25 * n}, {2, 1 - 0.25 * n}};
    bin.put_mix(n, &mix);
    cxxReaction reaction;
    reaction.reactant_list = cxxNameCoef(Map{{"NaCl", n}}, cxxNameCoef::kind_pairs);
    reaction.steps = {1e-3 * n};
    bin.put_reaction(n, &reaction);
    cxxTemperature temperature;
    temperature.temps = {10.0 * n, 20.0 * n};
    bin.put_temperature(n, &temperature);
    cxxPressure pressure;
    pressure.pressures = {1.5 * n, 3.0 * n};
    pressure.count = 2;
    bin.put_pressure(n, &pressure);
  }
  bin.put_solution(-1, full_solution());
  return bin;
}

std::string bin_text(const cxxStorageBin& bin) {
  std::ostringstream text;
  bin.write_raw(text, 0);
  return text.str();
}

// Reads text into bin; the messages written meanwhile come back.
std::string read_into(cxxStorageBin& bin, const std::string& text, StringHub& hub) {
  std::istringstream in(text);
  CParser parser(in, &hub.io);
  parser.set_echo_mode(CParser::echo_off);
  bin.read_raw(parser);
  EXPECT_EQ(parser.get_parse_errors(), 0);
  return hub.error.str();
}

TEST(StorageBinRawForm, WholeBinWrittenReadAndWrittenAgainIsIdentical) {
  const std::string first = bin_text(full_bin());
  EXPECT_NE(first.find("REACTION_PRESSURE_RAW        2 "), std::string::npos)
      << "pressure schedules are dumped";
  EXPECT_EQ(first.find("SOLUTION_RAW                 -1"), std::string::npos);

  StringHub hub;
  cxxStorageBin copy(&hub.io);
  EXPECT_EQ(read_into(copy, first, hub), "");
  EXPECT_EQ(bin_text(copy), first);
  EXPECT_EQ(copy.solution_map().size(), 2u);
  EXPECT_EQ(copy.pressure_map().size(), 2u);
  ASSERT_NE(copy.exchange_at(3), nullptr);
  expect_same_entity(*copy.exchange_at(3), [] {
    cxxExchange e = full_exchange();
    e.n_user = e.n_user_end = 3;
    return e;
  }());
}

TEST(StorageBinRawForm, ModifyBlocksOfAnEntitysOwnDumpLeaveItUnchanged) {
  cxxStorageBin bin = full_bin();
  const std::string dump = bin_text(bin);
  // Every "<block>_RAW" keyword at the start of a line becomes "<block>_MODIFY".
  std::string modify = dump;
  static constexpr std::string_view kBlocks[] = {
      "SOLUTION", "EXCHANGE", "SURFACE", "EQUILIBRIUM_PHASES", "SOLID_SOLUTIONS",
      "GAS_PHASE", "KINETICS", "REACTION"};
  for (std::size_t line = 0; line < modify.size();) {
    for (std::string_view block : kBlocks) {
      if (modify.compare(line, block.size(), block) == 0 &&
          modify.compare(line + block.size(), 4, "_RAW") == 0) {
        modify.replace(line + block.size(), 4, "_MODIFY");
        break;
      }
    }
    const std::size_t end = modify.find('\n', line);
    if (end == std::string::npos) break;
    line = end + 1;
  }
  ASSERT_NE(modify.find("GAS_PHASE_MODIFY"), std::string::npos);

  StringHub hub;
  EXPECT_EQ(read_into(bin, modify, hub), "");
  EXPECT_EQ(bin_text(bin), dump);
}

}  // namespace
}  // namespace kestrim
