#include "input/initial_conditions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "model/element_data.h"
#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/soil_water.h"
#include "input/input_utils.h"
#include "input/zones.h"

namespace {

using arrays::Array1;
using arrays::Array2;

int IcsUnit() { return gFileTables.UnitTable(iICS); }

void SkipComments() {
  int comments = 0;
  SKIPCM(IcsUnit(), comments);
}

// One read of the initial-conditions file into the targets; a failure ends
// the run with `message`.
template <class... T>
void Read(const std::string& message, T&&... targets) {
  CheckRead(textio::read_list(IcsUnit(), targets...), message);
}

std::string SpeciesMessage(const char* array, int k, const char* start) {
  return std::string("Error specifying ") + array + "(" + std::to_string(k) + ") values for " +
         start + " start";
}

// A keyword line of the initial conditions that is not a word it may be:
// names the word read, its line and file, and what the block gives.
[[noreturn]] void KeywordError(const FixedText<10>& word, const std::string& block,
                               const char* expected) {
  const int line = textio::line_number(IcsUnit()) - 1;  // the line just read
  InputError("Error: the block of " + block + " in line " + std::to_string(line) + " of file " +
             textio::name_of(IcsUnit()) + " begins with [" +
             std::string(word.trimmed()) + "], which must be " + expected);
}

// What a block of the initial conditions gives: the pressures, or the values
// of species k (numbered and named).
std::string PressureBlock() { return "the pressures"; }
std::string SpeciesBlock(int k) {
  return "species " + std::to_string(k) + " [" +
         std::string(gInitialStorage.SPCNAM(k).stripped()) + "]";
}

// Checks the values of species k just read, values[i] of node i + 1 as
// target i + 1 of the read, by the rule of their kind (RequireSpeciesValue;
// `carried` for a restart file), each named as written with its line.
void CheckSpeciesValues(std::span<const double> values, int k, bool carried) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (SpeciesValueTaken(values[i], k, carried)) continue;
    const int target = static_cast<int>(i) + 1;
    RequireSpeciesValue(values[i], k,
                        "at node " + std::to_string(i + 1) +
                            (carried ? " of the restart file" : " of the initial conditions"),
                        textio::last_read_text(target), textio::last_read_line(target),
                        textio::last_read_file(), carried);
  }
}

// Reads a keyword ("UNIFORM" or "NONUNIFORM") of a cold start and the values
// it announces: one value for every node, or one value per node.  The
// values of species k (0 for the pressures) are checked by the rule of
// their kind, each named as written with its line.
void ReadColdValues(const FixedText<10>& keyword, std::span<double> values,
                    const std::string& block, const std::string& uniformMessage,
                    const std::string& valuesMessage, int k = 0) {
  if (keyword == "UNIFORM") {
    double uniform = 0.0;
    Read(uniformMessage, uniform);
    if (k > 0 && !SpeciesValueTaken(uniform, k)) {
      RequireSpeciesValue(uniform, k, "at every node of the initial conditions",
                          textio::last_read_text(1), textio::last_read_line(1),
                          textio::last_read_file());
    }
    std::fill(values.begin(), values.end(), uniform);
  } else if (keyword == "NONUNIFORM") {
    Read(valuesMessage, values);
    if (k > 0) CheckSpeciesValues(values, k, false);
  } else {
    KeywordError(keyword, block, "\"UNIFORM\" or \"NONUNIFORM\" (in capitals) for a cold start");
  }
}

