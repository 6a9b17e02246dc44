#include "input/specified_values.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "input/list_input.h"

using listinput::kTimeVariationNote;
using listinput::Num;

namespace {

const listinput::ListName kDataSet19{"specified pressure data", 19, "node P U(1) ... U(NSPEC)"};
const listinput::ListName kDataSet20{"specified concentration/temperature data", 20,
                                             "node value (k node value with several species)"};

constexpr std::string_view kPressureLine = "(7X, I9, 6X, E20.13, 6X, E20.13)";
constexpr std::string_view kPressureNextLine = "(22X, E20.13, 6X, E20.13)";
constexpr std::string_view kUValueLine = "(11X, I9, 6X, E20.13)";

// Column head of the specified-pressure table by the transport kind ME.
void WritePressureHead(int lst) {
  textio::write_fmt(lst,
                    R"L((/, /, 11X, "**** NODES AT WHICH PRESSURES ARE", " SPECIFIED ****", /))L");
  switch (gRunParameters.ME) {
    case -1:
      textio::write_fmt(
          lst,
          R"L((11X, "     (AS WELL AS SOLUTE CONCENTRATION OF ANY", /, 16X, " FLUID INFLOW WHICH MAY OCCUR AT THE POINT", /, 16X, " OF SPECIFIED PRESSURE)", /, /, 55X, "SPECIES [", I3, "]", /, 57X, A, /, 12X, "NODE", 18X, "PRESSURE", 13X, "CONCENTRATION", /, /))L",
          1, listinput::SpeciesName(1));
      break;
    case 0:
      textio::write_fmt(
          lst,
          R"L((11X, "     (AS WELL AS SOLUTE CONCENTRATION OF ANY", /, 16X, " FLUID INFLOW WHICH MAY OCCUR AT THE POINT", /, 16X, " OF SPECIFIED PRESSURE)", /, /, 55X, "SPECIES [", I3, "]", /, 12X, "NODE", 18X, "PRESSURE", 15X, A, /, /))L",
          1, listinput::SpeciesName(1));
      break;
    default:
      textio::write_fmt(
          lst,
          R"L((11X, "     (AS WELL AS TEMPERATURE {DEGREES CELSIUS} OF ANY", /, 16X, " FLUID INFLOW WHICH MAY OCCUR AT THE POINT", /, 16X, " OF SPECIFIED PRESSURE)", /, /, 12X, "NODE", 18X, "PRESSURE", 13X, "  TEMPERATURE", /, /))L");
      break;
  }
}

// The note on time-dependent specified pressures, by ME.
void WritePressureTimeNote(int lst) {
  switch (gRunParameters.ME) {
    case -1:
      textio::write_fmt(
          lst,
          R"L((/, /, 12X, "TIME-DEPENDENT SPECIFIED PRESSURE", /, 12X, "OR INFLOW ", "CONCENTRATION INDICATED", /, 12X, "BY NEGATIVE NODE NUMBER"))L");
      break;
    case 0:
      textio::write_fmt(
          lst,
          R"L((/, /, 12X, "TIME-DEPENDENT SPECIFIED PRESSURE", /, 12X, "OR INFLOW ", "CONCENTRATION AND TEMPERATURE INDICATED", /, 12X, "BY NEGATIVE ", "NODE NUMBER"))L");
      break;
    default:
      textio::write_fmt(
          lst,
          R"L((/, /, 11X, "TIME-DEPENDENT SPECIFIED PRESSURE", /, 12X, "OR INFLOW ", "TEMPERATURE INDICATED", /, 12X, "BY NEGATIVE NODE NUMBER"))L");
      break;
  }
}

// Inflow values of species 2 to NSPEC of every specified-pressure record.
void WriteOtherSpeciesPressureInflow(int lst, int records) {
  const int nspec = gRunParameters.NSPEC;
  const std::vector<std::string> names = listinput::OtherSpeciesNames();
  textio::write_fmt(
      lst,
      R"L((/, 11X, "A D D I T I O N A L  ", "F L U I D   U  D A T A", /, 11X, "FOR SPECIFIED PRESSURE NODES", /, 11X, "SPECIES  2 TO", I3, /, 12X, "NODE", 13X, A10, 16X, A10, 100(/, 29X, A10, 16X, A10)))L",
      nspec, std::span<const std::string>(names));
  for (int i = 1; i <= records; ++i) {
    const SpecifiedPressureNode& r = gPrimaryStorage.PBCNodes(i);
    listinput::WriteValuePairs(lst, kPressureLine, kPressureNextLine, r.node,
                               r.UBC.span().subspan(1));
  }
}

[[noreturn]] void PressureCountError(int read, int expected) {
  InputError("RDSPBC: Error the number of specified pressure nodes read in Data Set 19 [" +
             Num(read) + "] does not equal the number specified, NPBC [" + Num(expected) + "]");
}

// Head of the table of the specified-U nodes of species k.
void WriteUHead(int lst, bool energy, int k) {
  if (energy) {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, 11X, "**** NODES AT WHICH TEMPERATURES ARE ", "SPECIFIED TO BE INDEPENDENT OF LOCAL FLOWS AND FLUID SOURCES", " ****", /, 19X, "S P E C I E S [", I3, "]", /, 24X, A, /, /, 12X, "NODE", 15X, "TEMPERATURE", /, /))L",
        k, listinput::SpeciesName(k));
  } else {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, 11X, "**** NODES AT WHICH SOLUTE CONCENTRATIONS ARE ", "SPECIFIED TO BE INDEPENDENT OF LOCAL FLOWS AND FLUID SOURCES", " ****", /, 19X, "S P E C I E S [", I3, "]", /, 24X, A, /, /, 12X, "NODE", 13X, "CONCENTRATION", /, /))L",
        k, listinput::SpeciesName(k));
  }
}

