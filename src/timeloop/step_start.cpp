// The start of a time step, saved before the step for the adaptive time
// stepping and put back when the step is computed again.
#include <string>

#include "model/modules.h"
#include "model/utils.h"
#include "timeloop/terva_state.h"

// Keeps one copy of the state, which AdvanceTime takes before it moves the clock, so a restore
// returns to the last save. The step length DELT and the step number are not part of it.
void SaveForRerun(TervaState& s) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  textio::write_list(textio::kConsole, "....Updating ATS data for re-running timestep " +
                                           std::string(IntToStr(rp.ISTEP).stripped()));
  // Filled by position: the order here must match the members' in Saved.
  s.Saved = {rp.TIME, rp.DTPREVP, rp.DTPREVU, rp.DTPPREV, rp.DTPREVU1, s.TSOLP, s.TSOLU};
  ps.PVECSV = ps.PVEC;
  ps.UVECSV = ps.UVEC;
  ps.POLDSV = ps.POLD;
  ps.UM1SV = ps.UM1;
  ps.UM2SV = ps.UM2;
  ps.RHONODSV = ps.RHONOD;
  ps.CS1SV = ps.CS1;
  ps.SWSV = ps.SW;
  ps.PBFLOWSV = ps.PBFLOW;
  // SeepageSwitches can change these factors, so they go back with the pressures.
  s.PBCFACNSV = s.PBCFACN;
}

void RestoreStepStart(TervaState& s) {
  RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  rp.TIME = s.Saved.TIME;
  rp.DTPREVP = s.Saved.DTPREVP;
  rp.DTPREVU = s.Saved.DTPREVU;
  rp.DTPPREV = s.Saved.DTPPREV;
  rp.DTPREVU1 = s.Saved.DTPREVU1;
  // AdvanceTime measures step lengths from these times: after a try from 100 to 110, a re-run to
  // 104 would otherwise get 104 - 110 = -6 instead of 4.
  s.TSOLP = s.Saved.TSOLP;
  s.TSOLU = s.Saved.TSOLU;
  ps.PVEC = ps.PVECSV;
  ps.UVEC = ps.UVECSV;
  ps.POLD = ps.POLDSV;
  ps.UM1 = ps.UM1SV;
  ps.UM2 = ps.UM2SV;
  ps.RHONOD = ps.RHONODSV;
  ps.CS1 = ps.CS1SV;
  ps.SW = ps.SWSV;
  ps.PBFLOW = ps.PBFLOWSV;
  s.PBCFACN = s.PBCFACNSV;
}
