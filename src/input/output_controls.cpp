// Data set 8: what the run prints and writes, and how often.
//   8A  listing print cycle and five listing switches;
//   8B  node result-file cycle and its column letters (also the Tecplot node
//       variables);
//   8C  element result-file cycle and its column codes;
//   8D  observation cycle and observation nodes (absent with an
//       observation-location file).
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_utils.h"
#include "input/property_sections.h"

namespace {

// Title of a node-file column letter; empty for "U" (its title is the
// species name) and for letters that are not columns.
std::string_view NodeColumnTitle(char c) {
  switch (c) {
    case 'N':
      return "NODE NUMBER";
    case 'X':
      return "X-COORDINATE";
    case 'Y':
      return "Y-COORDINATE";
    case 'Z':
      return "Z-COORDINATE";
    case 'P':
      return "PRESSURE/HEAD";
    case 'S':
      return "SATURATION";
    case 'R':
      return "DENSITY";
    case 'H':
      return "TOTAL HEAD";
    case 'V':
      return "NODAL VELOCITY";
    default:
      return {};
  }
}

struct ElementColumn {
  const char* code;
  const char* title;
};
constexpr std::array<ElementColumn, 7> kElementColumns = {{
    {"E ", "ELEMENT NUMBER"},
    {"X ", "X-COORDINATE OF CENTROID"},
    {"Y ", "Y-COORDINATE OF CENTROID"},
    {"Z ", "Z-COORDINATE OF CENTROID"},
    {"VX", "X-VELOCITY"},
    {"VY", "Y-VELOCITY"},
    {"VZ", "Z-VELOCITY"},
}};

bool TwoD() { return std::abs(gRunParameters.MSHTYP) == 2; }

void WriteCycle(std::string_view title, int cycle) {
  textio::write_fmt(ListUnit(),
                    R"f((/, /, 11X, A, /, 11X, "---------", /, /, 11X, I6, 5X, )f"
                    R"f("PRINTED OUTPUT CYCLE (IN TIME STEPS)", /))f",
                    title, cycle);
}

// ------------------------------------------------------------- data set 8A ---

void ReadListingControls() {
  RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  StartDataSet(" 8A", inp);
  std::array<FixedText<1>, 5> sw;
  CheckRead(textio::read_list(inp, rp.NPRCYC, sw[0], sw[1], sw[2], sw[3], sw[4]),
            "Error specifying output controls and options",
            {"NPRCYC", "CNODAL", "CELMNT", "CINCID", "CVEL", "CBUDG"});
  // The listing pages are due every NPRCYC steps.  Each value is named as
  // written, with its line.
  RequireInputRange(rp.NPRCYC, "NPRCYC", kOneOrMore, 1);
  const std::array<const char*, 5> names = {"CNODAL", "CELMNT", "CINCID", "CVEL", "CBUDG"};
  const std::array<int*, 5> targets = {&rp.CNODAL, &rp.CELMNT, &rp.CINCID, &rp.CVEL, &rp.CBUDG};
  for (std::size_t i = 0; i < sw.size(); ++i) {
    if (sw[i] == "Y") {
      *targets[i] = 1;
    } else if (sw[i] == "N") {
      *targets[i] = 0;
    } else {
      const int target = static_cast<int>(i) + 2;
      InputError("Error: " + std::string(names[i]) + " [" + textio::last_read_text(target) +
                 "] must be \"Y\" or \"N\"" +
                 LineOfFile(textio::last_read_line(target), InputName()));
    }
  }

  const int lst = ListUnit();
  textio::write_fmt(lst,
                    R"f((/, /, /, /, 11X, "O U T P U T   C O N T R O L S   A N D   ", )f"
                    R"f("O P T I O N S", /, /, 11X, ".lst FILE", /, 11X, "---------", /, /, )f"
                    R"f(11X, I6, 5X, "PRINTED OUTPUT CYCLE (IN TIME STEPS)"))f",
                    rp.NPRCYC);
  if (rp.CNODAL == 1) {
    textio::write_fmt(lst,
                      R"f((/, 11X, "- PRINT NODE COORDINATES, THICKNESSES AND", " POROSITIES"))f");
  } else {
    textio::write_fmt(lst, R"f((/, 11X, "- CANCEL PRINT OF NODE COORDINATES, THICKNESSES AND", )f"
                           R"f(" POROSITIES"))f");
  }
  if (rp.CELMNT == 1) {
    textio::write_fmt(lst, R"f((11X, "- PRINT ELEMENT PERMEABILITIES AND DISPERSIVITIES"))f");
  } else {
    textio::write_fmt(lst, R"f((11X, "- CANCEL PRINT OF ELEMENT PERMEABILITIES AND ", )f"
                           R"f("DISPERSIVITIES"))f");
  }
  if (rp.CINCID == 1) {
    textio::write_fmt(lst, R"f((11X, "- PRINT NODE INCIDENCES IN EACH ELEMENT"))f");
  } else {
    textio::write_fmt(lst, R"f((11X, "- CANCEL PRINT OF NODE INCIDENCES IN EACH ELEMENT"))f");
  }
  if (rp.CVEL == 1) {
    textio::write_fmt(lst, R"f((/, 11X, "- CALCULATE AND PRINT VELOCITIES AT ELEMENT ", )f"
                           R"f("CENTROIDS ON EACH TIME STEP WITH OUTPUT"))f");
  } else {
    textio::write_fmt(lst, R"f((/, 11X, "- CANCEL PRINT OF VELOCITIES"))f");
  }
  if (rp.CBUDG == 1) {
    textio::write_fmt(lst,
                      R"f((/, 11X, "- CALCULATE AND PRINT FLUID AND ", A6, " BUDGETS ", )f"
                      R"f("ON EACH TIME STEP WITH OUTPUT"))f",
                      rp.ME == +1 ? "ENERGY" : "SOLUTE");
  } else {
    textio::write_fmt(lst, R"f((/, 11X, "- CANCEL PRINT OF BUDGETS"))f");
  }
}

// ------------------------------------------------------------- data set 8B ---

// Reads the column letters that follow NCOLPR on its line, up to the closing
// "-", into K5COL with their titles, and sets the Tecplot switches.
void ReadNodeColumnList(const std::string& line) {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const int slots = rp.NColumnSlots;
  const std::string_view readError = "Error specifying nodal output elements";

  textio::ListRead r = textio::ListRead::from_text(line);
  int cycle = 0;
  r >> cycle;
  int g = 0;
  for (int l = 1; l <= slots; ++l) {
    FixedText<1> keyword;
    r >> keyword;
    // The list must end with "-" on the line of NCOLPR.
    if (r.status() != textio::kOk || r.slashed()) {
      gErrorState.IOSTS = r.status();
      INPERR(readError);
    }
    const char c = keyword(1);
    if (c == '-') {
      rp.NodeColumnCount = g;
      return;
    }
    const int columns = c == 'U' ? rp.NSPEC : 1;
    if (g + columns > slots) {
      InputError("Error: more nodal output columns than the " + MessageNumber(slots) +
                 " available");
    }
    ++g;
    ini.K5COL(g) = keyword;
    if (c == 'U') {
      ini.NODHDR(g) = ini.SPCNAM(1).stripped();
      for (int k = 2; k <= rp.NSPEC; ++k) {
        ++g;
        ini.K5COL(g) = "U";
        ini.NODHDR(g) = ini.SPCNAM(k).stripped();
      }
      rp.TecplotU = true;
    } else if (!NodeColumnTitle(c).empty()) {
      ini.NODHDR(g) = NodeColumnTitle(c);
    }
    switch (c) {
      case 'P':
        rp.TecplotPressure = true;
        break;
      case 'S':
        if (rp.KUNSAT == 1) {
          rp.TecplotSaturation = true;
        } else {
          --g;  // saturated flow: no saturation column
        }
        break;
      case 'R':
        rp.TecplotDensity = true;
        break;
      case 'H':
        rp.TecplotHead = true;
        break;
      case 'V':
        rp.TecplotVelocity = true;
        rp.NodalVelocityWanted = true;
        break;
      default:
        break;
    }
  }
  rp.NodeColumnCount = slots;
}

// Resolves the node-file column letters into NODCOL codes: the position of
// the letter in N, X, Y, Z, P, NSPEC times U, S, R, H, V.  Successive "U"
// columns take successive species.
void ResolveNodeColumns() {
  const RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  std::vector<std::string> valid = {"N", "X", "Y", "Z", "P"};
  for (int k = 1; k <= rp.NSPEC; ++k) valid.emplace_back("U");
  for (const char* letter : {"S", "R", "H", "V"}) valid.emplace_back(letter);

  int speciesColumns = 0;
  for (int m = 1; m <= rp.NodeColumnCount; ++m) {
    const std::string letter(ini.K5COL(m).view());
    int i = 0;
    for (std::size_t p = 0; p < valid.size(); ++p) {
      if (valid[p] == letter) {
        i = static_cast<int>(p) + 1;
        break;
      }
    }
    if (i == 0) InputError("Error K5COL(" + MessageNumber(m) + "-- UNRECOGNIZED VALUE");
    if (i == 1 && m != 1) InputError("Error NODE NUMBER CAN ONLY APPEAR IN COLUMN 1");
    if (i == 4 && TwoD()) InputError("Error CANNOT PRINT \"Z\" FOR A 2-D PROBLEM");
    ini.NODCOL(m) = i;
    if (letter == "U") {
      // The matched "U" is used up, so the next "U" column takes the next species.
      ++speciesColumns;
      valid[static_cast<std::size_t>(i - 1)] =
          speciesColumns < 10 ? std::string(1, static_cast<char>('0' + speciesColumns)) : "*";
    }
  }
}

// Reads the output cycle of a result file (the first value of data set 8B or
// 8C), hands it to the Tecplot file when that is listed, and returns the
// whole line, which holds the column list.
std::string ReadCycleLine(std::string_view code, int& cycle, std::string_view cycleName,
                          FileSlot tecplotFile, int& tecplotCycle, std::string_view cycleError,
                          std::string_view listError) {
  const int inp = InputUnit();
  StartDataSet(code, inp);
  CheckRead(textio::read_list(inp, cycle), cycleError);
  // 0 writes no file on a cycle; a negative cycle is refused, so that no
  // writer divides by it.
  RequireInputRange(cycle, cycleName, kZeroOrMore, 1);
  if (Listed(tecplotFile)) tecplotCycle = cycle;
  std::string line;
  textio::backspace(inp);
  CheckRead(textio::read_line(inp, line), listError);
  return line;
}

void ReadNodeFileControls() {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const std::string line = ReadCycleLine(" 8B", rp.NCOLPR, "NCOLPR", iTPN, rp.TecplotNodeCycle,
                                         "Error specifying nodal output file controls (NCOLPR)",
                                         "Error specifying nodal output elements");
  ini.NODHDR.fill(FixedText<15>());
  rp.TecplotPressure = rp.TecplotU = rp.TecplotSaturation = false;
  rp.TecplotDensity = rp.TecplotHead = rp.TecplotVelocity = false;
  rp.NodalVelocityWanted = false;
  ReadNodeColumnList(line);

  if (Listed(iNOD)) WriteCycle(".nod FILE", rp.NCOLPR);
  if (Listed(iTPN)) WriteCycle("TECPLOT NODAL DATA OUTPUT FILE", rp.TecplotNodeCycle);

  ResolveNodeColumns();
  for (int m = 1; m <= rp.NodeColumnCount; ++m) {
    textio::write_fmt(ListUnit(), R"f((11X, "COLUMN ", I1, ":", 2X, A))f", m, ini.NODHDR(m));
  }
  // Density, total head and velocity are Tecplot-only columns at the end of
  // the list.
  for (bool tecplotOnly : {rp.TecplotDensity, rp.TecplotHead, rp.TecplotVelocity}) {
    if (tecplotOnly) --rp.NodeColumnCount;
  }
}

// ------------------------------------------------------------- data set 8C ---

void ReadElementFileControls() {
  RunParameters& rp = gRunParameters;
  InitialStorage& ini = gInitialStorage;
  const std::string line = ReadCycleLine(" 8C", rp.LCOLPR, "LCOLPR", iTPE, rp.TecplotElemCycle,
                                         "Error specifying element output file controls (LCOLPR)",
                                         "Error specifying element output elements");
  textio::ListRead r = textio::ListRead::from_text(line);
  int cycle = 0;
  r >> cycle;
  const int slots = rp.NColumnSlots;
  rp.ElemColumnCount = slots;
  for (int l = 1; l <= slots; ++l) {
    r >> ini.K6COL(l);
    if (r.status() != textio::kOk || r.slashed()) {
      gErrorState.IOSTS = r.status();
      INPERR("Error specifying element output elements");
    }
    if (ini.K6COL(l).view() == "- ") {
      rp.ElemColumnCount = l - 1;
      break;
    }
  }

  if (Listed(iELE)) WriteCycle(".ele FILE", rp.LCOLPR);
  if (Listed(iTPE)) WriteCycle("TECPLOT ELEMENT DATA OUTPUT FILE", rp.TecplotElemCycle);

  for (int m = 1; m <= rp.ElemColumnCount; ++m) {
    int i = 0;
    for (std::size_t p = 0; p < kElementColumns.size(); ++p) {
      if (ini.K6COL(m).view() == kElementColumns[p].code) i = static_cast<int>(p) + 1;
    }
    if (i == 0) InputError("Error K6COL(" + MessageNumber(m) + "-- UNRECOGNIZED VALUE");
    if (i == 1 && m != 1) InputError("Error ELEMENT NUMBER CAN ONLY APPEAR IN COLUMN 1");
    if (i == 4 && TwoD()) InputError("Error CANNOT PRINT \"Z\" FOR A 2-D");
    if (i == 7 && TwoD()) InputError("Error CANNOT PRINT \"VZ\" FOR A 2-D PROBLEM");
    ini.ELECOL(m) = i;
  }
  for (int m = 1; m <= rp.ElemColumnCount; ++m) {
    textio::write_fmt(
        ListUnit(), R"f((11X, "COLUMN ", I1, ":", 2X, A))f", m,
        textio::pad(kElementColumns[static_cast<std::size_t>(ini.ELECOL(m) - 1)].title, 25));
  }
}

// ------------------------------------------------------------- data set 8D ---

void ReadObservationNodes() {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& p = gPrimaryStorage;
  rp.NOBCYC = rp.MAXSTP + 1;  // no observation step
  if (rp.NOBS <= 1) return;

  const int inp = InputUnit();
  StartDataSet(" 8D", inp);
  {
    textio::ListRead r(inp);
    r >> rp.NOBCYC >> p.OBSNOD.span();
    CheckRead(r.finish(), "Error specifying observation point output elements", {"NOBCYC"});
  }

  const int lst = ListUnit();
  WriteCycle(".obs FILE", rp.NOBCYC);
  textio::write_fmt(lst, R"f((/, /, /, /, 11X, "O B S E R V A T I O N   N O D E S"))f");
  textio::write_fmt(lst,
                    R"f((/, /, 11X, "OBSERVATIONS WILL BE MADE EVERY ", I5, " TIME STEPS,", /, )f"
                    R"f(11X, "AS WELL AS ON THE FIRST AND LAST TIME STEP,", /, 11X, )f"
                    R"f("FOR A TOTAL OF ", I5, " TIME STEPS."))f",
                    rp.NOBCYC, gOBS.NTOBS);
  textio::write_fmt(lst, R"f((/, /, 11X, "**** NODES AT WHICH OBSERVATIONS WILL BE MADE", )f"
                         R"f(" ****", /, /))f");
  textio::write_fmt(lst, "(11X, 10(1X, I9))", p.OBSNOD.span().first(p.OBSNOD.size() - 1));

  // Observations are due every NOBCYC steps.  The observation output
  // addresses the nodes' values: every node must lie in 1..NN, and the list
  // ends with one 0.  Each value is named as written, with its line.
  RequireInputRange(rp.NOBCYC, "NOBCYC", kOneOrMore, 1);
  const auto at = [](int target) {
    return LineOfFile(textio::last_read_line(target), InputName());
  };
  for (int i = 1; i < rp.NOBS; ++i) {
    if (p.OBSNOD(i) < 1 || p.OBSNOD(i) > rp.NN) {
      InputError("Error in observation node list: observation node " + std::to_string(i) + " [" +
                 textio::last_read_text(i + 1) + "] is outside 1 to NN [" +
                 std::to_string(rp.NN) + "]" + at(i + 1));
    }
  }
  if (p.OBSNOD(rp.NOBS) != 0) {
    InputError("Error in observation node list: the value after the NOBS [" +
               std::to_string(rp.NOBS - 1) + "] nodes is [" +
               textio::last_read_text(rp.NOBS + 1) + "], where the list must end with 0" +
               at(rp.NOBS + 1));
  }
}

}  // namespace

void ReadOutputControls() {
  ReadListingControls();
  ReadNodeFileControls();
  ReadElementFileControls();
  if (!Listed(iSOB)) ReadObservationNodes();
}
