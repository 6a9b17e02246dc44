/*
 * Checks the observation file that WROBS writes, comparing its lines column by column with
 * expected text. Each test builds a five-node model with chosen observation nodes, writes some
 * steps, calls FinishResultHeaders and then reads the lines back; the last test reads the listing
 * instead. The line positions hold only after FinishResultHeaders, because the header's step list
 * must match the steps actually written. Model and run settings live in global storage, so Make
 * has to come before Write.
 */
#include <string>
#include <vector>

#include "output/output_fixture.h"

namespace {

std::string Dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

class ObservationFileTest : public OutputTest {
 protected:
  // nn nodes, nspec species, observation nodes `nodes`.
  void Make(int nspec, std::vector<int> nodes) {
    MakeModel(5, 1, nspec, 3);
    RunParameters& rp = gRunParameters;
    ConstantSteps(25);
    rp.NOBCYC = 10;
    rp.KUNSAT = 1;
    // NOBS is one more than the number of nodes: two nodes give 3, and an empty list gives 1,
    // which the writer reports as NOBS=0.
    rp.NOBS = static_cast<int>(nodes.size()) + 1;
    gPrimaryStorage.OBSNOD.allocate(rp.NOBS);
    for (std::size_t j = 0; j < nodes.size(); ++j) gPrimaryStorage.OBSNOD(j + 1) = nodes[j];
  }
  void Write(int step) {
    // WROBS takes no step or time argument, so both must be set in the run parameters first.
    AtStep(step);
    const PrimaryStorage& p = gPrimaryStorage;
    WROBS(p.OBSNOD, p.X, p.Y, p.Z, p.PVEC, p.UVEC, p.SW, Title("T1"), Title("T2"));
  }
};

TEST_F(ObservationFileTest, OneSpeciesTwoNodes) {
  Make(1, {2, 5});
  OpenSlot(iOBS, "model.obs", 42);
  // Step 0 leaves no entry and no data row; the rows checked below start with step 1.
  Write(0);
  Write(1);
  Write(10);
  // The plan holds steps 1, 10, 20 and 25; the run ends after step 10.
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(42, "model.obs");
  // Each written step adds a header entry and a data row to 20 fixed lines: 20 + 2 * 2 = 24.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[6], "## OBSERVATIONNODERESULTS" + B(25) + "        2 Time steps printed");
  EXPECT_EQ(lines[9], "##  Time steps" + B(27) + "[Latest time step computed]");
  EXPECT_EQ(lines[10], "## in this file    Time (sec)" + B(9) + "Press" + B(10) + "Conc" + B(11) + "Sat");
  EXPECT_EQ(lines[11], "## " + Dashes(12) + B(3) + Dashes(12) + " " + B(3) + Dashes(12) + B(3) +
                           Dashes(12) + B(3) + Dashes(12));
  EXPECT_EQ(lines[12], "## " + B(3) + "       1" + B(3) + " 1.000000E+01" + B(7) + "       1" + B(7) +
                           "       1" + B(7) + "       1");
  EXPECT_EQ(lines[13], "## " + B(3) + "      10" + B(3) + " 1.000000E+02" + B(7) + "      10" +
                           B(7) + "      10" + B(7) + "      10");
  EXPECT_EQ(lines[14], "## ");
  EXPECT_EQ(lines[15], "## " + std::string(77, '='));
  EXPECT_EQ(lines[16], "## ");
  const std::string node = B(3) + B(16) + "NODE ";
  // The 15 blanks after the first node number fill its group to 48 columns (3 + 16 + 5 + 9 + 15);
  // the last group has no such padding.
  EXPECT_EQ(lines[17], "## " + B(24) + node + "        2" + B(15) + node + "        5");
  const std::string rule = B(4) + Dashes(14) + Dashes(15) + Dashes(15);
  EXPECT_EQ(lines[18], "## " + B(24) + rule + rule);
  EXPECT_EQ(lines[19], "## " + B(25) + "  ( 2.0000000E+00, 2.0000000E+01, 2.0000000E+02)" +
                           "  ( 5.0000000E+00, 5.0000000E+01, 5.0000000E+02)");
  EXPECT_EQ(lines[20], lines[18]);
  const std::string titles = B(10) + "Pressure" + B(7) + "Species1" + B(5) + "Saturation";
  EXPECT_EQ(lines[21], "## Time Step     Time(sec)" + titles + titles);
  // Each point takes 48 columns: 3X and pressure, U and saturation.
  EXPECT_EQ(lines[22], "           1  1.0000000E+01     2.0000000E+03  1.0200000E+00  1.0000000E+00"
                       "     5.0000000E+03  1.0500000E+00  1.0000000E+00");
  EXPECT_EQ(lines[23].substr(0, 12), "          10");
}

TEST_F(ObservationFileTest, ThreeSpeciesOneNode) {
  Make(3, {4});
  OpenSlot(iOBS, "model.obs", 42);
  Write(1);
  FinishResultHeaders();
  const std::vector<std::string> lines = FileLines(42, "model.obs");
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[10], "## in this file    Time (sec)" + B(9) + "Press" + B(10) + "Conc" + B(11) +
                           "Conc" + B(11) + "Conc" + B(11) + "Sat");
  EXPECT_EQ(lines[12], "## " + B(3) + "       1" + B(3) + " 1.000000E+01" + B(7) + "       1" +
                           B(7) + "       1" + B(7) + "       1" + B(7) + "       1" + B(7) +
                           "       1");
  // t = 1, a = 15, b = 15.
  EXPECT_EQ(lines[16], "## " + B(24) + B(3) + B(15) + B(16) + "NODE " + "        4");
  // The coordinates take 46 columns, so 2 + 15 blanks before them and 15 unwritten ones after make
  // up the 78.
  EXPECT_EQ(lines[18],
            "## " + B(25) + B(2) + B(15) + "( 4.0000000E+00, 4.0000000E+01, 4.0000000E+02)");
  // The point's group is 33 + 15 * NSPEC = 78 columns wide in every line.
  EXPECT_EQ(lines[21].size(), 3u + 9 + 15 + 78);
  EXPECT_EQ(lines[20].size(), 26u + 78);
}

TEST_F(ObservationFileTest, NoObservationNodes) {
  Make(1, {});
  Write(1);
  // The second call must add nothing: the listing holds the titles and the message once.
  Write(2);
  const std::string listing = Text(30, "test.lst");
  EXPECT_EQ(listing, "## T1" + B(78) + "\n## T2" + B(78) + "\n## \n\n"
                     "  *** NO OBSERVATION NODES SPECIFIED (NOBS=0) ***\n");
}

}  // namespace
