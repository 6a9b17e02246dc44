/*
 * Runs RDETIN on small ET.INP files and checks what it stores, what it reports and the status with
 * which it ends. A test writes the file, calls Read, and then looks at gRunParameters, the
 * captured console or the listing test.lst. Accepted input gives status -1 and rejected input
 * gives 1. The reader works on global state, namely the parameter arrays and the open text units,
 * so tests that loop over several inputs close the units and reset the modules before writing the
 * next file. Lines are expected in the order tide, SWCC, CONTROL, SEEPAGE.
 */
#include "input/coastal_parameters.h"

#include <string>
#include <vector>

#include "driver/driver_fixture.h"

namespace {

class EtInputTest : public DriverTest {
 protected:
  // Runs RDETIN with a listing; returns the console, the status in `status`.
  std::string Read(int& status) {
    // The listing has to be open before the reader runs, because several tests look for its error
    // messages in test.lst.
    OpenListing();
    return CaptureConsole([] { RDETIN(); }, status);
  }
};

TEST_F(EtInputTest, ReadsTheFourLines) {
  // Comment lines before every line, the tide continued on a second line and
  // a slash ending the seepage line early.
  WriteFile("ET.INP",
            "# tide\n#\n0.5 0.2 44712.0\n43200.0 10.0 0.0 0.0357\n"
            "# soil-water curves\n0.05 1.5 2.5, 0.1, 4.9, 3.0\n"
            "# switches\n0.0 1 1.0 0 0.25\n"
            "# seepage\n1.0 100.0 /\n");
  // Preset the third value, which the seepage line leaves out. The arrays count from 1, so this is
  // the last element compared below, and finding 12.5 there shows that the slash left it alone.
  gRunParameters.SEEPAGE(3) = 12.5;
  int status = 0;
  const std::string console = Read(status);
  // Stop here on a rejected file, since the comparisons below mean something only after a complete
  // read.
  ASSERT_EQ(status, -1) << console;
  const RunParameters& rp = gRunParameters;
  const std::vector<double> tide(rp.TIDE.begin(), rp.TIDE.end());
  // Three values come from the first tide line and four from the next; the line break must not
  // shift or drop any of them.
  EXPECT_EQ(tide, (std::vector<double>{0.5, 0.2, 44712.0, 43200.0, 10.0, 0.0, 0.0357}));
  const std::vector<double> swcc(rp.SWCC.begin(), rp.SWCC.end());
  EXPECT_EQ(swcc, (std::vector<double>{0.05, 1.5, 2.5, 0.1, 4.9, 3.0}));  // as read
  const std::vector<double> control(rp.CONTROL.begin(), rp.CONTROL.end());
  // The second and fourth switches are written as the integers 1 and 0 in the file and compare
  // here as 1.0 and 0.0.
  EXPECT_EQ(control, (std::vector<double>{0.0, 1.0, 1.0, 0.0, 0.25}));
  const std::vector<double> seepage(rp.SEEPAGE.begin(), rp.SEEPAGE.end());
  EXPECT_EQ(seepage, (std::vector<double>{1.0, 100.0, 12.5}));  // the slash keeps 12.5
  EXPECT_EQ(gErrorState.DSCODE, "");
  EXPECT_TRUE(textio::is_open(kEtInputUnit));  // open for the rest of the run

  // The listing begins with the banner that the main program writes next:
  // the reader writes nothing to it.
  textio::close(30);
  EXPECT_EQ(ReadFile("test.lst"), "");
}

TEST_F(EtInputTest, FaultsEndTheRunWithTheLineMessage) {
  // Valid first, second and third lines. A case puts them in front of its faulty line so that the
  // reader gets as far as that line, which also fixes the line number in the message.
  const std::string tide = "0.5 0.2 44712.0 43200.0 10.0 0.0 0.0357\n";
  const std::string swcc = "0.05 1.5 2.5 0.05 1.5 2.5\n";
  const std::string control = "0.0 0 0.0 2 0.0\n";
  const struct {
    const char* name;
    std::string file;  // empty: no ET.INP
    const char* message;
    const char* status;
  } cases[] = {
      {"missing file", "", "Error opening ET.INP (No such file or directory)",
       "Cannot Open File [  2]"},
      {"tide value", "0.5 0.2 x\n",
       "Error reading tide parameters: line 1 of file ET.INP holds [x] where TIDE(3), a number, "
       "belongs",
       "Not A Number     [  5]"},
      {"soil-water line cut short", tide + "0.05 1.5\n",
       "Error reading SWCC parameters: the file ET.INP ends after line 2 where SWCC(3), a number, "
       "belongs",
       "End of File      [ -1]"},
      {"integer switch written as a real", tide + swcc + "0.0 1.5 1.0 0 0.0\n",
       "Error reading CONTROL parameters: line 3 of file ET.INP holds [1.5] where CONTROL(2), an "
       "integer, belongs",
       "Not An Integer   [  4]"},
      {"no seepage line", tide + swcc + control, "Comment Line Read from ET.INP",
       "End of File      [ -1]"},
      {"seepage value", tide + swcc + control + "1.0 'x' 2.0\n",
       "Error reading SEEPAGE parameters: line 4 of file ET.INP holds [x] where SEEPAGE(2), a "
       "number, belongs",
       "Not A Number     [  5]"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    // Without this the missing-file case could find an ET.INP that is already there. Removing a
    // file that does not exist is not an error, so the first pass is fine too.
    std::filesystem::remove("ET.INP");
    if (!c.file.empty()) WriteFile("ET.INP", c.file);
    int status = 0;
    const std::string console = Read(status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_NE(console.find("     Data Set    \n"), std::string::npos) << c.name << console;
    // The whole message must match, whereas the heading and the status text need only occur
    // somewhere in the console output.
    EXPECT_EQ(ReportMessage(console), c.message) << c.name << console;
    EXPECT_NE(console.find(c.status), std::string::npos) << c.name << console;
  }
}

// The soil-water curves of both regions are checked as they are read, with
// their values rounded to single precision as the curve uses them; the
// message names the first value out of its range as written, and its line.
TEST_F(EtInputTest, SoilWaterCurvesAreCheckedWhenRead) {
  // Pieces shared by the expected messages; the region number and the value as written go between
  // them.
  const std::string residual = "residual saturation of the soil-water curve of region ";
  const std::string below1 = "must be 0 or more and below 1 (in single precision)";
  const std::string above1 = "must be above 1 (in single precision)";
  const struct {
    const char* swcc;
    std::string message;  // "": accepted
  } cases[] = {
      {"0.0 0.0 1.0001 0.999 5.0 9.0", ""},
      {"-0.1 1.5 2.5 0.05 1.5 2.5", "SWCC(1), the " + residual + "1 [-0.1] " + below1},
      {"1.0 1.5 2.5 0.05 1.5 2.5", "SWCC(1), the " + residual + "1 [1.0] " + below1},
      {"0.05 1.5 2.5 0.99999999 1.5 2.5", "SWCC(4), the " + residual + "2 [0.99999999] " + below1},
      {"0.05 -1.0 2.5 0.05 1.5 2.5",
       "SWCC(2), the alpha of the soil-water curve of region 1 [-1.0] must be 0 or more"},
      {"0.05 1.5 1.0 0.05 1.5 2.5",
       "SWCC(3), the n of the soil-water curve of region 1 [1.0] " + above1},
      {"0.0 0.0 0.0 0.0 0.0 0.0", "SWCC(3), the n of the soil-water curve of region 1 [0.0] " + above1},
      {"0.05 1.5 2.5 0.05 1.5 1.00000001",
       "SWCC(6), the n of the soil-water curve of region 2 [1.00000001] " + above1},
  };
  for (const auto& c : cases) {
    // An accepted file stays open on its unit, so it is closed before ET.INP is written again.
    textio::close_all();
    ResetModules();
    WriteFile("ET.INP", std::string("0.0 0.0 0.0 0.0 10.0 0.0 0.0\n") + c.swcc +
                            "\n0.0 0 0.0 2 0.0\n0.0 0.0 0.0\n");
    int status = 0;
    const std::string console = Read(status);
    if (c.message.empty()) {
      EXPECT_EQ(status, -1) << c.swcc << console;
      continue;
    }
    EXPECT_EQ(status, 1) << c.swcc;
    const std::string message = "     Error: " + c.message + " (line 2 of file ET.INP)\n";
    EXPECT_NE(ReadFile("test.lst").find(message), std::string::npos) << ReadFile("test.lst");
  }
}

// A tidal constituent of amplitude 0 needs no period; one with an amplitude
// needs a period, unless the sea level comes from "TIDE.INP".
TEST_F(EtInputTest, TidalPeriods) {
  const struct {
    const char* tide;
    const char* tideSeries;  // CONTROL(3)
    int failing;             // constituent reported, 0: none
  } cases[] = {
      {"0.0 0.0 0.0 0.0 10.0 0.0 0.0", "0.0", 0},
      {"0.5 0.0 44712.0 0.0 10.0 0.0 0.0", "0.0", 0},
      {"0.5 0.2 0.0 43200.0 10.0 0.0 0.0", "0.0", 1},
      {"0.5 -0.2 44712.0 0.0 10.0 0.0 0.0", "0.5", 2},
      {"0.5 0.2 0.0 0.0 10.0 0.0 0.0", "1.0", 0},
  };
  // Constituent k has its amplitude in TIDE(k) and its period in TIDE(k+2). In the fourth row -0.2
  // counts as an amplitude, so the zero in TIDE(4) is reported for constituent 2. A switch of 0.5
  // still leaves the check on; 1.0 turns it off, and the last row passes with both periods 0.
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    WriteFile("ET.INP", std::string(c.tide) + "\n0.05 1.5 2.5 0.05 1.5 2.5\n0.0 0 " + c.tideSeries +
                            " 2 0.0\n1.0 100.0 10.0\n");
    int status = 0;
    const std::string console = Read(status);
    if (c.failing == 0) {
      EXPECT_EQ(status, -1) << c.tide << console;
    } else {
      EXPECT_EQ(status, 1) << c.tide;
      const std::string k = std::to_string(c.failing);
      // For constituent 1 this names the period TIDE(3) and the amplitude TIDE(1) [0.5].
      const std::string message = "Error in tide parameters: the period TIDE(" +
                                  std::to_string(c.failing + 2) + ") [0.0] of tidal constituent [" +
                                  k + "] is 0 but its amplitude TIDE(" + k + ") [" +
                                  (c.failing == 1 ? "0.5" : "-0.2") + "] is not (line 1 of file "
                                  "ET.INP)";
      EXPECT_NE(ReadFile("test.lst").find(message), std::string::npos) << ReadFile("test.lst");
    }
  }
}

// Tide values a sea cannot have; the amplitudes, periods and mean level only
// when the sea level follows the tide formula.
TEST_F(EtInputTest, TideAndSeepageValuesThatCannotBeRight) {
  const struct {
    const char* tide;
    const char* tideSeries;  // CONTROL(3)
    const char* seepage;
    const char* message;  // "": accepted
  } cases[] = {
      {"1.0E4 -1.0E4 44712.0 43200.0 -1.0E4 0.0 1.0", "0.0", "1.0 100.0 10.0", ""},
      {"1.0E8 0.2 44712.0 43200.0 10.0 0.0 0.035", "0.0", "1.0 100.0 10.0",
       "Error in tide parameters: amplitude TIDE(1) [1.0E8] must lie between -1.0E+04 and 1.0E+04 "
       "(line 1 of file ET.INP)"},
      {"1.0E8 0.2 44712.0 43200.0 10.0 0.0 0.035", "1.0", "1.0 100.0 10.0", ""},
      {"0.5 0.2 44712.0 43200.0 2.0E4 0.0 0.035", "0.0", "1.0 100.0 10.0",
       "Error in tide parameters: mean sea level TIDE(5) [2.0E4] must lie between"},
      {"0.5 0.2 -44712.0 43200.0 10.0 0.0 0.035", "0.0", "1.0 100.0 10.0",
       "Error in tide parameters: period TIDE(3) [-44712.0] must be a finite number not below 0 "
       "(line 1 of file ET.INP)"},
      {"0.5 0.2 44712.0 43200.0 10.0 0.0 35.0", "1.0", "1.0 100.0 10.0",
       "Error: sea-water concentration TIDE(7) [35.0] must be within 0 to 1 (line 1 of file "
       "ET.INP)"},
      {"0.5 0.2 44712.0 43200.0 10.0 0.0 -0.01", "0.0", "1.0 100.0 10.0",
       "sea-water concentration TIDE(7) [-0.01] must be within 0 to 1"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    WriteFile("ET.INP", std::string(c.tide) + "\n0.05 1.5 2.5 0.05 1.5 2.5\n0.0 0 " +
                            c.tideSeries + " 2 0.0\n" + c.seepage + "\n");
    int status = 0;
    const std::string console = Read(status);
    if (*c.message == '\0') {
      EXPECT_EQ(status, -1) << c.tide << console;
    } else {
      EXPECT_EQ(status, 1) << c.tide;
      // A search rather than an exact match, since some rows give only part of the message.
      EXPECT_NE(ReadFile("test.lst").find(c.message), std::string::npos)
          << c.tide << "\n" << ReadFile("test.lst");
    }
  }
}

}  // namespace
