/*
 * Runs INCTRL, the reader of data sets 5 to 7C, on small made-up input files and checks what it
 * leaves in the global run parameters and initial storage, or the error it stops with. A case
 * starts from default texts for the data sets, replaces the one under test, and prepares fresh
 * input and storage before the read. Flags such as KSTFLO go in between preparation and read,
 * because the reader adjusts its values by them. Accepted input is checked through the globals,
 * the listing and the next unread line; refused input through the data set code and the exact
 * message.
 */
#include <string>
#include <vector>

#include "model/storage.h"
#include "input/inctrl.h"
#include "input_fixture.h"

namespace {

// The texts of data sets 5 to 7C, with defaults that a one-species run accepts. A test overrides
// only the member it is about, so a failure can be traced to that data set. A member may hold
// several lines separated by newlines, which shifts the line numbers of whatever follows it.
struct Controls {
  std::string ds5 = "0.5 1.0E15 1.0E15 1.0E15";  // enough factors for two species
  std::string ds6 = "100 10.0 1000.0 5 1.5 100.0 1 1";
  std::string ds7a = "1";
  std::string ds7b = "DIRECT";
  std::string ds7c = "DIRECT";
  std::string text() const {
    return "# 5\n" + ds5 + "\n# 6\n" + ds6 + "\n# 7A\n" + ds7a + "\n# 7B\n" + ds7b + "\n# 7C\n" +
           ds7c + "\nnext\n";
  }
};

class InctrlTest : public InputTest {
 protected:
  // Data sets 5 to 7 of a run with nspec species named A, B, ...
  static void Prepare(const Controls& c, int nspec = 1) {
    Fresh(c.text());
    // NSPEC has to be known before the allocation, and the names can be written only once the
    // storage exists.
    gRunParameters.NSPEC = nspec;
    // A fatal assertion in a helper returns from the helper alone; the calling test still goes on
    // after it.
    ASSERT_TRUE(AllocateInitialStorage());
    // Species 1 becomes A and species 2 becomes B. The error messages and the listing quote these
    // names, so the expected texts below depend on them.
    for (int k = 1; k <= nspec; ++k) gInitialStorage.SPCNAM(k) = std::string(1, char('A' + k - 1));
  }
};

// The match is exact in case and length, except that trailing blanks do not count: "GMRES   "
// gives 2, while "direct" and "ORTHOMIN2" give -1. "UNKNOWN" is a keyword with a code of its own,
// 4, and it leads to the hook error tested further down, whereas -1 passes through the reader
// without an error.
TEST_F(InctrlTest, SolverKeywords) {
  const struct {
    const char* keyword;
    int code;
  } cases[] = {{"DIRECT", 0},   {"CG", 1},       {"GMRES", 2},      {"ORTHOMIN", 3},
               {"UNKNOWN", 4},  {"direct", -1},  {"GMRES   ", 2},   {"", -1},
               {"ORTHOMIN2", -1}};
  for (const auto& c : cases) EXPECT_EQ(SolverCode(c.keyword), c.code) << c.keyword;
}

TEST_F(InctrlTest, TemporalChecksAndSteadyStateAdjustments) {
  // The expected MAXSTP, NPCYC and NUCYC are those after the steady-state adjustments. Steady flow
  // sets NPCYC to MAXSTP + 1, a cycle that is not reached, and NUCYC to 1; steady transport cuts
  // MAXSTP to 1. With both, 100 steps give NPCYC 101 and MAXSTP 1, so NPCYC follows from the count
  // as read and not from the reduced one. The + 1 is also why 2147483647 is refused: 2147483646 is
  // the largest count whose successor still fits an int. Rows with a message carry zeros there
  // that are not compared.
  const struct {
    const char* ds6;
    int KSTFLO, KSTTRA;
    const char* message;  // empty: accepted
    int MAXSTP, NPCYC, NUCYC;
  } cases[] = {
      {"100 10.0 1000.0 5 1.5 10.0 1 1", 0, 0, "", 100, 1, 1},  // DELT = DTMAX
      {"100 10.0 1000.0 5 1.5 100.0 3 1", 0, 0, "", 100, 3, 1},
      {"100 10.0 1000.0 5 1.5 100.0 1 4", 0, 0, "", 100, 1, 4},
      {"100 10.0 1000.0 5 1.5 100.0 2 2", 0, 0,
       "Error: NPCYC [2] or NUCYC [2] must be 1: the pressure or the transport is solved every "
       "step (line 4 of file main.inp)", 0, 0, 0},
      {"100 10.0 1000.0 5 1.5 100.0 0 1", 0, 0,
       "Error: NPCYC [0] must be 1 or more (line 4 of file main.inp)", 0, 0, 0},
      {"100 10.0 1000.0 5 1.5 100.0 1 -1", 0, 0,
       "Error: NUCYC [-1] must be 1 or more (line 4 of file main.inp)", 0, 0, 0},
      {"100 10.0 1000.0 5 1.5 9.99 1 1", 0, 0,
       "Error: DTMAX [9.99] must be at least DELT [10.0] (line 4 of file main.inp)", 0, 0, 0},
      // A count of steps below 0 runs no step; 0 is a run of the set-up
      // (or of the steady flow) alone.
      {"-5 10.0 1000.0 5 1.5 100.0 1 1", 0, 0,
       "Error: MAXSTP [-5] must be 0 or more and below 2147483647 (line 4 of file main.inp)", 0,
       0, 0},
      {"0 10.0 1000.0 5 1.5 100.0 1 1", 1, 0, "", 0, 1, 1},
      {"100 10.0 1000.0 5 1.5 100.0 1 x", 0, 0,
       "Error specifying temporal control and solution cycling data"
       ": line 4 of file main.inp holds [x] where NUCYC, an integer, belongs", 0, 0, 0},
      {"100 10.0 1000.0 5 1.5 100.0 1 3", 1, 0, "", 100, 101, 1},
      {"100 10.0 1000.0 5 1.5 100.0 1 3", 0, 1, "", 1, 1, 3},
      {"100 10.0 1000.0 5 1.5 100.0 2 1", 1, 1, "", 1, 101, 1},
      // Steps that never reach TIMMAX, or whose sums cannot be written.
      {"100 0.0 1000.0 5 1.5 100.0 1 1", 0, 0,
       "Error: DELT [0.0] must be above 0 (line 4 of file main.inp)", 0, 0, 0},
      {"100 -10.0 1000.0 5 1.5 100.0 1 1", 0, 0,
       "Error: DELT [-10.0] must be above 0 (line 4 of file main.inp)", 0, 0, 0},
      {"100 1.0E21 1.0E30 5 1.5 1.0E30 1 1", 0, 0,
       "Error: DELT [1.0E21] must lie between -1.000000E+20 and 1.000000E+20 seconds (line 4 of "
       "file main.inp)", 0, 0, 0},
      {"100 1.0E20 1.0E30 5 1.5 1.0E30 1 1", 0, 0, "", 100, 1, 1},
      {"100 10.0 1000.0 5 0.0 100.0 1 1", 0, 0,
       "Error: DTFACT [0.0] must be above 0 (line 4 of file main.inp)", 0, 0, 0},
      {"100 10.0 1000.0 5 -1.5 100.0 1 1", 0, 0,
       "Error: DTFACT [-1.5] must be above 0 (line 4 of file main.inp)", 0, 0, 0},
      // The cycle no step reaches is one step beyond MAXSTP.
      {"2147483647 10.0 1000.0 5 1.5 100.0 1 1", 0, 0,
       "Error: MAXSTP [2147483647] must be 0 or more and below 2147483647 (line 4 of file "
       "main.inp)", 0, 0, 0},
      {"2147483646 10.0 1000.0 5 1.5 100.0 1 3", 1, 0, "", 2147483646, 2147483647, 1},
  };
  for (const auto& c : cases) {
    Controls in;
    in.ds6 = c.ds6;
    Prepare(in);
    // The flags are set after Prepare and before the read, which adjusts the step count and the
    // cycles by them.
    gRunParameters.KSTFLO = c.KSTFLO;
    gRunParameters.KSTTRA = c.KSTTRA;
    const std::string what = std::string(c.ds6) + " flow " + std::to_string(c.KSTFLO) +
                             " transport " + std::to_string(c.KSTTRA);
    // An empty message marks an accepted row. A refused row ends here, since its expected numbers
    // are only fillers.
    if (*c.message) {
      ExpectInputError(INCTRL, "  6", c.message, what);
      continue;
    }
    Read(INCTRL);
    const RunParameters& rp = gRunParameters;
    EXPECT_EQ(rp.MAXSTP, c.MAXSTP) << what;
    EXPECT_EQ(rp.NPCYC, c.NPCYC) << what;
    EXPECT_EQ(rp.NUCYC, c.NUCYC) << what;
    // dtmin is DELT; the listing shows the values as read.
    double delt = 0.0;
    int maxstp = 0;
    // The row's text is parsed a second time, on its own, to get MAXSTP and DELT as written. The
    // adjusted value will not do for the listing: with steady transport the run keeps MAXSTP 1
    // while the listing shows 100.
    ASSERT_EQ(textio::read_list_text(c.ds6, maxstp, delt), 0);
    EXPECT_EQ(gAtsParameters.dtmin, delt) << what;
    const auto lines = ListingLines();
    // A result below the number of lines means that the line was found. The text has to match to
    // the column: 11 blanks, the count right-justified in 15, then 5 blanks.
    EXPECT_LT(Find(lines, Blanks(11) + textio::sformat("(I15)", maxstp) + Blanks(5) +
                              "MAXIMUM ALLOWED NUMBER OF TIME STEPS"),
              lines.size())
        << what;
  }
}

// An ITRMAX of 1 or less means a single pass, so 0 and -2 both end as 1. Criteria on the same line
// are dropped: "0 1.0E-3 1.0E-4" leaves CRITP at 0.0, and the next line read is still "next".
TEST_F(InctrlTest, NonIterativeRunIgnoresCriteria) {
  for (const char* ds7a : {"0 1.0E-3 1.0E-4", "-2", "1 5.0"}) {
    Controls in;
    in.ds7a = ds7a;
    Prepare(in);
    Read(INCTRL);
    EXPECT_EQ(gRunParameters.ITRMAX, 1) << ds7a;
    EXPECT_EQ(gRunParameters.CRITP, 0.0) << ds7a;
    EXPECT_EQ(NextInputLine(), "next") << ds7a;
    ExpectBlock(ListingLines(), {Blanks(11) + "I T E R A T I O N   C O N T R O L   D A T A", "",
                                 Blanks(11) + "  NON-ITERATIVE SOLUTION"});
  }
}

TEST_F(InctrlTest, PressureSolverSettings) {
  // Expected values differ from the line in two places. GMRES stores PITOL 0 although the line
  // says 1, and PNSAVE is 10 for every iterative solver, whatever NSAVE the line gives (30, 3 or 5
  // here). The CG row also shows that quotes, commas and a D exponent are accepted.
  const struct {
    const char* ds7b;
    int KSOLP, PITMAX, PITOL;
    double PTOL;
    int PNSAVE;
  } cases[] = {
      {"GMRES 500 1 1.0E-10 30", 2, 500, 0, 1.0e-10, 10},  // GMRES: test kind 0
      {"'CG', 200, 2, 1.0D-8, 3", 1, 200, 2, 1.0e-8, 10},   // always 10 vectors
      {"ORTHOMIN 100 0 1.0E-6 5", 3, 100, 0, 1.0e-6, 10},
      {"DIRECT 500 1 1.0E-10 30", 0, 0, 0, 0.0, 0},         // nothing more is read
      {"direct", -1, 0, 0, 0.0, 0},
  };
  for (const auto& c : cases) {
    Controls in;
    in.ds7b = c.ds7b;
    Prepare(in);
    Read(INCTRL);
    const RunParameters& rp = gRunParameters;
    EXPECT_EQ(rp.KSOLP, c.KSOLP) << c.ds7b;
    EXPECT_EQ(rp.PITMAX, c.PITMAX) << c.ds7b;
    EXPECT_EQ(rp.PITOL, c.PITOL) << c.ds7b;
    EXPECT_EQ(rp.PTOL, c.PTOL) << c.ds7b;
    EXPECT_EQ(rp.PNSAVE, c.PNSAVE) << c.ds7b;
    EXPECT_EQ(NextInputLine(), "next") << c.ds7b;
  }
}

TEST_F(InctrlTest, TwoSpeciesSolverLines) {
  Controls in;
  in.ds7b = "CG 100 1 1.0E-10 0";
  // Species lines may come in any order, and the line with 0 ends the list. Species 5 lies above
  // NSPEC 2, and its line is passed over without asking for the settings GMRES would otherwise
  // need.
  in.ds7c = "2, CG, 500, 1, 1.0E-12, 20\n1 DIRECT\n5 GMRES\n0";
  Prepare(in, 2);
  Read(INCTRL);
  // The reference is to the global object itself, so it stays usable in the loop below, where each
  // Prepare sets the storage up again.
  const InitialStorage& s = gInitialStorage;
  EXPECT_EQ(s.KSOLU(1), 0);
  EXPECT_EQ(s.KSOLU(2), 1);
  EXPECT_EQ(s.UITMAX(2), 500);
  EXPECT_EQ(s.UITOL(2), 1);
  EXPECT_EQ(s.UTOL(2), 1.0e-12);
  // NSAVE is kept as read for a species, unlike the pressure's fixed 10.
  EXPECT_EQ(s.UNSAVE(2), 20);
  // The value stored when a solver line gives no UTSKIP.
  EXPECT_EQ(s.UTSKIP(1), -1000000.0);
  EXPECT_EQ(s.UTSKIP(2), -1000000.0);
  EXPECT_EQ(NextInputLine(), "next");

  // UTSKIP is an optional last value: after the keyword for DIRECT (3600.0), after NSAVE for an
  // iterative solver (120.0). A keyword that is not recognized, as in "1 direct", is stored as -1
  // and ends with UTSKIP -1.0 instead of -1000000.0.
  const struct {
    const char* ds7c;
    int KSOLU1, KSOLU2;
    double UTSKIP1, UTSKIP2;
    int UITOL2, UNSAVE2;
  } cases[] = {
      {"2 DIRECT 3600.0\n1 'DIRECT'\n0", 0, 0, -1000000.0, 3600.0, 0, 0},
      {"1 GMRES 50 1 1.0E-9 7 120.0\n2 ORTHOMIN 60 0 1.0E-9 8\n0", 2, 3, 120.0, -1000000.0, 0, 8},
      // A later line replaces the keyword; DIRECT leaves earlier settings.
      {"1 CG 50 2 1.0E-9 7\n2 CG 1 1 1.0 1\n1 DIRECT\n0", 0, 1, -1000000.0, -1000000.0, 1, 1},
      {"1 direct\n2 DIRECT\n0", -1, 0, -1.0, -1000000.0, 0, 0},
  };
  for (const auto& c : cases) {
    in.ds7c = c.ds7c;
    Prepare(in, 2);
    Read(INCTRL);
    EXPECT_EQ(s.KSOLU(1), c.KSOLU1) << c.ds7c;
    EXPECT_EQ(s.KSOLU(2), c.KSOLU2) << c.ds7c;
    EXPECT_EQ(s.UTSKIP(1), c.UTSKIP1) << c.ds7c;
    EXPECT_EQ(s.UTSKIP(2), c.UTSKIP2) << c.ds7c;
    EXPECT_EQ(s.UITOL(2), c.UITOL2) << c.ds7c;
    EXPECT_EQ(s.UNSAVE(2), c.UNSAVE2) << c.ds7c;
    EXPECT_EQ(NextInputLine(), "next") << c.ds7c;
  }
}

TEST_F(InctrlTest, OnlyTheFirst128CharactersOfASpeciesLineCount) {
  Controls in;
  // The 8 characters of "1 DIRECT" and 120 blanks fill columns 1 to 128 exactly, so the number
  // lies wholly outside the part that is read and species 1 gets the value for an omitted UTSKIP.
  const std::string line = "1 DIRECT" + std::string(120, ' ') + "3600.0";  // starts in column 129
  in.ds7c = line + "\n2 DIRECT 60.0\n0";
  Prepare(in, 2);
  Read(INCTRL);
  EXPECT_EQ(gInitialStorage.UTSKIP(1), -1000000.0);
  EXPECT_EQ(gInitialStorage.UTSKIP(2), 60.0);
}

TEST_F(InctrlTest, Errors) {
  const struct {
    int nspec;
    Controls in;
    const char* code;
    const char* message;
  } cases[] = {
      {1, {.ds5 = "0.5 x"}, "  5",
       "Error specifying numerical control parameters: line 2 of file main.inp holds [x] where "
       "PBCFAC, a number, belongs"},
      // The second factor is missing: the read goes on to the comment line.
      {2, {.ds5 = "0.5 1.0 1.0", .ds6 = "x"}, "  5",
       "Error specifying numerical control parameters: line 3 of file main.inp holds [#] where "
       "UBCFAC(2), a number, belongs (a comment line, \"#\" in column 1, may stand only before a "
       "data set or before the first line of a list)"},
      {1, {.ds7a = "x"}, " 7A", "Error specifying ITRMAX"
       ": line 6 of file main.inp holds [x] where ITRMAX, an integer, belongs"},
      {1, {.ds7a = "3 1.0E-3 x"}, " 7A", "Error specifying outer(picard) iteration controls"
       ": line 6 of file main.inp holds [x] where CRITU(1), a number, belongs"},
      {1, {.ds7b = "GMRES 500 x"}, " 7B", "Error specifying parameters for P"
       ": line 8 of file main.inp holds [x] where ITOL, an integer, belongs"},
      {1, {.ds7b = "UNKNOWN"}, " 7B", "Hook for additional solver - should not execute"},
      {1, {.ds7c = "UNKNOWN"}, " 7C", "Hook for additional solver - should not execute"},
      {1, {.ds7c = "CG 10 x"}, " 7C",
       "Error specifying parameters for U: line 10 of file main.inp holds [x] where ITOL, an "
       "integer, belongs"},
      {2, {.ds7c = "1 DIRECT\n# comment\n2 DIRECT\n0"}, " 7C",
       "Error specifying parameters for U: line 11 of file main.inp holds [#] where value 1, an "
       "integer, belongs (a comment line, \"#\" in column 1, may stand only before a data set or "
       "before the first line of a list)"},
      {2, {.ds7c = "1 DIRECT\n-2 DIRECT\n0"}, " 7C", "Error specifying parameters for U"},
      {2, {.ds7c = "1 UNKNOWN\n0"}, " 7C", "Hook for additional solver - should not execute"},
      {2, {.ds7c = "1 CG 10 x\n0"}, " 7C",
       "Error specifying parameter for U: line 10 of file main.inp holds [x] where ITOL, an "
       "integer, belongs"},
      // Values out of their ranges name the value and its line.
      {1, {.ds5 = "-0.1 1.0 1.0"}, "  5",
       "Error: UPWFAC [-0.1] must be within 0 to 1 (line 2 of file main.inp)"},
      {1, {.ds5 = "1.5 1.0 1.0"}, "  5",
       "Error: UPWFAC [1.5] must be within 0 to 1 (line 2 of file main.inp)"},
      {1, {.ds5 = "0.5 -1.0E308 1.0"}, "  5",
       "Error: PBCFAC [-1.0E308] must be above 0 (line 2 of file main.inp)"},
      {1, {.ds5 = "0.5 0.0 1.0"}, "  5",
       "Error: PBCFAC [0.0] must be above 0 (line 2 of file main.inp)"},
      {2, {.ds5 = "0.5 1.0 1.0\n0.0"}, "  5",
       "Error: UBCFAC(2) of species B [0.0] must be above 0 (line 3 of file main.inp)"},
      {1, {.ds7a = "3 0.0 1.0E-3"}, " 7A",
       "Error: CRITP [0.0] must be above 0 (line 6 of file main.inp)"},
      {1, {.ds7a = "3 1.0E-3 -1.0"}, " 7A",
       "Error: CRITU(1) of species A [-1.0] must be above 0 (line 6 of file main.inp)"},
      {1, {.ds7b = "CG 0 1 1.0E-8 10"}, " 7B",
       "Error: ITMAX [0] must be 1 or more (line 8 of file main.inp)"},
      {1, {.ds7c = "GMRES 0 1 1.0E-8 10"}, " 7C",
       "Error: ITMAX [0] must be 1 or more (line 10 of file main.inp)"},
      {2, {.ds7c = "1 DIRECT\n2 ORTHOMIN -5 1 1.0E-8 10\n0"}, " 7C",
       "Error: ITMAX of species B [-5] must be 1 or more (line 11 of file main.inp)"},
      {1, {.ds7b = "CG 100 3 1.0E-8 10"}, " 7B",
       "Error: ITOL [3] must be 0, 1 or 2 (line 8 of file main.inp)"},
      {1, {.ds7c = "ORTHOMIN 100 1 1.0E-8 -1"}, " 7C",
       "Error: NSAVE [-1] must be 0 or more (line 10 of file main.inp)"},
      {2, {.ds7c = "1 DIRECT\n2 GMRES 100 1 1.0E-8 0\n0"}, " 7C",
       "Error: NSAVE of species B [0] must be 1 or more (line 11 of file main.inp)"},
      // Last: the listing below is this case's.
      {2, {.ds7c = "2 DIRECT\n0"}, " 7C", "Error specifying U solver for species1"},
  };
  for (const auto& c : cases) {
    // Input and storage are set up anew for each row, so a row does not depend on what the failed
    // read before it left behind.
    Prepare(c.in, c.nspec);
    ExpectInputError(INCTRL, c.code, c.message, c.in.text());
  }
  // A species without a solver line is named in the listing.
  const auto lines = Lines(ReadFile("test.lst"));
  // The last row gives a line for species 2 only, so species 1, named A by Prepare, is the one
  // reported. A row added after it would replace the listing searched here.
  EXPECT_LT(Find(lines, Blanks(11) + "SOLVER PARAMETERS NOT DEFINED FOR SPECIES  1  [A]"),
            lines.size());
}

}  // namespace
