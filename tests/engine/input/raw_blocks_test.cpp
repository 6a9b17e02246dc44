// The raw and modify blocks read by the engine: number ranges and the
// numbers a read defines, blocks that replace or change stored entities,
// faulty blocks that change nothing, and dumps read back into a fresh
// engine unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/keywords.h"
#include "engine/classes/entity_compare.h"
#include "engine/classes/full_entities.h"
#include "engine/entity_read_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim {
namespace {

using namespace test::full;
using test::expect_same_entity;
using test::ReadScript;

// The raw form of an entity under another header line.
template <class T>
std::string raw_text(const T& entity, const std::string& header) {
  std::ostringstream os;
  entity.write_raw(os, 0);
  const std::string text = os.str();
  return header + text.substr(text.find('\n'));
}

// full_exchange() numbered n to m with a description.
cxxExchange exchange_numbered(int n, int m, const std::string& description) {
  cxxExchange e = full_exchange();
  e.n_user = n;
  e.n_user_end = m;
  e.description = description;
  return e;
}

std::set<int> defined(const ReadScript& r, entity_kind kind) {
  return r.engine.read.defined_numbers[kind];
}

// Reads a further simulation into the script's engine.
int read_more(ReadScript& r, const std::string& text) {
  r.feed(text);
  return r.engine.dispatch_keywords();
}

TEST(RawBlocks, NumberRangesStoreCopyAndMark) {
  const std::string body = raw_text(full_exchange(), "");
  const struct {
    std::string header;
    std::set<int> numbers;  // stored and marked
    int first, last;        // the range the entity numbered first keeps
    std::string description;
  } cases[] = {
      {"EXCHANGE_RAW 3-5 clay", {3, 4, 5}, 3, 5, "clay"},
      {"EXCHANGE_RAW", {1}, 1, 1, ""},             // no number
      {"EXCHANGE_RAW 7-4 clay", {7}, 7, 7, "clay"},  // an end below the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    ReadScript r(c.header + body + "END\n");
    EXPECT_EQ(r.errors(), 0) << r.output();
    EXPECT_EQ(defined(r, EK_EXCHANGE), c.numbers);
    const auto& stored = r.engine.entities.exchangers;
    ASSERT_EQ(stored.size(), c.numbers.size());
    for (int n : c.numbers)  // copies are numbered n to n
      expect_same_entity(stored.at(n), exchange_numbered(n, n == c.first ? c.last : n, c.description));
  }
}

TEST(RawBlocks, AReplacingBlockLeavesClassDefaultsNotOldValues) {
  ReadScript r(raw_text(full_exchange(), "EXCHANGE_RAW 2 clay") +
               "EXCHANGE_RAW 2\n -pitzer_exchange_gammas 1\nEND\n");
  EXPECT_EQ(r.errors(), 0) << r.output();
  cxxExchange expected;
  expected.n_user = expected.n_user_end = 2;
  expect_same_entity(r.engine.entities.exchangers.at(2), expected);
}

// Schedules are stored without the check of required values; an exchanger
// must give its one required value.
TEST(RawBlocks, SchedulesAreStoredWithoutTheCheck) {
  ReadScript r("REACTION_TEMPERATURE_RAW 3\nREACTION_PRESSURE_RAW 2\nMIX_RAW 4\nEXCHANGE_RAW 5\n"
               "END\n");
  EXPECT_EQ(r.engine.entities.temperatures.count(3), 1u);
  EXPECT_EQ(r.engine.entities.pressures.count(2), 1u);
  EXPECT_EQ(r.engine.entities.mixes.count(4), 1u);
  EXPECT_TRUE(r.engine.entities.exchangers.empty());
  EXPECT_TRUE(r.faulted_with("Pitzer_exchange_gammsa not defined for EXCHANGE_RAW input."));
  EXPECT_EQ(defined(r, EK_TEMPERATURE), (std::set<int>{3}));
  EXPECT_TRUE(defined(r, EK_EXCHANGE).empty());
}

TEST(ModifyBlocks, AMissingEntityIsWarnedAboutAndTheNextBlockIsRead) {
  ReadScript r("Solution_Modify 7 sea\n -pH 3\n -totals\n  Na 1\n"
               "EXCHANGE_RAW 1\n -pitzer_exchange_gammas 1\nEND\n");
  EXPECT_EQ(r.errors(), 0) << r.output();
  EXPECT_TRUE(r.has_warning("Could not find Solution_Modify 7, ignoring modify data.\n"))
      << r.output();
  EXPECT_TRUE(r.engine.entities.solutions.empty());
  EXPECT_TRUE(defined(r, EK_SOLUTION).empty());
  EXPECT_EQ(r.engine.entities.exchangers.count(1), 1u);
  EXPECT_EQ(defined(r, EK_EXCHANGE), (std::set<int>{1}));
}

TEST(ModifyBlocks, OneOptionChangesOneValueAndTheHeaderMarksItsFirstNumber) {
  cxxKinetics kinetics = full_kinetics();
  kinetics.n_user = kinetics.n_user_end = 2;
  ReadScript r(raw_text(full_exchange(), "EXCHANGE_RAW 5 clay") +
               raw_text(kinetics, "KINETICS_RAW 2 weathering") + "END\n");
  ASSERT_EQ(r.errors(), 0) << r.output();

  read_more(r, "EXCHANGE_MODIFY 5\n -n_solution 9\nKINETICS_MODIFY 2-4 faster\n -rk 2\nEND\n");
  EXPECT_EQ(r.errors(), 0) << r.output();
  cxxExchange exchange = exchange_numbered(5, 5, "");  // the header's empty description
  exchange.n_solution = 9;
  expect_same_entity(r.engine.entities.exchangers.at(5), exchange);
  kinetics.n_user_end = 4;
  kinetics.description = "faster";
  kinetics.rk = 2;
  expect_same_entity(r.engine.entities.kinetics.at(2), kinetics);
  EXPECT_EQ(r.engine.entities.kinetics.size(), 1u);  // no copies to 3 and 4
  EXPECT_EQ(defined(r, EK_EXCHANGE), (std::set<int>{5}));
  EXPECT_EQ(defined(r, EK_KINETICS), (std::set<int>{2}));
}

TEST(RawAndModifyBlocks, ABlockThatIsTheLastTextEndsTheReadAsEndDoes) {
  for (const std::string last :
       {"EXCHANGE_RAW 1\n -pitzer_exchange_gammas 1", "EXCHANGE_MODIFY 1\n -n_solution 4\n"}) {
    SCOPED_TRACE(last);
    ReadScript r("EXCHANGE_RAW 1\n -pitzer_exchange_gammas 1\nEND\n");
    EXPECT_EQ(read_more(r, last), 1);
    EXPECT_EQ(r.engine.read.line_keyword, KEY_END);
    EXPECT_EQ(r.errors(), 0) << r.output();
    EXPECT_EQ(defined(r, EK_EXCHANGE), (std::set<int>{1}));
  }
}

// A raw block with a fault for stored numbers, and a modify block with a
// fault, leave the stored entities and the numbers of their range as they
// were; the read counts the input error.
TEST(RawAndModifyBlocks, AFaultyBlockChangesNothing) {
  const char* const faulty[] = {
      "EXCHANGE_RAW 3-5 new\n -pitzer_exchange_gammas 1\n -bogus 1\n",
      "EXCHANGE_RAW 3-5 new\n -n_solution 2\n",  // the required value missing
      "EXCHANGE_RAW 3-5 new\n -pitzer_exchange_gammas 1\n -n_solution two\n",
      "EXCHANGE_RAW 3-x new\n -pitzer_exchange_gammas 1\n",
      "EXCHANGE_RAW 3-2000000000 new\n -pitzer_exchange_gammas 1\n",
      "EXCHANGE_MODIFY 3-5 new\n -n_solution two\n",
      "EXCHANGE_MODIFY 3 new\n -n_solution 2\n -bogus 1\n",
      "EXCHANGE_MODIFY 3-2000000000 new\n -n_solution 2\n",
  };
  const cxxExchange third = exchange_numbered(3, 3, "clay");
  cxxExchange fourth = exchange_numbered(4, 4, "other");
  fourth.n_solution = 8;
  for (const char* block : faulty) {
    SCOPED_TRACE(block);
    ReadScript r(raw_text(third, "EXCHANGE_RAW 3 clay") + raw_text(fourth, "EXCHANGE_RAW 4 other") +
                 "END\n");
    ASSERT_EQ(r.errors(), 0) << r.output();
    read_more(r, std::string(block) + "END\n");
    EXPECT_GT(r.engine.get_input_error_count(), 0);
    EXPECT_GT(r.errors(), 0);
    ASSERT_EQ(r.engine.entities.exchangers.size(), 2u);
    expect_same_entity(r.engine.entities.exchangers.at(3), third);
    expect_same_entity(r.engine.entities.exchangers.at(4), fourth);
    EXPECT_TRUE(defined(r, EK_EXCHANGE).empty());
  }
}

// --- dumps read back ----------------------------------------------------------

// One kind's round trip: the full entity stored in engine a, dumped, read
// into engine b, compared, and dumped again from b.
struct KindCase {
  const char* name;
  std::function<void(Kestrim&)> store;
  std::function<void(const Kestrim&, const Kestrim&)> compare;
};

template <class T>
KindCase kind_case(const char* name, std::map<int, T> SimulationState::Entities::*member,
                   T (*build)()) {
  return {name,
          [member, build](Kestrim& engine) {
            const T entity = build();
            (engine.entities.*member)[entity.n_user] = entity;
          },
          [member](const Kestrim& a, const Kestrim& b) {
            const std::map<int, T>& original = a.entities.*member;
            const std::map<int, T>& read = b.entities.*member;
            ASSERT_EQ(read.size(), original.size());
            for (const auto& [n, entity] : original) {
              ASSERT_EQ(read.count(n), 1u) << n;
              expect_same_entity(read.at(n), entity);
            }
          }};
}

std::string dump_all(test::EngineWithHub& e) {
  e.feed("DUMP\n -all\nEND\n");
  e.engine.dispatch_keywords();
  std::ostringstream os;
  e.engine.dump_entities(os);
  return os.str();
}

TEST(DumpReadBack, EveryKindReadsBackMemberByMemberAndDumpsTheSameText) {
  using E = SimulationState::Entities;
  const KindCase cases[] = {
      kind_case("solution", &E::solutions, full_solution),
      kind_case("exchange", &E::exchangers, full_exchange),
      kind_case("surface", &E::surfaces, full_surface),
      kind_case("equilibrium phases", &E::pp_assemblages, full_pp_assemblage),
      kind_case("kinetics", &E::kinetics, full_kinetics),
      kind_case("solid solutions", &E::ss_assemblages, full_ss_assemblage),
      kind_case("gas phase", &E::gas_phases, full_gas_phase),
      kind_case("reaction", &E::reactions, full_reaction),
      kind_case("mix", &E::mixes, full_mix),
      kind_case("temperature", &E::temperatures, full_temperature),
      kind_case("pressure", &E::pressures, full_pressure),
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::EngineWithHub a;
    c.store(a.engine);
    const std::string first = dump_all(a);

    test::EngineWithHub b;
    b.feed(first + "END\n");
    b.engine.dispatch_keywords();
    EXPECT_EQ(b.engine.get_input_error_count(), 0) << b.output();
    EXPECT_EQ(b.errors(), "");
    c.compare(a.engine, b.engine);
    EXPECT_EQ(dump_all(b), first);
  }
}

// --- through instances --------------------------------------------------------

std::vector<std::string> databases() {
  return {test::test_database_path(), test::kestrim_database_path()};
}

struct Instance {
  IKestrim instance;
  explicit Instance(const std::string& database) {
    EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
    instance.EnableDumpString(true);
  }
  void run(const std::string& text) {
    ASSERT_EQ(instance.RunString(text), 0) << instance.GetErrorString();
  }
  const cxxSolution& solution(int n) { return instance.engine().entities.solutions.at(n); }
};

double relative(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// Water at equilibrium with calcite and a CO2 pressure of 10^-3.5 atm, dumped
// and read into another instance: both equilibrate the water again with the
// same result.
TEST(DumpReadBack, ACalciteWaterDumpedIntoAnotherInstanceGivesTheSameEquilibrium) {
  const std::string again =
      "USE solution 1\nUSE equilibrium_phases 1\nSAVE solution 2\nEND\n";
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    Instance first(database);
    first.run("SOLUTION 1\nEQUILIBRIUM_PHASES 1\n Calcite 0 10\n CO2(g) -3.5 10\n"
              "SAVE solution 1\nSAVE equilibrium_phases 1\nEND\n"
              "DUMP\n -solution 1\n -equilibrium_phases 1\nEND\n");
    const std::string dump = first.instance.GetDumpString();
    ASSERT_NE(dump.find("EQUILIBRIUM_PHASES_RAW"), std::string::npos) << dump;

    Instance second(database);
    second.run(dump + "END\n");
    first.run(again);
    second.run(again);
    const cxxSolution& a = first.solution(2);
    const cxxSolution& b = second.solution(2);
    EXPECT_LT(relative(b.ph, a.ph), 1e-10) << a.ph << " " << b.ph;
    const double ca = a.totals.entries().at("Ca");
    EXPECT_GT(ca, 1e-4);  // calcite dissolved
    EXPECT_LT(relative(b.totals.entries().at("Ca"), ca), 1e-10);
  }
}

// A transport run dumped after shift 5 and continued from its dump file in
// another instance, the file's shift count raised to 10 as a user would,
// ends with the column of a run of 10 shifts without a break.
TEST(DumpReadBack, ATransportRunContinuesFromItsDumpFile) {
  const std::string column = "SOLUTION 0\n Na 1\n Cl 1\nSOLUTION 1-8\n K 1\n Br 1\nEND\n";
  auto transport = [](const char* shifts, const std::string& dump) {
    return std::string("TRANSPORT\n -cells 8\n -shifts ") + shifts +
           "\n -time_step 100\n -disp 0.1\n" + dump + "END\n";
  };
  Instance whole(test::test_database_path());
  whole.run(column + transport("10", ""));
  Instance first(test::test_database_path());
  first.run(column + transport("5", " -dump column.dmp\n -dump_frequency 5\n"));
  std::string dump = test::file_text("column.dmp");
  ASSERT_NE(dump.find("-dump_restart    6\n"), std::string::npos) << dump;
  const std::string shifts = "\t-shifts     5";
  ASSERT_NE(dump.find(shifts), std::string::npos) << dump;
  dump.replace(dump.find(shifts), shifts.size(), "\t-shifts    10");

  Instance continued(test::test_database_path());
  continued.run(dump);
  for (int cell = 1; cell <= 8; ++cell) {
    SCOPED_TRACE(cell);
    // The transported elements; traces of dissolved H2 and O2 are left out.
    const auto& expected = whole.solution(cell).totals.entries();
    const auto& read = continued.solution(cell).totals.entries();
    for (const char* element : {"Na", "Cl", "K", "Br"}) {
      ASSERT_EQ(read.count(element), expected.count(element)) << element;  // K may be gone
      if (expected.count(element) == 1) {
        EXPECT_LT(relative(read.at(element), expected.at(element)), 1e-12) << element;
      }
    }
  }
  EXPECT_GT(whole.solution(8).totals.entries().at("Na"), 1e-6);  // the front has passed
}

// A saved solution changed in one total: the other values stay, and the next
// batch reaction starts from the new total.
TEST(ModifyBlocks, AModifiedTotalOfASavedSolutionIsWhatTheNextReactionUses) {
  for (const std::string& database : databases()) {
    SCOPED_TRACE(database);
    Instance user(database);
    user.run("SOLUTION 1\n Na 1\n Cl 1\nEND\n");
    const cxxSolution before = user.solution(1);
    user.run("SOLUTION_MODIFY 1\n -totals\n  Na 0.002\nEND\n");
    const cxxSolution& after = user.solution(1);
    auto totals = before.totals.entries();
    totals["Na"] = 0.002;
    EXPECT_EQ(after.totals.entries(), totals);
    for (auto field : {&cxxSolution::ph, &cxxSolution::pe, &cxxSolution::tc,
                       &cxxSolution::mass_water, &cxxSolution::total_h, &cxxSolution::total_o,
                       &cxxSolution::cb})
      EXPECT_EQ(after.*field, before.*field);

    user.run("USE solution 1\nREACTION 1\n NaCl 1\n 0.001 moles\nSAVE solution 2\nEND\n");
    EXPECT_NEAR(user.solution(2).totals.entries().at("Na"), 0.003, 1e-12);
    EXPECT_NEAR(user.solution(2).totals.entries().at("Cl"), before.totals.entries().at("Cl") + 0.001,
                1e-12);
  }
}

}  // namespace
}  // namespace kestrim
