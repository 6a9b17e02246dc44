/*
 * Tests the reader of data sets 19 and 20, the specified pressures and the specified
 * concentrations or temperatures. A test fills a Counts, passes it to Model, supplies the input
 * text through Input and then runs RDSPBC through Rdspbc. It then checks the status (-1 after a
 * good read, 1 after an error), the records in gPrimaryStorage, the flags in gRunParameters and
 * the listing text. These globals outlive a call, so the tests that loop over cases call
 * ResetModules before building each model. Expected table lines come from small builders that
 * follow the column layout of the listing.
 */
#include "input/specified_values.h"

#include <string>
#include <vector>

#include "list_fixture.h"

namespace {

class SpecifiedValueTest : public ListInputTest {
 protected:
  // Passes the global arrays and the two time-variation flags to RDSPBC, so results are read back
  // from the globals afterwards. The listing and status come back through the references; the
  // returned string is the console output, which only the gravity test looks at.
  static std::string Rdspbc(std::string& listing, int& status) {
    PrimaryStorage& p = gPrimaryStorage;
    RunParameters& rp = gRunParameters;
    return Run([&] { RDSPBC(p.PBNODE, p.PBVAL, p.UBNODE, p.UBVAL, rp.KPBCTV, rp.KUBCTV); }, listing,
               status);
  }
  // Lines of the specified-pressure tables: (7X, I9, 6X, E20.13, 6X, E20.13).
  static std::string PressureLine(const std::string& node, const std::string& v1 = "",
                                  const std::string& v2 = "") {
    // The node is right-justified in nine columns and ends at column 16: "-40" gets 7 + 6 blanks
    // before it. A node text longer than nine characters would ask Blanks for a negative count.
    std::string line = Blanks(7) + Blanks(9 - static_cast<int>(node.size())) + node;
    // An empty value leaves out its field and the gap before it, as for a negative node listed
    // without values. Values are not padded here, so the caller passes all 20 characters,
    // including the leading blank of a positive number.
    if (!v1.empty()) line += Blanks(6) + v1;
    // Needs v1 as well: with v1 empty, v2 would land in the first value column.
    if (!v2.empty()) line += Blanks(6) + v2;
    return line;
  }
  // Lines of the specified-U tables: (11X, I9, 6X, E20.13).
  static std::string ULine(const std::string& node, const std::string& v = "") {
    // The same justification with a wider margin, so the node ends at column 20.
    std::string line = Blanks(11) + Blanks(9 - static_cast<int>(node.size())) + node;
    if (!v.empty()) line += Blanks(6) + v;
    return line;
  }
  // Returns the n lines that follow the first line equal to the given one. The result is empty if
  // that line is missing or too few lines follow, so a comparison with the expected block fails
  // instead of reading past the end.
  static std::vector<std::string> After(const std::vector<std::string>& lines,
                                        const std::string& first, std::size_t n) {
    const auto at = std::find(lines.begin(), lines.end(), first);
    // The distance to the end includes the found line itself, hence n + 1: a block of 8 lines
    // needs at least 9 from the heading on.
    if (at == lines.end() || static_cast<std::size_t>(lines.end() - at) < n + 1) return {};
    return std::vector<std::string>(at + 1, at + 1 + n);
  }
  static const std::string kNote;
};

// Closes the listing in the tests that compare it as a whole, both of which have a negative node.
const std::string SpecifiedValueTest::kNote =
    Blanks(11) + "THE SPECIFIED TIME VARIATIONS ARE USER-PROGRAMMED IN SUBROUTINE  B C T I M E .";

// Covers a list with one constant and one time-varying node, and the split of the inflow values
// over two tables: species 1 stands beside the pressure, species 2 in the additional table.
TEST_F(SpecifiedValueTest, PressuresOfTwoSpecies) {
  Counts counts;
  counts.NSPEC = 2;
  counts.names = {"SALT", "TRACER"};
  // One entry per species; the zeros leave data set 20 without nodes, so KUBCTV is expected to
  // stay 1.
  counts.NUBCK = {0, 0};
  counts.NSOUK = {0, 0};
  counts.NPBC = 2;
  // Puts node -40 exactly on the upper limit, since the range applies to the number without its
  // sign. The error cases below show a limit of 20 when NN is not set, which would refuse this
  // node.
  counts.NN = 40;
  Model(counts);
  gRunParameters.GRAVY = -9.8;  // the sea boundary's gravity: no warning
  // The negative node stands alone on its line, without pressure or inflow values. The 0 ends the
  // list, and "next" shows that nothing after it is consumed.
  Input("# specified pressures\n15 0.0 35.0 20.0\n-40\n0\nnext\n");
  std::string listing;
  // Starts at a value that is neither the -1 of success nor the 1 of an error, so a status that is
  // never set fails the check.
  int status = 0;
  Rdspbc(listing, status);
  ASSERT_EQ(status, -1) << listing;
  const auto& records = gPrimaryStorage.PBCNodes;
  EXPECT_EQ(records(1).node, 15);
  EXPECT_EQ(records(1).PBC, 0.0);
  EXPECT_EQ(records(1).UBC(1), 35.0);
  EXPECT_EQ(records(1).UBC(2), 20.0);
  EXPECT_EQ(records(2).node, -40);
  // -1 marks that a negative node was read, here node -40; 1 means there was none.
  EXPECT_EQ(gRunParameters.KPBCTV, -1);
  EXPECT_EQ(gRunParameters.KUBCTV, 1);
  EXPECT_EQ(NextInputLine(), "next");

  const auto lines = Lines(listing);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[4], "           B O U N D A R Y   C O N D I T I O N S");
  // Everything after the five lines of the page head. Node -40 has no values in the pressure table
  // but a zero in the table of species 2.
  const std::vector<std::string> table = {
      "",
      "",
      "           **** NODES AT WHICH PRESSURES ARE SPECIFIED ****",
      "",
      "                (AS WELL AS SOLUTE CONCENTRATION OF ANY",
      "                 FLUID INFLOW WHICH MAY OCCUR AT THE POINT",
      "                 OF SPECIFIED PRESSURE)",
      "",
      Blanks(55) + "SPECIES [  1]",
      Blanks(57) + "SALT",
      "            NODE                  PRESSURE             CONCENTRATION",
      "",
      "",
      PressureLine("15", " 0.0000000000000E+00", " 3.5000000000000E+01"),
      PressureLine("-40"),
      "",
      "           A D D I T I O N A L  F L U I D   U  D A T A",
      "           FOR SPECIFIED PRESSURE NODES",
      "           SPECIES  2 TO  2",
      "            NODE" + Blanks(13) + "    TRACER",
      PressureLine("15", " 2.0000000000000E+01"),
      PressureLine("-40", " 0.0000000000000E+00"),
      "",
      "",
      "            TIME-DEPENDENT SPECIFIED PRESSURE",
      "            OR INFLOW CONCENTRATION INDICATED",
      "            BY NEGATIVE NODE NUMBER",
      "",
      "",
      "",
      "",
      kNote,
  };
  // Has to stop the test on a mismatch, because the next line builds a range that starts five
  // lines into the listing.
  ASSERT_EQ(lines.size(), 5 + table.size()) << listing;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), table);
}

