#include <string>
#include <vector>

#include "driver/files.h"
#include "model/file_units.h"
#include "driver_fixture.h"

namespace {

class FileListTest : public DriverTest {
 protected:
  // The defaults that the main program sets before reading the file list,
  // and the two inputs every list names.
  void SetUp() override {
    DriverTest::SetUp();
    Fresh();
    WriteFile("model.inp", "data\n");
    WriteFile("model.ics", "ics\n");
  }
  // The lines of the two inputs, put after those a test is about.
  static constexpr const char* kInputs = "INP 0 model.inp\nICS 0 model.ics\n";
  // Closes every unit and starts again from the defaults.
  static void Fresh() {
    textio::close_all();
    ResetModules();
    gFileTables.FileTable(iSMY) = "TERVA.SMY";
    gFileTables.UnitTable(iSMY) = kDefaultSummaryUnit;
    gFileTables.FileTable(iFIL) = "TERVA.FIL";
    gFileTables.UnitTable(iFIL) = kFileListUnit;
  }
  // Runs OPENFL; returns the console text, and the exit status in `status`
  // when the run ended.
  std::string Openfl(std::vector<std::string> args, int& status) {
    return CaptureConsole([&] { OPENFL(args); }, status);
  }
  std::string Openfl(std::vector<std::string> args = {}) {
    int status = 0;
    std::string console = Openfl(std::move(args), status);
    EXPECT_EQ(status, -1) << console;
    return console;
  }
  static int Unit(FileSlot slot) { return gFileTables.UnitTable(slot); }
  static std::string Name(FileSlot slot) { return gFileTables.FileTable(slot).str(); }
};

TEST_F(FileListTest, UnitsAreHandedOutInListOrder) {
  WriteFile("model.inp", "data\n");
  WriteFile("model.ics", "ics\n");
  WriteFile("TERVA.FIL",
            "INP 5 model.inp\n"
            "XYZ 7 ignored.dat\n"
            "inp 8 lower.inp\n"
            "FIL 9 other.fil\n"
            "\n"
            "K3 50 model.lst\n"
            "K2 3 model.ics\n"
            "NOD 12 'result dir.nod'\n");
  const std::string console = Openfl();
  EXPECT_EQ(console, " Using AP Column Storage Routine\n");
  EXPECT_EQ(Unit(iINP), 20);
  EXPECT_EQ(Unit(iLST), 24);  // 21 to 23 used up by the three ignored lines
  EXPECT_EQ(Unit(iICS), 25);
  EXPECT_EQ(Unit(iNOD), 26);
  EXPECT_EQ(Name(iNOD), "result dir.nod");
  EXPECT_EQ(Unit(iFIL), kFileListUnit);
  EXPECT_EQ(Name(iFIL), "TERVA.FIL");
  for (FileSlot s : {iRST, iELE, iOBS, iTBC, iOTM, iATS, iZON, iSOB, iTPN, iTPE}) {
    EXPECT_EQ(Unit(s), 0) << s;
  }
  for (int u : {20, 24, 25, 26}) EXPECT_TRUE(textio::is_open(u)) << u;
  EXPECT_FALSE(textio::is_open(kFileListUnit));  // closed at the end of the list
  // The outputs are new files: they take their names once published.
  EXPECT_TRUE(textio::is_new(24) && textio::is_new(26));
  EXPECT_FALSE(textio::is_new(20) || textio::is_new(25));
  EXPECT_FALSE(Exists("model.lst"));
  EXPECT_EQ(textio::publish_all(), textio::kConsole);
  EXPECT_TRUE(Exists("model.lst"));
  EXPECT_TRUE(Exists("result dir.nod"));
  EXPECT_FALSE(Exists("lower.inp"));
  EXPECT_FALSE(Exists("ignored.dat"));
  EXPECT_TRUE(gFileTables.LAPCOL);
  EXPECT_EQ(gErrorState.DSCODE, "  0");
}

// A record is read in free format: what its line lacks comes from the next
// lines.  A comment line is a record with an unknown key: it uses up a unit
// and is passed over with the rest of its line.
TEST_F(FileListTest, ARecordMayContinueOnTheNextLines) {
  WriteFile("model.ics", "ics\n");
  WriteFile("TERVA.FIL",
            "# key, unit, file\n"
            "K2 3\n"
            "   model.ics\n"
            "LST\n"
            "\n"
            "  4 'run output.lst' rest of the line\n"
            "OBS 5 run.obs\n"
            "INP 6 model.inp\n");
  Openfl();
  EXPECT_EQ(Unit(iICS), 21);
  EXPECT_EQ(Name(iICS), "model.ics");
  EXPECT_EQ(Unit(iLST), 22);
  EXPECT_EQ(Name(iLST), "run output.lst");
  EXPECT_EQ(Unit(iOBS), 23);
  textio::publish_all();
  EXPECT_TRUE(Exists("run output.lst"));
  EXPECT_TRUE(Exists("run.obs"));
}

TEST_F(FileListTest, DefaultSummaryIsOpenedOnlyWithoutAnSmyLine) {
  WriteFile("a.fil", std::string("LST 1 run.lst\n") + kInputs);
  WriteFile("b.fil", std::string("SMY 1 run.smy\n") + kInputs);
  Openfl({"-fa.fil"});
  EXPECT_EQ(Unit(iSMY), kDefaultSummaryUnit);
  EXPECT_TRUE(textio::is_open(kDefaultSummaryUnit));
  textio::publish_all();
  EXPECT_TRUE(Exists("TERVA.SMY"));

  std::filesystem::remove("TERVA.SMY");
  Fresh();
  Openfl({"-fb.fil"});
  EXPECT_EQ(Unit(iSMY), 20);
  EXPECT_EQ(Name(iSMY), "run.smy");
  EXPECT_FALSE(Exists("TERVA.SMY"));
  // Without an LST line the listing unit is the default summary unit, which
  // stays closed.
  EXPECT_EQ(Unit(iLST), kDefaultSummaryUnit);
  EXPECT_FALSE(textio::is_open(kDefaultSummaryUnit));
}

TEST_F(FileListTest, AKeyListedTwiceReplacesTheSlot) {
  WriteFile("TERVA.FIL", std::string("LST 1 first.lst\nLST 1 second.lst\n") + kInputs);
  Openfl();
  EXPECT_EQ(Unit(iLST), 21);
  EXPECT_EQ(Name(iLST), "second.lst");
  EXPECT_TRUE(textio::is_open(20));  // the first file stays open
}

TEST_F(FileListTest, CommandLineOptions) {
  const std::string kOptions =
      " Options: -f<file list> (default TERVA.FIL), -d (debug output to the listing), -tri "
      "(triad matrix storage), -tecplotall (the whole Tecplot data in every zone)\n";
  WriteFile("TERVA.FIL", kInputs);
  WriteFile("my list", kInputs);
  const struct {
    std::vector<std::string> args;
    std::string console;  // after the column-storage line
  } cases[] = {
      {{"-d"}, " Special Debug Data Output to *.LST File\n"},
      {{"-D", "-TRI"}, " Special Debug Data Output to *.LST File\n Using SLAP TRIAD STORAGE FORMAT\n"},
      {{"  -tri  "}, " Using SLAP TRIAD STORAGE FORMAT\n"},
      {{"-tecplotall"}, " Full Tecplot dataset will be created\n"},
      // An unknown option is named, with the options the program takes
      // (once), and the run goes on.
      {{"-h"}, " Unknown command line option [-h]\n" + kOptions},
      {{"-tecplotal", "-x"},
       " Unknown command line option [-t]\n" + kOptions + " Unknown command line option [-x]\n"},
      {{"-fd"}, " Processing simulation \"TERVA.FIL\"... d\n"},
      {{"-F  my list"}, " Processing simulation \"TERVA.FIL\"... my list\n"},
  };
  for (const auto& c : cases) {
    Fresh();
    WriteFile("d", kInputs);
    int status = 0;
    const std::string console = Openfl(c.args, status);
    EXPECT_EQ(console, " Using AP Column Storage Routine\n" + c.console) << c.args[0];
    EXPECT_EQ(status, -1) << c.args[0];
  }
  // The last case named the file list "my list"; the flags of the options.
  EXPECT_EQ(Name(iFIL), "my list");
  Fresh();
  WriteFile("TERVA.FIL", kInputs);
  Openfl({"-d", "-tri", "-tecplotall"});
  EXPECT_TRUE(gFileTables.LDEBUG);
  EXPECT_FALSE(gFileTables.LAPCOL);
  EXPECT_TRUE(gFileTables.LTPALL);
}

// A file that cannot be opened ends the run naming it with the system's
// reason, before any file is opened: the listing of an earlier run, listed
// above it, stays as it was, and no file is made.
TEST_F(FileListTest, FilesThatCannotBeOpenedEndTheRun) {
  const std::string inputs = kInputs;
  WriteFile("TERVA.FIL", "LST 1 run.lst\nINP 2 missing.inp\nICS 3 model.ics\n");
  WriteFile("bad.fil", "INP 2\n");
  WriteFile("dir.fil", "LST 1 'no/such/dir/run.lst'\n" + inputs);
  WriteFile("up.fil", "LST 1 run.lst\nNOD 2 'nodir/../run.nod'\n" + inputs);
  WriteFile("folder.fil", "LST 1 run.lst\nOBS 2 sub\n" + inputs);
  WriteFile("file.fil", "LST 1 run.lst\nELE 2 'model.inp/run.ele'\n" + inputs);
  WriteFile("input.fil", "LST 1 run.lst\nTBC 2 sub\n" + inputs);
  WriteFile("smy.fil", inputs);
  WriteFile("long.fil", "ICS 3 " + std::string(81, 'i') + "\n");
  WriteFile("slash.fil", "LST 1 run.lst\nOBS 2 ./sub/../out.txt\n");
  WriteFile("root.fil", "OBS 2 /tmp/out.txt\n");
  std::filesystem::create_directory("sub");
  // A link to a file in a folder that does not exist.
  std::filesystem::create_symlink("nodir/run.tpn", "dangling.tpn");
  WriteFile("link.fil", "LST 1 run.lst\nTPN 2 dangling.tpn\n" + inputs);
  const struct {
    std::vector<std::string> args;
    std::string message;
    const char* folder = nullptr;  // made before the run, in the place of a file
  } cases[] = {
      {{}, "Error opening missing.inp (file-list key INP) (No such file or directory)"},
      // The name belongs in the option's argument; one written apart is
      // not taken for it.
      {{"-f"}, "Error: the option -f names no file list: write the name joined to it, as "
               "-fmodel.fil"},
      {{"-f", "list.fil"},
       "Error: the option -f names no file list: write the name joined to it, as -fmodel.fil "
       "(the argument after it, \"list.fil\", is not taken as the name)"},
      {{"-f   ", "-d"},
       "Error: the option -f names no file list: write the name joined to it, as -fmodel.fil "
       "(the argument after it, \"-d\", is not taken as the name)"},
      {{"-fnone.fil"}, "Error opening none.fil (No such file or directory)"},
      {{"-fbad.fil"}, "Error reading the INP line of the file list"},
      {{"-fdir.fil"},
       "Error opening no/such/dir/run.lst (file-list key LST) (No such file or directory)"},
      {{"-fup.fil"}, "Error opening nodir/../run.nod (file-list key NOD) (No such file or "
                     "directory)"},
      {{"-ffolder.fil"}, "Error opening sub (file-list key OBS) (Is a directory)"},
      {{"-ffile.fil"}, "Error opening model.inp/run.ele (file-list key ELE) (Not a directory)"},
      {{"-finput.fil"}, "Error opening sub (file-list key TBC) (Is a directory)"},
      {{"-flink.fil"},
       "Error opening dangling.tpn (file-list key TPN) (No such file or directory)"},
      // The default summary, and a file the program names itself.
      {{"-fsmy.fil"}, "Error opening TERVA.SMY (Is a directory)", "TERVA.SMY"},
      {{"-fsmy.fil"}, "Error opening BOUNDARY_SALINITY.DAT (Is a directory)",
       "BOUNDARY_SALINITY.DAT"},
      // A name cut to its field could open another file: the message names
      // the key and the name.
      {{"-flong.fil"}, "Error: the file name of the ICS line of the file list is longer than "
                       "80 characters [" + std::string(81, 'i') + "]"},
      // An unquoted slash ends the read: the name would be cut.
      {{"-fslash.fil"}, "Error: the file name of the OBS line of the file list was cut at a "
                        "slash [.]: a name that holds a slash must be quoted ('./sub/../out.txt')"},
      {{"-froot.fil"}, "Error: the file name of the OBS line of the file list was cut at a "
                       "slash []: a name that holds a slash must be quoted ('/tmp/out.txt')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Fresh();
    WriteFile("run.lst", "listing of an earlier run\n");
    if (c.folder != nullptr) std::filesystem::create_directory(c.folder);
    int status = 0;
    const std::string console = Openfl(c.args, status);
    if (c.folder != nullptr) std::filesystem::remove(c.folder);
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.find("     Data Set   0\n"), std::string::npos) << console;
    EXPECT_EQ(ReportMessage(console), c.message) << console;
    EXPECT_NE(console.find("     Abnormal Model Termination\n"), std::string::npos);
    EXPECT_EQ(console.find("See listing file"), std::string::npos) << console;
    EXPECT_EQ(ReadFile("run.lst"), "listing of an earlier run\n");
    for (const char* made : {"run.nod", "run.ele", "out.txt", "TERVA.SMY", "nodir"}) {
      EXPECT_FALSE(std::filesystem::exists(made)) << made;
    }
  }
}

// One file given to two keys would be read and written at once, or written
// twice: the list is refused, naming both keys, whatever the spelling of the
// path; so is an output on the file list itself or on a file the program
// reads by its fixed name, and any listed file on one the program writes by
// its fixed name (naming the key and that file), before it is made.  Devices
// and a key listed twice with its own file stay allowed.
TEST_F(FileListTest, AFileGivenToTwoKeysEndsTheRunNamingBoth) {
  WriteFile("model.inp", "data\n");
  WriteFile("model.ics", "ics\n");
  WriteFile("ET.INP", "0.0\n");
  WriteFile("NODE.DAT", "coordinates of an earlier run\n");
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("model.ics", "link.ics");
  std::filesystem::create_symlink("later.out", "dangling.out");
  WriteFile("x.rst.cells", "main input\n");
  WriteFile("model.new", "another input\n");
  WriteFile("model.ics.cells", "cells\n");
  const struct {
    const char* list;
    std::string message;  // empty: the list is read
  } cases[] = {
      {"INP 0 model.inp\nNOD 0 model.inp\n",
       "keys INP and NOD name one file (\"model.inp\" and \"model.inp\")"},
      // A result file emptied at its own line would lose the input listed
      // after it.
      {"NOD 0 model.inp\nINP 0 model.inp\n",
       "keys NOD and INP name one file (\"model.inp\" and \"model.inp\")"},
      {"K1 0 model.inp\nK5 0 './model.inp'\n",
       "keys K1 and K5 name one file (\"model.inp\" and \"./model.inp\")"},
      {"ICS 0 link.ics\nK2 0 model.ics\n", ""},  // one slot, listed twice
      {"ICS 0 model.ics\nOBS 0 link.ics\n",
       "keys ICS and OBS name one file (\"model.ics\" and \"link.ics\")"},
      {"NOD 0 run.out\nELE 0 run.out\n", "keys NOD and ELE name one file"},
      // Neither made yet: a link and the name it leads to.
      {"NOD 0 dangling.out\nELE 0 later.out\n",
       "keys NOD and ELE name one file (\"dangling.out\" and \"later.out\")"},
      {"NOD 0 later.out\nELE 0 'sub/../dangling.out'\n", "keys NOD and ELE name one file"},
      {"LST 0 TERVA.FIL\n", "key LST names the file list itself (\"TERVA.FIL\" is \"TERVA.FIL\")"},
      {"OBS 0 ET.INP\n", "key OBS names the program's input file \"ET.INP\" (\"ET.INP\")"},
      {"LST 0 TERVA.SMY\n", "keys LST and SMY name one file (\"TERVA.SMY\" and \"TERVA.SMY\")"},
      {"NOD 0 '/dev/null'\nELE 0 '/dev/null'\n", ""},
      // Files the program writes by their fixed names, made or not yet.
      {"ICS 0 NODE.DAT\n",
       "key ICS names \"NODE.DAT\", a file the program writes itself (\"NODE.DAT\")"},
      {"SMY 0 BOUNDARY_SALINITY.DAT\n", "key SMY names \"BOUNDARY_SALINITY.DAT\""},
      {"OBS 0 './Advect_f90.log.txt'\n",
       "key OBS names \"Advect_f90.log.txt\", a file the program writes itself "
       "(\"./Advect_f90.log.txt\")"},
      {"TPN 0 RANDOM_PERMEABILITY.DAT\n", "key TPN names \"RANDOM_PERMEABILITY.DAT\""},
      {"ELE 0 'sub/../SEEPAGE_FACE.DAT'\n", "key ELE names \"SEEPAGE_FACE.DAT\""},
      {"NOD 0 node.dat\n", ""},  // another name
      // The run's lock file, in any folder.
      {"NOD 0 'sub/TERVA.LOCK'\n",
       "key NOD names \"TERVA.LOCK\", a file the program writes itself (\"sub/TERVA.LOCK\")"},
      // A listing above the input it names, or a link to an input: refused
      // before it is opened, the input untouched.
      {"LST 0 model.ics\nICS 0 model.ics\n",
       "keys LST and ICS name one file (\"model.ics\" and \"model.ics\")"},
      {"LST 0 link.ics\nICS 0 model.ics\n",
       "keys LST and ICS name one file (\"link.ics\" and \"model.ics\")"},
      // The files the run names after the restart file and the initial
      // conditions.
      {"RST 0 r.rst\nOBS 0 r.rst.cells\n",
       "key OBS names \"r.rst.cells\", where the run keeps the reaction module's cells beside the "
       "restart file \"r.rst\" (key RST): give every key a file of its own"},
      {"K1 0 './model.new'\nK4 0 model\n",
       "key K1 names \"./model.new\", which is \"model.new\", where the run writes the restart "
       "file before it takes the name \"model\" (key K4)"},
      {"INP 0 x.rst.cells\nRST 0 x.rst\n", "key INP names \"x.rst.cells\", where the run keeps"},
      {"RST 0 r.rst\nTPN 0 'sub/../r.rst.cells.new'\n",
       "key TPN names \"sub/../r.rst.cells.new\", which is \"r.rst.cells.new\", where the run "
       "writes the reaction module's cells of the restart file \"r.rst\" (key RST) before they "
       "take the name \"r.rst.cells\""},
      {"ICS 0 r.rst.cells.old\nRST 0 r.rst\n",
       "key ICS names \"r.rst.cells.old\", where the run keeps the previous cells of the reaction "
       "module beside the restart file \"r.rst\" (key RST)"},
      {"ICS 0 model.ics\nNOD 0 model.ics.cells\n",
       "key NOD names \"model.ics.cells\", where a warm start reads the reaction module's cells "
       "beside the initial conditions \"model.ics\" (key ICS)"},
      {"ELE 0 model.ics.cells.old\nK2 0 model.ics\n",
       "key ELE names \"model.ics.cells.old\", where a warm start reads the previous cells"},
      // Only the last line of a key counts; inputs beside the cells are read.
      {"RST 0 r.rst\nRST 0 r2.rst\nTPN 0 r.rst.new\n", ""},
      {"ICS 0 model.ics\nTBC 0 model.ics.cells\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    Fresh();
    for (const char* made : {"run.out", "TERVA.SMY", "r.rst", "r2.rst", "r.rst.new"}) {
      std::filesystem::remove(made);
    }
    WriteFile("TERVA.FIL", std::string(c.list) + (c.message.empty() ? kInputs : ""));
    int status = 0;
    const std::string console = Openfl({}, status);
    if (c.message.empty()) {
      EXPECT_EQ(status, -1) << console;
      continue;
    }
    EXPECT_EQ(status, 1);
    // No listing is open yet: the console alone shows the report.
    EXPECT_EQ(ReportMessage(console).find("Error: file-list " + c.message), 0u) << console;
    EXPECT_EQ(ReadFile("model.inp"), "data\n");
    EXPECT_EQ(ReadFile("model.ics"), "ics\n");
    EXPECT_EQ(ReadFile("x.rst.cells"), "main input\n");
    EXPECT_EQ(ReadFile("model.new"), "another input\n");
    EXPECT_EQ(ReadFile("ET.INP"), "0.0\n");
    EXPECT_EQ(ReadFile("NODE.DAT"), "coordinates of an earlier run\n");
    // Nothing is opened: no file is made.
    for (const char* made : {"Advect_f90.log.txt", "RANDOM_PERMEABILITY.DAT", "SEEPAGE_FACE.DAT",
                             "BOUNDARY_SALINITY.DAT", "TERVA.SMY", "run.out", "r.rst"}) {
      EXPECT_FALSE(std::filesystem::exists(made)) << made;
    }
  }
}

// A name fills its field of 80 characters; one character more is refused
// whole, with the key of its line.
TEST_F(FileListTest, NamesFillTheirFieldAndNoMore) {
  const std::string name80 = std::string(76, 'n') + ".ics";
  WriteFile(name80, "0.0\n");
  WriteFile("TERVA.FIL", "LST 1 run.lst\nICS 2 " + name80 + "\nINP 3 model.inp\n");
  Openfl();
  EXPECT_EQ(Name(iICS), name80);
  EXPECT_TRUE(textio::is_open(Unit(iICS)));

  Fresh();
  std::filesystem::remove("run.lst");
  WriteFile("TERVA.FIL", "LST 1 run.lst\nICS 2 'a" + name80 + "'\n");
  int status = 0;
  const std::string console = Openfl({}, status);
  EXPECT_EQ(status, 1);
  // Refused as it is read, before the listing above it is opened.
  EXPECT_EQ(ReportMessage(console), "Error: the file name of the ICS line of the file list is "
                                    "longer than 80 characters [a" + name80 + "]");
  EXPECT_FALSE(Exists("run.lst"));
}

TEST_F(FileListTest, GetFreeUnitSkipsOpenUnitsAndNeverRepeats) {
  ASSERT_EQ(textio::open(20, "x.txt", textio::OpenStatus::Replace), 0);
  EXPECT_EQ(GetFreeUnit(), 21);
  textio::close(20);
  EXPECT_EQ(GetFreeUnit(), 22);
  EXPECT_EQ(CloseIfOpen(20), 0);
  ASSERT_EQ(textio::open(20, "x.txt", textio::OpenStatus::Old), 0);
  EXPECT_EQ(CloseIfOpen(20), 1);
  // The fixed units are passed over, open or not: their files may be opened
  // after the listed ones.
  gFileTables.LastUnit = 20097;
  EXPECT_EQ(GetFreeUnit(), 20099);
}

TEST_F(FileListTest, FileUnitTableOfTheListing) {
  auto& ft = gFileTables;
  auto set = [&](FileSlot s, int unit, const char* name) {
    ft.UnitTable(s) = unit;
    ft.FileTable(s) = name;
  };
  set(iINP, 20, "model.inp");
  set(iICS, 21, "model.ics");
  set(iRST, 1234, "model.rst");
  set(iTPE, 23, "model.tpe");
  set(iSOB, 24, "points.sob");
  OpenListing("model.lst", 22);
  ft.FileTable(iLST) = "model.lst";
  WriteFileUnitTable();
  textio::close(22);

  auto row = [](const char* label, const char* unit, const char* name) {
    return std::string(13, ' ') + label + unit + "    ASSIGNED TO " +
           textio::pad(name, 80) + "\n";
  };
  const std::string expected =
      "\n\n\n\n\n           F I L E   U N I T   A S S I G N M E N T S\n\n"
      "             INPUT UNITS:\n" +
      row(" SIMULATION DATA          ", " 20", "model.inp") +
      row(" INITIAL CONDITIONS       ", " 21", "model.ics") +
      "\n             OUTPUT UNITS:\n" +
      row(" SIMULATION RESULTS       ", " 22", "model.lst") +
      row(" RESTART DATA             ", "***", "model.rst") +
      row(" TECPLOT ELEMENT DATA     ", " 23", "model.tpe") +
      "\n\n             ADDITIONAL TERVA-MS INPUT UNITS(OPTIONAL DATASETS):\n" +
      row(" SPECIFIED OBS. PNTS.     ", " 24", "points.sob");
  EXPECT_EQ(ReadFile("model.lst"), expected);
}

}  // namespace
