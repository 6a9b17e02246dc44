// The files read while the run goes on (output times, transient boundary
// conditions) and the adaptive time-step file read at start-up.
#include <cmath>

#include "timeloop_fixture.h"

namespace {

using ScheduleFilesTest = TimeLoopTest;

// ----------------------------------------------------- adaptive time steps ---

TEST_F(ScheduleFilesTest, AdaptiveStepFileWithAndWithoutItsSecondDataSet) {
  ListFile(iATS, "run.ats", "# target, smallest step, go on\n# two comments\n25 10.0 T\n");
  Read([] { EXPECT_TRUE(ReadAtsPackage()); });
  const AtsParameters& ats = gAtsParameters;
  EXPECT_TRUE(ats.ATSON);
  EXPECT_EQ(ats.imaxtarget, 25);
  EXPECT_EQ(ats.dtmin, 10.0);
  EXPECT_TRUE(ats.LContinue);
  EXPECT_EQ(ats.NConvMax, 100000);
  ExpectBlock(ListingLines(), {"", "", " ATS Package DATA", " imaxtarget         25",
                               " dtmin         10.00000    ", " LContinue           T"});
  EXPECT_EQ(Listing().find("NConvMax"), std::string::npos);

  Fresh("");
  ListFile(iATS, "run.ats", "30, 0.5,\n F\n# re-runs\n7\n");
  Read([] { ReadAtsPackage(); });
  EXPECT_EQ(gAtsParameters.NConvMax, 7);
  EXPECT_FALSE(gAtsParameters.LContinue);
  ExpectBlock(ListingLines(), {" NConvMax" + Blanks(12) + "7", "", ""});
}

TEST_F(ScheduleFilesTest, AdaptiveStepFileFaults) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"25 x T\n", "Error specifying DATASET 1 of ATS package"},
      {"25 10.0 F\n", "Comment Line Read from run.ats"},
      {"", "Error: the file run.ats is empty"},
      {"25 10.0 F\nseven\n", "Error specifying DATASET 2 of ATS package"},
      {"25 10.0\n# a comment between the values\nF\n", "Error specifying DATASET 1 of ATS package"},
      {"25 1.0E21 T\n",
       "Error: dtmin [1.0E21] must lie between -1.000000E+20 and 1.000000E+20 seconds (line 1 of "
       "file run.ats)"},
  };
  for (const auto& c : cases) {
    Fresh("");
    ListFile(iATS, "run.ats", c.text);
    ExpectInputError([] { ReadAtsPackage(); }, "ATS", c.message, c.text);
  }
}

// ------------------------------------------------------------ output times ---

TEST_F(ScheduleFilesTest, PrintTimesOneALineUntilTheEndWord) {
  gRunParameters.TIMMAX = 1.0e6;
  ListFile(iOTM, "run.otm", "# print times\n86400 and the rest is ignored\n# more\n1.5D+05, 9\nEND\n");
  std::vector<double> times;
  Read([&] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(ReadNextPrintTime());
      times.push_back(gRunParameters.DPTIME);
    }
  });
  EXPECT_EQ(times, (std::vector<double>{86400.0, 1.5e5, 1.0e6 + 1.0}));
  EXPECT_EQ(Listing().substr(Listing().find("***") - 2),
            "\n\n*** NEXT PRINT TIME :    86400.00      ***\n"
            "\n\n*** NEXT PRINT TIME :    150000.0      ***\n");
  EXPECT_EQ(gErrorState.DSCODE, "OTM");
}

