// Rows of selected output written from a result set by hand: the headings
// and formats of every column kind, the values for items that are absent or
// not in the model, and the same values in the file and in the instance's
// table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/output/hand_water.h"
#include "engine/output/punch_hub.h"

namespace kestrim {
namespace {

using test::heading_line;

// A row of a file as the Part's formats write it: each value already
// formatted, each followed by a tab.
std::string row(const std::vector<std::string>& fields) {
  // Nothing is padded here, unlike in heading_line. A caller has to type the leading blanks into
  // each number, 12 characters in all, or 20 for a high-precision definition.
  std::string line;
  for (const std::string& field : fields) line += field + "\t";
  return line + "\n";
}

// The tests share one sequence: read the definitions with w.run, attach a string stream with
// open_file, set the results by hand, then call write_selected_output_rows. Expected rows are
// compared in the file's text and through w.cell, which takes the definition's number, the table
// row and the column.
class SelectedOutputRows : public ::testing::Test {
 protected:
  // After a batch-reaction step 3 of simulation 2 on solution 1 of the
  // hand-made water.
  void set_reaction_step() {
    w.set_nacl_water();
    w.e.run.run_state = RS_REACTION;
    w.e.run.simulation = 2;
    w.e.run.reaction_step = 3;
    // The soln column takes its 1 from this number, as long as no mix is in use.
    w.e.use.solution.in_use = true;
    w.e.use.solution.n_user = 1;
  }

