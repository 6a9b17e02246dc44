/*
 * Exercises how the engine hands its numbered entities over, keeps its auxiliary lists and lets go
 * of its state. Entities travel between an engine and a storage bin, or straight from one engine
 * to another, and the temperature given to a solution serves as a tag that shows which copy ended
 * up where. The remaining tests cover the copy lists, the surface change requests, the inverse
 * records and a full clean-up. That last one has a fixed order: load and tidy a database, clean up
 * twice, initialise the state, then load again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/classes/StorageBin.h"
#include "engine/setup/mini_database.h"

namespace kestrim {
namespace {

// Start and end number are equal, so the solution stands for one number and not for a range.
cxxSolution solution_at(int n, double temperature) {
  cxxSolution solution;
  solution.n_user = solution.n_user_end = n;
  solution.tc = temperature;
  return solution;
}

TEST(StorageBinTransfers, CopiesReplaceOnlyTheirOwnNumbers) {
  Kestrim engine;
  engine.entities.solutions.emplace(3, solution_at(3, 10.0));
  engine.entities.solutions.emplace(4, solution_at(4, 11.0));
  cxxStorageBin bin;
  bin.put_solution(3, solution_at(3, 30.0));
  // Number 3 is in both places, so 30.0 replaces 10.0; number 4 is missing from the bin and keeps
  // its 11.0.
  engine.storage_bin_to_engine(bin);
  EXPECT_EQ(engine.entities.solutions.at(3).tc, 30.0);
  EXPECT_EQ(engine.entities.solutions.at(4).tc, 11.0);
  // The engine's copy is its own.
  bin.solution_at(3)->tc = 99.0;
  EXPECT_EQ(engine.entities.solutions.at(3).tc, 30.0);

  // A cell of the engine: only the seven kinds of a cell are transferred.
  cxxMix mix;
  // The mix is numbered 7 but draws on solution 4, so cell 7 itself has no solution.
  mix.fractions[4] = 0.5;
  engine.entities.mixes.emplace(7, mix);
  engine.entities.reactions.emplace(7, cxxReaction());
  cxxStorageBin cell;
  engine.engine_cell_to_storage_bin(cell, 7);
  EXPECT_TRUE(cell.mix_map().empty());
  EXPECT_TRUE(cell.reaction_map().empty());
  engine.engine_cell_to_storage_bin(cell, 4);
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(cell.solution_at(4), nullptr);
  EXPECT_EQ(cell.solution_at(4)->tc, 11.0);

  // The whole engine, and one cell back into another engine.
  cxxStorageBin all;
  engine.engine_to_storage_bin(all);
  EXPECT_EQ(all.solution_map().size(), 2u);
  // Unlike the transfer of a single cell above, the transfer of the whole engine does take mixes
  // and reactions along.
  EXPECT_NE(all.mix_at(7), nullptr);
  Kestrim other;
  // In this direction a single cell also brings its mix and reaction, which
  // engine_cell_to_storage_bin leaves behind.
  other.storage_bin_cell_to_engine(all, 7);
  EXPECT_TRUE(other.entities.solutions.empty());
  EXPECT_EQ(other.entities.mixes.count(7), 1u);
  EXPECT_EQ(other.entities.reactions.count(7), 1u);
}

TEST(StorageBinTransfers, ACellMovesToAnotherEngineWhole) {
  Kestrim from, to;
  from.entities.solutions.emplace(7, solution_at(7, 12.0));
  from.entities.solutions.emplace(8, solution_at(8, 13.0));
  cxxKinetics kinetics;
  kinetics.n_user = 7;
  kinetics.n_user_end = 9;  // a range: the moved cell is numbered 7 alone
  from.entities.kinetics.emplace(7, kinetics);
  from.entities.mixes.emplace(7, cxxMix());
  from.entities.reactions.emplace(7, cxxReaction());
  to.entities.solutions.emplace(7, solution_at(7, 40.0));  // replaced
  to.entities.solutions.emplace(6, solution_at(6, 41.0));

  from.move_cell_to(to, 7);
  EXPECT_EQ(to.entities.solutions.at(7).tc, 12.0);
  EXPECT_EQ(to.entities.solutions.at(6).tc, 41.0);
  EXPECT_EQ(to.entities.kinetics.at(7).n_user_end, 7);
  // Every entity numbered 7 has left the first engine; the mix and the
  // reaction, which are not part of a cell, go nowhere.
  EXPECT_EQ(from.entities.solutions.count(7), 0u);
  EXPECT_EQ(from.entities.kinetics.count(7), 0u);
  EXPECT_TRUE(from.entities.mixes.empty());
  EXPECT_TRUE(from.entities.reactions.empty());
  EXPECT_TRUE(to.entities.mixes.empty());
  EXPECT_EQ(from.entities.solutions.at(8).tc, 13.0);
  // A cell the engine does not hold changes nothing.
  from.move_cell_to(to, 3);
  // Still numbers 6 and 7: asking for the absent cell 3 neither adds an empty solution nor removes
  // one.
  EXPECT_EQ(to.entities.solutions.size(), 2u);
}

TEST(StorageBinTransfers, TheReactantsInUse) {
  Kestrim engine;
  for (int n : {1, 2, 5}) engine.entities.solutions.emplace(n, solution_at(n, 20.0 + n));
  cxxMix mix;
  mix.fractions[1] = 0.25;
  mix.fractions[2] = 0.75;
  mix.fractions[9] = 0.1;  // no such solution
  engine.entities.mixes.emplace(3, mix);
  engine.entities.reactions.emplace(3, cxxReaction());
  // The entity pointers stay null in all four selections, so the transfer has to find the entities
  // by their numbers.
  engine.use.mix = {true, 3, nullptr};
  engine.use.solution = {true, 5, nullptr};
  engine.use.reaction = {true, 3, nullptr};
  engine.use.kinetics = {true, 3, nullptr};  // selected, but the engine has none
  cxxStorageBin bin;
  engine.engine_used_to_storage_bin(bin);
  EXPECT_NE(bin.mix_at(3), nullptr);
  EXPECT_NE(bin.solution_at(1), nullptr);
  EXPECT_NE(bin.solution_at(2), nullptr);
  EXPECT_EQ(bin.solution_at(5), nullptr);  // the mix takes the solution's place
  // Exactly solutions 1 and 2: fraction 9 names no solution and is skipped without an entry, and 5
  // gives way to the mix.
  EXPECT_EQ(bin.solution_map().size(), 2u);
  EXPECT_NE(bin.reaction_at(3), nullptr);
  EXPECT_TRUE(bin.kinetics_map().empty());

  // Only the flag is cleared; the mix keeps its number 3 and still exists in the engine. The flag
  // alone therefore decides that solution 5 is taken this time.
  engine.use.mix.in_use = false;
  cxxStorageBin solution_only;
  engine.engine_used_to_storage_bin(solution_only);
  EXPECT_EQ(solution_only.solution_map().size(), 1u);
  EXPECT_NE(solution_only.solution_at(5), nullptr);
}

TEST(EngineLists, CopyRangesAndChangeSurfRequests) {
  range_list list;
  // The arguments are source, first and last target. They go into three parallel vectors, so one
  // index describes one request: here source 1 for 2 to 5.
  EXPECT_EQ(Kestrim::range_list_add(list, 1, 2, 5), 1);
  Kestrim::range_list_add(list, 7, 8, 8);
  EXPECT_EQ(list.sources, (std::vector<int>{1, 7}));
  EXPECT_EQ(list.starts, (std::vector<int>{2, 8}));
  EXPECT_EQ(list.ends, (std::vector<int>{5, 8}));
  EXPECT_EQ(Kestrim::range_list_clear(list), 1);
  EXPECT_TRUE(list.sources.empty() && list.starts.empty() && list.ends.empty());

  Kestrim engine;
  ASSERT_EQ(engine.change_surf_requests.size(), 1u);
  // A size already reached leaves the array alone and returns its start.
  const change_surf_request* same = engine.change_surf_grow(1);
  EXPECT_EQ(same, engine.change_surf_requests.data());
  EXPECT_EQ(engine.change_surf_requests.size(), 1u);
  // Growing may reallocate the vector, so the checks below use the newly returned pointer and no
  // longer the earlier one.
  const change_surf_request* grown = engine.change_surf_grow(3);
  ASSERT_EQ(engine.change_surf_requests.size(), 3u);
  EXPECT_EQ(grown[2].cell_no, -99);
  EXPECT_EQ(grown[2].more_follows, 0);
  // The flags chain the requests: entry 1 announces another one, and entry 2, the last, ends the
  // chain with 0.
  EXPECT_EQ(grown[1].more_follows, 1);
}

TEST(InverseRecords, CreateFindDeleteAndOrder) {
  Kestrim engine;
  for (int n : {1, 2, 3}) {
    inverse_record* record = engine.new_inverse();
    record->n_user = n;
    record->description = "model " + std::to_string(n);
    record->solutions = {1, 2};
    record->phases.push_back({});
  }
  EXPECT_EQ(engine.inverse_count, 3);
  int index = -1;
  // The index is the position in the table counted from 0, so number 2 is found at 1.
  ASSERT_NE(engine.find_inverse(2, index), nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(engine.find_inverse(4, index), nullptr);

  // Redefining number 2: the old record goes, the new one comes last.
  engine.find_inverse(2, index);
  // Deletion takes the position, not the user number, which is why the record is looked up again
  // right before.
  EXPECT_EQ(engine.delete_inverse(index), 1);
  inverse_record* again = engine.new_inverse();
  again->n_user = 2;
  EXPECT_EQ(engine.inverse_count, 3);
  // Nothing of the deleted "model 2" may show up in the new record, which starts with empty lists
  // and the default tolerance.
  EXPECT_TRUE(again->description.empty());
  EXPECT_TRUE(again->solutions.empty());
  EXPECT_EQ(again->tolerance, 1e-10);
  // The order by number is now 1, 3, 2: number 3 has moved up into the gap.
  EXPECT_EQ(engine.inverse_table[1].n_user, 3);
  engine.find_inverse(2, index);
  EXPECT_EQ(index, 2);

  inverse_record& first = engine.inverse_table[0];
  EXPECT_EQ(Kestrim::clear_inverse(first), 1);
  EXPECT_TRUE(first.description.empty() && first.solutions.empty() && first.phases.empty());

  // Isotope entries by label ignoring case, then by number.
  std::vector<inverse_entry> entries = {
      {nullptr, nullptr, 34.0, "S", {}}, {nullptr, nullptr, 13.0, "c", {}},
      {nullptr, nullptr, 2.0, "H", {}},  {nullptr, nullptr, 14.0, "C", {}}};
  // The comparison is three-way, while std::sort needs a strict "less than"; testing for below 0
  // gives that, and equal entries yield false.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return Kestrim::compare_inverse_entries(a, b) < 0;
  });
  // The label outranks the number: both carbon entries, 13 and 14, precede H with 2, and "c" and
  // "C" count as the same label.
  EXPECT_EQ(entries[0].number, 13.0);
  EXPECT_EQ(entries[1].number, 14.0);
  EXPECT_EQ(entries[2].number, 2.0);
  EXPECT_EQ(entries[3].number, 34.0);
  inverse_isotope a, b;
  a.elt_name = "c";
  a.isotope_number = 14.0;
  b.elt_name = "C";
  b.isotope_number = 13.0;
  // The names differ only in case, so the numbers decide: 14 is greater than 13.
  EXPECT_GT(Kestrim::compare_inverse_isotopes(a, b), 0);
}

TEST(EngineCleanUp, EmptiesEverythingAndCanRunTwice) {
  test::MiniDatabase db;
  db.full();
  // Without a tidied database the checks for empty tables below would prove little, so a failure
  // ends the test here.
  ASSERT_NO_THROW(db.tidy());
  Kestrim& e = db.engine;
  e.entities.solutions.emplace(1, solution_at(1, 25.0));
  e.new_inverse()->n_user = 1;
  e.tables.rate_table.push_back({e.string_intern("Calcite"), "10 rate = 1", 1, {}});
  int index = -1;
  // The rate was stored as "Calcite"; the lookup ignores case.
  ASSERT_NE(e.find_rate("calcite", index), nullptr);
  e.read.copy_lists[EK_SOLUTION].sources.push_back(1);
  e.aqueous.llnl_temperatures = {25.0};

  e.engine_clean_up();
  EXPECT_TRUE(e.tables.species_table.empty());
  EXPECT_TRUE(e.tables.master_table.empty());
  EXPECT_TRUE(e.tables.element_table.empty());
  EXPECT_TRUE(e.tables.phase_table.empty());
  EXPECT_TRUE(e.tables.species_by_name.empty());
  EXPECT_TRUE(e.entities.solutions.empty());
  EXPECT_TRUE(e.inverse_table.empty());
  EXPECT_EQ(e.inverse_count, 0);
  EXPECT_TRUE(e.tables.rate_table.empty());
  EXPECT_TRUE(e.tables.rate_index_cache.empty());  // cleared with the rates
  EXPECT_TRUE(e.read.copy_lists[EK_SOLUTION].sources.empty());
  EXPECT_TRUE(e.string_pool.empty());
  EXPECT_TRUE(e.aqueous.llnl_temperatures.empty());
  EXPECT_EQ(e.tables.water_species, nullptr);
  // The second run meets empty tables and a null water_species, and has to cope with both.
  EXPECT_NO_THROW(e.engine_clean_up());

  // The engine loads a database again after the reset.
  e.initialise_state();
  // This refills the same engine object, since e refers to db.engine; anything left over from the
  // first load would meet the second one here.
  db.full();
  EXPECT_NO_THROW(db.tidy()) << db.hub.output();
}

}  // namespace
}  // namespace kestrim