TEST_F(ScheduleFilesTest, PrintTimeFaults) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"End\n", "Error: Print time [End], DPTIME, is no number, nor END or end (line 1 of file "
                 "run.otm)"},
      {"100.0\n", "Comment Line Read from run.otm"},  // the second read finds no END
      {"# print times\n", "Error: the file run.otm is empty (it holds only comment lines)"},
      // Each time named as written, with its line.
      {"100.0\n100.0\n", "Print time [100.0] is not later than the one before it [100.0000] "
                         "(line 2 of file run.otm)"},
      {"100.0\n# later\n50.0\n", "Print time [50.0] is not later than the one before it "
                                 "[100.0000] (line 3 of file run.otm)"},
      {"100.0\n1.0E308\n",
       "Error: Print time [1.0E308] must lie between -1.000000E+20 and 1.000000E+20 seconds (line "
       "2 of file run.otm)"},
      {"-1.0E21\n",
       "Error: Print time [-1.0E21] must lie between -1.000000E+20 and 1.000000E+20 seconds (line "
       "1 of file run.otm)"},
  };
  for (const auto& c : cases) {
    Fresh("");
    ListFile(iOTM, "run.otm", c.text);
    ExpectInputError(
        [] {
          ReadNextPrintTime();
          ReadNextPrintTime();
        },
        "OTM", c.message, c.text);
  }
}

// The later print times are read ahead at set-up: a fault in one of them, or
// a file that ends where the run would read on, is refused then; a valid
// file is left where the run reads on.
TEST_F(ScheduleFilesTest, LaterPrintTimesAreCheckedAtSetUp) {
  const struct {
    const char* text;
    const char* message;  // null: taken
  } cases[] = {
      {"100.0\n# later\n200.0\nEND\n", nullptr},
      // The last time lies at TIMMAX: the run reads no further.
      {"100.0\n1000.0\n", nullptr},
      {"100.0\n2OO.0\nEND\n",
       "Error: Print time [2OO.0], DPTIME, is no number, nor END or end (line 2 of file run.otm)"},
      {"100.0\n200.0\n",
       "Error: the file run.otm ends after line 2, where the print time after 200.0000 belongs: "
       "a time, or END, is missing"},
  };
  for (const auto& c : cases) {
    Fresh("");
    gRunParameters.TIMMAX = 1000.0;
    ListFile(iOTM, "run.otm", c.text);
    const auto read = [] {
      ReadNextPrintTime();
      CheckLaterPrintTimes();
    };
    if (c.message != nullptr) {
      ExpectInputError(read, "OTM", c.message, c.text);
      continue;
    }
    Read([&] {
      read();
      EXPECT_EQ(gRunParameters.DPTIME, 100.0) << c.text;
      ReadNextPrintTime();
      EXPECT_GT(gRunParameters.DPTIME, 100.0) << c.text;
    });
  }
}

// ---------------------------------------------- transient boundary conditions ---

class TransientBCTest : public TimeLoopTest {
 protected:
  void SetUp() override {
    TimeLoopTest::SetUp();
    Model();
  }
  // Two species; specified pressures at nodes 4 and -5; species 1 fixed at
  // nodes -2 and 3, species 2 at node 3; fluid sources 7 and -8; solute
  // sources of species 2 at node 6.
  static void Model() {
    Fresh("");
    SmallModel(9, 2, 2, 2, 1);
    RunParameters& rp = gRunParameters;
    PrimaryStorage& ps = gPrimaryStorage;
    rp.TIMMAX = 1000.0;
    ps.PBCNodes(1).node = 4;
    ps.PBCNodes(2).node = -5;
    ps.UBCNodes(1)(1).node = -2;
    ps.UBCNodes(1)(2).node = 3;
    ps.UBCNodes(2)(1).node = 3;
    rp.NSOP = 3;
    rp.NSOU = 2;
    ps.QSNODE.allocate(3);
    ps.QSNODE(1) = 7;
    ps.QSNODE(2) = -8;
    ps.USNODE.allocate(2, 2);
    ps.USNODE(1, 2) = 6;
    ps.UINFLW(7, 1) = 0.5;
  }
  static void ReadBlock() {
    gTimeLoopFiles.TBCMODE = false;
    ReadTransientBC();
  }
};

TEST_F(TransientBCTest, StartTimesAndTheEndWord) {
  ListFile(iTBC, "run.tbc", "# first block\n100.0\n0 0 0 0\n# the end\nEND\n");
  Read([] {
    ReadTransientBC();
    EXPECT_EQ(gRunParameters.DNTIME, 100.0);
    gTimeLoopFiles.TBCMODE = false;
    ReadTransientBC();  // a block with all four counts 0 reads its count line only
    gTimeLoopFiles.TBCMODE = true;
    ReadTransientBC();
  });
  EXPECT_EQ(gRunParameters.DNTIME, 1001.0);
  EXPECT_TRUE(gErrorState.LRESULT);
}

