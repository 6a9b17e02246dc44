// The files that the time loop reads while the run goes on: the output-time
// file (one print time per line) and the transient boundary-condition file
// (blocks of new boundary and source values, each after its start time).
#include <cstdlib>
#include <string>
#include <vector>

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
  if (es.IOSTS != textio::kOk) INPERR(failure);
  if (first != 0) StepBack(unit, 1);
  return first;
}

void CheckRead(int status, std::string_view failure) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(failure);
}

// Species number of a multi-species list line.
void CheckSpecies(int k, std::string_view list) {
  const int nspec = gRunParameters.NSPEC;
  if (k < 1 || k > nspec) {
    INPERR("Species number [" + Stripped(k) + "] of the transient " + std::string(list) +
           " list is not between 1 and NSPEC [" + Stripped(nspec) + "]");
  }
}

// A line of the concentration or solute-source list: with several species
// the species number first, then node and value.
struct SpeciesEntry {
  int k = 1;
  int node = 0;
  double value = 0.0;
};

SpeciesEntry ReadSpeciesEntry(int unit, std::string_view failure, std::string_view list) {
  SpeciesEntry e;
  if (gRunParameters.NSPEC >= 2) {
    CheckRead(textio::read_list(unit, e.k, e.node, e.value), failure);
    CheckSpecies(e.k, list);
  } else {
    CheckRead(textio::read_list(unit, e.node, e.value), failure);
  }
  return e;
}

void ListSpeciesEntry(const SpeciesEntry& e) {
  if (gRunParameters.NSPEC >= 2) {
    textio::write_fmt(ListingUnit(), "(11X, I10, I10, 3X, E14.7)", e.k, e.node, e.value);
  } else {
    textio::write_fmt(ListingUnit(), "(11X, I10, 13X, E14.7)", e.node, e.value);
  }
}

void NotDefined(std::string_view what, int node, std::string_view where) {
  textio::write_fmt(ListingUnit(), "(/, /, 1X, A, I10, A)", what, std::abs(node), where);
}

constexpr const char* kTransientTitle =
    "*** T R A N S I E N T  B O U N D A R Y  C O N D I T I O N S";

// Specified pressures: node (with its sign), PBC and the inflow U of every
// species.  Returns the number of records updated.
int ReadPressureList(int unit) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int lst = ListingUnit();
  textio::write_fmt(lst, "(/, /, /, /, 11X, A, /, 11X, A)", kTransientTitle,
                    "**** NODES AT WHICH PRESSURE IS SPECIFIED TO BE INDEPENDENT OF LOCAL FLOWS "
                    "AND FLUID SOURCES ****");
  int count = 0;
  int comments = 0;
  SKIPCM(unit, comments);
  std::vector<double> values(1 + rp.NSPEC);  // PBC, then UBC(1 .. NSPEC)
  for (;;) {
    int node = NextListEntry(unit, "Error specifying node number for specified pressure boundary "
                                   "condition");
    if (node == 0) return count;
    textio::ListRead r(unit);
    r >> node >> std::span<double>(values);
    CheckRead(r.finish(), "Error specifying specified pressure boundary condition data");

    int found = 0;
    for (int i = 1; i <= rp.NPBC && found == 0; ++i) {
      if (ps.PBCNodes(i).node == node) found = i;
    }
    if (found == 0) {
      NotDefined("SPECIFIED PRESSURE NODE (", node,
                 ") WAS NOT DEFINED AS A SPECIFIED NODE IN DATASET 19");
      continue;
    }
    SpecifiedPressureNode& record = ps.PBCNodes(found);
    textio::write_list(textio::kConsole, node, record.node, found, rp.NPBC);
    ++count;
    record.PBC = values[0];
    for (int k = 1; k <= rp.NSPEC; ++k) record.UBC(k) = values[k];
    textio::write_fmt(lst, "(11X, I10, 13X, 100(E14.7))", node, values);
  }
}