void WriteUTimeNote(int lst, bool energy) {
  if (energy) {
    textio::write_fmt(
        lst,
        R"L((/, /, 11X, "TIME-DEPENDENT SPECIFIED TEMPERATURE", /, 12X, "IS ", "INDICATED BY NEGATIVE NODE NUMBER"))L");
  } else {
    textio::write_fmt(
        lst,
        R"L((/, /, 12X, "TIME-DEPENDENT SPECIFIED CONCENTRATION", /, 12X, "IS ", "INDICATED BY NEGATIVE NODE NUMBER"))L");
  }
}

// One line of a species' specified-U table: the number and the value, the
// number alone when it is negative, nothing for an empty record.
void WriteURecord(int lst, const SpecifiedUNode& r) {
  if (r.node > 0) {
    textio::write_fmt(lst, kUValueLine, r.node, r.value);
  } else if (r.node < 0) {
    textio::write_fmt(lst, kUValueLine, r.node);
  }
}

// The counts of data set 20 (count[k] lines read for species k) differ from
// those of data sets 3A and 3B: the species tables, with one species the
// time-dependence note, the total table and the end of the run.
[[noreturn]] void UCountError(const std::vector<int>& count, int KUBCTV) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int lst = ListUnit();
  int total = 0;
  int expected = 0;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    total += count[k];
    expected += ini.NUBCK(k);
    if (count[k] == ini.NUBCK(k)) continue;
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, 11X, "S P E C I E S [", I3, "]", /, 11X, "ACTUAL NUMBER OF SPECIFIED", 1X, A, 1X, "NODES READ, ", I9, ",", /, 11X, "IS NOT EQUAL TO NUMBER SPECIFIED IN INPUT, ", I9))L",
        k, listinput::SpeciesName(k), count[k], ini.NUBCK(k));
  }
  if (rp.NSPEC == 1 && KUBCTV == -1) WriteUTimeNote(lst, rp.KENRGY == 1);
  switch (rp.ME) {
    case -1:
      textio::write_fmt(
          lst,
          R"L((/, /, /, /, 11X, "ACTUAL NUMBER OF SPECIFIED CONCENTRATION NODES", " READ, ", I9, ",", /, 11X, "IS NOT EQUAL TO NUMBER SPECIFIED IN", " INPUT, ", I9))L",
          total, expected);
      break;
    case 0:
      textio::write_fmt(
          lst,
          R"L((/, /, /, /, 11X, "ACTUAL NUMBER OF SPECIFIED CONCENTRATION AND", " ENERGY NODES READ, ", I9, ",", /, 11X, "IS NOT EQUAL TO NUMBER", " SPECIFIED IN INPUT, ", I9))L",
          total, expected);
      break;
    default:
      textio::write_fmt(
          lst,
          R"L((/, /, /, /, 11X, "ACTUAL NUMBER OF SPECIFIED TEMPERATURE NODES", " READ, ", I9, ", IS NOT EQUAL TO NUMBER SPECIFIED IN", " INPUT, ", I9))L",
          total, expected);
      break;
  }
  textio::write_fmt(
      lst,
      R"L((/, /, /, /, 11X, "PLEASE CORRECT DATA AND RERUN.", /, /, /, /, /, /, /, /, 22X, "S I M U L A T I O N   H A L T E D", /, 22X, "_________________________________"))L");
  InputError("BND1SPE: Actual specified concentration/temperature nodes does not equal NUBC [" +
             Num(expected) + "]");
}

