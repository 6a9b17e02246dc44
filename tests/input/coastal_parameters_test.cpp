#include "input/coastal_parameters.h"

#include <string>
#include <vector>

#include "driver/driver_fixture.h"

namespace {

class EtInputTest : public DriverTest {
 protected:
  // Runs RDETIN with a listing; returns the console, the status in `status`.
  std::string Read(int& status) {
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
  gRunParameters.SEEPAGE(3) = 12.5;
  int status = 0;
  const std::string console = Read(status);
  ASSERT_EQ(status, -1) << console;
  const RunParameters& rp = gRunParameters;
  const std::vector<double> tide(rp.TIDE.begin(), rp.TIDE.end());
  EXPECT_EQ(tide, (std::vector<double>{0.5, 0.2, 44712.0, 43200.0, 10.0, 0.0, 0.0357}));
  const std::vector<double> swcc(rp.SWCC.begin(), rp.SWCC.end());
  EXPECT_EQ(swcc, (std::vector<double>{0.05, 1.5, 2.5, 0.1, 4.9, 3.0}));  // as read
  const std::vector<double> control(rp.CONTROL.begin(), rp.CONTROL.end());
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
  const std::string tide = "0.5 0.2 44712.0 43200.0 10.0 0.0 0.0357\n";
  const std::string swcc = "0.05 1.5 2.5 0.05 1.5 2.5\n";
  const std::string control = "0.0 0 0.0 2 0.0\n";
  const struct {
    const char* name;
    std::string file;  // empty: no ET.INP
    const char* message;
    const char* status;
  } cases[] = {
      {"missing file", "", "Error opening ET.INP (No such file or directory)", "Run-Time Error   [  2]"},
      {"tide value", "0.5 0.2 x\n",
       "Error reading tide parameters: line 1 of file ET.INP holds [x] where TIDE(3), a number, "
       "belongs",
       "Run-Time Error   [  5]"},
      {"soil-water line cut short", tide + "0.05 1.5\n",
       "Error reading SWCC parameters: the file ET.INP ends after line 2 where SWCC(3), a number, "
       "belongs",
       "End of File      [ -1]"},
      {"integer switch written as a real", tide + swcc + "0.0 1.5 1.0 0 0.0\n",
       "Error reading CONTROL parameters: line 3 of file ET.INP holds [1.5] where CONTROL(2), an "
       "integer, belongs",
       "Run-Time Error   [  4]"},
      {"no seepage line", tide + swcc + control, "Comment Line Read from ET.INP",
       "End of File      [ -1]"},
      {"seepage value", tide + swcc + control + "1.0 'x' 2.0\n",
       "Error reading SEEPAGE parameters: line 4 of file ET.INP holds [x] where SEEPAGE(2), a "
       "number, belongs",
       "Run-Time Error   [  5]"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    std::filesystem::remove("ET.INP");
    if (!c.file.empty()) WriteFile("ET.INP", c.file);
    int status = 0;
    const std::string console = Read(status);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_NE(console.find("     Data Set    \n"), std::string::npos) << c.name << console;
    EXPECT_EQ(ReportMessage(console), c.message) << c.name << console;
    EXPECT_NE(console.find(c.status), std::string::npos) << c.name << console;
  }
}

// The soil-water curves of both regions are checked as they are read, with
// their values rounded to single precision as the curve uses them.
TEST_F(EtInputTest, SoilWaterCurvesAreCheckedWhenRead) {
  const struct {
    const char* swcc;
    int failing;  // region reported, 0: none
    const char* values;
  } cases[] = {
      {"0.0 0.0 1.0001 0.999 5.0 9.0", 0, ""},
      {"-0.1 1.5 2.5 0.05 1.5 2.5", 1, "-0.1000000, 1.500000, 2.500000"},
      {"1.0 1.5 2.5 0.05 1.5 2.5", 1, "1.000000, 1.500000, 2.500000"},
      {"0.05 -1.0 2.5 0.05 1.5 2.5", 1, "5.000000E-02, -1.000000, 2.500000"},
      {"0.05 1.5 1.0 0.05 1.5 2.5", 1, "5.000000E-02, 1.500000, 1.000000"},
      {"0.0 0.0 0.0 0.0 0.0 0.0", 1, "0.000000, 0.000000, 0.000000"},
      {"0.05 1.5 2.5 0.05 1.5 1.00000001", 2, "5.000000E-02, 1.500000, 1.000000"},
  };
  for (const auto& c : cases) {
    textio::close_all();
    ResetModules();
    WriteFile("ET.INP", std::string("0.0 0.0 0.0 0.0 10.0 0.0 0.0\n") + c.swcc +
                            "\n0.0 0 0.0 2 0.0\n0.0 0.0 0.0\n");
    int status = 0;
    const std::string console = Read(status);
    if (c.failing == 0) {
      EXPECT_EQ(status, -1) << c.swcc << console;
      continue;
    }
    EXPECT_EQ(status, 1) << c.swcc;
    const std::string message =
        "     Error: the soil-water curve of region [" + std::to_string(c.failing) +
        "] in ET.INP needs a residual saturation of 0 or more and below 1, an alpha of 0 or more "
        "and an n above 1 [" + c.values + "]\n";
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
      const std::string message = "Error in tide parameters: the period of tidal constituent [" +
                                  std::to_string(c.failing) + "] is 0 but its amplitude is not";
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
       "Error in tide parameters: amplitude TIDE(1) [1.000000E+08] must lie between -1.0E+04 "
       "and 1.0E+04"},
      {"1.0E8 0.2 44712.0 43200.0 10.0 0.0 0.035", "1.0", "1.0 100.0 10.0", ""},
      {"0.5 0.2 44712.0 43200.0 2.0E4 0.0 0.035", "0.0", "1.0 100.0 10.0",
       "Error in tide parameters: mean sea level TIDE(5) [20000.00] must lie between"},
      {"0.5 0.2 -44712.0 43200.0 10.0 0.0 0.035", "0.0", "1.0 100.0 10.0",
       "Error in tide parameters: period TIDE(3) [-44712.00] must be a finite number not below 0"},
      {"0.5 0.2 44712.0 43200.0 10.0 0.0 35.0", "1.0", "1.0 100.0 10.0",
       "Error in tide parameters: sea-water concentration TIDE(7) [35.00000] must lie between 0 "
       "and 1"},
      {"0.5 0.2 44712.0 43200.0 10.0 0.0 -0.01", "0.0", "1.0 100.0 10.0",
       "sea-water concentration TIDE(7) [-1.000000E-02] must lie between 0 and 1"},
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
      EXPECT_NE(ReadFile("test.lst").find(c.message), std::string::npos)
          << c.tide << "\n" << ReadFile("test.lst");
    }
  }
}

}  // namespace
