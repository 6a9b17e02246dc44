/*
 * Tests of one engine object at a time: its tracked heap, text buffer, interned names, growing
 * arrays, messages, default state and entity numbering. Each test builds its own engine, so the
 * tests share no state, but the steps inside one build on each other, since counters, limits and
 * list contents carry over. Tests that look at printed text use EngineWithHub and search its
 * output(); the others use a bare Kestrim and read its fields. The heap test walks the block list
 * from heap_head through one helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "engine/base/keywords.h"
#include "engine/engine_test_support.h"

namespace kestrim {
namespace {

using test::EngineWithHub;

// The list of live blocks from the newest to the oldest, checking the links
// in both directions.
std::vector<tracked_block*> heap_list(const Kestrim& engine) {
  std::vector<tracked_block*> list;
  const tracked_block* newer = nullptr;
  for (tracked_block* b = engine.heap_head; b != nullptr; b = b->older) {
    // The first pass compares with null, so the head must have no newer neighbour; after that each
    // block must point back at the one just visited.
    EXPECT_EQ(b->newer, newer);
    list.push_back(b);
    newer = b;
  }
  return list;
}

TEST(TrackedHeap, BlocksAreUnlinkedAndMovedWithoutLosingTheirNeighbours) {
  Kestrim engine;
  std::size_t base = heap_list(engine).size();  // the format buffer
  void* a = engine.engine_malloc(8);
  void* b = engine.engine_malloc(8);
  void* c = engine.engine_malloc(8);
  void* d = engine.engine_malloc(8);
  ASSERT_EQ(heap_list(engine).size(), base + 4);

  engine.engine_free(d);  // the newest: the next older becomes the head
  EXPECT_EQ(heap_list(engine).size(), base + 3);
  engine.engine_free(b);  // a middle block: its neighbours are linked
  EXPECT_EQ(heap_list(engine).size(), base + 2);

  // Eight bytes take in the terminating null, so the string comparison after the move is valid.
  std::memcpy(a, "abcdefg", 8);
  void* moved = engine.engine_realloc(a, 1 << 20);  // an older block grows
  EXPECT_STREQ(static_cast<char*>(moved), "abcdefg");
  auto list = heap_list(engine);
  ASSERT_EQ(list.size(), base + 2);
  // A caller's pointer lies just past the tracked_block header, so header address plus header size
  // gives back what engine_malloc returned. The list is now c, the grown block, then the blocks
  // from construction.
  EXPECT_EQ(reinterpret_cast<char*>(list[0]) + sizeof(tracked_block), c);  // head unchanged
  // block_size counts the header as well as the 1048576 bytes asked for.
  EXPECT_EQ(list[1]->block_size, (1u << 20) + sizeof(tracked_block));

  engine.engine_free(nullptr);
  auto* zeros = static_cast<unsigned char*>(engine.engine_calloc(3, 8));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(zeros[i], 0);
  void* fresh = engine.engine_realloc(nullptr, 16);  // a null pointer allocates
  EXPECT_EQ(reinterpret_cast<char*>(engine.heap_head) + sizeof(tracked_block), fresh);

  engine.free_all_tracked();
  EXPECT_EQ(engine.heap_head, nullptr);
  // The blocks made at construction are gone too, so this one is alone in the list and base no
  // longer applies.
  engine.engine_malloc(4);
  EXPECT_EQ(heap_list(engine).size(), 1u);
  EXPECT_EQ(engine.heap_head->older, nullptr);
}

TEST(EngineText, FormatBufferGrowsOnlyWhenATextDoesNotFit) {
  Kestrim engine;
  ASSERT_EQ(engine.messages.format_capacity, 256u);
  // With its terminating null this text takes exactly 256 bytes and still fits; the one of 256
  // characters needs 257, and the capacity doubles to 512.
  std::string fits(255, 'x');
  EXPECT_EQ(std::string(engine.format_string("%s", fits.c_str())), fits);
  EXPECT_EQ(engine.messages.format_capacity, 256u);
  std::string longer(256, 'y');
  EXPECT_EQ(std::string(engine.format_string("%s", longer.c_str())), longer);
  EXPECT_EQ(engine.messages.format_capacity, 512u);
  EXPECT_STREQ(engine.format_string("%s", ""), "");
}

TEST(EngineText, InternedNamesCompareByPointer) {
  Kestrim engine;
  const char* ca = engine.string_intern("Ca");
  // Interning goes by content and is case-sensitive: equal text from another buffer gives the same
  // pointer, and null stays null.
  EXPECT_EQ(engine.string_intern(std::string("Ca")), ca);
  EXPECT_NE(engine.string_intern("ca"), ca);
  EXPECT_EQ(engine.string_intern(static_cast<const char*>(nullptr)), nullptr);
}

TEST(EngineText, SpaceGrowsGeometricallyThenLinearly) {
  Kestrim engine;
  int capacity = 4;
  void* array = engine.space(nullptr, -1, capacity, sizeof(double));
  // Growth comes one element early: index 3 is still inside a capacity of 4, yet the capacity
  // doubles to 8. It is updated in place through the argument.
  array = engine.space(array, 3, capacity, sizeof(double));
  EXPECT_EQ(capacity, 8);
  // Setting the capacity by hand reaches the linear range without filling the array: 1500 becomes
  // 2500, where doubling would give 3000.
  capacity = 1500;
  array = engine.space(array, 1499, capacity, sizeof(double));
  EXPECT_EQ(capacity, 2500);
  EXPECT_EQ(Kestrim::pow10_bounded(-41), 0.0);
  // The fraction of the exponent is dropped: 3.5 gives 1000, not about 3162.
  EXPECT_EQ(Kestrim::pow10_bounded(3.5), 1000.0);
}

TEST(EngineMessages, WarningsAreLimitedAndSuppressedInTransport) {
  EngineWithHub e;
  e.engine.print.warning_limit = 0;
  e.engine.report_warning("one");
  // A limit of 0 silences the text, but the warning is still counted.
  EXPECT_EQ(e.engine.read.warning_count, 1);
  EXPECT_EQ(e.output().find("WARNING"), std::string::npos);

  e.engine.print.warning_limit = -1;
  e.engine.report_warning("two");
  EXPECT_NE(e.output().find("WARNING: two"), std::string::npos);

  e.engine.run.run_state = RS_TRANSPORT;
  e.engine.transport.warnings = 0;
  e.engine.report_warning("three");
  // Only "one" and "two" were counted; with transport.warnings at 0 during a transport run,
  // "three" leaves the count alone.
  EXPECT_EQ(e.engine.read.warning_count, 2);
}

TEST(EngineMessages, TheFirstErrorCountsOneAndAStopThrows) {
  EngineWithHub e;
  e.engine.report_error("first");
  EXPECT_EQ(e.engine.read.input_error_count, 1);
  e.engine.report_error("second");
  // The count stays at 1 after a second error, so it tells that input failed, not how often.
  EXPECT_EQ(e.engine.read.input_error_count, 1);
  EXPECT_NE(e.output().find("ERROR: first\n"), std::string::npos);
  EXPECT_THROW(e.engine.report_error_and_stop("fatal"), KestrimStop);
}

TEST(EngineState, ResetRestoresEveryDefault) {
  Kestrim engine;
  engine.knobs.iterations = 7;
  engine.knobs.convergence_tolerance = 1e-3;
  engine.print.warning_limit = 3;
  engine.print.species = 0;
  engine.transport.cells = 40;
  // The same object is cleaned up and then initialised again, so the values changed above would
  // show if a default were not restored.
  engine.engine_clean_up();
  engine.initialise_state();
  EXPECT_EQ(engine.knobs.iterations, 100);
  EXPECT_EQ(engine.knobs.convergence_tolerance, 1e-8);
  EXPECT_EQ(engine.print.warning_limit, 100);
  EXPECT_EQ(engine.print.species, 1);
  EXPECT_EQ(engine.transport.cells, 1);
  // NaN compares unequal even to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(engine.logk.log_k_temperature));
  EXPECT_EQ(engine.read.keyword_counts.size(), 76u);
  EXPECT_EQ(engine.read.save[SAVE_SOLUTION].n_user, -1);
}

TEST(EngineState, StartAndEndOfARun) {
  EngineWithHub e;
  EXPECT_EQ(e.engine.run_engine_initialise(), 0);
  named_logk_record* constant = e.engine.find_named_logk("XconstantX");
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->log_k_terms[0], 1.0);
  EXPECT_EQ(e.engine.change_surf_requests.size(), 2u);
  EXPECT_EQ(e.engine.report_run_end(), 0);
  EXPECT_NE(e.output().find("End of Run after "), std::string::npos);
  e.engine.print.headings = 0;
  e.engine.print_message_heading("Hidden", 1);
  EXPECT_EQ(e.output().find("Hidden"), std::string::npos);
}

TEST(EngineState, NextFreeNumberLooksAtTheKeywordsMap) {
  Kestrim engine;
  EXPECT_EQ(engine.next_free_number(KEY_SOLUTION), 0);
  // Indexing the map inserts a default solution under that number, which is all the numbering
  // looks at.
  engine.entities.solutions[-2];
  EXPECT_EQ(engine.next_free_number(KEY_SOLUTION), -1);
  engine.entities.solutions[1];
  engine.entities.solutions[5];
  // The result is one above the highest number, and gaps are not filled: -2, 1 and 5 give 6, and
  // -2 alone gave -1.
  EXPECT_EQ(engine.next_free_number(KEY_SOLUTION), 6);
  EXPECT_EQ(engine.next_free_number(KEY_USE), -999);
}

}  // namespace
}  // namespace kestrim
