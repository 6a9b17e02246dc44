// List-directed (free-format) reading.
#include <limits>
#include <string>
#include <vector>

#include "textio_fixture.h"

using namespace textio;

namespace {

// Three targets of one kind read from a text.
template <class T>
struct ReadCase {
  const char* input;
  T a, b, c;  // the targets after the read
  int status;
  bool slashed = false;
};

template <class T, std::size_t N>
void check(const ReadCase<T> (&cases)[N], T a0, T b0, T c0) {
  for (const ReadCase<T>& c : cases) {
    SCOPED_TRACE(c.input);
    T a = a0, b = b0, x = c0;
    ListRead r = ListRead::from_text(c.input);
    r >> a >> b >> x;
    EXPECT_EQ(r.slashed(), c.slashed);
    EXPECT_EQ(r.finish(), c.status);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(x, c.c);
  }
}

TEST(ListRead, IntegersSeparatorsNullsRepeatsAndSlash) {
  const ReadCase<int> cases[] = {
      {"1 2 3", 1, 2, 3, kOk},
      {"1,2,3", 1, 2, 3, kOk},
      {"  1 ,  2 ,3  ", 1, 2, 3, kOk},
      {"1\t2\t3", 1, 2, 3, kOk},
      {"+4 -5 0007", 4, -5, 7, kOk},
      {"1 2 3 4 5", 1, 2, 3, kOk},  // values after the last target are ignored
      {"1 2\n3", 1, 2, 3, kOk},     // continues on the next record
      {"1\n\n  \n2,3", 1, 2, 3, kOk},
      {"1,,3", 1, 8, 3, kOk},      // a null value keeps the target
      {",2,3", 7, 2, 3, kOk},      // a leading comma is a null value
      {"1,2,\n,3", 1, 2, 9, kOk},  // comma ending a line, comma starting the next
      {"1,2\n,3", 1, 2, 3, kOk},   // the line end does not make a null
      {"1 /", 1, 8, 9, kOk, true},
      {"1,2/ 99", 1, 2, 9, kOk, true},
      {"/", 7, 8, 9, kOk, true},
      {"2*5 6", 5, 5, 6, kOk},
      {"3*", 7, 8, 9, kOk},  // repeated null values
      {"2*,4", 7, 8, 4, kOk},
      {"2*/", 7, 8, 9, kOk, true},
      {"1 2*4", 1, 4, 4, kOk},
      {"1.5 2 3", 7, 8, 9, kErrBadInteger},
      {"1 2e3 3", 1, 8, 9, kErrBadInteger},
      {"1 x 3", 1, 8, 9, kErrBadInteger},
      {"1 '2' 3", 1, 8, 9, kErrBadInteger},
      {"99999999999 1 1", 7, 8, 9, kErrBadInteger},
      {"- 1 1", 7, 8, 9, kErrBadInteger},
      {"0*5 1 1", 7, 8, 9, kErrBadRepeat},
      {"1 2", 1, 2, 9, kEndOfFile},
      {"", 7, 8, 9, kEndOfFile},
  };
  check(cases, 7, 8, 9);
}

TEST(ListRead, Reals) {
  const ReadCase<double> cases[] = {
      {"1.5D-3 2 0", 1.5e-3, 2.0, 0.0, kOk},
      {"1.5d+3, -.5 1E2", 1500.0, -0.5, 100.0, kOk},
      {"1e5 1.E2 -0", 1e5, 100.0, 0.0, kOk},
      {"+1.25 -2 7.", 1.25, -2.0, 7.0, kOk},
      {"1.5+3 2.5-1 0", 1500.0, 0.25, 0.0, kOk},  // exponent without its letter
      {"0.1 1e-999 5", 0.1, 0.0, 5.0, kOk},       // too small reads as zero
      {"2*3.5", 3.5, 3.5, -3.0, kEndOfFile},
      {"4.0/", 4.0, -2.0, -3.0, kOk, true},
      {"1e999 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {". 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"1.5.3 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"1e 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"1e+ 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"1Q2 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"abc 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"nan 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"inf 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"-inf 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"-nan 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"0x1p3 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"--5 1 1", -1.0, -2.0, -3.0, kErrBadReal},
      {"-.5e-2 7.25E+01 -3D0", -0.005, 72.5, -3.0, kOk},
      {"'1.0' 2 3", -1.0, -2.0, -3.0, kErrBadReal},
      {"3 T 1", 3.0, -2.0, -3.0, kErrBadReal},
  };
  check(cases, -1.0, -2.0, -3.0);
  double full = 0;
  ASSERT_EQ(read_list_text("0.1000000000000000055511151231257827", full), kOk);
  EXPECT_EQ(full, 0.1);
  // At most 125 characters make a real.
  EXPECT_EQ(read_list_text("0." + std::string(123, '5'), full), kOk);
  EXPECT_EQ(read_list_text("0." + std::string(124, '5'), full), kErrBadReal);
}

TEST(ListRead, Logicals) {
  const ReadCase<bool> cases[] = {
      {"T F .TRUE.", true, false, true, kOk},
      {".false. t Tru", false, true, true, kOk},
      {"f,.T., .F.", false, true, false, kOk},
      {"T x T", true, false, true, kErrBadLogical},
      {"1 T T", false, false, true, kErrBadLogical},
      {". T T", false, false, true, kErrBadLogical},
  };
  check(cases, false, false, true);
}

TEST(ListRead, TextQuotedAndUnquoted) {
  struct Case {
    const char* input;
    const char* s;  // std::string target, starts "keep"
    const char* f;  // FixedText<5> target, starts "init"
    int n;          // starts 0
    int status;
  };
  const Case cases[] = {
      {"'it''s here' 'abcdefgh' 3", "it's here", "abcde", 3, kOk},
      {"\"a,b/c\" x 1", "a,b/c", "x", 1, kOk},
      {"\"say \"\"hi\"\"\" 'q\"q' 2", "say \"hi\"", "q\"q", 2, kOk},
      {"TERVA.INP,LST 4", "TERVA.INP", "LST", 4, kOk},
      {"\"\" '' 5", "", "", 5, kOk},
      {"2*'x y' 4", "x y", "x y", 4, kOk},
      {"abc/def", "abc", "init", 0, kOk},
      {"dir/file.inp name 1", "dir", "init", 0, kOk},  // unquoted text ends at a slash
      {"a\n'b c'\n7", "a", "b c", 7, kOk},
      {"'unterminated 1 2", "keep", "init", 0, kErrBadText},
      {"'a'b 1 2", "keep", "init", 0, kErrBadText},
      {",,6", "keep", "init", 6, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string s = "keep";
    FixedText<5> f("init");
    int n = 0;
    EXPECT_EQ(read_list_text(c.input, s, f, n), c.status);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(f.view(), pad(c.f, 5));
    EXPECT_EQ(n, c.n);
  }
}

TEST(ListRead, ArraysFillInOrderAcrossRecords) {
  std::vector<double> x(4, -1.0);
  std::vector<int> k(5, -1);
  ListRead r = ListRead::from_text("1 2.5\n3*4 ,, 6\n 7 /");
  r >> std::span<double>(x) >> std::span<int>(k);
  EXPECT_EQ(r.finish(), kOk);
  EXPECT_TRUE(r.slashed());
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.5, 4.0, 4.0}));
  EXPECT_EQ(k, (std::vector<int>{4, -1, 6, 7, -1}));
}

