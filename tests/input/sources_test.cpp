/*
 * Checks how SOURCE reads fluid sources (data set 17) and solute or energy sources (data set 18),
 * and how the main program calls the readers. Counts describes the model, Model allocates for it,
 * Input supplies the text, and Source runs the reader and returns the console text, with the
 * listing and exit status as outputs. A negative node number marks a source that varies in time.
 * It is stored with its sign and turns KQSTV or KUSTV from 1 to -1. The state is global, so the
 * table-driven tests reset it for a new case.
 */
#include "input/sources.h"

#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "list_fixture.h"

namespace {

class SourceTest : public ListInputTest {
 protected:
  // Runs SOURCE on the model's storage.
  static std::string Source(std::string& listing, int& status) {
    // SOURCE gets its arrays and the two time-variation flags as arguments. Binding them to the
    // global storage lets the tests read the results there afterwards.
    PrimaryStorage& p = gPrimaryStorage;
    RunParameters& rp = gRunParameters;
    return Run([&] { SOURCE(p.QNODE, p.UINFLW, p.QSNODE, p.QUSRC, p.USNODE, rp.KQSTV, rp.KUSTV); },
               listing, status);
  }
  // A listing line of a source table: node, then up to two values.
  static std::string SourceLine(const std::string& node, const std::string& v1 = "",
                                const std::string& v2 = "") {
    // The node is right-aligned in 10 places after a margin of 11, so "7" follows 20 blanks. A
    // value brings its own sign place, which is why positive ones are passed with a leading blank.
    std::string line = Blanks(11) + Blanks(10 - static_cast<int>(node.size())) + node;
    if (!v1.empty()) line += Blanks(13) + v1;
    if (!v2.empty()) line += Blanks(16) + v2;
    return line;
  }
  static const std::string kNote;
};

const std::string SourceTest::kNote =
    Blanks(10) + " THE SPECIFIED TIME VARIATIONS ARE USER-PROGRAMMED IN SUBROUTINE  B C T I M E .";

TEST_F(SourceTest, FluidSourceLines) {
  // The absolute node number is kept apart from QSNODE, because a time-varying source stores -9 in
  // the list while its rate and inflow belong to node 9.
  const struct {
    const char* name;
    const char* line;
    int node;    // |node number|
    int QSNODE;  // as stored
    double QNODE;
    double UINFLW;
    int KQSTV;
    std::string listed;
  } cases[] = {
      {"injection", "7 0.25 0.0357", 7, 7, 0.25, 0.0357, 1,
       SourceLine("7", " 2.5000000E-01", " 3.5700000E-02")},
      {"withdrawal reads no inflow", "12 -0.5 99.0", 12, 12, -0.5, 0.0, 1,
       SourceLine("12", "-5.0000000E-01")},
      {"zero rate", "3, 0.0", 3, 3, 0.0, 0.0, 1, SourceLine("3", " 0.0000000E+00")},
      {"time-varying", "-9", 9, -9, 0.0, 0.0, -1, SourceLine("-9")},
  };
  // A positive rate must be followed by the inflow value. For the withdrawal of -0.5 the 99.0
  // behind it is not read, and UINFLW stays 0. A rate of zero needs no inflow value either, and
  // the line "-9" needs no rate at all.
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NSOP = 1;
    Model(counts);
    // Comment lines may stand before the list and, as here, before the 0 that ends it. The line
    // "next" must be left for the following reader.
    Input(std::string("# fluid sources\n") + c.line + "\n# end\n0\nnext\n");
    std::string listing;
    int status = 0;
    Source(listing, status);
    // -1 means that the run did not end, while the error tests expect 1. The checks below make
    // sense just for a finished read, so this one stops the test.
    ASSERT_EQ(status, -1) << c.name;
    const PrimaryStorage& p = gPrimaryStorage;
    EXPECT_EQ(p.QSNODE(1), c.QSNODE) << c.name;
    EXPECT_EQ(p.QNODE(c.node), c.QNODE) << c.name;
    EXPECT_EQ(p.UINFLW(c.node, 1), c.UINFLW) << c.name;
    EXPECT_EQ(gRunParameters.KQSTV, c.KQSTV) << c.name;
    // No solute source is declared, so its flag keeps the steady value 1 whatever the fluid
    // sources do.
    EXPECT_EQ(gRunParameters.KUSTV, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, " 17") << c.name;
    EXPECT_EQ(NextInputLine(), "next") << c.name;
    const auto lines = Lines(listing);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.listed), lines.end()) << c.name << listing;
    // The note on user-programmed variations appears exactly when a node number was negative.
    EXPECT_EQ(Contains(listing, kNote), c.KQSTV == -1) << c.name;
  }
}

