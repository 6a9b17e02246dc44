// The observation times of a run, worked out at start-up by replaying the
// step schedule, and the default names of the observation points.
#include <algorithm>
#include <string>
#include <vector>

#include "model/modules.h"
#include "model/storage_group.h"
#include "model/utils.h"
#include "output/step_replay.h"
#include "timeloop/timeloop.h"

bool OBS::AllocateStandardTervaObservations() {
  ErrorState& es = gErrorState;
  RunParameters& rp = gRunParameters;
  OBS::Data& obs = gOBS;
  es.LRESULT = false;

  // Observation steps of the replayed step schedule: step 1, every NOBCYC
  // steps and, when the last step is none of these, TIMMAX.
  std::vector<double> times;
  if (rp.MAXSTP > 0 && rp.TSTART < rp.TIMMAX) {
    for (const ReplayedStep& step : ReplayOutputSteps(rp.NOBCYC)) {
      times.push_back(step.closing ? rp.TIMMAX : step.time);
    }
  }
  obs.NTOBS = static_cast<int>(times.size());
  rp.NTOBS2 = obs.NTOBS + 2;

  // Storage that cannot be held is not asked of the allocator.
  const bool names = !obs.OBSNAM.allocated();
  const std::int64_t nobs = std::max(rp.NOBS, 0);
  if (!TotalStorage::Fits(SumBytes(StorageBytes(obs.NTOBS, sizeof(double)),
                                   names ? StorageBytes(nobs, sizeof(obs.OBSNAM(1))) : 0))) {
    return false;
  }
  es.IOSTS = obs.ObsTimes.allocate(times.size());
  if (es.IOSTS != arrays::kAllocOk) return false;
  std::copy(times.begin(), times.end(), obs.ObsTimes.span().begin());
  if (names) {
    es.IOSTS = obs.OBSNAM.allocate(static_cast<std::size_t>(nobs));
    if (es.IOSTS != arrays::kAllocOk) return false;
  }
  const int index = TotalStorage::MemoryIndex("OBS");
  TotalStorage::AddMemoryInParts(index, "Vec", obs.NTOBS);
  TotalStorage::AddMemoryInParts(index, "Chr", nobs * 128);

  if (gFileTables.UnitTable(iSOB) <= 0) {
    for (int i = 1; i <= rp.NOBS; ++i) {
      obs.OBSNAM(i) = "Observation " + std::string(IntToStr(i).stripped());
    }
  }

  const int lst = gFileTables.UnitTable(iLST);
  textio::write_fmt(lst, R"f((/, /, "Simulation data will be output at ", A, )f"
                         R"f(" locations at the following times"))f",
                    IntToStr(rp.NOBS - 1).stripped());
  if (!times.empty()) textio::write_fmt(lst, "(10(F15.2, 1X))", times);

  es.LRESULT = true;
  return true;
}