TEST(ListRead, LongLongTargetsTakeTheWholeRange) {
  long long a = 0, b = 0;
  EXPECT_EQ(read_list_text("-9223372036854775808 9223372036854775807", a, b), kOk);
  EXPECT_EQ(a, std::numeric_limits<long long>::min());
  EXPECT_EQ(b, std::numeric_limits<long long>::max());
  EXPECT_EQ(read_list_text("9223372036854775808", a), kErrBadInteger);
  int small = 0;
  EXPECT_EQ(read_list_text("2147483648", small), kErrBadInteger);
  EXPECT_EQ(small, 0);
}

using ListReadUnits = TextFiles;

TEST_F(ListReadUnits, EachStatementStartsOnANewRecord) {
  open_with(20, "ds.inp",
            "# data set 5\n"
            "1 2 3 ignored\n"
            "4\n"
            "5 6\n"
            "'TERVA.INP' 7\n");
  std::string line;
  ASSERT_EQ(read_line(20, line), kOk);  // the comment
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(read_list(20, a, b), kOk);
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(read_list(20, a, b, c), kOk);  // 4, then the next record
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 6);
  // Step back one record and read it again, as the look-ahead readers do.
  ASSERT_EQ(backspace(20), kOk);
  EXPECT_EQ(read_list(20, c), kOk);
  EXPECT_EQ(c, 5);
  std::string name;
  int n = 0;
  EXPECT_EQ(read_list(20, name, n), kOk);
  EXPECT_EQ(name, "TERVA.INP");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(read_list(20, n), kEndOfFile);
  EXPECT_EQ(n, 7);
}