// The sea boundary's pressure takes a gravity of 9.8 m/s2 along -y: a data
// set 13 that differs gets a warning, on the console and in the listing,
// that says by how much; the same gravity none.
TEST_F(SpecifiedValueTest, ASeaBoundaryWarnsOfAnotherGravity) {
  // The part of the warning common to all cases; it ends at the opening bracket, where each case
  // adds its gravity components.
  const std::string head =
      "WARNING: the sea boundary (the negative nodes of data set 19) gives the nodes under the "
      "sea the hydrostatic pressure of a gravity of 9.8 m/s2 along -y, with a sea-water density "
      "of 1000 + 714.3 C kg/m3 (C of ET.INP), whatever data set 13 gives; data set 13 gives (";
  // The percentage is relative to the model's gravity: (9.81 - 9.8) / 9.81 gives 0.10 % below, and
  // (9.8 - 9.7) / 9.7 gives 1.03 % above. Dividing by 9.8 would make the latter 1.02 %. A gravity
  // along x gets a sentence without a percentage.
  const struct {
    double gx, gy;
    std::string said;  // empty: no warning
  } cases[] = {
      {0.0, -9.8, ""},
      {0.0, -9.81,
       "0.000000, -9.810000): the sea's pressure is 0.10 % below the hydrostatic pressure of "
       "the model's gravity at every depth."},
      {0.0, -9.7, "0.000000, -9.700000): the sea's pressure is 1.03 % above"},
      {-9.8, 0.0, "-9.800000, 0.000000): the sea's pressure does not follow the model's "
                  "gravity, which is not along -y."},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NPBC = 1;
    Model(counts);
    gRunParameters.GRAVX = c.gx;
    gRunParameters.GRAVY = c.gy;
    // The node must be negative, since the warning concerns the negative nodes of data set 19.
    Input("-4\n0\n");
    std::string listing;
    int status = 0;
    const std::string console = Rdspbc(listing, status);
    // A warning does not fail the read, so success is expected in all four cases.
    ASSERT_EQ(status, -1) << listing;
    for (const std::string& text : {console, listing}) {
      EXPECT_EQ(Contains(text, head + c.said), !c.said.empty()) << c.gy << "\n" << text;
      // Also catches a warning in other words, which the comparison with the full text would miss
      // when none is expected.
      EXPECT_EQ(Contains(text, "WARNING"), !c.said.empty()) << c.gy << "\n" << text;
    }
  }
}

