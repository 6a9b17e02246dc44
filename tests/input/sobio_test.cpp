/*
 * Tests the two steps that turn observation locations into mesh nodes. Prepare writes a location
 * file, opens it on its unit and registers it. Allo_Rd_SobData then reads the points and names
 * into gSOBIO and gOBS and returns the count and the cycle. LocateSobPoints afterwards picks a
 * node for a point from the coordinates in gPrimaryStorage, so it must follow the reading. The
 * mesh type decides whether a point has two or three coordinates.
 */
#include <string>
#include <vector>

#include "timeloop/timeloop.h"
#include "input/sobio.h"
#include "input_fixture.h"

namespace {

class SobioTest : public InputTest {
 protected:
  static constexpr int kSobUnit = 32;
  // Both start at -1, which is not valid input for either, so the checks show that the reader has
  // set them.
  int NOBSIN = -1;
  int NOBCYC = -1;

  // The observation-location file of a mesh of the given dimension.
  static void Prepare(const std::string& file, int MSHTYP) {
    // Must come first, since the file, unit and mesh type set below belong to the fresh state.
    Fresh("");
    WriteFile("points.sob", file);
    ASSERT_EQ(textio::open(kSobUnit, "points.sob", textio::OpenStatus::Old), 0);
    gFileTables.FileTable(iSOB) = "points.sob";
    gFileTables.UnitTable(iSOB) = kSobUnit;
    gRunParameters.MSHTYP = MSHTYP;
  }
  void ReadFile() {
    Read([&] { EXPECT_TRUE(SOBIO::Allo_Rd_SobData(NOBSIN, NOBCYC)); });
  }
};

TEST_F(SobioTest, LocationsOfA2DMeshWithAndWithoutNames) {
  // Values may be separated by blanks or commas. The quotes keep the blank and the comma inside
  // "Well A, 1", while a single word such as Spring needs none.
  Prepare("# observation points\n3 5\n# the points\n1.0 2.0\n3.0 4.0 'Well A, 1'\n5.0, 6.0, Spring\n",
          -2);
  ReadFile();
  EXPECT_EQ(NOBSIN, 3);
  EXPECT_EQ(NOBCYC, 5);
  const SOBIO::Data& sob = gSOBIO;
  ASSERT_EQ(sob.SobIOData.size(), 3u);
  EXPECT_EQ(sob.SobIOData(2).x, 3.0);
  EXPECT_EQ(sob.SobIOData(2).y, 4.0);
  // A 2-D line has no third coordinate, so z is 0 and the text after y is the name.
  EXPECT_EQ(sob.SobIOData(3).z, 0.0);
  ASSERT_EQ(gOBS.OBSNAM.size(), 3u);
  EXPECT_TRUE(gOBS.OBSNAM(1).blank());
  EXPECT_EQ(gOBS.OBSNAM(2), "Well A, 1");
  EXPECT_EQ(gOBS.OBSNAM(3), "Spring");
  EXPECT_EQ(sob.SobIOData(2).name, "Well A, 1");
  const MemoryRecord& r = gTotalStorage.Memory(TotalStorage::MemoryIndex("SOB"));
  // The memory record grows with the 3 points: 12 integers, 5 * 8 * 3 = 120 for the reals and 143
  // * 3 = 429 characters.
  EXPECT_EQ(r.IntVectors, 4 * 3);
  EXPECT_EQ(r.RealVectors, 5 * 8 * 3);
  EXPECT_EQ(r.Characters, (15 + 128) * 3);
}

TEST_F(SobioTest, FileErrors) {
  const struct {
    const char* file;
    int MSHTYP;
    const char* code;
    const char* message;
  } cases[] = {
      {"two 5\n", 3, "SB1",
       "Error: Reading SobObs from SOB (specified observation locations) file"
       ": line 1 of file points.sob holds [two] where value 1, an integer, belongs"},
      {"-1 5\n", 3, "SB1",
       "Error: the number of SOB (specified observation locations) [-1] must be 0 or more (line 1 "
       "of file points.sob)"},
      {"2\n0\n", 3, "SB1",
       "Error: the observation cycle [0] must be 1 or more (line 2 of file points.sob)"},
      {"3 5\n1 2 3\n4 5 6 'name'\n", 3, "SB2", "Error: Reading x,y,z from SOB entry [3]"},
      {"2 5\n1 2 3\n4 5\n", 3, "SB2", "Error: Reading x,y,z from SOB entry [2]"
       ": line 3 of file points.sob ends where z, a number, belongs"},
      {"1 5\n1.0 x\n", 2, "SB2", "Error: Reading x,y,z from SOB entry [1]"
       ": line 2 of file points.sob holds [x] where y, a number, belongs"},
  };
  // The entry in brackets is the point being read when the error arises. A count of 3 with two
  // point lines therefore fails at entry [3].
  for (const auto& c : cases) {
    Prepare(c.file, c.MSHTYP);
    ExpectInputError([&] { SOBIO::Allo_Rd_SobData(NOBSIN, NOBCYC); }, c.code, c.message, c.file);
  }
}

TEST_F(SobioTest, EachPointTakesTheNearestNodeNotFarAboveOrBelowIt) {
  Prepare("4 2\n1.0 0.0 0.0 'on node 2'\n2.0 0.0 5.0 'above node 2'\n0.5 0.0 0.0 'between'\n"
          "20.0 0.0 0.0 'beyond x'\n",
          3);
  ReadFile();
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  const double nodes[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 10}, {10, 10, 10}};
  rp.NN = 6;
  rp.NOBCYC = 2;
  gOBS.NTOBS = 7;
  p.X.allocate(6);
  p.Y.allocate(6);
  p.Z.allocate(6);
  // Four points need five entries, because a 0 ends the list.
  p.OBSNOD.allocate(5);
  for (int k = 1; k <= 6; ++k) {
    p.X(k) = nodes[k - 1][0];
    p.Y(k) = nodes[k - 1][1];
    p.Z(k) = nodes[k - 1][2];
  }
  int status = 0;
  const std::string console =
      CaptureConsole([] { EXPECT_TRUE(SOBIO::LocateSobPoints()); }, status);
  ASSERT_EQ(status, -1) << console;
  // Node 2 is nearest to the second point, but 5 below it and only 1 to the
  // side; of nodes 1 and 2, equally near the third point, the lower number.
  const int expected[5] = {2, 6, 1, 6, 0};
  // A node qualifies when its vertical distance is not greater than its horizontal one. For the
  // second point, (2, 0, 5), node 5 is 2 to the side but 5 above and drops out like node 2. Node 6
  // is 12.8 to the side and 5 above, so it is taken although it is farther away.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(p.OBSNOD(i), expected[i - 1]) << i;
  // The points are released once their nodes are known, so a second call would need the file to be
  // read again.
  EXPECT_FALSE(gSOBIO.SobIOData.allocated());
  // A point beyond the mesh, here x = 20 where the nodes end at 10, brings a console message but
  // still gets a node.
  EXPECT_EQ(console, " SOB Location          4 is located outside of the TERVA mesh\n");

