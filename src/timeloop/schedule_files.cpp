// The files that the time loop reads while the run goes on: the output-time
// file (one print time per line) and the transient boundary-condition file
// (blocks of new boundary and source values, each after its start time).
// Both are read whole and checked at set-up, ahead of the run's reading, so
// that a fault anywhere in them refuses the start.
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "input/input_utils.h"
#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/utils.h"
#include "timeloop/timeloop.h"

namespace {

std::string Num(int n) { return std::string(IntToStr(n).view()); }
std::string Stripped(int n) { return std::string(IntToStr(n).stripped()); }
std::string Stripped(double x) { return std::string(RealToStr(x).stripped()); }

// Reads the time token of the next data line into CTERM and its time into
// `time`; returns true for "END" or "end", which stand for TIMMAX + 1, a time
// no step reaches.  A time must lie within the limits of CheckTimeValue and
// be later than the one read before it from the same file (`last`).
bool ReadTimeToken(int unit, std::string_view readFailure, std::string_view target,
                   double& last, std::string_view what, double& time) {
  ErrorState& es = gErrorState;
  TimeLoopFiles& files = gTimeLoopFiles;
  int comments = 0;
  SKIPCM(unit, comments);
  files.CTERM = "";
  es.IOSTS = textio::read_list(unit, files.CTERM);
  if (es.IOSTS != textio::kOk) INPERR(readFailure);
  if (files.CTERM == "END" || files.CTERM == "end") {
    time = gRunParameters.TIMMAX + 1.0;
    return true;
  }

  // The token as written, with its line, in every message.
  const std::string written(files.CTERM.stripped());
  const int line = textio::line_number(unit) - 1;
  const std::string file = textio::name_of(unit);
  es.IOSTS = textio::read_list_text(files.CTERM.view(), time);
  if (es.IOSTS != textio::kOk) {
    INPERR("Error: " + std::string(what) + " [" + written + "], " + std::string(target) +
           ", is no number, nor END or end" + LineOfFile(line, file));
  }
  CheckTimeValue(time, what, written, line, file);
  if (!(time > last)) {
    INPERR(std::string(what) + " [" + written + "] is not later than the one before it [" +
           Stripped(last) + "]" + LineOfFile(line, file));
  }
  last = time;
  return false;
}

// Reads the first value of the next line of a list, as an integer.  A value
// other than 0 leaves the unit at that line, so that the caller reads it
// whole.
int NextListEntry(int unit, std::string_view failure) {
  ErrorState& es = gErrorState;
  int first = 0;
  int lines = 0;
  es.IOSTS = ReadFirstValue(unit, first, lines);
  const int line = textio::line_number(unit) - 1;
  if (es.IOSTS == textio::kEndOfFile) {
    INPERR(std::string(failure) + ": the file " + textio::name_of(unit) + " ends after line " +
           std::to_string(line) + ", before the 0 that ends the list");
  }
  if (es.IOSTS != textio::kOk) {
    INPERR(std::string(failure) + ReadFaultText({"the node number that begins the line"},
                                                textio::name_of(unit), line));
  }
  if (first != 0) StepBack(unit, 1);
  return first;
}

// Ends the run at a failed read of an entry, naming the line and the value
// as written (`names` names the values of the read in order).
void CheckRead(int status, std::string_view failure, const std::vector<std::string>& names) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(std::string(failure) + ReadFaultText(names));
}

// Names of the values of an entry: the leading ones, then U(1) .. U(NSPEC).
std::vector<std::string> EntryNames(std::vector<std::string> names, bool inflow) {
  if (inflow) {
    for (int k = 1; k <= gRunParameters.NSPEC; ++k) names.push_back("U(" + Stripped(k) + ")");
  }
  return names;
}

// Species number of a multi-species list line.
void CheckSpecies(int k, std::string_view list) {
  const int nspec = gRunParameters.NSPEC;
  if (k < 1 || k > nspec) {
    INPERR("Species number [" + Stripped(k) + "] of the transient " + std::string(list) +
           " list is not between 1 and NSPEC [" + Stripped(nspec) + "]" +
           LineOfFile(textio::last_read_line(1), textio::last_read_file()));
  }
}

