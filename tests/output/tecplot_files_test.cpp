/*
 * Checks, line by line, the text that the Tecplot writers put out for small meshes built in
 * memory. MakeGrid fills the global model arrays, a test then sets switches and opens a file slot,
 * Allocate creates the writers' storage, and the print calls write zones that are read back
 * through FileLines. Fixture and writers share the model through globals, so the slot and the
 * velocity switch have to be set before Allocate, and the time before the print that is to show
 * it. The line indices in the expectations follow from the header length and the lines a block
 * takes.
 */
#include <cmath>
#include <string>
#include <vector>

#include "output/output_fixture.h"
#include "output/tecplot.h"

namespace {

class TecplotFilesTest : public OutputTest {
 protected:
  // A regular block of (n1 - 1) x (n2 - 1) x (n3 - 1) cells (n3 = 1: a 2-D
  // mesh of quadrilaterals), node coordinates from the grid indices.
  void MakeGrid(int n1, int n2, int n3) {
    const bool threeD = n3 > 1;
    const int nn = n1 * n2 * n3;
    // With n3 = 1 the factor n3 - 1 would leave no elements, so 2-D counts one layer: MakeGrid(3,
    // 2, 1) gives 6 nodes and 2 x 1 x 1 = 2 elements.
    const int ne = (n1 - 1) * (n2 - 1) * (threeD ? n3 - 1 : 1);
    MakeModel(nn, ne, 1, threeD ? -3 : -2);
    gInitialStorage.SPCNAM(1) = "Concentration";
    PrimaryStorage& p = gPrimaryStorage;
    // Numbers start at 1 and run fastest along i, then j, then k: in a 3 x 3 x 3 grid node (1, 1,
    // 0) is 1 + 1 + 3 = 5.
    const auto node = [&](int i, int j, int k) { return 1 + i + n1 * j + n1 * n2 * k; };
    for (int k = 0; k < n3; ++k) {
      for (int j = 0; j < n2; ++j) {
        for (int i = 0; i < n1; ++i) {
          const int n = node(i, j, k);
          p.X(n) = i;
          p.Y(n) = j;
          p.Z(n) = threeD ? k : 1.0;
        }
      }
    }
    int e = 0;
    for (int k = 0; k < (threeD ? n3 - 1 : 1); ++k) {
      for (int j = 0; j < n2 - 1; ++j) {
        for (int i = 0; i < n1 - 1; ++i) {
          const int base = e * gRunParameters.NPE;
          // The corners go round the lower face, then round the upper face in the same sense: 1 2
          // 5 4 10 11 14 13 for the first brick of a 3 x 3 x 3 grid. In 2-D the last four numbers
          // exceed the node count; an NPE of 4 keeps them out of INCID.
          const int corners[8] = {node(i, j, k),         node(i + 1, j, k),
                                  node(i + 1, j + 1, k), node(i, j + 1, k),
                                  node(i, j, k + 1),     node(i + 1, j, k + 1),
                                  node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)};
          for (int a = 0; a < gRunParameters.NPE; ++a) p.INCID(base + a + 1) = corners[a];
          p.VELMAG(e + 1) = 2.0;
          ++e;
        }
      }
    }
    for (int i = 1; i <= nn; ++i) p.RHOEOS(i) = 1000.0;
    gRunParameters.RHOW0 = 1000.0;
    // Both components are set because the head is measured along y in 2-D and along z in 3-D.
    gRunParameters.GRAVY = -9.81;
    gRunParameters.GRAVZ = -9.81;
    // This lies past TSTART, so the head uses RHOEOS unless a test moves TIME back. Zone titles
    // show it as 1.0000 HRS.
    gRunParameters.TIME = 3600.0;
    gRunParameters.TSTART = 0.0;
  }
  void Allocate() {
    CaptureConsole([] { Tecplot::AllocateTecplot(); });
  }
};