TEST_F(SpecifiedValueTest, PressureErrorsReportDataSet19) {
  const struct {
    const char* name;
    int NPBC;
    const char* input;
    const char* message;
  } cases[] = {
      {"a line beyond the count", 1, "3 1.0 0.0\n4 2.0 0.0\n0\n",
       "RDSPBC: Error the number of specified pressure nodes read in Data Set 19 [2] does not "
       "equal the number specified, NPBC [1]"},
      {"fewer lines than the count", 2, "3 1.0 0.0\n0\n",
       "RDSPBC: Error the number of specified pressure nodes read in Data Set 19 [1] does not "
       "equal the number specified, NPBC [2]"},
      {"comment between lines", 2, "# first\n3 1.0 0.0\n# second\n4 1.0 0.0\n0\n",
       "Error specifying specified pressure data - error on line [2] of Data Set 19: line 3 of "
       "file model.inp holds [#] where the number that begins the line, an integer, belongs (a "
       "comment line, \"#\" in column 1, may stand only before a data set or before the first "
       "line of a list)"},
      // A line without its inflow value does not take the next line's node.
      {"missing inflow value", 2, "3 1.0\n4 1.0 0.0\n0\n",
       "Error specifying specified pressure data - error on line [1] of Data Set 19: line 1 of "
       "file model.inp ends where value 3, a number, belongs (a line of this list is read on its "
       "own: it does not go on to the next line); its lines read node P U(1) ... U(NSPEC)"},
      {"node 0 of a negative sign is the end", 1, "-0\n",
       "RDSPBC: Error the number of specified pressure nodes read in Data Set 19 [0] does not "
       "equal the number specified, NPBC [1]"},
      {"node above NN", 1, "-21\n0\n",
       "Error: node number [-21] on line [1] of Data Set 19 is outside 1 to NN [20]"},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NPBC = c.NPBC;
    Model(counts);
    // Differs from the expected code, so the check after the call shows that the reader sets " 19"
    // itself.
    gErrorState.DSCODE = "SRC";  // left by the source readers
    Input(c.input);
    std::string listing;
    int status = 0;
    Rdspbc(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, " 19") << c.name;
    EXPECT_TRUE(Contains(listing, "     Data Set  19\n")) << c.name;
    EXPECT_TRUE(Contains(listing, std::string("     ") + c.message + "\n")) << c.name << listing;
    // A refused line stores nothing.
    if (c.NPBC == 1) {
      // Node 4 is the surplus second line of the first case; it must not replace node 3 in the
      // single record.
      EXPECT_NE(gPrimaryStorage.PBCNodes(1).node, 4) << c.name;
    }
  }
}

TEST_F(SpecifiedValueTest, OneSpeciesSpecifiedConcentrations) {
  // No specified pressures: only the page head comes before data set 20.
  Counts counts;
  counts.NUBCK = {2};
  Model(counts);
  // With one species a line holds just the node and its value, with no species number in front.
  // Node -8 has no value: it is stored as 0.0 but listed without a number.
  Input("# specified concentrations\n3 35.0\n-8\n0\nnext\n");
  std::string listing;
  int status = 0;
  Rdspbc(listing, status);
  ASSERT_EQ(status, -1) << listing;
  const auto& records = gPrimaryStorage.UBCNodes(1);
  EXPECT_EQ(records(1).node, 3);
  EXPECT_EQ(records(1).value, 35.0);
  EXPECT_EQ(records(2).node, -8);
  EXPECT_EQ(records(2).value, 0.0);
  EXPECT_EQ(gRunParameters.KUBCTV, -1);
  EXPECT_EQ(gRunParameters.KPBCTV, 1);
  // Data set 20 goes by this code, after a good read as well as after an error, whereas errors in
  // data set 19 leave " 19".
  EXPECT_EQ(gErrorState.DSCODE, "BND");
  EXPECT_EQ(NextInputLine(), "next");
  const auto lines = Lines(listing);
  const std::vector<std::string> expected = {
      "1",
      "",
      "",
      "",
      "           B O U N D A R Y   C O N D I T I O N S",
      "",
      "",
      "",
      "",
      "           **** NODES AT WHICH SOLUTE CONCENTRATIONS ARE SPECIFIED TO BE INDEPENDENT OF "
      "LOCAL FLOWS AND FLUID SOURCES ****",
      "                   S P E C I E S [  1]",
      "                        Concentration",
      "",
      "            NODE             CONCENTRATION",
      "",
      "",
      ULine("3", " 3.5000000000000E+01"),
      ULine("-8"),
      "",
      "",
      "            TIME-DEPENDENT SPECIFIED CONCENTRATION",
      "            IS INDICATED BY NEGATIVE NODE NUMBER",
      "",
      "",
      "",
      "",
      kNote,
  };
  EXPECT_EQ(lines, expected);
}