// One entry of a list of a block as read: (species,) node, the rate or value
// and, for specified pressures and inflows, the U of every species.
struct TransientEntry {
  int k = 1;
  int node = 0;
  double value = 0.0;
  std::vector<double> inflow;
  int line = 0;  // the line of the file it begins on
};

// The four lists of a block: specified pressures, specified values, fluid
// sources and solute/energy sources.
enum TransientList { kPressures, kValues, kFluidSources, kSoluteSources, kLists };

struct TransientBlock {
  int counts[kLists] = {0, 0, 0, 0};  // NTPBC, NTUBC, NTSOP, NTSOU
  std::vector<TransientEntry> lists[kLists];
};

// A line of the concentration or solute-source list: with several species
// the species number first, then node and value.
TransientEntry ReadSpeciesEntry(int unit, std::string_view failure, std::string_view list) {
  TransientEntry e;
  if (gRunParameters.NSPEC >= 2) {
    CheckRead(textio::read_list(unit, e.k, e.node, e.value), failure, {"k", "node", "value"});
    CheckSpecies(e.k, list);
  } else {
    CheckRead(textio::read_list(unit, e.node, e.value), failure, {"node", "value"});
  }
  return e;
}

void ListSpeciesEntry(const TransientEntry& e) {
  if (gRunParameters.NSPEC >= 2) {
    textio::write_fmt(ListingUnit(), "(11X, I10, I10, 3X, E14.7)", e.k, e.node, e.value);
  } else {
    textio::write_fmt(ListingUnit(), "(11X, I10, 13X, E14.7)", e.node, e.value);
  }
}

constexpr const char* kTransientTitle =
    "*** T R A N S I E N T  B O U N D A R Y  C O N D I T I O N S";

// The declared entries that a block's entry updates: the position of the
// specified-pressure record (node number as read, sign included), the
// specified-value record of species k, the fluid source (by the absolute
// node number) or the solute source of species k; 0 or null when data sets
// 17 to 20 do not declare it.
int PressureRecord(int node) {
  const PrimaryStorage& ps = gPrimaryStorage;
  for (int i = 1; i <= gRunParameters.NPBC; ++i) {
    if (ps.PBCNodes(i).node == node) return i;
  }
  return 0;
}

SpecifiedUNode* ValueRecord(int k, int node) {
  for (SpecifiedUNode& r : gPrimaryStorage.UBCNodes(k)) {
    if (r.node == node) return &r;
  }
  return nullptr;
}

bool IsFluidSource(int node) {
  const int n = std::abs(node);
  for (int i = 1; i <= gRunParameters.NSOP - 1; ++i) {
    if (std::abs(gPrimaryStorage.QSNODE(i)) == n) return true;
  }
  return false;
}

bool IsSoluteSource(int k, int node) {
  for (int i = 1; i <= gRunParameters.NSOU - 1; ++i) {
    if (gPrimaryStorage.USNODE(i, k) == node) return true;
  }
  return false;
}

bool Declared(TransientList list, const TransientEntry& e) {
  switch (list) {
    case kPressures: return PressureRecord(e.node) != 0;
    case kValues: return ValueRecord(e.k, e.node) != nullptr;
    case kFluidSources: return IsFluidSource(e.node);
    default: return IsSoluteSource(e.k, e.node);
  }
}