TEST_F(TransientBCTest, ABlockReplacesTheValuesOfItsNodes) {
  ListFile(iTBC, "run.tbc",
           "1 1 1 1\n"
           "# pressures\n"
           "-5 1000.0 0.035 20.0\n"
           "4 3000.0 0.1 0.2\n"
           "0\n"
           "1 -2 0.25\n"
           "2 3 0.75\n"
           "0\n"
           "-8 2.0 0.1 0.2\n"
           "7 -1.0\n"
           "0\n"
           "2 6 1.5E-3\n"
           "0\n");
  const std::string console = CaptureConsole([] { ReadBlock(); });
  const PrimaryStorage& ps = gPrimaryStorage;
  EXPECT_EQ(ps.PBCNodes(2).PBC, 1000.0);
  EXPECT_EQ(ps.PBCNodes(2).UBC(2), 20.0);
  EXPECT_EQ(ps.PBCNodes(1).PBC, 3000.0);
  EXPECT_EQ(ps.UBCNodes(1)(1).value, 0.25);
  EXPECT_EQ(ps.UBCNodes(2)(1).value, 0.75);
  EXPECT_EQ(ps.UBCNodes(1)(2).value, 0.0);
  // The time-varying source reads its own rate and inflow values; a source
  // with an outflow keeps its inflow values.
  EXPECT_EQ(ps.QNODE(8), 2.0);
  EXPECT_EQ(ps.UINFLW(8, 2), 0.2);
  EXPECT_EQ(ps.QNODE(7), -1.0);
  EXPECT_EQ(ps.UINFLW(7, 1), 0.5);
  EXPECT_EQ(ps.QUSRC(6, 2), 1.5e-3);
  EXPECT_NE(console.find(" -5 -5 2 2\n"), std::string::npos) << console;

  const auto lines = ListingLines();
  ExpectBlock(lines, {"", "", "", "",
                      Blanks(11) + "*** T R A N S I E N T  B O U N D A R Y  C O N D I T I O N S",
                      Blanks(11) + "**** NODES AT WHICH PRESSURE IS SPECIFIED TO BE INDEPENDENT "
                                   "OF LOCAL FLOWS AND FLUID SOURCES ****",
                      Blanks(11) + "        -5" + Blanks(13) +
                          " 1.0000000E+03 3.5000000E-02 2.0000000E+01",
                      Blanks(11) + "         4" + Blanks(13) +
                          " 3.0000000E+03 1.0000000E-01 2.0000000E-01"});
  ExpectBlock(lines, {Blanks(11) + "         1        -2    2.5000000E-01",
                      Blanks(11) + "         2         3    7.5000000E-01"});
  ExpectBlock(lines, {Blanks(11) + "        -8" + Blanks(13) + " 2.0000000E+00" + Blanks(16) +
                          " 1.0000000E-01" + Blanks(16) + " 2.0000000E-01",
                      Blanks(11) + "         7" + Blanks(13) + "-1.0000000E+00"});
}

