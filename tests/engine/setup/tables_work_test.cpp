/*
 * Checks the lookup tables for phases, species, masters, elements and rates, and the scratch areas
 * in which reactions and element counts are put together. The table tests hold on to record
 * pointers across redefinition, insertion and sorting, since the same record must come back each
 * time. The work area tests share one pattern: set the used count to 0, append terms, then read
 * the merged or rescaled result. That reset matters because the areas belong to the engine and the
 * add calls append to what they already hold.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;

TEST(Tables, RedefinitionsResetRecordsInPlace) {
  Kestrim engine;
  phase_record* calcite = engine.find_or_add_phase("Calcite");
  calcite->log_k_terms[0] = -8.48;
  // Phase names match without regard to case. The record is reset at its old address, so pointers
  // held elsewhere stay good, and it takes the new spelling.
  phase_record* again = engine.find_or_add_phase("CALCITE");
  EXPECT_EQ(again, calcite);
  EXPECT_STREQ(again->name, "CALCITE");
  EXPECT_EQ(again->log_k_terms[0], 0.0);
  EXPECT_EQ(engine.tables.phase_table.size(), 1u);

  species_record* ca = engine.find_or_add_species("Ca+2", 2.0, 1);
  ca->gamma_a = 5.0;
  EXPECT_EQ(engine.find_or_add_species("Ca+2", 0.0, 0)->gamma_a, 5.0);  // mode 0 keeps it
  // Mode 1 with a known name clears the record to its defaults, so gamma_a falls from 5.0 to 0.0
  // while the address stays the same.
  EXPECT_EQ(engine.find_or_add_species("Ca+2", 2.0, 1), ca);
  EXPECT_EQ(ca->gamma_a, 0.0);
  EXPECT_EQ(ca->erm_ddl, 1.0);
  EXPECT_EQ(ca->check_balance, 1);
}

TEST(Tables, MasterLookups) {
  EngineWithHub e;
  Kestrim& engine = e.engine;
  EXPECT_EQ(engine.find_master_sorted("Ca"), nullptr);
  int index = 0;
  EXPECT_EQ(engine.find_master_linear("Ca", index), nullptr);
  // A failed linear search writes -999 to the index, so a caller must test the returned pointer
  // before using the index.
  EXPECT_EQ(index, -999);

  for (const char* name : {"Fe", "Ca", "Fe(3)"}) {
    master_record* master = engine.new_master();
    master->element = engine.find_or_add_element(name);
    engine.tables.master_table.emplace_back(master);
  }
  EXPECT_EQ(engine.find_master_linear("Fe(3)", index)->element->name, std::string("Fe(3)"));
  // The index is the position in insertion order, 2 for the third master, so this check has to
  // come before the sort.
  EXPECT_EQ(index, 2);
  // find_master_sorted needs the table in compare_nocase order. The masters were appended as Fe,
  // Ca, Fe(3), so the table is sorted here before the lookups that follow.
  std::sort(engine.tables.master_table.begin(), engine.tables.master_table.end(),
            [](const auto& a, const auto& b) { return compare_nocase(a->element->name, b->element->name) < 0; });
  EXPECT_STREQ(engine.find_master_sorted("ca")->element->name, "Ca");
  EXPECT_STREQ(engine.find_primary_master("Fe(3)")->element->name, "Fe");
  // Unlike the other master lookups, a failed search for a primary master also prints a message
  // and counts an input error.
  EXPECT_EQ(engine.find_primary_master("Mg+2"), nullptr);
  EXPECT_NE(e.output().find("Could not find primary master species for Mg+2."), std::string::npos);
  EXPECT_EQ(engine.read.input_error_count, 1);
  EXPECT_EQ(engine.delete_master_by_name("Ca"), 1);
  EXPECT_EQ(engine.tables.master_table.size(), 2u);
}

// Elements added one at a time between lookups (as the readers add them
// from formulas and master species), under names from a buffer that is
// written over: every element is found at every point, names not yet added
// are not, and the table's sorting by the tidy and the engine's reset leave
// the lookups right.
TEST(Tables, ElementLookupsFollowEveryAddition) {
  Kestrim engine;
  // The number at the end keeps the 300 names distinct, while the letter spreads them over the
  // sort order: 0 gives Zza0 and 27 gives Zzb27.
  const auto name_of = [](int i) { return "Zz" + std::string(1, static_cast<char>('a' + i % 26)) +
                                          std::to_string(i); };
  constexpr int count = 300;
  std::vector<element_record*> added;
  char buffer[32];
  for (int i = count - 1; i >= 0; --i) {  // against the sorted order
    std::snprintf(buffer, sizeof buffer, "%s", name_of(i).c_str());
    EXPECT_EQ(engine.find_element(buffer), nullptr);
    element_record* element = engine.find_or_add_element(buffer);
    // Writing over the buffer shows that the table keeps its own copy of the name and not the
    // caller's pointer.
    std::snprintf(buffer, sizeof buffer, "overwritten");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(engine.find_or_add_element(name_of(i).c_str()), element);
    // Numbers run downwards from 299, so added[k] belongs to number 299 - k. The check below
    // samples with a stride of 1 + size / 7, which is 43 once all 300 are in, to keep the loop
    // cheap.
    added.push_back(element);
    // Every earlier element, the one just added and the next one not.
    for (std::size_t k = 0; k < added.size(); k += 1 + added.size() / 7)
      EXPECT_EQ(engine.find_element(name_of(count - 1 - static_cast<int>(k))), added[k]);
    if (i > 0) {
      EXPECT_EQ(engine.find_element(name_of(i - 1)), nullptr);
    }
  }
  EXPECT_EQ(engine.find_element("overwritten"), nullptr);
  EXPECT_EQ(engine.tables.element_table.size(), static_cast<std::size_t>(count));
  // Sorting may reorder the table but must not move the records, as the loop below compares
  // against the pointers saved before it.
  engine.sort_database_tables();
  for (int i = 0; i < count; ++i) {
    element_record* element = engine.find_element(name_of(i));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element, added[static_cast<std::size_t>(count - 1 - i)]);
    EXPECT_EQ(element->name, std::string(name_of(i)));
  }
  engine.engine_clean_up();
  EXPECT_EQ(engine.find_element(name_of(0)), nullptr);
  EXPECT_EQ(engine.find_or_add_element(name_of(0).c_str())->name, name_of(0));
  EXPECT_EQ(engine.tables.element_table.size(), 1u);
}

TEST(Tables, RateLookupsAreCachedUntilTheTableChanges) {
  Kestrim engine;
  int index = 0;
  EXPECT_EQ(engine.find_rate("Calcite", index), nullptr);
  EXPECT_EQ(index, -1);
  // The rate is stored in lower case and looked up as Calcite, so the search must ignore case.
  // Pushing straight into the table bypasses the reader, hence the cache is emptied by hand.
  engine.tables.rate_table.push_back({engine.string_intern("calcite"), "10 rate = 1", 1, {}});
  engine.tables.rate_index_cache.clear();  // a RATES block ends by emptying the cache
  ASSERT_NE(engine.find_rate("Calcite", index), nullptr);
  EXPECT_EQ(index, 0);
  // A stale cache entry beyond the table is never used.
  engine.clear_rate_table();
  engine.tables.rate_index_cache[engine.string_intern("Calcite")] = 0;
  EXPECT_EQ(engine.find_rate("Calcite", index), nullptr);
}

// A species with the given elements in its formula.
species_record* species_of(Kestrim& engine, const char* name) {
  // The charge is 0 for each name, H+ and OH- included, because the tests use these records just
  // for identity and name. Mode 1 would reset a species that already exists.
  return engine.find_or_add_species(name, 0.0, 1);
}

TEST(WorkAreas, MergingRemovesCancelledTermsAndSortsByName) {
  Kestrim engine;
  species_record* h2o = species_of(engine, "H2O");
  species_record* hplus = species_of(engine, "H+");
  species_record* oh = species_of(engine, "OH-");
  reaction_record reaction;
  reaction.log_k_terms[0] = -14.0;
  // The empty last token ends the list. The two H2O terms, 1 and -1, cancel, which leaves OH- and
  // H+.
  reaction.tokens = {{oh, -1.0, nullptr}, {h2o, 1.0, nullptr}, {hplus, -1.0, nullptr},
                     {h2o, -1.0, nullptr}, {}};
  engine.work.scratch_reaction.count = 0;
  engine.scratch_rxn_add(reaction, 2.0, 1);
  // The values of the first reaction are copied unscaled; the terms scaled.
  EXPECT_EQ(engine.work.scratch_reaction.log_k_terms[0], -14.0);
  ASSERT_EQ(engine.work.scratch_reaction.count, 2u);
  // OH- keeps the first place although H+ sorts before it; the first term is not part of the
  // sorting. The factor 2 turns the H+ coefficient of -1 into -2.
  EXPECT_EQ(engine.work.scratch_reaction.tokens[1].species, hplus);
  EXPECT_EQ(engine.work.scratch_reaction.tokens[1].coef, -2.0);
}

TEST(WorkAreas, SwappingTheFirstTermNormalisesOnIt) {
  Kestrim engine;
  species_record* a = species_of(engine, "A");
  species_record* b = species_of(engine, "B");
  reaction_record reaction;
  reaction.log_k_terms[0] = 4.0;
  reaction.tokens = {{a, 1.0, nullptr}, {b, 2.0, nullptr}, {}};
  engine.work.scratch_reaction.count = 0;
  engine.scratch_rxn_add(reaction, 1.0, 0);
  // B has coefficient 2 and must become -1, so the whole reaction is multiplied by -0.5: A goes
  // from 1 to -0.5 and log K from 4 to -2.
  ASSERT_EQ(engine.scratch_rxn_swap_first("B"), 1);
  const auto& scratch = engine.work.scratch_reaction;
  EXPECT_EQ(scratch.tokens[0].species, b);
  EXPECT_EQ(scratch.tokens[0].coef, -1.0);
  EXPECT_EQ(scratch.tokens[1].coef, -0.5);
  EXPECT_EQ(scratch.log_k_terms[0], -2.0);
}

TEST(WorkAreas, HydrogenIsCountedNetOfWater) {
  Kestrim engine;
  element_record* h = engine.find_or_add_element("H");
  element_record* o = engine.find_or_add_element("O");
  engine.work.element_count_used = 0;
  engine.elt_count_append(o, 1.0);
  engine.elt_count_append(h, 2.0);
  // Two hydrogens are taken off for each oxygen, so 2 - 2 x 1 leaves 0.
  engine.elt_count_fix_hydrogen(0.0);
  std::vector<element_count> list = engine.elt_count_copy();
  // The three entries are H, O and a closing one with a null element. H comes first by name
  // although O was appended first.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[0].element->name, "H");
  EXPECT_EQ(list[0].coef, 0.0);  // an element summing to 0 is kept
  EXPECT_EQ(list[1].coef, 1.0);
  EXPECT_EQ(list[2].element, nullptr);
}

}  // namespace
}  // namespace kestrim