TEST_F(SourceTest, FluidSourceTableHeadsFollowTheTransportKind) {
  const struct {
    int ME;
    int NSPEC;
    std::vector<std::string> names;
    std::string line;  // the line that carries the inflow column title
  } cases[] = {
      {-1,
       1,
       {"Concentration"},
       "           NODE NUMBER          FLUID INFLOW(+)/OUTFLOW(-)     SOLUTE CONCENTRATION OF"},
      {0,
       2,
       {"SALT", "Temperature"},
       "           NODE NUMBER          FLUID INFLOW(+)/OUTFLOW(-)     SALT"},
      {1,
       1,
       {"Temperature"},
       "           NODE NUMBER          FLUID INFLOW(+)/OUTFLOW(-)     TEMPERATURE {DEGREES "
       "CELSIUS}"},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NSOP = 1;
    counts.ME = c.ME;
    counts.NSPEC = c.NSPEC;
    counts.names = c.names;
    // The per-species counts need one entry for a species, so they are sized with NSPEC. Zeros
    // keep data set 18 out of the input.
    counts.NUBCK.assign(c.NSPEC, 0);
    counts.NSOUK.assign(c.NSPEC, 0);
    Model(counts);
    // An outflow needs no inflow values, so the same two lines serve for one species and for two.
    Input("4 -1.0\n0\n");
    std::string listing;
    int status = 0;
    Source(listing, status);
    ASSERT_EQ(status, -1);
    const auto lines = Lines(listing);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[4], "           F L U I D   S O U R C E   D A T A");
    // The inflow column is titled by the transport kind: a general solute title for ME = -1, the
    // species name for ME = 0 and the temperature title for ME = 1.
    EXPECT_EQ(lines[10], c.line) << c.ME;
  }
}

TEST_F(SourceTest, OtherSpeciesInflowTwoValuesPerLine) {
  Counts counts;
  counts.NSOP = 3;
  counts.NSPEC = 4;
  counts.names = {"A", "B", "C", "D"};
  counts.NUBCK.assign(4, 0);
  counts.NSOUK.assign(4, 0);
  Model(counts);
  // The three lines are an inflow with values for four species, an outflow and a time-varying
  // source. The additional table lists the first of them, as the other two have no inflow values
  // to show.
  Input("4 1.5 0.1 0.2 0.3 0.4\n5 -2.0\n-6\n0\n");
  std::string listing;
  int status = 0;
  Source(listing, status);
  ASSERT_EQ(status, -1);
  // The fourth value after the rate belongs to species 4, the last one that the line has to
  // supply.
  EXPECT_EQ(gPrimaryStorage.UINFLW(4, 4), 0.4);
  const auto lines = Lines(listing);
  const auto head = std::find(lines.begin(), lines.end(),
                              "           A D D I T I O N A L  F L U I D   S O U R C E   D A T A");
  ASSERT_NE(head, lines.end()) << listing;
  // Species 1 is in the main table, so this one starts at species 2. Two values fit on a line, so
  // B and C share the first and D goes on a line of its own, both in the heading and in the data.
  const std::vector<std::string> expected = {
      "           SPECIES  2 TO  4",
      "                 NODE" + Blanks(13) + Blanks(9) + "B" + Blanks(20) + Blanks(9) + "C",
      Blanks(34) + Blanks(9) + "D",
      SourceLine("4", " 2.0000000E-01", " 3.0000000E-01"),
      Blanks(34) + " 4.0000000E-01",
      "",
      "",
      "",
      "",
      kNote,
  };
  // Guards the range built next: the heading itself and all the expected lines must exist before
  // the iterators are moved over them.
  ASSERT_GE(lines.end() - head, static_cast<long>(expected.size() + 1));
  EXPECT_EQ(std::vector<std::string>(head + 1, head + 1 + expected.size()), expected);
}

