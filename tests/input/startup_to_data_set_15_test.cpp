// A main input read in the order of the start-up sequence.  From data set 1
// to data set 15: the look-ahead to the observation cycle leaves the input
// where data set 8 begins, and the readers of data sets 8 to 15 take over.
// From data set 1 to the initial conditions: the sources and specified
// values, the incidences with the bandwidth and the end-of-input banner, then
// the initial state derived from the initial-conditions file.
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "driver/meshan.h"
#include "input/incidence.h"
#include "input/initial_conditions.h"
#include "model/zone_data.h"
#include "fem/matrix_storage.h"
#include "input_fixture.h"

namespace {

class StartUpTest : public InputTest {
 protected:
  // Opens the initial-conditions file with the text on its unit.
  static void InitialConditions(const std::string& text) {
    WriteFile("model.ics", text);
    ASSERT_EQ(textio::open(32, "model.ics", textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(iICS) = 32;
  }
  // The start-up sequence from data set 1 to data set 15.
  static void ReadToDataSet15() {
    FixedText<80> title1, title2;
    ReadDataSets1To15(title1, title2);
  }
};

// Data sets 14 and 15 of a regular 2-D mesh of 3 x 3 nodes.
const std::string kMesh3x3 = R"(NODE 1.0 1.0 1.0 1.0
1 1 0.0 0.0 1.0 0.3
2 1 1.0 0.0 1.0 0.3
3 1 2.0 0.0 1.0 0.3
4 1 0.0 1.0 1.0 0.3
5 1 1.0 1.0 1.0 0.3
6 1 2.0 1.0 1.0 0.3
7 1 0.0 2.0 1.0 0.3
8 1 1.0 2.0 1.0 0.3
9 1 2.0 2.0 1.0 0.3
ELEMENT 1.0 1.0 1.0 1.0 1.0 1.0 1.0
1 1 1.0e-12 1.0e-12 0.0 1.0 1.0 0.1 0.1
2 1 1.0e-12 1.0e-12 0.0 1.0 1.0 0.1 0.1
3 1 1.0e-12 1.0e-12 0.0 1.0 1.0 0.1 0.1
4 1 1.0e-12 1.0e-12 0.0 1.0 1.0 0.1 0.1
)";

const std::string kMainInput = R"(# A 2-D regular mesh of 3 x 3 nodes
Start-up test
Data sets 1 to 15
'TERVA SOLUTE'
'2D REGULAR' 3 3
# NN NE NPBC NUBC NSOP NSOU NOBS
9 4 0 0 0 0 2
'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 10
0.5 1.0E15 1.0E15
100 3600.0 8.64E6 5 1.2 86400.0 1 1
3 1.0E-3 1.0E-4
DIRECT
DIRECT
# 8A, after two comment lines
#
1 Y Y N N N
# 8B
10 N X Y P U -
# 8C
0 E X Y VX VY -
# 8D
5 3 7
0
# 9A
4.47e-10 1.0 1.0e-9 1000.0 0.0 700.0 1.0e-3
1.0e-8 0.0 0.0 2650.0
NONE
0.0 0.0 0.0 0.0
0.0 -9.81
)" + kMesh3x3 + R"(# data set 17
)";

TEST_F(StartUpTest, DataSets1To15) {
  Fresh(kMainInput);
  InitialConditions("# initial conditions\n0.0\n");
  Read(ReadToDataSet15);
  EXPECT_EQ(NextInputLine(), "# data set 17");

  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(rp.NOBCYC, 5);
  EXPECT_EQ((std::vector<int>{p.OBSNOD(1), p.OBSNOD(2), p.OBSNOD(3)}), (std::vector<int>{3, 7, 0}));
  EXPECT_EQ(rp.NodeColumnCount, 5);
  EXPECT_EQ(rp.ElemColumnCount, 5);
  EXPECT_EQ(p.X(9), 2.0);
  EXPECT_EQ(gTervaZoneModule.ElementZone(4).PXX, 1.0e-12);
  // The 100 steps of data set 6 end before TIMMAX (3600 s growing by 1.2
  // every 5 steps up to 86400 s reach about 3.25e6 s): observations at step
  // 1 and every 5th step, 21 times, which the listing states.
  EXPECT_EQ(gOBS.NTOBS, 21);
  const auto lines = ListingLines();
  ExpectBlock(lines, {Blanks(11) + "OBSERVATIONS WILL BE MADE EVERY     5 TIME STEPS,",
                      Blanks(11) + "AS WELL AS ON THE FIRST AND LAST TIME STEP,",
                      Blanks(11) + "FOR A TOTAL OF    21 TIME STEPS."});
}

// Two solutes on a regular 2-D mesh of 3 x 3 nodes with a fluid source, a
// solute source, two specified pressures (node 9 varies in time) and a
// specified concentration.
const std::string kWholeInput = R"(Start-up test
Data sets 1 to 22
'TERVA SOLUTE MULTI'
'2D REGULAR' 3 3
9 4 2 1 1 1 0 2
1 'Salt' 1 1
2 'Tracer' 0 0
0
'UNSATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 0
0.5 1.0E15 1.0E15 1.0E15
100 3600.0 8.64E6 5 1.2 86400.0 1 1
1
DIRECT
1 DIRECT
2 DIRECT
0
# 8A
1 N N Y N N
0 N P U -
0 E -
# 9A
4.47e-10 1.0 1.0e-9 1000.0 0.0 700.0 1.0e-3
2 1.0e-9 0.0 -50.0 0.0
0
1.0e-8 0.0 0.0 2650.0
0
0
0.0 -9.81
)" + kMesh3x3 + R"(# 15C
0
# 17
7 1.0e-3 0.0357 0.001
0
# 18
1 3 1.0e-6
0
# 19
1 0.0 0.0357 0.0
-9
0
# 20
1 3 0.0357
0
# 22
INCIDENCE
1 1 2 5 4
2 2 3 6 5
3 4 5 8 7
4 5 6 9 8
end of the main input
)";

