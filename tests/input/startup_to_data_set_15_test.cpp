// A main input read from data set 1 to data set 15 in the order of the
// start-up sequence: the look-ahead to the observation cycle leaves the input
// where data set 8 begins, and the readers of data sets 8 to 15 take over.
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "driver/startup_steps.h"
#include "input_fixture.h"

namespace {

using StartUpTest = InputTest;

const char* const kMainInput = R"(# A 2-D regular mesh of 3 x 3 nodes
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
NODE 1.0 1.0 1.0 1.0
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
# data set 17
)";

TEST_F(StartUpTest, DataSets1To15) {
  Fresh(kMainInput);
  WriteFile("model.ics", "# initial conditions\n0.0\n");
  ASSERT_EQ(textio::open(32, "model.ics", textio::OpenStatus::Old), 0);
  gFileTables.UnitTable(iICS) = 32;
  Read([] {
    FixedText<80> title1, title2;
    int NOBSIN = 0;
    ReadDataSets1To3A(title1, title2, NOBSIN);
    ASSERT_TRUE(AllocateInitialStorage());
    TervaZoneModule::RdZoneData();
    ReadDataSet3B();
    ReadDataSet4(NOBSIN);
    INCTRL();
    SolverCheck();
    LookAhead(NOBSIN);
    SetDerivedCounts(NOBSIN);
    gOBS.NTOBS = 22;  // as the observation set-up would find them
    ASSERT_TRUE(AllocatePrimaryStorage());
    RDPROP();
  });
  EXPECT_EQ(NextInputLine(), "# data set 17");

  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(rp.NOBCYC, 5);
  EXPECT_EQ((std::vector<int>{p.OBSNOD(1), p.OBSNOD(2), p.OBSNOD(3)}), (std::vector<int>{3, 7, 0}));
  EXPECT_EQ(rp.NodeColumnCount, 5);
  EXPECT_EQ(rp.ElemColumnCount, 5);
  EXPECT_EQ(p.X(9), 2.0);
  EXPECT_EQ(gTervaZoneModule.ElementZone(4).PXX, 1.0e-12);
  const auto lines = ListingLines();
  ExpectBlock(lines, {Blanks(11) + "OBSERVATIONS WILL BE MADE EVERY     5 TIME STEPS,",
                      Blanks(11) + "AS WELL AS ON THE FIRST AND LAST TIME STEP,",
                      Blanks(11) + "FOR A TOTAL OF    20 TIME STEPS."});
}

}  // namespace