// The number of values after the node number on a line of text (a null
// value counts; an unquoted slash ends the line).
int ValuesAfterNode(std::string_view text) {
  textio::ListRead r = textio::ListRead::from_text(text);
  int node = 0;
  r >> node;
  int count = 0;
  for (;;) {
    std::string value;
    r >> value;
    if (r.status() != textio::kOk || r.slashed()) return count;
    ++count;
  }
}

// A sea-boundary line that holds some values but not the whole layout: which
// values were meant is not known.
[[noreturn]] void PartialSeaLine(int line, int node, int given) {
  const int nspec = gRunParameters.NSPEC;
  InputError("Error: line [" + Num(line) + "] of Data Set 19 gives the sea-boundary node [" +
             Num(node) + "] with " + Num(given) + " value(s): such a line holds the node number "
             "alone, or the node number, the pressure and the " + Num(nspec) +
             " inflow value(s) of the species like the other lines");
}

// Sea-boundary nodes of a model with heat whose lines give no inflow
// temperature: the sea update sets their pressure and their water every
// step, but the temperature of the water that enters there is the line's.
[[noreturn]] void SeaNodesWithoutTemperature(const std::string& nodes) {
  const RunParameters& rp = gRunParameters;
  InputError("Error: sea-boundary node(s) " + nodes + " of Data Set 19 give no inflow "
             "temperature: with heat transport write each such line in full (the negative "
             "node number, a pressure and the inflow values of every species); the value of "
             "species " + Num(rp.KENRGY) + " (" + listinput::SpeciesName(rp.KENRGY) +
             ") is the temperature of the water entering there, while the sea update sets the "
             "pressure and the other values every step");
}

// The sea boundary gives its nodes under the sea the hydrostatic pressure
// of a fixed gravity, 9.8 m/s2 along -y, whatever data set 13 gives: where
// the two differ the sea side of the model is not at rest with the water
// inside, and a warning (console and listing) says by how much.
void WarnSeaGravity() {
  const RunParameters& rp = gRunParameters;
  const double sea = static_cast<double>(9.8f);
  const double g = std::sqrt(rp.GRAVX * rp.GRAVX + rp.GRAVY * rp.GRAVY + rp.GRAVZ * rp.GRAVZ);
  if (rp.GRAVX == 0.0 && rp.GRAVZ == 0.0 && std::fabs(-rp.GRAVY - sea) <= 1.0e-6 * sea) return;
  const auto text = [](double x) { return std::string(RealToStr(x).stripped()); };
  std::string given = text(rp.GRAVX) + ", " + text(rp.GRAVY);
  if (std::abs(rp.MSHTYP) == 3) given += ", " + text(rp.GRAVZ);
  std::string by;
  if (rp.GRAVX == 0.0 && rp.GRAVZ == 0.0 && rp.GRAVY < 0.0) {
    const double percent = 100.0 * (sea - g) / g;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.2f %%", std::fabs(percent));
    by = ": the sea's pressure is " + std::string(figure) + (percent < 0.0 ? " below" : " above") +
         " the hydrostatic pressure of the model's gravity at every depth";
  } else {
    by = ": the sea's pressure does not follow the model's gravity, which is not along -y";
  }
  const std::string warning =
      "WARNING: the sea boundary (the negative nodes of data set 19) gives the nodes under the sea "
      "the hydrostatic pressure of a gravity of 9.8 m/s2 along -y, with a sea-water density of "
      "1000 + 714.3 C kg/m3 (C of ET.INP), whatever data set 13 gives; data set 13 gives (" +
      given + ")" + by + ". Give data set 13 the gravity 0.0 -9.8 (the elevation along y) for "
      "the two to agree";
  WriteWarning(warning);
}

}  // namespace

