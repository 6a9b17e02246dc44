#include "driver/modules.h"

void ResetModules() {
  gErrorState = ErrorState{};
  gFileTables = FileTables{};
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
}