TEST_F(TecplotFilesTest, ThreeDimensionalNodeZones) {
  MakeGrid(3, 3, 3);
  RunParameters& rp = gRunParameters;
  rp.TecplotPressure = rp.TecplotU = rp.TecplotHead = rp.TecplotVelocity = true;
  OpenSlot(iTPN, "model.tpn", 45);
  Allocate();
  for (int i = 1; i <= 27; ++i) Tecplot::SetNodalVelocity(i, 1.0, 2.0, 3.0);

  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  rp.TIME = 7200.0;
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  const std::vector<std::string> lines = FileLines(45, "model.tpn");
  // Zone 1: blank line, title, variables, zone line, 9 blocks of 3 lines
  // (27 values: 10, 10, 7), blank line, 8 connectivity lines.
  ASSERT_EQ(lines.size(), 4u + 27 + 1 + 8 + 1 + 1 + 18);
  EXPECT_EQ(lines[0], "  ");
  EXPECT_EQ(lines[1], " " + textio::pad("TITLE = \"TERVA: FE VOLUME BRICK DATA\"", 80));
  EXPECT_EQ(lines[2],
            "VARIABLES = \"X\", \"Y\",\"Z\",\"P\",\"Concentration\",\"TotalHead\",\"VX\",\"VY\","
            "\"VZ\"");
  EXPECT_EQ(lines[3], "ZONE T=\"N_1.0000 HRS\" N=" + B(8) + "27, E=" + B(9) +
                          "8, F=FEBLOCK, ET=BRICK");
  EXPECT_EQ(lines[4], textio::sformat("(10(E15.7, 1X))", std::vector<double>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
  // The third line of a block holds 27 - 20 = 7 values of 15 columns with one blank between them
  // and none at the end: 7 x 16 - 1 = 111 characters.
  EXPECT_EQ(lines[6].size(), 7u * 16 - 1);
  // Pressure block (the fourth), then the total head at node 1:
  // 1000 / (1000 x 9.81) + 0.
  EXPECT_EQ(lines[13].substr(0, 15), "  1.0000000E+03");
  EXPECT_EQ(lines[19].substr(0, 15), textio::sformat("(E15.7)", 1000.0 / (1000.0 * 9.81)));
  // Blocks of three lines start at index 4, so VX, the seventh variable, starts at 4 + 6 x 3 = 22.
  EXPECT_EQ(lines[22].substr(0, 15), "  1.0000000E+00");  // VX
  EXPECT_EQ(lines[31], "  ");
  EXPECT_EQ(lines[32], "         1          2          5          4         10         11         14         13");
  // Zone 2 shares coordinates and connectivity.
  EXPECT_EQ(lines[40], "  ");
  EXPECT_EQ(lines[41], "ZONE T=\"N_2.0000 HRS\" N=" + B(8) + "27, E=" + B(9) +
                           "8, F=FEBLOCK, ET=BRICK, D=(1,2,3,FECONNECT) ");
  EXPECT_EQ(lines[42].substr(0, 15), "  1.0000000E+03");
}

TEST_F(TecplotFilesTest, TotalHeadUsesTheDensityLawUntilTheStartIsPassed) {
  MakeGrid(3, 2, 1);
  RunParameters& rp = gRunParameters;
  rp.TecplotHead = true;
  gInitialStorage.DRWDU(1) = 700.0;
  gInitialStorage.URHOW0(1) = 0.0;
  OpenSlot(iTPN, "model.tpn", 45);
  Allocate();
  // At the start time the density is 1000 + 700 x 1.01 = 1707 instead of the 1000 in RHOEOS, which
  // lowers the head at node 1 from about 0.1019 to 0.0597.
  rp.TIME = rp.TSTART;
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  const std::vector<std::string> lines = FileLines(45, "model.tpn");
  // 2-D: head along y; node 1 has U = 1.01 and y = 0.
  EXPECT_EQ(lines[2], "VARIABLES = \"X\", \"Y\",\"TotalHead\"");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 29), ", F=FEBLOCK, ET=QUADRILATERAL");
  const double rho = 1000.0 + 1.01 * 700.0;
  EXPECT_EQ(lines[6].substr(0, 15), textio::sformat("(E15.7)", 1000.0 / (rho * 9.81)));
}