// Specified concentrations or temperatures: (species,) node and value.
int ReadConcentrationList(int unit) {
  PrimaryStorage& ps = gPrimaryStorage;
  textio::write_fmt(ListingUnit(), "(/, /, /, /, 11X, A, /, 11X, A)", kTransientTitle,
                    "**** NODES AT WHICH U CONCENTRATIONS ARE SPECIFIED TO BE INDEPENDENT OF "
                    "LOCAL FLOWS AND FLUID SOURCES ****");
  int count = 0;
  int comments = 0;
  SKIPCM(unit, comments);
  for (;;) {
    if (NextListEntry(unit, "Error specifying node number for specified "
                            "concentration/temperature boundary condition") == 0) {
      return count;
    }
    const SpeciesEntry e = ReadSpeciesEntry(
        unit, "Error specifying specified concentration/temperature boundary condition data",
        "specified concentration/temperature");
    SpecifiedUNode* record = nullptr;
    for (SpecifiedUNode& r : ps.UBCNodes(e.k)) {
      if (r.node == e.node) {
        record = &r;
        break;
      }
    }
    if (record == nullptr) {
      NotDefined("SPECIFIED CONCENTRATION/TEMPERATURE NODE (", e.node,
                 ") WAS NOT DEFINED AS A SPECIFIED NODE IN DATASET 20");
      continue;
    }
    ++count;
    record->value = e.value;
    ListSpeciesEntry(e);
  }
}

// Fluid sources: node, rate and, for an inflow, the inflow U of every
// species.  A time-varying source is given with its negative number.
int ReadFluidSourceList(int unit) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int lst = ListingUnit();
  textio::write_fmt(lst,
                    R"f(("1", /, /, /, /, 11X, "         T R A N S I E N T", /, 11X, )f"
                    R"f("F L U I D   S O U R C E   D A T A", /, /, /, /, 11X, )f"
                    R"f("**** NODES AT WHICH FLUID INFLOWS OR OUTFLOWS ARE SPECIFIED ****", /, /, )f"
                    R"f(11X, "NODE NUMBER", 10X, "FLUID INFLOW(+)/OUTFLOW(-)", /, /))f");
  int count = 0;
  int comments = 0;
  SKIPCM(unit, comments);
  std::vector<double> inflow(rp.NSPEC);
  for (;;) {
    int node = NextListEntry(unit, "Error specifying node number for specified fluid "
                                   "source/sink boundary condition");
    if (node == 0) return count;
    double q = 0.0;
    CheckRead(textio::read_list(unit, node, q),
              "Error specifying specified [Q] fluid source/sink boundary condition data");
    if (q > 0.0) {
      StepBack(unit, 1);
      textio::ListRead r(unit);
      r >> node >> q >> std::span<double>(inflow);
      CheckRead(r.finish(),
                "Error specifying specified [U] fluid source/sink boundary condition data");
    }

    // A source is found by its node number, with or without the sign that
    // data set 17 gave it.
    const int n = std::abs(node);
    bool found = false;
    for (int i = 1; i <= rp.NSOP - 1 && !found; ++i) found = std::abs(ps.QSNODE(i)) == n;
    if (!found) {
      NotDefined("SPECIFIED FLUID SOURCE/SINK NODE (", node,
                 ") WAS NOT DEFINED AS A SOURCE/SINK NODE IN DATASET 17");
      continue;
    }
    ++count;
    ps.QNODE(n) = q;
    if (q > 0.0) {
      for (int k = 1; k <= rp.NSPEC; ++k) ps.UINFLW(n, k) = inflow[k - 1];
      textio::write_fmt(lst, "(11X, I10, 13X, E14.7, 100(16X, E14.7))", node, q, inflow);
    } else {
      textio::write_fmt(lst, "(11X, I10, 13X, E14.7)", node, q);
    }
  }
}

// Solute or energy sources: (species,) node and rate.
int ReadSoluteSourceList(int unit) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  textio::write_fmt(ListingUnit(),
                    R"f(("1", /, /, /, /, 11X, "         T R A N S I E N T", /, 11X, )f"
                    R"f("S O L U T E   M A S S  /  T E M P E R A T U R E", /, 11X, )f"
                    R"f("S O U R C E  D A T A", /, /, /, /, 11X, )f"
                    R"f("**** NODES AT WHICH SOLUTE/ENERGY INFLOWS OR OUTFLOWS ARE SPECIFIED ****", )f"
                    R"f(/, /))f");
  int count = 0;
  int comments = 0;
  SKIPCM(unit, comments);
  for (;;) {
    if (NextListEntry(unit, "Error specifying node number for specified concentration/energy "
                            "source/sink boundary condition") == 0) {
      return count;
    }
    const SpeciesEntry e = ReadSpeciesEntry(
        unit, "Error specifying specified concentration/energy source/sink boundary condition data",
        "solute/energy source/sink");
    bool found = false;
    for (int i = 1; i <= rp.NSOU - 1 && !found; ++i) found = ps.USNODE(i, e.k) == e.node;
    if (!found) {
      NotDefined("SPECIFIED SOLUTE/ENERGY SOURCE/SINK NODE (", e.node,
                 ") WAS NOT DEFINED AS A SOURCE/SINK NODE IN DATASET 18");
      continue;
    }
    ++count;
    ps.QUSRC(std::abs(e.node), e.k) = e.value;
    ListSpeciesEntry(e);
  }
}

