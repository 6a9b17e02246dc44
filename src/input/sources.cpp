/*
 * Reads the two source lists of the main input into the caller's arrays and echoes them to the
 * listing. SOURCE runs first: it takes the fluid sources line by line, then hands over to SRC1SPE
 * with one species or to SRCSPE with several. The lists end at a zero, and the number of lines
 * read must equal the number declared earlier, else the run stops. Both readers move through the
 * same input unit, so the fluid list has to be consumed before the solute or energy list. The
 * settings and declared counts come from the global run parameters and initial storage, which must
 * be filled beforehand.
 */
#include "input/sources.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "input/list_input.h"

using listinput::kTimeVariationNote;
using listinput::Num;

namespace {

const listinput::ListName kDataSet17{"fluid source data", 17, "node Q [U(1) ... U(NSPEC)]"};
const listinput::ListName kDataSet18{"solute/energy source data", 18,
                                             "node rate (k node rate with several species)"};

// The two layouts share their columns: 11 + 10 + 13 = 34 characters stand before the first value
// here, which is the 34X of the continuation line. Change them together. With only a node number
// to write, output stops after the I10 field.
constexpr std::string_view kSourceLine = "(11X, I10, 13X, E14.7, 16X, E14.7)";
constexpr std::string_view kSourceNextLine = "(34X, E14.7, 16X, E14.7)";

// Head of the fluid source table by the transport kind ME.
void WriteFluidSourceHead(int lst) {
  const RunParameters& rp = gRunParameters;
  if (rp.ME == -1) {
    textio::write_fmt(
        lst,
        R"L(("1", /, /, /, /, 11X, "F L U I D   S O U R C E   D A T A", /, /, /, /, 11X, "**** NODES AT WHICH FLUID INFLOWS OR OUTFLOWS ARE ", "SPECIFIED ****", /, /, 11X, "NODE NUMBER", 10X, "FLUID INFLOW(+)/OUTFLOW(-)", 5X, "SOLUTE CONCENTRATION OF", /, 11X, "(MINUS INDICATES", 5X, "(FLUID MASS/SECOND)", 12X, "INFLOWING FLUID", /, 12X, "TIME-VARYING", 39X, "(MASS SOLUTE/MASS WATER)", /, 12X, "FLOW RATE OR", /, 12X, "CONCENTRATION)", /, /))L");
    return;
  }
  // An ME outside the three kinds ends the run here, before any fluid source line is read.
  if (rp.ME != 0 && rp.ME != 1) {
    InputError("Error: ME [" + std::string(IntToStr(rp.ME).trimmed()) + "] must be -1, 0, or 1");
  }
  // With ME 0 the column is headed by the name of species 1, since the main table shows only that
  // species; with ME 1 it is the temperature.
  const std::string title =
      rp.ME == 0 ? listinput::SpeciesName(1) : std::string("TEMPERATURE {DEGREES CELSIUS}");
  textio::write_fmt(
      lst,
      R"L(("1", /, /, /, /, 11X, "F L U I D   S O U R C E   D A T A", /, /, /, /, 11X, "**** NODES AT WHICH FLUID INFLOWS OR OUTFLOWS ARE ", "SPECIFIED ****", /, /, 11X, "NODE NUMBER", 10X, "FLUID INFLOW(+)/OUTFLOW(-)", 5X, A, /, 11X, "(MINUS INDICATES", 5X, "(FLUID MASS/SECOND)", 12X, "OF INFLOWING FLUID", /, 12X, "TIME-VARYING", /, 12X, "FLOW OR", /, 12X, "TEMPERATURE)", /, /))L",
      title);
}

// Count of data set 17 not the count of data set 3A: listing block, console
// line and the end of the run.
[[noreturn]] void FluidSourceCountError(int NIQP, int NSOPI) {
  // The listing and console lines must come before InputError, which ends the run.
  textio::write_fmt(
      ListUnit(),
      R"L((/, /, /, /, 11X, "THE NUMBER OF FLUID SOURCE NODES READ, ", I9, " IS NOT EQUAL TO THE NUMBER SPECIFIED, ", I9, /, /, /, /, 11X, "PLEASE CORRECT DATA AND RERUN", /, /, /, /, /, /, /, /, 22X, "S I M U L A T I O N   H A L T E D", /, 22X, "_________________________________"))L",
      NIQP, NSOPI);
  textio::write_list(textio::kConsole, "NIOP", NIQP, "NSOPI", NSOPI);
  InputError("SOURCE: Error the number of fluid sources, NIQP [" + Num(NIQP) +
             "], does not equal the number specified, NSOPI [" + Num(NSOPI) + "]");
}

// Inflow values of species 2 to NSPEC at the injection nodes.
void WriteOtherSpeciesInflow(int lst, const arrays::Array1<double>& QNODE,
                             const arrays::Array2<double>& UINFLW,
                             const arrays::Array1<int>& QSNODE, int NIQP) {
  const int nspec = gRunParameters.NSPEC;
  const std::vector<std::string> names = listinput::OtherSpeciesNames();
  // Names go two to a line: with NSPEC 4, species 2 and 3 stand on the first line and species 4 on
  // the next. The repeat count of 100 bounds the further lines.
  textio::write_fmt(
      lst,
      R"L((/, 11X, "A D D I T I O N A L  ", "F L U I D   S O U R C E   D A T A", /, 11X, "SPECIES  2 TO", I3, /, 11X, "      NODE", 13X, A10, 20X, A10, 100(/, 34X, A10, 20X, A10)))L",
      nspec, std::span<const std::string>(names));
  // Holds species 2 onward, so species k sits at index k - 2: with NSPEC 3, UINFLW(node, 2) goes
  // to values[0] and UINFLW(node, 3) to values[1]. Needs NSPEC of at least 2, which SOURCE checks
  // before the call.
  std::vector<double> values(static_cast<std::size_t>(nspec - 1));
  for (int i = 1; i <= NIQP; ++i) {
    const int node = QSNODE(i);
    // Time-varying entries are negative and cannot index QNODE; sinks and zero rates had no inflow
    // values read.
    if (node <= 0 || QNODE(node) <= 0.0) continue;
    for (int k = 2; k <= nspec; ++k) values[k - 2] = UINFLW(node, k);
    listinput::WriteValuePairs(lst, kSourceLine, kSourceNextLine, node, values);
  }
}

// Head of a solute or energy source table of species k.
void WriteSpeciesSourceHead(int lst, bool energy, int k) {
  const std::string name = listinput::SpeciesName(k);
  if (energy) {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, /, /, /, /, 11X, "E N E R G Y   S O U R C E   D A T A", /, 19X, "S P E C I E S [", I3, "]", /, 24X, A, /, /, 11X, "**** NODES AT WHICH SOURCES OR SINKS OF ", "ENERGY ARE SPECIFIED ****", /, /, 11X, "NODE NUMBER", 10X, "ENERGY SOURCE(+)/SINK(-)", /, 11X, "(MINUS INDICATES", 5X, "(ENERGY/SECOND)", /, 12X, "TIME-VARYING", /, 12X, "SOURCE OR SINK)", /, /))L",
        k, name);
  } else {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, /, /, /, /, 11X, "S O L U T E   S O U R C E   D A T A", /, 19X, "S P E C I E S [", I3, "]", /, 24X, A, /, /, 11X, "**** NODES AT WHICH SOURCES OR SINKS OF SOLUTE ", "MASS ARE SPECIFIED ****", /, /, 11X, "NODE NUMBER", 10X, "SOLUTE SOURCE(+)/SINK(-)", /, 11X, "(MINUS INDICATES", 5X, "(SOLUTE MASS/SECOND)", /, 12X, "TIME-VARYING", /, 12X, "SOURCE OR SINK)", /, /))L",
        k, name);
  }
}