TEST_F(SourceTest, FluidSourceErrors) {
  const struct {
    const char* name;
    // The count that the model declares. The number of lines before the closing 0 must equal it,
    // and both too many and too few are errors.
    int NSOP;
    const char* input;
    const char* message;
    bool consoleCounts;  // the count table and console line are written
  } cases[] = {
      {"a line beyond the count", 2, "1 -1.0\n2 -1.0\n3 -1.0\n0\n",
       "SOURCE: Error the number of fluid sources, NIQP [3], does not equal the number "
       "specified, NSOPI [2]",
       true},
      {"fewer lines than the count", 2, "1 -1.0\n0\n",
       "SOURCE: Error the number of fluid sources, NIQP [1], does not equal the number "
       "specified, NSOPI [2]",
       true},
      {"node above NN", 1, "21 1.0 0.5\n0\n",
       "Error: node number [21] on line [1] of Data Set 17 is outside 1 to NN [20]", false},
      {"time-varying node above NN", 1, "-21\n0\n",
       "Error: node number [-21] on line [1] of Data Set 17 is outside 1 to NN [20]", false},
      {"unreadable rate", 1, "# c\n5 abc\n0\n",
       "Error specifying fluid source data - error on line [1] of Data Set 17: line 2 of file "
       "model.inp holds [abc] where value 2, a number, belongs; its lines read node Q [U(1) ... "
       "U(NSPEC)]",
       false},
      {"no terminating line", 1, "5 -1.0\n",
       "Error specifying fluid source data - error on line [2] of Data Set 17", false},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NSOP = c.NSOP;
    Model(counts);
    Input(c.input);
    std::string listing;
    int status = 0;
    const std::string console = Source(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, " 17") << c.name;
    EXPECT_TRUE(Contains(listing, std::string("     ") + c.message + "\n")) << c.name << listing;
    // A wrong count writes the table and the console line, whereas a faulty line ends the run
    // before any counts are compared.
    EXPECT_EQ(Contains(console, " NIOP"), c.consoleCounts) << c.name;
    // Nothing of a refused line reaches storage.
    EXPECT_EQ(gPrimaryStorage.QNODE(3), 0.0) << c.name;
  }
  // The count table names both counts.
  ResetModules();
  Counts counts;
  counts.NSOP = 2;
  Model(counts);
  Input("1 -1.0\n2 -1.0\n3 -1.0\n0\n");
  std::string listing;
  int status = 0;
  const std::string console = Source(listing, status);
  // The first case is run again here because the loop checks just that a count line exists, not
  // which numbers it carries. The console has them unpadded and the listing right-aligned.
  EXPECT_TRUE(Contains(console, " NIOP 3 NSOPI 2\n")) << console;
  EXPECT_TRUE(Contains(listing,
                       "           THE NUMBER OF FLUID SOURCE NODES READ,         3 IS "
                       "NOT EQUAL TO THE NUMBER SPECIFIED,         2\n"));
}

TEST_F(SourceTest, UnknownTransportKindFailsBeforeReading) {
  Counts counts;
  counts.NSOP = 1;
  counts.ME = 5;
  Model(counts);
  Input("1 1.0 0.0\n0\n");
  std::string listing;
  int status = 0;
  Source(listing, status);
  // The input itself is valid, so the failure comes from ME = 5 alone. The code "SRC" in place of
  // " 17" shows that data set 17 had not been started.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(gErrorState.DSCODE, "SRC");
  EXPECT_TRUE(Contains(listing, "Error: ME [               5] must be -1, 0, or 1\n"));
}

TEST_F(SourceTest, OneSpeciesSoluteSources) {
  // No fluid sources: data set 17 is absent, not even its 0 line.
  Counts counts;
  // Two solute sources are declared for the single species. The input must then begin directly
  // with data set 18.
  counts.NSOUK = {2};
  Model(counts);
  Input("# solute sources\n5 2.5E-3\n-6\n0\nnext\n");
  std::string listing;
  int status = 0;
  Source(listing, status);
  ASSERT_EQ(status, -1);
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(p.QUSRC(5, 1), 2.5e-3);
  // USNODE holds the nodes in the order of the input lines, with the species as second index,
  // while QUSRC is indexed by the node number itself.
  EXPECT_EQ(p.USNODE(1, 1), 5);
  EXPECT_EQ(p.USNODE(2, 1), -6);
  EXPECT_EQ(gRunParameters.KUSTV, -1);
  // The time-varying solute source at node 6 changes KUSTV and must not touch the fluid flag.
  EXPECT_EQ(gRunParameters.KQSTV, 1);
  EXPECT_EQ(NextInputLine(), "next");
  EXPECT_FALSE(Contains(listing, "F L U I D"));
  const auto lines = Lines(listing);
  // The note must close the listing, so the comparison is made from the end and does not depend on
  // what stands before the solute table.
  const std::vector<std::string> tail = {
      "           S O L U T E   S O U R C E   D A T A",
      "                   S P E C I E S [  1]",
      "                        Concentration",
      "",
      "           **** NODES AT WHICH SOURCES OR SINKS OF SOLUTE MASS ARE SPECIFIED ****",
      "",
      "           NODE NUMBER          SOLUTE SOURCE(+)/SINK(-)",
      "           (MINUS INDICATES     (SOLUTE MASS/SECOND)",
      "            TIME-VARYING",
      "            SOURCE OR SINK)",
      "",
      "",
      SourceLine("5", " 2.5000000E-03"),
      SourceLine("-6"),
      "",
      "",
      "",
      "",
      kNote,
  };
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
}