// Data set 2 of the file: the four list switches and the lists.
void ReadTransientBlock(int unit) {
  const RunParameters& rp = gRunParameters;
  int comments = 0;
  SKIPCM(unit, comments);
  int NTPBC = 0, NTUBC = 0, NTSOP = 0, NTSOU = 0;
  CheckRead(textio::read_list(unit, NTPBC, NTUBC, NTSOP, NTSOU),
            "Error specifying dataset 2 for transient boundary conditions");
  // Each count is 0 (the list stays as it is) or at most the count of its
  // data set; a negative one would read the list's lines as the next block.
  // Each is named as written, with its line.
  const struct {
    int value;
    const char* name;
    const char* of;
    int count;
  } counts[] = {{NTPBC, "NTPBC", "NPBC", rp.NPBC},
                {NTUBC, "NTUBC", "NUBC", rp.NUBC},
                {NTSOP, "NTSOP", "NSOP", rp.NSOP - 1},
                {NTSOU, "NTSOU", "NSOU", rp.NSOU - 1}};
  int target = 0;
  for (const auto& c : counts) {
    const std::string within =
        "within 0 to " + std::string(c.of) + " [" + std::to_string(c.count) + "]";
    RequireReadRange(c.value, c.name,
                     ValueRange{0.0, static_cast<double>(c.count), true, true, within}, ++target);
  }

  if (NTPBC > 0) {
    const int c = ReadPressureList(unit);
    if (c > rp.NPBC) INPERR("Actual NTPBC [" + Num(c) + "] EXCEEDS NPBC [" + Num(rp.NPBC) + "]");
  }
  if (NTUBC > 0) {
    const int c = ReadConcentrationList(unit);
    if (c > rp.NUBC) INPERR("Actual NTUBC [" + Num(c) + "] EXCEEDS MNUBC [" + Num(rp.NUBC) + "]");
  }
  if (NTSOP > 0) {
    const int c = ReadFluidSourceList(unit);
    if (c >= rp.NSOP) {
      INPERR("Actual NTSOP [" + Num(c) + "] EXCEEDS NSOP [" + Num(rp.NSOP - 1) + "]");
    }
  }
  if (NTSOU > 0) {
    const int c = ReadSoluteSourceList(unit);
    if (c >= rp.NSOU) {
      INPERR("Actual NTSOU [" + Num(c) + "] EXCEEDS MNSOU [" + Num(rp.NSOU - 1) + "]");
    }
  }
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
  TimeLoopFiles& files = gTimeLoopFiles;
  const int unit = gFileTables.UnitTable(iOTM);
  const auto term = files.CTERM;
  const int next = textio::line_number(unit);  // the line the run reads next
  double last = files.LastPrintTime;
  for (;;) {
    // A file that ends before its END is left to the run, which reports it
    // where it reads that far.
    std::string line;
    int status = textio::kOk;
    do {
      status = textio::read_line(unit, line);
    } while (status == textio::kOk && (line.starts_with("#") || textio::trim(line).empty()));
    if (status != textio::kOk) break;
    textio::backspace(unit);
    double time = 0.0;
    if (ReadTimeToken(unit, "Error specifying a later user specified printing time (DPTIME)",
                      "DPTIME", last, "Print time", time)) {
      break;
    }
  }
  // Back to where the run goes on reading.
  textio::rewind(unit);
  std::string line;
  for (int i = 1; i < next; ++i) textio::read_line(unit, line);
  files.CTERM = term;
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
    ReadTransientBlock(unit);
  }
  es.LRESULT = true;
  return true;
}

namespace {

// The reading ahead of the transient boundary-condition file: the lines of
// its blocks as the run's reading takes them, without its messages; the
// first fault ends it.
class BlockScan {
 public:
  explicit BlockScan(int unit) : unit_(unit) {}

  // Passes over comment lines.
  bool SkipComments() {
    std::string line;
    for (;;) {
      if (textio::read_line(unit_, line) != textio::kOk) return false;
      if (!line.starts_with("#")) break;
    }
    StepBack(unit_, 1);
    return true;
  }

  // The time of the next block and the line that gives it; false at "END"
  // or a fault.
  bool Time(double& time, int& line) {
    FixedText<20> token;
    if (!SkipComments() || textio::read_list(unit_, token) != textio::kOk) return false;
    line = textio::line_number(unit_) - 1;
    if (token == "END" || token == "end") return false;
    return textio::read_list_text(token.view(), time) == textio::kOk;
  }