// Count of data set 18 for species k not its count of data sets 3A and 3B:
// the count table and the end of the run with `message`.
[[noreturn]] void SpeciesSourceCountError(bool energy, int k, int count,
                                          const std::string& message) {
  const std::string name = listinput::SpeciesName(k);
  const int expected = gInitialStorage.NSOUK(k);
  const int lst = ListUnit();
  if (energy) {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, 11X, "THE NUMBER OF ENERGY SOURCE NODES READ, ", I9, /, 11X, "IS NOT EQUAL TO THE NUMBER SPECIFIED,   ", I9, /, 11X, "S P E C I E S [", I3, "]", /, 16X, A, /, /, /, /, 11X, "PLEASE CORRECT DATA AND RERUN", /, /, /, /, /, /, /, /, 22X, "S I M U L A T I O N   H A L T E D", /, 22X, "_________________________________"))L",
        count, expected, k, name);
  } else {
    textio::write_fmt(
        lst,
        R"L((/, /, /, /, 11X, "THE NUMBER OF SOLUTE SOURCE NODES READ, ", I9, /, 11X, "IS NOT EQUAL TO THE NUMBER SPECIFIED,   ", I9, /, 11X, "S P E C I E S [", I3, "]", /, 16X, A, /, /, /, /, 11X, "PLEASE CORRECT DATA AND RERUN", /, /, /, /, /, /, /, /, 22X, "S I M U L A T I O N   H A L T E D", /, 22X, "_________________________________"))L",
        count, expected, k, name);
  }
  InputError(message);
}

