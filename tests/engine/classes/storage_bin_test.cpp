// The storage bin: storing by number, taking cells over, merging reactants,
// copies, dumps of ranges, reading raw and modify blocks; and the system of
// one cell with its summed totals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/classes/StorageBin.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::StringHub;
using Map = cxxNameCoef::map_type;

// The fixed values serve later checks: la -2 is what a modify block changes, and the charge
// balance of 0.5 must survive that block and enter the summed cell charge. The number is left
// unset because storing assigns it.
cxxExchange exchanger(Map totals) {
  cxxExchange e;
  cxxExchComp x;
  x.formula = "X";
  x.totals = cxxNameCoef(std::move(totals));
  x.la = -2;
  x.charge_balance = 0.5;
  e.exchange_comps = {x};
  return e;
}

// Sets the totals alone; a test that needs total_h, total_o or cb sets them itself before storing
// the solution.
cxxSolution solution_with(Map totals) {
  cxxSolution s;
  s.totals = cxxNameCoef(std::move(totals));
  return s;
}

std::string dump(const cxxStorageBin& bin) {
  std::ostringstream text;
  bin.write_raw(text, 0);
  return text.str();
}

// Reads text into bin through a parser on hub.
void read_bin_text(cxxStorageBin& bin, const std::string& text, KSTR_io* io) {
  std::istringstream in(text);
  CParser parser(in, io);
  parser.set_echo_mode(CParser::echo_off);
  bin.read_raw(parser);
}

TEST(StorageBin, PutStoresACopyUnderTheKeyAsItsNumber) {
  cxxStorageBin bin;
  cxxExchange e = exchanger({{"X", 1}});
  // A number range of 7 to 9 differs from the key 3, so the checks can tell a renumbered copy (3
  // to 3) from one that kept its own numbers.
  e.n_user = 7;
  e.n_user_end = 9;
  bin.put_exchange(3, &e);
  // A null pointer stores nothing: key 4 stays absent and the map keeps its single entry.
  bin.put_exchange(4, nullptr);
  ASSERT_NE(bin.exchange_at(3), nullptr);
  EXPECT_EQ(bin.exchange_at(3)->n_user, 3);
  EXPECT_EQ(bin.exchange_at(3)->n_user_end, 3);
  EXPECT_EQ(e.n_user, 7);
  EXPECT_EQ(bin.exchange_at(4), nullptr);
  EXPECT_EQ(bin.exchange_map().size(), 1u);
}

TEST(StorageBin, TakeCellCopiesOnlyTheKindsTheSourceHolds) {
  cxxStorageBin source, bin;
  source.put_solution(5, solution_with({{"Ca", 1}}));
  source.put_solution(6, solution_with({{"Mg", 1}}));
  // The source has no exchanger in cell 5, so this one must outlast take_cell with its X of 2; a
  // take that replaced the whole cell would lose it.
  const cxxExchange mine = exchanger({{"X", 2}});
  bin.put_exchange(5, &mine);
  bin.take_cell(source, 5);
  ASSERT_NE(bin.solution_at(5), nullptr);
  EXPECT_EQ(bin.solution_at(5)->element_total("Ca"), 1);
  EXPECT_EQ(bin.solution_at(6), nullptr);
  ASSERT_NE(bin.exchange_at(5), nullptr);
  EXPECT_EQ(bin.exchange_at(5)->exchange_comps[0].totals.find("X")->second, 2);
}

TEST(StorageBin, MergeReactantsCopiesNewEntitiesAndSumsExistingOnes) {
  StringHub hub;
  cxxStorageBin source, bin;
  cxxExchange incoming = exchanger({{"Ca", 0.25}, {"X", 0.5}});
  // The io pointer marks where an exchanger came from: a plain copy still carries it, while a
  // summed one is built afresh and has none.
  incoming.set_io(&hub.io);
  source.put_exchange(5, &incoming);
  source.put_exchange(6, &incoming);
  source.put_solution(5, solution_with({{"Ca", 1}}));
  const cxxExchange existing = exchanger({{"X", 1}});
  bin.put_exchange(6, &existing);

  // Cell 5 is new to the bin and gets a copy. Cell 6 exists, so its amounts are added: X 1 + 0.5 =
  // 1.5 and Ca 0 + 0.25. Both components have the formula X, so they merge into one.
  bin.merge_reactants(source);
  ASSERT_NE(bin.exchange_at(5), nullptr);
  EXPECT_EQ(bin.exchange_at(5)->get_io(), &hub.io);  // copied as it is
  ASSERT_NE(bin.exchange_at(6), nullptr);
  const cxxExchange& sum = *bin.exchange_at(6);
  EXPECT_EQ(sum.get_io(), nullptr);
  EXPECT_EQ(sum.n_user, 6);
  ASSERT_EQ(sum.exchange_comps.size(), 1u);
  EXPECT_DOUBLE_EQ(sum.exchange_comps[0].totals.find("X")->second, 1.5);
  EXPECT_DOUBLE_EQ(sum.exchange_comps[0].totals.find("Ca")->second, 0.25);
  EXPECT_EQ(bin.solution_at(5), nullptr);  // solutions are not taken over
}