// An entry for a node that data sets 17 to 20 do not give (for its
// species), which the block cannot apply, refuses the start: the block, the
// node and its line are named, with what the data set gives where that
// explains it.  Nothing of the block is applied.
TEST_F(TransientBCTest, AnEntryTheBlockCannotApplyIsRefused) {
  const std::string tail = "; a block changes the values of the nodes that data sets 17 to 20 "
                           "give, and no other";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"1 0 0 0\n4 700.0 0 0\n5 2000.0 0.0 0.0\n0\n",
       "Error: the block of time 0.000000 gives node 5 in its list of specified pressures (line 3 "
       "of file run.tbc), where data set 19 gives no specified pressure: data set 19 gives it as "
       "node -5 (time-varying), which a block names with the same sign" + tail},
      {"1 0 0 0\n99 2000.0 0.0 0.0\n0\n",
       "Error: the block of time 0.000000 gives node 99 in its list of specified pressures (line "
       "2 of file run.tbc), where data set 19 gives no specified pressure: the mesh has NN [9] "
       "nodes" + tail},
      {"0 1 0 0\n2 9 1.0\n0\n",
       "Error: the block of time 0.000000 gives node 9 of species 2 [S2] in its list of "
       "specified values (line 2 of file run.tbc), where data set 20 gives no specified value of "
       "that species" + tail},
      {"0 1 0 0\n2 -2 1.0\n0\n",
       "Error: the block of time 0.000000 gives node -2 of species 2 [S2] in its list of "
       "specified values (line 2 of file run.tbc), where data set 20 gives no specified value of "
       "that species: data set 20 gives it for species 1 [S1]" + tail},
      {"0 0 1 0\n6 -1.0\n0\n",
       "Error: the block of time 0.000000 gives node 6 in its list of fluid sources (line 2 of "
       "file run.tbc), where data set 17 gives no fluid source" + tail},
      {"0 0 0 1\n1 6 1.0\n0\n",
       "Error: the block of time 0.000000 gives node 6 of species 1 [S1] in its list of "
       "solute/energy sources (line 2 of file run.tbc), where data set 18 gives no solute or "
       "energy source of that species: data set 18 gives it for species 2 [S2]" + tail},
  };
  for (const auto& c : cases) {
    Model();
    gInitialStorage.SPCNAM(1) = "S1";
    gInitialStorage.SPCNAM(2) = "S2";
    ListFile(iTBC, "run.tbc", c.text);
    ExpectInputError([] { ReadBlock(); }, "TBC", c.message, c.text);
    EXPECT_EQ(gPrimaryStorage.PBCNodes(1).PBC, 0.0) << c.text;
  }
}

TEST_F(TransientBCTest, AFluidSourceIsFoundByItsNodeWithOrWithoutTheSign) {
  // Data set 17 gave the sources 7 and -8 (time-varying).
  for (const char* written : {"8", "-8", "7", "-7"}) {
    Model();
    const int node = std::abs(std::atoi(written));
    ListFile(iTBC, "run.tbc", std::string("0 0 1 0\n") + written + " 2.5 0.1 0.2\n0\n");
    CaptureConsole([] { ReadBlock(); });
    EXPECT_EQ(gPrimaryStorage.QNODE(node), 2.5) << written;
    EXPECT_EQ(gPrimaryStorage.UINFLW(node, 2), 0.2) << written;
    EXPECT_EQ(Listing().find("WAS NOT DEFINED"), std::string::npos) << written;
  }
}

// The look-ahead of the blocks that change the flow, from 100 s to TIMMAX
// (1000 s): a block before the start sets the values the later ones are
// compared with; a value given again, a new inflow water, a sea-boundary
// node's pressure, specified values and solute sources change nothing; an
// entry spread over two lines is read whole.  The run's own reading of the
// file is where it was.
TEST_F(TransientBCTest, BlocksThatChangeTheFlowAreFoundAhead) {
  gPrimaryStorage.PBCNodes(1).PBC = 500.0;
  gPrimaryStorage.QNODE(7) = 1.0;
  ListFile(iTBC, "run.tbc",
           "# before the start\n50.0\n1 0 1 0\n4 700.0 0.0 0.0\n0\n7 2.0 0.0 0.0\n0\n"
           "200.0\n2 1 1 1\n# the same values\n4 700.0 0.5 0.5\n-5 9000.0 0.0 0.0\n0\n"
           "1 3 0.5\n0\n7 2.0 0.5 0.5\n0\n2 6 1.0\n0\n"
           "300.0\n1 0 0 0\n4\n 800.0 0.0 0.0\n0\n"
           "400.0\n0 0 1 0\n-8 3.0 0.1 0.2\n7 2.0 0.0 0.0\n0\n"
           "# at the end time\n1000.0\n1 0 0 0\n4 900.0 0.0 0.0\n0\nEND\n");
  std::vector<FlowChangingBlock> blocks;
  Read([&] {
    ReadTransientBC();
    blocks = FlowChangingBlocks(100.0, gRunParameters.TIMMAX);
    gTimeLoopFiles.TBCMODE = false;
    ReadTransientBC();
  });
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].time, 300.0);
  EXPECT_EQ(blocks[0].line, 20);
  EXPECT_EQ(blocks[0].pressures, std::vector<int>{4});
  EXPECT_TRUE(blocks[0].sources.empty());
  EXPECT_EQ(blocks[1].time, 400.0);
  EXPECT_TRUE(blocks[1].pressures.empty());
  EXPECT_EQ(blocks[1].sources, std::vector<int>{8});
  // The run read the first block, unchanged by the look-ahead.
  EXPECT_EQ(gRunParameters.DNTIME, 50.0);
  EXPECT_EQ(gPrimaryStorage.PBCNodes(1).PBC, 700.0);
  EXPECT_EQ(gPrimaryStorage.QNODE(7), 2.0);
  EXPECT_EQ(gPrimaryStorage.QNODE(8), 0.0);
}