// Reads one entry of a list from the line it begins on.  The values a water
// is given with are checked by the rule of their kind, as in data sets 17,
// 19 and 20 (RequireLineWater): the whole water entering at a specified
// pressure or an inflowing fluid source, the temperature alone entering at a
// sea-boundary node (whose water the sea update gives), a specified value.
TransientEntry ReadEntry(int unit, TransientList list) {
  const RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;
  TransientEntry e;
  e.line = textio::line_number(unit);
  switch (list) {
    case kPressures: {
      std::vector<double> values(1 + nspec);  // PBC, then UBC(1 .. NSPEC)
      textio::ListRead r(unit);
      r >> e.node >> std::span<double>(values);
      CheckRead(r.finish(), "Error specifying specified pressure boundary condition data",
                EntryNames({"node", "PBC"}, true));
      e.value = values[0];
      e.inflow.assign(values.begin() + 1, values.end());
      const std::string where =
          "entering at specified-pressure node " + Stripped(std::abs(e.node));
      // A sea-boundary node (negative) takes its water from the sea update
      // every step: only its temperature is the block's, the whole water in
      // a run of heat alone.
      if (e.node > 0 || rp.ME == 1) {
        RequireLineWater(unit, e.inflow, 3, where);
      } else if (rp.KENRGY >= 1) {
        RequireLineSpeciesValues(unit, {&e.inflow[static_cast<std::size_t>(rp.KENRGY - 1)], 1},
                                 rp.KENRGY, 2 + rp.KENRGY, where);
      }
      return e;
    }
    case kValues: {
      const int line = e.line;
      e = ReadSpeciesEntry(
          unit, "Error specifying specified concentration/temperature boundary condition data",
          "specified concentration/temperature");
      e.line = line;
      const std::string where = "specified at node " + Stripped(std::abs(e.node));
      if (nspec >= 2) {
        RequireLineSpeciesValues(unit, {&e.value, 1}, e.k, 3, where);
      } else {
        // One species: the value is the node's whole water.
        RequireLineWater(unit, {&e.value, 1}, 2, where);
      }
      return e;
    }
    case kFluidSources:
      CheckRead(textio::read_list(unit, e.node, e.value),
                "Error specifying specified [Q] fluid source/sink boundary condition data",
                {"node", "Q"});
      if (e.value > 0.0) {
        StepBack(unit, 1);
        e.inflow.resize(static_cast<std::size_t>(nspec));
        textio::ListRead r(unit);
        r >> e.node >> e.value >> std::span<double>(e.inflow);
        CheckRead(r.finish(),
                  "Error specifying specified [U] fluid source/sink boundary condition data",
                  EntryNames({"node", "Q"}, true));
        RequireLineWater(unit, e.inflow, 3,
                         "entering at fluid source node " + Stripped(std::abs(e.node)));
      }
      return e;
    default: {
      const int line = e.line;
      e = ReadSpeciesEntry(
          unit,
          "Error specifying specified concentration/energy source/sink boundary condition data",
          "solute/energy source/sink");
      e.line = line;
      return e;
    }
  }
}

// What the messages of a list say of it.
struct ListNames {
  const char* count;       // its switch in the count line
  const char* of;          // the count of its data set
  const char* actualOf;    // that count as the "Actual" message names it
  const char* nodeFailure; // the message of a node number that cannot be read
  const char* title;       // the list, as a block's messages name it
  int dataSet;             // the data set of the main input that declares its entries
  const char* entry;       // what that data set gives at a node
};
constexpr ListNames kListNames[kLists] = {
    {"NTPBC", "NPBC", "NPBC",
     "Error specifying node number for specified pressure boundary condition",
     "specified pressures", 19, "specified pressure"},
    {"NTUBC", "NUBC", "MNUBC",
     "Error specifying node number for specified concentration/temperature boundary condition",
     "specified values", 20, "specified value"},
    {"NTSOP", "NSOP", "NSOP",
     "Error specifying node number for specified fluid source/sink boundary condition",
     "fluid sources", 17, "fluid source"},
    {"NTSOU", "NSOU", "MNSOU",
     "Error specifying node number for specified concentration/energy source/sink boundary "
     "condition",
     "solute/energy sources", 18, "solute or energy source"},
};

