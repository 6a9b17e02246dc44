/*
 * Feeds data set 8 as text to ReadOutputControls and checks what it leaves in the global
 * parameters, what it echoes to the listing and which errors it raises. A test calls Model with
 * the input and a shape, then sets the file units or counters that its case needs, and then runs
 * the reader. That order matters, because Model starts the state afresh. NextInputLine afterwards
 * shows where reading stopped, so a reader that takes a line too many or too few fails. Faulty
 * input goes through ExpectInputError instead, with the data set code and the message.
 */
#include <string>
#include <vector>

#include "input/property_sections.h"
#include "property_fixture.h"

namespace {

using textio::pad;

class OutputControlsTest : public PropertyTest {};

// A column line of the echo: numbers above 9 do not fit their one column.
std::string Column(int m, const std::string& title, std::size_t width = 15) {
  // With the default width, Column(1, "NODE NUMBER") is 11 blanks, "COLUMN 1:  " and the 11-letter
  // title filled to 15. Element titles need 25, because "X-COORDINATE OF CENTROID" alone has 24
  // letters. The trailing blanks are part of the expected line.
  return Blanks(11) + "COLUMN " + (m > 9 ? std::string("*") : std::to_string(m)) + ":  " +
         pad(title, width);
}

TEST_F(OutputControlsTest, DataSet8IsReadAndEchoed) {
  ModelShape shape;
  shape.NSPEC = 2;
  shape.KUNSAT = 1;
  // Two observation nodes make 8D hold a cycle, two nodes and a closing 0. The input spreads these
  // four values over two lines to show that the list may continue.
  shape.NOBSIN = 2;
  shape.NN = 20;
  Model(
      "# 8A\n5 Y N Y N Y\n# 8B\n10 N X Y Z P U S -\n"
      "# 8C\n0 'E' X Y Z VX VY VZ -\n# 8D\n4 3\n20 0\nnext\n",
      shape);
  // Set after Model, which starts the state afresh, and before the reader looks for its output
  // files.
  gFileTables.UnitTable(iNOD) = 40;
  gFileTables.UnitTable(iELE) = 41;
  gFileTables.UnitTable(iTPN) = 42;
  // The echo prints this 7 as the total of observation steps. It is taken as given, since a cycle
  // of 4 over the default 100 steps would not yield it.
  gOBS.NTOBS = 7;
  Read(ReadOutputControls);
  EXPECT_EQ(NextInputLine(), "next");

  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  EXPECT_EQ(rp.NPRCYC, 5);
  EXPECT_EQ((std::vector<int>{rp.CNODAL, rp.CELMNT, rp.CINCID, rp.CVEL, rp.CBUDG}),
            (std::vector<int>{1, 0, 1, 0, 1}));
  EXPECT_EQ(rp.NCOLPR, 10);
  EXPECT_EQ(rp.TecplotNodeCycle, 10);
  EXPECT_EQ(rp.TecplotElemCycle, 0);  // no Tecplot element file
  // N, X, Y, Z and P give five columns, U gives one for either species and S gives the eighth.
  EXPECT_EQ(rp.NodeColumnCount, 8);
  // The species take the codes from 6 on, so the codes behind them shift with NSPEC: saturation is
  // 6 + NSPEC, here 8, but 7 with one species.
  EXPECT_EQ(std::vector<int>(ini.NODCOL.begin(), ini.NODCOL.begin() + 8),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(rp.TecplotPressure && rp.TecplotU && rp.TecplotSaturation);
  EXPECT_FALSE(rp.TecplotDensity || rp.TecplotHead || rp.TecplotVelocity || rp.NodalVelocityWanted);
  EXPECT_EQ(rp.LCOLPR, 0);
  EXPECT_EQ(rp.ElemColumnCount, 7);
  EXPECT_EQ(std::vector<int>(ini.ELECOL.begin(), ini.ELECOL.begin() + 7),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rp.NOBCYC, 4);
  // The fixture sizes the list as NOBSIN + 1 = 3, so the third entry holds the 0 that ends it.
  EXPECT_EQ((std::vector<int>{gPrimaryStorage.OBSNOD(1), gPrimaryStorage.OBSNOD(2),
                              gPrimaryStorage.OBSNOD(3)}),
            (std::vector<int>{3, 20, 0}));

  const std::string cycle = "     PRINTED OUTPUT CYCLE (IN TIME STEPS)";
  const auto echo = Echo();
  // The block's end index is kept so that the last check can show that nothing follows the
  // observation nodes in the echo.
  const std::size_t end = ExpectBlock(
      echo,
      {"",
       "",
       "",
       "",
       Blanks(11) + "O U T P U T   C O N T R O L S   A N D   O P T I O N S",
       "",
       Blanks(11) + ".lst FILE",
       Blanks(11) + "---------",
       "",
       Blanks(11) + "     5" + cycle,
       "",
       Blanks(11) + "- PRINT NODE COORDINATES, THICKNESSES AND POROSITIES",
       Blanks(11) + "- CANCEL PRINT OF ELEMENT PERMEABILITIES AND DISPERSIVITIES",
       Blanks(11) + "- PRINT NODE INCIDENCES IN EACH ELEMENT",
       "",
       Blanks(11) + "- CANCEL PRINT OF VELOCITIES",
       "",
       Blanks(11) + "- CALCULATE AND PRINT FLUID AND SOLUTE BUDGETS ON EACH TIME STEP WITH OUTPUT",
       "",
       "",
       Blanks(11) + ".nod FILE",
       Blanks(11) + "---------",
       "",
       Blanks(11) + "    10" + cycle,
       "",
       "",
       "",
       Blanks(11) + "TECPLOT NODAL DATA OUTPUT FILE",
       Blanks(11) + "---------",
       "",
       Blanks(11) + "    10" + cycle,
       "",
       Column(1, "NODE NUMBER"),
       Column(2, "X-COORDINATE"),
       Column(3, "Y-COORDINATE"),
       Column(4, "Z-COORDINATE"),
       Column(5, "PRESSURE/HEAD"),
       Column(6, "SALT"),
       Column(7, "TRACER"),
       Column(8, "SATURATION"),
       "",
       "",
       Blanks(11) + ".ele FILE",
       Blanks(11) + "---------",
       "",
       Blanks(11) + "     0" + cycle,
       "",
       Column(1, "ELEMENT NUMBER", 25),
       Column(2, "X-COORDINATE OF CENTROID", 25),
       Column(3, "Y-COORDINATE OF CENTROID", 25),
       Column(4, "Z-COORDINATE OF CENTROID", 25),
       Column(5, "X-VELOCITY", 25),
       Column(6, "Y-VELOCITY", 25),
       Column(7, "Z-VELOCITY", 25),
       "",
       "",
       Blanks(11) + ".obs FILE",
       Blanks(11) + "---------",
       "",
       Blanks(11) + "     4" + cycle,
       "",
       "",
       "",
       "",
       "",
       Blanks(11) + "O B S E R V A T I O N   N O D E S",
       "",
       "",
       Blanks(11) + "OBSERVATIONS WILL BE MADE EVERY     4 TIME STEPS,",
       Blanks(11) + "AS WELL AS ON THE FIRST AND LAST TIME STEP,",
       Blanks(11) + "FOR A TOTAL OF     7 TIME STEPS.",
       "",
       "",
       Blanks(11) + "**** NODES AT WHICH OBSERVATIONS WILL BE MADE ****",
       "",
       "",
       Blanks(11) + "         3        20"});
  EXPECT_EQ(end, echo.size());
}

// Node-file column lists: the columns kept, their codes and titles, and the
// Tecplot switches.
TEST_F(OutputControlsTest, NodeColumnLists) {
  // The count and the list of codes may differ in length: the count leaves out density, head and
  // velocity, while the codes cover them too.
  const struct {
    const char* line;
    int NSPEC;
    int KUNSAT;
    int count;                        // NodeColumnCount at the end
    std::vector<int> codes;           // NODCOL of the listed columns
    std::vector<std::string> titles;  // NODHDR of the listed columns
    bool density, head, velocity;
  } cases[] = {
      // Saturated flow drops the saturation column.
      {"1 N X Y P U S -",
       2,
       0,
       6,
       {1, 2, 3, 5, 6, 7},
       {"NODE NUMBER", "X-COORDINATE", "Y-COORDINATE", "PRESSURE/HEAD", "SALT", "TRACER"},
       false,
       false,
       false},
      // Density, head and velocity are listed but written to Tecplot only.
      {"1 N X Y P R H V -",
       1,
       0,
       4,
       {1, 2, 3, 5, 8, 9, 10},
       {"NODE NUMBER", "X-COORDINATE", "Y-COORDINATE", "PRESSURE/HEAD", "DENSITY", "TOTAL HEAD",
        "NODAL VELOCITY"},
       true,
       true,
       true},
      // Whole words count by their first letter; the list may end without
      // "-" once every slot is used.
      {"1 NODE XX YY ZZ PRESSURE U SAT RHO HEAD VEL",
       1,
       1,
       7,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {"NODE NUMBER", "X-COORDINATE", "Y-COORDINATE", "Z-COORDINATE", "PRESSURE/HEAD", "SALT",
        "SATURATION", "DENSITY", "TOTAL HEAD", "NODAL VELOCITY"},
       true,
       true,
       true},
      {"1 -", 3, 0, 0, {}, {}, false, false, false},
  };
  // In the first case U fills codes 6 and 7, and S is dropped because KUNSAT is 0, which leaves 6
  // columns. In the second, N X Y P count as 4, while R, H and V still take slots 5 to 7 with
  // codes 8, 9 and 10. In the third, ten words fill the 9 + NSPEC = 10 slots, so no "-" is needed.
  for (const auto& c : cases) {
    ModelShape shape;
    shape.NSPEC = c.NSPEC;
    shape.KUNSAT = c.KUNSAT;
    // The lines around the tested one are as short as they can be: five times N for 8A and an
    // empty element list for 8C. Data set 8D is absent, because the shape has no observation
    // nodes.
    Model(std::string("1 N N N N N\n") + c.line + "\n0 -\n", shape);
    Read(ReadOutputControls);
    const RunParameters& rp = gRunParameters;
    const InitialStorage& ini = gInitialStorage;
    EXPECT_EQ(rp.NodeColumnCount, c.count) << c.line;
    const auto lines = ListingLines();
    // Runs over the listed codes and not over the count, so that the Tecplot-only columns are
    // checked too. The storage counts from 1 and the expected vectors from 0, hence m - 1.
    for (std::size_t m = 1; m <= c.codes.size(); ++m) {
      EXPECT_EQ(ini.NODCOL(m), c.codes[m - 1]) << c.line << " column " << m;
      EXPECT_EQ(ini.NODHDR(m), c.titles[m - 1]) << c.line << " column " << m;
      // Find returns the number of lines when nothing matches. The tenth column is looked up with
      // "*" in place of its number.
      EXPECT_LT(Find(lines, Column(static_cast<int>(m), c.titles[m - 1])), lines.size()) << c.line;
    }
    EXPECT_EQ(rp.TecplotDensity, c.density) << c.line;
    EXPECT_EQ(rp.TecplotHead, c.head) << c.line;
    EXPECT_EQ(rp.TecplotVelocity, c.velocity) << c.line;
    // Listing V sets two switches: one for writing the velocity and one that asks for it to be
    // computed.
    EXPECT_EQ(rp.NodalVelocityWanted, c.velocity) << c.line;
  }
}

TEST_F(OutputControlsTest, FaultsOfDataSet8) {
  // The message prints the column index right-aligned in 16 places, so the second column shows as
  // 15 blanks and a 2.
  const std::string q = "Error K5COL(" + Blanks(15) + "2-- UNRECOGNIZED VALUE";
  const struct {
    std::string input;  // data set 8 from 8A on
    int MSHTYP;
    const char* code;
    std::string message;
    // Stands last with a default so that a case names it just when it needs more than one species.
    int NSPEC = 1;
  } cases[] = {
      {"1 y N N N N\n", 3, " 8A", "Error: CNODAL [y] must be \"Y\" or \"N\" (line 1 of file main.inp)"},
      {"1 Y N N N maybe\n", 3, " 8A", "Error: CBUDG [maybe] must be \"Y\" or \"N\" (line 1 of file main.inp)"},
      {"1 Y N\n", 3, " 8A", "Error specifying output controls and options"
       ": the file main.inp ends after line 1 where CINCID, a text, belongs"},
      {"0 Y N N N N\n", 3, " 8A",
       "Error: NPRCYC [0] must be 1 or more (line 1 of file main.inp)"},
      {"1 YES NO N N N\nX -\n", 3, " 8B", "Error specifying nodal output file controls (NCOLPR)"
       ": line 2 of file main.inp holds [X] where value 1, an integer, belongs"},
      {"1 Y N N N N\n1 X N -\n", 3, " 8B", "Error NODE NUMBER CAN ONLY APPEAR IN COLUMN 1"},
      {"1 Y N N N N\n1 N Q -\n", 3, " 8B", q},
      {"1 Y N N N N\n1 N Z -\n", 2, " 8B", "Error CANNOT PRINT \"Z\" FOR A 2-D PROBLEM"},
      // The list must end on its own line.
      {"1 Y N N N N\n1 N X\n-\n", 3, " 8B", "Error specifying nodal output elements"},
      // "U" twice needs more columns than there are.
      {"1 Y N N N N\n1 N X Y Z P U S R H V U -\n", 3, " 8B",
       "Error: more nodal output columns than the               11 available", 2},
      {"1 Y N N N N\n-1 N -\n", 3, " 8B",
       "Error: NCOLPR [-1] must be 0 or more (line 2 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n-01 E -\n", 3, " 8C",
       "Error: LCOLPR [-01] must be 0 or more (line 3 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E X Y VZ -\n", 2, " 8C",
       "Error CANNOT PRINT \"VZ\" FOR A 2-D PROBLEM"},
      {"1 Y N N N N\n1 N -\n1 E Z -\n", 2, " 8C", "Error CANNOT PRINT \"Z\" FOR A 2-D"},
      {"1 Y N N N N\n1 N -\n1 ELEMENT -\n", 3, " 8C",
       "Error K6COL(" + Blanks(15) + "1-- UNRECOGNIZED VALUE"},
      {"1 Y N N N N\n1 N -\n1 X E -\n", 3, " 8C",
       "Error ELEMENT NUMBER CAN ONLY APPEAR IN COLUMN 1"},
      {"1 Y N N N N\n1 N -\n1 E\n", 3, " 8C", "Error specifying element output elements"},
      // The message names the node and NN, or the value that should be 0.
      {"1 Y N N N N\n1 N -\n1 E -\n10 5 0 17\n", 3, " 8D",
       "Error in observation node list: observation node 2 [0] is outside 1 to NN [20] (line 4 "
       "of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E -\n10 5 17 9\n", 3, " 8D",
       "Error in observation node list: the value after the NOBS [2] nodes is [9], where the "
       "list must end with 0 (line 4 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E -\n10 5 21 0\n", 3, " 8D",
       "Error in observation node list: observation node 2 [21] is outside 1 to NN [20] (line "
       "4 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E -\n0 5 17 0\n", 3, " 8D",
       "Error: NOBCYC [0] must be 1 or more (line 4 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E -\n-3\n5 17 0\n", 3, " 8D",
       "Error: NOBCYC [-3] must be 1 or more (line 4 of file main.inp)"},
      {"1 Y N N N N\n1 N -\n1 E -\n10 5\n", 3, " 8D",
       "Error specifying observation point output elements"
       ": the file main.inp ends after line 4 where value 3, an integer, belongs"},
  };
  // With two species there are 9 + 2 = 11 node columns. N X Y Z P take 5, the first U takes 2 and
  // S R H V take 4, so the second U finds no room. For 8D, "10 5 0 17" is cycle 10 with nodes 5
  // and 0, and the 0 is refused as node 2. In "10 5 17 9" both nodes pass and the 9 stands where
  // the closing 0 belongs.
  for (const auto& c : cases) {
    ModelShape shape;
    shape.MSHTYP = c.MSHTYP;
    shape.NN = 20;
    shape.NOBSIN = 2;
    shape.NSPEC = c.NSPEC;
    Model(c.input, shape);
    // An expected message may be just the leading part of the one written, as with the "Z" case of
    // 8C, which stops before "PROBLEM". The input serves as the label of a failing case.
    ExpectInputError(ReadOutputControls, c.code, c.message, c.input);
  }
}

TEST_F(OutputControlsTest, ObservationListIsEchoedBeforeItIsRejected) {
  ModelShape shape;
  shape.NN = 20;
  shape.NOBSIN = 2;
  Model("1 Y N N N N\n1 N -\n1 E -\n10 5 0 17\n", shape);
  ExpectInputError(ReadOutputControls, " 8D",
                   "Error in observation node list: observation node 2 [0] is outside 1 to NN "
                   "[20] (line 4 of file main.inp)");
  // The echoed line holds the two nodes, 5 and the refused 0, in 10 places apiece. A user can thus
  // see the list as it was read next to the error.
  EXPECT_LT(Find(ListingLines(), Blanks(11) + "         5         0"), ListingLines().size());
}

TEST_F(OutputControlsTest, ObservationNodesWithoutData) {
  // No observation nodes: data set 8D is absent and no step is an
  // observation step.
  Model("1 Y N N N N\n1 N -\n1 E -\n9.5 next\n");
  Read(ReadOutputControls);
  // The default MAXSTP is 100, so a cycle of 101 lies beyond the last step.
  EXPECT_EQ(gRunParameters.NOBCYC, 101);
  // The 9.5 could not be read as an integer cycle, so an attempt to read 8D here would end in an
  // error and not pass unnoticed.
  EXPECT_EQ(NextInputLine(), "9.5 next");

  // With an observation-location file the cycle comes from that file and
  // data set 8D is absent even with observation points.
  ModelShape shape;
  shape.NOBSIN = 2;
  Model("1 Y N N N N\n1 N -\n1 E -\n9.5 next\n", shape);
  gFileTables.UnitTable(iSOB) = 44;
  // Stands for the cycle that the location file has already supplied. The reader has to leave it
  // at 7 and not replace it with the 101 of the case above.
  gRunParameters.NOBCYC = 7;
  Read(ReadOutputControls);
  EXPECT_EQ(gRunParameters.NOBCYC, 7);
  EXPECT_EQ(NextInputLine(), "9.5 next");
}

}  // namespace