// With several species each line of data set 20 starts with a species number, and the species may
// be mixed. Records keep the order of reading within their species.
TEST_F(SpecifiedValueTest, SeveralSpeciesSpecifiedValues) {
  Counts counts;
  counts.NSPEC = 2;
  counts.ME = 0;
  counts.KENRGY = 2;
  counts.names = {"SALT", "Temperature"};
  counts.NUBCK = {1, 2};
  counts.NSOUK = {0, 0};
  counts.NPBC = 4;
  Model(counts);
  // After the four pressure nodes, species 2 comes before species 1. The line for species 3 lies
  // beyond NSPEC = 2 and is passed over without counting for either species, so the counts of 1
  // and 2 still match.
  Input(
      "1 1 0.0 0.0 10.0\n2 2 0.0 0.0 10.0\n3 3 0.0 0.0 10.0\n4 4 0.0 0.0 10.0\n0\n"
      "2 6 25.0\n3 12 1.0\n1 7 0.5\n2 -9\n0\nnext\n");
  std::string listing;
  int status = 0;
  Rdspbc(listing, status);
  ASSERT_EQ(status, -1) << listing;
  const PrimaryStorage& p = gPrimaryStorage;
  // The first index runs on after the pressure nodes: with NPBC = 4 the first specified value of
  // each species is at 5, and the second of species 2 at 6.
  EXPECT_EQ(p.UBNODE(5, 2), 6);
  EXPECT_EQ(p.UBNODE(6, 2), -9);
  EXPECT_EQ(p.UBNODE(5, 1), 7);
  EXPECT_EQ(p.UBCNodes(2)(1).node, 6);
  EXPECT_EQ(p.UBCNodes(2)(1).value, 25.0);
  EXPECT_EQ(p.UBCNodes(2)(2).node, -9);
  EXPECT_EQ(p.UBCNodes(1)(1).node, 7);
  EXPECT_EQ(p.UBCNodes(1)(1).value, 0.5);
  EXPECT_EQ(gRunParameters.KUBCTV, -1);
  EXPECT_EQ(NextInputLine(), "next");
  const auto lines = Lines(listing);
  // The energy species gets the temperature head and note.
  EXPECT_EQ(After(lines, "                   S P E C I E S [  2]", 8),
            (std::vector<std::string>{"                        Temperature", "",
                                      "            NODE               TEMPERATURE", "", "",
                                      ULine("6", " 2.5000000000000E+01"), ULine("-9"), ""}))
      << listing;
  EXPECT_TRUE(Contains(listing, "\n           TIME-DEPENDENT SPECIFIED TEMPERATURE\n"));
  // Expected although species 1 has no negative node; only node -9 of species 2 varies in time.
  EXPECT_TRUE(Contains(listing, "\n            TIME-DEPENDENT SPECIFIED CONCENTRATION\n"));
  EXPECT_TRUE(Contains(listing,
                       "INDEPENDENT OF LOCAL FLOWS AND FLUID SOURCES ****\n"
                       "                   S P E C I E S [  1]\n"
                       "                        SALT\n"));
}

