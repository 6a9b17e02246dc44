/*
 * Helpers that the input readers and the output share: passing over comment lines, checking values
 * just read, wording a failed read, splitting text, and turning numbers and times into text. A
 * value that fails its check, or a line that cannot be read, goes to INPERR, and the code relies
 * on that call not coming back. The error texts are put together here from the number formatters
 * and from what textio remembers of its last list-directed read, so a check that draws on that
 * read must follow it directly. The read status and the stopwatch live in global records, not in
 * this code.
 */
#include "model/utils.h"

#include <cmath>
#include <limits>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "runtime/runtime.h"

// The loop has to read a line to see that it is not a comment, so the unit ends one line too far
// and is set back by one. An empty line also ends the skipping and is handed back to the caller.
// The count covers the comment lines alone.
void SKIPCM(int unit, int& count) {
  count = 0;
  // A file that ends before its first data line is empty, whatever it was
  // to hold: said so.
  const bool fromStart = textio::line_number(unit) == 1;
  std::string line;
  for (;;) {
    gErrorState.IOSTS = textio::read_line(unit, line);
    // A line refused whole names its file and line itself: nothing to add.
    if (gErrorState.IOSTS == textio::kErrLongRecord || gErrorState.IOSTS == textio::kErrNulByte) {
      INPERR("");
    }
    if (gErrorState.IOSTS == textio::kEndOfFile && fromStart) {
      INPERR("Error: the file " + textio::name_of(unit) + " is empty" +
             (count > 0 ? " (it holds only comment lines)" : ""));
    }
    if (gErrorState.IOSTS != textio::kOk) {
      INPERR("Comment Line Read from " + textio::name_of(unit));
    }
    if (line.empty() || line.front() != '#') break;
    ++count;
  }
  textio::backspace(unit);
}

void CheckTimeValue(double t, std::string_view name, std::string_view text, int line,
                    std::string_view file) {
  if (std::isfinite(t) && std::fabs(t) <= kLargestTime) return;
  // The fault lies in the value, not in a read, so a status left by an earlier read is cleared
  // before INPERR runs.
  gErrorState.IOSTS = textio::kOk;
  INPERR("Error: " + std::string(name) + " [" +
         (text.empty() ? std::string(RealToStr(t).stripped()) : std::string(text)) +
         "] must lie between -" + std::string(RealToStr(kLargestTime).stripped()) + " and " +
         std::string(RealToStr(kLargestTime).stripped()) + " seconds" + LineOfFile(line, file));
}

std::string LineOfFile(int line, std::string_view file) {
  if (line <= 0) return {};
  return " (line " + std::to_string(line) + " of file " + std::string(file) + ")";
}

std::string ReadFaultText(const std::vector<std::string>& names, std::string_view file, int line) {
  const textio::ReadFault& f = textio::last_read_fault();
  if (f.target == 0) return {};
  // A fault without a file name came from reading a string, so the place is taken from the
  // caller's arguments instead of from the fault.
  const bool internal = f.file.empty();
  const std::string inFile = internal ? std::string(file) : f.file;
  const int at = internal ? line : f.line;
  // Targets count from 1: with names NODE and GRAVX, target 2 gives "GRAVX" and target 3, beyond
  // the list, gives "value 3".
  const std::string value =
      static_cast<std::size_t>(f.target) <= names.size()
          ? names[static_cast<std::size_t>(f.target - 1)]
          : "value " + std::to_string(f.target);
  const std::string belongs =
      " where " + value + (f.expected.empty() ? "" : ", " + std::string(f.expected) + ",") +
      " belongs";
  const std::string theLine =
      at > 0 ? "line " + std::to_string(at) + (inFile.empty() ? "" : " of file " + inFile)
             : "the line";
  if (f.at_end) {
    // An internal read ran out of its one line; a read of a file, out of
    // the file.
    if (internal) return ": " + theLine + " ends" + belongs;
    return ": the file " + inFile + " ends" +
           (at > 0 ? " after line " + std::to_string(at) : std::string()) + belongs;
  }
  std::string text = ": " + theLine + " holds [" + f.word + "]" + belongs;
  if (!f.word.empty() && f.word.front() == '#') {
    text += " (a comment line, \"#\" in column 1, may stand only before a data set or before "
            "the first line of a list)";
  }
  return text;
}

namespace {

[[noreturn]] void OutOfRange(const std::string& value, std::string_view name,
                             const ValueRange& range, int line, std::string_view file) {
  gErrorState.IOSTS = textio::kOk;
  INPERR("Error: " + std::string(name) + " [" + value + "] must be " + std::string(range.text) +
         LineOfFile(line, file));
}

}  // namespace

void RequireInRange(double value, std::string_view name, const ValueRange& range, int line,
                    std::string_view file, std::string_view text) {
  // NaN fails the comparisons in Holds and is therefore refused like a number outside the range.
  if (range.Holds(value)) return;
  OutOfRange(text.empty() ? std::string(RealToStr(value).stripped()) : std::string(text), name,
             range, line, file);
}

