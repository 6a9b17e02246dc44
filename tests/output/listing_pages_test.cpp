/*
 * Checks the pages that LSTSOL writes to the listing test.lst: titles, convergence lines, time
 * block and tables. SetUp fills the global parameters and storage with a small 3-D model, a test
 * adjusts them, and Page writes one page and returns the listing's lines. Two tests compare lines
 * by position, so the page has to be the first output after a clean start. The table-driven test
 * runs through combinations of solution mode, convergence and steadiness and looks only for the
 * presence of titles.
 */
#include <string>
#include <vector>

#include "output/output_fixture.h"

namespace {

class ListingPagesTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeListingModel();
  }
  void MakeListingModel() {
    // Seven nodes fill one table row of five and leave a second row of two, so both a full and a
    // partial row are covered.
    MakeModel(7, 2, 1, 3);
    RunParameters& rp = gRunParameters;
    rp.KSTART = 1;
    // More than one outer iteration is allowed, since with ITRMAX = 1 a result page has no
    // convergence lines.
    rp.ITRMAX = 5;
    rp.DELT = 10.0;
    // Only seconds, minutes and hours are given. The page prints the stored value of each unit and
    // converts nothing, which is why the initial page expects 0 days for 3600 seconds.
    rp.TIME = 3600.0;
    rp.TIMEMIN = 60.0;
    rp.TIMEHR = 1.0;
    gPrimaryStorage.VELMAG.fill(2.0);
  }
  // ML is 0 for flow and transport, 1 for pressure only and 2 for transport only; KEND is -1 for a
  // step that did not converge. The whole listing is returned, so a second call without StartClean
  // in between would not put its page at the same indexes.
  std::vector<std::string> Page(int ML, int KEND) {
    const PrimaryStorage& p = gPrimaryStorage;
    LSTSOL(ML, KEND, p.PVEC, p.UVEC, p.VELMAG, p.VELANG1, p.VELANG2, p.SW);
    return FileLines(30, "test.lst");
  }
  // Matches within a single line and anywhere in it, so a short title is also found inside a
  // longer one that contains it.
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// NODE ends in column 12 and then every 26 columns, right above the last digit of the node
// numbers. The last title has no trailing blanks, as lines are compared exactly.
const std::string kNodeTitles = "  " + [] {
  std::string s;
  for (int i = 0; i < 5; ++i) s += B(6) + "NODE" + (i < 4 ? B(16) : "");
  return s;
}();

TEST_F(ListingPagesTest, InitialPageOfAColdStart) {
  const std::vector<std::string> lines = Page(0, 0);
  const std::vector<std::string> expected = {
      "1",
      "",
      "",
      "",
      B(11) + "I N I T I A L   C O N D I T I O N S",
      B(11) + "___________________________________",
      "",
      "",
      "",
      // T27 moves onto the colon, which the value's leading blank replaces.
      B(11) + "TIME INCREMENT      1.0000E+01 SECONDS",
      "",
      B(11) + "ELAPSED TIME :      3.6000E+03 SECONDS",
      B(26) + "     6.0000E+01 MINUTES",
      B(26) + "     1.0000E+00 HOURS",
      B(26) + "     0.0000E+00 DAYS",
      B(26) + "     0.0000E+00 WEEKS",
      B(26) + "     0.0000E+00 MONTHS",
      B(26) + "     0.0000E+00 YEARS",
      "",
      "",
      "",
      B(11) + "P  R  E  S  S  U  R  E",
      "",
      kNodeTitles,
      "           1  1.00000000E+03         2  2.00000000E+03         3  3.00000000E+03"
      "         4  4.00000000E+03         5  5.00000000E+03",
      "           6  6.00000000E+03         7  7.00000000E+03",
      "",
      "",
      "",
      B(11) + "C  O  N  C  E  N  T  R  A  T  I  O  N",
      B(20) + "S P E C I E S [  1]",
      B(22) + "Species1",
      "",
      kNodeTitles,
      "           1  1.01000000E+00         2  1.02000000E+00         3  1.03000000E+00"
      "         4  1.04000000E+00         5  1.05000000E+00",
      "           6  1.06000000E+00         7  1.07000000E+00",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) EXPECT_EQ(lines[j], expected[j]) << j;
}

