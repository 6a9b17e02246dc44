#include "driver/modules.h"

#include "input/zones.h"

void ResetModules() {
  gErrorState = ErrorState{};
  gFileTables = FileTables{};
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
  gTervaZoneModule = TervaZoneModule{};
}