void RequireInRange(int value, std::string_view name, const ValueRange& range, int line,
                    std::string_view file, std::string_view text) {
  if (range.Holds(value)) return;
  OutOfRange(text.empty() ? std::to_string(value) : std::string(text), name, range, line, file);
}

void RequireReadRange(double value, std::string_view name, const ValueRange& range, int target) {
  // Tested here first so that the line, file and text of the last read are looked up just for a
  // value about to be refused.
  if (range.Holds(value)) return;
  RequireInRange(value, name, range, textio::last_read_line(target), textio::last_read_file(),
                 textio::last_read_text(target));
}

void RequireReadRange(int value, std::string_view name, const ValueRange& range, int target) {
  if (range.Holds(value)) return;
  RequireInRange(value, name, range, textio::last_read_line(target), textio::last_read_file(),
                 textio::last_read_text(target));
}

void StepBack(int unit, int lines) {
  for (int i = 0; i < lines; ++i) textio::backspace(unit);
}

void SPLITW(const FixedText<80>& text, int nmax, arrays::Array1<FixedText<80>>& words,
            int& nwords) {
  constexpr int kLast = 80;
  // Blanking all nmax entries keeps words of an earlier call from showing beyond nwords.
  for (int i = 1; i <= nmax; ++i) words(i) = "";
  nwords = 0;
  int p = 1;
  while (nwords < nmax) {
    while (p <= kLast && text(p) == ' ') ++p;
    if (p > kLast) return;
    // The word runs to the first blank after column p, or to column 80.
    int end = p + 1;
    while (end < kLast && text(end) != ' ') ++end;
    if (end > kLast) end = kLast;
    ++nwords;
    // The columns p to end are copied, the closing blank included: "AB CD" has p = 1 and end = 3
    // for its first word and copies "AB ". A word that starts in column 80 has end cut back from
    // 81 to 80 and copies one character.
    words(nwords) = text.view().substr(p - 1, end - p + 1);
    if (end == kLast) return;
    p = end;
  }
}

void FILLR8(std::span<double> values, int n, double value) {
  for (int i = 0; i < n; ++i) values[i] = value;
}

FixedText<16> IntToStr(int n) { return FixedText<16>(textio::sformat("(I16)", n)); }

FixedText<16> IntToStrG(int n) { return FixedText<16>(textio::sformat("(I15, 1X)", n)); }

FixedText<16> RealToStr(double x) { return FixedText<16>(textio::sformat("(G15.7, 1X)", x)); }

std::string TimeText(double t) { return std::string(FormatTimeUnits(t).stripped()); }

// The ranges include their lower bound and exclude the upper, so at most one matches: 7200 gives
// "2.0000 HRS". A time below 60, negative times included, matches none and stays in seconds. The
// unit is chosen before rounding, so 59.99999 reads "60.0000 SEC".
FixedText<25> FormatTimeUnits(double t) {
  // Each unit's divisor is the lower bound of its range.  The two largest
  // bounds are 3.15576e10 and 3.15576e13 rounded to single precision.
  struct Unit {
    double from;
    double to;
    const char* word;
  };
  static constexpr Unit kUnits[] = {
      {60.0, 3600.0, "MIN"},
      {3600.0, 86400.0, "HRS"},
      {86400.0, 31557600.0, "DAYS"},
      {31557600.0, 31557599232.0, "YEARS"},
      {31557599232.0, 31557599363072.0, "K YEARS"},
      {31557599363072.0, std::numeric_limits<double>::infinity(), "Ma YEARS"},
  };
  double divisor = 1.0;
  const char* word = "SEC";
  for (const Unit& u : kUnits) {
    if (t >= u.from && t < u.to) {
      divisor = u.from;
      word = u.word;
    }
  }
  const std::string value = textio::sformat("(F15.4)", t / divisor);
  FixedText<25> text;
  text.assign(textio::sformat("(A, 1X, A)", textio::strip(value), word));
  return text;
}

FixedText<25> FormatTimeUnits() { return FormatTimeUnits(gRunParameters.TIME); }

// There is one stopwatch for the whole run, held in gRunParameters, so timings cannot be nested: a
// second call made inside a timed stretch stops the clock. The name matters only on the stopping
// call.
bool CpuStopwatch(std::string_view name) {
  RunParameters& rp = gRunParameters;
  gErrorState.LRESULT = false;
  if (!rp.StopwatchRunning) {
    rp.StopwatchStart = runtime::cpu_seconds();
    rp.StopwatchRunning = true;
  } else {
    rp.StopwatchEnd = runtime::cpu_seconds();
    const FixedText<25> elapsed = FormatTimeUnits(rp.StopwatchEnd - rp.StopwatchStart);
    textio::write_fmt(textio::kConsole, "(1X, 6X, A, 1X, A, 1X, A)",
                      std::string(textio::trim(name)) + " (", elapsed.stripped(), ")");
    rp.StopwatchRunning = false;
  }
  gErrorState.LRESULT = true;
  return true;
}
