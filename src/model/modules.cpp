/*
 * Puts the global module instances back to their start-of-run state by assigning each a newly
 * constructed struct, so the default member initialisers alone decide the values.
 */
#include "model/modules.h"

#include "model/element_data.h"
#include "model/nodal_data.h"
#include "model/solver_storage.h"
#include "model/zone_data.h"
#include "model/tecplot_data.h"
#include "model/timeloop_data.h"

void ResetModules() {
  gErrorState = ErrorState{};
  gFileTables = FileTables{};
  // Constructing the new struct runs InitialTable, so the booked bytes return to zero and TOT
  // alone is marked as used.
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
  gAtsParameters = AtsParameters{};
  gInitialStorage = InitialStorage{};
  gPrimaryStorage = PrimaryStorage{};
  gOBS = OBS::Data{};
  gSOBIO = SOBIO::Data{};
  gResultSteps = ResultSteps{};
  gTecplot = Tecplot::Data{};
  gElementIntegration = ElementIntegration{};
  gRestartFlow = FlowField{};
  gRestartCycle = SolutionCycle{};
  gNodalSaturations = NodalSaturations{};
  gTervaZoneModule = TervaZoneModule::Data{};
  gSolverStorage = SolverStorage{};
  gSpecifiedPressureRows = SpecifiedPressureRows{};
  gTriad2ColumnStorage = Triad2ColumnStorage{};
  gTimeLoopFiles = TimeLoopFiles{};
  gTimeLoopClock = TimeLoopClock{};
}