// Ends the run at an entry of a block that data sets 17 to 20 do not give,
// which the block cannot apply: the block, the file and line, the node
// (with its species), and what the data set gives instead where that
// explains it (the node with the other sign, or for another species).
[[noreturn]] void RefuseUndeclared(TransientList list, const TransientEntry& e, double time,
                                   const std::string& file) {
  const RunParameters& rp = gRunParameters;
  const ListNames& names = kListNames[list];
  const bool species = (list == kValues || list == kSoluteSources) && rp.NSPEC >= 2;
  const std::string of =
      species ? " of species " + Stripped(e.k) + " [" +
                    std::string(gInitialStorage.SPCNAM(e.k).stripped()) + "]"
              : "";
  std::string why;
  if (std::abs(e.node) > rp.NN || e.node == 0) {
    why = ": the mesh has NN [" + Stripped(rp.NN) + "] nodes";
  } else {
    TransientEntry other = e;
    other.node = -e.node;
    if (list != kFluidSources && Declared(list, other)) {
      why = ": data set " + std::to_string(names.dataSet) + " gives it as node " +
            Stripped(other.node) + (other.node < 0 ? " (time-varying)" : "") +
            ", which a block names with the same sign";
    }
    for (int k = 1; species && why.empty() && k <= rp.NSPEC; ++k) {
      other = e;
      other.k = k;
      if (k != e.k && Declared(list, other)) {
        why = ": data set " + std::to_string(names.dataSet) + " gives it for species " +
              Stripped(k) + " [" + std::string(gInitialStorage.SPCNAM(k).stripped()) + "]";
      }
    }
  }
  gErrorState.IOSTS = textio::kOk;
  INPERR("Error: the block of time " + Stripped(time) + " gives node " + Stripped(e.node) + of +
         " in its list of " + names.title + LineOfFile(e.line, file) + ", where data set " +
         std::to_string(names.dataSet) + " gives no " + names.entry +
         (species ? " of that species" : "") + why +
         "; a block changes the values of the nodes that data sets 17 to 20 give, and no other");
}

// The largest number of declared entries that a list may update: the count
// of its data set.
int DeclaredCount(TransientList list) {
  const RunParameters& rp = gRunParameters;
  switch (list) {
    case kPressures: return rp.NPBC;
    case kValues: return rp.NUBC;
    case kFluidSources: return rp.NSOP - 1;
    default: return rp.NSOU - 1;
  }
}

// Data set 2 of the file, read and checked whole, nothing applied: the four
// list switches and the lists.  `time` is the block's start time as its
// messages name it.
TransientBlock ReadTransientBlock(int unit, double time) {
  int comments = 0;
  SKIPCM(unit, comments);
  TransientBlock b;
  int& NTPBC = b.counts[kPressures];
  int& NTUBC = b.counts[kValues];
  int& NTSOP = b.counts[kFluidSources];
  int& NTSOU = b.counts[kSoluteSources];
  CheckRead(textio::read_list(unit, NTPBC, NTUBC, NTSOP, NTSOU),
            "Error specifying dataset 2 for transient boundary conditions",
            {"NTPBC", "NTUBC", "NTSOP", "NTSOU"});
  const int countLine = textio::line_number(unit) - 1;
  const std::string file = textio::name_of(unit);
  // Each count is 0 (the list stays as it is) or at most the count of its
  // data set; a negative one would read the list's lines as the next block.
  // Each is named as written, with its line.
  for (int l = 0; l < kLists; ++l) {
    const ListNames& names = kListNames[l];
    const int declared = DeclaredCount(static_cast<TransientList>(l));
    const std::string within =
        "within 0 to " + std::string(names.of) + " [" + std::to_string(declared) + "]";
    RequireReadRange(b.counts[l], names.count,
                     ValueRange{0.0, static_cast<double>(declared), true, true, within}, l + 1);
  }

  for (int l = 0; l < kLists; ++l) {
    if (b.counts[l] <= 0) continue;
    const auto list = static_cast<TransientList>(l);
    const ListNames& names = kListNames[l];
    std::vector<TransientEntry>& entries = b.lists[l];
    SKIPCM(unit, comments);
    const int first = textio::line_number(unit);
    for (;;) {
      const int node = NextListEntry(unit, names.nodeFailure);
      if (node == 0) break;
      entries.push_back(ReadEntry(unit, list));
      if (!Declared(list, entries.back())) RefuseUndeclared(list, entries.back(), time, file);
    }
    // A list shorter than its count has lost an entry: the node left out
    // would keep its value without a word.
    const int ended = textio::line_number(unit) - 1;
    if (static_cast<int>(entries.size()) < b.counts[l]) {
      gErrorState.IOSTS = textio::kOk;
      INPERR("Error: the block of time " + Stripped(time) + " gives " + names.count + " [" +
             Stripped(b.counts[l]) + "] (line " + std::to_string(countLine) + " of file " + file +
             "), but its list holds " + std::to_string(entries.size()) + " entries, lines " +
             std::to_string(first) + " to " + std::to_string(ended) +
             " with the 0 that ends it: an entry is missing, or the count is wrong");
    }
    const int bound = DeclaredCount(list);
    const int updated = static_cast<int>(entries.size());
    if (updated > bound) {
      gErrorState.IOSTS = textio::kOk;
      INPERR(std::string("Actual ") + names.count + " [" + Num(updated) + "] EXCEEDS " +
             names.actualOf + " [" + Num(bound) + "]" + LineOfFile(first, file));
    }
  }
  return b;
}

