#include "driver/modules.h"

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
  gTervaZoneModule = TervaZoneModule{};
}
