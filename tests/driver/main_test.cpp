#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "timeloop/timeloop.h"
#include "driver_fixture.h"

namespace {

const char* const kFixedNameFiles[] = {
    "TOTAL_FLUID_MASS.DAT",     "NODEWISE_FLUID_MSSS.DAT", "TOTAL_SOLUTE_MASS.DAT",
    "NODEWISE_SOLUTE_MASS.DAT", "NODE.DAT",                "ELEMENT.DAT",
    "BOUNDARY_SALT_FLUX.DAT",   "BOUNDARY_WATER_FLUX.DAT", "BOUNDARY_SALINITY.DAT",
};

class MainTest : public DriverTest {
 protected:
  // Runs the program with the arguments after the program name.
  std::string Run(std::vector<std::string> args, int& status) {
    args.insert(args.begin(), "terva");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return CaptureConsole(
        [&] { status = Main2D3D(static_cast<int>(args.size()), argv.data()); }, status);
  }
};

TEST_F(MainTest, RunsEndAtTheFirstStepNotBuiltOrAtAnInputError) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string fileList;        // written as TERVA.FIL unless empty
    std::vector<std::string> consoleLines;  // expected in this order
    bool listRead;  // the file list was read and checked: the start refused after it
  } cases[] = {
      {"no file list", {}, "",
       {" Opening input files...", " Using AP Column Storage Routine", " *** Input Data Error ***",
        "     Data Set   0", "     Error opening TERVA.FIL (No such file or directory)",
        "     Error is of type Cannot Open File [  2]", "     Abnormal Model Termination"},
       false},
      {"missing input file", {"-tri"}, "INP 1 absent.inp\nICS 2 model.ics\nLST 3 run.lst\n",
       {" Using SLAP TRIAD STORAGE FORMAT",
        "     Error opening absent.inp (file-list key INP) (No such file or directory)",
        "     Abnormal Model Termination"},
       false},
      {"valid file list", {}, "INP 1 model.inp\nICS 2 model.ics\nLST 3 run.lst\n",
       {" Opening input files...", " Reading parameters from ET.INP...",
        " *** Input Data Error ***", "     Error opening ET.INP (No such file or directory)",
        "     Abnormal Model Termination"},
       true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("TERVA.FIL");
    if (!c.fileList.empty()) WriteFile("TERVA.FIL", c.fileList);
    WriteFile("model.inp", "title\n");
    WriteFile("model.ics", "0.0\n");
    WriteFile("NODE.DAT", "stale content of an earlier run\n");
    WriteFile("run.lst", "listing of an earlier run\n");
    std::filesystem::remove("run.lst.refused");
    int status = 0;
    const std::string console = Run(c.args, status);
    EXPECT_EQ(status, 1) << c.name;
    std::size_t at = 0;
    for (const std::string& line : c.consoleLines) {
      const std::size_t found = console.find(line + "\n", at);
      ASSERT_NE(found, std::string::npos) << c.name << ": [" << line << "]\n" << console;
      at = found;
    }
    // A refused start writes nothing but its report: the listing and the
    // results of an earlier run stay as they were, and no result is made.
    for (const char* f : kFixedNameFiles) {
      if (std::string_view(f) == "NODE.DAT") continue;
      EXPECT_FALSE(Exists(f)) << c.name << ": " << f;
    }
    EXPECT_EQ(ReadFile("NODE.DAT"), "stale content of an earlier run\n") << c.name;
    EXPECT_EQ(ReadFile("run.lst"), "listing of an earlier run\n") << c.name;
    // Refused once the list is read, the start writes its listing beside the
    // earlier one, and the console names it.
    EXPECT_EQ(Exists("run.lst.refused"), c.listRead) << c.name;
    EXPECT_EQ(console.find("     See listing file run.lst.refused for error details: a refused "
                           "start leaves\n     the listing and the results of an earlier run as "
                           "they were\n") != std::string::npos,
              c.listRead)
        << console;
    EXPECT_FALSE(textio::is_open(1)) << c.name;  // everything closed at the end
  }
  // The last run's listing holds the report and ends abnormally.
  const auto listing = Lines(ReadFile("run.lst.refused"));
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(listing.back(), "     Abnormal Model Termination");
  EXPECT_NE(ReadFile("run.lst.refused")
                .find("     Error opening ET.INP (No such file or directory)\n"),
            std::string::npos);
}