TEST(StorageBin, CopiesAreIndependentAndReferToNothingOfTheSource) {
  cxxStorageBin bin;
  bin.put_solution(1, solution_with({{"Ca", 1}}));
  const cxxExchange e = exchanger({{"X", 1}});
  bin.put_exchange(1, &e);
  bin.put_system(1);
  bin.system_ref().totals["Ca"] = 4;

  // The system points at entities inside its own bin. A copy therefore starts with null pointers,
  // or it would refer to the source's entities; the totals are plain values and are copied.
  cxxStorageBin copy = bin;
  EXPECT_EQ(copy.system_ref().solution, nullptr);
  EXPECT_EQ(copy.system_ref().exchange, nullptr);
  EXPECT_EQ(copy.system_ref().totals, bin.system_ref().totals);
  // After a copy the system has to be set up again before use; it then points at the copy's own
  // solution.
  copy.put_system(1);
  EXPECT_EQ(copy.system_ref().solution, copy.solution_at(1));
  EXPECT_NE(copy.system_ref().solution, bin.solution_at(1));

  copy.erase_cell(1);
  EXPECT_EQ(copy.solution_at(1), nullptr);
  EXPECT_EQ(copy.exchange_at(1), nullptr);
  EXPECT_NE(bin.solution_at(1), nullptr);

  cxxStorageBin assigned;
  assigned = bin;
  EXPECT_EQ(assigned.system_ref().solution, nullptr);
  EXPECT_EQ(dump(assigned), dump(bin));

  // A moved bin takes its entities along, and the system still refers to them.
  cxxSolution* stored = bin.solution_at(1);
  cxxStorageBin moved = std::move(bin);
  // Compares addresses, not contents: moving must hand over the stored objects themselves, or the
  // system's pointers would no longer match.
  EXPECT_EQ(moved.solution_at(1), stored);
  EXPECT_EQ(moved.system_ref().solution, stored);
}

TEST(StorageBin, ClearAllEmptiesTheMapsButNotTheSystemTotals) {
  cxxStorageBin bin;
  bin.put_solution(1, solution_with({{"Ca", 1}}));
  cxxPressure p;
  bin.put_pressure(2, &p);
  bin.system_ref().totals["Ca"] = 1;
  bin.clear_all();
  EXPECT_TRUE(bin.solution_map().empty());
  EXPECT_TRUE(bin.pressure_map().empty());
  EXPECT_EQ(bin.system_ref().totals.size(), 1u);
}

TEST(StorageBin, RangeDumpsGroupByKindAndSkipNegativeNumbers) {
  cxxStorageBin bin;
  for (int n : {-1, 0, 1, 2}) {
    bin.put_solution(n, solution_with({}));
    const cxxExchange e = exchanger({{"X", 1}});
    bin.put_exchange(n, &e);
  }
  auto range = [&](int start, int end) {
    std::ostringstream text;
    bin.write_raw_range(text, start, end, 0);
    return text.str();
  };
  // A start beyond the end is an empty range and writes nothing.
  EXPECT_EQ(range(5, 3), "");
  // The range covers -1, 0 and 1, but the negative number is left out. The order is by kind first
  // and by number within it: solution 0, solution 1, then exchange 0.
  const std::string two = range(-2, 1);
  EXPECT_EQ(two.find("-1 "), std::string::npos);
  const auto s0 = two.find("SOLUTION_RAW                 0 ");
  const auto s1 = two.find("SOLUTION_RAW                 1 ");
  const auto e0 = two.find("EXCHANGE_RAW                 0 ");
  EXPECT_LT(s0, s1);
  EXPECT_LT(s1, e0);
  EXPECT_EQ(two.find("SOLUTION_RAW                 2 "), std::string::npos);
  EXPECT_EQ(dump(bin).find("-1 "), std::string::npos);
}