// With one species, ME alone tells whether the source is energy or solute; SRCSPE's counterpart
// compares the species number with KENRGY instead.
[[noreturn]] void Src1CountError(int NIQU) {
  const bool energy = gRunParameters.ME == 1;
  SpeciesSourceCountError(energy, 1, NIQU,
                          std::string("SRC1SPE: Error the number of ") +
                              (energy ? "energy" : "solute") + " sources, NIQU [" + Num(NIQU) +
                              "], does not equal the number specified, NSOU [" +
                              Num(gInitialStorage.NSOUK(1)) + "]");
}

[[noreturn]] void SrcCountError(int k, int count) {
  const bool energy = k == gRunParameters.KENRGY;
  SpeciesSourceCountError(energy, k, count,
                          energy ? "SRCSPE: Error in energy transport sources/sinks"
                                 : "SRCSPE: Error in solute transport sources/sinks");
}

}  // namespace

void SOURCE(arrays::Array1<double>& QNODE, arrays::Array2<double>& UINFLW,
            arrays::Array1<int>& QSNODE, arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE,
            int& KQSTV, int& KUSTV) {
  ErrorState& es = gErrorState;
  const RunParameters& rp = gRunParameters;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int nspec = rp.NSPEC;
  // NSOP is one more than the number of declared fluid sources: NSOP 4 means 3 lines are expected,
  // and NSOP 1 means the data set is skipped.
  const int NSOPI = rp.NSOP - 1;

  // Set before any test, so the caller gets defined flags even when no sources are declared.
  KQSTV = 1;
  KUSTV = 1;
  es.DSCODE = "SRC";
  if (NSOPI != 0) {
    WriteFluidSourceHead(lst);
    std::vector<double> inflow(static_cast<std::size_t>(nspec));
    int NIQP = 0;
    for (int line = 1;; ++line) {
      es.DSCODE = " 17";
      listinput::SkipComments(inp, kDataSet17, line);
      int node = listinput::NextListNode(inp, kDataSet17, line, NIQP, NSOPI,
                                         [&](int n) { FluidSourceCountError(n, NSOPI); });
      if (node == 0) break;
      ++NIQP;
      // The sign is kept in the list, as it is the mark of a time-varying source; readers of
      // QSNODE must take the absolute value before indexing by node.
      QSNODE(NIQP) = node;
      // Only the number is taken from such a line. QNODE and UINFLW keep their entry values for
      // this node, and the listing shows the number alone.
      if (node < 0) {
        KQSTV = -1;
        textio::write_fmt(lst, kSourceLine, node);
        continue;
      }
      double rate = 0.0;
      // The first pass takes only node and rate, because a line without inflow may stop there: "12
      // -0.5" is complete, while a positive rate needs the U values too.
      listinput::ReadLineAgain(inp, kDataSet17, line, node, rate);
      QNODE(node) = rate;
      if (rate > 0.0) {
        // The buffer serves every line, so it is cleared to keep an earlier node's values from
        // carrying over where this line leaves one out.
        std::fill(inflow.begin(), inflow.end(), 0.0);
        listinput::ReadLineAgain(inp, kDataSet17, line, node, rate, std::span<double>(inflow));
        // The 3 is the place of U(1) on the line, after node and rate. The check comes before the
        // values are stored in UINFLW.
        RequireLineWater(inp, inflow, 3, "entering at fluid source node " + Num(node));
        for (int k = 1; k <= nspec; ++k) UINFLW(node, k) = inflow[k - 1];
        textio::write_fmt(lst, kSourceLine, node, rate, inflow[0]);
      } else {
        textio::write_fmt(lst, kSourceLine, node, rate);
      }
    }
    // Catches a list that ended with its zero too early, such as 2 nodes read where 3 were
    // declared.
    if (NIQP != NSOPI) FluidSourceCountError(NIQP, NSOPI);
    if (nspec >= 2) WriteOtherSpeciesInflow(lst, QNODE, UINFLW, QSNODE, NIQP);
    if (KQSTV == -1) textio::write_fmt(lst, kTimeVariationNote);
  }

  // NSOU carries the same extra one as NSOP, so 1 means no solute or energy sources.
  if (rp.NSOU - 1 != 0) {
    if (nspec == 1) {
      SRC1SPE(QUSRC, USNODE, KUSTV);
    } else {
      SRCSPE(QUSRC, USNODE, KUSTV);
    }
  }
}

