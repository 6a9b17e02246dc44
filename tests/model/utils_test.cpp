/*
 * Checks the text and file helpers of the model: skipping comment lines on an input unit,
 * splitting a line into words, filling a vector, turning numbers and times into text, and timing
 * with a stopwatch. The file tests write a small data.txt, open it on unit 40 and then look at
 * both the returned count and what the unit yields next. Where the input is unusable, SKIPCM ends
 * the run, so those calls go through CaptureConsole, which hands back the exit status and the
 * printed report. The time and stopwatch tests also work through gRunParameters, which supplies
 * the current time and holds the stopwatch's state between calls.
 */
#include <cmath>
#include <string>
#include <vector>

#include "model/utils.h"
#include "driver/driver_fixture.h"

namespace {

using UtilsTest = DriverTest;

TEST_F(UtilsTest, SkipcmCountsCommentsAndLeavesTheDataLineNext) {
  WriteFile("data.txt", "#\n#directly followed by text\n # blank first: a data line\n1 2 3\n");
  ASSERT_EQ(textio::open(40, "data.txt", textio::OpenStatus::Old), 0);
  int count = -1;
  SKIPCM(40, count);
  EXPECT_EQ(count, 2);
  std::string line;
  // Reading the line here shows that SKIPCM left it unread; only a # in the first column makes a
  // comment, so the leading blank turns this one into data.
  ASSERT_EQ(textio::read_line(40, line), 0);
  EXPECT_EQ(line, " # blank first: a data line");

  // Nothing to skip: the count is 0 and the line is read again.
  SKIPCM(40, count);
  EXPECT_EQ(count, 0);
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(textio::read_list(40, a, b, c), 0);
  EXPECT_EQ(a + b + c, 6);
}

// The end of the file where a data line belongs ends the run; a file that
// ends before its first data line is named as empty.
TEST_F(UtilsTest, SkipcmAtTheEndOfTheFileEndsTheRun) {
  const struct {
    const char* text;
    int before;  // data lines read before SKIPCM
    const char* message;
  } cases[] = {
      {"1\n# a comment\n", 1, "Comment Line Read from data.txt"},
      {"", 0, "Error: the file data.txt is empty"},
      {"# only a comment\n", 0, "Error: the file data.txt is empty (it holds only comment lines)"},
  };
  for (const auto& c : cases) {
    // Unit 40 is still open from the previous case and must be released before data.txt is
    // rewritten and opened again.
    textio::close_all();
    WriteFile("data.txt", c.text);
    ASSERT_EQ(textio::open(40, "data.txt", textio::OpenStatus::Old), 0);
    std::string line;
    for (int i = 0; i < c.before; ++i) textio::read_line(40, line);
    // The report names the data set from this code, which is checked below as "Data Set ICS".
    gErrorState.DSCODE = "ICS";
    int status = 0;
    int count = 0;
    const std::string console = CaptureConsole([&] { SKIPCM(40, count); }, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(console.find("     Data Set ICS\n"), std::string::npos);
    EXPECT_NE(console.find("     " + std::string(c.message) + "\n"), std::string::npos)
        << console;
    EXPECT_NE(console.find("End of File      [ -1]"), std::string::npos);
  }
}

// A line refused whole (a NUL byte) is the cause, named with its file and
// line right under the report's head; SKIPCM adds no message of its own.
TEST_F(UtilsTest, SkipcmOnALineRefusedWholeNamesOnlyTheFault) {
  // The explicit length of 17 (12 for the comment line, 5 for the next) keeps the text from ending
  // at its NUL byte.
  WriteFile("data.txt", std::string("# a comment\n1\0 2\n", 17));
  ASSERT_EQ(textio::open(40, "data.txt", textio::OpenStatus::Old), 0);
  gErrorState.DSCODE = "ICS";
  int status = 0;
  int count = 0;
  const std::string console = CaptureConsole([&] { SKIPCM(40, count); }, status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(console.find("     Specific Error Information:\n"
                         "     A NUL byte in line 2 of file data.txt.\n"
                         "     Error is of type NUL Byte in Line"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("Comment Line Read"), std::string::npos) << console;
}

TEST_F(UtilsTest, SplitwWords) {
  // Only blanks separate words, so commas and tabs stay inside them, and words past nmax are
  // dropped. The 78- to 80-character cases put a word's end in the last column, with no blank
  // after it.
  const struct {
    std::string text;
    int nmax;
    std::vector<std::string> words;
  } cases[] = {
      {"  3D   REGULAR", 2, {"3D", "REGULAR"}},
      {"  3D   REGULAR", 1, {"3D"}},
      {"TERVA SOLUTE,ENERGY", 4, {"TERVA", "SOLUTE,ENERGY"}},
      {"", 3, {}},
      {std::string(80, 'x'), 2, {std::string(80, 'x')}},
      {std::string(79, ' ') + "Z", 2, {"Z"}},
      {std::string(78, ' ') + "AB", 2, {"AB"}},
      {"A\tB C", 4, {"A\tB", "C"}},
  };
  for (const auto& c : cases) {
    arrays::Array1<FixedText<80>> words(c.nmax);
    // Stale contents show that SPLITW blanks the entries beyond the words it found.
    words.fill(FixedText<80>("stale"));
    int nwords = -1;
    SPLITW(FixedText<80>(c.text), c.nmax, words, nwords);
    ASSERT_EQ(nwords, static_cast<int>(c.words.size())) << "[" << c.text << "]";
    for (int i = 1; i <= c.nmax; ++i) {
      const std::string expected = i <= nwords ? c.words[i - 1] : "";
      EXPECT_EQ(std::string(words(i).trimmed()), expected) << "[" << c.text << "] word " << i;
    }
  }
}

TEST_F(UtilsTest, Fillr8FillsTheFirstNValues) {
  std::vector<double> v(4, 7.0);
  FILLR8(v, 3, 0.5);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0.5, 0.5, 7.0}));
  // A count of zero or below changes nothing.
  FILLR8(v, 0, 1.0);
  FILLR8(v, -2, 1.0);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0.5, 0.5, 7.0}));
}

