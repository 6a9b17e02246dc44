/*
 * Runs SolverCheck on solver selections set directly in the global parameters and storage, and
 * checks the errors, the listing and the values it changes. Prepare sets a whole selection for two
 * species; a test then overrides single values and hands SolverCheck to Read or ExpectInputError.
 * Overrides have to follow Prepare, which starts afresh and sets the mesh type again.
 */
#include <limits>
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "input/inctrl.h"
#include "model/storage.h"
#include "input/input_fixture.h"

namespace {

class SolverCheckTest : public InputTest {
 protected:
  // Solver codes as data sets 7B and 7C leave them, for two species.
  static void Prepare(int KSOLP, int KSOLU1, int KSOLU2) {
    Fresh("");
    // Set before the storage is allocated, because the per-species entries 1 and 2 are written
    // below.
    gRunParameters.NSPEC = 2;
    gRunParameters.MSHTYP = -3;
    ASSERT_TRUE(AllocateInitialStorage());
    gRunParameters.KSOLP = KSOLP;
    gInitialStorage.KSOLU(1) = KSOLU1;
    gInitialStorage.KSOLU(2) = KSOLU2;
    // The words read: a known keyword, or a misspelt one for code -1.
    auto word = [](int code, const char* wrong) {
      // A negative code cannot index the keyword table, so the misspelt word stands in for it.
      // Code 2, for example, takes the table's entry 2, GMRES.
      return code < 0 ? FixedText<10>(wrong) : FixedText<10>(SolverKeywordTable[code]);
    };
    gRunParameters.KSOLPWord = word(KSOLP, "direct");
    gRunParameters.KSOLUWord = {word(KSOLU1, "CGG"), word(KSOLU2, "CGG")};
  }
};

TEST_F(SolverCheckTest, PressureAndTransportSolversMustBeBothDirectOrBothIterative) {
  // The message says which equation's solver is wrong and why: a keyword
  // outside the table (code -1), or a direct solver beside an iterative one.
  const std::string unknown = " is none of DIRECT, CG, GMRES, ORTHOMIN (in capitals)";
  // Code 0 is direct and 1 to 3 are iterative, so 1, 2, 3 is valid although all three differ. An
  // unknown keyword is reported ahead of a mixture: -1, 1, 1 and -1, 0, 0 give the same message.
  // In a mixture the message names P and the species that disagrees with it.
  const struct {
    int KSOLP, KSOLU1, KSOLU2;
    std::string why;  // empty: a valid selection
  } cases[] = {
      {0, 0, 0, ""},
      {1, 2, 3, ""},
      {2, 2, 2, ""},
      {3, 1, 1, ""},
      {0, 2, 0, "P has DIRECT and U of species 1 has GMRES: both DIRECT or both iterative"},
      {2, 0, 2, "P has GMRES and U of species 1 has DIRECT: both DIRECT or both iterative"},
      {0, 0, -1, "the solver keyword [CGG] of U of species 2 (data set 7C)" + unknown},
      {-1, 1, 1, "the solver keyword [direct] of P (data set 7B)" + unknown},
      {-1, 0, 0, "the solver keyword [direct] of P (data set 7B)" + unknown},
      {1, 1, -1, "the solver keyword [CGG] of U of species 2 (data set 7C)" + unknown},
  };
  for (const auto& c : cases) {
    Prepare(c.KSOLP, c.KSOLU1, c.KSOLU2);
    const std::string what = std::to_string(c.KSOLP) + " " + std::to_string(c.KSOLU1) + " " +
                             std::to_string(c.KSOLU2);
    // A valid selection only has to be read without an error; its listing is left to the other
    // tests.
    if (c.why.empty()) {
      Read(SolverCheck);
      continue;
    }
    // A refused selection has to give both the one-line error with its reason and, in the listing,
    // the table of options followed by the halt message.
    ExpectInputError(SolverCheck, "   ", "Error: INVALID SOLVER SELECTION: " + c.why, what);
    const auto lines = Lines(ReadFile("test.lst"));
    const std::size_t at = ExpectBlock(
        lines, {Blanks(11) + "S O L V E R - R E L A T E D   P A R A M E T E R S", "", "", "", "",
                Blanks(11) + "VALID SOLVER OPTIONS ARE: ",
                Blanks(11) + "DIRECT     --> BANDED GAUSSIAN ELIMINATION (DIRECT)    ",
                Blanks(11) + "CG         --> IC-PRECONDITIONED CONJUGATE GRADIENT    ",
                Blanks(11) + "GMRES      --> ILU-PRECONDITIONED GMRES                ",
                Blanks(11) + "ORTHOMIN   --> ILU-PRECONDITIONED ORTHOMIN             ",
                Blanks(11) + "UNKNOWN    --> Hook for additional solver              ", "",
                Blanks(11) + "SOLVER SELECTIONS FOR P AND U MUST BE BOTH DIRECT OR BOTH ITERATIVE.",
                "", Blanks(11) + "PLEASE CORRECT THE INPUT DATA AND RERUN.", "", "", "", "", "", "",
                "", Blanks(45) + "S I M U L A T I O N   H A L T E D   DUE TO INPUT ERROR"});
    EXPECT_LT(at, lines.size()) << what;
  }
}

TEST_F(SolverCheckTest, IrregularMeshWithIterativeSolversNeedsColumnStorage) {
  // The same mesh and the same CG solvers run twice, so column storage alone decides between
  // acceptance and the error.
  for (const bool columns : {true, false}) {
    Prepare(1, 1, 1);
    // Has to come after Prepare, which sets MSHTYP to -3.
    gRunParameters.MSHTYP = 3;
    gFileTables.LAPCOL = columns;
    if (columns) {
      Read(SolverCheck);
    } else {
      ExpectInputError(SolverCheck, "   ",
                       "Error: Currently the direct solver must be used for the irregular meshes "
                       "if not using AP column storage");
    }
  }
  // The direct solver needs no column storage.
  Prepare(0, 0, 0);
  gRunParameters.MSHTYP = 2;
  gFileTables.LAPCOL = false;
  Read(SolverCheck);
  const auto lines = ListingLines();
  // The line naming the solver is the last one of the listing, so nothing is written after it for
  // a direct selection.
  EXPECT_EQ(lines.back(),
            Blanks(13) + "SOLVER FOR P AND U: BANDED GAUSSIAN ELIMINATION (DIRECT)    ");
}

TEST_F(SolverCheckTest, ConvergenceTestKindZeroBecomesOneAfterTheListingForCgAndOrthomin) {
  // ORTHOMIN for P, CG for species 1 and GMRES for species 2: one run covers both solvers whose
  // zero is replaced and the one whose zero stays.
  Prepare(3, 1, 2);
  gRunParameters.PITOL = 0;
  for (int k = 1; k <= 2; ++k) gInitialStorage.UITOL(k) = 0;
  Read(SolverCheck);
  EXPECT_EQ(gRunParameters.PITOL, 1);
  EXPECT_EQ(gInitialStorage.UITOL(1), 1);  // CG
  EXPECT_EQ(gInitialStorage.UITOL(2), 0);  // GMRES
  const auto lines = ListingLines();
  // The listing still shows the 0 that was read, although PITOL is 1 by now. Replacing the zero
  // before the listing is written would break this check.
  EXPECT_LT(Find(lines, Blanks(20) + "     0" + Blanks(5) +
                            "TYPE OF CONVERGENCE CRITERION FOR MATRIX SOLVER ITERATIONS DURING P "
                            "SOLUTION"),
            lines.size());
}

TEST_F(SolverCheckTest, ToleranceBelowTheSolversSmallestIsRaisedWithAWarning) {
  Prepare(2, 2, 3);
  // 500 times 2.2204E-16 is 1.1102E-13, the number the warning and the listing show.
  const double smallest = 500.0 * std::numeric_limits<double>::epsilon();
  gRunParameters.PTOL = 1.0e-20;
  // The warnings name a species in brackets, so the two need different names to be told apart in
  // the listing.
  gInitialStorage.SPCNAM(1) = "Cl";
  gInitialStorage.SPCNAM(2) = "Na";
  gInitialStorage.UTOL(1) = smallest;  // the smallest itself stays
  gInitialStorage.UTOL(2) = 0.0;
  Read(SolverCheck);
  // Exact comparison is meant: a raised tolerance is this very product, not a value near it.
  EXPECT_EQ(gRunParameters.PTOL, smallest);
  EXPECT_EQ(gInitialStorage.UTOL(1), smallest);
  EXPECT_EQ(gInitialStorage.UTOL(2), smallest);
  const std::string listing = Listing();
  EXPECT_NE(listing.find(Blanks(11) + "WARNING: THE TOLERANCE OF THE P SOLVER (DATA SET 7B),  "
                         "1.0000E-20, IS BELOW 500 MACHINE EPSILONS; RAISED TO  1.1102E-13\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("WARNING: THE TOLERANCE OF THE U [Na] SOLVER (DATA SET 7C),  0.0000E+00,"),
            std::string::npos);
  // Species 1 sits exactly on the limit, so it gets no warning; only values strictly below the
  // limit do.
  EXPECT_EQ(listing.find("U [Cl] SOLVER"), std::string::npos);
  // The listing of the controls shows the tolerance the solvers use.
  EXPECT_NE(listing.find(" 1.1102E-13     CONVERGENCE TOLERANCE FOR MATRIX SOLVER ITERATIONS "
                         "DURING P SOLUTION"),
            std::string::npos);
  // The direct solver has no tolerance.
  Prepare(0, 0, 0);
  // Zero would be raised for an iterative solver, as for species 2 above; with DIRECT it has to
  // stay zero and give no warning.
  gRunParameters.PTOL = 0.0;
  Read(SolverCheck);
  EXPECT_EQ(gRunParameters.PTOL, 0.0);
  EXPECT_EQ(Listing().find("WARNING"), std::string::npos);
}

}  // namespace