TEST_F(ListingPagesTest, ResultPageWithConvergenceLinesAndTables) {
  RunParameters& rp = gRunParameters;
  rp.ISTEP = 4;
  rp.ITPIC = 3;
  rp.DPMAX = 0.5;
  rp.NDPMAX = 6;
  // KUNSAT brings in the saturation table and CVEL the velocity table, both looked for below.
  rp.KUNSAT = 1;
  rp.CVEL = 1;
  rp.KSTART = -1;  // a warm start shows only on the initial page
  // The blanks around the name test its trimming: the page must show "Salt" directly after the
  // dash.
  gInitialStorage.SPCNAM(1) = "  Salt   ";
  gInitialStorage.UCHMAX(1) = 0.25;
  gInitialStorage.UCHNOD(1) = 7;
  // KEND = -1 turns the convergence line into "N O T  CONVERGED", with the iteration count taken
  // from ITPIC.
  const std::vector<std::string> lines = Page(0, -1);
  EXPECT_EQ(lines[2], B(11) + "RESULTS FOR TIME STEP    4");
  EXPECT_EQ(lines[5], B(11) + "N O T  CONVERGED AFTER   3 ITERATIONS");
  EXPECT_EQ(lines[7], B(11) + "MAXIMUM P CHANGE FROM PREVIOUS ITERATION    5.00000E-01 AT NODE         6");
  EXPECT_EQ(lines[9], B(11) + "[SPECIES   1] - Salt - MAXIMUM CHANGE FROM PREVIOUS ITERATION"
                              "    2.50000E-01 AT NODE         7");
  EXPECT_TRUE(Has(lines, "S  A  T  U  R  A  T  I  O  N"));
  EXPECT_TRUE(Has(lines, "M A G N I T U D E   AT CENTROID OF ELEMENT"));
  EXPECT_TRUE(Has(lines, "  " + B(3) + "ELEMENT" + B(16) + B(3) + "ELEMENT"));
  // The velocity table runs over the two elements, not the seven nodes.
  EXPECT_TRUE(Has(lines, "           1  2.00000000E+00         2  2.00000000E+00"));
  EXPECT_TRUE(Has(lines, B(22) + "Salt"));
  EXPECT_FALSE(Has(lines, "RETRIEVED FROM STORAGE"));
}

TEST_F(ListingPagesTest, WhatEachKindOfStepShows) {
  // The first six members set up the run and the call of Page; the seven flags say which parts the
  // page must show.
  struct Case {
    int istep, itrmax, kstflo, ksttra, ml, kend;
    bool convergence, times, pressure, velocity, species, steadyPressure, steadyVelocity;
  };
  const Case cases[] = {
      // One outer iteration: no convergence lines.
      {2, 1, 0, 0, 0, 0, false, true, true, true, true, false, false},
      // Pressure only: no species tables, unless not converged.
      {2, 5, 0, 0, 1, 0, true, true, true, true, false, false, false},
      {2, 5, 0, 0, 1, -1, true, true, true, true, true, false, false},
      // Transport only: no flow tables, unless not converged.
      {2, 5, 0, 0, 2, 0, true, true, false, false, true, false, false},
      {2, 5, 0, 0, 2, -1, true, true, true, true, true, false, false},
      // Steady flow: the pressure on the page of step 0, the velocities on
      // the page of step 1, never again.
      {0, 5, 2, 0, 1, 0, true, false, false, false, false, true, false},
      {1, 5, 2, 0, 2, 0, true, true, false, false, true, false, true},
      {3, 5, 2, 0, 2, 0, true, true, false, false, true, false, false},
      // Steady flow and transport: no time block.
      {1, 5, 2, 1, 2, 0, true, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    // Without a fresh listing, titles from the pages of earlier cases would still be found and the
    // checks for absent parts would fail.
    StartClean();
    MakeListingModel();
    RunParameters& rp = gRunParameters;
    rp.ISTEP = c.istep;
    rp.ITRMAX = c.itrmax;
    rp.KSTFLO = c.kstflo;
    rp.KSTTRA = c.ksttra;
    rp.CVEL = 1;
    const std::vector<std::string> lines = Page(c.ml, c.kend);
    const std::string where = "step " + std::to_string(c.istep) + " ML " + std::to_string(c.ml) +
                              " KEND " + std::to_string(c.kend) + " KSTFLO " +
                              std::to_string(c.kstflo);
    EXPECT_EQ(lines[2], B(11) + "RESULTS FOR TIME STEP " + textio::sformat("(I4)", c.istep)) << where;
    EXPECT_EQ(Has(lines, "MAXIMUM P CHANGE"), c.convergence) << where;
    EXPECT_EQ(Has(lines, "TIME INCREMENT"), c.times) << where;
    // The eleven blanks are part of the search: the steady-state title ends in the same spaced
    // word, but with only five blanks before it, and would match otherwise.
    EXPECT_EQ(Has(lines, B(11) + "P  R  E  S  S  U  R  E"), c.pressure) << where;
    EXPECT_EQ(Has(lines, B(11) + "F  L  U  I  D     V  E  L  O  C  I  T  Y"), c.velocity) << where;
    // The species caption also stands under the steady-state concentration title, so the last case
    // expects it although its species flag is false.
    EXPECT_EQ(Has(lines, "S P E C I E S [  1]"), c.species || c.ksttra == 1) << where;
    EXPECT_EQ(Has(lines, "S  T  E  A  D  Y  -  S  T  A  T  E     P  R  E  S  S  U  R  E"),
              c.steadyPressure)
        << where;
    EXPECT_EQ(Has(lines, "S  T  E  A  D  Y  -  S  T  A  T  E     F  L  U  I  D"), c.steadyVelocity)
        << where;
    EXPECT_EQ(Has(lines, "S  T  E  A  D  Y  -  S  T  A  T  E     C  O  N  C"), c.ksttra == 1) << where;
  }
}

TEST_F(ListingPagesTest, TwoDimensionalRunsWriteNoPages) {
  // The model is still the 3-D one of SetUp, so the empty listing comes from LSTSOL2D itself and
  // not from the kind of mesh.
  const PrimaryStorage& p = gPrimaryStorage;
  LSTSOL2D(0, 0, p.PVEC, p.UVEC, p.VELMAG, p.VELANG1, p.VELANG2, p.SW);
  EXPECT_EQ(Text(30, "test.lst"), "");
}

}  // namespace