TEST_F(UtilsTest, NumberTexts) {
  EXPECT_EQ(IntToStr(-42).view(), "             -42");
  EXPECT_EQ(IntToStr(-42).stripped(), "-42");
  EXPECT_EQ(IntToStrG(7).view(), "              7 ");
  EXPECT_EQ(RealToStr(1.5).stripped(), "1.500000");
  EXPECT_EQ(RealToStr(1.5).view().size(), 16u);
}

TEST_F(UtilsTest, FormatTimeUnits) {
  // A unit starts exactly at its bound: 60 s is already 1 MIN. The bound of 1000 years is
  // 31557600000 s rounded to single precision, 31557599232, so one second less still prints as
  // 1000.0000 YEARS. 1e30 s is about 3.2e16 Ma, too wide for the number's field, which fills with
  // asterisks.
  const struct {
    double t;
    const char* text;
  } cases[] = {
      {59.99, "59.9900 SEC"},
      {-5.0, "-5.0000 SEC"},
      {60.0, "1.0000 MIN"},
      {90.0, "1.5000 MIN"},
      {3600.0, "1.0000 HRS"},
      {86399.0, "23.9997 HRS"},
      {86400.0, "1.0000 DAYS"},
      {31557600.0, "1.0000 YEARS"},
      {31557599231.0, "1000.0000 YEARS"},  // just below the single-precision bound
      {31557599232.0, "1.0000 K YEARS"},
      {31557599363072.0, "1.0000 Ma YEARS"},
      {1.0e30, "*************** Ma YEARS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTimeUnits(c.t).trimmed(), c.text) << c.t;
  }
  // Without an argument the time comes from gRunParameters.TIME; 7200 / 3600 gives 2 hours.
  gRunParameters.TIME = 7200.0;
  EXPECT_EQ(FormatTimeUnits().trimmed(), "2.0000 HRS");
}

TEST_F(UtilsTest, CpuStopwatchReportsOnEverySecondCall) {
  // The first call only starts the stopwatch; the second stops it and prints, so the order of
  // these two calls matters.
  std::string console = CaptureConsole([] { EXPECT_TRUE(CpuStopwatch("Assembly")); });
  EXPECT_EQ(console, "");
  console = CaptureConsole([] { EXPECT_TRUE(CpuStopwatch("Assembly")); });
  // "       Assembly ( <time> SEC )" with the time as FormatTimeUnits writes it.
  const std::string head = "       Assembly ( ";
  // The measured time differs from run to run, so only the text around it is compared.
  ASSERT_EQ(console.substr(0, head.size()), head) << console;
  EXPECT_NE(console.find(" SEC )\n"), std::string::npos) << console;
  EXPECT_TRUE(gErrorState.LRESULT);
  EXPECT_FALSE(gRunParameters.StopwatchRunning);
  EXPECT_GE(gRunParameters.StopwatchEnd, gRunParameters.StopwatchStart);
}

}  // namespace
