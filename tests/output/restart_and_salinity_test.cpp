#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/initial_conditions.h"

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
  // UM1 (2 x 2), CS1 (2 x 2), RHONOD, SW: 2 lines each; the empty PBC line;
  // the end line.
  ASSERT_EQ(lines.size(), 1u + 1 + 2 + 1 + 4 + 2 + 4 + 4 + 2 + 2 + 1 + 1);
  EXPECT_EQ(lines[0], "    0.1234560000E+05   -0.5000000000E+00    0.1000000000E+17");
  EXPECT_EQ(lines[1], "'NONUNIFORM'");
  EXPECT_EQ(lines[2], " 1.0000000000000E+03  2.0000000000000E+03  3.0000000000000E+03 "
                      " 4.0000000000000E+03");
  EXPECT_EQ(lines[3], " 5.0000000000000E+03  6.0000000000000E+03");
  EXPECT_EQ(lines[4], "'NONUNIFORM'");
  EXPECT_EQ(lines[7].substr(0, 20), " 2.0100000000000E+00");
  EXPECT_EQ(lines[9].substr(0, 20), "-1.0000000000000E+00");
  EXPECT_EQ(lines[15].substr(0, 20), " 1.0000000000000-150");
  EXPECT_EQ(lines[lines.size() - 2], "");
  EXPECT_EQ(lines.back().substr(0, 17), "'END OF RESTART' ");
  // The unit served the writing alone: the file is not held open.
  EXPECT_FALSE(textio::is_open(43));
  EXPECT_FALSE(Exists("model.rst.new"));
}

TEST_F(RestartFileTest, SpecifiedPressuresAndTheEndLineCloseTheFile) {
  OpenSlot(iRST, "model.rst", 43);
  gPrimaryStorage.PBCNodes.allocate(5);
  for (int j = 1; j <= 5; ++j) gPrimaryStorage.PBCNodes(j).PBC = 100.0 * j;
  Write();
  const std::vector<std::string> lines = Lines(ReadFile("model.rst"));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[23], " 1.0000000000000E+02  2.0000000000000E+02  3.0000000000000E+02 "
                       " 4.0000000000000E+02");
  EXPECT_EQ(lines[24], " 5.0000000000000E+02");
  // The counts of nodes, species and specified-pressure nodes, and 0: no
  // steady flow.
  EXPECT_EQ(lines[25], "'END OF RESTART' " + std::to_string(gRunParameters.NN) + " " +
                           std::to_string(gRunParameters.NSPEC) + " " +
                           std::to_string(gRunParameters.NPBC) + " 0");
}

TEST_F(RestartFileTest, AFailedWriteKeepsThePreviousRestartFileAndEndsTheRun) {
  OpenSlot(iRST, "model.rst", 43);
  Write();
  const std::string previous = ReadFile("model.rst");
  // The temporary file cannot be created where a directory stands.
  std::filesystem::create_directory("model.rst.new");
  gRunParameters.TIME = 1.0;
  gRunParameters.ISTEP = 9;
  try {
    Write();
    ADD_FAILURE() << "the run went on without its restart state";
  } catch (const TervaStop& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(ReadFile("model.rst"), previous);
  const std::string listing = ReadFile("test.lst");
  EXPECT_NE(listing.find("Data Set TER"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Error writing model.rst.new ("), std::string::npos) << listing;
  EXPECT_NE(listing.find("the restart file model.rst holds the state of an earlier step"),
            std::string::npos)
      << listing;
  std::filesystem::remove("model.rst.new");
}

TEST_F(RestartFileTest, TheWarmStartReaderRestoresEveryArray) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  // Values with all their digits, of both signs and many magnitudes.
  double x = 0.1234567890123456789;
  const auto next = [&x] {
    x = std::fmod(x * 7919.0 + 0.3183098861837907, 1.0);
    return (x - 0.4) * std::pow(10.0, std::floor(x * 40.0) - 20.0);
  };
  for (RealVector* a : {&p.PVEC, &p.POLD, &p.RHONOD, &p.SW}) {
    for (double& v : *a) v = next();
  }
  for (RealArray* a : {&p.UVEC, &p.UM1, &p.CS1}) {
    for (double& v : a->span()) v = next();
  }
  // Exponents of three digits are written without their letter.
  p.CS1(1, 1) = 1.0e-150;
  p.UVEC(2, 2) = -2.5e120;
  rp.NPBC = 3;
  p.PBCNodes.allocate(3);
  for (int j = 1; j <= 3; ++j) p.PBCNodes(j).PBC = next();
  rp.TIME = 8.64e7 / 7.0;
  rp.DTPREVP = 3600.0 / 7.0;
  rp.DTPREVU = 1.0e16 / 3.0;
  rp.TIMMAX = 1.0e30;  // data set 6: the run goes on after the restart
  OpenSlot(iRST, "model.rst", 43);
  Write();
  const PrimaryStorage saved = p;

  // Read it back as the initial conditions of a warm start.
  ASSERT_EQ(textio::open(44, "model.rst", textio::OpenStatus::Old), 0);
  gFileTables.UnitTable(iICS) = 44;
  rp.KSTART = -1;
  rp.DELT = 60.0;  // data set 6 comes before the initial conditions
  for (RealVector* a : {&p.PVEC, &p.POLD, &p.RHONOD, &p.SW}) a->fill(0.0);
  for (RealArray* a : {&p.UVEC, &p.UM1, &p.UM2, &p.CS1}) a->fill(0.0);
  for (int j = 1; j <= 3; ++j) p.PBCNodes(j).PBC = 0.0;
  RDICS(p.PVEC, p.UVEC, p.POLD, p.UM1, p.UM2, p.CS1, p.CS2, p.CS3, p.SORBL, p.SORBR, p.RHONOD,
        p.SW, p.DSATDP, p.PBVAL, p.PBNODE, rp.KPBCTV);

  // Fourteen significant digits in the blocks, ten in the time line.
  const auto close = [](double read, double written, double digits) {
    return std::fabs(read - written) <= 0.5 * std::pow(10.0, 1.0 - digits) * std::fabs(written);
  };
  EXPECT_TRUE(close(rp.TSTART, 8.64e7 / 7.0, 10));
  EXPECT_EQ(rp.TIME, rp.TSTART);
  EXPECT_TRUE(close(rp.DTPREVP, 3600.0 / 7.0, 10));
  EXPECT_TRUE(close(rp.DTPREVU, 1.0e16 / 3.0, 10));
  for (auto member : {&PrimaryStorage::PVEC, &PrimaryStorage::POLD, &PrimaryStorage::RHONOD,
                      &PrimaryStorage::SW}) {
    for (int i = 1; i <= rp.NN; ++i) EXPECT_TRUE(close((p.*member)(i), (saved.*member)(i), 14)) << i;
  }
  for (auto member : {&PrimaryStorage::UVEC, &PrimaryStorage::UM1, &PrimaryStorage::CS1}) {
    for (std::size_t j = 0; j < p.UVEC.size(); ++j) {
      EXPECT_TRUE(close((p.*member).span()[j], (saved.*member).span()[j], 14)) << j;
    }
  }
  EXPECT_EQ(p.UM2, p.UM1);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_TRUE(close(p.PBCNodes(j).PBC, saved.PBCNodes(j).PBC, 14)) << j;
  }
}

TEST_F(RestartFileTest, NothingWithoutARestartFile) {
  Write();
  EXPECT_FALSE(Exists("model.rst"));
  EXPECT_EQ(Text(30, "test.lst"), "");
}

}  // namespace