  test::HandWater w;
};

TEST_F(SelectedOutputRows, DefaultColumnsInFileAndTable) {
  w.run("SELECTED_OUTPUT 1\nEND\n");
  std::ostringstream& file = w.open_file(1);
  set_reaction_step();
  w.e.write_selected_output_rows();

  // The hand-made water supplies pH and pe. The distance has no meaning in a batch reaction and is
  // written as -99, while the time is 0 because no kinetics are in use.
  EXPECT_EQ(file.str(),
            heading_line({"sim", "state", "soln", "dist_x", "time", "step", "pH", "pe"}) +
                row({"           2", "       react", "           1", "         -99",
                     "           0", "           3", "           7", "           4"}));

  // Row 0 of the table holds the headings, so the first result is in row 1.
  const char* headings[] = {"sim", "state", "soln", "dist_x", "time", "step", "pH", "pe"};
  for (int column = 0; column < 8; ++column)
    EXPECT_EQ(w.cell(1, 0, column).text, headings[column]);
  EXPECT_EQ(w.cell(1, 1, 0).type, VarLong);
  EXPECT_EQ(w.cell(1, 1, 0).number, 2.0);
  EXPECT_EQ(w.cell(1, 1, 1).text, "react");
  // The distance is a floating-point cell although the file shows it as a bare -99; the simulation
  // number above is an integer cell.
  EXPECT_EQ(w.cell(1, 1, 3).type, VarDouble);
  EXPECT_EQ(w.cell(1, 1, 3).number, -99.0);
  EXPECT_NEAR(w.cell(1, 1, 6).number, 7.0, 1e-12);
  EXPECT_NEAR(w.cell(1, 1, 7).number, 4.0, 1e-12);
  // Once the rows are written, no definition is left as the current one and no punch stream stays
  // selected.
  EXPECT_EQ(w.e.current_selected_output, nullptr);
  EXPECT_EQ(w.instance.get_punch_stream(), nullptr);
}

TEST_F(SelectedOutputRows, CalculatedValueColumns) {
  calculate_value* value = w.e.store_calculate_value("Ratio", 1);
  // The column's value comes from running this program: SAVE hands back 2 * 3 = 6.
  value->program_text = "10 SAVE 2 * 3";
  w.run("SELECTED_OUTPUT 4\n -calculate_values Ratio\nEND\n");
  w.open_file(4);
  set_reaction_step();
  w.e.write_selected_output_rows();
  // The column is searched by its heading, so the test does not depend on how many columns stand
  // before it. The limit of 20 ends the search if the heading is missing, and the assertion after
  // it then fails.
  int column = 0;
  while (column < 20 && w.cell(4, 0, column).text != "V_Ratio") ++column;
  ASSERT_LT(column, 20);
  EXPECT_EQ(w.cell(4, 1, column).number, 6.0);
  // Writing the row evaluated the value and left it marked as calculated.
  EXPECT_EQ(w.e.values_of(*value).is_calculated, 1);
}

TEST_F(SelectedOutputRows, ListColumnsAndAbsentItems) {
  w.run(
      "SELECTED_OUTPUT 2\n"
      " -reaction\n -temperature\n -alkalinity\n -ionic_strength\n -water\n"
      " -charge_balance\n -percent_error\n"
      " -totals Na Cl Xx\n"
      " -molalities Na+ CO3-2 Zz-\n"
      " -activities Na+ H2O CO3-2\n"
      " -si Halite Calcite\n"
      " -kinetic_reactants Pyrite\n"
      " -solid_solutions Comp\n"
      "END\n");
  std::ostringstream& file = w.open_file(2);
  // Halite has to be in the model to get a real saturation index; Calcite is not put there and
  // shows what is written otherwise.
  w.set_phase_in_model("Halite");
  set_reaction_step();
  w.e.write_selected_output_rows();

  const std::vector<std::string> file_headings = {
      "reaction", "temp", "Alk", "mu", "mass_H2O", "charge", "pct_err", "Na", "Cl", "Xx",
      "m_Na+", "m_CO3-2", "m_Zz-", "la_Na+", "la_H2O", "la_CO3-2", "si_Halite",
      "si_Calcite", "k_Pyrite", "dk_Pyrite", "s_Comp"};
  // Absent items have a fixed value per kind: 0 for totals, molalities, kinetic reactants and
  // solid solutions, and -999.999 for log activities and saturation indices. With four decimals in
  // exponent form that last number rounds to -1.0000e+03 in la_CO3-2, while si_Calcite still shows
  // -999.9990.
  EXPECT_EQ(file.str(),
            heading_line(file_headings) +
                row({"         -99", "      25.000", "       1e-07", "       0.001",
                     "           1", "       2e-12", "       1e-07", "  1.0000e-03",
                     "  1.0000e-03", "  0.0000e+00", "  1.0000e-03", "  0.0000e+00",
                     "  0.0000e+00", " -3.0155e+00", " -1.5640e-05", " -1.0000e+03",
                     "     -7.6072", "   -999.9990", "  0.0000e+00",
                     "  0.0000e+00", "  0.0000e+00"}));

  // The table keeps the row headings, which name the units.
  const std::vector<std::string> row_headings = {
      "reaction", "temp(C)", "Alk(eq/kgw)", "mu", "mass_H2O", "charge(eq)", "pct_err",
      "Na(mol/kgw)", "Cl(mol/kgw)", "Xx(mol/kgw)", "m_Na+(mol/kgw)", "m_CO3-2(mol/kgw)",
      "m_Zz-(mol/kgw)", "la_Na+", "la_H2O", "la_CO3-2", "si_Halite", "si_Calcite",
      "k_Pyrite", "dk_Pyrite", "s_Comp"};
  for (std::size_t column = 0; column < row_headings.size(); ++column)
    EXPECT_EQ(w.cell(2, 0, static_cast<int>(column)).text, row_headings[column]);
  EXPECT_EQ(w.cell(2, 1, 0).type, VarLong);  // the reaction column without a REACTION
  EXPECT_EQ(w.cell(2, 1, 0).number, -99.0);
  EXPECT_NEAR(w.cell(2, 1, 13).number, -3.0155, 1e-12);
  // The index is the sum of the two ions' log activities less 1.576, which gives -7.6072, the
  // number in the file.
  EXPECT_NEAR(w.cell(2, 1, 16).number, -3.0155 - 3.0157 - 1.576, 1e-12);
  EXPECT_EQ(w.cell(2, 1, 17).number, -999.999);
  // The table keeps the unrounded value for the ion that the file shows as -1.0000e+03.
  EXPECT_EQ(w.cell(2, 1, 15).number, -999.999);
}

TEST_F(SelectedOutputRows, HighPrecisionWidens) {
  w.run("SELECTED_OUTPUT 3\n -high_precision true\n -sim\n -pH\n -temperature\n -totals Na\nEND\n");
  std::ostringstream& file = w.open_file(3);
  set_reaction_step();
  w.e.write_selected_output_rows();
  // Fields grow to 20 characters and real numbers to twelve decimals. The simulation number is an
  // integer and gains nothing but blanks. In the default width pH is written plainly as 7; here it
  // takes the exponent form.
  EXPECT_EQ(file.str(), heading_line({"sim", "pH", "temp", "Na"}, 20) +
                            row({"                   2", "  7.000000000000e+00",
                                 "  2.500000000000e+01", "  1.000000000000e-03"}));
}

TEST_F(SelectedOutputRows, RowEndsAndDefinitions) {
  w.run(
      "SELECTED_OUTPUT 1\n -new_line false\n"
      "SELECTED_OUTPUT 2\n -step\n"
      "SELECTED_OUTPUT 4\n -step\n -active false\n"
      "END\n");
  // Definition 1 keeps its default columns, because -new_line names no column; definition 2 names
  // -step and has that column alone. Definition 4 gets no file, as it is inactive.
  std::ostringstream& first = w.open_file(1);
  std::ostringstream& second = w.open_file(2);
  set_reaction_step();
  w.e.write_selected_output_rows();
  w.e.run.reaction_step = 4;
  w.e.write_selected_output_rows();

  // Without line ends the rows of definition 1 continue one line; the table
  // still has one row per result.
  auto values = [](const char* step) {
    // The text of one full default row in which only the step varies; it has tabs but no line end.
    return std::string("           2\t       react\t           1\t         -99\t") +
           "           0\t           " + step + "\t           7\t           4\t";
  };
  // The heading line still ends with a line break of its own, so the comparison starts behind the
  // first one. Both rows must follow as one piece.
  EXPECT_EQ(first.str().substr(first.str().find('\n') + 1), values("3") + values("4"));
  EXPECT_EQ(w.cell(1, 2, 5).number, 4.0);
  EXPECT_EQ(second.str(), heading_line({"step"}) + row({"           3"}) + row({"           4"}));
  EXPECT_EQ(w.cell(2, 2, 0).number, 4.0);
  EXPECT_EQ(w.cell(4, 1, 0).type, VarError);  // the inactive definition wrote nothing

  // Switched off by PRINT: no definition writes.
  w.e.print.selected_output = 0;
  w.e.write_selected_output_rows();
  // Two results are in the table already, so a third would have gone to row 3. The error type
  // shows that this cell was not filled.
  EXPECT_EQ(w.cell(2, 3, 0).type, VarError);
}

TEST_F(SelectedOutputRows, IdentifiersFollowTheRunState) {
  w.run("SELECTED_OUTPUT 5\n -state\n -soln\n -time\nEND\n");
  w.open_file(5);
  w.set_nacl_water();
  // The run state, whether a mix is in use, and the two identifiers expected in the row.
  struct Case {
    int state;
    bool mix;
    const char* name;
    int soln;
  } cases[] = {{RS_START, false, "init", 1},      {RS_INITIAL_SOLUTION, false, "i_soln", 1},
               {RS_INITIAL_EXCHANGE, false, "i_exch", 1}, {RS_REACTION, true, "react", 7},
               {RS_INVERSE, false, "inverse", 1}};
  w.e.use.solution.n_user = 1;
  w.e.use.mix.n_user = 7;
  // The three numbers differ so that the row shows which was taken: 1 from the solution without a
  // mix, 7 from the mix's own number when one is in use, and not this -2.
  w.e.use.mix_in_use_n_user = -2;
  int table_row = 0;
  for (const Case& c : cases) {
    w.e.run.run_state = c.state;
    w.e.use.mix.in_use = c.mix;
    w.e.write_selected_output_rows();
    // Each call adds one row below the headings, so the first case is found in row 1.
    ++table_row;
    EXPECT_EQ(w.cell(5, table_row, 0).text, c.name);
    EXPECT_EQ(w.cell(5, table_row, 1).number, c.soln) << c.name;
    // A time exists in the batch reaction, where it is 0 without kinetics; the other states in
    // this list write -99.
    EXPECT_EQ(w.cell(5, table_row, 2).number, c.state == RS_REACTION ? 0.0 : -99.0) << c.name;
  }
}

TEST_F(SelectedOutputRows, KineticsTimeAndReactants) {
  // The name is written in lower case to show that it still finds the rate Calcite. Each name
  // fills two columns, the amount and its change, so Quartz takes columns 3 and 4.
  w.run("SELECTED_OUTPUT 6\n -time\n -kinetics calcite Quartz\nEND\n");
  w.open_file(6);
  cxxKinetics& working = w.e.entities.kinetics[-2];
  cxxKineticsComp& rate = working.kinetics_comps.emplace_back();
  rate.rate_name = "Calcite";
  rate.m = 0.5;
  rate.moles = 0.1;
  rate.initial_moles = 0.75;
  working.steps = {10.0, 20.0};
  set_reaction_step();
  w.e.use.kinetics.in_use = true;
  w.e.use.kinetics.n_user = 1;
  w.e.read.incremental_reactions = 1;

  w.e.write_selected_output_rows();
  // Although number 1 is in use, a batch reaction reads the working copy stored under -2, and the
  // entity pointer is set to it.
  EXPECT_EQ(w.e.use.kinetics.entity, &working);
  EXPECT_EQ(w.cell(6, 1, 0).number, 10.0 + 20.0 + 20.0);  // step 3: the last step repeats
  EXPECT_EQ(w.cell(6, 1, 1).number, 0.5);
  // The change is the negated moles of the step, -0.1; initial_moles plays no part outside
  // transport.
  EXPECT_EQ(w.cell(6, 1, 2).number, -0.1);
  EXPECT_EQ(w.cell(6, 1, 3).number, 0.0);  // no such rate
  EXPECT_EQ(w.cell(6, 1, 4).number, 0.0);

  // One total time is now split into equal parts: 100 / 4 = 25 per step, so step 3 stands at 75.
  // Step 5 lies beyond the count and stays at the full 100.
  working.equal_increments = true;
  working.steps = {100.0};
  working.count = 4;
  w.e.write_selected_output_rows();
  EXPECT_EQ(w.cell(6, 2, 0).number, 75.0);
  w.e.run.reaction_step = 5;
  w.e.write_selected_output_rows();
  EXPECT_EQ(w.cell(6, 3, 0).number, 100.0);

  // Without incremental reactions: the reaction time of the step.
  w.e.read.incremental_reactions = 0;
  w.e.run.reaction_time = 33.0;
  w.e.write_selected_output_rows();
  EXPECT_EQ(w.cell(6, 4, 0).number, 33.0);

  // In transport the change is against the initial moles.
  w.e.run.run_state = RS_TRANSPORT;
  // Transport reads the entry under the number in use instead of the working copy, so that entry
  // has to exist before the row is written. Its change is 0.5 - 0.75 = -0.25, not the -0.1 of the
  // batch reaction.
  w.e.entities.kinetics[1] = working;
  w.e.write_selected_output_rows();
  EXPECT_EQ(w.e.use.kinetics.entity, &w.e.entities.kinetics[1]);
  EXPECT_EQ(w.cell(6, 5, 2).number, 0.5 - 0.75);
}


TEST_F(SelectedOutputRows, UserPunchValuesFollowTheColumns) {
  // Two PUNCH lines give three values for two headings. The request for no line end is made in
  // step 3 alone, and it adds no field to the row.
  w.run(
      "SELECTED_OUTPUT 1\n -reset false\n -step\n"
      "USER_PUNCH 1\n -headings A B\n"
      "10 PUNCH LA(\"Na+\"), 2\n"
      "20 PUNCH 3\n"
      "30 IF STEP_NO = 3 THEN PUNCH NO_NEWLINE$\n"
      "END\n");
  std::ostringstream& file = w.open_file(1);
  set_reaction_step();
  w.e.write_selected_output_rows();
  w.e.run.reaction_step = 4;
  w.e.write_selected_output_rows();

  // The third value has no heading of its own: no_heading_1, with one
  // warning. Row 3 asked for no line end, so row 4 follows on its line.
  EXPECT_EQ(file.str(), heading_line({"step", "A", "B"}) + "           3\t -3.0155e+00\t" +
                            "  2.0000e+00\t  3.0000e+00\t" + "           4\t -3.0155e+00\t" +
                            "  2.0000e+00\t  3.0000e+00\t\n");
  // The table gains a heading for the third value, while the heading line in the file ends at B.
  const char* headings[] = {"step", "A", "B", "no_heading_1"};
  for (int column = 0; column < 4; ++column) EXPECT_EQ(w.cell(1, 0, column).text, headings[column]);
  EXPECT_EQ(w.cell(1, 1, 0).number, 3.0);
  EXPECT_NEAR(w.cell(1, 1, 1).number, -3.0155, 1e-12);
  EXPECT_EQ(w.cell(1, 2, 3).number, 3.0);
  // The first and the last position of the text are equal unless the warning was given twice, once
  // per row.
  EXPECT_EQ(w.instance.GetWarningString().find("Headings count does not match"),
            w.instance.GetWarningString().rfind("Headings count does not match"));
  // Row 4 made no request and ended its line, and the flag stands at true after it, so the
  // suppression lasted for one row.
  EXPECT_TRUE(w.e.row_end_pending);
}

TEST_F(SelectedOutputRows, FailingUserPunchProgramStops) {
  // A program that fails only as it runs: the input's check takes it whole.
  w.run("SELECTED_OUTPUT 1\nUSER_PUNCH 1\n10 DIM a(2): PUNCH a(5)\nEND\n");
  w.open_file(1);
  set_reaction_step();
  // Subscript 5 lies outside the array of 2, which shows only when the program runs. The failure
  // stops the writing with an exception, and the error text names the keyword and the program's
  // own line number, 10.
  EXPECT_THROW(w.e.write_selected_output_rows(), KestrimStop);
  EXPECT_NE(w.instance.GetErrorString().find("USER_PUNCH: its program failed in line 10: "),
            std::string::npos);
}

}  // namespace
}  // namespace kestrim
