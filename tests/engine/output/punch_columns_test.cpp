/*
 * Builds the columns of SELECTED_OUTPUT definitions read from keyword text and checks two results
 * of build_punch_columns: the heading line in each file and the link from a listed name to its
 * engine record. Each test feeds text to a PunchEngine, whose hub keeps the files as strings, then
 * makes the call itself. No database is loaded, so a master, species or phase that a test wants
 * linked has to be added by hand before that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/text_utils.h"
#include "engine/output/punch_hub.h"

namespace kestrim {
namespace {

using test::heading_line;
using test::PunchEngine;

// The record gets nothing but its element, whose name the later link check compares. The move
// hands ownership to master_table, so the local pointer is empty afterwards.
void add_master(Kestrim& engine, const char* name) {
  std::unique_ptr<master_record> master(engine.new_master());
  master->element = engine.find_or_add_element(name);
  engine.tables.master_table.push_back(std::move(master));
}

void add_phase(Kestrim& engine, const char* name) {
  engine.find_or_add_phase(name);
  // Sorting after each addition keeps the table in name order whatever the order of the calls.
  // Case matters here: ignoring it, Calcite precedes CO2(g), while a plain byte comparison would
  // put the capital O before the small a.
  std::sort(engine.tables.phase_table.begin(), engine.tables.phase_table.end(),
            [](const auto& a, const auto& b) { return compare_nocase(a->name, b->name) < 0; });
}

TEST(PunchColumns, DefaultColumnsAndTheirWidths) {
  PunchEngine e;
  // A definition without number is 1 and, without options, has the eight default columns.
  // Definition 2 names two columns and gets just those, in fields of 20 characters instead of 12.
  e.read("SELECTED_OUTPUT\nSELECTED_OUTPUT 2\n -high_precision\n -sim\n -pH\nEND\n");
  e.engine.build_punch_columns();
  EXPECT_EQ(e.file(1), heading_line({"sim", "state", "soln", "dist_x", "time", "step", "pH", "pe"}));
  EXPECT_EQ(e.file(2), heading_line({"sim", "pH"}, 20));
}

TEST(PunchColumns, EveryListInItsOrderWithUserPunchHeadings) {
  PunchEngine e;
  add_master(e.engine, "Ca");
  add_master(e.engine, "Fe(3)");
  e.engine.find_or_add_species("Ca+2", 2.0, 0);
  add_phase(e.engine, "Calcite");
  add_phase(e.engine, "CO2(g)");
  e.read(
      "SELECTED_OUTPUT 3\n"
      " -totals Fe(+3) Ca Xx\n"
      " -molalities Ca+2 Zz-\n"
      " -activities Ca+2\n"
      " -equilibrium_phases Calcite\n"
      " -si Calcite Dolomite\n"
      " -gases CO2(g) O2(g)\n"
      " -kinetics Pyrite\n"
      " -solid_solutions Comp\n"
      " -calculate_values Ratio Defined\n"
      " -state true\n"
      "USER_PUNCH 3\n -headings A B\n 10 PUNCH 1, 2\n"
      "CALCULATE_VALUES\nDefined\n -start\n 10 SAVE 1\n -end\n"
      "END\n");
  ASSERT_EQ(e.engine.read.input_error_count, 0) << e.output();
  e.engine.build_punch_columns();

  // The order of the columns is fixed: -state is the last option read, yet it comes first.
  // Equilibrium phases and kinetic reactants take two columns per name, and -gases puts three of
  // its own before the gas names. Unknown names such as Xx keep their column.
  EXPECT_EQ(e.file(3), heading_line({"state", "Fe(+3)", "Ca", "Xx", "m_Ca+2", "m_Zz-", "la_Ca+2",
                                     "Calcite", "d_Calcite", "si_Calcite", "si_Dolomite",
                                     "pressure", "total mol", "volume", "g_CO2(g)", "g_O2(g)",
                                     "k_Pyrite", "dk_Pyrite", "s_Comp", "V_Ratio", "V_Defined", "A",
                                     "B"}));

  const SelectedOutput& definition = e.engine.selected_output_map.at(3);
  // Asserted because the next check reads through the pointer. The input's Fe(+3) has to find the
  // master stored as Fe(3), although its heading keeps the input's spelling.
  ASSERT_NE(definition.totals[0].record, nullptr);
  EXPECT_STREQ(definition.totals[0].record->element->name, "Fe(3)");
  EXPECT_NE(definition.totals[1].record, nullptr);
  EXPECT_EQ(definition.totals[2].record, nullptr);
  EXPECT_NE(definition.molalities[0].record, nullptr);
  EXPECT_EQ(definition.molalities[1].record, nullptr);
  EXPECT_NE(definition.pure_phases[0].record, nullptr);
  EXPECT_EQ(definition.saturation_indices[1].record, nullptr);
  EXPECT_NE(definition.gases[0].record, nullptr);

  for (const char* warning :
       {"WARNING: Did not find master species, Xx.", "WARNING: Did not find species, Zz-.",
        "WARNING: Did not find phase, Dolomite.", "WARNING: Did not find phase, O2(g).",
        "WARNING: Did not find calculate_values definition for Ratio in -calculate_values of "
        "SELECTED_OUTPUT.\nRatio must be defined in CALCULATE_VALUES data block."})
    EXPECT_NE(e.hub.error.str().find(warning), std::string::npos) << warning;
  EXPECT_EQ(e.hub.error.str().find("definition for Defined"), std::string::npos)
      << "a defined value is not reported missing";
  EXPECT_EQ(e.engine.read.input_error_count, 0) << "missing names are only warned about";
}

TEST(PunchColumns, UserPunchHeadingsOnlyWithTheSameNumberAndTheSwitchOn) {
  PunchEngine e;
  // Definition 1 has a partner and the switch at its default, 2 switches its partner off, and 4
  // has none. USER_PUNCH 3 has no definition to join, so its heading appears nowhere.
  e.read(
      "SELECTED_OUTPUT 1\n -reset false\n -totals Na\n"
      "SELECTED_OUTPUT 2\n -totals Na\n -user_punch false\n"
      "SELECTED_OUTPUT 4\n -totals Na\n"
      "USER_PUNCH 1\n -headings one\n"
      "USER_PUNCH 2\n -headings two\n"
      "USER_PUNCH 3\n -headings three\n"
      "END\n");
  e.engine.build_punch_columns();
  EXPECT_EQ(e.file(1), heading_line({"Na", "one"}));
  EXPECT_EQ(e.file(2), heading_line({"Na"}));
  EXPECT_EQ(e.file(4), heading_line({"Na"}));
}

TEST(PunchColumns, HeadingsAreWrittenOnceButLinksAreRefreshedEachTime) {
  PunchEngine e;
  e.read("PRINT\n -selected_output false\nSELECTED_OUTPUT 2\n -si Gypsum\nEND\n");
  e.engine.build_punch_columns();
  const std::string first = heading_line({"si_Gypsum"});
  EXPECT_EQ(e.file(2), first) << "headings are written even while rows are switched off";
  EXPECT_EQ(e.engine.print.selected_output, 0);
  EXPECT_FALSE(e.hub.get_punch_on());
  EXPECT_EQ(e.engine.current_selected_output, nullptr);
  EXPECT_EQ(e.engine.current_user_punch, nullptr);
  EXPECT_EQ(e.hub.get_punch_stream(), nullptr);
  EXPECT_EQ(e.engine.selected_output_map.at(2).saturation_indices[0].record, nullptr);

  add_phase(e.engine, "Gypsum");
  // Gypsum was unknown at the first call and is in the phase table now, so this call fills the
  // null link while the file's text stays as it was.
  e.engine.build_punch_columns();
  EXPECT_EQ(e.file(2), first);
  EXPECT_NE(e.engine.selected_output_map.at(2).saturation_indices[0].record, nullptr);
}

}  // namespace
}  // namespace kestrim