TEST(StorageBin, ReadingStopsAtEndAndSkipsBlocksItDoesNotRead) {
  StringHub hub;
  cxxStorageBin bin(&hub.io);
  std::ostringstream text;
  text << "lines before the first keyword are ignored\n";
  solution_with({{"Ca", 1}}).write_raw(text, 0);
  // The bin does not act on DELETE; it passes over the block's lines and goes on with the mix that
  // follows.
  text << "DELETE\n -solution 1\n";
  cxxMix mix;
  mix.n_user = 4;
  mix.fractions = {{1, 0.5}};
  mix.write_raw(text, 0);
  text << "END\n";
  cxxSolution second = solution_with({{"Mg", 1}});
  second.n_user = 2;
  // This solution comes after END, so it is never read and the solution map keeps one entry.
  second.write_raw(text, 0);
  read_bin_text(bin, text.str(), &hub.io);
  EXPECT_EQ(bin.solution_map().size(), 1u);
  ASSERT_NE(bin.mix_at(4), nullptr);
  // The mix read in has no io of its own, although both the bin and the parser were given one.
  EXPECT_EQ(bin.mix_at(4)->get_io(), nullptr);
  EXPECT_EQ(hub.error.str(), "");
}

TEST(StorageBin, TheRestOfAFaultyBlockIsSkipped) {
  StringHub hub;
  cxxStorageBin bin(&hub.io);
  read_bin_text(bin,
            "MIX_RAW 3\n"
            "  1 0.5\n"
            "  -bogus\n"
            "  2 0.5\n"
            "MIX_RAW 4\n"
            "  7 1.0\n",
            &hub.io);
  // What was read before the faulty line is kept: mix 3 has the fraction of 1 but not that of 2.
  // Reading resumes at the next keyword, so mix 4 is stored as well.
  ASSERT_NE(bin.mix_at(3), nullptr);
  EXPECT_EQ(bin.mix_at(3)->fractions, (std::map<int, double>{{1, 0.5}}));
  EXPECT_EQ(bin.mix_map().size(), 2u);
  EXPECT_NE(hub.error.str().find("Unknown input in MIX_COMP_RAW keyword."),
            std::string::npos);
}

TEST(StorageBin, ModifyBlocks) {
  StringHub hub;
  cxxStorageBin bin(&hub.io);
  const cxxExchange e = exchanger({{"X", 1}});
  bin.put_exchange(1, &e);

  // A missing number is reported and its lines are consumed; an existing
  // entity changes in the option given and keeps the others.
  read_bin_text(bin,
            "EXCHANGE_MODIFY 9\n"
            "  -exchange_gammas 0\n"
            "  -component X\n"
            "    -la -7\n"
            "EXCHANGE_MODIFY 1 renamed\n"
            "  -component X\n"
            "    -la -3\n",
            &hub.io);
  EXPECT_NE(hub.error.str().find("Could not find EXCHANGE_MODIFY 9, ignoring modify data."),
            std::string::npos);
  EXPECT_EQ(bin.exchange_at(9), nullptr);
  ASSERT_NE(bin.exchange_at(1), nullptr);
  const cxxExchange& modified = *bin.exchange_at(1);
  EXPECT_EQ(modified.description, "renamed");
  // Still true, since the -exchange_gammas 0 line belonged to the block for the missing number 9
  // and was consumed with it.
  EXPECT_TRUE(modified.pitzer_exchange_gammas);
  ASSERT_EQ(modified.exchange_comps.size(), 1u);
  // The component is matched by its formula, so la goes from -2 to -3 in place and no second
  // component appears. Charge balance and totals were not named in the block and stay.
  EXPECT_EQ(modified.exchange_comps[0].la, -3);
  EXPECT_EQ(modified.exchange_comps[0].charge_balance, 0.5);
  EXPECT_EQ(modified.exchange_comps[0].totals.find("X")->second, 1);
}

// --- the cell system ------------------------------------------------------

