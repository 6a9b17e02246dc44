#include "driver/main2d3d.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "model/errors.h"
#include "driver/files.h"
#include "model/modules.h"
#include "driver/meshan.h"
#include "driver/run_lock.h"
#include "fem/elements.h"
#include "fem/matrix_storage.h"
#include "input/coastal_parameters.h"
#include "input/datasets.h"
#include "input/incidence.h"
#include "input/inctrl.h"
#include "input/initial_conditions.h"
#include "input/sobio.h"
#include "input/sources.h"
#include "input/specified_values.h"
#include "input/zones.h"
#include "model/file_units.h"
#include "model/storage.h"
#include "output/tecplot.h"
#include "timeloop/coupling.h"
#include "timeloop/timeloop.h"
#include "model/utils.h"
#include "runtime/runtime.h"
#include "runtime/stop_signals.h"

namespace {

// The block letters of the banner, 38 characters a line.
constexpr const char* kNameLetters[6] = {
    "TTTTTT  EEEEEE  RRRRR   VV  VV    AA  ",
    "  TT    EE      RR  RR  VV  VV   AAAA ",
    "  TT    EEEEE   RRRRR   VV  VV  AA  AA",
    "  TT    EE      RR RR   VV  VV  AAAAAA",
    "  TT    EE      RR  RR   VVVV   AA  AA",
    "  TT    EEEEEE  RR  RR    VV    AA  AA",
};
constexpr const char* kSuffixLetters[6] = {
    "            M    M   SSSSS            ",
    "            MM  MM  SS                ",
    "            M MM M   SSSS             ",
    "            M    M      SS            ",
    "            M    M      SS            ",
    "            M    M  SSSSS             ",
};

// The start-up sequence, the simulation and the normal end; every way out
// passes through ENDRUN.
[[noreturn]] void RunMain(const std::vector<std::string>& args, ReactionCoupling* coupling) {
  ErrorState& es = gErrorState;
  FileTables& ft = gFileTables;
  RunParameters& rp = gRunParameters;

  runtime::enable_flush_to_zero();
  // A file that reaches the file-size limit is a refused write, reported
  // with the file's name, not a killed process.
  runtime::ignore_file_size_signal();
  // An interrupt or a termination request ends the run at its next safe
  // point (the end of the set-up, the end of a step's writing).
  runtime::catch_stop_signals();
  const double cpuStart = runtime::cpu_seconds();

  es.LNORMAL = false;
  ft.FileTable(iSMY) = "TERVA.SMY";
  ft.UnitTable(iSMY) = kDefaultSummaryUnit;
  ft.FileTable(iFIL) = "TERVA.FIL";
  ft.UnitTable(iFIL) = kFileListUnit;
  rp.NodeHeaderDone = false;
  rp.ElemHeaderDone = false;
  // The readers check the values the reaction module takes as what it
  // takes them for (mass fractions, temperatures in C).
  rp.ModuleReacts = coupling == nullptr || coupling->Reacts();

  Console("Opening input files...");
  // A start refused while the run's files are opened writes nothing but its
  // report, on the console alone.  From here on the outputs are new files:
  // they replace those of an earlier run only once the whole set-up has
  // passed (PublishResultFiles, at the start of the time loop); a start
  // refused before writes its listing beside the earlier one.
  es.ConsoleOnly = true;
  OPENFL(args);
  OpenFixedNameFiles();
  LockMadeFiles();
  es.ConsoleOnly = false;

  Console("Reading parameters from ET.INP...");
  RDETIN();

  WriteListingBanner();

  FixedText<80> TITLE1, TITLE2;
  ReadDataSets1To15(TITLE1, TITLE2);
  ReadSourcesAndSpecifiedValues();

  PrimaryStorage& ps = gPrimaryStorage;
  Console("Reading Data Set 22 (Mesh Connection Data)...");
  RDINCI(ps.INCID);
  Console("Calculating Problem Bandwidth...");
  MESHAN(ps.INCID);

  SetUpSolverStorage();

  Console("Reading ICS data...");
  RDICS(ps.PVEC, ps.UVEC, ps.POLD, ps.UM1, ps.UM2, ps.CS1, ps.CS2, ps.CS3, ps.SORBL, ps.SORBR,
        ps.RHONOD, ps.SW, ps.DSATDP, ps.PBVAL, ps.PBNODE, rp.KPBCTV);

  // A mesh whose elements cannot be integrated refuses the start, and so
  // does a viscosity of 0 or below in the initial water.
  CheckElementGeometry();
  CheckWaterViscosity();

  if (ft.UnitTable(iTPN) > 0 || ft.UnitTable(iTPE) > 0) {
    Console("Allocating storage for Tecplot output...");
    es.DSCODE = "TPL";
    if (!Tecplot::AllocateTecplot()) {
      INPERR("Tecplot::AllocateTecplot:: Could not allocate required Tecplot arrays");
    }
  }

  Console("Calculating and output of total storage allocated...");
  if (!TotalStorage::CalculateTotalStorage()) {
    INPERR("TotalStorage::CalculateTotalStorage Could not write summary of memory allocated at runtime");
  }

  Console("Calling main TERVA subroutine...");
  if (coupling != nullptr) {
    TERVA(TITLE1, TITLE2, *coupling);
  } else {
    TERVA(TITLE1, TITLE2);
  }

  ReportCpuTime(runtime::cpu_seconds() - cpuStart);
  es.LNORMAL = true;
  ENDRUN();
}

// Ends the run abnormally after an exception that no routine handled.
int EndAfterUnexpectedError(const char* what) {
  try {
    INPERR(std::string("Internal error: ") + what);
  } catch (const TervaStop& stop) {
    return stop.status;
  }
}

}  // namespace

