// Formatted writing from edit-descriptor layouts, and list-directed output.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "textio_fixture.h"

using namespace textio;

namespace {

// Checks the text that edit-descriptor layouts and list-directed output produce, character by
// character. Most tests are tables of layout, values and expected text, run through the format
// cache by check() or check_rows(). Records are joined by line feeds in the expected strings. The
// later tests cover the parser's errors, the cache under several threads, and units on disk, where
// a fault must still leave a well-formed file.
struct Case {
  const char* layout;
  std::vector<Arg> args;
  std::string expected;
};

// Lays out each case in memory, without a unit, and names the layout when a comparison fails.
void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->layout);
    EXPECT_EQ(format_args(cached_format(c->layout), c->args), c->expected);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The name is written in full where the field has room: F12.1 gives -Infinity, while F4.1 gives
// Inf and F3.1, too narrow for the signed short form, gives asterisks.
const double kInf = std::numeric_limits<double>::infinity();

// Numbers are right-aligned, and one that does not fit fills its whole field with asterisks. A
// second number sets the least count of digits: -7 in I5.3 becomes -007 and then gets one blank in
// front. With I3.0 a zero has no digits at all. The smallest 64-bit integer needs 19 digits and a
// sign, exactly the 20 columns given, and its magnitude does not fit in a long long.
TEST(Format, IntegerFields) {
  const Case cases[] = {
      {"(I5)", {42}, "   42"},
      {"(I3)", {-42}, "-42"},
      {"(I2)", {-42}, "**"},
      {"(I3)", {1221}, "***"},  // units above 999 print as three asterisks
      {"(I3)", {-1}, " -1"},
      {"(I5.3)", {7}, "  007"},
      {"(I5.3)", {-7}, " -007"},
      {"(I3.0)", {0}, "   "},
      {"(I16)", {-42}, "             -42"},
      {"(I20)", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
      {"(I9)", {std::size_t{123456789}}, "123456789"},
  };
  check(std::begin(cases), std::end(cases));
}

// The zero before the point is optional and goes first when space is short: -0.5 in F6.4 would
// need seven columns, so it becomes -.5000. In F4.4 even .5000 is one column too long. A negative
// value keeps its sign when it rounds to zero, as -0.4 does in F5.0.
TEST(Format, FixedPointFields) {
  const Case cases[] = {
      {"(F10.4)", {3.14159265}, "    3.1416"},
      {"(F10.4)", {-0.5}, "   -0.5000"},
      {"(F6.4)", {0.5}, "0.5000"},
      {"(F5.4)", {0.5}, ".5000"},  // the zero before the point gives way
      {"(F6.4)", {-0.5}, "-.5000"},
      {"(F4.4)", {0.5}, "****"},
      {"(F5.0)", {12.0}, "  12."},
      {"(F5.0)", {-0.4}, "  -0."},
      {"(F8.2)", {2.675}, "    2.67"},  // 2.675 is stored just below 2.675
      {"(F8.2)", {1e300}, "********"},
      {"(F8.2)", {123456.0}, "********"},
      {"(F8.2)", {-9999.994}, "-9999.99"},
      {"(F10.4)", {0.0}, "    0.0000"},
      {"(F15.4)", {1.5}, "         1.5000"},
      {"(F15.4)", {1e12}, "***************"},
      {"(F6.2)", {3}, "  3.00"},  // an integer converts for a real field
      {"(F10.3)", {kNaN}, "       NaN"},
      {"(F4.1)", {kInf}, " Inf"},
      {"(F3.1)", {-kInf}, "***"},
      {"(F12.1)", {-kInf}, "   -Infinity"},
      // Wide fields show the exact decimal value of the double.
      {"(F25.20)", {0.1}, "   0.10000000000000000555"},
      {"(G60.50)", {1.0 / 3.0}, "    0.33333333333333331482961625624739099293947219848633    "},
      {"(E80.70)", {5e-324},
       "    4.9406564584124654417656879286822137236505980261432476442558568250067551-324"},
  };
  check(std::begin(cases), std::end(cases));
}

// A positive value needs d + 6 columns: 1.0 with four decimals takes ten, so E10.4 just holds it
// and E9.4 does not. Rounding comes before the exponent is settled: 9.99996 becomes 10.0000 and is
// written as 1.0000E+01. An explicit exponent width is binding, so 1e15 cannot be written with E1.
TEST(Format, ExponentFieldsHaveOneDigitBeforeThePoint) {
  const Case cases[] = {
      {"(E15.7)", {12345.678}, "  1.2345678E+04"},
      {"(E15.7)", {-0.001}, " -1.0000000E-03"},
      {"(E15.4)", {0.0}, "     0.0000E+00"},
      {"(E11.4)", {9.99996}, " 1.0000E+01"},
      {"(E11.4)", {1e-100}, " 1.0000-100"},  // three exponent digits replace the letter
      {"(E11.4)", {-1.5e200}, "-1.5000+200"},
      {"(E10.4)", {1.0}, "1.0000E+00"},
      {"(E9.4)", {1.0}, "*********"},
      {"(E13.6)", {-2.5e-7}, "-2.500000E-07"},
      {"(E12.4E3)", {1e5}, " 1.0000E+005"},
      {"(E10.3E1)", {1e15}, "**********"},
      {"(E8.0)", {26.0}, "  3.E+01"},
      {"(E14.7)", {1.0 / 3.0}, " 3.3333333E-01"},
      {"(E15.7)", {5e-324}, "  4.9406565-324"},
  };
  check(std::begin(cases), std::end(cases));
}

// One value written at several precisions per row: every field of a row
// holds the same value, so a row shows the rounding at each precision, the
// carries into the next digit or exponent, the three-digit exponents and the
// signs.  The rows were worked out with an independent correctly rounded
// conversion.
struct PrecisionRow {
  double x;
  const char* expected;
};

// The number of fields must match the value fields in the layout: with more values the layout
// would start again on a new record, with fewer it would stop early.
void check_rows(const char* layout, int fields, const PrecisionRow* begin,
                const PrecisionRow* end) {
  const Format& f = cached_format(layout);
  for (const PrecisionRow* r = begin; r != end; ++r) {
    SCOPED_TRACE(r->x);
    const std::vector<Arg> args(static_cast<std::size_t>(fields), Arg(r->x));
    EXPECT_EQ(format_args(f, args), r->expected);
  }
}

// The last column shows 17 significant digits, enough to reveal how the stored double differs from
// the decimal in the table. That difference decides some roundings: 0.95 is stored slightly below
// 0.95 and gives 9.E-01, whereas 0.125 is an exact tie at one decimal and goes to the even digit,
// 1.2E-01. The value -9.99999996e99 carries into a three-digit exponent up to seven decimals and
// drops back to E+99 from ten on.
TEST(Format, ExponentFieldsAtEveryPrecision) {
  const PrecisionRow rows[] = {
      {0.5,
       "   5.E-01   5.0E-01   5.00E-01   5.000E-01   5.00000E-01   5.0000000E-01"
       "   5.0000000000E-01   5.00000000000000E-01   5.0000000000000000E-01"},
      {0.05,
       "   5.E-02   5.0E-02   5.00E-02   5.000E-02   5.00000E-02   5.0000000E-02"
       "   5.0000000000E-02   5.00000000000000E-02   5.0000000000000003E-02"},
      {-2.5e-5,
       "  -3.E-05  -2.5E-05  -2.50E-05  -2.500E-05  -2.50000E-05  -2.5000000E-05"
       "  -2.5000000000E-05  -2.50000000000000E-05  -2.5000000000000001E-05"},
      {1.0 / 3.0,
       "   3.E-01   3.3E-01   3.33E-01   3.333E-01   3.33333E-01   3.3333333E-01"
       "   3.3333333333E-01   3.33333333333333E-01   3.3333333333333331E-01"},
      {-2.0 / 3.0,
       "  -7.E-01  -6.7E-01  -6.67E-01  -6.667E-01  -6.66667E-01  -6.6666667E-01"
       "  -6.6666666667E-01  -6.66666666666667E-01  -6.6666666666666663E-01"},
      {123456.789,
       "   1.E+05   1.2E+05   1.23E+05   1.235E+05   1.23457E+05   1.2345679E+05"
       "   1.2345678900E+05   1.23456789000000E+05   1.2345678900000000E+05"},
      {9.9999999,
       "   1.E+01   1.0E+01   1.00E+01   1.000E+01   1.00000E+01   9.9999999E+00"
       "   9.9999999000E+00   9.99999990000000E+00   9.9999999000000006E+00"},
      {0.95,
       "   9.E-01   9.5E-01   9.50E-01   9.500E-01   9.50000E-01   9.5000000E-01"
       "   9.5000000000E-01   9.50000000000000E-01   9.4999999999999996E-01"},
      {-9.99999996e99,
       "  -1.+100  -1.0+100  -1.00+100  -1.000+100  -1.00000+100  -1.0000000+100"
       "  -9.9999999600E+99  -9.99999996000000E+99  -9.9999999600000009E+99"},
      {9.9999999999999996e-100,
       "   1.E-99   1.0E-99   1.00E-99   1.000E-99   1.00000E-99   1.0000000E-99"
       "   1.0000000000E-99   1.00000000000000E-99   1.0000000000000000E-99"},
      {1e-99,
       "   1.E-99   1.0E-99   1.00E-99   1.000E-99   1.00000E-99   1.0000000E-99"
       "   1.0000000000E-99   1.00000000000000E-99   1.0000000000000000E-99"},
      {1.25e-250,
       "   1.-250   1.3-250   1.25-250   1.250-250   1.25000-250   1.2500000-250"
       "   1.2500000000-250   1.25000000000000-250   1.2500000000000001-250"},
      {6.02214076e23,
       "   6.E+23   6.0E+23   6.02E+23   6.022E+23   6.02214E+23   6.0221408E+23"
       "   6.0221407600E+23   6.02214076000000E+23   6.0221407599999999E+23"},
      {0.125,
       "   1.E-01   1.2E-01   1.25E-01   1.250E-01   1.25000E-01   1.2500000E-01"
       "   1.2500000000E-01   1.25000000000000E-01   1.2500000000000000E-01"},
      {-0.0,
       "   0.E+00   0.0E+00   0.00E+00   0.000E+00   0.00000E+00   0.0000000E+00"
       "   0.0000000000E+00   0.00000000000000E+00   0.0000000000000000E+00"},
      {1e-38,
       "   1.E-38   1.0E-38   1.00E-38   1.000E-38   1.00000E-38   1.0000000E-38"
       "   1.0000000000E-38   1.00000000000000E-38   9.9999999999999996E-39"},
      {3.4e38,
       "   3.E+38   3.4E+38   3.40E+38   3.400E+38   3.40000E+38   3.4000000E+38"
       "   3.4000000000E+38   3.40000000000000E+38   3.4000000000000000E+38"},
  };
  // Each width is d + 9, three more than a positive value needs, so neighbouring fields stay apart
  // and a minus sign takes one of the blanks.
  check_rows("(E9.0, E10.1, E11.2, E12.3, E14.5, E16.7, E19.10, E23.14, E25.16)", 9,
             std::begin(rows), std::end(rows));
}

TEST(Format, FixedPointFieldsAtEveryPrecision) {
  const PrecisionRow rows[] = {
      {0.5,
       "    0.    0.5    0.50    0.500    0.50000    0.5000000    0.5000000000"
       "    0.50000000000000"},
      {0.05,
       "    0.    0.1    0.05    0.050    0.05000    0.0500000    0.0500000000"
       "    0.05000000000000"},
      {-0.005,
       "   -0.   -0.0   -0.01   -0.005   -0.00500   -0.0050000   -0.0050000000"
       "   -0.00500000000000"},
      {2.675,
       "    3.    2.7    2.67    2.675    2.67500    2.6750000    2.6750000000"
       "    2.67500000000000"},
      {1.0 / 3.0,
       "    0.    0.3    0.33    0.333    0.33333    0.3333333    0.3333333333"
       "    0.33333333333333"},
      {-2.0 / 3.0,
       "   -1.   -0.7   -0.67   -0.667   -0.66667   -0.6666667   -0.6666666667"
       "   -0.66666666666667"},
      {99.995,
       "  100.  100.0  100.00   99.995   99.99500   99.9950000   99.9950000000"
       "   99.99500000000000"},
      {0.9999999,
       "    1.    1.0    1.00    1.000    1.00000    0.9999999    0.9999999000"
       "    0.99999990000000"},
      {-0.0,
       "    0.    0.0    0.00    0.000    0.00000    0.0000000    0.0000000000"
       "    0.00000000000000"},
      {1e-30,
       "    0.    0.0    0.00    0.000    0.00000    0.0000000    0.0000000000"
       "    0.00000000000000"},
      {12345.678,
       "12346.12345.712345.6812345.67812345.6780012345.678000012345.678000000012345.677999999999"
       "88"},
      {0.45,
       "    0.    0.5    0.45    0.450    0.45000    0.4500000    0.4500000000"
       "    0.45000000000000"},
      {1.5,
       "    2.    1.5    1.50    1.500    1.50000    1.5000000    1.5000000000"
       "    1.50000000000000"},
      {2.5,
       "    2.    2.5    2.50    2.500    2.50000    2.5000000    2.5000000000"
       "    2.50000000000000"},
  };
  // Each width is d + 6, which 12345.678 fills completely, so the fields of its row run together
  // without a blank.
  check_rows("(F6.0, F7.1, F8.2, F9.3, F11.5, F13.7, F16.10, F20.14)", 8, std::begin(rows),
             std::end(rows));
}

// The choice between the forms is made on the rounded value. With seven digits 0.099999999 becomes
// 0.1000000 and stays fixed, while 0.09999999 already has seven digits and takes the exponent
// form. In the same way 9999999.6 rounds up to 10^7 and leaves the fixed form. For 1234.5, four
// digits stand before the point, so three follow it. Integers, logicals, text and NaN use the full
// width without the trailing blanks.
TEST(Format, GeneralFields) {
  // Fixed form with d significant digits and four trailing blanks when
  // 0.1 <= |x| < 10^d after rounding, else the exponent form.
  const Case cases[] = {
      {"(G15.7)", {1234.5}, "   1234.500    "},
      {"(G15.7)", {-1234.5}, "  -1234.500    "},
      {"(G15.7)", {0.1}, "  0.1000000    "},
      {"(G15.7)", {0.09999999}, "   9.999999E-02"},
      {"(G15.7)", {0.099999999}, "  0.1000000    "},
      {"(G15.7)", {0.001}, "   1.000000E-03"},
      {"(G15.7)", {0.0}, "   0.000000    "},
      {"(G15.7)", {1234567.0}, "   1234567.    "},
      {"(G15.7)", {9999999.6}, "   1.000000E+07"},
      {"(G15.7)", {12345678.0}, "   1.234568E+07"},
      {"(G10.3)", {1e10}, "  1.00E+10"},
      {"(G15.7)", {42}, "             42"},  // integers as with I
      {"(G10.3)", {true}, "         T"},
      {"(G6.2)", {"ab"}, "    ab"},
      {"(G8.3)", {123456.0}, "1.23E+05"},
      {"(G7.3)", {123456.0}, "*******"},
      {"(G15.7)", {kNaN}, "            NaN"},
  };
  check(std::begin(cases), std::end(cases));
}

// Text shorter than its field is padded on the left. Positioning only moves the current column,
// counted from 1, and writes nothing: T2 and T6 replace single characters and leave the rest of
// abcdefg standing, TL9 stops at column 1, and a final 5X adds no blanks. Blanks between the items
// of a layout and the case of its letters do not matter.
TEST(Format, TextLogicalAndPositioning) {
  const FixedText<8> name("unit.lst");
  const Case cases[] = {
      {"(A5)", {"abcdefg"}, "abcde"},  // leftmost characters
      {"(A5)", {"ab"}, "   ab"},       // right-aligned
      {"(A)", {"ab "}, "ab "},
      {"(A10)", {name}, "  unit.lst"},
      {"(L3, L1)", {false, true}, "  FT"},
      {"(3X, A)", {"x"}, "   x"},
      {"(X, A)", {"x"}, " x"},
      {"(A, T10, A)", {"ab", "cd"}, "ab       cd"},
      {"(A, TL2, A)", {"abcd", "X"}, "abXd"},
      {"(A, TL9, A)", {"abcd", "X"}, "Xbcd"},
      {"(A, TR2, A)", {"ab", "cd"}, "ab  cd"},
      {"(A, T2, A, T6, A)", {"abcdefg", "X", "Y"}, "aXcdeYg"},
      {"(A, 5X)", {"ab"}, "ab"},  // skipped columns at the end are not written
      {"('it''s', \"say \"\"hi\"\"\")", {}, "it'ssay \"hi\""},
      {"(\"don't\")", {}, "don't"},
      {"(i3, f5.1, a2)", {1, 2.0, "xy"}, "  1  2.0xy"},
      {"( 2 ( I2 , 1X ) )", {1, 2}, " 1  2"},
  };
  check(std::begin(cases), std::end(cases));
}

// When values remain at the end of a layout, a new record starts at the last group of the
// outermost level, with its repeat count, or at the beginning if there is no group. In the nested
// case the values 1 to 4 give AB12B34, and 5 then restarts at the B group, not at the inner one,
// giving B5.
TEST(Format, RecordsReversionAndTheEndOfTheValues) {
  // Source arrays for the span cases. A span supplies one value per element, and an empty one
  // supplies none, so the next argument takes its place.
  static const int ints[] = {1, 2, 3};
  static const double none[] = {0.0};
  static const std::string words[] = {"ab", "cd"};
  const Case cases[] = {
      {"(I2, /, I2)", {1, 2}, " 1\n 2"},
      {"(2I3)", {1, 2, 3, 4, 5}, "  1  2\n  3  4\n  5"},        // no group: from the start
      {"(\"H\", 2(I2))", {1, 2, 3, 4, 5}, "H 1 2\n 3 4\n 5"},  // from the last group
      {"(\"H\", 2(I2), 1X, 1(\"<\", I1))", {1, 2, 3, 4, 5}, "H 1 2 <3\n<4\n<5"},
      {"(\"A\", 2(\"B\", 2(I1)))", {1, 2, 3, 4, 5}, "AB12B34\nB5"},
      {"(I2, \" SEC.\", I2, \" MIN.\")", {5}, " 5 SEC."},  // ends at the next value field
      {"(3(:, I2, \",\"))", {1, 2}, " 1, 2,"},                // the colon ends it
      {"(3(I2, \",\"))", {1, 2}, " 1, 2,"},
      {"(3I2)", {std::span<const int>(ints)}, " 1 2 3"},
      {"(I2, F4.1, I2)", {std::span<const double>(none, 0), 1, 2.5, 3}, " 1 2.5 3"},
      {"(2(A3))", {std::span<const std::string>(words), "ef"}, " ab cd\n ef"},
      {"()", {}, ""},
      {"(/)", {}, "\n"},
      {"(I5)", {}, ""},
      {"(/, 11X, A)", {}, "\n"},
      {"(3/)", {}, "\n\n\n"},
      {"(132(\"*\"))", {}, std::string(132, '*')},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(Format, LayoutsOfTheListingAndResultFiles) {
  const FixedText<80> file("TERVA.INP");
  // Padded to the 16 columns of its A16 field. Unpadded, the text would be right-aligned and the
  // blanks would come before it.
  const std::string eof_class = pad("End of File", 16);
  // Blanks that belong to a value are written, unlike skipped columns: the padded file name keeps
  // its 71 trailing blanks, and the leading blanks of the E15.4 field erase the colon in column 27
  // that T27 goes back to.
  const Case cases[] = {
      // File-unit table line.
      {"(13X, \" RESTART DATA             \", I3, 4X, \"ASSIGNED TO \", A80)",
       {1221, file},
       "             " " RESTART DATA             " "***    ASSIGNED TO " + file.str() +
           std::string(71, ' ')},
      // Memory summary block.
      {"(/, /, 13X, A, /, 13X, F10.4, 1X, \"MBytes OF REAL    VECTORS WERE ALLOCATED \")",
       {"PRIMARY STORAGE", 1.234567},
       "\n\n             PRIMARY STORAGE\n                 1.2346 MBytes OF REAL    VECTORS WERE "
       "ALLOCATED "},
      // Error report and its status line.
      {"(/, /, 1X, \"*** Input Data Error ***\", /, 1X, 4X, \"Data Set \", A3, /, 1X, 4X, "
       "\"Specific Error Information:\", /, 1X, 4X, A, \" . . . \")",
       {" 2A", "Error specifying transport type"},
       "\n\n *** Input Data Error ***\n     Data Set  2A\n     Specific Error Information:\n"
       "     Error specifying transport type . . . "},
      {"(1X, 4X, \"Error is of type\", 1X, A16, 1X, \"[\", I3, \"]\")",
       {eof_class, -1},
       "     Error is of type End of File      [ -1]"},
      // Elapsed-time block: T27 steps back over the colon of the first label.
      {"(/, 11X, \"TIME INCREMENT :\", T27, E15.4, \" SECONDS\", /, T27, E15.4, \" MINUTES\")",
       {3600.0, 60.0},
       "\n           TIME INCREMENT      3.6000E+03 SECONDS\n" + std::string(26, ' ') +
           "     6.0000E+01 MINUTES"},
      // Node table: the header once, then one line per node by reversion.
      {"(\"1\", /, 13X, \"NODE\", /, 1(8X, I9, 3(3X, E14.5), 6X, F8.5))",
       {1, 0.0, 1.5, -2.0, 0.35, 2, 10.0, 1.5, -2.0, 0.3},
       "1\n             NODE\n"
       "                1      0.00000E+00      1.50000E+00     -2.00000E+00       0.35000\n"
       "                2      1.00000E+01      1.50000E+00     -2.00000E+00       0.30000"},
      // Observation line: the colon stops after the last point.
      {"(3X, I9, E15.7, 999(:3X, 3(E15.7), 1(E15.7)))",
       {7, 86400.0, 1.0, 0.5, 0.25, 0.125},
       "           7  8.6400000E+04     1.0000000E+00  5.0000000E-01  2.5000000E-01  "
       "1.2500000E-01"},
      // Number and time texts of the message helpers.
      {"(G15.7, 1X)", {0.123456789}, "  0.1234568    "},
      {"(G15.7, 1X)", {1000}, "           1000"},
  };
  check(std::begin(cases), std::end(cases));
}

// Among the rejected forms are zero widths and repeat counts, more digits than the field has
// columns, a missing precision, and a repeat count directly before a quoted text, which is
// accepted only with parentheses as in 132("*").
TEST(Format, MalformedLayoutsAreRejected) {
  const char* bad[] = {
      "I5",          "(I5",        "(I5))",      "(I5) x",     "(Q5)",   "(F10)",
      "(F10.)",      "(E15.7E)",   "(E15.7E4)",  "(I)",        "(I0)",   "(0I5)",
      "(3\"a\")",     "('open)",    "(T0)",       "(5:)",       "(G10.0)", "(I5.6)",
      "(F5.6)",      "(I300)",     "(TX)",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_THROW(Format f(b), std::invalid_argument);
  }
  try {
    // The column counts from 1 and includes the opening parenthesis and the blank, so Q is at
    // column 6.
    Format f("(I5, Q)");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("column 6"), std::string::npos) << e.what();
  }
}

TEST(Format, TheCacheKeepsOneParsedLayoutPerText) {
  const Format& a = cached_format("(I9, 4(1X, E15.7))");
  // A separate string with the same characters: the cache has to look up by content, not by
  // address.
  std::string same = "(I9, 4(1X, E15.7))";
  EXPECT_EQ(&cached_format(same), &a);
  // The reference a must stay usable after this call has added another layout; its text is read
  // again below.
  EXPECT_NE(&cached_format("(I9, 4(1X, E15.6))"), &a);
  EXPECT_EQ(a.text(), "(I9, 4(1X, E15.7))");

  // Several threads parse and use layouts at once.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and the vector never moves.
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      for (int k = 0; k < 200; ++k) {
        // The widths run from 2 to 21 and repeat, so the threads ask for the same layouts at about
        // the same time. The last pass, k = 199, uses width 21, which leaves 20 blanks before the
        // one-digit thread number.
        const std::string layout = "(I" + std::to_string(2 + k % 20) + ")";
        results[static_cast<std::size_t>(t)] = sformat(layout, t);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[static_cast<std::size_t>(t)], std::string(20, ' ') + std::to_string(t));
}

using FormattedUnits = TextFiles;

TEST_F(FormattedUnits, RecordsGoToTheUnitAndWrongKindsAreErrors) {
  ASSERT_EQ(textio::open(20, path("out.lst"), OpenStatus::Unknown), kOk);
  // Parsed once and handed over directly, without going through the cache.
  static const Format node("(I9, 4(1X, E15.7))");
  EXPECT_EQ(write_fmt(20, node, 12, 1.0, -2.0, 0.5, 1e-10), kOk);
  EXPECT_EQ(write_fmt(20, "(\"1\", /, 11X, A)", "TITLE"), kOk);

  // A value of the wrong kind stops the record at its field. What came before it stays, and the
  // record is still ended, so the next write begins on a new line. In the last case the layout
  // starts again at a group without a value field, which could never take the 2.
  struct Bad {
    const char* layout;
    std::vector<Arg> args;
    const char* written;  // what reaches the file before the fault
  };
  const Bad bad[] = {
      {"(\"n=\", I5)", {1.5}, "n=\n"},
      {"(I5)", {"text"}, "\n"},
      {"(I5)", {true}, "\n"},
      {"(F5.1)", {"text"}, "\n"},
      {"(E9.2)", {false}, "\n"},
      {"(A5)", {3}, "\n"},
      {"(A5)", {2.0}, "\n"},
      {"(L2)", {1}, "\n"},
      {"(I2, 1X, I2)", {1, 2.0}, " 1\n"},
      {"(\"no fields\")", {1}, "no fields\n"},
      {"(I1, 2(\"x\"))", {1, 2}, "1xx\n"},
  };
  std::string expected =
      "       12   1.0000000E+00  -2.0000000E+00   5.0000000E-01   1.0000000E-10\n"
      "1\n           TITLE\n";
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.layout);
    EXPECT_EQ(write_args(20, cached_format(b.layout), b.args), kErrFormat);
    // The expected file is built up in the order of the writes and compared once, after the close.
    expected += b.written;
  }
  // The unit must still be usable after the errors above.
  EXPECT_EQ(write_list(20, "end", 1), kOk);
  expected += " end 1\n";
  EXPECT_EQ(textio::close(20), kOk);
  EXPECT_EQ(get("out.lst"), expected);
}