// The look-ahead reads its blocks with the checks of the run's reading: a
// fault in one of them refuses the start there, named with its line and the
// value as written.
TEST_F(TransientBCTest, TheLookAheadRefusesAFault) {
  ListFile(iTBC, "run.tbc",
           "200.0\n1 0 0 0\n4 700.0 0.0 0.0\n0\n"
           "300.0\n1 0 0 0\n4 seven 0.0 0.0\n0\n"
           "400.0\n1 0 0 0\n4 900.0 0.0 0.0\n0\nEND\n");
  ExpectInputError([] { FlowChangingBlocks(100.0, gRunParameters.TIMMAX); }, "TBC",
                   "Error specifying specified pressure boundary condition data: line 7 of file "
                   "run.tbc holds [seven] where PBC, a number, belongs");
}

// At set-up every block after the first start time is read ahead: a fault
// in any of them, a list shorter than its count, a time out of order and a
// file that ends where the run would read on refuse the start, each named
// with its line; a valid file is left where the run reads on.
TEST_F(TransientBCTest, EveryBlockIsCheckedAtSetUp) {
  const std::string valid = "# first\n100.0\n0 0 0 0\n200.0\n1 0 0 0\n4 1300.0 0.0 0.0\n0\n"
                            "2000.0\n0 0 1 0\n7 1.0 0.5 0.5\n0\nEND\n";
  ListFile(iTBC, "run.tbc", valid);
  Read([] {
    ReadTransientBC();
    CheckLaterTransientBlocks();
    EXPECT_EQ(gRunParameters.DNTIME, 100.0);
    ReadBlock();
    gTimeLoopFiles.TBCMODE = true;
    ReadTransientBC();
    EXPECT_EQ(gRunParameters.DNTIME, 200.0);
    ReadBlock();
  });
  EXPECT_EQ(gPrimaryStorage.PBCNodes(1).PBC, 1300.0);

  const auto edit = [&valid](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {edit("1300.0", "13OO.0"),
       "Error specifying specified pressure boundary condition data: line 6 of file run.tbc "
       "holds [13OO.0] where PBC, a number, belongs"},
      // A fault in the last block, after TIMMAX: no step reaches it.
      {edit("7 1.0 0.5 0.5", "7 1.0 0.5 O.5"),
       "Error specifying specified [U] fluid source/sink boundary condition data: line 10 of "
       "file run.tbc holds [O.5] where U(2), a number, belongs"},
      {edit("200.0", "2OO.0"),
       "Error: Transient boundary-condition time [2OO.0], DNTIME, is no number, nor END or end "
       "(line 4 of file run.tbc)"},
      {edit("2000.0", "150.0"),
       "Transient boundary-condition time [150.0] is not later than the one before it "
       "[200.0000] (line 8 of file run.tbc)"},
      // One entry short of its count: the node left out would keep its value.
      {edit("0 0 1 0", "0 0 2 0"),
       "Error: the block of time 2000.000 gives NTSOP [2] (line 9 of file run.tbc), but its "
       "list holds 1 entries, lines 10 to 11 with the 0 that ends it: an entry is missing, or "
       "the count is wrong"},
      {edit("2000.0\n0 0 1 0\n7 1.0 0.5 0.5\n0\nEND\n", ""),
       "Error: the file run.tbc ends after line 7, where the time of the block after the one of "
       "time 200.0000 belongs: a block, or END, is missing"},
  };
  for (const auto& c : cases) {
    Model();
    ListFile(iTBC, "run.tbc", c.text);
    ExpectInputError(
        [] {
          ReadTransientBC();
          CheckLaterTransientBlocks();
        },
        "TBC", c.message, c.text);
  }
  // A file without its END is taken where the run never reads so far.
  Model();
  ListFile(iTBC, "run.tbc", edit("END\n", ""));
  Read([] {
    ReadTransientBC();
    CheckLaterTransientBlocks();
  });
  EXPECT_EQ(gRunParameters.DNTIME, 100.0);
}

