// A request to stop the run (SIGINT or SIGTERM), taken at the safe points of
// the time loop: once the set-up has read everything, before the run's
// files replace those of an earlier run, and after each step whose results
// are written whole.
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/file_units.h"
#include "model/modules.h"
#include "model/utils.h"
#include "runtime/stop_signals.h"
#include "timeloop/timeloop.h"

namespace {

// Whose state the restart file holds after the run, and of what time (its
// first line): this run's last store, or an earlier run's when this one
// stored none.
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
  if (!gFileTables.RestartStored) {
    return " The restart file " + name + " is an earlier run's, with its state at time " +
           TimeText(time) + ": this run stored none.";
  }
  return " The restart file " + name + " holds the state of this run's last store, at time " +
         TimeText(time) + ".";
}

// The files of an earlier run that no step of this run has replaced: "
// a.nod and a.ele are an earlier run's, as they were: this run wrote no
// step to them."
std::string KeptRemark() {
  const std::vector<std::string> kept = EarlierFilesKept();
  if (kept.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == kept.size() ? " and " : ", ") + kept[i];
  }
  return " " + list + (kept.size() == 1 ? " is" : " are") +
         " an earlier run's, as " + (kept.size() == 1 ? "it was" : "they were") +
         ": this run wrote no step to " + (kept.size() == 1 ? "it." : "them.");
}

}  // namespace

void EndIfStopRequested(bool afterStep) {
  const int signal = runtime::stop_signal();
  if (signal == 0) return;
  const RunParameters& rp = gRunParameters;
  ErrorState& es = gErrorState;
  es.DSCODE = "TER";
  es.IOSTS = textio::kOk;
  es.RunTime = true;
  const std::string by = std::string("The run was stopped by ") + runtime::stop_signal_name(signal);
  if (!afterStep) {
    INPERR(by + " during its set-up: the listing and the results of an earlier run are as "
                "they were.");
  }
  const std::string when = " after time step " + std::to_string(rp.ISTEP) + " (time " +
                           TimeText(rp.TIME) + ")";
  if (!gFileTables.Published) {
    INPERR(by + when + ", before it wrote the results of a step: the listing and the results "
           "of an earlier run are as they were." + RestartRemark());
  }
  INPERR(by + when + ": the result files hold the steps written up to it, each whole." +
         KeptRemark() + RestartRemark());
}
