/*
 * Checks how INPERR reports an input error and how ENDRUN finishes a run, on the console and in
 * the listing. The tests set gErrorState and the unit table first, since both calls take the data
 * set, the status and the listing unit from there. Both calls end the run, so they are made inside
 * CaptureConsole, which returns the console text and the exit status and lets the test go on.
 */
#include <string>
#include <vector>

#include "model/errors.h"
#include "driver/driver_fixture.h"

namespace {

using ErrorReportTest = DriverTest;

// The console holds the whole message, in lines of 80 columns broken at
// blanks; the listing holds it on one line.
TEST_F(ErrorReportTest, LongMessageIsWrappedOnTheConsoleAndWholeInTheListing) {
  OpenListing();
  // The code is printed as it stands, so its leading blank gives the two blanks in "Data Set  2B".
  gErrorState.DSCODE = " 2B";
  // The word of 90 letters can't fit in a line whatever the break, which tests the case where no
  // blank is near enough.
  const std::string message =
      "Error: a message of more than one console line, which the console breaks at a "
      "blank before column 80, and a word longer than a line, " + std::string(90, 'w') +
      ", on a line of its own.";
  int status = 0;
  const std::string console = CaptureConsole([&] { INPERR(message); }, status);
  EXPECT_EQ(status, 1);

  const auto lines = Lines(console);
  // Two blank lines, three heading lines, four lines of message, the status line and two closing
  // lines. The count guards the indexing below.
  ASSERT_EQ(lines.size(), 12u) << console;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " *** Input Data Error ***");
  EXPECT_EQ(lines[3], "     Data Set  2B");
  EXPECT_EQ(lines[4], "     Specific Error Information:");
  EXPECT_EQ(lines[5],
            "     Error: a message of more than one console line, which the console breaks at");
  // The line before is full: 5 blanks of indent and 75 characters make exactly 80 columns, so the
  // next word "a" moves down here.
  EXPECT_EQ(lines[6], "     a blank before column 80, and a word longer than a line,");
  // An overlong word is kept whole on a line of its own, 96 columns with indent and comma, and is
  // not cut.
  EXPECT_EQ(lines[7], "     " + std::string(90, 'w') + ",");
  EXPECT_EQ(lines[8], "     on a line of its own.");
  EXPECT_EQ(lines[9], "     Error is of type Normal           [  0]");
  EXPECT_EQ(lines[10], "     Abnormal Model Termination");
  EXPECT_EQ(lines[11], "     See listing file for error details");
  // ReportMessage joins the wrapped lines again, so the breaks must not lose or add a character.
  EXPECT_EQ(ReportMessage(console), message);

  // The listing was closed by the end of the run; it holds the whole message
  // and ends with the termination line.
  const auto listing = Lines(ReadFile("test.lst"));
  // Four fewer than on the console: the message takes one line instead of four, and the pointer to
  // the listing is left out.
  ASSERT_EQ(listing.size(), 8u);
  EXPECT_EQ(listing[5], "     " + message);
  EXPECT_EQ(listing[6], "     Error is of type Normal           [  0]");
  EXPECT_EQ(listing[7], "     Abnormal Model Termination");
  EXPECT_FALSE(textio::is_open(30));
}

// While the run opens its files, a report goes to the console alone: the
// listing of an earlier run, open already, stays as it was.
TEST_F(ErrorReportTest, ReportsWhileTheFilesAreOpenedLeaveTheListingWhole) {
  WriteFile("test.lst", "listing of an earlier run\n");
  ASSERT_EQ(textio::open(30, "test.lst", textio::OpenStatus::Unknown), 0);
  // The listing is entered and open, so it could take the report; only ConsoleOnly, set next,
  // keeps it out.
  gFileTables.UnitTable(iLST) = 30;
  gErrorState.ConsoleOnly = true;
  int status = 0;
  const std::string console = CaptureConsole([] { INPERR("Error opening x.nod"); }, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReportMessage(console), "Error opening x.nod");
  // The closing pointer is dropped as well, because the listing holds nothing about this error.
  EXPECT_EQ(console.find("See listing file"), std::string::npos) << console;
  EXPECT_EQ(ReadFile("test.lst"), "listing of an earlier run\n");
}

// The failure remarks follow the report's status line, in the listing and
// on the console, and are given by the first report alone.
TEST_F(ErrorReportTest, FailureRemarksFollowTheReportOnce) {
  OpenListing();
  int calls = 0;
  // The function counts its calls through a reference, so calls must outlive both reports.
  SetFailureRemarks([&calls] {
    ++calls;
    return std::vector<std::string>{"WARNING: first remark", "WARNING: second remark"};
  });
  const std::string console = CaptureConsole([] { INPERR("Reaction module failed"); });
  // The report puts one blank before each remark; the function returns them without it.
  const std::string remarks = " WARNING: first remark\n WARNING: second remark\n";
  const std::string status = "     Error is of type Normal           [  0]\n";
  // Searching for the joined text proves the order: status line, remarks, termination line, with
  // nothing between them.
  EXPECT_NE(console.find(status + remarks + "     Abnormal Model Termination\n"),
            std::string::npos)
      << console;
  EXPECT_NE(ReadFile("test.lst").find(status + remarks + "     Abnormal Model Termination\n"),
            std::string::npos)
      << ReadFile("test.lst");
  EXPECT_EQ(calls, 1);
  // A second report in the same test neither calls the function nor repeats its remarks.
  const std::string again = CaptureConsole([] { INPERR("Reaction module failed"); });
  EXPECT_EQ(again.find("remark"), std::string::npos) << again;
  EXPECT_EQ(calls, 1);
}

// The sign and value of IOSTS choose the wording: -1 and -2 have names of their own, -7 falls
// under Unknown, and 0 counts as Normal although the run still ends in error.
TEST_F(ErrorReportTest, StatusClasses) {
  const struct {
    int iosts;
    const char* line;
  } cases[] = {
      {-1, "     Error is of type End of File      [ -1]"},
      {-2, "     Error is of type End of Record    [ -2]"},
      {-7, "     Error is of type Unknown          [ -7]"},
      {0, "     Error is of type Normal           [  0]"},
      {2, "     Error is of type Cannot Open File [  2]"},
  };
  for (const auto& c : cases) {
    // Set anew for each report, which makes a reset between the cases unnecessary.
    gErrorState.IOSTS = c.iosts;
    const std::string console = CaptureConsole([] { INPERR("Comment Line Read"); });
    EXPECT_NE(console.find(std::string(c.line) + "\n"), std::string::npos)
        << "status " << c.iosts << ":\n" << console;
  }
}

TEST_F(ErrorReportTest, WithoutListingOnlyTheConsoleIsWritten) {
  // Unit 0 in the table means that no listing is connected.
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
  // Starts at a value other than the expected 0, so that an unchanged status can't pass for a
  // normal exit.
  int status = -1;
  const std::string console = CaptureConsole([] { ENDRUN(); }, status);
  EXPECT_EQ(status, 0);
  // The whole console text is compared: a normal end writes this one line and no error heading.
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
  // Unit 9 is opened but never entered in the unit table. The end of the run closes units by that
  // table, so this file stays open.
  ASSERT_EQ(textio::open(9, "NODE.DAT", textio::OpenStatus::Replace), 0);
  CaptureConsole([] { ENDRUN(); });
  for (const Listed& l : listed) EXPECT_FALSE(textio::is_open(l.unit)) << l.name;
  EXPECT_TRUE(textio::is_open(9));
}

}  // namespace
