// The restart file: the state of the current step in the warm-start layout
// of the initial-conditions file.
//
// The file holds only the latest state.  It is written under a temporary
// name next to it, flushed to the disk and then renamed over the old file,
// so that a crash while writing leaves the previous restart file whole.  The
// unit of the restart file serves the writing alone: the file is not open
// between the stores, nor before the first, which makes it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "model/element_data.h"
#include "model/errors.h"
#include "model/file_units.h"
#include "model/zone_data.h"
#include "output/output.h"
#include "output/result_common.h"

namespace {

// x in 20 columns with a mantissa below 1: "0.", ten digits, the exponent
// letter E, its sign and two digits ("0.1234560000E+05"); an exponent beyond
// 99 takes three digits and no letter ("0.1000000000+100").
std::string ScaledE20(double x) {
  char digits[32];
  int exponent = 0;
  bool negative = std::signbit(x);
  if (x == 0.0) {
    std::snprintf(digits, sizeof digits, "0000000000");
  } else {
    char e[40];
    std::snprintf(e, sizeof e, "%.9e", std::fabs(x));  // d.ddddddddde+xx
    digits[0] = e[0];
    for (int i = 0; i < 9; ++i) digits[1 + i] = e[2 + i];
    digits[10] = '\0';
    exponent = std::atoi(e + 12) + 1;
  }
  char exp[16];
  const int magnitude = std::abs(exponent);
  if (magnitude > 99) {
    std::snprintf(exp, sizeof exp, "%c%03d", exponent < 0 ? '-' : '+', magnitude);
  } else {
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
  }
  std::string text = std::string(negative ? "-" : "") + "0." + digits + exp;
  return std::string(text.size() < 20 ? 20 - text.size() : 0, ' ') + text;
}

// One block of values, four to a line; every block starts on a new line.
int WriteBlock(int unit, std::span<const double> values) {
  static const textio::Format kBlock("(E20.13, 1X, E20.13, 1X, E20.13, 1X, E20.13)");
  if (values.empty()) return textio::write_line(unit, "");
  return textio::write_fmt(unit, kBlock, values);
}

// The same with the 17 significant digits that give each value back exactly.
int WriteExactBlock(int unit, std::span<const double> values) {
  static const textio::Format kBlock("(E23.16, 1X, E23.16, 1X, E23.16, 1X, E23.16)");
  if (values.empty()) return textio::write_line(unit, "");
  return textio::write_fmt(unit, kBlock, values);
}

// Whether a node holds water in its specific storage (a zone of Ss above 0).
bool HoldsStorageWater() {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  for (int i = 1; i <= gRunParameters.NN; ++i) {
    if (zones.NodeZone(zones.NodeZoneNo(i)).SOP != 0.0) return true;
  }
  return false;
}

// A line with the count of the values, then the values exactly (none for
// an empty list).
int WriteCountedBlock(int unit, std::span<const double> values) {
  int status = textio::write_line(unit, std::to_string(values.size()));
  if (status == textio::kOk && !values.empty()) status = WriteExactBlock(unit, values);
  return status;
}

// The water of the nodes, four values a node: saturation, the pores' water,
// the specific storage's, density.
std::vector<double> WaterValues(const NodeWater& water) {
  std::vector<double> values;
  values.reserve(4 * water.nodes.size());
  for (const NodeWaterValue& w : water.nodes) {
    values.insert(values.end(), {w.S, w.pores, w.storage, w.rho});
  }
  return values;
}

// What the solution cycles carry to the next step: a line 'SOLUTION CYCLE'
// with the step reached in the cycles, its mode, NPCYC and NUCYC; the
// times of the last solutions and the step lengths before them; then, each
// as a line with its count and its values (a count of 0 for none): the
// flow of the last pressure solved (its values, inflows and upstream test
// functions), the density its iterate left the nodes and their volumes,
// the flow the transport has not moved with (FlowLead, InflowLead), the
// water that flow brings each node a second, the water the transport holds
// its solutes in (WaterValues, and its values U), the same at the start of
// the species' budgets' period with that start's values U, and the
// reactions' water and gains not yet booked.
int WriteCycle(int unit, const SolutionCycle& c) {
  int status = textio::write_line(unit, "'SOLUTION CYCLE' " + std::to_string(c.step) + " " +
                                            std::to_string(c.ML) + " " + std::to_string(c.NPCYC) +
                                            " " + std::to_string(c.NUCYC));
  const auto keep = [&status](int st) {
    if (status == textio::kOk) status = st;
  };
  const std::vector<double> times{c.TSOLP, c.TSOLU, c.DTPPREV, c.DTPREVU1};
  keep(WriteExactBlock(unit, times));
  const std::vector<double> water = WaterValues(c.transportWater);
  const std::vector<double> startWater = WaterValues(c.transportStartWater);
  for (const std::vector<double>* values :
       {&c.flow.values, &c.flow.inflows, &c.flow.tests, &c.density, &c.volumes, &c.flowLead,
        &c.inflowLead, &c.flowWaterRate, &water, &c.transportWater.U, &startWater,
        &c.transportStartWater.U, &c.transportStartU, &c.pendingWater, &c.pendingGains}) {
    keep(WriteCountedBlock(unit, *values));
  }
  return status;
}

// Writes the whole state to the unit; returns the first failing status.
int WriteState(int unit, const RealVector& PVEC, const RealArray& UVEC, const RealVector& POLD,
               const RealArray& UM1, const RealArray& CS1, const RealVector& RHONOD,
               const RealVector& SW, const FlowField* flow, const SolutionCycle* cycle) {
  const RunParameters& rp = gRunParameters;
  int status = textio::kOk;
  const auto keep = [&status](int st) {
    if (status == textio::kOk) status = st;
  };
  keep(textio::write_line(unit, ScaledE20(rp.TIME) + ScaledE20(rp.DTPREVP) +
                                    ScaledE20(rp.DTPREVU)));
  keep(textio::write_line(unit, "'NONUNIFORM'"));
  keep(WriteBlock(unit, PVEC.span()));
  keep(textio::write_line(unit, "'NONUNIFORM'"));
  for (int k = 1; k <= rp.NSPEC; ++k) keep(WriteBlock(unit, UVEC.column(k)));
  keep(WriteBlock(unit, POLD.span()));
  for (int k = 1; k <= rp.NSPEC; ++k) keep(WriteBlock(unit, UM1.column(k)));
  for (int k = 1; k <= rp.NSPEC; ++k) keep(WriteBlock(unit, CS1.column(k)));
  keep(WriteBlock(unit, RHONOD.span()));
  keep(WriteBlock(unit, SW.span()));
  std::vector<double> pbc;
  for (const SpecifiedPressureNode& record : gPrimaryStorage.PBCNodes) pbc.push_back(record.PBC);
  keep(WriteBlock(unit, pbc));
  // Under steady flow, the flow the transport is given, with the factors of
  // the specified pressures and the fluid source rates it was solved with:
  // a warm start goes on with it rather than solving it at another fluid
  // state.
  const bool steady = rp.KSTFLO == 2 && flow != nullptr && flow->steady;
  if (steady) {
    keep(textio::write_line(unit, "'STEADY FLOW'"));
    keep(WriteExactBlock(unit, flow->factors));
    keep(WriteExactBlock(unit, flow->sources));
    keep(WriteExactBlock(unit, flow->inflows));
    keep(WriteExactBlock(unit, flow->values));
    keep(WriteExactBlock(unit, flow->densities));
    // The upstream test functions of the flow terms, which the transport
    // that moves with this flow takes (none without upstream weighting).
    if (!flow->tests.empty()) {
      keep(textio::write_line(unit, "'UPSTREAM TESTS'"));
      keep(WriteExactBlock(unit, flow->tests));
    }
    // The pressures at which the nodes hold the water of their specific
    // storage, where a flow solved again left them other pressures than
    // those of the pressure block (a warm start takes these otherwise).
    const std::span<const double> held = flow->waterPressures;
    if (HoldsStorageWater() && held.size() == PVEC.size() &&
        !std::ranges::equal(held, PVEC.span())) {
      keep(textio::write_line(unit, "'WATER PRESSURES'"));
      keep(WriteExactBlock(unit, held));
    }
  }
  // What the solution cycles carry to the next step.
  if (cycle != nullptr && cycle->held) keep(WriteCycle(unit, *cycle));
  // The end line shows the file whole, with the counts a warm start checks
  // against its model.
  keep(textio::write_line(unit, "'END OF RESTART' " + std::to_string(rp.NN) + " " +
                                    std::to_string(rp.NSPEC) + " " + std::to_string(rp.NPBC) +
                                    " " + (steady ? "1" : "0")));
  return status;
}

// Forces the file's contents to the disk.
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Forces the directory entry of a rename to the disk.
void SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void WRRST(const RealVector& PVEC, const RealArray& UVEC, const RealVector& POLD,
           const RealArray& UM1, const RealArray& CS1, const RealVector& RHONOD,
           const RealVector& SW, const RealVector& /*PBVAL*/, const FlowField* flow,
           const SolutionCycle* cycle) {
  const int unit = gFileTables.UnitTable(iRST);
  if (unit < 1) return;
  const std::string path(gFileTables.FileTable(iRST).stripped());
  const std::string temporary = RestartTemporaryOf(path);

  // The unit is open on the temporary file for the writing alone.
  CloseIfOpen(unit);
  int failure = 0;
  bool ok = textio::open(unit, temporary, textio::OpenStatus::Replace) == textio::kOk;
  if (!ok) failure = textio::open_failure();
  if (ok) {
    ok = WriteState(unit, PVEC, UVEC, POLD, UM1, CS1, RHONOD, SW, flow, cycle) == textio::kOk;
    ok = textio::flush(unit) == textio::kOk && ok;
    failure = textio::write_failure(unit);
    ok = textio::close(unit) == textio::kOk && ok;
    if (ok && !(SyncFile(temporary) && std::rename(temporary.c_str(), path.c_str()) == 0)) {
      ok = false;
      failure = errno;
    }
    if (ok) SyncDirectoryOf(path);
  }
  if (ok) gFileTables.RestartStored = true;
  if (!ok) {
    CloseIfOpen(unit);
    std::remove(temporary.c_str());
    // The previous restart file is left as it was; a run that goes on
    // without its restart state would report success with a result lost.
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrWrite;
    INPERR("Error writing " + temporary + " (" + std::strerror(failure != 0 ? failure : EIO) +
           "); the restart file " + path + " holds the state of an earlier step");
  }
}
