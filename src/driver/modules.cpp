#include "driver/modules.h"

#include "fem/matrix_storage.h"
#include "input/sobio.h"
#include "input/zones.h"

void ResetModules() {
  gErrorState = ErrorState{};
  gFileTables = FileTables{};
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
  gAtsParameters = AtsParameters{};
  gInitialStorage = InitialStorage{};
  gPrimaryStorage = PrimaryStorage{};
  gOBS = OBS{};
  gSOBIO = SOBIO{};
  gSolverStorage = SolverStorage{};
  gTriad2ColumnStorage = Triad2ColumnStorage{};
  gTervaZoneModule = TervaZoneModule{};
}