  const auto lines = ListingLines();
  auto row = [](const std::string& xyz, int node, const std::string& distances,
                const std::string& where, const std::string& name) {
    return Blanks(2) + xyz + textio::sformat("(I10)", node) + distances + where + " " + name;
  };
  ExpectBlock(lines,
              {Blanks(11) + "O B S E R V A T I O N   N O D E S", "", "",
               Blanks(11) + "OBSERVATIONS WILL BE MADE EVERY     2 TIME STEPS,",
               Blanks(11) + "AS WELL AS ON THE FIRST AND LAST TIME STEP,",
               Blanks(11) + "FOR A TOTAL OF     7 TIME STEPS.", "", "",
               Blanks(2) + "              X               Y               Z       NODE "
                           "HORIZ. DISTANCE  VERT. DISTANCE  MESH LOCATION Observation Name",
               std::string(92, '-'),
               row("      1.0000000       0.0000000       0.0000000 ", 2,
                   "       0.0000000       0.0000000", "    Inside Mesh", "on node 2"),
               row("      2.0000000       0.0000000       5.0000000 ", 6,
                   "      12.8062485       5.0000000", "    Inside Mesh", "above node 2"),
               row("      0.5000000       0.0000000       0.0000000 ", 1,
                   "       0.5000000       0.0000000", "    Inside Mesh", "between"),
               row("     20.0000000       0.0000000       0.0000000 ", 6,
                   "      14.1421356      10.0000000", "   Outside Mesh", "beyond x")});
}

TEST_F(SobioTest, APointThatNoNodeMayStandForEndsTheRun) {
  Prepare("1 1\n0.0 0.0 100.0\n", 3);
  ReadFile();
  PrimaryStorage& p = gPrimaryStorage;
  gRunParameters.NN = 2;
  p.X.allocate(2, 0.0);
  p.Y.allocate(2, 0.0);
  p.Z.allocate(2, 0.0);
  // Both nodes lie straight below the point, 100 and 90 away with a horizontal distance of 0, so
  // neither qualifies.
  p.Z(2) = 10.0;
  p.OBSNOD.allocate(2);
  // Set here because the error is expected to carry the code that is current when the search
  // fails.
  gErrorState.DSCODE = "SB3";
  ExpectInputError([] { SOBIO::LocateSobPoints(); }, "SB3",
                   "Error: no mesh node qualifies for SOB location [1]");
  // The failed point leaves its entry at 0, which is no node number.
  EXPECT_EQ(p.OBSNOD(1), 0);
}

}  // namespace