// The water a block's specified values give their nodes where several
// species make it (with one species the value is the whole water, checked
// as it is read): the node's initial water with the block's values there,
// by the laws of data set 9.  At set-up, while the nodes hold their initial
// water.
void RequireBlockWaters(const TransientBlock& b, double time, const std::string& file) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  if (rp.NSPEC < 2) return;
  const auto nspec = static_cast<std::size_t>(rp.NSPEC);
  const std::vector<TransientEntry>& entries = b.lists[kValues];
  std::vector<bool> done(entries.size(), false);
  std::vector<double> u(nspec);
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (done[j]) continue;
    const int node = std::abs(entries[j].node);
    for (std::size_t k = 1; k <= nspec; ++k) u[k - 1] = ps.UVEC(node, static_cast<int>(k));
    std::string given;
    for (std::size_t m = j; m < entries.size(); ++m) {
      const TransientEntry& e = entries[m];
      if (std::abs(e.node) != node) continue;
      done[m] = true;
      u[static_cast<std::size_t>(e.k - 1)] = e.value;
      given += (given.empty() ? "" : ", ") +
               std::string(gInitialStorage.SPCNAM(e.k).stripped()) + " " + Stripped(e.value);
    }
    RequireWaterLaws(u,
                     "that the block of time " + Stripped(time) + " holds at node " +
                         Stripped(node) + " (" + given +
                         ", the other species as its initial water)",
                     entries[j].line, file);
  }
}

// Applies a block read by ReadTransientBlock (which refused an entry that
// data sets 17 to 20 do not declare): the declared entries take its values,
// each named in the listing under the list's header.
void ApplyTransientBlock(const TransientBlock& b) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int lst = ListingUnit();
  if (b.counts[kPressures] > 0) {
    textio::write_fmt(lst, "(/, /, /, /, 11X, A, /, 11X, A)", kTransientTitle,
                      "**** NODES AT WHICH PRESSURE IS SPECIFIED TO BE INDEPENDENT OF LOCAL "
                      "FLOWS AND FLUID SOURCES ****");
    for (const TransientEntry& e : b.lists[kPressures]) {
      const int found = PressureRecord(e.node);
      SpecifiedPressureNode& record = ps.PBCNodes(found);
      textio::write_list(textio::kConsole, e.node, record.node, found, rp.NPBC);
      record.PBC = e.value;
      for (int k = 1; k <= rp.NSPEC; ++k) record.UBC(k) = e.inflow[static_cast<std::size_t>(k - 1)];
      textio::write_fmt(lst, "(11X, I10, 13X, 100(E14.7))", e.node, e.value, e.inflow);
    }
  }
  if (b.counts[kValues] > 0) {
    textio::write_fmt(lst, "(/, /, /, /, 11X, A, /, 11X, A)", kTransientTitle,
                      "**** NODES AT WHICH U CONCENTRATIONS ARE SPECIFIED TO BE INDEPENDENT OF "
                      "LOCAL FLOWS AND FLUID SOURCES ****");
    for (const TransientEntry& e : b.lists[kValues]) {
      ValueRecord(e.k, e.node)->value = e.value;
      ListSpeciesEntry(e);
    }
  }
  if (b.counts[kFluidSources] > 0) {
    textio::write_fmt(
        lst,
        R"f(("1", /, /, /, /, 11X, "         T R A N S I E N T", /, 11X, )f"
        R"f("F L U I D   S O U R C E   D A T A", /, /, /, /, 11X, )f"
        R"f("**** NODES AT WHICH FLUID INFLOWS OR OUTFLOWS ARE SPECIFIED ****", /, /, )f"
        R"f(11X, "NODE NUMBER", 10X, "FLUID INFLOW(+)/OUTFLOW(-)", /, /))f");
    // A source is found by its node number, with or without the sign that
    // data set 17 gave it.
    for (const TransientEntry& e : b.lists[kFluidSources]) {
      const int n = std::abs(e.node);
      ps.QNODE(n) = e.value;
      if (e.value > 0.0) {
        for (int k = 1; k <= rp.NSPEC; ++k) ps.UINFLW(n, k) = e.inflow[static_cast<std::size_t>(k - 1)];
        textio::write_fmt(lst, "(11X, I10, 13X, E14.7, 100(16X, E14.7))", e.node, e.value,
                          e.inflow);
      } else {
        textio::write_fmt(lst, "(11X, I10, 13X, E14.7)", e.node, e.value);
      }
    }
  }
  if (b.counts[kSoluteSources] > 0) {
    textio::write_fmt(
        lst,
        R"f(("1", /, /, /, /, 11X, "         T R A N S I E N T", /, 11X, )f"
        R"f("S O L U T E   M A S S  /  T E M P E R A T U R E", /, 11X, )f"
        R"f("S O U R C E  D A T A", /, /, /, /, 11X, )f"
        R"f("**** NODES AT WHICH SOLUTE/ENERGY INFLOWS OR OUTFLOWS ARE SPECIFIED ****", )f"
        R"f(/, /))f");
    for (const TransientEntry& e : b.lists[kSoluteSources]) {
      ps.QUSRC(std::abs(e.node), e.k) = e.value;
      ListSpeciesEntry(e);
    }
  }
}