// Reals are written with the fewest digits that read back as the same double, so the round trip
// can be checked for equality. A call without values still writes a record, holding just the
// leading blank.
TEST_F(FormattedUnits, ListOutputStartsWithABlankAndReadsBack) {
  ASSERT_EQ(textio::open(21, path("free.out"), OpenStatus::Unknown), kOk);
  const std::vector<double> reals = {0.1, 100.0, -2.5e-7, 1e300, 1.0 / 3.0, 5e-324, 0.0};
  EXPECT_EQ(write_list(21, "TOTAL SIMULATION TIME:", 90.0, "SEC."), kOk);
  EXPECT_EQ(write_list(21, 42, -7, true, false), kOk);
  EXPECT_EQ(write_list(21, reals), kOk);
  EXPECT_EQ(write_list(21), kOk);
  // The file is read below while the unit is still open, so the buffered records must reach it
  // first.
  EXPECT_EQ(flush(21), kOk);
  EXPECT_EQ(get("free.out"),
            " TOTAL SIMULATION TIME: 90.0 SEC.\n"
            " 42 -7 T F\n"
            " 0.1 100.0 -2.5E-07 1.0E+300 0.3333333333333333 5.0E-324 0.0\n"
            " \n");
  ASSERT_EQ(rewind(21), kOk);
  std::string line;
  // Passes over the first two records, which hold text, integers and logicals, to reach the reals.
  ASSERT_EQ(read_line(21, line), kOk);
  ASSERT_EQ(read_line(21, line), kOk);
  // Filled with -1, which does not occur in the data, so an element that was not read shows up,
  // even the final 0.0.
  std::vector<double> back(reals.size(), -1.0);
  EXPECT_EQ(read_list(21, std::span<double>(back)), kOk);
  EXPECT_EQ(back, reals);
}

// The line feed stands between records only; none follows the last one.
TEST(Format, SformatJoinsRecordsWithLineFeeds) {
  EXPECT_EQ(sformat("(A, /, A)", "a", "b"), "a\nb");
  EXPECT_EQ(sformat("(F15.4)", 90.0 / 60.0), "         1.5000");
}

}  // namespace