TEST_F(TecplotFilesTest, ZonesWithoutVariablesAndRepeatedHeaders) {
  MakeGrid(3, 2, 1);
  OpenSlot(iTPN, "model.tpn", 45);
  Allocate();
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  std::vector<std::string> lines = FileLines(45, "model.tpn");
  // First zone: coordinates and connectivity only; second: its zone line.
  ASSERT_EQ(lines.size(), 4u + 2 + 1 + 2 + 2);
  EXPECT_EQ(lines[10], "ZONE T=\"N_1.0000 HRS\" N=" + B(9) + "6, E=" + B(9) +
                           "2, F=FEBLOCK, ET=QUADRILATERAL, D=(1,2,FECONNECT)");

  // With "-tecplotall" every zone repeats the whole header.
  StartClean();
  MakeGrid(3, 2, 1);
  gFileTables.LTPALL = true;
  OpenSlot(iTPN, "model.tpn", 45);
  Allocate();
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  ASSERT_TRUE(Tecplot::PrintTecplotNodeData());
  lines = FileLines(45, "model.tpn");
  // Two complete zones of 4 + 2 + 1 + 2 = 9 lines; the second zone line equals the first and so
  // has no D= list.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[9], lines[0]);
  EXPECT_EQ(lines[12], lines[3]);
}

TEST_F(TecplotFilesTest, ElementZones) {
  MakeGrid(3, 2, 1);
  gPrimaryStorage.VELANG1(2) = 90.0;
  OpenSlot(iTPE, "model.tpe", 46);
  Allocate();
  ASSERT_TRUE(Tecplot::PrintTecplotElementData());
  gRunParameters.TIME = 90.0;
  ASSERT_TRUE(Tecplot::PrintTecplotElementData());
  const std::vector<std::string> lines = FileLines(46, "model.tpe");
  // The second zone is a blank line, its zone line and the two velocity blocks; the centroids are
  // shared through D=(1,2).
  ASSERT_EQ(lines.size(), 4u + 4 + 2 + 2);
  EXPECT_EQ(lines[1], " " + textio::pad("TITLE = \"TERVA: POINT VELOCITY DATA\"", 80));
  EXPECT_EQ(lines[2], "VARIABLES = \"X\", \"Y\", \"VX\", \"VY\"");
  EXPECT_EQ(lines[3], "ZONE T=\"VE_1.0000 HRS\" I=" + B(9) + "2, F=BLOCK");
  EXPECT_EQ(lines[4], textio::sformat("(10(E15.7, 1X))", std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(lines[5], textio::sformat("(10(E15.7, 1X))", std::vector<double>{0.5, 0.5}));
  // The degree factor is rounded, so the cosine leaves about 9.4e-8 and not 0. The expectation
  // needs the same factor to match the printed digits.
  const double vx2 = 2.0 * std::cos(90.0 * 0.017453292);
  const double vy2 = 2.0 * std::sin(90.0 * 0.017453292);
  EXPECT_EQ(lines[6], textio::sformat("(10(E15.7, 1X))", std::vector<double>{2.0, vx2}));
  EXPECT_EQ(lines[7], textio::sformat("(10(E15.7, 1X))", std::vector<double>{0.0, vy2}));
  EXPECT_EQ(lines[9], "ZONE T=\"VE_1.5000 MIN\" I=" + B(9) + "2, F=BLOCK, D=(1,2)");
  EXPECT_EQ(lines[10], lines[6]);
}

TEST_F(TecplotFilesTest, UnlistedFiles) {
  MakeGrid(3, 2, 1);
  // No slot is open here: the node writer takes that as nothing to do, the element writer as an
  // error recorded under TPE.
  EXPECT_TRUE(Tecplot::PrintTecplotNodeData());
  EXPECT_FALSE(Tecplot::PrintTecplotElementData());
  EXPECT_EQ(gErrorState.DSCODE, "TPE");
}

}  // namespace