TEST_F(StartUpTest, DataSets1ToInitialConditions) {
  Fresh(kWholeInput);
  InitialConditions(
      "# cold start\n0.0\nNONUNIFORM\n-100.0 -100.0 -100.0 0.0 0.0 0.0 10.0 10.0 10.0\n"
      "# species 2 first\nUNIFORM 2\n0.001\nUNIFORM 1\n0.0357\n");
  RunParameters& rp = gRunParameters;
  // Soil-water curve of ET.INP region 1: residual saturation, alpha, n.
  rp.SWCC(1) = 0.05;
  rp.SWCC(2) = 1.5;
  rp.SWCC(3) = 2.5;
  PrimaryStorage& p = gPrimaryStorage;
  Read([&] {
    ReadToDataSet15();
    ReadSourcesAndSpecifiedValues();
    RDINCI(p.INCID);
    MESHAN(p.INCID);
    SetUpSolverStorage();
    RDICS(p.PVEC, p.UVEC, p.POLD, p.UM1, p.UM2, p.CS1, p.CS2, p.CS3, p.SORBL, p.SORBR, p.RHONOD,
          p.SW, p.DSATDP, p.PBVAL, p.PBNODE, rp.KPBCTV);
  });
  EXPECT_EQ(NextInputLine(), "end of the main input");

  // Sources and specified values, with the time-varying specified pressure.
  EXPECT_EQ(p.QNODE(7), 1.0e-3);
  EXPECT_EQ(p.UINFLW(7, 2), 0.001);
  EXPECT_EQ(p.QUSRC(3, 1), 1.0e-6);
  EXPECT_EQ(p.PBCNodes(2).node, -9);
  EXPECT_EQ(p.UBCNodes(1)(1).value, 0.0357);
  EXPECT_EQ(rp.KTVSUM, 2);
  EXPECT_EQ(rp.NBAND, 9);
  EXPECT_EQ(rp.NBHLF, 5);

  // The initial state: a time-varying specified pressure starts from its
  // node's pressure, the density follows the linear law of both species and
  // the saturation the soil-water curve where the pressure is negative.
  EXPECT_EQ(p.PBCNodes(1).PBC, 0.0);
  EXPECT_EQ(p.PBCNodes(2).PBC, 10.0);
  EXPECT_EQ(rp.KUNSAT, 3);
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(p.UVEC(i, 1), 0.0357);
    EXPECT_EQ(p.UVEC(i, 2), 0.001);
    EXPECT_EQ(p.POLD(i), p.PVEC(i));
    EXPECT_NEAR(p.RHONOD(i), 1000.0 + 700.0 * 0.0357 - 50.0 * 0.001, 1e-10);
    if (i <= 3) {
      EXPECT_GT(p.SW(i), 0.05);
      EXPECT_LT(p.SW(i), 1.0);
    } else {
      EXPECT_EQ(p.SW(i), 1.0);
    }
  }

  // The blocks of the listing in the order of the start-up steps.
  const auto lines = ListingLines();
  std::size_t at = 0;
  for (const char* block : {
           "O U T P U T   C O N T R O L S   A N D   O P T I O N S",
           "C O N S T A N T   P R O P E R T I E S   O F   F L U I D   A N D   S O L I D   M A T R I X",
           "N O D E   I N F O R M A T I O N",
           "E L E M E N T   I N F O R M A T I O N",
           "F L U I D   S O U R C E   D A T A",
           "S O L U T E   S O U R C E   D A T A",
           "B O U N D A R Y   C O N D I T I O N S",
           "**** NODES AT WHICH SOLUTE CONCENTRATIONS ARE SPECIFIED TO BE INDEPENDENT OF LOCAL "
           "FLOWS AND FLUID SOURCES ****",
           "THE SPECIFIED TIME VARIATIONS ARE USER-PROGRAMMED IN SUBROUTINE  B C T I M E .",
           "M E S H   C O N N E C T I O N   D A T A",
           "**** NODAL INCIDENCES ****",
           "**** MESH ANALYSIS ****",
       }) {
    at = Find(lines, Blanks(11) + block, at);
    ASSERT_LT(at, lines.size()) << block;
  }
  ExpectBlock(lines,
              {Blanks(13) + "ACTUAL MAXIMUM FULL BANDWIDTH,     9, WAS CALCULATED IN ELEMENT " +
                   Blanks(8) + "1",
               Blanks(13) + "-------INPUT FULL BANDWIDTH IS     9"},
              at);
  at = Find(lines, Blanks(42) + "E N D   O F   I N P U T   F R O M   U N I T - 5", at);
  ASSERT_LT(at, lines.size());
}

}  // namespace