// A whole start-up through data sets 1 to 7: the listing begins with the
// banner and holds the blocks of the start-up steps in their order.  The
// main input ends after data set 7C while data set 3A declares observation
// nodes, so the run ends in the look-ahead to data set 8, whatever the later
// steps do.
TEST_F(MainTest, StartUpThroughDataSets1To7) {
  WriteFile("TERVA.FIL", "INP 1 model.inp\nICS 2 model.ics\nLST 3 run.lst\n");
  WriteFile("ET.INP", "0.5 0.2 44712.0 43200.0 10.0 0.0 0.0357\n0.05 1.5 2.5 0.05 1.5 2.5\n"
                      "0.0 0 0.0 2 0.0\n0.0 0.0 0.0\n");
  WriteFile("model.ics", "0.0\n");
  WriteFile("model.inp",
            "# data set 1\nFirst title\nSecond title\n"
            "'TERVA SOLUTE'\n'2D REGULAR' 3 4\n12 6 2 1 0 0 1\n"
            "'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 0\n"
            "0.5 1.0E15 1.0E15\n100 3600.0 8.64E6 5 1.2 86400.0 1 1\n1\nDIRECT\nDIRECT\n");
  int status = 0;
  const std::string console = Run({}, status);
  EXPECT_EQ(status, 1);
  std::size_t at = 0;
  for (const char* line :
       {" Opening input files...", " Reading parameters from ET.INP...",
        " Initializing input data...", "   Reading Data Sets 1-3...",
        " Initializing initial TERVA storage...",
        " Allocating hydraulic parameter zones and reading data if zone file is specified...",
        " Reading Data Set 4...", " Reading Data Sets 5-7...", "     Data Set Ad8",
        "     Comment Line Read from model.inp"}) {
    at = console.find(std::string(line) + "\n", at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << console;
  }

  // A refused start: its listing stands beside the listing's own name.
  EXPECT_FALSE(Exists("run.lst"));
  const auto lines = Lines(ReadFile("run.lst.refused"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), std::string("1").append(131, '*'));
  std::size_t next = 0;
  for (const std::string& line : {
           std::string(47, ' ') + "TTTTTT  EEEEEE  RRRRR   VV  VV    AA",
           std::string(20, ' ') + "* * * * *   T E R V A   S O L U T E   T R A N S P O R T   "
                                  "S I M U L A T I O N   * * * * *",
           std::string(26, ' ') + "Second title",
           std::string(11, ' ') + "F I L E   U N I T   A S S I G N M E N T S",
           std::string(" TERVA-MS ZONE FILE is not specified"),
           std::string(11, ' ') + "S I M U L A T I O N   M O D E   O P T I O N S",
           std::string(11, ' ') + "S I M U L A T I O N   C O N T R O L   N U M B E R S",
           std::string(11, ' ') + "N U M E R I C A L   C O N T R O L   D A T A",
           std::string(11, ' ') + "T E M P O R A L   C O N T R O L   A N D   "
                                  "S O L U T I O N   C Y C L I N G   D A T A",
           std::string(11, ' ') + "I T E R A T I O N   C O N T R O L   D A T A",
           std::string(11, ' ') + "S O L V E R - R E L A T E D   P A R A M E T E R S",
           std::string(13, ' ') + "SOLVER FOR P AND U: BANDED GAUSSIAN ELIMINATION (DIRECT)",
           std::string(" *** Input Data Error ***"),
       }) {
    std::size_t i = next;
    while (i < lines.size() && textio::trim(lines[i]) != line) ++i;
    ASSERT_LT(i, lines.size()) << "[" << line << "] not after line " << next;
    next = i + 1;
  }
  EXPECT_EQ(lines.back(), "     Abnormal Model Termination");
}

// The fixed-name files are opened once the file list is read, as a step of
// the start-up (data set code 0).  One that cannot be opened is found before
// any file is opened: the summary of an earlier run (the listing of a list
// without LST) and the other fixed-name files stay as they were.
TEST_F(MainTest, FixedNameFileThatCannotBeOpenedIsReported) {
  WriteFile("TERVA.FIL", "INP 1 model.inp\nICS 2 model.ics\n");
  WriteFile("model.inp", "title\n");
  WriteFile("model.ics", "0.0\n");
  WriteFile("TERVA.SMY", "summary of an earlier run\n");
  WriteFile("TOTAL_FLUID_MASS.DAT", "budget of an earlier run\n");
  std::filesystem::create_directory("NODE.DAT");
  int status = 0;
  const std::string console = Run({}, status);
  EXPECT_EQ(status, 1);
  // The message with the system's reason, on the console alone.
  EXPECT_NE(console.find(" Opening input files...\n"), std::string::npos) << console;
  EXPECT_NE(console.find("     Data Set   0\n     Specific Error Information:\n"
                         "     Error opening NODE.DAT (Is a directory)\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("See listing file"), std::string::npos) << console;
  EXPECT_EQ(ReadFile("TERVA.SMY"), "summary of an earlier run\n");
  EXPECT_EQ(ReadFile("TOTAL_FLUID_MASS.DAT"), "budget of an earlier run\n");
  EXPECT_FALSE(Exists("ELEMENT.DAT"));
  EXPECT_EQ(console.find("Reading parameters from ET.INP"), std::string::npos) << console;
}

TEST_F(MainTest, EachRunStartsFromCleanModules) {
  WriteFile("TERVA.FIL", "LST 2 run.lst\nINP 3 model.inp\nICS 4 model.ics\n");
  WriteFile("model.inp", "title\n");
  WriteFile("model.ics", "0.0\n");
  int status = 0;
  Run({"-d"}, status);
  EXPECT_TRUE(gFileTables.LDEBUG);
  Run({}, status);
  EXPECT_FALSE(gFileTables.LDEBUG);
  EXPECT_EQ(gFileTables.UnitTable(iLST), 20);  // numbering starts again at 20
}

TEST_F(MainTest, ListingBanner) {
  OpenListing();
  WriteListingBanner();
  textio::close(30);
  const auto lines = Lines(ReadFile("test.lst"));
  ASSERT_GT(lines.size(), 60u);
  EXPECT_EQ(lines[0], std::string("1").append(131, '*'));
  auto find = [&](const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return i;
    }
    return lines.size();
  };
  const std::size_t title = find("SUBSURFACE FLOW AND TRANSPORT SIMULATION MODEL");
  ASSERT_LT(title, lines.size());
  EXPECT_EQ(lines[title].find("SUBSURFACE"), 45u);
  const std::size_t saturated = find("*  SATURATED-UNSATURATED FLOW AND SOLUTE AND/OR ENERGY TRANSPORT  *");
  ASSERT_LT(saturated, lines.size());
  EXPECT_EQ(lines[saturated].find('*'), 32u);
  // Block letters: six lines of the name, a blank line, six lines of M and S,
  // each starting at column 48 and 38 characters wide.
  const std::size_t first = find("TTTTTT");
  ASSERT_LT(first, lines.size());
  for (std::size_t i = first; i < first + 13; ++i) {
    if (i == first + 6) {
      EXPECT_EQ(lines[i], "");
      continue;
    }
    EXPECT_EQ(lines[i].substr(0, 47), std::string(47, ' ')) << i;
    EXPECT_EQ(lines[i].size(), 47u + 38u) << i;
  }
  EXPECT_EQ(lines.back(), std::string(132, '*'));
}

TEST_F(MainTest, LookAheadReadsCycleAndStartTimeAndStepsBack) {
  // Data set 8 with comment lines around its first four records (8A to 8D,
  // one line each); the observation cycle is the first value of 8D.
  const std::string inp =
      "# data set 8A\n10 'N' 'Y'\n# 8B\n#\n5 'P' 'U'\n\n3 'X'\n# 8D\n25 'Y'\nrest\n";
  const std::string ics = "# comment\n\n  86400.0  'x'\nmore\n";
  WriteFile("m.inp", inp);
  WriteFile("m.ics", ics);
  const struct {
    const char* name;
    int NOBSIN;
    bool sobListed;
    int NOBCYC;
    double TSTART;
    const char* nextInp;
    const char* nextIcs;
  } cases[] = {
      {"no observations", 0, false, -9, -9.0, "# data set 8A", "# comment"},
      {"observation nodes", 3, false, 25, 86400.0, "# data set 8A", ""},
      {"observation locations", 2, true, -9, 86400.0, "# data set 8A", ""},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    ASSERT_EQ(textio::open(20, "m.inp", textio::OpenStatus::Old), 0);
    ASSERT_EQ(textio::open(21, "m.ics", textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(iINP) = 20;
    gFileTables.UnitTable(iICS) = 21;
    if (c.sobListed) gFileTables.UnitTable(iSOB) = 22;
    gRunParameters.NOBCYC = -9;
    gRunParameters.TSTART = -9.0;
    gRunParameters.DELT = 60.0;  // data set 6 comes before the look-ahead
    gRunParameters.TIMMAX = 1.0e30;
    LookAhead(c.NOBSIN);
    EXPECT_EQ(gRunParameters.NOBCYC, c.NOBCYC) << c.name;
    EXPECT_EQ(gRunParameters.TSTART, c.TSTART) << c.name;
    EXPECT_EQ(gErrorState.DSCODE, c.NOBSIN == 0 ? "Ad8" : "ICS") << c.name;
    std::string line;
    ASSERT_EQ(textio::read_line(20, line), 0);
    EXPECT_EQ(line, c.nextInp) << c.name;
    ASSERT_EQ(textio::read_line(21, line), 0);
    EXPECT_EQ(line, c.nextIcs) << c.name;
  }
}

TEST_F(MainTest, LookAheadFailures) {
  const struct {
    const char* inp;
    const char* ics;
    const char* message;
  } cases[] = {
      {"1\n2\n3\n4\n", "'start'\n", "Error specifying TSTART - in look ahead to starting time in ICS file"},
      {"1\n2\n3\n", "0.0\n", "Comment Line Read from m.inp"},
      {"1\n2\n3\n4\n", "1.0E300\n",
       "Error: TSTART [1.0E300] must lie between -1.000000E+20 and 1.000000E+20 seconds (line 1 "
       "of file m.ics)"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    WriteFile("m.inp", c.inp);
    WriteFile("m.ics", c.ics);
    ASSERT_EQ(textio::open(20, "m.inp", textio::OpenStatus::Old), 0);
    ASSERT_EQ(textio::open(21, "m.ics", textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(iINP) = 20;
    gFileTables.UnitTable(iICS) = 21;
    int status = 0;
    const std::string console = CaptureConsole([] { LookAhead(1); }, status);
    EXPECT_EQ(status, 1);
    // No listing is open: the console alone shows the message.
    EXPECT_EQ(ReportMessage(console), c.message) << console;
  }
}

// The look-ahead passes over the records before data set 8D as they stand
// and leaves a cycle it cannot read to the readers of data set 8, which name
// the value and its line: a first value of 8A that is no integer
// (1.0000001) or an unreadable cycle is not reported as the look-ahead's.
TEST_F(MainTest, LookAheadLeavesUnreadableValuesToDataSet8) {
  for (const char* inp : {"1.0000001 N N N N N\n2\n3\n4\n", "1\n2\n3\nfour\n"}) {
    textio::close_all();
    ResetModules();
    WriteFile("m.inp", inp);
    WriteFile("m.ics", "0.0\n");
    ASSERT_EQ(textio::open(20, "m.inp", textio::OpenStatus::Old), 0);
    ASSERT_EQ(textio::open(21, "m.ics", textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(iINP) = 20;
    gFileTables.UnitTable(iICS) = 21;
    gRunParameters.MAXSTP = 7;
    gRunParameters.DELT = 60.0;
    gRunParameters.TIMMAX = 1.0e30;
    EXPECT_NO_THROW(LookAhead(1)) << inp;
    const bool readable = std::string(inp).find("four") == std::string::npos;
    EXPECT_EQ(gRunParameters.NOBCYC, readable ? 4 : 8) << inp;
    std::string line;
    ASSERT_EQ(textio::read_line(20, line), 0);
    EXPECT_EQ(line + "\n", std::string(inp).substr(0, line.size() + 1)) << inp;
  }
}

TEST_F(MainTest, DerivedCounts) {
  const struct {
    int MSHTYP, NE, NOBSIN, NPE, NE3D;
  } cases[] = {{3, 24, 0, 8, 24}, {-3, 24, 5, 8, 24}, {2, 6, 1, 4, 1}, {-2, 6, 0, 4, 1}};
  for (const auto& c : cases) {
    ResetModules();
    gRunParameters.MSHTYP = c.MSHTYP;
    gRunParameters.NE = c.NE;
    gRunParameters.NSOP = 0;
    gRunParameters.NSOU = 2;
    SetDerivedCounts(c.NOBSIN);
    EXPECT_EQ(gRunParameters.NSOP, 1);
    EXPECT_EQ(gRunParameters.NSOU, 3);
    EXPECT_EQ(gRunParameters.NOBS, c.NOBSIN + 1);
    EXPECT_EQ(gRunParameters.NINCID, 8 * c.NE);
    EXPECT_EQ(gRunParameters.NPE, c.NPE);
    EXPECT_EQ(gRunParameters.NE3D, c.NE3D);
  }
}

TEST_F(MainTest, CpuTimeReport) {
  OpenListing();
  const std::string console = CaptureConsole([] { ReportCpuTime(5400.0); });
  textio::close(30);
  const struct {
    double value;
    const char* unit;
  } expected[] = {{5400.0, "SEC."}, {90.0, "MIN."}, {1.5, "HR."}, {0.0625, "DAYS"}};
  for (const std::string& text : {console, ReadFile("test.lst")}) {
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string head = " TOTAL SIMULATION TIME: ";
      ASSERT_EQ(lines[i].substr(0, head.size()), head) << lines[i];
      std::istringstream rest(lines[i].substr(head.size()));
      double value = 0;
      std::string unit;
      rest >> value >> unit;
      EXPECT_EQ(value, expected[i].value) << lines[i];
      EXPECT_EQ(unit, expected[i].unit) << lines[i];
    }
  }
}

}  // namespace