// A block's values follow the rule of their kind, as data set 19 takes
// them: the water entering at a specified pressure whole, and at a
// sea-boundary node (negative), whose water the sea update gives, its
// temperature alone.
TEST_F(TransientBCTest, ABlocksWaterFollowsTheRuleOfItsKind) {
  const std::string h2o = "Error: Species 1 [H2O] entering at specified-pressure node 4 [0.0] "
                          "must be above 0 and at most 1";
  const std::string hot = "Error: Species 2 [ENERGY] entering at specified-pressure node 5 "
                          "[400.0] must be within 0 to 300";
  const struct {
    const char* text;
    std::string message;  // empty: taken
  } cases[] = {
      {"1 0 0 0\n4 1000.0 0.99 20.0\n0\n", ""},
      {"1 0 0 0\n-5 1000.0 0.0 20.0\n0\n", ""},
      {"1 0 0 0\n4 1000.0 0.0 20.0\n0\n", h2o},
      {"1 0 0 0\n-5 1000.0 0.0 400.0\n0\n", hot},
  };
  for (const auto& c : cases) {
    Model();
    RunParameters& rp = gRunParameters;
    rp.ME = 0;
    rp.KENRGY = 2;
    rp.ModuleReacts = true;
    gInitialStorage.SPCNAM(1) = "H2O";
    gInitialStorage.SPCNAM(2) = "ENERGY";
    ListFile(iTBC, "run.tbc", c.text);
    if (c.message.empty()) {
      Read([] { ReadBlock(); });
      continue;
    }
    int status = 0;
    const std::string console = CaptureConsole([] { ReadBlock(); }, status);
    EXPECT_EQ(status, 1) << c.text;
    EXPECT_NE(Listing().find("     " + c.message), std::string::npos) << c.text << Listing();
  }
}

// At set-up a block's specified values of several species give their node
// its initial water with those values, whose density the law must keep
// above 0; the run's own reading of the block is not checked again.
TEST_F(TransientBCTest, TheWaterABlockHoldsAtANodeIsCheckedAtSetUp) {
  gRunParameters.RHOW0 = 1000.0;
  gInitialStorage.DRWDU(1) = -3000.0;
  gInitialStorage.SPCNAM(1) = "S1";
  ListFile(iTBC, "run.tbc", "100.0\n0 1 0 0\n1 3 0.25\n0\n200.0\n0 1 0 0\n1 3 0.5\n0\nEND\n");
  ExpectInputError(
      [] {
        ReadTransientBC();
        CheckLaterTransientBlocks();
      },
      "TBC",
      "Error: the water that the block of time 200.0000 holds at node 3 (S1 0.5000000, the other "
      "species as its initial water) (line 7 of file run.tbc): its density, from RHOW0 "
      "[1000.000] and the DRWDU and URHOW0 of data sets 9A and 9B, is -500.0000 kg/m3: it must "
      "be above 0");
}

