#include <string>
#include <vector>

#include "input/nodewise_sorption_production.h"
#include "input/property_sections.h"
#include "property_fixture.h"

namespace {

class NodeDataTest : public PropertyTest {
 protected:
  // The properties that data sets 9 to 12 leave for the node data: no
  // sorption, no production.
  static void Properties(int CNODAL) {
    RunParameters& rp = gRunParameters;
    rp.COMPFL = 4.0e-10;
    rp.COMPMA = 1.0e-8;
    rp.CNODAL = CNODAL;
    gInitialStorage.ADSMOD.fill(FixedText<10>("NONE"));
    for (NodeZoneRecord& zone : gTervaZoneModule.NodeZone) zone.COMPMA = rp.COMPMA;
  }
  // Marks a zone file as listed, with `zones` nodal zones.
  static void ZoneFile(int zones) {
    gFileTables.UnitTable(iZON) = 50;
    gRunParameters.NodeZones = zones;
  }
};

// Node 7 first, then nodes 1 to 6.
const std::string kNodes7 =
    "NODE 2.0 2.0 1.0 0.5\n# 14B\n7 2 0.5 1.0 3.0 0.3\n1 1 0.0 0.0 0.0 0.4\n"
    "2 1 1.0 0.0 0.0 0.4\n3 3 0.0 1.0 0.0 0.4\n4 1 1.0 1.0 0.0 0.4\n5 1 0.0 0.0 1.0 0.4\n"
    "6 1 1.0 0.0 1.0 0.4\nnext\n";

ModelShape Nodes7() {
  ModelShape shape;
  shape.NN = 7;
  return shape;
}

TEST_F(NodeDataTest, EveryNodeItsOwnZone) {
  Model(kNodes7, Nodes7());
  Properties(1);
  Read(ReadNodeData);
  EXPECT_EQ(NextInputLine(), "next");  // no data sets 14C and 14D
  const PrimaryStorage& p = gPrimaryStorage;
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ((std::vector<double>{p.X(7), p.Y(7), p.Z(7)}), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(zm.NodeZoneNo(7), 7);  // the 2 on the line is discarded
  EXPECT_EQ(zm.NodeZone(7).POR, 0.15);
  EXPECT_EQ(zm.NodeZone(7).SOP, 4.0e-10 * 0.15 + (1.0 - 0.15) * 1.0e-8);
  EXPECT_EQ(zm.NodeZoneNo(3), 3);
  const auto echo = Echo();
  ExpectBlock(
      echo,
      {"1", "", Blanks(11) + "N O D E   I N F O R M A T I O N", "",
       Blanks(13) + "NODE       X                Y                     Z          POROSITY", "",
       "                1      0.00000E+00      0.00000E+00      0.00000E+00       0.20000"});
  EXPECT_EQ(echo.back(),
            "                7      1.00000E+00      2.00000E+00      3.00000E+00       0.15000");
}

TEST_F(NodeDataTest, ZonesFromTheZoneFile) {
  ModelShape shape = Nodes7();
  shape.MSHTYP = 2;
  // A 2-D mesh: the third value of a line is the thickness.
  Model("NODE 2.0 2.0 1.0 0.5\n# 14B\n7 2 0.5 1.0 3.0 0.3\n1 1 0.0 0.0 1.0 0.4\n"
        "2 1 1.0 0.0 1.0 0.4\n3 3 0.0 1.0 1.0 0.4\n4 1 1.0 1.0 1.0 0.4\n5 1 0.0 0.0 1.0 0.4\n"
        "6 1 1.0 0.0 1.0 0.4\nnext\n",
        shape);
  Properties(1);
  ZoneFile(3);
  gTervaZoneModule.NodeZone(2).POR = 0.35;
  Read(ReadNodeData);
  EXPECT_EQ(NextInputLine(), "next");
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ(zm.NodeZoneNo(7), 2);
  EXPECT_EQ(zm.NodeZone(2).POR, 0.35);   // the porosity on the line is not read
  EXPECT_EQ(gPrimaryStorage.Z(7), 3.0);  // the thickness
  const auto echo = Echo();
  ExpectBlock(echo,
              {Blanks(13) +
                   "NODE   REGION       X                Y                 THICKNESS      POROSITY",
               "",
               "                1        1      0.00000E+00      0.00000E+00      1.00000E+00      "
               " 0.00000"});
  EXPECT_EQ(echo.back(),
            "                7        2      1.00000E+00      2.00000E+00      3.00000E+00       "
            "0.35000");
}

TEST_F(NodeDataTest, CancelledTableShowsTheScaleFactors) {
  ModelShape shape = Nodes7();
  shape.KUNSAT = 1;
  Model(kNodes7, shape);
  Properties(0);
  Read(ReadNodeData);
  const auto echo = Echo();
  const std::size_t end = ExpectBlock(
      echo, {"1", "", "", "", Blanks(11) + "N O D E   I N F O R M A T I O N", "",
             Blanks(16) + "PRINTOUT OF NODE COORDINATES AND POROSITIES CANCELLED.", "",
             Blanks(16) + "SCALE FACTORS :", Blanks(33) + "     2.0000E+00     X-SCALE",
             Blanks(33) + "     2.0000E+00     Y-SCALE", Blanks(33) + "     1.0000E+00     Z-SCALE",
             Blanks(33) + "     5.0000E-01     POROSITY FACTOR",
             Blanks(33) + "MORE THAN ONE REGION OF UNSATURATED PROPERTIES HAS BEEN SPECIFIED AMONG "
                          "THE NODES."});
  EXPECT_EQ(end, echo.size());
}

TEST_F(NodeDataTest, Faults) {
  const std::string n7 = Blanks(15) + "7";
  std::string sevenNodes;
  for (int n = 1; n <= 7; ++n) sevenNodes += std::to_string(n) + " 1 0 0 0 0.3\n";
  const std::string line1 = " - error on line [" + Blanks(15) + "1] of Data Set 14B";
  const struct {
    std::string lines;  // data set 14B (or 14A when it starts with the keyword)
    int zones;          // nodal zones of a zone file; 0: none
    const char* code;
    std::string message;
    int MSHTYP = 3;  // 2: the third value of a line is the thickness
  } cases[] = {
      {"node 1 1 1 1\n", 0, "14A", "Error: Dataset 14A must begin with the word \"NODE\""},
      {"NODE 1 1\n", 0, "14A", "Error specifying nodewise multiplier data"
       ": the file main.inp ends after line 1 where value 4, a number, belongs"},
      {"1 1 0 0 0 0.3\n2 1 0 0 0 0.3\n3 1 0 0 0 0.3\n4 1 0 0 0 0.3\nfive 1 0 0 0 0.3\n", 0, "14B",
       "Error specifying node number - error on line [" + Blanks(15) +
           "5] of Data Set 14B: line 6 of file main.inp holds [five] where the node number, an "
           "integer, belongs"},
      {"8 1 0 0 0 0.3\n", 0, "14B",
       "Error: Specified node number [" + Blanks(15) + "8] exceeds NN [" + n7 + "]"},
      {"0 1 0 0 0 0.3\n", 0, "14B",
       "Error: Specified node number [" + Blanks(15) + "0] is below 1" + line1},
      {"1 1 0 0 0 0.3\n1 1 0 0 0 0.3\n", 0, "14B",
       "Error: Specified node number [" + Blanks(15) + "1] is given twice - error on line [" +
           Blanks(15) + "2] of Data Set 14B"},
      {"1 1 0.0 x 0 0.3\n", 0, "14B",
       "Error specifying nodewise data" + line1 +
           ": line 2 of file main.inp holds [x] where y, a number, belongs"},
      // A line without its porosity does not take the next line's node.
      {"1 1 0.0 0.0 0.0\n2 1 0 0 0 0.3\n", 0, "14B",
       "Error specifying nodewise data" + line1 +
           ": line 2 of file main.inp ends where the porosity, a number, belongs (a line of this "
           "list is read on its own: it does not go on to the next line)"},
      {"1 4 0 0 0\n", 3, "14B",
       "Error: Specified nodal zone [" + Blanks(15) + "4] of node [" + Blanks(15) +
           "1] is not one of the " + Blanks(15) + "3 nodal zones" + line1},
      {"1 0 0 0 0\n", 3, "14B",
       "Error: Specified nodal zone [" + Blanks(15) + "0] of node [" + Blanks(15) +
           "1] is not one of the " + Blanks(15) + "3 nodal zones" + line1},
      // Porosities in (0, 1] and thicknesses above 0, as scaled.
      // Each named as written, with the line of the file, and a factor of
      // data set 14A that made it wrong with what it gave.
      {"1 1 0 0 0 0.0\n", 0, "14B",
       "Error: porosity [0.0] of node 1 must be above 0 and at most 1 (line 2 of file main.inp)"},
      {"1 1 0 0 0 1.0\n2 1 0 0 0 1.0000001\n", 0, "14B",
       "Error: porosity [1.0000001] of node 2 must be above 0 and at most 1 (line 3 of file "
       "main.inp)"},
      {"NODE 1 1 1 -1.0\n1 1 0 0 0 0.3\n", 0, "14B",
       "Error: porosity [0.3] of node 1, times the porosity factor of data set 14A [-1.0], is "
       "-0.3000000, must be above 0 and at most 1 (line 2 of file main.inp)"},
      {"1 1 0 0 1.0 1.0\n2 1 0 0 0.0 0.3\n", 0, "14B",
       "Error: thickness [0.0] of node 2 must be above 0 (line 3 of file main.inp)", 2},
      {"1 1 0 0 -2.0 0.3\n", 3, "14B",
       "Error: thickness [-2.0] of node 1 must be above 0 (line 2 of file main.inp)", 2},
      // A node line beyond the NN lines is reported under 14B, not by the
      // data set after it; comment lines before it do not hide it.
      {sevenNodes + "8 1 0 0 0 0.3\n", 0, "14B",
       "Error: Data Set 14B has more than NN [7] node lines: the line after them begins with node "
       "number [8]"},
      {sevenNodes + "# data set 15\n3 1 0 0 0 0.3\n", 0, "14B",
       "Error: Data Set 14B has more than NN [7] node lines: the line after them begins with node "
       "number [3]"},
  };
  for (const auto& c : cases) {
    const bool keyword = c.lines.rfind("node", 0) == 0 || c.lines.rfind("NODE", 0) == 0;
    ModelShape shape = Nodes7();
    shape.MSHTYP = c.MSHTYP;
    Model((keyword ? "" : "NODE 1 1 1 1\n") + c.lines, shape);
    Properties(1);
    if (c.zones > 0) ZoneFile(c.zones);
    ExpectInputError(ReadNodeData, c.code, c.message, c.message);
  }
}

// ------------------------------------------------ data sets 14C and 14D ---

class NodewiseSorptionTest : public NodeDataTest {
 protected:
  // Two species, the second one heat (ME 0); species 1 sorbs linearly.
  static void TwoSpecies(const std::string& input, const std::string& model = "LINEAR") {
    ModelShape shape = Nodes7();
    shape.NSPEC = 2;
    shape.ME = 0;
    shape.KENRGY = 2;
    shape.names = {"SALT", "HEAT"};
    Model(input, shape);
    Properties(1);
    gInitialStorage.ADSMOD(1) = model;
  }
};

TEST_F(NodewiseSorptionTest, HeatNeverSorbs) {
  TwoSpecies("# 14C\n7 0.1 0.2 0.3 0.4\n3 0.5\n0.6 0.7 0.8\n-1\nnext\n");
  Read(ProdSorp::ReadSorption);
  EXPECT_EQ(NextInputLine(), "next");
  const TervaZoneModule::Data& zm = gTervaZoneModule;
  EXPECT_EQ((std::vector<double>{zm.ProdSorpZone(7).CHI1(1), zm.ProdSorpZone(7).CHI2(1),
                                 zm.ProdSorpZone(7).CHI1(2), zm.ProdSorpZone(7).CHI2(2)}),
            (std::vector<double>{0.1, 0.2, 0.0, 0.0}));
  // A line with too few values goes on on the next line.
  EXPECT_EQ(zm.ProdSorpZone(3).CHI2(1), 0.6);
  EXPECT_EQ(zm.ProdSorpZone(1).CHI1(1), 0.0);  // no line: as before
  ExpectBlock(Echo(),
              {"", "", "", "", Blanks(11) + "N O D A L  A D S O R P T I O N   P A R A M E T E R S",
               Blanks(11) + "      NODE    SPECIES            CHI1            CHI2",
               Blanks(11) + "         7          1      1.0000E-01      2.0000E-01",
               Blanks(11) + "         7          2      0.0000E+00      0.0000E+00",
               Blanks(11) + "         3          1      5.0000E-01      6.0000E-01",
               Blanks(11) + "         3          2      0.0000E+00      0.0000E+00"});
}

TEST_F(NodewiseSorptionTest, AbsentDataSets) {
  // No sorbing species: no data set 14C.
  TwoSpecies("next\n", "NONE");
  Read(ProdSorp::ReadSorption);
  EXPECT_EQ(NextInputLine(), "next");
  // No production: no data set 14D.
  TwoSpecies("next\n");
  Read(ProdSorp::ReadProduction);
  EXPECT_EQ(NextInputLine(), "next");
  // An energy-only run has no data set 14C.
  ModelShape heat;
  heat.ME = +1;
  heat.KENRGY = 1;
  Model("next\n", heat);
  gInitialStorage.ADSMOD(1) = "LINEAR";
  Read(ProdSorp::ReadSorption);
  EXPECT_EQ(NextInputLine(), "next");
}

TEST_F(NodewiseSorptionTest, EnergyHasNoFirstOrderProduction) {
  ModelShape heat = Nodes7();
  heat.ME = +1;
  heat.KENRGY = 1;
  heat.names = {"HEAT"};
  Model("2 1.0 2.0 3.0 4.0\n0\nnext\n", heat);
  gInitialStorage.PRODS0(1) = 1.0e-3;
  Read(ProdSorp::ReadProduction);
  EXPECT_EQ(NextInputLine(), "next");
  const ProdSorpRecord& r = gTervaZoneModule.ProdSorpZone(2);
  EXPECT_EQ((std::vector<double>{r.PRODF0(1), r.PRODS0(1), r.PRODF1(1), r.PRODS1(1)}),
            (std::vector<double>{1.0, 2.0, 0.0, 0.0}));
  ExpectBlock(
      Echo(),
      {Blanks(11) + "N O D A L  P R O D U C T I O N   P A R A M E T E R S",
       Blanks(11) +
           "      NODE    SPECIES          PRODF0          PRODS0          PRODF1          PRODS1",
       Blanks(11) + "         2          1      1.0000E+00      2.0000E+00      0.0000E+00      "
                    "0.0000E+00"});
}

// With data set 14C after 14B, the line after the NN node lines is 14C's:
// its closing 0 passes, a node above NN is reported under 14B as either.
TEST_F(NodewiseSorptionTest, ALineAfterTheNodeLinesBelongsTo14C) {
  std::string sevenNodes = "NODE 1 1 1 1\n";
  for (int n = 1; n <= 7; ++n) sevenNodes += std::to_string(n) + " 1 0 0 0 0.3\n";
  TwoSpecies(sevenNodes + "0\nnext\n");
  Read(ReadNodeData);
  EXPECT_EQ(NextInputLine(), "next");
  TwoSpecies(sevenNodes + "8 0.1 0.2 0.3 0.4\n0\n");
  ExpectInputError(ReadNodeData, "14B",
                   "Error: Data Set 14B has more than NN [7] node lines: the line after them "
                   "begins with node number [8] (or Data Set 14C or 14D begins with a node above "
                   "NN)");
}

TEST_F(NodewiseSorptionTest, Faults) {
  const std::string line2 = " - error on line [" + Blanks(15) + "2] of Data Set 14C";
  const struct {
    std::string input;
    const char* model;
    std::string message;
  } cases[] = {
      {"1 0.1 0.2 0.3 0.4\n3 0.1 x 0.3 0.4\n", "LINEAR",
       "Error specifying ProdSorp sorption data" + line2 +
           ": line 2 of file main.inp holds [x] where value 3, a number, belongs"},
      {"1 0.1 0.2 0.3 0.4\n", "LINEAR",  // no closing line
       "Error specifying node number" + line2 +
           ": the file main.inp ends where the number that begins the line, an integer, belongs"},
      {"9 0.1 0.2 0.3 0.4\n0\n", "LINEAR",
       "Error: Specified node number [" + Blanks(15) + "9] exceeds NN [" + Blanks(15) + "7]"},
      // The Freundlich isotherm divides by CHI2; the Langmuir one needs it
      // not negative.
      {"1 0.1 0.2 0.3 0.4\n4 0.1 0.0 0.0 0.0\n0\n", "FREUNDLICH",
       "Error: CHI2 of the FREUNDLICH isotherm of species 1 SALT at node 4 [0.0] must be above 0 "
       "(line 2 of file main.inp)"},
      {"4 0.1 -0.5 0.0 0.0\n0\n", "LANGMUIR",
       "Error: CHI2 of the LANGMUIR isotherm of species 1 SALT at node 4 [-0.5] must be 0 or more "
       "(line 1 of file main.inp)"},
  };
  for (const auto& c : cases) {
    TwoSpecies(c.input, c.model);
    ExpectInputError(ProdSorp::ReadSorption, "14C", c.message, c.message);
  }
  TwoSpecies("1 0.0 0.0 0.0 0.0 0.0 0.0 x 0.0\n");
  gInitialStorage.PRODF0(1) = 1.0;
  ExpectInputError(ProdSorp::ReadProduction, "14D",
                   "Error specifying ProdSorp production data - error on line [" + Blanks(15) +
                       "1] of Data Set 14D: line 1 of file main.inp holds [x] where value 8, a "
                       "number, belongs");
}

}  // namespace
