/*
 * Checks how the readers of data sets 1 to 3A, 3B and 4 turn input text into run parameters,
 * species records and listing lines. A test hands its input to Fresh, presets the global tables it
 * depends on, runs one reader through Read or ExpectInputError, and then inspects gRunParameters,
 * gInitialStorage and the listing. The readers are run one at a time, so the 3B and 4 fixtures
 * write into gRunParameters the counts that data set 3A would have supplied. Where an input ends
 * in a marker line such as "next", finding that line still unread shows that the reader stopped
 * exactly behind its own records.
 */
#include <string>
#include <vector>

#include "model/storage.h"
#include "input/datasets.h"
#include "timeloop/timeloop.h"
#include "input_fixture.h"

namespace {

// A main input of data sets 1 to 3A with the given 2A, 2B and 3A records.
std::string Input(const std::string& ds2a, const std::string& ds2b, const std::string& ds3a,
                  const std::string& rest = "") {
  return "# data set 1\nFirst title\nSecond title\n# data set 2A\n" + ds2a + "\n" + ds2b + "\n" +
         ds3a + "\n" + rest;
}

// Holds the three results that the reader returns through arguments instead of gRunParameters, so
// that the lambdas in the tests can call it without arguments.
class DataSets1To4Test : public InputTest {
 protected:
  FixedText<80> title1, title2;
  // Starts at a value that no accepted input yields, since a negative NOBS is refused; a reader
  // that failed to store the count would be noticed.
  int NOBSIN = -1;
  void Read1To3A() { ReadDataSets1To3A(title1, title2, NOBSIN); }
};

// Listing lines are compared whole, so the 20 leading blanks are part of what is tested.
const std::string kSoluteHeader = Blanks(20) +
    "* * * * *   T E R V A   S O L U T E   T R A N S P O R T   S I M U L A T I O N   * * * * *";
const std::string kEnergyHeader = Blanks(20) +
    "* * * * *   T E R V A   E N E R G Y   T R A N S P O R T   S I M U L A T I O N   * * * * *";

TEST_F(DataSets1To4Test, TitlesMeshAndCountsAreReadAndEchoed) {
  // The counts of 3A stand in the order NN, NE, NPBC, NUBC, NSOP, NSOU, NOBS. The first two must
  // fit the mesh: 3 x 4 x 5 = 60 nodes and 2 x 3 x 4 = 24 elements.
  Fresh(Input("'TERVA SOLUTE'", "'3D REGULAR' 3 4 5", "60 24 2 1 0 3 4", "next\n"));
  gFileTables.FileTable(iICS) = "model.ics";
  gFileTables.UnitTable(iICS) = 32;
  Read([&] { Read1To3A(); });
  const RunParameters& rp = gRunParameters;
  EXPECT_EQ(title1, "First title");
  EXPECT_EQ(title2, "Second title");
  EXPECT_EQ(rp.ME, -1);
  EXPECT_EQ(rp.MSHTYP, -3);
  // Folds the three extents into one number, 3 * 100 + 4 * 10 + 5 = 345, so one comparison covers
  // all three and their order.
  EXPECT_EQ(rp.NN1 * 100 + rp.NN2 * 10 + rp.NN3, 345);
  EXPECT_EQ(rp.NN, 60);
  EXPECT_EQ(rp.NE, 24);
  EXPECT_EQ(rp.NPBC, 2);
  EXPECT_EQ(rp.NUBC, 1);
  EXPECT_EQ(rp.NSOP, 0);
  EXPECT_EQ(rp.NSOU, 3);
  EXPECT_EQ(NOBSIN, 4);
  // The seven-value form of 3A has no species count, so the reader has to supply the 1 itself.
  EXPECT_EQ(rp.NSPEC, 1);
  EXPECT_EQ(NextInputLine(), "next");

  const auto lines = ListingLines();
  // The solute header, then the titles between two rules, then the units.
  std::size_t at = ExpectBlock(lines, {"1", "", std::string(132, '*'), "", "", kSoluteHeader, "",
                                       "", std::string(132, '*'), ""});
  // ExpectBlock returns the index behind the block it matched, and passing that index on forces
  // the titles to come after the header. The titles are echoed at their full width of 80, trailing
  // blanks included.
  at = ExpectBlock(lines,
                   {Blanks(1) + std::string(131, '-'), "", Blanks(26) + textio::pad("First title", 80), "",
                    Blanks(26) + textio::pad("Second title", 80), "", Blanks(1) + std::string(131, '-')},
                   at);
  EXPECT_EQ(at, 21u);  // the header's 10 lines and 4 empty ones before the first rule
  // Find returns lines.size() when it finds nothing, so "less than size" means the line is
  // present.
  EXPECT_LT(Find(lines, Blanks(11) + "F I L E   U N I T   A S S I G N M E N T S", at), lines.size());
}

TEST_F(DataSets1To4Test, TransportKinds) {
  // The word MULTI, or SOLUTE together with ENERGY, inside the first quoted text makes 3A carry an
  // eighth value. In the last row MULTI stands in a second text, so seven values are enough and
  // NSPEC is 1. Double quotes and repeated blanks between the words are accepted too.
  const struct {
    const char* ds2a;
    const char* ds3a;  // the multi-species form carries NSPEC last
    // -1 stands for solute alone, +1 for energy alone and 0 for both, whichever of the two words
    // comes first.
    int ME;
    int NSPEC;
    // With both kinds the headers follow the order of the words in 2A, so swapping SOLUTE and
    // ENERGY swaps the headers as well.
    std::vector<std::string> headers;  // in listing order
  } cases[] = {
      {"'TERVA SOLUTE'", "4 1 0 0 0 0 0", -1, 1, {kSoluteHeader}},
      {"'TERVA ENERGY'", "4 1 0 0 0 0 0", +1, 1, {kEnergyHeader}},
      {"'TERVA SOLUTE ENERGY'", "4 1 0 0 0 0 0 2", 0, 2, {kSoluteHeader, kEnergyHeader}},
      {"'TERVA ENERGY SOLUTE'", "4 1 0 0 0 0 0 2", 0, 2, {kEnergyHeader, kSoluteHeader}},
      {"'TERVA SOLUTE MULTISPECIES'", "4 1 0 0 0 0 0 1", -1, 1, {kSoluteHeader}},
      {"'TERVA SOLUTE MULTISPECIES'", "4 1 0 0 0 0 0 3", -1, 3, {kSoluteHeader}},
      {"\"TERVA  TRANSPORT  ENERGY\"", "4 1 0 0 0 0 0", +1, 1, {kEnergyHeader}},
      {"'TERVA SOLUTE' 'MULTI'", "4 1 0 0 0 0 0", -1, 1, {kSoluteHeader}},  // 2nd value ignored
  };
  for (const auto& c : cases) {
    Fresh(Input(c.ds2a, "'2D IRREGULAR'", c.ds3a));
    Read([&] { Read1To3A(); });
    EXPECT_EQ(gRunParameters.ME, c.ME) << c.ds2a;
    EXPECT_EQ(gRunParameters.NSPEC, c.NSPEC) << c.ds2a;
    EXPECT_EQ(gRunParameters.MSHTYP, 2) << c.ds2a;
    const auto lines = ListingLines();
    std::size_t at = 0;
    for (const std::string& header : c.headers) {
      // Each search starts at the previous hit, which makes the order of the headers part of the
      // test. The hit itself is searched again, which does no harm because the two headers of a
      // row differ.
      at = Find(lines, header, at);
      EXPECT_LT(at, lines.size()) << c.ds2a;
    }
    // The search above would not notice a surplus header. Counting both kinds does: a solute run
    // that also printed the energy header would give 2 instead of 1.
    std::size_t count = 0;
    for (const std::string& line : lines) count += (line == kSoluteHeader || line == kEnergyHeader);
    EXPECT_EQ(count, c.headers.size()) << c.ds2a;
  }
}

TEST_F(DataSets1To4Test, MeshKinds) {
  // The magnitude of MSHTYP is the dimension, and its sign is negative for REGULAR and BLOCKWISE
  // meshes and positive for IRREGULAR ones. An irregular mesh leaves the three extents at 0, while
  // a two-dimensional regular or blockwise mesh gets NN3 = 1.
  const struct {
    const char* ds2b;
    // NN and NE have to agree with the extents or the reader stops with an error. For the 3 x 4 x
    // 2 blockwise mesh that means 24 nodes and 2 x 3 x 1 = 6 elements. The last row spreads its 2B
    // values over three lines, which the reader accepts.
    const char* ds3a;
    int MSHTYP, NN1, NN2, NN3;
  } cases[] = {
      {"'3D IRREGULAR'", "8 1 0 0 0 0 0", 3, 0, 0, 0},
      {"'2D REGULAR' 3 4", "12 6 0 0 0 0 0", -2, 3, 4, 1},
      {"'3D REGULAR', 3, 4, 5", "60 24 0 0 0 0 0", -3, 3, 4, 5},
      {"'3D BLOCKWISE' 3 4 2  2 1 2  1 3  1 1", "24 6 0 0 0 0 0", -3, 3, 4, 2},
      {"'2D BLOCKWISE' 2 3\n 1 2\n 2 1 1", "6 2 0 0 0 0 0", -2, 2, 3, 1},
  };
  for (const auto& c : cases) {
    Fresh(Input("'TERVA SOLUTE'", c.ds2b, c.ds3a));
    Read([&] { Read1To3A(); });
    const RunParameters& rp = gRunParameters;
    EXPECT_EQ(rp.MSHTYP, c.MSHTYP) << c.ds2b;
    EXPECT_EQ(rp.NN1, c.NN1) << c.ds2b;
    EXPECT_EQ(rp.NN2, c.NN2) << c.ds2b;
    EXPECT_EQ(rp.NN3, c.NN3) << c.ds2b;
  }
}

TEST_F(DataSets1To4Test, ErrorsOfDataSets1To3A) {
  const std::string ok2a = "'TERVA SOLUTE'", ok2b = "'2D IRREGULAR'", ok3a = "4 1 0 0 0 0 0";
  // The rows on array extents use the smallest excess where they can: 8 x 268435456 = 2147483648
  // is one above the limit of 2147483647. Where a node list is made that large, NN is raised to
  // the same value, because a list longer than NN would be refused with the message about the
  // number of nodes instead.
  const struct {
    std::string input;
    // The name of the data set, right-justified to three characters, hence the leading blanks in "
    // 1" and " 2A".
    const char* code;
    const char* message;
  } cases[] = {
      {"# only a title\nTitle\n", "  1", "Error specifying title lines 1 and 2"},
      {Input("TERVA SOLUTE TRANSPORT", ok2b, ok3a), " 2A",
       "Error - \"SOLUTE\" and/or \"ENERGY\" transport must be specified"},
      {Input("'terva SOLUTE'", ok2b, ok3a), " 2A", "Error - first word must be \"TERVA\""},
      {Input("'TERVA solute'", ok2b, ok3a), " 2A",
       "Error - \"SOLUTE\" and/or \"ENERGY\" transport must be specified"},
      {Input("'TERVA SOLUTE,ENERGY'", ok2b, ok3a), " 2A",
       "Error - \"SOLUTE\" and/or \"ENERGY\" transport must be specified"},
      {Input("'TERVA SOLUTE", ok2b, ok3a), " 2A",
       "Error specifying transport type: line 5 of file main.inp holds ['TERVA SOLUTE] where "
       "value 1, a text, belongs"},
      {Input(ok2a, "'4D IRREGULAR'", ok3a), " 2B", "Error: mesh type must be 2D or 3D"},
      {Input(ok2a, "'3D TRIANGULAR'", ok3a), " 2B",
       "Error specifying mesh data.  Must be either \"REGULAR\", \"BLOCKWISE\" or \"IRREGULAR\""},
      {Input(ok2a, "'2D REGULAR' 3 x", ok3a), " 2B", "Error specifying NN1 and/or NN2"
       ": line 6 of file main.inp holds [x] where NN2, an integer, belongs"},
      {Input(ok2a, "'3D REGULAR' 3 4 y", ok3a), " 2B", "Error specifying NN1, NN2, and/or NN3"
       ": line 6 of file main.inp holds [y] where NN3, an integer, belongs"},
      {Input(ok2a, "'3D REGULAR' 3 0 5", ok3a), " 2B",
       "Error: NN2 [0] must be 1 or more (line 6 of file main.inp)"},
      {Input(ok2a, "'2D REGULAR' -3 4", ok3a), " 2B",
       "Error: NN1 [-3] must be 1 or more (line 6 of file main.inp)"},
      {Input(ok2a, "'2D BLOCKWISE' 3 4 2 1 2 1 x", ok3a), " 2B",
       "Error specifying BLOCKWISE mesh data"
       ": line 6 of file main.inp holds [x] where value 8, an integer, belongs"},
      {Input(ok2a, ok2b, "4 1 0 0 0 x 0"), " 3A",
       "Error specifying single species simulation control numbers"
       ": line 7 of file main.inp holds [x] where NSOU, an integer, belongs"},
      {Input("'TERVA SOLUTE MULTI'", ok2b, "4 1 0 0 0 0 0"), " 3A",
       "Error specifying multi-species simulation control numbers"
       ": the file main.inp ends after line 7 where NSPEC, an integer, belongs"},
      {Input("'TERVA SOLUTE ENERGY'", ok2b, "4 1 0 0 0 0 0 1"), " 3A",
       "Data Set 2A indicates multi-species transport but Data Set 3A indicates single species "
       "transport"},
      {Input("'TERVA ENERGY MULTI'", ok2b, "4 1 0 0 0 0 0 2"), " 3A",
       "Data Set 2A indicates energy transport but Data Set 3A indicates multi-species transport"},
      {Input(ok2a, "'3D REGULAR' 3 4 5", "59 24 0 0 0 0 0"), " 3A",
       "Error: Number of NODES do not match rectangular dimensions(NN /= NN1*NN2*NN3): NN [59], "
       "NN1*NN2*NN3 [3 x 4 x 5 = 60] (line 7 of file main.inp)"},
      {Input(ok2a, "'2D REGULAR' 3 4", "12 7 0 0 0 0 0"), " 3A",
       "Error: Number of ELEMENTS do not match rectangular dimensions(NE /=(NN1-1)*(NN2-1)*(NN3-1)): "
       "NE [7], (NN1-1)*(NN2-1) [2 x 3 = 6] (line 7 of file main.inp)"},
      // Counts size storage: a negative count is rejected, not allocated.
      {Input(ok2a, ok2b, "4 1 -2 0 0 0 0"), " 3A", "Error: NPBC [-2] must be 0 or more (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "4 1 0 0 0 0 -1"), " 3A", "Error: NOBS [-1] must be 0 or more (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "-4 1 0 0 0 0 0"), " 3A", "Error: NN [-4] must be 0 or more (line 7 of file main.inp)"},
      // Lists of nodes cannot be longer than the mesh has nodes.
      {Input(ok2a, ok2b, "4 1 5 0 0 0 0"), " 3A", "Error: NPBC [5] exceeds the number of nodes NN [4] (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "4 1 0 5 0 0 0"), " 3A", "Error: NUBC [5] exceeds the number of nodes NN [4] (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "4 1 0 0 2147483647 0 0"), " 3A",
       "Error: NSOP [2147483647] exceeds the number of nodes NN [4] (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "4 1 0 0 0 5 0"), " 3A", "Error: NSOU [5] exceeds the number of nodes NN [4] (line 7 of file main.inp)"},
      {Input(ok2a, ok2b, "4 1 0 0 0 0 5"), " 3A", "Error: NOBS [5] exceeds the number of nodes NN [4] (line 7 of file main.inp)"},
      // Extents derived from counts at the integer limit would wrap.
      {Input(ok2a, ok2b, "4 268435456 0 0 0 0 0"), " 3A",
       "Error: 8 x NE [2147483648] exceeds the largest array extent [2147483647]"},
      {Input(ok2a, ok2b, "2147483647 1 0 0 2147483647 0 0"), " 3A",
       "Error: NSOP + 1 [2147483648] exceeds the largest array extent [2147483647]"},
      {Input(ok2a, ok2b, "2147483647 1 0 0 0 2147483647 0"), " 3A",
       "Error: (NSOU + 1) x NSPEC [2147483648] exceeds the largest array extent [2147483647]"},
      {Input(ok2a, ok2b, "2147483647 1 2147483647 0 0 0 0"), " 3A",
       "Error: (NPBC + NUBC + 1) x NSPEC [2147483648] exceeds the largest array extent "
       "[2147483647]"},
      {Input(ok2a, ok2b, "2147483647 1 0 0 0 0 2147483647"), " 3A",
       "Error: NOBS + 1 [2147483648] exceeds the largest array extent [2147483647]"},
      {Input("'TERVA SOLUTE MULTI'", ok2b, "1073741824 1 0 0 0 0 0 2"), " 3A",
       "Error: NN x NSPEC [2147483648] exceeds the largest array extent [2147483647]"},
      {Input("'TERVA SOLUTE MULTI'", ok2b, "1 1 0 0 0 0 0 2147483647"), " 3A",
       "Error: NSPEC + 9 [2147483656] exceeds the largest array extent [2147483647]"},
      // A count beyond the integer limit does not read.
      {Input(ok2a, ok2b, "2147483648 1 0 0 0 0 0"), " 3A",
       "Error specifying single species simulation control numbers"
       ": line 7 of file main.inp holds [2147483648] where NN, an integer, belongs"},
  };
  for (const auto& c : cases) {
    // The input is written anew for each case, since the preceding case stopped its reader
    // somewhere in the middle.
    Fresh(c.input);
    ExpectInputError([&] { Read1To3A(); }, c.code, c.message, c.input);
  }

  // Observation nodes and an observation-location file exclude each other.
  Fresh(Input(ok2a, ok2b, "4 1 0 0 0 0 2"));
  // This case stands outside the table because it needs a unit for iSOB besides the input text.
  // The unit has to be set after Fresh and before the read; together with the final 2 in 3A, the
  // number of observation nodes, it triggers the error.
  gFileTables.UnitTable(iSOB) = 40;
  ExpectInputError([&] { Read1To3A(); }, " 3A",
                   "Error: Observation points cannot be specified in main input file if Specified "
                   "Observation Locations are being used");
}

// The counts may reach the integer limit as long as every extent derived
// from them stays within it; whether the storage fits is decided when it is
// allocated.
TEST_F(DataSets1To4Test, CountsAtTheIntegerLimitAreAccepted) {
  // Each derived extent comes out at or just under 2147483647: 8 x 268435455 = 2147483640, NPBC +
  // NUBC + 1 = 2 x 1073741823 + 1 = 2147483647, and NSOP, NSOU and NOBS, each 2147483646, reach
  // the limit when 1 is added. Raising any of these by one would move it into the error cases
  // above.
  Fresh(Input("'TERVA SOLUTE'", "'3D IRREGULAR'",
              "2147483647 268435455 1073741823 1073741823 2147483646 2147483646 2147483646"));
  Read([&] { Read1To3A(); });
  EXPECT_EQ(gRunParameters.NN, 2147483647);
  EXPECT_EQ(gRunParameters.NE, 268435455);
  EXPECT_EQ(NOBSIN, 2147483646);
}

TEST_F(DataSets1To4Test, NonPositiveSpeciesCountMeansOneSpecies) {
  // A species count of -3 is turned into 1 without a message, unlike the other counts of 3A that
  // are tested with negative values, which stop the run.
  Fresh(Input("'TERVA SOLUTE MULTISPECIES'", "'2D IRREGULAR'", "4 1 0 0 0 0 0 -3"));
  Read([&] { Read1To3A(); });
  EXPECT_EQ(gRunParameters.NSPEC, 1);
}

// ------------------------------------------------------------ data set 3B ---

class DataSet3BTest : public InputTest {
 protected:
  // Counts of data set 3A, the initial storage, then data set 3B.
  static void Prepare(const std::string& input, int ME, int NSPEC) {
    // Fresh comes first, then the counts, then the allocation, because the storage that data set
    // 3B fills must exist before its reader runs. The counts here recur in the expectations: NPBC
    // 4 and NUBC 3 give NBCNOD = 4 + 3 + 1 = 8. ASSERT_TRUE compiles only in a function returning
    // void, so Prepare cannot hand back a result.
    Fresh(input);
    RunParameters& rp = gRunParameters;
    rp.ME = ME;
    rp.NSPEC = NSPEC;
    rp.NN = 50;
    rp.NPBC = 4;
    rp.NUBC = 3;
    rp.NSOU = 5;
    ASSERT_TRUE(AllocateInitialStorage());
  }
};

TEST_F(DataSet3BTest, SingleSpeciesReadsNothing) {
  // With one species the name and KENRGY follow from ME alone: -1 gives "Concentration" and 0, +1
  // gives "Temperature" and 1. The counts of data set 3A are copied to species 1.
  const struct {
    int ME;
    const char* name;
    int KENRGY;
  } cases[] = {{-1, "Concentration", 0}, {+1, "Temperature", 1}};
  for (const auto& c : cases) {
    Prepare("untouched\n", c.ME, 1);
    Read(ReadDataSet3B);
    const InitialStorage& s = gInitialStorage;
    // Comparing the view with the padded name checks the blanks behind it as well, 20 characters
    // in all.
    EXPECT_EQ(s.SPCNAM(1).view(), textio::pad(c.name, 20));
    EXPECT_EQ(gRunParameters.KENRGY, c.KENRGY);
    EXPECT_EQ(s.NUBCK(1), 3);
    EXPECT_EQ(s.NSOUK(1), 5);
    EXPECT_EQ(gRunParameters.NBCNOD, 8);
    // No record may be consumed for a single species, so the first input line must still be
    // waiting.
    EXPECT_EQ(NextInputLine(), "untouched");
  }
}

TEST_F(DataSet3BTest, SpeciesListWithEnergySpecies) {
  // Species 4 has no record: it keeps the data set 3A counts, which take
  // part in the storage maxima.  The record of species 5 is skipped.
  Prepare("# species\n2 'ENERGY_HEAT' 2 1\n5 'EXTRA' 99 99\n1, 'Chloride', 1, 4\n3 Sulfate 0 0\n0\n"
          "next\n",
          0, 4);
  // The records come in the order 2, 5, 1, 3, and a species number of 0 ends the list. Names may
  // be quoted or bare, and commas may separate the values.
  Read(ReadDataSet3B);
  const RunParameters& rp = gRunParameters;
  const InitialStorage& s = gInitialStorage;
  // KENRGY is the number of the species whose name contains ENERGY. That species loses its own
  // name and is stored as "Temperature".
  EXPECT_EQ(rp.KENRGY, 2);
  EXPECT_EQ(s.SPCNAM(1), "Chloride");
  EXPECT_EQ(s.SPCNAM(2), "Temperature");
  EXPECT_EQ(s.SPCNAM(3), "Sulfate");
  // The name a species keeps without a record of its own starts with four blanks, which the view
  // comparison makes visible.
  EXPECT_EQ(s.SPCNAM(4).view(), textio::pad("    SOLUTE", 20));
  EXPECT_EQ(s.NUBCK(4), 3);
  EXPECT_EQ(s.NSOUK(4), 5);
  // The maxima run over all four species: NUBC is max(1, 2, 0, 3) = 3 and NSOU is max(4, 1, 0, 5)
  // = 5, both decided by species 4. The 99 in the skipped record of species 5 must not show up
  // here.
  EXPECT_EQ(rp.NUBC, 3);
  EXPECT_EQ(rp.NSOU, 5);
  EXPECT_EQ(rp.NBCNOD, 4 + 3 + 1);
  EXPECT_EQ(NextInputLine(), "next");

  const auto lines = ListingLines();
  // The echo follows the order of the records, not of the species numbers, and has no line for
  // species 5. It prints the energy species under the name it was read with, although
  // "Temperature" is what gets stored.
  ExpectBlock(lines, {Blanks(14) + "DATASET 3B SOLUTE AND ENERGY TRANSPORT SPECIES",
                      Blanks(11) + "   SPECIES" + Blanks(10) + "   NAME" + Blanks(19) + "NUBC" +
                          Blanks(16) + "NSOU",
                      Blanks(3) + std::string(66, '-'), "",
                      // The echo shows the name as read, cut to 10 characters.
                      Blanks(20) + "2" + Blanks(10) + "ENERGY_HEA" + Blanks(19) + "2" + Blanks(19) + "1",
                      Blanks(20) + "1" + Blanks(10) + "Chloride  " + Blanks(19) + "1" + Blanks(19) + "4",
                      Blanks(20) + "3" + Blanks(10) + "Sulfate   " + Blanks(19) + "0" + Blanks(19) + "0"});
}

TEST_F(DataSet3BTest, MaximaComeFromTheRecordsWhenEverySpeciesHasOne) {
  // Species 2 has two records and the later one replaces the earlier. NUBC becomes max(7, 1) = 7
  // and NSOU max(0, 1) = 1, below the 5 preset by Prepare, so the preset counts drop out once all
  // species have records. NBCNOD follows as 4 + 7 + 1 = 12.
  Prepare("1 'A' 7 0\n2 'B' 0 2\n2 'B' 1 1\n0\n", -1, 2);
  Read(ReadDataSet3B);
  EXPECT_EQ(gRunParameters.NUBC, 7);
  EXPECT_EQ(gRunParameters.NSOU, 1);  // species 2's final count
  EXPECT_EQ(gRunParameters.NBCNOD, 12);
  EXPECT_EQ(gRunParameters.KENRGY, 0);
  const auto lines = ListingLines();
  // A run without energy has its own heading, with a different indent from the combined one.
  EXPECT_LT(Find(lines, Blanks(19) + "DATASET 3B SOLUTE TRANSPORT SPECIES"), lines.size());
}

TEST_F(DataSet3BTest, Errors) {
  const struct {
    int ME;
    const char* input;
    const char* message;
    // Rows that leave this out get 50, the value Prepare also uses. The last row raises it to
    // 1073741823 so that its NUBC passes the limit by nodes and reaches the check of the extent:
    // (4 + 1073741823 + 1) x 2 = 2147483656.
    int NN = 50;
  } cases[] = {
      {0, "1 'ENERGY' 0 0\n2 'MORE_ENERGY' 0 0\n0\n",
       "Error: more than one energy transport species specified"},
      {0, "1 'A' 0 0\n2 'B' 0 0\n0\n",
       "Error: Energy and solute transport is specified but no energy species is specified: the "
       "name of one species of data set 3B must contain the word ENERGY in capitals (as ENERGY "
       "or ENERGY_HEAT), and that species must be the last, species 2"},
      {-1, "1 'A' 0 0\n# a comment between records\n2 'B' 0 0\n0\n",
       "Error: specifying species number: line 2 of file main.inp holds [#] where the species "
       "number, an integer, belongs (a comment line, \"#\" in column 1, may stand only before a "
       "data set or before the first line of a list)"},
      {-1, "1 'A' 0 0\n2 'B' x 0\n0\n", "Error specifying data for species 2"
       ": line 2 of file main.inp holds [x] where NUBC, an integer, belongs"},
      {-1, "1 'A' 0 0\n", "Error: specifying species number"
       ": the file main.inp ends where the species number, an integer, belongs"},
      {-1, "1 'A' 0 -1\n0\n", "Error: NSOU of species 1 [-1] must be 0 or more (line 1 of file main.inp)"},
      {-1, "-1 'A' 0 0\n0\n", "Error: the species number [-1] must be 0 or more (line 1 of file main.inp)"},
      // A species' lists of nodes cannot be longer than the mesh has nodes,
      // nor make the storage of all species wrap.
      {-1, "1 'A' 51 0\n0\n", "Error: NUBC of species 1 [51] exceeds the number of nodes NN [50] (line 1 of file "
       "main.inp)"},
      {-1, "2 'B' 0 2147483647\n0\n",
       "Error: NSOU of species 2 [2147483647] exceeds the number of nodes NN [50] (line 1 of "
       "file main.inp)"},
      {-1, "1 'A' 1073741823 0\n0\n",
       "Error: (NPBC + NUBC + 1) x NSPEC [2147483656] exceeds the largest array extent "
       "[2147483647]",
       1073741823},
  };
  for (const auto& c : cases) {
    Prepare(c.input, c.ME, 2);
    // Has to follow Prepare, which sets NN to 50 itself.
    gRunParameters.NN = c.NN;
    ExpectInputError(ReadDataSet3B, " 3B", c.message, c.input);
  }
}

// ------------------------------------------------------------- data set 4 ---

class DataSet4Test : public InputTest {
 protected:
  // The counts are all different, so that a number printed beside the wrong text in the listing is
  // noticed.
  static void Prepare(const std::string& input, int ME) {
    Fresh(input);
    RunParameters& rp = gRunParameters;
    rp.ME = ME;
    rp.NN = 1200;
    rp.NE = 1000;
    rp.NPBC = 12;
    rp.NUBC = 3;
    rp.NSOP = 2;
    rp.NSOU = 5;
    // Solute and energy together need two species; either one alone gets along with one.
    rp.NSPEC = ME == 0 ? 2 : 1;
  }
  static std::string Control(int value, const std::string& text) {
    // Builds an expected line: 8 blanks, the value right-justified in 9 columns, 5 blanks, then
    // the text. For 1200 that puts 13 blanks before the digits, whose last one stands in column
    // 17.
    return Blanks(8) + textio::sformat("(I9)", value) + Blanks(5) + text;
  }
};

TEST_F(DataSet4Test, ModesAndControlNumbersOfASoluteRun) {
  // The texts may hold more than the keyword: 'TRANSIENT FLOW' and 'COLD START' are recognized
  // like the bare words used in the other tests.
  Prepare("# modes\n'SATURATED' 'TRANSIENT FLOW' 'TRANSIENT TRANSPORT' 'COLD START' 0\nnext\n", -1);
  // The argument is the number of observation nodes; it reappears as the 7 in the second to last
  // line expected below.
  Read([] { ReadDataSet4(7); });
  const RunParameters& rp = gRunParameters;
  // The flags are 0 for saturated flow, transient flow and transient transport, but a cold start
  // sets KSTART to 1.
  EXPECT_EQ(rp.KUNSAT, 0);
  EXPECT_EQ(rp.KSTFLO, 0);
  EXPECT_EQ(rp.KSTTRA, 0);
  EXPECT_EQ(rp.KSTART, 1);
  EXPECT_EQ(rp.NSTORE, 0);
  EXPECT_EQ(NextInputLine(), "next");
  const std::vector<std::string> expected = {
      "", "", "", "",
      Blanks(11) + "S I M U L A T I O N   M O D E   O P T I O N S",
      "",
      Blanks(11) + "- ASSUME SATURATED FLOW ONLY",
      Blanks(11) + "- ALLOW TIME-DEPENDENT FLOW FIELD",
      Blanks(11) + "- ALLOW TIME-DEPENDENT TRANSPORT",
      Blanks(11) + "- COLD START - BEGIN NEW SIMULATION",
      Blanks(11) + "- DO NOT STORE RESULTS FOR USE IN A RE-START OF SIMULATION",
      "", "", "", "",
      Blanks(11) + "S I M U L A T I O N   C O N T R O L   N U M B E R S",
      "",
      Control(1200, "NUMBER OF NODES IN FINITE-ELEMENT MESH"),
      Control(1000, "NUMBER OF ELEMENTS IN MESH"),
      Control(0, "ESTIMATED MAXIMUM FULL BAND WIDTH FOR MESH"),
      "",
      Control(12, "EXACT NUMBER OF NODES IN MESH AT WHICH PRESSURE IS A SPECIFIED CONSTANT OR "
                  "FUNCTION OF TIME"),
      Control(3, "MAXIMUM NUMBER OF NODES IN MESH AT WHICH SOLUTE CONCENTRATION IS A SPECIFIED "
                 "CONSTANT OR FUNCTION OF TIME"),
      "",
      Control(2, "MAXIMUM NUMBER OF NODES AT WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED "
                 "CONSTANT OR FUNCTION OF TIME"),
      Control(5, "MAXIMUM NUMBER OF NODES AT WHICH A SOURCE OR SINK OF SOLUTE MASS IS A "
                 "SPECIFIED CONSTANT OR FUNCTION OF TIME"),
      "",
      Control(7, "EXACT NUMBER OF NODES AT WHICH PRESSURE AND CONCENTRATION WILL BE OBSERVED"),
      Control(1, "NUMBER OF SPECIES FOR WHICH TRANSPORT WILL BE SIMULATED"),
  };
  // The whole listing is compared, so an additional, missing or reordered line fails here. The
  // next test looks for single lines only.
  EXPECT_EQ(ListingLines(), expected);
}

TEST_F(DataSet4Test, ModeLinesAndControlTexts) {
  const std::string unsat =
      "- ALLOW UNSATURATED AND SATURATED FLOW:  UNSATURATED PROPERTIES ARE USER-PROGRAMMED IN "
      "SUBROUTINE   U N S A T";
  const struct {
    int ME;
    const char* record;
    // The wording depends on two things. ME selects concentration, temperature or both, and the
    // transport mode selects "EXACT NUMBER" for steady or "MAXIMUM NUMBER" for transient in the
    // lines on specified values, inflow and sources. The line for specified pressure reads "EXACT"
    // in a transient run as well.
    std::vector<std::string> present;  // lines after the mode header
    // Lines that must not appear. An NSTORE of -1, for instance, does not print the "DO NOT STORE"
    // line that 0 prints.
    std::vector<std::string> absent;
  } cases[] = {
      {+1, "'UNSATURATED' 'STEADY' 'STEADY' 'WARM' 5",
       {Blanks(11) + unsat,
        Blanks(11) + "- ASSUME STEADY-STATE FLOW FIELD CONSISTENT WITH INITIAL TEMPERATURE "
                     "CONDITIONS",
        Blanks(11) + "- ASSUME STEADY-STATE TRANSPORT",
        Blanks(11) + "- WARM START - SIMULATION IS TO BE CONTINUED FROM PREVIOUSLY-STORED DATA",
        Blanks(11) + "- STORE RESULTS AFTER EVERY    5 TIME STEPS ON UNIT- 26 AS BACK-UP AND FOR "
                     "USE IN A SIMULATION RE-START",
        Control(3, "EXACT NUMBER OF NODES IN MESH AT WHICH TEMPERATURE IS A SPECIFIED CONSTANT "
                   "OR FUNCTION OF TIME"),
        Control(2, "EXACT NUMBER OF NODES AT WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED "
                   "CONSTANT OR FUNCTION OF TIME"),
        Control(5, "EXACT NUMBER OF NODES AT WHICH A SOURCE OR SINK OF ENERGY IS A SPECIFIED "
                   "CONSTANT OR FUNCTION OF TIME"),
        Control(0, "EXACT NUMBER OF NODES AT WHICH PRESSURE AND TEMPERATURE WILL BE OBSERVED")},
       {}},
      {-1, "'SATURATED' 'STEADY' 'TRANSIENT' 'COLD' -1",
       {Blanks(11) + "- ASSUME STEADY-STATE FLOW FIELD CONSISTENT WITH INITIAL CONCENTRATION "
                     "CONDITIONS",
        Blanks(11) + "- ALLOW TIME-DEPENDENT TRANSPORT"},
       {Blanks(11) + "- DO NOT STORE RESULTS FOR USE IN A RE-START OF SIMULATION"}},
      {0, "'SATURATED' 'STEADY' 'TRANSIENT' 'COLD' 0",
       {Blanks(11) + "- ALLOW TIME-DEPENDENT TRANSPORT",
        Control(3, "MAXIMUM NUMBER OF NODES IN MESH AT WHICH SOLUTE CONCENTRATION OR "
                   "TEMPERATURE IS A SPECIFIED CONSTANT OR FUNCTION OF TIME"),
        Control(2, "MAXIMUM NUMBER OF NODES AT WHICH FLUID INFLOW OR OUTFLOW IS A SPECIFIED "
                   "CONSTANT OR FUNCTION OF TIME"),
        Control(5, "MAXIMUM NUMBER OF NODES AT WHICH A SOURCE OR SINK OF SOLUTE MASS OR ENERGY "
                   "IS A SPECIFIED CONSTANT OR FUNCTION OF TIME"),
        Control(0, "EXACT NUMBER OF NODES AT WHICH PRESSURE, CONCENTRATION, AND TEMPERATURE "
                   "WILL BE OBSERVED"),
        Control(2, "NUMBER OF SPECIES FOR WHICH TRANSPORT WILL BE SIMULATED")},
       // Steady flow with solute and energy transport has no line of its own.
       {Blanks(11) + "- ALLOW TIME-DEPENDENT FLOW FIELD"}},
  };
  for (const auto& c : cases) {
    Prepare(std::string(c.record) + "\n", c.ME);
    // The unit of the restart file is quoted in the line about storing results, which therefore
    // ends its count with "UNIT- 26".
    gFileTables.UnitTable(iRST) = 26;
    Read([] { ReadDataSet4(0); });
    const auto lines = ListingLines();
    for (const std::string& line : c.present) {
      EXPECT_LT(Find(lines, line), lines.size()) << c.record << "\n[" << line << "]";
    }
    for (const std::string& line : c.absent) {
      // Find gives lines.size() for a line that does not occur, which here is the wanted outcome.
      EXPECT_EQ(Find(lines, line), lines.size()) << c.record << "\n[" << line << "]";
    }
  }
}

TEST_F(DataSet4Test, Errors) {
  const struct {
    const char* record;
    const char* message;
    // Tells how far the reader got. The conflict between steady transport and transient flow is
    // reported after the mode header has been printed; unknown words and unreadable values stop
    // the run before it.
    bool headerWritten;
  } cases[] = {
      {"'SATURATED' 'TRANSIENT' 'STEADY' 'COLD' 0",
       "Error: steady state transport(CSSTRA=\"STEADY\" requires CSSFLO=\"STEADY\"", true},
      // The words not recognized are named, with their lines and the words
      // expected.
      {"'SATURATED' 'transient' 'TRANSIENT' 'COLD' 0",
       "Error: unrecognized simulation mode [transient] in text 2 (the flow mode) (line 1 of file "
       "main.inp), which takes \"TRANSIENT\" or \"STEADY\" (in capitals)",
       false},
      {"'saturated' 'TRANSIENT'\n'TRANSIENT' 'HOT' 0",
       "Error: unrecognized simulation mode [saturated] in text 1 (the saturation mode) (line 1 of "
       "file main.inp), which takes \"UNSATURATED\" or \"SATURATED\"; [HOT] in text 4 (the "
       "start) (line 2 of file main.inp), which takes \"COLD\" or \"WARM\" (in capitals)",
       false},
      {"'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' x", "Error specifying simulation mode options"
       ": line 1 of file main.inp holds [x] where NSTORE, an integer, belongs",
       false},
  };
  for (const auto& c : cases) {
    Prepare(std::string(c.record) + "\n", -1);
    ExpectInputError([] { ReadDataSet4(0); }, "  4", c.message, c.record);
    const auto lines = Lines(ReadFile("test.lst"));
    // Compares two truth values, so the test fails both when the header is missing and when it is
    // printed too early.
    EXPECT_EQ(Find(lines, Blanks(11) + "S I M U L A T I O N   M O D E   O P T I O N S") <
                  lines.size(),
              c.headerWritten)
        << c.record;
  }
}

}  // namespace