TEST_F(SourceTest, SeveralSpeciesSoluteAndEnergySources) {
  Counts counts;
  counts.NSPEC = 2;
  counts.ME = 0;
  counts.KENRGY = 2;
  counts.names = {"SALT", "Temperature"};
  counts.NUBCK = {0, 0};
  counts.NSOUK = {2, 1};
  Model(counts);
  // With several species a line starts with the species number. The first line names species 3,
  // which this model of two does not have, so it is passed over. The remaining three lines match
  // the declared counts of 2 and 1.
  Input("3 10 1.0\n1 -10 4.0\n2 7 -30.0\n1 4 0.5\n0\nnext\n");
  std::string listing;
  int status = 0;
  Source(listing, status);
  ASSERT_EQ(status, -1) << listing;
  const PrimaryStorage& p = gPrimaryStorage;
  // A time-varying source may still carry a starting value: node -10 stores its 4.0 at node 10.
  // The 1.0 of the skipped line must not appear there.
  EXPECT_EQ(p.QUSRC(10, 1), 4.0);
  EXPECT_EQ(p.QUSRC(4, 1), 0.5);
  EXPECT_EQ(p.QUSRC(7, 2), -30.0);
  EXPECT_EQ(p.USNODE(1, 1), -10);
  EXPECT_EQ(p.USNODE(2, 1), 4);
  // Entries are counted separately for each species, so the first energy source has index 1
  // although it stands third in the input.
  EXPECT_EQ(p.USNODE(1, 2), 7);
  EXPECT_EQ(gRunParameters.KUSTV, -1);
  EXPECT_EQ(NextInputLine(), "next");
  // Time-varying entries are not listed; the energy species has its own head.
  EXPECT_FALSE(Contains(listing, "       -10 "));
  EXPECT_TRUE(Contains(listing, SourceLine("4", " 5.0000000E-01") + "\n"));
  EXPECT_TRUE(Contains(listing,
                       "           E N E R G Y   S O U R C E   D A T A\n"
                       "                   S P E C I E S [  2]\n"
                       "                        Temperature\n"));
  EXPECT_TRUE(Contains(listing, SourceLine("7", "-3.0000000E+01") + "\n"));
}