void RDSPBC(arrays::Array1<int>&, arrays::Array1<double>&, arrays::Array2<int>& UBNODE,
            arrays::Array2<double>& UBVAL, int& KPBCTV, int& KUBCTV) {
  const RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int nspec = rp.NSPEC;
  const int npbc = rp.NPBC;

  // Errors of this data set are reported under its own number.
  gErrorState.DSCODE = " 19";
  KPBCTV = 1;
  KUBCTV = 1;
  textio::write_fmt(lst, R"L(("1", /, /, /, /, 11X, "B O U N D A R Y   C O N D I T I O N S"))L");

  if (npbc != 0) {
    WritePressureHead(lst);
    listinput::SkipComments(inp, kDataSet19, 1);
    std::vector<double> inflow(static_cast<std::size_t>(nspec));
    int records = 0;
    std::string withoutTemperature;  // sea-boundary nodes of a heat model given alone
    for (int line = 1;; ++line) {
      int node = listinput::NextListNode(inp, kDataSet19, line, records, npbc,
                                         [&](int n) { PressureCountError(n, npbc); });
      if (node == 0) break;
      SpecifiedPressureNode& r = gPrimaryStorage.PBCNodes(++records);
      double pbc = 0.0;
      std::fill(inflow.begin(), inflow.end(), 0.0);
      if (node < 0) {
        // A sea-boundary node: its number alone, or the whole line, whose
        // inflow temperature (with heat) is kept; the sea update sets the
        // pressure and the water.  A line is read on its own, as a short
        // one would take the values of the next.
        KPBCTV = -1;
        std::string text;
        textio::backspace(inp);
        gErrorState.IOSTS = textio::read_line(inp, text);
        if (gErrorState.IOSTS != textio::kOk) listinput::UnreadableLine(kDataSet19, line);
        const int given = ValuesAfterNode(text);
        if (given == 0) {
          r.node = node;
          if (rp.KENRGY > 0) {
            withoutTemperature += (withoutTemperature.empty() ? "" : ", ") + Num(-node);
          }
          textio::write_fmt(lst, kPressureLine, node);
          continue;
        }
        if (given < 1 + nspec) PartialSeaLine(line, node, given);
        gErrorState.IOSTS = textio::read_list_text(text, node, pbc, std::span<double>(inflow));
        if (gErrorState.IOSTS != textio::kOk) listinput::UnreadableLine(kDataSet19, line);
      } else {
        listinput::ReadLineAgain(inp, kDataSet19, line, node, pbc, std::span<double>(inflow));
      }
      const std::string where = "entering at specified-pressure node " + Num(std::abs(node));
      if (node > 0 || rp.ME == 1) {
        // (In a run of heat alone the temperature is the whole water.)
        RequireLineWater(inp, inflow, 3, where);
      } else if (rp.KENRGY >= 1) {
        // The sea update gives a sea-boundary node its water every step;
        // only the temperature of the line is taken.
        RequireLineSpeciesValues(inp, {&inflow[rp.KENRGY - 1], 1}, rp.KENRGY, 2 + rp.KENRGY,
                                 where);
      }
      r.node = node;
      r.PBC = pbc;
      for (int k = 1; k <= nspec; ++k) r.UBC(k) = inflow[k - 1];
      textio::write_fmt(lst, kPressureLine, node, pbc, inflow[0]);
    }
    if (records != npbc) PressureCountError(records, npbc);
    if (!withoutTemperature.empty()) SeaNodesWithoutTemperature(withoutTemperature);
    if (nspec >= 2) WriteOtherSpeciesPressureInflow(lst, records);
    if (KPBCTV == -1) {
      WritePressureTimeNote(lst);
      WarnSeaGravity();
    }
  }

  int declaredU = 0;
  for (int k = 1; k <= nspec; ++k) declaredU += gInitialStorage.NUBCK(k);
  if (declaredU != 0) {
    if (nspec == 1) {
      BND1SPE(UBNODE, UBVAL, KUBCTV);
    } else {
      BNDSPE(UBNODE, UBVAL, KUBCTV);
    }
  }
  if (KPBCTV == -1 || KUBCTV == -1) textio::write_fmt(lst, kTimeVariationNote);
}

