/*
 * Loads the element-to-node connectivity of the mesh from the main input into one flat array, and
 * later finds an element's input line again for messages. Reading checks node range and element
 * order as it goes, and echoes each element to the listing on request. It also leaves the
 * keyword's line number in the shared run parameters. The lookup starts from that number, so the
 * mesh must have been read first; with a value below 1 it returns 0.
 */
#include "input/incidence.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "input/input_utils.h"

namespace {

// A number in a message of this data set: right-aligned in 16 columns.
std::string Field(int n) { return std::string(IntToStr(n).trimmed()); }

// The message of a line c that cannot be read.
std::string LineError(std::string_view what, int c) {
  return "Error specifying " + std::string(what) + " - error on line [" + Field(c) +
         "] of Data Set 22";
}

}  // namespace

// NE, NPE and NN must already be set, and INCID must already have room for NE * NPE entries: the
// copy below does not resize it.
void RDINCI(arrays::Array1<int>& INCID) {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int ne = rp.NE;
  const int npe = rp.NPE;
  const bool print = rp.CINCID == 1;

  if (print) {
    textio::write_fmt(
        lst,
        R"L(("1", /, /, /, /, 11X, "M E S H   C O N N E C T I O N   D A T A", /, /, /, 11X, "**** NODAL INCIDENCES ****", /, /, /))L");
  } else {
    textio::write_fmt(
        lst,
        R"L(("1", /, /, /, /, 11X, "M E S H   C O N N E C T I O N   D A T A", /, /, 16X, "PRINTOUT OF NODAL INCIDENCES CANCELLED."))L");
  }

  es.DSCODE = " 22";
  int comments = 0;
  SKIPCM(inp, comments);
  FixedText<10> keyword;
  CheckRead(textio::read_list(inp, keyword), "Error specifying line 1");
  if (keyword.trimmed() != "INCIDENCE") {
    INPERR("DATASET 22 must begin with the word \"INCIDENCE\"");
  }
  rp.IncidenceKeywordLine = textio::line_number(inp) - 1;

  std::vector<int> corners(static_cast<std::size_t>(npe));
  for (int c = 1; c <= ne; ++c) {
    int L = 0;
    // Only the element number is taken at first, so a number above NE is reported before the
    // corners are parsed; the backspace then lets the whole line be read again.
    es.IOSTS = textio::read_list(inp, L);
    if (es.IOSTS != textio::kOk) INPERR(LineError("element number", c));
    // Each number is named as written, with its line.
    const auto at = [inp](int target) {
      return LineOfFile(textio::last_read_line(target), textio::name_of(inp));
    };
    if (L > ne) {
      INPERR("Error: Specified element number [" + textio::last_read_text(1) + "] exceeds NE [" +
             std::to_string(ne) + "]" + at(1));
    }
    textio::backspace(inp);
    es.IOSTS = textio::read_list(inp, L, std::span<int>(corners));
    if (es.IOSTS != textio::kOk) INPERR(LineError("incidence data", c));
    // The bandwidth, the matrix storage and the element routines index node
    // arrays by these numbers.
    for (int k = 1; k <= npe; ++k) {
      const int node = corners[static_cast<std::size_t>(k - 1)];
      if (node < 1 || node > rp.NN) {
        // The element number is value 1 of the line, so corner k is value k + 1.
        INPERR("Error: node number [" + textio::last_read_text(k + 1) + "] of element " +
               std::to_string(c) + " (corner " + std::to_string(k) + ") is outside 1 to NN [" +
               std::to_string(rp.NN) + "]" + at(k + 1));
      }
    }
    // With NPE 4, element 3 starts at offset 8 and fills positions 9 to 12.
    std::copy(corners.begin(), corners.end(), INCID.data() + static_cast<std::size_t>(c - 1) * npe);
    // The sign is ignored: -5 is accepted as element 5. Widening first keeps the absolute value
    // defined for the smallest int.
    if (std::abs(static_cast<long long>(L)) != c) {
      INPERR("Incidence data for element [" + textio::last_read_text(1) +
             "] is not in numerical order in the data set: element " + std::to_string(c) +
             " belongs here" + at(1));
    }
    if (print) {
      textio::write_fmt(
          lst,
          R"L((11X, "ELEMENT", I9, 5X, " NODES AT : ", 6X, "CORNERS ", 5("*"), 8I9, 1X, 5("*")))L",
          c, std::span<const int>(corners));
    }
  }
}

int IncidenceLineOf(int L) {
  const int after = gRunParameters.IncidenceKeywordLine;
  if (after < 1) return 0;
  std::ifstream file(InputName());
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    // Earlier data sets may also hold lines that start with L, so nothing up to the keyword is
    // compared.
    if (line <= after) continue;
    int element = 0;
    if (textio::read_list_text(text, element) == textio::kOk && element == L) return line;
  }
  return 0;
}