TEST_F(SpecifiedValueTest, SpecifiedValueErrors) {
  // Counts are compared per species. In the two-species case one node is read and one is specified
  // in total, yet it fails because species 1 has 0 of 1 and species 2 has 1 of 0. The number in
  // the final message is the sum of NUBCK.
  const struct {
    const char* name;
    int NSPEC;
    int ME;
    std::vector<int> NUBCK;
    const char* input;
    const char* message;
    std::vector<std::string> tables;  // listing lines expected before the message
  } cases[] = {
      {"one species, a line beyond the count",
       1,
       -1,
       {2},
       "3 1.0\n-4\n5 1.0\n0\n",
       "BND1SPE: Actual specified concentration/temperature nodes does not equal NUBC [2]",
       {"           S P E C I E S [  1]",
        "           ACTUAL NUMBER OF SPECIFIED S NODES READ,         3,",
        "           IS NOT EQUAL TO NUMBER SPECIFIED IN INPUT,         2",
        "            TIME-DEPENDENT SPECIFIED CONCENTRATION",
        "           ACTUAL NUMBER OF SPECIFIED CONCENTRATION NODES READ,         3,",
        "           IS NOT EQUAL TO NUMBER SPECIFIED IN INPUT,         2",
        "           PLEASE CORRECT DATA AND RERUN."}},
      {"energy, too few lines",
       1,
       1,
       {2},
       "3 1.0\n0\n",
       "BND1SPE: Actual specified concentration/temperature nodes does not equal NUBC [2]",
       {"           ACTUAL NUMBER OF SPECIFIED S NODES READ,         1,",
        "           ACTUAL NUMBER OF SPECIFIED TEMPERATURE NODES READ,         1, IS NOT EQUAL "
        "TO NUMBER SPECIFIED IN INPUT,         2"}},
      {"two species, species 2 beyond its count",
       2,
       0,
       {1, 0},
       "2 4 1.0\n",
       "BND1SPE: Actual specified concentration/temperature nodes does not equal NUBC [1]",
       {"           S P E C I E S [  1]",
        "           ACTUAL NUMBER OF SPECIFIED S NODES READ,         0,",
        "           S P E C I E S [  2]",
        "           ACTUAL NUMBER OF SPECIFIED S NODES READ,         1,",
        "           ACTUAL NUMBER OF SPECIFIED CONCENTRATION AND ENERGY NODES READ,         1,",
        "           IS NOT EQUAL TO NUMBER SPECIFIED IN INPUT,         1"}},
      {"comment between lines",
       1,
       -1,
       {2},
       "3 1.0\n# no\n4 1.0\n0\n",
       "Error specifying specified concentration/temperature data - error on line [2] of Data "
       "Set 20: line 2 of file model.inp holds [#] where the number that begins the line, an "
       "integer, belongs (a comment line, \"#\" in column 1, may stand only before a data set "
       "or before the first line of a list)",
       {}},
      {"negative species",
       2,
       -1,
       {1, 1},
       "-2 4 1.0\n0\n",
       "Error: species number [-2] on line [1] of Data Set 20 is negative",
       {}},
      {"node 0",
       2,
       -1,
       {1, 1},
       "1 0 1.0\n0\n",
       "Error: node number [0] on line [1] of Data Set 20 is outside 1 to NN [20]",
       {}},
      {"node above NN",
       1,
       -1,
       {1},
       "21 1.0\n0\n",
       "Error: node number [21] on line [1] of Data Set 20 is outside 1 to NN [20]",
       {}},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NSPEC = c.NSPEC;
    counts.ME = c.ME;
    // Matches the energy species to ME: 1 makes species 1 the energy species, 0 makes it species
    // 2, and -1 leaves none.
    counts.KENRGY = c.ME == 1 ? 1 : (c.ME == 0 ? 2 : 0);
    counts.NUBCK = c.NUBCK;
    counts.NSOUK.assign(c.NSPEC, 0);
    // This name appears in the expected lines as "SPECIFIED S NODES READ".
    counts.names.assign(c.NSPEC, "S");
    Model(counts);
    Input(c.input);
    std::string listing;
    int status = 0;
    Rdspbc(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, "BND") << c.name;
    const auto lines = Lines(listing);
    auto at = lines.begin();
    for (const std::string& line : c.tables) {
      // Each search starts from the previous match, so the lines must appear in the given order.
      // In the first case "IS NOT EQUAL TO NUMBER SPECIFIED" has to be found twice, once for the
      // species and once for the total.
      at = std::find(at, lines.end(), line);
      EXPECT_NE(at, lines.end()) << c.name << ": " << line << "\n" << listing;
    }
    EXPECT_TRUE(Contains(listing, std::string("     ") + c.message + "\n")) << c.name << listing;
    // A refused line stores nothing.
    for (int k = 1; k <= c.NSPEC; ++k) {
      // Node 5 is the surplus third line of the first case, beyond the two nodes that NUBCK
      // allows.
      for (const SpecifiedUNode& r : gPrimaryStorage.UBCNodes(k)) {
        EXPECT_NE(r.node, 5) << c.name;
      }
    }
  }
}

}  // namespace
