#include <filesystem>
#include <string>
#include <vector>

#include "output/output_fixture.h"

namespace {

using BoundarySalinityTest = OutputTest;

TEST_F(BoundarySalinityTest, FirstNodeOfEveryRow) {
  struct Case {
    int nn, nn1, nspec;
    std::string text;  // of one call
  };
  const Case cases[] = {
      // Nodes 1, 5 and 9, species 2 and 3.
      {12, 4, 3,
       "       1  2.0100000E+00  3.0100000E+00\n"
       "       5  2.0500000E+00  3.0500000E+00\n"
       "       9  2.0900000E+00  3.0900000E+00\n"},
      // One species: no species before the last, written as 0.
      {4, 2, 1, "       1  0.0000000E+00  1.0100000E+00\n       3  0.0000000E+00  1.0300000E+00\n"},
      // One node per row, or an irregular mesh: no rows to mark.
      {4, 1, 2, ""},
      {4, 0, 2, ""},
  };
  for (const Case& c : cases) {
    StartClean();
    MakeModel(c.nn, 1, c.nspec, -3);
    gRunParameters.NN1 = c.nn1;
    OpenFixed(kBoundarySalinityUnit, "BOUNDARY_SALINITY.DAT");
    const PrimaryStorage& p = gPrimaryStorage;
    for (int call = 0; call < 2; ++call) {
      WRBSAL(p.PVEC, p.UVEC, p.SW, p.INCID, p.X, p.Y, p.Z, Title(), Title());
    }
    EXPECT_EQ(Text(kBoundarySalinityUnit, "BOUNDARY_SALINITY.DAT"), c.text + c.text)
        << "NN1 " << c.nn1;
  }
}

class RestartFileTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeModel(6, 1, 2, 3);
    RunParameters& rp = gRunParameters;
    rp.TIME = 12345.6;
    rp.DTPREVP = -0.5;
    rp.DTPREVU = 1.0e16;
    rp.ISTEP = 8;
    PrimaryStorage& p = gPrimaryStorage;
    for (int i = 1; i <= 6; ++i) {
      p.POLD(i) = -i;
      p.RHONOD(i) = 1000.0 + i;
      p.SW(i) = 0.5;
      for (int k = 1; k <= 2; ++k) {
        p.UM1(i, k) = 0.125 * k;
        p.CS1(i, k) = 1.0e-150;
      }
    }
  }
  void Write() {
    const PrimaryStorage& p = gPrimaryStorage;
    WRRST(p.PVEC, p.UVEC, p.POLD, p.UM1, p.CS1, p.RHONOD, p.SW, p.PBVAL);
  }
};

TEST_F(RestartFileTest, WarmStartLayout) {
  OpenSlot(iRST, "model.rst", 43);
  Write();
  Write();  // each call replaces the whole file
  const std::vector<std::string> lines = Lines(ReadFile("model.rst"));
  // Time line, 'NONUNIFORM', P (2 lines), 'NONUNIFORM', U (2 x 2), POLD,
  // UM1 (2 x 2), CS1 (2 x 2), RHONOD, SW: 2 lines each; the empty PBC line.
  ASSERT_EQ(lines.size(), 1u + 1 + 2 + 1 + 4 + 2 + 4 + 4 + 2 + 2 + 1);
  EXPECT_EQ(lines[0], "    0.1234560000E+05   -0.5000000000E+00    0.1000000000E+17");
  EXPECT_EQ(lines[1], "'NONUNIFORM'");
  EXPECT_EQ(lines[2], " 1.0000000000000E+03  2.0000000000000E+03  3.0000000000000E+03 "
                      " 4.0000000000000E+03");
  EXPECT_EQ(lines[3], " 5.0000000000000E+03  6.0000000000000E+03");
  EXPECT_EQ(lines[4], "'NONUNIFORM'");
  EXPECT_EQ(lines[7].substr(0, 20), " 2.0100000000000E+00");
  EXPECT_EQ(lines[9].substr(0, 20), "-1.0000000000000E+00");
  EXPECT_EQ(lines[15].substr(0, 20), " 1.0000000000000-150");
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(textio::name_of(43), "model.rst");
  EXPECT_FALSE(Exists("model.rst.new"));
}

TEST_F(RestartFileTest, SpecifiedPressuresCloseTheFile) {
  OpenSlot(iRST, "model.rst", 43);
  gPrimaryStorage.PBCNodes.allocate(5);
  for (int j = 1; j <= 5; ++j) gPrimaryStorage.PBCNodes(j).PBC = 100.0 * j;
  Write();
  const std::vector<std::string> lines = Lines(ReadFile("model.rst"));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[23], " 1.0000000000000E+02  2.0000000000000E+02  3.0000000000000E+02 "
                       " 4.0000000000000E+02");
  EXPECT_EQ(lines[24], " 5.0000000000000E+02");
}

TEST_F(RestartFileTest, AFailedWriteKeepsThePreviousRestartFile) {
  OpenSlot(iRST, "model.rst", 43);
  Write();
  const std::string previous = ReadFile("model.rst");
  // The temporary file cannot be created where a directory stands.
  std::filesystem::create_directory("model.rst.new");
  gRunParameters.TIME = 1.0;
  gRunParameters.ISTEP = 9;
  Write();
  EXPECT_EQ(ReadFile("model.rst"), previous);
  EXPECT_NE(Text(30, "test.lst").find("RESTART FILE NOT UPDATED AT TIME STEP      9"),
            std::string::npos);
  // The unit is back on the restart file, and the next write succeeds.
  std::filesystem::remove("model.rst.new");
  Write();
  EXPECT_EQ(Lines(ReadFile("model.rst"))[0].substr(0, 20), "    0.1000000000E+01");
}

TEST_F(RestartFileTest, NothingWithoutARestartFile) {
  Write();
  EXPECT_FALSE(Exists("model.rst"));
  EXPECT_EQ(Text(30, "test.lst"), "");
}

}  // namespace