TEST_F(ListReadUnits, AStatementWithoutTargetsSkipsOneRecord) {
  open_with(21, "skip.inp", "skip me\n42\n");
  {
    ListRead r(21);
    EXPECT_EQ(r.finish(), kOk);
  }
  int v = 0;
  EXPECT_EQ(read_list(21, v), kOk);
  EXPECT_EQ(v, 42);
}

TEST_F(ListReadUnits, AFailedReadLeavesTheNextStatementOnTheFollowingRecord) {
  open_with(22, "bad.inp", "1 oops 3\n4\n");
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(read_list(22, a, b, c), kErrBadInteger);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(read_list(22, a), kOk);
  EXPECT_EQ(a, 4);
}

TEST_F(ListReadUnits, AListRecordOfTheFileListLayout) {
  // key, unit, file name: a name with blanks is quoted, the unit is ignored.
  open_with(99, "TERVA.FIL", "INP  55 'my model.inp'\nLST 0 out/run.lst\n");
  FixedText<3> key;
  int unit = 0;
  FixedText<80> name;
  EXPECT_EQ(read_list(99, key, unit, name), kOk);
  EXPECT_EQ(key, "INP");
  EXPECT_EQ(name, "my model.inp");
  EXPECT_EQ(read_list(99, key, unit, name), kOk);
  EXPECT_EQ(key, "LST");
  EXPECT_EQ(name, "out");  // an unquoted slash ends the record
}