TEST(CellSystem, TotalsOfNothingAndOfASolutionAlone) {
  test::TestEngine engine;
  cxxStorageBin bin;
  // Cell 1 is still empty, so the system has nothing to sum; the Na entered by hand must vanish
  // because summing starts from empty totals.
  bin.put_system(1);
  bin.system_ref().totals["Na"] = 1;
  bin.system_ref().sum_totals(engine);
  EXPECT_TRUE(bin.system_ref().totals.empty());

  cxxSolution s = solution_with({{"Ca", 0.001}});
  s.total_h = 111.1;
  s.total_o = 55.55;
  s.cb = 0;
  bin.put_solution(1, s);
  // Called again because the solution was stored after the first call.
  bin.put_system(1);
  bin.system_ref().sum_totals(engine);
  // Charge is listed even when it is 0; H and O come from total_h and total_o, not from the
  // solution's own totals.
  EXPECT_EQ(bin.system_ref().totals.entries(),
            (Map{{"Ca", 0.001}, {"Charge", 0}, {"H", 111.1}, {"O", 55.55}}));
}

TEST(CellSystem, TotalsAreTheSumOfTheCellsEntities) {
  test::TestEngine engine;
  // The formulas turn moles of a phase into elements: 2 mol of Calcite give C 2, Ca 2 and O 6.
  engine.add_phase("Calcite", {{"C", 1}, {"Ca", 1}, {"O", 3}});
  engine.add_phase("CO2(g)", {{"C", 1}, {"O", 2}});
  engine.add_phase("Siderite", {{"C", 1}, {"Fe", 1}, {"O", 3}});

  cxxStorageBin bin;
  cxxSolution s = solution_with({{"C", 0.002}, {"Ca", 0.001}});
  s.total_h = 111;
  s.total_o = 55.5;
  s.cb = 1e-4;
  bin.put_solution(2, s);
  const cxxExchange e = exchanger({{"Ca", 0.25}, {"X", 0.5}});  // charge 0.5
  bin.put_exchange(2, &e);
  cxxPPassemblage pp;
  pp.pp_assemblage_comps["Calcite"].name = "Calcite";
  pp.pp_assemblage_comps["Calcite"].moles = 2;
  bin.put_pp_assemblage(2, &pp);
  cxxGasPhase gas;
  // Written in lower case on purpose: the phase is found whatever the case, and 0.5 mol adds C 0.5
  // and O 1.
  gas.Set_comp_moles("co2(g)", 0.5);
  gas.Set_comp_moles("Unknown(g)", 9);  // the database lacks it: nothing
  bin.put_gas_phase(2, &gas);
  cxxSSassemblage ss;
  ss.ss_map["Ca_Fe"].name = "Ca_Fe";
  ss.ss_map["Ca_Fe"].ss_comps.resize(1);
  ss.ss_map["Ca_Fe"].ss_comps[0].name = "Siderite";
  ss.ss_map["Ca_Fe"].ss_comps[0].moles = 0.1;
  bin.put_ss_assemblage(2, ss);
  cxxSurface surface;
  surface.surface_comps.resize(1);
  surface.surface_comps[0].formula = "Hfo_wOH";
  surface.surface_comps[0].totals = cxxNameCoef(Map{{"Hfo_w", 0.01}});
  surface.surface_comps[0].charge_balance = -0.25;
  bin.put_surface(2, &surface);
  cxxKinetics kinetics;
  kinetics.totals["Ca"] = 100;  // kinetics carry no amounts of the cell
  bin.put_kinetics(2, &kinetics);

  bin.put_system(2);
  cxxSystem& system = bin.system_ref();
  system.sum_totals(engine);
  // Each term is one entity's share. For O these are 55.5 from the solution, 6 from Calcite, 1
  // from the gas and 0.3 from Siderite, 62.8 together; the charge is 0.0001 + 0.5 - 0.25 = 0.2501.
  const Map expected = {{"C", 0.002 + 2 + 0.5 + 0.1},  {"Ca", 0.001 + 0.25 + 2},
                        {"Charge", 1e-4 + 0.5 - 0.25}, {"Fe", 0.1},
                        {"H", 111},                    {"Hfo_w", 0.01},
                        {"O", 55.5 + 6 + 1 + 0.3},     {"X", 0.5}};
  // The size check catches extra names, which the loop over the expected ones would miss.
  ASSERT_EQ(system.totals.size(), expected.size());
  for (const auto& [name, value] : expected)
    EXPECT_DOUBLE_EQ(system.totals.find(name)->second, value) << name;

  // Without the emptying, C would double to 5.204.
  system.sum_totals(engine);  // emptied first: the same again
  EXPECT_DOUBLE_EQ(system.totals.find("C")->second, 2.602);
}

}  // namespace
}  // namespace kestrim
