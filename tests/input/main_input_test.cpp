// A small main input read through data sets 1 to 7 in the order of the
// start-up sequence, its listing compared line by line.
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "model/storage.h"
#include "input/datasets.h"
#include "input/inctrl.h"
#include "timeloop/timeloop.h"
#include "input_fixture.h"

namespace {

using MainInputTest = InputTest;

// Data set 2B gives 3 by 4 nodes, so 3A must give 12 nodes and 2 * 3 = 6 elements. The species
// lines of 7C stand in reverse order, and only the one for species 1 has a start time, so the
// checks can tell storage by species number from storage by line order. The last line belongs to
// the next data set and marks where reading must stop.
const char* const kMainInput =
    "# Two-species test model\n"
    "Coastal aquifer test\n"
    "Two species, regular 2-D mesh\n"
    "# 2A\n"
    "'TERVA SOLUTE MULTISPECIES'\n"
    "# 2B\n"
    "'2D REGULAR' 3 4\n"
    "# 3A: NN NE NPBC NUBC NSOP NSOU NOBS NSPEC\n"
    "12 6 2 1 1 1 0 2\n"
    "# 3B\n"
    "1 'Chloride' 1 1\n"
    "2 'Tracer' 0 2\n"
    "0\n"
    "# 4\n"
    "'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 10\n"
    "# 5\n"
    "0.5 1.0E15 1.0E15 2.0E15\n"
    "# 6\n"
    "100 3600.0 8.64E6 5 1.2 86400.0 1 1\n"
    "# 7A\n"
    "3 1.0E-3 1.0E-4 1.0E-5\n"
    "# 7B\n"
    "GMRES 500 1 1.0E-10 30\n"
    "# 7C\n"
    "2 'ORTHOMIN' 400 0 1.0E-9 15\n"
    "1 CG 300 0 1.0E-8 20 7200.0\n"
    "0\n"
    "# data set 8A\n";

TEST_F(MainInputTest, DataSets1To7AreReadCheckedAndEchoed) {
  Fresh(kMainInput);
  FixedText<80> title1, title2;
  // Filled by the first reader, then handed on to ReadDataSet4 and later to SetDerivedCounts.
  int NOBSIN = -1;
  Read([&] {
    ReadDataSets1To3A(title1, title2, NOBSIN);
    // The per-species arrays can be sized only once data set 3A has given NSPEC, and they must
    // exist before 3B stores the species names and counts in them.
    ASSERT_TRUE(AllocateInitialStorage());
    ReadDataSet3B();
    ReadDataSet4(NOBSIN);
    // Data sets 5 to 7 are taken from here on; their values per species need the storage allocated
    // above.
    INCTRL();
    SolverCheck();
  });
  // The closing 0 of data set 7C has been consumed and nothing after it. The comment line comes
  // back whole because this reads the raw record.
  EXPECT_EQ(NextInputLine(), "# data set 8A");

  const RunParameters& rp = gRunParameters;
  const InitialStorage& s = gInitialStorage;
  EXPECT_EQ(rp.NSPEC, 2);
  EXPECT_EQ(rp.NUBC, 1);
  // Data set 3A gives 1 here, while the Tracer line of 3B ends in 2.
  EXPECT_EQ(rp.NSOU, 2);
  // NPBC 2 + NUBC 1 + 1 spare entry = 4.
  EXPECT_EQ(rp.NBCNOD, 4);
  EXPECT_EQ(rp.NSTORE, 10);
  EXPECT_EQ(rp.ITRMAX, 3);
  // After the iteration count, 7A holds the flow criterion and then one criterion per species, so
  // species 2 has the fourth value.
  EXPECT_EQ(s.CRITU(2), 1.0e-5);
  EXPECT_EQ(rp.KSOLP, 2);
  // Data set 7B gives 1 for the test kind; with GMRES it ends up as 0.
  EXPECT_EQ(rp.PITOL, 0);  // GMRES
  // The 30 direction vectors given in 7B come back as 10.
  EXPECT_EQ(rp.PNSAVE, 10);
  // CG for species 1 although its line is the second of 7C: the leading number picks the entry.
  EXPECT_EQ(s.KSOLU(1), 1);
  EXPECT_EQ(s.KSOLU(2), 3);
  EXPECT_EQ(s.UITOL(1), 1);  // CG and ORTHOMIN need a test kind: 0 became 1
  EXPECT_EQ(s.UITOL(2), 1);
  EXPECT_EQ(s.UTSKIP(1), 7200.0);
  // The Tracer line gives no start time, so the default stays, which the listing explains as
  // TSTART.
  EXPECT_EQ(s.UTSKIP(2), -1000000.0);
  // Equal to the initial time step of data set 6.
  EXPECT_EQ(gAtsParameters.dtmin, 3600.0);

  const auto lines = ListingLines();
  const std::string b11 = Blanks(11), b5 = Blanks(5);
  // The returned position is the line after this block, and the solver block below is searched
  // from there, so the two must appear in this order. The species names in the labels come from
  // data set 3B.
  std::size_t at = ExpectBlock(
      lines, {b11 + "N U M E R I C A L   C O N T R O L   D A T A", "",
              b11 + "        0.50000" + b5 + "\"UPSTREAM WEIGHTING\" FACTOR",
              b11 + "     1.0000E+15" + b5 + "SPECIFIED PRESSURE BOUNDARY CONDITION FACTOR",
              b11 + "     1.0000E+15" + b5 + "SPECIFIED Chloride BOUNDARY CONDITION FACTOR",
              b11 + "     2.0000E+15" + b5 + "SPECIFIED Tracer BOUNDARY CONDITION FACTOR", "1", "",
              "", "",
              b11 + "T E M P O R A L   C O N T R O L   A N D   S O L U T I O N   C Y C L I N G   "
                    "D A T A",
              "", b11 + "            100" + b5 + "MAXIMUM ALLOWED NUMBER OF TIME STEPS",
              b11 + "     3.6000E+03" + b5 + "INITIAL TIME STEP (IN SECONDS)",
              b11 + "     8.6400E+06" + b5 + "MAXIMUM ALLOWED SIMULATION TIME (IN SECONDS)", "",
              b11 + "              5" + b5 + "TIME STEP MULTIPLIER CYCLE (IN TIME STEPS)",
              b11 + "        1.20000" + b5 + "MULTIPLICATION FACTOR FOR TIME STEP CHANGE",
              b11 + "     8.6400E+04" + b5 + "MAXIMUM ALLOWED TIME STEP (IN SECONDS)", "",
              b11 + "              1" + b5 + "FLOW SOLUTION CYCLE (IN TIME STEPS)",
              b11 + "              1" + b5 + "TRANSPORT SOLUTION CYCLE (IN TIME STEPS)", "", "", "",
              "", b11 + "I T E R A T I O N   C O N T R O L   D A T A", "",
              b11 + "              3" + b5 + "MAXIMUM NUMBER OF ITERATIONS PER TIME STEP",
              b11 + "     1.0000E-03" + b5 + "ABSOLUTE CONVERGENCE CRITERION FOR FLOW SOLUTION",
              b11 + "     1.0000E-04" + b5 +
                  "ABSOLUTE CONVERGENCE CRITERION FOR Chloride TRANSPORT SOLUTION",
              b11 + "     1.0000E-05" + b5 +
                  "ABSOLUTE CONVERGENCE CRITERION FOR Tracer TRANSPORT SOLUTION"});
  const std::string b8 = Blanks(8), b20 = Blanks(20);
  // Species are listed by number, Chloride first, whatever their order in 7C. For P the adjusted
  // values appear (test kind 0, 10 vectors). Solver names are padded to 40 columns, so the
  // trailing blanks count in the comparison.
  ExpectBlock(
      lines,
      {b11 + "S O L V E R - R E L A T E D   P A R A M E T E R S", "",
       b8 + "        3" + b5 + "NUMBER OF NODES IN 1ST NUMBERING DIRECTION",
       b8 + "        4" + b5 + "NUMBER OF NODES IN 2ND NUMBERING DIRECTION",
       b8 + "        1" + b5 + "NUMBER OF NODES IN 3RD NUMBERING DIRECTION", "",
       Blanks(13) + "SOLVER FOR P: " + textio::pad("ILU-PRECONDITIONED GMRES", 40), "",
       b20 + "   500" + b5 + "MAXIMUM NUMBER OF MATRIX SOLVER ITERATIONS DURING P SOLUTION",
       b20 + "     0" + b5 +
           "TYPE OF CONVERGENCE CRITERION FOR MATRIX SOLVER ITERATIONS DURING P SOLUTION",
       b11 + "     1.0000E-10" + b5 +
           "CONVERGENCE TOLERANCE FOR MATRIX SOLVER ITERATIONS DURING P SOLUTION",
       b20 + "    10" + b5 +
           "NUMBER OF DIRECTION VECTORS DURING P SOLUTION(USED BY GMRES AND ORTHOMIN)",
       "", "",
       Blanks(13) + "SOLVER FOR U [Chloride]: " +
           textio::pad("IC-PRECONDITIONED CONJUGATE GRADIENT", 40),
       "",
       b20 + "   300" + b5 + "MAXIMUM NUMBER OF MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       // The listing shows the test kind as read.
       b20 + "     0" + b5 +
           "TYPE OF CONVERGENCE CRITERION FOR MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       b11 + "     1.0000E-08" + b5 +
           "CONVERGENCE TOLERANCE FOR MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       b11 + "     7.2000E+03" + b5 + "START TIME FOR U SOLUTION (-1e6 = TSTART)",
       b20 + "    20" + b5 +
           "NUMBER OF DIRECTION VECTORS DURING U SOLUTION(USED BY GMRES AND ORTHOMIN)",
       "", "",
       Blanks(13) + "SOLVER FOR U [Tracer]: " + textio::pad("ILU-PRECONDITIONED ORTHOMIN", 40),
       "", b20 + "   400" + b5 + "MAXIMUM NUMBER OF MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       b20 + "     0" + b5 +
           "TYPE OF CONVERGENCE CRITERION FOR MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       b11 + "     1.0000E-09" + b5 +
           "CONVERGENCE TOLERANCE FOR MATRIX SOLVER ITERATIONS DURING U SOLUTION",
       b11 + "    -1.0000E+06" + b5 + "START TIME FOR U SOLUTION (-1e6 = TSTART)",
       b20 + "    15" + b5 +
           "NUMBER OF DIRECTION VECTORS DURING U SOLUTION(USED BY GMRES AND ORTHOMIN)"},
      at);
  // Nothing may follow the block of the last species.
  EXPECT_EQ(lines.back(), b20 + "    15" + b5 +
                              "NUMBER OF DIRECTION VECTORS DURING U SOLUTION(USED BY GMRES AND "
                              "ORTHOMIN)");

  // Then the counts are completed and the primary storage is booked; the
  // memory summary shows both categories.
  SetDerivedCounts(NOBSIN);
  ASSERT_TRUE(AllocatePrimaryStorage());
  EXPECT_EQ(gPrimaryStorage.USNODE.extent1(), 3u);  // NSOU 2 plus the spare entry
  // Sized by each species' own count from data set 3B, 1 for Chloride and 0 for Tracer, not by the
  // overall NUBC of 1.
  EXPECT_EQ(gPrimaryStorage.UBCNodes(1).size(), 1u);
  EXPECT_EQ(gPrimaryStorage.UBCNodes(2).size(), 0u);
  ASSERT_TRUE(TotalStorage::CalculateTotalStorage());
  // Read again, because `lines` was taken before the summary was written.
  const auto summary = ListingLines();
  const std::size_t ini = Find(summary, Blanks(13) + "Initial TERVA Storage");
  const std::size_t ter = Find(summary, Blanks(13) + "Primary TERVA Storage");
  const std::size_t tot = Find(summary, Blanks(13) + "Total Allocated TERVA Storage");
  // Find returns the line count for a missing heading, so this chain of strict comparisons, ending
  // below the line count, proves that all three headings are present as well as in order.
  EXPECT_LT(ini, ter);
  EXPECT_LT(ter, tot);
  EXPECT_LT(tot, summary.size());
}

}  // namespace