void ReadColdStart(Array1<double>& PVEC, Array2<double>& UVEC) {
  RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;

  SkipComments();
  Read("Error specifying TSTART for cold start", rp.TSTART);
  CheckStartTime(textio::last_read_text(1), textio::last_read_line(1));

  SkipComments();
  FixedText<10> CPUNI;
  Read("Error specifying CPUNI for cold start", CPUNI);
  ReadColdValues(CPUNI, PVEC.span(), PressureBlock(),
                 "Error specifying PUNI for cold start", "Error specifying PVEC for cold start");

  // One block per species, each naming its species when there are several;
  // every species must be given exactly once.
  std::vector<bool> given(static_cast<std::size_t>(nspec) + 1, false);
  for (int block = 1; block <= nspec; ++block) {
    SkipComments();
    FixedText<10> CUUNI;
    int KK = 1;
    if (nspec >= 2) {
      FixedText<15> CSPE;
      Read("Error specifying CUUNI and/or species number for cold start", CUUNI, CSPE);
      CheckRead(textio::read_list_text(CSPE.trimmed(), KK),
                "Error specifying CSPE or KK for cold start");
      if (KK < 1 || KK > nspec) {
        InputError("Error: species number [" + std::to_string(KK) + "] is outside 1 to NSPEC [" +
                   std::to_string(nspec) + "] for cold start");
      }
      if (given[KK]) {
        InputError("Error: species number [" + std::to_string(KK) +
                   "] is given twice for cold start");
      }
    } else {
      Read("Error specifying CUUNI and/or species number for cold start", CUUNI);
    }
    given[KK] = true;
    ReadColdValues(CUUNI, UVEC.column(KK), SpeciesBlock(KK),
                   "Error specifying UUNI for cold start", SpeciesMessage("UVEC", KK, "cold"), KK);
  }
}

// Reads a keyword line of a warm start, which must be "NONUNIFORM".
void ReadWarmKeyword(const char* name, const std::string& block) {
  FixedText<10> keyword;
  SkipComments();
  Read(std::string("Error specifying ") + name + " for warm start", keyword);
  if (keyword != "NONUNIFORM") KeywordError(keyword, block, "\"NONUNIFORM\" for a warm start");
}

// Reads one block of NN values per species; the run goes on from the values
// of the first (UVEC), which are checked as the values a run carried.
void ReadWarmSpeciesBlocks(Array2<double>& values, const char* name, bool check = false) {
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    Read(SpeciesMessage(name, k, "warm"), values.column(k));
    if (check) CheckSpeciesValues(values.column(k), k, true);
  }
}

// The next line of the restart file that is not blank; the status of the
// read (kEndOfFile where the file ends first).
int NextRestartLine(std::string& line) {
  int status = textio::kOk;
  do {
    status = textio::read_line(IcsUnit(), line);
  } while (status == textio::kOk && textio::strip(line).empty());
  return status;
}

// Whether the file's last byte is a newline (false for an empty file or
// one that cannot be read).
bool EndsWithNewline(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() <= 0) return false;
  file.seekg(-1, std::ios::end);
  char last = '\0';
  return static_cast<bool>(file.get(last)) && last == '\n';
}

// A restart file written for a model of other counts would be read by this
// model's counts, block after block, and fail somewhere inside it with a
// word where a number belongs: its end line, read first, names the counts it
// was written with.  A file without the end line (the earlier layout, or a
// cut one) is left to the reading.
void RequireRestartOfThisModel(const std::string& path) {
  const RunParameters& rp = gRunParameters;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return;
  const std::streamoff size = file.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 4096);
  std::string text(static_cast<std::size_t>(tail), '\0');
  file.seekg(size - tail);
  if (!file.read(text.data(), tail)) return;
  const std::size_t at = text.rfind("'END OF RESTART'");
  if (at == std::string::npos) return;
  std::string line = text.substr(at + 16);
  line = line.substr(0, line.find('\n'));
  long long nodes = 0, species = 0, pressures = 0;
  if (textio::read_list_text(line, nodes, species, pressures) != textio::kOk) return;
  if (nodes == rp.NN && species == rp.NSPEC && pressures == rp.NPBC) return;
  InputError("Error: the restart file " + path + " is of another model: it was written for " +
             std::to_string(nodes) + " nodes, " + std::to_string(species) + " species and " +
             std::to_string(pressures) + " specified-pressure nodes, where this model has NN [" +
             std::to_string(rp.NN) + "], NSPEC [" + std::to_string(rp.NSPEC) + "] and NPBC [" +
             std::to_string(rp.NPBC) + "] (data set 3A); give the warm start a restart file of "
             "this model, or start it cold");
}

