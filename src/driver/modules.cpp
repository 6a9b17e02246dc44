/*
 * Assigns a freshly constructed struct to each module global, so a second run in the same process
 * starts without the first one's counts, tables and flags.
 */
#include "driver/modules.h"

#include "fem/elements.h"
#include "fem/matrix_storage.h"
#include "input/sobio.h"
#include "input/zones.h"
#include "output/tecplot.h"

void ResetModules() {
  gErrorState = ErrorState{};
  // LastUnit goes back to 19, so free units count from 20 again; open files are not closed here
  // but by textio::close_all at the end of Main2D3D.
  gFileTables = FileTables{};
  gTotalStorage = TotalStorage{};
  gRunParameters = RunParameters{};
  gAtsParameters = AtsParameters{};
  gInitialStorage = InitialStorage{};
  gPrimaryStorage = PrimaryStorage{};
  gOBS = OBS{};
  gSOBIO = SOBIO{};
  gTecplot = Tecplot{};
  gElementIntegration = ElementIntegration{};
  gTervaZoneModule = TervaZoneModule{};
  gSolverStorage = SolverStorage{};
  gTriad2ColumnStorage = Triad2ColumnStorage{};
}
