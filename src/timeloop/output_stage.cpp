// The output of a time step: which writers are due, the writers in their
// order, and what is read after them for the next step.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <cmath>
#include <cstdlib>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "fem/nodal_terms.h"
#include "output/output.h"
#include "output/step_replay.h"
#include "output/tecplot.h"
#include "timeloop/coupling.h"
#include "timeloop/terva_state.h"
#include "timeloop/timeloop.h"

namespace {

// The densities a restart keeps: those of the water each node holds, in
// every flow mode.  Under transient flow a warm start takes them back as
// its water: the law's at the last iterate the flow stored, which in a step
// of one iteration is the projection of the values, not the values the
// step started from (the law's density of the last update of the
// coefficients).  Under steady flow they are the densities the steady flow
// was first solved with, which a flow solved again, a warm start and the
// reaction steps leave to the water, whatever the law gives its values
// now.
arrays::Array1<double> HeldDensities(const TervaState& s) {
  const RunParameters& rp = gRunParameters;
  arrays::Array1<double> rho = gPrimaryStorage.RHONOD;
  if (!s.Water.Holds(rp.NN) || rho.size() != s.Water.nodes.size()) return rho;
  for (int i = 1; i <= rp.NN; ++i) rho(i) = s.Water.nodes[static_cast<std::size_t>(i - 1)].rho;
  return rho;
}

struct OutputFlags {
  bool listing = false;
  bool nodes = false;
  bool elements = false;
  bool observations = false;
};

OutputFlags DueOutput(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  const arrays::Array1<double>& obsTimes = gOBS.ObsTimes;
  const int ntobs = static_cast<int>(obsTimes.size());
  // The first steps (the steady step 0 and step 1) and the last step.
  const bool e = rp.ISTEP <= 1 || s.KEND != 0;
  OutputFlags due;

  // An observation cycle of 1 observes every step, also those that cuts to
  // print or boundary-condition times put between the planned times.
  const bool atObservationTime =
      s.ObsIndex <= ntobs && std::fabs(obsTimes(s.ObsIndex) - rp.TIME) < kTimeTolerance;
  due.observations = e || rp.NOBCYC == 1 || atObservationTime;
  if (due.observations) {
    // Every observation time reached is done with.
    while (s.ObsIndex <= ntobs && Reached(obsTimes(s.ObsIndex), rp.TIME)) ++s.ObsIndex;
  }

  if (!Listed(iOTM)) {
    due.listing = e || IsMultipleOf(rp.ISTEP, rp.NPRCYC);
    due.nodes = rp.NCOLPR > 0 && (e || IsMultipleOf(rp.ISTEP, rp.NCOLPR));
    due.elements = rp.LCOLPR > 0 && (e || IsMultipleOf(rp.ISTEP, rp.LCOLPR));
  } else if (AtPrintTime() || s.KEND != 0) {
    due.listing = Listed(iLST);
    due.nodes = Listed(iNOD);
    due.elements = Listed(iELE);
  }
  Tecplot::TecplotOutputDue(s.KEND);
  return due;
}

// The reaction module's cells beside the restart file, before it: under a
// temporary name first; then the cells of the previous restart move to
// ".old" and the new ones take the name.  WRRST then replaces the restart
// file.  A run that ends at any point keeps a restart file and a file of
// cells of the same time (the warm start takes the one whose recorded time
// is the restart's).
void WriteRestartCells(TervaState& s) {
  const int unit = gFileTables.UnitTable(iRST);
  if (unit < 1 || s.Coupling == nullptr || !s.Coupling->HasCells()) return;
  const std::string cells = CellsFileOf(gFileTables.FileTable(iRST).stripped());
  const std::string fresh = CellsTemporaryOf(cells);
  const std::string old = PreviousCellsOf(cells);
  const int saved = errno;
  errno = 0;
  bool ok = s.Coupling->WriteCells(fresh, gRunParameters.TIME);
  if (ok) {
    std::error_code ec;
    if (std::filesystem::exists(cells, ec)) std::filesystem::rename(cells, old, ec);
    if (!ec) std::filesystem::rename(fresh, cells, ec);
    ok = !ec;
  }
  if (!ok) {
    const int failure = errno != 0 ? errno : EIO;
    std::remove(fresh.c_str());
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrWrite;
    INPERR("Error writing " + fresh + " (" + std::strerror(failure) +
           "): the cells of the reaction module for the restart file");
  }
  errno = saved;
}

// The density of the water of every node, as the transport's storage takes
// it (StoredWaterDensity).
arrays::Array1<double> StoredWaterDensities(const FlowField& flow) {
  arrays::Array1<double> density;
  density.allocate(static_cast<std::size_t>(std::max(gRunParameters.NN, 0)));
  for (int i = 1; i <= gRunParameters.NN; ++i) density(i) = StoredWaterDensity(i, &flow);
  return density;
}

// The result files print beside each node's pressure the saturation of the
// water the node holds there (the time loop's, the curve's at the pressure
// solved), as they print the law's density of the values beside them.  SW
// is the saturation the step's coefficients took at its iterate: in a step
// of one pass the projection of the pressure, in one whose outer
// iterations stopped at CRITP the pressure before the last solution, so
// that it is not the printed pressure's.  The writers read SW: it holds
// the printed saturations while they run, and its own values again after
// (the next step and the restart take those).
class PrintedSaturations {
 public:
  explicit PrintedSaturations(const TervaState& s) {
    PrimaryStorage& ps = gPrimaryStorage;
    const int nn = gRunParameters.NN;
    if (gRunParameters.KUNSAT == 0 || !s.Water.Holds(nn) ||
        ps.SW.size() != static_cast<std::size_t>(nn)) {
      return;
    }
    kept_ = ps.SW;
    for (int i = 1; i <= nn; ++i) ps.SW(i) = s.Water.nodes[static_cast<std::size_t>(i - 1)].S;
    swapped_ = true;
  }
  ~PrintedSaturations() {
    if (swapped_) gPrimaryStorage.SW = kept_;
  }
  PrintedSaturations(const PrintedSaturations&) = delete;
  PrintedSaturations& operator=(const PrintedSaturations&) = delete;