void ReadDataSets1To15(FixedText<80>& TITLE1, FixedText<80>& TITLE2) {
  const FileTables& ft = gFileTables;
  RunParameters& rp = gRunParameters;
  int NOBSIN = 0;
  Console("Initializing input data...");
  Console("  Reading Data Sets 1-3...");
  ReadDataSets1To3A(TITLE1, TITLE2, NOBSIN);

  if (ft.UnitTable(iSOB) > 0) {
    Console("Reading Specified Observation Location data...");
    if (!SOBIO::Allo_Rd_SobData(NOBSIN, rp.NOBCYC)) {
      INPERR("Error processing specified observation location data");
    }
  }

  Console("Initializing initial TERVA storage...");
  if (!AllocateInitialStorage()) {
    INPERR("Main2D3D: Error allocating inital TERVA module storage" +
           TotalStorage::RequestedText());
  }

  Console("Allocating hydraulic parameter zones and reading data if zone file is specified...");
  if (!TervaZoneModule::RdZoneData()) INPERR("Error in TervaZoneModule::RdZoneData");

  ReadDataSet3B();
  Console("Reading Data Set 4...");
  ReadDataSet4(NOBSIN);

  Console("Reading Data Sets 5-7...");
  INCTRL();
  SolverCheck();

  LookAhead(NOBSIN);
  SetDerivedCounts(NOBSIN);

  if (NOBSIN > 0 && !OBS::AllocateStandardTervaObservations()) {
    INPERR("OBS::AllocateStandardTervaObservations Error could not allocate and initialize OBS" +
           TotalStorage::RequestedText());
  }
  if (ft.UnitTable(iATS) > 0 && !ReadAtsPackage()) INPERR("Error reading ATS package");
  if (!AllocatePrimaryStorage()) {
    INPERR("Main2D3D: Error allocating primary TERVA storage" + TotalStorage::RequestedText());
  }

  Console("Reading Data Sets 8-15...");
  RDPROP();
}

void OpenFixedNameFiles() {
  // A file that cannot be made is an error of the start-up.
  gErrorState.DSCODE = "  0";
  for (const FixedNameFile& f : kFixedNameFiles) OpenFormattedFile(f.unit, f.name, "NEW");
}

void WriteListingBanner() {
  static const textio::Format banner(
      "(\"1\", 131(\"*\"), /, /, /, /, 3(132(\"*\"), /, /, /, /), /, /, /, /, "
      "6(47X, A, /), /, 6(47X, A, /), 7(/), 37X, A, /, /, /, /, "
      "45X, \"SUBSURFACE FLOW AND TRANSPORT SIMULATION MODEL\", /, /, /, 57X, A, /, /, /, "
      "32X, \"*  SATURATED-UNSATURATED FLOW AND SOLUTE AND/OR ENERGY\", \" TRANSPORT  *\", "
      "/, /, /, /, 4(/, /, /, /, 132(\"*\")))");
  std::vector<std::string> values(kNameLetters, kNameLetters + 6);
  values.insert(values.end(), kSuffixLetters, kSuffixLetters + 6);
  values.emplace_back("TERVA GROUNDWATER MODELLING PROJECT");
  values.emplace_back("VERSION 0.1");
  textio::write_fmt(ListingUnit(), banner, std::span<const std::string>(values));
}