  template <class... T>
  bool Read(T&&... targets) {
    return textio::read_list(unit_, targets...) == textio::kOk;
  }

  // The node of the next entry of a list, 0 at its end; false at a fault.
  // The unit stays at the entry's line.
  bool NextEntry(int& node) {
    int lines = 0;
    node = 0;
    if (ReadFirstValue(unit_, node, lines) != textio::kOk) return false;
    if (node != 0) StepBack(unit_, 1);
    return true;
  }

  // Reads every entry of a list: `entry` reads one (from the entry's line)
  // and returns false at a fault.
  template <class Entry>
  bool List(Entry entry) {
    if (!SkipComments()) return false;
    for (;;) {
      int node = 0;
      if (!NextEntry(node)) return false;
      if (node == 0) return true;
      if (!entry()) return false;
    }
  }

  int unit() const { return unit_; }

 private:
  int unit_;
};

// Reads one block after its time line into `block`, with the specified
// pressures and source rates as they stand (updated by the block).
bool ScanBlock(BlockScan& scan, std::vector<double>& pressures, std::vector<double>& sources,
               FlowChangingBlock& block) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& ps = gPrimaryStorage;
  int NTPBC = 0, NTUBC = 0, NTSOP = 0, NTSOU = 0;
  if (!scan.SkipComments() || !scan.Read(NTPBC, NTUBC, NTSOP, NTSOU)) return false;
  std::vector<double> values(1 + rp.NSPEC);
  if (NTPBC > 0 && !scan.List([&] {
        int node = 0;
        textio::ListRead r(scan.unit());
        r >> node >> std::span<double>(values);
        if (r.finish() != textio::kOk) return false;
        for (int j = 1; j <= rp.NPBC; ++j) {
          if (ps.PBCNodes(j).node != node) continue;
          double& now = pressures[static_cast<std::size_t>(j - 1)];
          if (node > 0 && values[0] != now) block.pressures.push_back(node);
          now = values[0];
          break;
        }
        return true;
      })) {
    return false;
  }
  // Specified values and solute sources leave the flow as it is.
  const auto species = [&] {
    int k = 0, node = 0;
    double value = 0.0;
    return rp.NSPEC >= 2 ? scan.Read(k, node, value) : scan.Read(node, value);
  };
  if (NTUBC > 0 && !scan.List(species)) return false;
  if (NTSOP > 0 && !scan.List([&] {
        int node = 0;
        double q = 0.0;
        if (!scan.Read(node, q)) return false;
        if (q > 0.0) {
          StepBack(scan.unit(), 1);
          textio::ListRead r(scan.unit());
          r >> node >> q >> std::span<double>(values).first(static_cast<std::size_t>(rp.NSPEC));
          if (r.finish() != textio::kOk) return false;
        }
        const int n = std::abs(node);
        for (int i = 1; i <= rp.NSOP - 1; ++i) {
          if (std::abs(ps.QSNODE(i)) != n) continue;
          double& now = sources[static_cast<std::size_t>(n - 1)];
          if (q != now) block.sources.push_back(n);
          now = q;
          break;
        }
        return true;
      })) {
    return false;
  }
  return NTSOU <= 0 || scan.List(species);
}

}  // namespace

std::vector<FlowChangingBlock> FlowChangingBlocks(double from, double to) {
  const PrimaryStorage& ps = gPrimaryStorage;
  std::vector<FlowChangingBlock> blocks;
  const int tbc = gFileTables.UnitTable(iTBC);
  if (tbc < 1) return blocks;
  const int unit = GetFreeUnit();
  if (textio::open(unit, textio::name_of(tbc), textio::OpenStatus::Old) != textio::kOk) {
    return blocks;
  }
  std::vector<double> pressures;
  for (const SpecifiedPressureNode& record : ps.PBCNodes) pressures.push_back(record.PBC);
  std::vector<double> sources(ps.QNODE.span().begin(), ps.QNODE.span().end());
  BlockScan scan(unit);
  FlowChangingBlock block;
  while (scan.Time(block.time, block.line) && !Reached(to, block.time)) {
    block.pressures.clear();
    block.sources.clear();
    if (!ScanBlock(scan, pressures, sources, block)) break;
    const bool changes = !block.pressures.empty() || !block.sources.empty();
    if (changes && !Reached(block.time, from)) blocks.push_back(block);
  }
  textio::close(unit);
  return blocks;
}
