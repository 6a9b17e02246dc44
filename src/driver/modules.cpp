#include "driver/modules.h"

#include "input/zones.h"
#include "input/sobio.h"

void ResetModules() {
  gErrorState = ErrorState{};
  gFileTables = FileTables{};
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
  gTervaZoneModule = TervaZoneModule{};
  gAtsParameters = AtsParameters{};
  gInitialStorage = InitialStorage{};
  gPrimaryStorage = PrimaryStorage{};
  gOBS = OBS{};
  gSOBIO = SOBIO{};
}
