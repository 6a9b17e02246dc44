// A request to stop the run (SIGINT or SIGTERM), taken at the safe points of
// the time loop: once the set-up has read everything, before the run's
// files replace those of an earlier run, and after each step whose results
// are written whole.
#include <string>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/utils.h"
#include "runtime/stop_signals.h"
#include "timeloop/timeloop.h"

namespace {

// What the restart file holds after the run: the time its first line
// gives, which is that of the last store (of this run or an earlier one).
std::string RestartRemark() {
  const int unit = gFileTables.UnitTable(iRST);
  if (unit < 1 || gRunParameters.NSTORE == 0) return {};
  const std::string name(gFileTables.FileTable(iRST).stripped());
  const int reader = GetFreeUnit();
  if (textio::open(reader, name, textio::OpenStatus::Old) != textio::kOk) {
    return " No restart file " + name + " has been written.";
  }
  double time = 0.0;
  const int status = textio::read_list(reader, time);
  textio::close(reader);
  if (status != textio::kOk) return {};
  return " The restart file " + name + " holds the state of its last store, at time " +
         TimeText(time) + ".";
}

}  // namespace

void EndIfStopRequested() {
  const int signal = runtime::stop_signal();
  if (signal == 0) return;
  const RunParameters& rp = gRunParameters;
  ErrorState& es = gErrorState;
  es.DSCODE = "TER";
  es.IOSTS = textio::kOk;
  es.RunTime = true;
  const std::string by = std::string("The run was stopped by ") + runtime::stop_signal_name(signal);
  if (!gFileTables.Published) {
    INPERR(by + " during its set-up: the listing and the results of an earlier run are as "
                "they were.");
  }
  INPERR(by + " after time step " + std::to_string(rp.ISTEP) + " (time " + TimeText(rp.TIME) +
         "): the result files hold the steps written up to it, each whole." + RestartRemark());
}