TEST_F(SourceTest, SoluteAndEnergySourceErrors) {
  const struct {
    const char* name;
    int ME, NSPEC, KENRGY;
    // Holds the declared number of sources for each species, so {1, 0} allows one for species 1
    // and none for species 2.
    std::vector<int> NSOUK;
    const char* input;
    const char* message;
    const char* countLine;  // the first line of the count table, or empty
  } cases[] = {
      {"one solute, line beyond the count",
       -1,
       1,
       0,
       {1},
       "1 1.0\n2 1.0\n0\n",
       "SRC1SPE: Error the number of solute sources, NIQU [2], does not equal the number "
       "specified, NSOU [1]",
       "           THE NUMBER OF SOLUTE SOURCE NODES READ,         2"},
      {"energy, too few lines",
       1,
       1,
       1,
       {2},
       "1 1.0\n0\n",
       "SRC1SPE: Error the number of energy sources, NIQU [1], does not equal the number "
       "specified, NSOU [2]",
       "           THE NUMBER OF ENERGY SOURCE NODES READ,         1"},
      {"species 2 beyond its count",
       -1,
       2,
       0,
       {1, 0},
       "2 10 1.0\n1 3 1.0\n0\n",
       "SRCSPE: Error in solute transport sources/sinks",
       "           THE NUMBER OF SOLUTE SOURCE NODES READ,         1"},
      {"energy species beyond its count",
       0,
       2,
       2,
       {1, 0},
       "2 10 1.0\n1 3 1.0\n0\n",
       "SRCSPE: Error in energy transport sources/sinks",
       "           THE NUMBER OF ENERGY SOURCE NODES READ,         1"},
      {"comment between lines",
       -1,
       1,
       0,
       {2},
       "1 1.0\n# no\n2 1.0\n0\n",
       "Error specifying solute/energy source data - error on line [2] of Data Set 18: line 2 "
       "of file model.inp holds [#] where the number that begins the line, an integer, belongs "
       "(a comment line, \"#\" in column 1, may stand only before a data set or before the "
       "first line of a list)",
       ""},
      {"negative species",
       -1,
       2,
       0,
       {1, 1},
       "-1 3 1.0\n0\n",
       "Error: species number [-1] on line [1] of Data Set 18 is negative",
       ""},
      {"node above NN",
       -1,
       2,
       0,
       {1, 1},
       "2 30 1.0\n0\n",
       "Error: node number [30] on line [1] of Data Set 18 is outside 1 to NN [20]",
       ""},
  };
  // With one species a line is node and value, and with more it is species, node and value. Thus
  // "2 1.0" is node 2 in the first case, while "2 10 1.0" is species 2 at node 10. The latter
  // fails where the counts are {1, 0}: one line was read and none was declared. The choice of the
  // word solute or energy in these messages depends on whether species 2 is KENRGY.
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.ME = c.ME;
    counts.NSPEC = c.NSPEC;
    counts.KENRGY = c.KENRGY;
    counts.NSOUK = c.NSOUK;
    // The counts for specified values are zero for a species, so the only lists that can fail here
    // are those of the sources.
    counts.NUBCK.assign(c.NSPEC, 0);
    counts.names.assign(c.NSPEC, "S");
    Model(counts);
    Input(c.input);
    std::string listing;
    int status = 0;
    Source(listing, status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, "SRC") << c.name;
    EXPECT_TRUE(Contains(listing, std::string("     ") + c.message + "\n")) << c.name << listing;
    EXPECT_EQ(Contains(listing, c.countLine), true) << c.name;
    // A refused line stores nothing.
    EXPECT_EQ(gPrimaryStorage.QUSRC(10, 2 <= c.NSPEC ? 2 : 1), 0.0) << c.name;
    // In the first case node 2 is the line beyond the count of 1, and its 1.0 must not have been
    // stored.
    EXPECT_EQ(gPrimaryStorage.QUSRC(2, 1), 0.0) << c.name;
  }
}

TEST_F(SourceTest, MainProgramClearsAndReadsOnlyDeclaredLists) {
  const struct {
    const char* name;
    int NSOP;
    std::vector<int> NSOUK;
    int NPBC;
    const char* input;
    // The expected sums fit four flags of 1 or -1: 4 when nothing varies in time, 2 after one flag
    // has turned and 0 after two.
    int KTVSUM;
  } cases[] = {
      {"nothing declared", 0, {0}, 0, "untouched\n", 4},
      {"time-varying fluid source", 1, {0}, 0, "-3\n0\nuntouched\n", 2},
      {"time-varying pressure and solute source", 0, {1}, 1, "-4 1.0\n0\n-5\n0\nuntouched\n", 0},
  };
  for (const auto& c : cases) {
    ResetModules();
    Counts counts;
    counts.NSOP = c.NSOP;
    counts.NSOUK = c.NSOUK;
    counts.NPBC = c.NPBC;
    Model(counts);
    PrimaryStorage& p = gPrimaryStorage;
    // The arrays start with a value that no case supplies, so a zero at the end proves that they
    // were cleared, even where no list was read.
    p.QNODE.fill(7.0);
    p.UINFLW.fill(7.0);
    p.QUSRC.fill(7.0);
    p.PBVAL.fill(7.0);
    Input(c.input);
    std::string listing;
    int status = 0;
    // Called without arguments, unlike SOURCE, so it works on the global storage that Model has
    // prepared and decides from the counts which lists to read.
    Run([] { ReadSourcesAndSpecifiedValues(); }, listing, status);
    ASSERT_EQ(status, -1) << c.name << listing;
    // With nothing declared, the first line of the input must still be there. In the other cases
    // reading has to stop right after the closing 0 of the last declared list.
    EXPECT_EQ(NextInputLine(), "untouched") << c.name;
    EXPECT_EQ(gRunParameters.KTVSUM, c.KTVSUM) << c.name;
    for (double v : p.QNODE) EXPECT_EQ(v, 0.0) << c.name;
    for (double v : p.UINFLW.span()) EXPECT_EQ(v, 0.0) << c.name;
    for (double v : p.QUSRC.span()) EXPECT_EQ(v, 0.0) << c.name;
    for (double v : p.PBVAL) EXPECT_EQ(v, 0.0) << c.name;
  }
}

}  // namespace