TEST_F(TransientBCTest, Faults) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 0 0\n",
       "Error specifying dataset 2 for transient boundary conditions: the file run.tbc ends "
       "after line 1 where NTSOU, an integer, belongs"},
      {"3 0 0 0\n", "Error: NTPBC [3] must be within 0 to NPBC [2] (line 1 of file run.tbc)"},
      {"0 0 0 2\n", "Error: NTSOU [2] must be within 0 to NSOU [1] (line 1 of file run.tbc)"},
      // A negative count would read its list as the next block.
      {"0 -1 0 0\n3 1 0.5\n0\n",
       "Error: NTUBC [-1] must be within 0 to NUBC [2] (line 1 of file run.tbc)"},
      {"1 0 0 0\n4 1.0 x\n0\n",
       "Error specifying specified pressure boundary condition data: line 2 of file run.tbc "
       "holds [x] where U(1), a number, belongs"},
      {"1 0 0 0\n4 1 2 3\n4 1 2 3\n-5 1 2 3\n0\n",
       "Actual NTPBC [               3] EXCEEDS NPBC [               2] (line 2 of file run.tbc)"},
      {"0 1 0 0\n3 3 0.5\n0\n",
       "Species number [3] of the transient specified concentration/temperature list is not "
       "between 1 and NSPEC [2] (line 2 of file run.tbc)"},
      {"0 0 0 1\n-1 6 1.0\n0\n",
       "Species number [-1] of the transient solute/energy source/sink list is not between 1 and "
       "NSPEC [2] (line 2 of file run.tbc)"},
      {"0 0 1 0\n7 x\n0\n",
       "Error specifying specified [Q] fluid source/sink boundary condition data: line 2 of file "
       "run.tbc holds [x] where Q, a number, belongs"},
      {"0 0 1 0\n7 1.0\n0\n",
       // The entry goes on to the next line, and takes the 0 that ends the list.
       "Error specifying specified [U] fluid source/sink boundary condition data: the file "
       "run.tbc ends after line 3 where U(2), a number, belongs"},
      {"0 0 1 0\n7 1.0 0 0\n7 1.0 0 0\n7 1.0 0 0\n0\n",
       "Actual NTSOP [               3] EXCEEDS NSOP [               2] (line 2 of file run.tbc)"},
      {"1 0 0 0\n4 1 2 3\n",
       "Error specifying node number for specified pressure boundary condition: the file run.tbc "
       "ends after line 2, before the 0 that ends the list"},
      {"0 0 1 0\nseven 1.0\n0\n",
       "Error specifying node number for specified fluid source/sink boundary condition: line 2 "
       "of file run.tbc holds [seven] where the node number that begins the line, an integer, "
       "belongs"},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    Model();
    ListFile(iTBC, "run.tbc", text);
    ExpectInputError([] { ReadBlock(); }, "TBC", c.message, text);
  }
  const struct {
    const char* text;
    const char* message;
  } starts[] = {
      {"End\n", "Error: Transient boundary-condition time [End], DNTIME, is no number, nor END "
                 "or end (line 1 of file run.tbc)"},
      {"", "Error: the file run.tbc is empty"},
      {"# blocks to come\n", "Error: the file run.tbc is empty (it holds only comment lines)"},
      {"-1.0E308\n",
       "Error: Transient boundary-condition time [-1.0E308] must lie between -1.000000E+20 and "
       "1.000000E+20 seconds (line 1 of file run.tbc)"},
  };
  for (const auto& c : starts) {
    Model();
    ListFile(iTBC, "run.tbc", c.text);
    ExpectInputError([] { ReadTransientBC(); }, "TBC", c.message, c.text);
  }
  Model();
  ListFile(iTBC, "run.tbc", "200.0\n0 0 0 0\n100.0\n");
  ExpectInputError(
      [] {
        ReadTransientBC();
        ReadBlock();
        gTimeLoopFiles.TBCMODE = true;
        ReadTransientBC();
      },
      "TBC",
      "Transient boundary-condition time [100.0] is not later than the one before it "
      "[200.0000] (line 3 of file run.tbc)");
}

}  // namespace