// Reads the rest of the unit's file from its position on with `check`, then
// puts the unit back at the line it was at, with the reader's token.
template <class Check>
void ReadAhead(int unit, Check check) {
  TimeLoopFiles& files = gTimeLoopFiles;
  const auto term = files.CTERM;
  const int next = textio::line_number(unit);  // the line the run reads next
  check();
  textio::rewind(unit);
  std::string line;
  for (int i = 1; i < next; ++i) textio::read_line(unit, line);
  files.CTERM = term;
}

// Passes over comment and blank lines; false at the end of the file (the
// unit then stands there).
bool MoreData(int unit) {
  std::string line;
  int status = textio::kOk;
  do {
    status = textio::read_line(unit, line);
  } while (status == textio::kOk && (line.starts_with("#") || textio::trim(line).empty()));
  if (status != textio::kOk) return false;
  textio::backspace(unit);
  return true;
}

}  // namespace

bool ReadNextPrintTime() {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  es.DSCODE = "OTM";
  es.LRESULT = false;
  const int unit = gFileTables.UnitTable(iOTM);
  const bool end =
      ReadTimeToken(unit, "Error specifying next user specified printing time (DPTIME)", "DPTIME",
                    gTimeLoopFiles.LastPrintTime, "Print time", rp.DPTIME);
  if (!end) {
    textio::write_fmt(ListingUnit(), R"f((/, /, "*** NEXT PRINT TIME :", 1X, G15.7, 1X, " ***"))f",
                      rp.DPTIME);
  }
  es.LRESULT = true;
  return true;
}

void CheckLaterPrintTimes() {
  const int unit = gFileTables.UnitTable(iOTM);
  ReadAhead(unit, [unit] {
    double last = gTimeLoopFiles.LastPrintTime;
    while (MoreData(unit)) {
      double time = 0.0;
      if (ReadTimeToken(unit, "Error specifying a later user specified printing time (DPTIME)",
                        "DPTIME", last, "Print time", time)) {
        return;
      }
    }
    // The run reads the time after a print time before TIMMAX when it
    // reaches it: a file that ends there is refused now.
    if (last >= gRunParameters.TIMMAX) return;
    gErrorState.IOSTS = textio::kEndOfFile;
    INPERR("Error: the file " + textio::name_of(unit) + " ends after line " +
           std::to_string(textio::line_number(unit) - 1) + ", where the print time after " +
           Stripped(last) + " belongs: a time, or END, is missing");
  });
}