void LookAhead(int NOBSIN) {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  const auto& units = gFileTables.UnitTable;
  es.DSCODE = "Ad8";
  if (NOBSIN == 0) return;

  if (units(iSOB) <= 0) {
    // The fourth record is the first line of data set 8D, whose first value
    // is the observation cycle.  The records before it are passed over as
    // they stand, and a cycle that cannot be read is left to the readers of
    // data set 8, which name the value, its line and what belongs there
    // (until then no observation step is counted).
    const int inp = units(iINP);
    int linesRead = 0;
    for (int record = 1; record <= 4; ++record) {
      int comments = 0;
      SKIPCM(inp, comments);
      linesRead += comments;
      std::string word;
      const int status = record < 4 ? ReadFirstValue(inp, word, linesRead)
                                    : ReadFirstValue(inp, rp.NOBCYC, linesRead);
      if (status != textio::kOk) {
        rp.NOBCYC = rp.MAXSTP + 1;
        break;
      }
    }
    StepBack(inp, linesRead);
  }

  es.DSCODE = "ICS";
  const int ics = units(iICS);
  int comments = 0;
  SKIPCM(ics, comments);
  int linesRead = 0;
  es.IOSTS = ReadFirstValue(ics, rp.TSTART, linesRead);
  if (es.IOSTS != textio::kOk) {
    INPERR("Error specifying TSTART - in look ahead to starting time in ICS file");
  }
  CheckStartTime(textio::last_read_text(1), textio::line_number(ics) - 1);
  StepBack(ics, linesRead);
}

void SetDerivedCounts(int NOBSIN) {
  RunParameters& rp = gRunParameters;
  rp.NSOP += 1;
  rp.NSOU += 1;
  rp.NINCID = 8 * rp.NE;
  rp.NOBS = NOBSIN + 1;
  const bool threeD = std::abs(rp.MSHTYP) == 3;
  rp.NPE = threeD ? 8 : 4;
  rp.NE3D = threeD ? rp.NE : 1;
}

void ReadSourcesAndSpecifiedValues() {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  FILLR8(ps.QNODE.span(), rp.NN, 0.0);
  FILLR8(ps.UINFLW.span(), rp.NN * rp.NSPEC, 0.0);
  FILLR8(ps.QUSRC.span(), rp.NN * rp.NSPEC, 0.0);
  if (rp.NSOP > 1 || rp.NSOU > 1) {
    SOURCE(ps.QNODE, ps.UINFLW, ps.QSNODE, ps.QUSRC, ps.USNODE, rp.KQSTV, rp.KUSTV);
  }
  FILLR8(ps.PBVAL.span(), static_cast<int>(ps.PBVAL.size()), 0.0);
  if (rp.NBCNOD > 1) RDSPBC(ps.PBNODE, ps.PBVAL, ps.UBNODE, ps.UBVAL, rp.KPBCTV, rp.KUBCTV);
  rp.KTVSUM = rp.KQSTV + rp.KUSTV + rp.KPBCTV + rp.KUBCTV;
}

void ReportCpuTime(double seconds) {
  const double minutes = seconds / 60.0;
  const double hours = minutes / 60.0;
  const double days = hours / 24.0;
  const struct {
    double value;
    const char* unit;
  } lines[] = {{seconds, " SEC."}, {minutes, " MIN."}, {hours, "  HR."}, {days, " DAYS"}};
  for (const auto& l : lines) {
    for (int unit : {textio::kConsole, ListingUnit()}) {
      textio::write_list(unit, "TOTAL SIMULATION TIME: ", l.value, l.unit);
    }
  }
}

int Main2D3D(int argc, char** argv, ReactionCoupling* coupling) {
  ResetModules();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = 1;
  try {
    RunMain(args, coupling);
  } catch (const TervaStop& stop) {
    status = stop.status;
  } catch (const std::exception& e) {
    status = EndAfterUnexpectedError(e.what());
  }
  // The end of the process closes the fixed-name files.  The locks hold
  // until every file is closed.
  textio::close_all();
  UnlockRunFiles();
  runtime::release_stop_signals();
  // A run stopped by a signal says so to its caller as the shells do.
  const int signal = runtime::stop_signal();
  if (status != 0 && signal != 0) status = 128 + signal;
  return status;
}