// Echoes each line as soon as it is read, so the table head is written first and the listing shows
// the entries up to a faulty line. A negative number is listed alone and its rate is not read,
// leaving QUSRC untouched for that node.
void SRC1SPE(arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE, int& KUSTV) {
  ErrorState& es = gErrorState;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int expected = gInitialStorage.NSOUK(1);

  es.DSCODE = "SRC";
  KUSTV = 1;
  WriteSpeciesSourceHead(lst, gRunParameters.ME == 1, 1);
  listinput::SkipComments(inp, kDataSet18, 1);
  int NIQU = 0;
  for (int line = 1;; ++line) {
    int node = listinput::NextListNode(inp, kDataSet18, line, NIQU, expected,
                                       [](int n) { Src1CountError(n); });
    if (node == 0) break;
    ++NIQU;
    USNODE(NIQU, 1) = node;
    if (node < 0) {
      KUSTV = -1;
      textio::write_fmt(lst, kSourceLine, node);
      continue;
    }
    double rate = 0.0;
    listinput::ReadLineAgain(inp, kDataSet18, line, node, rate);
    QUSRC(node, 1) = rate;
    textio::write_fmt(lst, kSourceLine, node, rate);
  }
  // Reached after the closing zero; a shorter list than declared ends the run here.
  if (NIQU != expected) Src1CountError(NIQU);
  if (KUSTV == -1) textio::write_fmt(lst, kTimeVariationNote);
}

// Lines of different species may come in any order, so nothing is echoed while reading. The
// entries are sorted into one USNODE column per species, the counts are checked, and only then are
// the tables written species by species.
void SRCSPE(arrays::Array2<double>& QUSRC, arrays::Array2<int>& USNODE, int& KUSTV) {
  ErrorState& es = gErrorState;
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int inp = InputUnit();
  const int lst = ListUnit();
  const int nspec = rp.NSPEC;

  es.DSCODE = "SRC";
  KUSTV = 1;
  // One extra element lets the species number index the counts directly; element 0 stays unused.
  std::vector<int> count(static_cast<std::size_t>(nspec) + 1, 0);
  listinput::SkipComments(inp, kDataSet18, 1);
  for (int line = 1;; ++line) {
    int k = 0;
    listinput::ReadFirstValue(inp, k, kDataSet18, line);
    // A line with a species number above NSPEC is passed over without being counted or stored.
    // This test precedes the use of k as an index into count.
    if (k > nspec) continue;
    if (k == 0) break;
    listinput::CheckSpecies(k, kDataSet18, line);
    int node = 0;
    double rate = 0.0;
    listinput::ReadLineAgain(inp, kDataSet18, line, k, node, rate);
    // A line beyond the species' declared count is refused before it is stored.
    if (count[k] + 1 > ini.NSOUK(k)) SrcCountError(k, count[k] + 1);
    listinput::CheckNode(node, kDataSet18, line);
    ++count[k];
    USNODE(count[k], k) = node;
    if (node < 0) KUSTV = -1;
    // The rate is stored under the absolute node number even for a time-varying source, unlike in
    // SRC1SPE, where a negative line gives no rate.
    QUSRC(std::abs(node), k) = rate;
  }
  // Lines beyond a declared count were refused above, so a difference here means that a species
  // has too few.
  for (int k = 1; k <= nspec; ++k) {
    if (count[k] != ini.NSOUK(k)) SrcCountError(k, count[k]);
  }
  if (KUSTV == -1) textio::write_fmt(lst, kTimeVariationNote);
  for (int k = 1; k <= nspec; ++k) {
    if (ini.NSOUK(k) == 0) continue;
    WriteSpeciesSourceHead(lst, k == rp.KENRGY, k);
    for (int i = 1; i <= ini.NSOUK(k); ++i) {
      const int node = USNODE(i, k);
      // Time-varying nodes are left out of the table; the note written above is their only trace
      // in the listing here.
      if (node > 0) textio::write_fmt(lst, kSourceLine, node, QUSRC(node, k));
    }
  }
}