// The solution cycle of a restart file (SolutionCycle, the layout of
// WriteCycle in output/restart_file.cpp) into gRestartCycle, after its line
// 'SOLUTION CYCLE' (`line`): every list must hold none or the values this
// model has, else the file is refused.
void ReadSolutionCycle(std::string_view line) {
  const RunParameters& rp = gRunParameters;
  const std::string message = "Error specifying the solution cycle for warm start";
  SolutionCycle& c = gRestartCycle;
  c = SolutionCycle{};
  const std::string_view stripped = textio::strip(line);
  const std::string counts(stripped.substr(std::string_view("'SOLUTION CYCLE'").size()));
  CheckRead(textio::read_list_text(counts, c.step, c.ML, c.NPCYC, c.NUCYC), message);
  std::vector<double> times(4);
  Read(message, std::span<double>(times));
  c.TSOLP = times[0];
  c.TSOLU = times[1];
  c.DTPPREV = times[2];
  c.DTPREVU1 = times[3];
  const bool hexahedra = std::abs(rp.MSHTYP) == 3;
  const std::size_t flow = hexahedra ? FlowField::Size<3>(rp.NE) : FlowField::Size<2>(rp.NE);
  const std::size_t tests =
      hexahedra ? FlowField::TestsSize<3>(rp.NE) : FlowField::TestsSize<2>(rp.NE);
  const std::size_t nn = static_cast<std::size_t>(std::max(rp.NN, 0));
  const std::size_t npbc = static_cast<std::size_t>(std::max(rp.NPBC, 0));
  const std::size_t values = nn * static_cast<std::size_t>(std::max(rp.NSPEC, 0));
  const auto counted = [&](std::size_t size, const char* what) {
    long long count = 0;
    Read(message, count);
    if (count != 0 && count != static_cast<long long>(size)) {
      InputError("Error: the solution cycle of the restart file holds " + std::to_string(count) +
                 " values of " + what + " where this model has " + std::to_string(size) +
                 ": the file is cut, edited or of another model");
    }
    std::vector<double> read(static_cast<std::size_t>(count), 0.0);
    if (count > 0) Read(message, std::span<double>(read));
    return read;
  };
  const auto water = [&](NodeWater& into, const char* what) {
    const std::vector<double> read = counted(4 * nn, what);
    into.nodes.resize(read.size() / 4);
    for (std::size_t i = 0; i < into.nodes.size(); ++i) {
      const double* w = read.data() + 4 * i;
      into.nodes[i] = NodeWaterValue{w[0], w[1], w[2], w[3]};
    }
  };
  const std::vector<double> field = counted(flow, "the flow");
  if (!field.empty()) {
    if (hexahedra) {
      c.flow.Allocate<3>(rp.NE);
    } else {
      c.flow.Allocate<2>(rp.NE);
    }
    c.flow.values = field;
  }
  c.flow.inflows = counted(npbc, "the flow's inflows");
  const std::vector<double> upstream = counted(tests, "the flow's upstream test functions");
  if (!upstream.empty()) c.flow.TakeTests(upstream);
  c.density = counted(nn, "the density of the last iterate");
  c.volumes = counted(nn, "the nodes' volumes");
  c.flowLead = counted(flow, "the flow the transport has not moved with");
  c.inflowLead = counted(npbc, "the inflows the transport has not moved with");
  c.flowWaterRate = counted(nn, "the water the flow brings");
  water(c.transportWater, "the transport's water");
  c.transportWater.U = counted(values, "the transport's water's values");
  water(c.transportStartWater, "the water of the budgets' start");
  c.transportStartWater.U = counted(values, "the values of the budgets' start water");
  c.transportStartU = counted(values, "the values of the budgets' start");
  c.pendingWater = counted(nn, "the reactions' water not yet booked");
  c.pendingGains = counted(values, "the reactions' gains not yet booked");
  c.held = true;
}