void CheckLaterTransientBlocks() {
  const int unit = gFileTables.UnitTable(iTBC);
  ReadAhead(unit, [unit] {
    const RunParameters& rp = gRunParameters;
    double last = gTimeLoopFiles.LastBlockTime;
    // The run reads the block of `time`, and the time after it, when it
    // reaches that time: a file that ends before is refused where the run
    // would read that far (a block after TIMMAX is never read, but its
    // faults are named all the same).
    const auto ended = [unit](double time, const char* where) {
      if (time > gRunParameters.TIMMAX) return true;
      gErrorState.IOSTS = textio::kEndOfFile;
      INPERR("Error: the file " + textio::name_of(unit) + " ends after line " +
             std::to_string(textio::line_number(unit) - 1) + ", where " + where + " " +
             Stripped(time) + " belongs: a block, or END, is missing");
    };
    double time = rp.DNTIME;
    for (;;) {
      if (!MoreData(unit) && ended(time, "the block of time")) return;
      RequireBlockWaters(ReadTransientBlock(unit, time), time, textio::name_of(unit));
      if (!MoreData(unit) && ended(time, "the time of the block after the one of time")) return;
      if (ReadTimeToken(unit,
                        "Error specifying dataset 1 (next starting time) for transient boundary "
                        "conditions",
                        "DNTIME", last, "Transient boundary-condition time", time)) {
        return;
      }
    }
  });
}

bool ReadTransientBC() {
  ErrorState& es = gErrorState;
  es.DSCODE = "TBC";
  es.LRESULT = false;
  const int unit = gFileTables.UnitTable(iTBC);
  if (gTimeLoopFiles.TBCMODE) {
    ReadTimeToken(unit,
                  "Error specifying dataset 1 (next starting time) for transient boundary "
                  "conditions",
                  "DNTIME", gTimeLoopFiles.LastBlockTime, "Transient boundary-condition time",
                  gRunParameters.DNTIME);
  } else {
    ApplyTransientBlock(ReadTransientBlock(unit, gRunParameters.DNTIME));
  }
  es.LRESULT = true;
  return true;
}

std::vector<FlowChangingBlock> FlowChangingBlocks(double from, double to) {
  const PrimaryStorage& ps = gPrimaryStorage;
  std::vector<FlowChangingBlock> blocks;
  const int tbc = gFileTables.UnitTable(iTBC);
  if (tbc < 1) return blocks;
  const int unit = GetFreeUnit();
  if (textio::open(unit, textio::name_of(tbc), textio::OpenStatus::Old) != textio::kOk) {
    return blocks;
  }
  ErrorState& es = gErrorState;
  const FixedText<3> code = es.DSCODE;
  const auto term = gTimeLoopFiles.CTERM;
  es.DSCODE = "TBC";
  std::vector<double> pressures;
  for (const SpecifiedPressureNode& record : ps.PBCNodes) pressures.push_back(record.PBC);
  std::vector<double> sources(ps.QNODE.span().begin(), ps.QNODE.span().end());
  double last = -std::numeric_limits<double>::infinity();
  FlowChangingBlock block;
  while (MoreData(unit)) {
    if (ReadTimeToken(unit,
                      "Error specifying dataset 1 (next starting time) for transient boundary "
                      "conditions",
                      "DNTIME", last, "Transient boundary-condition time", block.time) ||
        Reached(to, block.time)) {
      break;
    }
    block.line = textio::line_number(unit) - 1;
    block.pressures.clear();
    block.sources.clear();
    const TransientBlock b = ReadTransientBlock(unit, block.time);
    for (const TransientEntry& e : b.lists[kPressures]) {
      const int j = PressureRecord(e.node);
      double& now = pressures[static_cast<std::size_t>(j - 1)];
      if (e.node > 0 && e.value != now) block.pressures.push_back(e.node);
      now = e.value;
    }
    for (const TransientEntry& e : b.lists[kFluidSources]) {
      const int n = std::abs(e.node);
      double& now = sources[static_cast<std::size_t>(n - 1)];
      if (e.value != now) block.sources.push_back(n);
      now = e.value;
    }
    const bool changes = !block.pressures.empty() || !block.sources.empty();
    if (changes && !Reached(block.time, from)) blocks.push_back(block);
  }
  textio::close(unit);
  es.DSCODE = code;
  gTimeLoopFiles.CTERM = term;
  return blocks;
}