 private:
  arrays::Array1<double> kept_;
  bool swapped_ = false;
};

}  // namespace

void WriteStepOutput(TervaState& s) {
  const StageTimer timer(gTimeLoopClock.Writers);
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  // A value that is not a number would be written into every result file.
  RequireFinite(s, -1, "at the end of the step");
  // The density of the water each node stores, for the budgets.
  const arrays::Array1<double> density = StoredWaterDensities(s.Flow);
  const OutputFlags due = DueOutput(s);

  // The budgets of a listing step; the fluid budget also whenever the flow
  // was solved, a steady flow solved again too (as a step that solves the
  // pressure and the transport, or the pressure alone).
  const int budget = due.listing ? BudgetMode(s) : s.FlowSolvedAgain ? 1 : -1;
  // Budgets written in the listing book the balances of the step's
  // transport with the balance watch's mode and arguments: the watch takes
  // them from there.
  const bool booked = due.listing && rp.CBUDG == 1 && s.ML != 1;
  if (!booked) WatchBalances(s, density);
  std::optional<PrintedSaturations> printed(std::in_place, s);
  if (due.listing) WriteListingPage(s);
  if (budget >= 0) {
    rp.CW = s.SavedCW;
    rp.CS = s.SavedCS;
  }
  if (budget >= 0 && rp.CBUDG == 1) {
    const StepBudgets books = MASBAL(StepBudgetInput(s, budget, density, true));
    if (booked) WatchBalances(s, books);
  }
  WRBSAL(ps.PVEC, ps.UVEC, ps.SW, ps.INCID, ps.X, ps.Y, ps.Z, s.TITLE1, s.TITLE2);
  if (due.nodes) WRNOD(ps.PVEC, ps.UVEC, ps.SW, ps.INCID, ps.X, ps.Y, ps.Z, s.TITLE1, s.TITLE2);
  if (due.elements) {
    WRELE(ps.VELMAG, ps.VELANG1, ps.VELANG2, ps.INCID, ps.X, ps.Y, ps.Z, s.TITLE1, s.TITLE2);
  }
  if (due.observations) {
    WROBS(ps.OBSNOD, ps.X, ps.Y, ps.Z, ps.PVEC, ps.UVEC, ps.SW, s.TITLE1, s.TITLE2);
  }
  // A refused write names the file and the system's reason.
  auto tecplotFailed = [](FileSlot slot, const char* data) {
    const int unit = gFileTables.UnitTable(slot);
    const int reason = textio::write_failure(unit);
    gErrorState.DSCODE = "TER";
    gErrorState.IOSTS = textio::kErrWrite;
    INPERR(std::string("TERVA:: Error writing Tecplot ") + data + " to " + textio::name_of(unit) +
           (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string()));
  };
  if (gTecplot.NodeZoneDue && !Tecplot::PrintTecplotNodeData()) tecplotFailed(iTPN, "node data");
  if (gTecplot.ElemZoneDue && !Tecplot::PrintTecplotElementData()) {
    tecplotFailed(iTPE, "element data");
  }
  printed.reset();
  // The restart file holds converged steps only: a step that did not
  // converge ends the run, which keeps the last store (or the restart file
  // of an earlier run) for a warm start.  The steady flow of step 0 is no
  // step of the cycle: it is stored with the first store of a step (it is
  // part of every store under steady flow), or at step 0 when the run ends
  // there, so that a run that fails or is killed before its first stored
  // step leaves the restart file of an earlier run as it was.
  const bool onCycle = rp.ISTEP > 0 && IsMultipleOf(rp.ISTEP, rp.NSTORE);
  if (rp.NSTORE != 0 && s.KEND != -1 && (onCycle || s.KEND != 0)) {
    WriteRestartCells(s);
    const SolutionCycle cycle = CarriedCycle(s);
    WRRST(ps.PVEC, ps.UVEC, ps.POLD, ps.UM1, ps.CS1, HeldDensities(s), ps.SW, ps.PBVAL, &s.Flow,
          &cycle);
  }
  // Every completed step reaches the files, so that a run that is killed
  // or hangs later keeps it; a refused write ends the run here.  The files
  // that hold a step take their names in place of those of an earlier run
  // (the listing, the set-up's files and the module's with the first step
  // written), the others keep the earlier ones until their first step.
  const FixedText<3> code = gErrorState.DSCODE;
  gErrorState.DSCODE = "TER";
  if (PublishWrittenFiles(due.listing) && s.Coupling != nullptr) s.Coupling->Publish();
  // The last step: the files learn the steps they hold.
  if (s.KEND != 0) {
    FinishResultHeaders();
    FlushResultFiles();
  }
  gErrorState.DSCODE = code;
  textio::flush(textio::kConsole);
}

void AfterStep(TervaState& s) {
  RunParameters& rp = gRunParameters;
  // A step length cut to an observation or print time comes back.
  if (s.OBSCUT) {
    rp.DELT = s.DTSAVE;
    s.OBSCUT = false;
  } else if (Listed(iOTM)) {
    rp.DELT = std::max(s.DTSAVE, rp.DELT);
  }
  if (s.BCSTEP) ReadDueBoundaryBlock(s);
  if (Listed(iOTM) && rp.TIME == rp.DPTIME && rp.TIME < rp.TIMMAX) ReadNextPrintTime();
}
