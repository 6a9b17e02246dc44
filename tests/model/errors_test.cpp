#include <string>

#include "model/errors.h"
#include "driver/driver_fixture.h"

namespace {

using ErrorReportTest = DriverTest;

TEST_F(ErrorReportTest, LongMessageIsCutOnTheConsoleAndWholeInTheListing) {
  OpenListing();
  gErrorState.DSCODE = " 2B";
  const std::string message(
      "Error: this message is exactly eighty characters long, to show the cut at sixty.");
  ASSERT_EQ(message.size(), 80u);
  int status = 0;
  const std::string console = CaptureConsole([&] { INPERR(message); }, status);
  EXPECT_EQ(status, 1);

  const auto lines = Lines(console);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " *** Input Data Error ***");
  EXPECT_EQ(lines[3], "     Data Set  2B");
  EXPECT_EQ(lines[4], "     Specific Error Information:");
  EXPECT_EQ(lines[5], "     " + message.substr(0, 60) + " . . . ");
  EXPECT_EQ(lines[6], "     Error is of type Normal           [  0]");
  EXPECT_EQ(lines[7], "     Abnormal Model Termination");
  EXPECT_EQ(lines[8], "     See listing file for error details");

  // The listing was closed by the end of the run; it holds the whole message
  // and ends with the termination line.
  const auto listing = Lines(ReadFile("test.lst"));
  ASSERT_EQ(listing.size(), 8u);
  EXPECT_EQ(listing[5], "     " + message);
  EXPECT_EQ(listing[6], "     Error is of type Normal           [  0]");
  EXPECT_EQ(listing[7], "     Abnormal Model Termination");
  EXPECT_FALSE(textio::is_open(30));
}

TEST_F(ErrorReportTest, StatusClasses) {
  const struct {
    int iosts;
    const char* line;
  } cases[] = {
      {-1, "     Error is of type End of File      [ -1]"},
      {-2, "     Error is of type End of Record    [ -2]"},
      {-7, "     Error is of type Unknown          [ -7]"},
      {0, "     Error is of type Normal           [  0]"},
      {2, "     Error is of type Run-Time Error   [  2]"},
  };
  for (const auto& c : cases) {
    gErrorState.IOSTS = c.iosts;
    const std::string console = CaptureConsole([] { INPERR("Comment Line Read"); });
    EXPECT_NE(console.find(std::string(c.line) + "\n"), std::string::npos)
        << "status " << c.iosts << ":\n" << console;
  }
}

TEST_F(ErrorReportTest, WithoutListingOnlyTheConsoleIsWritten) {
  ASSERT_EQ(gFileTables.UnitTable(iLST), 0);
  int status = 0;
  const std::string console = CaptureConsole([] { INPERR("Error opening x.inp"); }, status);
  EXPECT_EQ(status, 1);
  // The console holds the whole report: no " . . . " points to a listing.
  EXPECT_NE(console.find("     Error opening x.inp\n"), std::string::npos) << console;
  EXPECT_NE(console.find("     Abnormal Model Termination\n"), std::string::npos);
}

TEST_F(ErrorReportTest, NormalEndExitsWithZero) {
  OpenListing();
  gErrorState.LNORMAL = true;
  int status = -1;
  const std::string console = CaptureConsole([] { ENDRUN(); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console, "     Normal Model Termination\n");
  EXPECT_EQ(ReadFile("test.lst"), "     Normal Model Termination\n");
}

TEST_F(ErrorReportTest, EndOfRunClosesListedFilesButNotTheFixedNameFiles) {
  struct Listed {
    FileSlot slot;
    int unit;
    const char* name;
  };
  const Listed listed[] = {{iSMY, 11, "a.smy"}, {iINP, 20, "a.inp"}, {iLST, 21, "a.lst"},
                           {iNOD, 22, "a.nod"}, {iTPE, 23, "a.tpe"}};
  for (const Listed& l : listed) {
    ASSERT_EQ(textio::open(l.unit, l.name, textio::OpenStatus::Replace), 0);
    gFileTables.UnitTable(l.slot) = l.unit;
  }
  ASSERT_EQ(textio::open(9, "NODE.DAT", textio::OpenStatus::Replace), 0);
  CaptureConsole([] { ENDRUN(); });
  for (const Listed& l : listed) EXPECT_FALSE(textio::is_open(l.unit)) << l.name;
  EXPECT_TRUE(textio::is_open(9));
}

}  // namespace