// What follows the PBC values of a restart file: under steady flow a line
// 'STEADY FLOW', then the factors of the specified pressures, the fluid
// source rates of the nodes, the inflows at the specified pressures, the
// flow at the Gauss points and the densities of the nodes (FlowField),
// solved with the pressures `pbc`, the upstream test functions of its flow
// terms (a line 'UPSTREAM TESTS' before them) and, where a flow solved again
// left the nodes the water of their specific storage at other pressures
// than PVEC, those pressures (a line 'WATER PRESSURES' before them); where
// the run solved the pressure or the transport alone on some steps, what
// its solution cycles carry to the next step (a line 'SOLUTION CYCLE' and
// ReadSolutionCycle); then, in every file, the end line
// 'END OF RESTART' with the counts of nodes, species and specified-pressure
// nodes and 1 for a steady flow (0 without), which shows the file whole and
// written for this model.  A file of the earlier layout ends without that
// line (and, under steady flow, without the densities, its water then
// taking the densities of its state, as those runs did): it is read with a
// warning that its end cannot be checked.
void ReadRestartEnd(const std::vector<double>& pbc, const Array1<double>& PVEC) {
  const RunParameters& rp = gRunParameters;
  const std::string message = "Error specifying the steady flow for warm start";
  std::string line;
  int status = NextRestartLine(line);
  bool steady = false, earlier = status == textio::kEndOfFile;
  if (status == textio::kOk && textio::strip(line) == "'STEADY FLOW'") {
    steady = true;
    FlowField& field = gRestartFlow;
    field.factors.assign(static_cast<std::size_t>(std::max(rp.NPBC, 0)), 0.0);
    field.sources.assign(static_cast<std::size_t>(std::max(rp.NN, 0)), 0.0);
    field.inflows.assign(field.factors.size(), 0.0);
    field.pressures = pbc;
    Read(message, std::span<double>(field.factors));
    Read(message, std::span<double>(field.sources));
    Read(message, std::span<double>(field.inflows));
    if (std::abs(rp.MSHTYP) == 3) {
      field.Allocate<3>(rp.NE);
    } else {
      field.Allocate<2>(rp.NE);
    }
    Read(message, std::span<double>(field.values));
    field.densities.clear();
    status = NextRestartLine(line);
    earlier = status == textio::kEndOfFile;
    // A run that went on from a file without densities writes none either:
    // the end line follows the flow.
    const bool ended =
        status == textio::kOk && textio::strip(line).starts_with("'END OF RESTART'");
    if (!earlier && !ended) {
      if (status == textio::kOk) textio::backspace(IcsUnit());
      field.densities.assign(static_cast<std::size_t>(std::max(rp.NN, 0)), 0.0);
      Read(message, std::span<double>(field.densities));
      status = NextRestartLine(line);
    }
    // The upstream test functions the steady flow was solved with.
    if (status == textio::kOk && textio::strip(line) == "'UPSTREAM TESTS'") {
      std::vector<double> tests(std::abs(rp.MSHTYP) == 3 ? FlowField::TestsSize<3>(rp.NE)
                                                         : FlowField::TestsSize<2>(rp.NE));
      Read(message, std::span<double>(tests));
      field.TakeTests(tests);
      status = NextRestartLine(line);
    }
    // The pressures at which the nodes hold the water of their specific
    // storage: those of the pressure block unless a flow solved again left
    // them others.
    const auto pressures = PVEC.span();
    field.waterPressures.assign(pressures.begin(), pressures.end());
    if (status == textio::kOk && textio::strip(line) == "'WATER PRESSURES'") {
      Read(message, std::span<double>(field.waterPressures));
      status = NextRestartLine(line);
    }
    field.steady = true;
  }
  // What the solution cycles carry to the next step, where the run solved
  // the pressure or the transport alone on some steps.
  if (status == textio::kOk && textio::strip(line).starts_with("'SOLUTION CYCLE'")) {
    ReadSolutionCycle(line);
    status = NextRestartLine(line);
  }
  if (earlier) {
    // Every line the program writes ends with a newline: a file that stops
    // inside a line was cut, not written in the earlier layout.
    if (!EndsWithNewline(textio::name_of(IcsUnit()))) {
      InputError("Error: the restart file ends inside a line: the file is cut");
    }
    const std::string warning =
        "WARNING: the restart file ends without its line 'END OF RESTART' (the layout of an "
        "earlier version): read by its counts, it cannot be checked whole";
    WriteWarning(warning);
    return;
  }
  CheckRead(status, "Error specifying the end of the restart file for warm start");
  const std::string expected = "'END OF RESTART' " + std::to_string(rp.NN) + " " +
                               std::to_string(rp.NSPEC) + " " + std::to_string(rp.NPBC) + " " +
                               (steady ? "1" : "0");
  std::string words;
  for (std::string_view rest = textio::strip(line); !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    if (!words.empty()) words += ' ';
    words.append(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view{} : textio::strip(rest.substr(blank));
  }
  if (words != expected) {
    InputError("Error: the restart file ends with [" + std::string(textio::strip(line)) +
               "] where [" + expected + "] (nodes, species, specified-pressure nodes, steady "
               "flow) was expected: the file is cut, edited or of another model");
  }
}

// The specified pressures of the restart file replace those of data set 19:
// the run goes on with the boundaries it had.  Where data set 19 gives a
// node (of a positive number: the sea update sets the others) another
// pressure, beyond the digits the restart file keeps, a warning names the
// node and both values.
void KeepRestartPressures(const std::vector<double>& pbc) {
  Array1<SpecifiedPressureNode>& records = gPrimaryStorage.PBCNodes;
  std::vector<int>& kept = gPrimaryStorage.PBCRestartKept;
  kept.clear();
  const auto text = [](double x) { return std::string(RealToStr(x).stripped()); };
  std::string nodes;
  for (std::size_t i = 0; i < pbc.size(); ++i) {
    SpecifiedPressureNode& record = records(i + 1);
    const double given = record.PBC;
    record.PBC = pbc[i];
    if (record.node <= 0 || std::abs(given - pbc[i]) <= 1.0e-13 * std::abs(pbc[i])) continue;
    kept.push_back(record.node);
    if (kept.size() <= 10) {
      nodes += (kept.size() == 1 ? "" : ", ") + std::to_string(record.node) + " (" +
               text(given) + " Pa in data set 19, " + text(pbc[i]) + " Pa in the restart)";
    }
  }
  if (kept.empty()) return;
  if (kept.size() > 10) nodes += " and " + std::to_string(kept.size() - 10) + " more";
  const std::string warning =
      "WARNING: the warm start keeps the specified pressures of its restart file, which differ "
      "from data set 19 at node(s) " + nodes +
      "; a block of the transient boundary-condition file at the start time sets others";
  WriteWarning(warning);
}

void ReadWarmStart(Array1<double>& PVEC, Array2<double>& UVEC, Array1<double>& POLD,
                   Array2<double>& UM1, Array2<double>& CS1, Array1<double>& RHONOD,
                   Array1<double>& SW) {
  RunParameters& rp = gRunParameters;

  RequireRestartOfThisModel(textio::name_of(IcsUnit()));
  SkipComments();
  Read("Error specifying warm start temporal information", rp.TSTART, rp.DTPREVP, rp.DTPREVU);
  CheckStartTime(textio::last_read_text(1), textio::last_read_line(1));
  ReadWarmKeyword("CPUNI", PressureBlock());
  Read("Error specifying PVEC values for warm start", PVEC.span());
  ReadWarmKeyword("CUUNI", "the species");
  SkipComments();
  ReadWarmSpeciesBlocks(UVEC, "UVEC", true);
  Read("Error specifying PVEC values for warm start", POLD.span());
  ReadWarmSpeciesBlocks(UM1, "UM1");
  ReadWarmSpeciesBlocks(CS1, "CS1");
  Read("Error specifying RCIT values for warm start", RHONOD.span());
  Read("Error specifying SW values for warm start", SW.span());

  // One line even without specified pressures.
  Array1<SpecifiedPressureNode>& records = gPrimaryStorage.PBCNodes;
  std::vector<double> pbc(records.size());
  Read("Error specifying PBC values for warm start", std::span<double>(pbc));
  KeepRestartPressures(pbc);
  ReadRestartEnd(pbc, PVEC);
}

// The state that a cold start derives from the pressures and species values.
void CompleteColdStart(Array1<double>& PVEC, Array2<double>& UVEC, Array1<double>& POLD,
                       Array2<double>& UM1, Array2<double>& UM2, Array2<double>& CS1,
                       Array1<double>& RHONOD, Array1<double>& SW, Array1<double>& DSATDP,
                       int KPBCTV) {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const int nn = rp.NN;
  const int nspec = rp.NSPEC;

  // No history yet: the projection to a new time level vanishes on the
  // first step.
  rp.DTPREVP = rp.DELT * 1.0e16;
  rp.DTPREVU = rp.DELT * 1.0e16;

  // Time-varying specified pressures start from the initial pressure.
  if (KPBCTV == -1) {
    for (SpecifiedPressureNode& r : gPrimaryStorage.PBCNodes) {
      if (r.node < 0) r.PBC = PVEC(std::abs(r.node));
    }
  }

  // The linear density law summed over the species.
  RHONOD.fill(rp.RHOW0);
  for (int k = 1; k <= nspec; ++k) {
    for (int i = 1; i <= nn; ++i) {
      UM1(i, k) = UVEC(i, k);
      UM2(i, k) = UVEC(i, k);
      RHONOD(i) += ini.DRWDU(k) * (UVEC(i, k) - ini.URHOW0(k));
    }
  }
  POLD = PVEC;

  SW.fill(1.0);
  DSATDP.fill(0.0);
  if (rp.KUNSAT == 1) {
    // Saturation only; the later users set the mode they need themselves.
    rp.KUNSAT = 3;
    double relk = 0.0;
    for (int i = 1; i <= nn; ++i) {
      if (PVEC(i) < 0.0) {
        SWCCVG(SW(i), DSATDP(i), relk, PVEC(i), gTervaZoneModule.NodeZoneNo(i));
      }
    }
  }

  for (int k = 1; k <= nspec; ++k) {
    const double value = k == rp.KENRGY ? rp.CS : 0.0;
    for (double& c : CS1.column(k)) c = value;
  }
}

}  // namespace