// What a failed statement met, and where each value stood: the target that
// failed, the value there and what it takes, its line; the end of the
// records at a target; a text read (lines of the text).
TEST_F(ListReadUnits, AFailedStatementNamesTheValueItsTargetAndItsLine) {
  open_with(23, "faults.inp",
            "# gravity\n"
            "NODE 1.0 1.0\n"  // 2: a word where a number belongs
            "7 2.5\n"         // 3: a number where an integer belongs
            "1 2\n"           // 4: the statement goes on to line 6
            "\n"
            "3 nan\n"         // 6: not a number
            "4 'open\n"       // 7: an unterminated quote
            "5 6\n");
  std::string comment;
  ASSERT_EQ(read_line(23, comment), kOk);
  double gx = 0.0, gy = 0.0;
  int i = 0, j = 0, k = 0;
  double x = 0.0;
  std::string text;
  struct Expected {
    int status, target;
    const char* word;
    bool at_end;
    int line;
    const char* expected;
  };
  const auto check = [&](int status, const Expected& e) {
    EXPECT_EQ(status, e.status);
    const ReadFault& f = last_read_fault();
    EXPECT_EQ(f.status, e.status);
    EXPECT_EQ(f.target, e.target);
    EXPECT_EQ(f.word, e.word);
    EXPECT_EQ(f.at_end, e.at_end);
    EXPECT_EQ(f.line, e.line);
    EXPECT_EQ(f.expected, e.expected);
    EXPECT_EQ(f.file, e.target != 0 ? path("faults.inp") : "");
  };
  check(read_list(23, gx, gy), {kErrBadReal, 1, "NODE", false, 2, "a number"});
  check(read_list(23, i, j), {kErrBadInteger, 2, "2.5", false, 3, "an integer"});
  check(read_list(23, i, j, k), {kOk, 0, "", false, 0, ""});
  EXPECT_EQ(last_read_line(1), 4);
  EXPECT_EQ(last_read_line(2), 4);
  EXPECT_EQ(last_read_line(3), 6);  // past the blank line 5
  EXPECT_EQ(last_read_line(4), 0);  // no such target
  EXPECT_EQ(k, 3);
  ASSERT_EQ(backspace(23), kOk);
  check(read_list(23, i, x), {kErrBadReal, 2, "nan", false, 6, "a number"});
  check(read_list(23, i, text), {kErrBadText, 2, "'open", false, 7, "a text"});
  // The records run out at the third target: the last line read is named.
  check(read_list(23, i, j, k), {kEndOfFile, 3, "", true, 8, "an integer"});
  // A statement at the end of the file fails at its first target.
  check(read_list(23, i), {kEndOfFile, 1, "", true, 0, "an integer"});
  // A read_line forgets the failure; a text read numbers the text's lines.
  ASSERT_EQ(rewind(23), kOk);
  ASSERT_EQ(read_line(23, comment), kOk);
  EXPECT_EQ(last_read_fault().target, 0);
  EXPECT_EQ(read_list_text("1\n2 x", i, j, k), kErrBadInteger);
  EXPECT_EQ(last_read_fault().line, 2);
  EXPECT_EQ(last_read_fault().word, "x");
  EXPECT_EQ(last_read_fault().file, "");
  EXPECT_EQ(last_read_line(2), 2);
}

}  // namespace

namespace {

// Each value of a statement as it was written, for messages that show it:
// from the lines of a file (also once the window has moved on, and on a
// line with a carriage return), from a repeat, and from the lines of a text
// read; none for a null or quoted value, nor past the targets read.
TEST_F(ListReadUnits, TheValuesOfTheLastStatementAsWritten) {
  open_with(24, "values.inp",
            "1.0000001  -05 ,, 2*1e308\r\n"
            "\n"
            "'7.5' 0.1D+01 +3\n");
  double a = 0.0, c = 0.0, d = 0.0, e = 0.0, g = 0.0;
  int b = 0, h = 0;
  std::string quoted;
  ASSERT_EQ(read_list(24, a, b, c, d, e, quoted, g, h), kOk);
  EXPECT_EQ(last_read_file(), path("values.inp"));
  const std::vector<std::string> expected{"1.0000001", "-05",     "", "1e308", "1e308",
                                          "",          "0.1D+01", "+3"};
  for (std::size_t n = 1; n <= expected.size(); ++n) {
    EXPECT_EQ(last_read_text(static_cast<int>(n)), expected[n - 1]) << "target " << n;
  }
  EXPECT_EQ(last_read_text(9), "");
  EXPECT_EQ(last_read_line(8), 3);
  ASSERT_EQ(read_list_text("4\n 2.50 x", h, a), kOk);
  EXPECT_EQ(last_read_file(), "");
  EXPECT_EQ(last_read_text(1), "4");
  EXPECT_EQ(last_read_text(2), "2.50");
  // A statement whose first value stands more than a read's worth of bytes
  // before its last: the first line is read again from the file.
  open_with(25, "far.inp", "  6.25E-3\n" + std::string(3u << 20, '\n') + "9\n");
  ASSERT_EQ(read_list(25, a, b), kOk);
  EXPECT_EQ(last_read_text(1), "6.25E-3");
  EXPECT_EQ(last_read_text(2), "9");
  EXPECT_EQ(last_read_line(2), (3 << 20) + 2);
}

}  // namespace