void BND1SPE(arrays::Array2<int>&, arrays::Array2<double>&, int& KUBCTV) {
  const int inp = InputUnit();
  const int lst = ListUnit();
  const bool energy = gRunParameters.KENRGY == 1;
  arrays::Array1<SpecifiedUNode>& records = gPrimaryStorage.UBCNodes(1);
  const int expected = gInitialStorage.NUBCK(1);

  gErrorState.DSCODE = "BND";
  KUBCTV = 1;
  WriteUHead(lst, energy, 1);
  listinput::SkipComments(inp, kDataSet20, 1);
  std::vector<int> count(2, 0);
  for (int line = 1;; ++line) {
    int node = listinput::NextListNode(inp, kDataSet20, line, count[1], expected, [&](int n) {
      count[1] = n;
      UCountError(count, KUBCTV);
    });
    if (node == 0) break;
    SpecifiedUNode& r = records(++count[1]);
    if (node < 0) {
      r.node = node;
      KUBCTV = -1;
    } else {
      double value = 0.0;
      listinput::ReadLineAgain(inp, kDataSet20, line, node, value);
      // One species: the value is the node's whole water.
      RequireLineWater(inp, {&value, 1}, 2, "specified at node " + Num(node));
      r.node = node;
      r.value = value;
    }
    WriteURecord(lst, r);
  }
  if (count[1] != expected) UCountError(count, KUBCTV);
  if (KUBCTV == -1) WriteUTimeNote(lst, energy);
}

void BNDSPE(arrays::Array2<int>& UBNODE, arrays::Array2<double>&, int& KUBCTV) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int nspec = rp.NSPEC;

  gErrorState.DSCODE = "BND";
  KUBCTV = 1;
  listinput::SkipComments(inp, kDataSet20, 1);
  // Lines read per species; species k's node numbers go to UBNODE from
  // position NPBC + 1 of its column.
  std::vector<int> count(static_cast<std::size_t>(nspec) + 1, 0);
  for (int line = 1;; ++line) {
    int k = 0;
    listinput::ReadFirstValue(inp, k, kDataSet20, line);
    if (k > nspec) continue;
    if (k == 0) break;
    listinput::CheckSpecies(k, kDataSet20, line);
    int node = 0;
    listinput::ReadLineAgain(inp, kDataSet20, line, k, node);
    // A line beyond the species' declared count is refused before it is stored.
    if (count[k] + 1 > ini.NUBCK(k)) {
      ++count[k];
      UCountError(count, KUBCTV);
    }
    listinput::CheckNode(node, kDataSet20, line);
    ++count[k];
    UBNODE(rp.NPBC + count[k], k) = node;
    SpecifiedUNode& r = gPrimaryStorage.UBCNodes(k)(count[k]);
    if (node < 0) {
      r.node = node;
      KUBCTV = -1;
    } else {
      double value = 0.0;
      listinput::ReadLineAgain(inp, kDataSet20, line, k, node, value);
      RequireLineSpeciesValues(inp, {&value, 1}, k, 3, "specified at node " + Num(node));
      r.node = node;
      r.value = value;
    }
  }
  for (int k = 1; k <= nspec; ++k) {
    if (count[k] != ini.NUBCK(k)) UCountError(count, KUBCTV);
  }
  for (int k = 1; k <= nspec; ++k) {
    if (ini.NUBCK(k) == 0) continue;
    const bool energy = k == rp.KENRGY;
    WriteUHead(lst, energy, k);
    for (const SpecifiedUNode& r : gPrimaryStorage.UBCNodes(k)) WriteURecord(lst, r);
    if (KUBCTV == -1) WriteUTimeNote(lst, energy);
  }
}