void CheckStartTime(std::string_view text, int line) {
  const RunParameters& rp = gRunParameters;
  const std::string ics = textio::name_of(gFileTables.UnitTable(iICS));
  CheckTimeValue(rp.TSTART, "TSTART", text, line, ics);
  const std::string start =
      text.empty() ? std::string(RealToStr(rp.TSTART).stripped()) : std::string(text);
  if (rp.TSTART + rp.DELT == rp.TSTART) {
    InputError("Error: TSTART [" + start + "]" + LineOfFile(line, ics) +
               " is too far from 0 for the initial time step DELT [" +
               std::string(RealToStr(rp.DELT).stripped()) + "] to change it");
  }
  // The run ends with the first step that reaches TIMMAX: a TIMMAX at or
  // before the start would end it after one step, however many MAXSTP
  // allows.  Only a run of the steady flow alone (MAXSTP 0) makes no step.
  if (rp.TIMMAX > rp.TSTART || (rp.MAXSTP == 0 && rp.KSTFLO != 0)) return;
  InputError("Error: TIMMAX [" +
             (rp.TIMMAXText.empty() ? std::string(RealToStr(rp.TIMMAX).stripped())
                                    : rp.TIMMAXText) +
             "] of data set 6" +
             LineOfFile(rp.TIMMAXLine, textio::name_of(gFileTables.UnitTable(iINP))) +
             " is not after the start time TSTART [" + start + "] of the " +
             (rp.KSTART > 0 ? "initial conditions" : "restart file") + " " + ics +
             ": TIMMAX is the time at which the run ends, not a duration");
}

void RDICS(Array1<double>& PVEC, Array2<double>& UVEC, Array1<double>& POLD, Array2<double>& UM1,
           Array2<double>& UM2, Array2<double>& CS1, Array1<double>&, Array1<double>&,
           Array1<double>& SORBL, Array1<double>& SORBR, Array1<double>& RHONOD, Array1<double>& SW,
           Array1<double>& DSATDP, Array1<double>&, Array1<int>&, int KPBCTV) {
  RunParameters& rp = gRunParameters;
  gErrorState.DSCODE = "ICS";
  gRestartCycle = SolutionCycle{};

  if (rp.KSTART > 0) {
    ReadColdStart(PVEC, UVEC);
    CompleteColdStart(PVEC, UVEC, POLD, UM1, UM2, CS1, RHONOD, SW, DSATDP, KPBCTV);
  } else {
    ReadWarmStart(PVEC, UVEC, POLD, UM1, CS1, RHONOD, SW);
    DSATDP.fill(0.0);
    UM2 = UM1;
  }
  SORBL.fill(0.0);
  SORBR.fill(0.0);
  rp.TIME = rp.TSTART;
}
