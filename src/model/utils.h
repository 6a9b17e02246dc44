// Small routines shared by the whole simulator: comment skipping, word
// splitting, array filling, number and time texts, and a CPU stopwatch.
#pragma once

#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrays/arrays.h"
#include "textio/textio.h"

using textio::FixedText;

// Skips the lines of the unit whose first character is "#", counting them in
// `count`, and leaves the unit at the first other line.  A failed read (the
// end of the file included) ends the run with "Comment Line Read" and the
// name of the file; a file that ends before its first data line, "the file
// <name> is empty".
void SKIPCM(int unit, int& count);

// Reads the first value of the next non-blank line of the unit (a blank line
// holds no value, so a free-format read passes over it) and adds the number
// of lines read to linesRead, so that the caller can step back over exactly
// these lines.  Returns the status of the read; a null first value leaves
// `value` unchanged.
template <class T>
int ReadFirstValue(int unit, T& value, int& linesRead) {
  std::string line;
  for (;;) {
    const int st = textio::read_line(unit, line);
    if (st != textio::kOk) return st;
    ++linesRead;
    if (!textio::trim(line).empty()) return textio::read_list_text(line, value);
  }
}

// Steps the unit back over `lines` records.
void StepBack(int unit, int lines);

// Splits the text into blank-separated words: words(1) to words(nwords),
// at most nmax of them (words needs nmax entries).  Commas and tabs are part
// of a word.
void SPLITW(const FixedText<80>& text, int nmax, arrays::Array1<FixedText<80>>& words,
            int& nwords);

// Sets values[0] to values[n-1] to value; n <= 0 does nothing.
void FILLR8(std::span<double> values, int n, double value);

// Texts of numbers for messages and headers.  The results are right-aligned
// in their fields: callers take .stripped() to put them into messages.
FixedText<16> IntToStr(int n);    // (I16)
FixedText<16> IntToStrG(int n);   // right-aligned in 15 columns, one blank
FixedText<16> RealToStr(double x);  // (G15.7), one blank

// A time in seconds as its value in the largest fitting unit, "(F15.4)"
// left-adjusted, one blank and the unit word: 90 gives "1.5000 MIN".
FixedText<25> FormatTimeUnits(double t);
// The same for the current simulation time TIME.
FixedText<25> FormatTimeUnits();
// FormatTimeUnits(t) without its blanks, for messages.
std::string TimeText(double t);

// The largest magnitude, in seconds, of a time or a time-step length that
// the input may give (about three million million years).  Sums of such
// times stay finite, and the result files write them in full: in their
// number fields and, for times after the start of the clock, as the
// millions of years of the Tecplot zone titles.
inline constexpr double kLargestTime = 1.0e20;

// Ends the run through INPERR, under the data-set code in force, unless the
// time `t` read as `name` is finite and at most kLargestTime in magnitude;
// the message shows `text`, the value as written, when given, and names
// the line when it is above 0.
void CheckTimeValue(double t, std::string_view name, std::string_view text = {}, int line = 0,
                    std::string_view file = {});

// What the last list-directed read met where it failed, as the end of a
// message: ": line 57 of file m.inp holds [NODE] where GRAVX, a number,
// belongs", or where the file or the line ended before a value; a "#" met
// where a value belongs is named as a comment line out of its place.
// `names` names the values of the read in order (else "value n").  An
// internal read of one line of a file names `file` and `line`.  Empty when
// the last read did not fail.
std::string ReadFaultText(const std::vector<std::string>& names = {}, std::string_view file = {},
                          int line = 0);

// " (line 24 of file m.inp)", or nothing for a line of 0.
std::string LineOfFile(int line, std::string_view file);

// A range that a number of the input must lie in, named as the messages
// say it ("above 0").
struct ValueRange {
  double low, high;
  bool lowIncluded, highIncluded;
  std::string_view text;
  bool Holds(double v) const {
    return (lowIncluded ? v >= low : v > low) && (highIncluded ? v <= high : v < high);
  }
};
// Every finite number lies below the bound of the open-ended ranges.
inline constexpr double kLargestReal = std::numeric_limits<double>::max();
inline constexpr ValueRange kAboveZero{0.0, kLargestReal, false, true, "above 0"};
inline constexpr ValueRange kZeroOrMore{0.0, kLargestReal, true, true, "0 or more"};
inline constexpr ValueRange kOneOrMore{1.0, kLargestReal, true, true, "1 or more"};
inline constexpr ValueRange kZeroToOne{0.0, 1.0, true, true, "within 0 to 1"};

// Ends the run through INPERR, under the data-set code in force, unless the
// value lies in the range: "Error: PBCFAC [-1e308] must be above 0 (line 24
// of file m.inp)" (the place left out for a line of 0).  The message shows
// `text`, the value as it was written, when it is given (a value of
// 1.0000001 printed again to seven digits would read as 1.000000, inside a
// range "at most 1"); else the number printed.
void RequireInRange(double value, std::string_view name, const ValueRange& range, int line,
                    std::string_view file, std::string_view text = {});
// The same for an integer, which the message writes as such.
void RequireInRange(int value, std::string_view name, const ValueRange& range, int line,
                    std::string_view file, std::string_view text = {});
// The same for the value of target `target` (1-based) of the last
// list-directed read of a file: the message takes its text, line and file
// from that read.
void RequireReadRange(double value, std::string_view name, const ValueRange& range, int target);
void RequireReadRange(int value, std::string_view name, const ValueRange& range, int target);

// CPU stopwatch: the first call starts it, the next one stops it and writes
// the elapsed CPU time under `name` to the console.  Returns true.
bool CpuStopwatch(std::string_view name = "Subroutine Time");
