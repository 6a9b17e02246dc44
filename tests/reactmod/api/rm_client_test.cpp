// An independent client of the reaction module's call interface: it knows
// nothing of the project but the RM_ header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "reactmod/api/RM_interface.h"

namespace {

std::string error_text(int id) {
  // The length call gives a negative code for an unknown id, and a copy into an empty buffer is
  // refused with -3. Both a negative and a zero length therefore skip the copy and yield an empty
  // string.
  const int n = RM_ErrorStringLength(id);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '#');
  if (n > 0) RM_CopyErrorString(id, RmBuffer(text));
  return text;
}

// The test relies on no live module having this number.
constexpr int unknown_id = 987654;
// The float nearest to 1e30, written out as a double. The double literal 1e30 is a different
// number and would fail the exact comparisons.
constexpr double single_precision_1e30 = 1.0000000150474662e30;

// ---- Results for an id that names no module --------------------------------------------------

TEST(RmClient, EveryRoutineGivesMinus6ForAnUnknownIdAndWritesNothing) {
  const int id = unknown_id;
  // Known contents make a stray write visible. The views cm and gm lie over the same m, and v
  // serves both as input and as output argument, so one comparison of each vector covers the
  // setters and the getters.
  std::vector<double> v(5, 0.5), m(15, 0.5);
  std::vector<int> iv(5, 1), ic(35, -1);
  std::string buffer(8, '#');
  int one = 1, size = 5;
  const RmMatrix<const double> cm(m.data(), 5, 3);
  const RmMatrix<double> gm(m.data(), 5, 3);
  const RmMatrix<const int> icm(ic.data(), 5, 7);
  // The calls are wrapped in lambdas so that the loop below can start capturing the streams and
  // take its snapshots before a routine runs. A routine added to the interface needs its own row
  // here to be covered.
  const std::vector<std::pair<const char*, std::function<int()>>> routines = {
      {"FreeModule", [&] { return RM_FreeModule(id); }},
      {"LoadDatabase", [&] { return RM_LoadDatabase(id, "kestrim.dat"); }},
      {"RunFile", [&] { return RM_RunFile(id, 1, 1, 1, "x.kri"); }},
      {"RunString", [&] { return RM_RunString(id, 1, 1, 1, "END"); }},
      {"RunCells", [&] { return RM_RunCells(id); }},
      {"SetFilePrefix", [&] { return RM_SetFilePrefix(id, "p"); }},
      {"FilePrefix", [&] { return RM_FilePrefix(id, RmBuffer(buffer)); }},
      {"OpenFiles", [&] { return RM_OpenFiles(id); }},
      {"CloseOutputFiles", [&] { return RM_CloseOutputFiles(id); }},
      {"SetDumpFileName", [&] { return RM_SetDumpFileName(id, "d"); }},
      {"DumpModule", [&] { return RM_DumpModule(id, 1, 0); }},
      {"WriteOutput", [&] { return RM_WriteOutput(id, "x"); }},
      {"WriteLog", [&] { return RM_WriteLog(id, "x"); }},
      {"WriteScreen", [&] { return RM_WriteScreen(id, "x"); }},
      {"ReportError", [&] { return RM_ReportError(id, "x"); }},
      {"ReportWarning", [&] { return RM_ReportWarning(id, "x"); }},
      {"AbortRun", [&] { return RM_AbortRun(id, -3, "x"); }},
      {"ErrorCodeText", [&] { return RM_ErrorCodeText(id, -3); }},
      {"ErrorStringLength", [&] { return RM_ErrorStringLength(id); }},
      {"CopyErrorString", [&] { return RM_CopyErrorString(id, RmBuffer(buffer)); }},
      {"EnableErrors", [&] { return RM_EnableErrors(id, 1); }},
      {"SetErrorHandlerMode", [&] { return RM_SetErrorHandlerMode(id, 0); }},
      {"EnableScreen", [&] { return RM_EnableScreen(id, 1); }},
      {"EnableSelectedOutput", [&] { return RM_EnableSelectedOutput(id, 0); }},
      {"EnableSpeciesSave", [&] { return RM_EnableSpeciesSave(id, 1); }},
      {"EnableChemistryPrint", [&] { return RM_EnableChemistryPrint(id, 0, 1, 0); }},
      {"EnableRebalanceByCell", [&] { return RM_EnableRebalanceByCell(id, 1); }},
      {"AssignRebalanceFraction", [&] { return RM_AssignRebalanceFraction(id, 0.5); }},
      {"EnableDensityVolume", [&] { return RM_EnableDensityVolume(id, 0); }},
      {"EnableUZSolidsPartition", [&] { return RM_EnableUZSolidsPartition(id, &one); }},
      {"SetComponentH2O", [&] { return RM_SetComponentH2O(id, 1); }},
      {"SetMpiWorkerCallback", [&] { return RM_SetMpiWorkerCallback(id, nullptr); }},
      {"MpiWorker", [&] { return RM_MpiWorker(id); }},
      {"StopWorkerLoop", [&] { return RM_StopWorkerLoop(id); }},
      {"SetUnitsSolution", [&] { return RM_SetUnitsSolution(id, 2); }},
      {"SetUnitsPPassemblage", [&] { return RM_SetUnitsPPassemblage(id, 1); }},
      {"SetUnitsExchange", [&] { return RM_SetUnitsExchange(id, 1); }},
      {"SetUnitsSurface", [&] { return RM_SetUnitsSurface(id, 1); }},
      {"SetUnitsGasPhase", [&] { return RM_SetUnitsGasPhase(id, 1); }},
      {"SetUnitsSSassemblage", [&] { return RM_SetUnitsSSassemblage(id, 1); }},
      {"SetUnitsKinetics", [&] { return RM_SetUnitsKinetics(id, 1); }},
      {"AssignTime", [&] { return RM_AssignTime(id, 1.0); }},
      {"AssignTimeStep", [&] { return RM_AssignTimeStep(id, 1.0); }},
      {"AssignTimeConversion", [&] { return RM_AssignTimeConversion(id, 1.0); }},
      {"FindComponents", [&] { return RM_FindComponents(id); }},
      {"ComponentTotal", [&] { return RM_ComponentTotal(id); }},
      {"ComponentName", [&] { return RM_ComponentName(id, 1, RmBuffer(buffer)); }},
      {"ChemistryCellTotal", [&] { return RM_ChemistryCellTotal(id); }},
      {"GridCellTotal", [&] { return RM_GridCellTotal(id); }},
      {"GridCellsOfChemistryCell",
       [&] { return RM_GridCellsOfChemistryCell(id, 0, iv.data(), size); }},
      {"ThreadTotal", [&] { return RM_ThreadTotal(id); }},
      {"ProcessRank", [&] { return RM_ProcessRank(id); }},
      {"ProcessTotal", [&] { return RM_ProcessTotal(id); }},
      {"WorkerInstanceId", [&] { return RM_WorkerInstanceId(id, 0); }},
      {"SpeciesTotal", [&] { return RM_SpeciesTotal(id); }},
      {"SpeciesName", [&] { return RM_SpeciesName(id, 1, RmBuffer(buffer)); }},
      {"SpeciesSaveState", [&] { return RM_SpeciesSaveState(id); }},
      {"EquilibriumPhaseTotal", [&] { return RM_EquilibriumPhaseTotal(id); }},
      {"EquilibriumPhaseName", [&] { return RM_EquilibriumPhaseName(id, 1, RmBuffer(buffer)); }},
      {"ExchangeSpeciesTotal", [&] { return RM_ExchangeSpeciesTotal(id); }},
      {"ExchangeSpeciesName", [&] { return RM_ExchangeSpeciesName(id, 1, RmBuffer(buffer)); }},
      {"ExchangeNameOfSpecies", [&] { return RM_ExchangeNameOfSpecies(id, 1, RmBuffer(buffer)); }},
      {"SurfaceSpeciesTotal", [&] { return RM_SurfaceSpeciesTotal(id); }},
      {"SurfaceSpeciesName", [&] { return RM_SurfaceSpeciesName(id, 1, RmBuffer(buffer)); }},
      {"SurfaceTypeOfSpecies", [&] { return RM_SurfaceTypeOfSpecies(id, 1, RmBuffer(buffer)); }},
      {"SurfaceNameOfSpecies", [&] { return RM_SurfaceNameOfSpecies(id, 1, RmBuffer(buffer)); }},
      {"GasComponentTotal", [&] { return RM_GasComponentTotal(id); }},
      {"GasComponentName", [&] { return RM_GasComponentName(id, 1, RmBuffer(buffer)); }},
      {"KineticReactionTotal", [&] { return RM_KineticReactionTotal(id); }},
      {"KineticReactionName", [&] { return RM_KineticReactionName(id, 1, RmBuffer(buffer)); }},
      {"SolidSolutionComponentTotal", [&] { return RM_SolidSolutionComponentTotal(id); }},
      {"SolidSolutionComponentName",
       [&] { return RM_SolidSolutionComponentName(id, 1, RmBuffer(buffer)); }},
      {"SolidSolutionNameOfComponent",
       [&] { return RM_SolidSolutionNameOfComponent(id, 1, RmBuffer(buffer)); }},
      {"SaturationIndexTotal", [&] { return RM_SaturationIndexTotal(id); }},
      {"SaturationIndexName", [&] { return RM_SaturationIndexName(id, 1, RmBuffer(buffer)); }},
      {"SelectedOutputTotal", [&] { return RM_SelectedOutputTotal(id); }},
      {"GetNthSelectedOutputUserNumber", [&] { return RM_GetNthSelectedOutputUserNumber(id, 1); }},
      {"SetCurrentSelectedOutputUserNumber",
       [&] { return RM_SetCurrentSelectedOutputUserNumber(id, 1); }},
      {"GetSelectedOutputColumnCount", [&] { return RM_GetSelectedOutputColumnCount(id); }},
      {"SelectedOutputRowTotal", [&] { return RM_SelectedOutputRowTotal(id); }},
      {"GetSelectedOutputHeading",
       [&] { return RM_GetSelectedOutputHeading(id, 1, RmBuffer(buffer)); }},
      {"InitialKestrim2Module", [&] { return RM_InitialKestrim2Module(id, icm, &icm, &cm); }},
      {"InitialKestrimCell2Module",
       [&] { return RM_InitialKestrimCell2Module(id, 1, RmVector<const int>(iv), 5); }},
      {"InitialKestrim2Concentrations",
       [&] { return RM_InitialKestrim2Concentrations(id, gm, 5, RmVector<const int>(iv)); }},
      {"InitialKestrim2SpeciesConcentrations",
       [&] { return RM_InitialKestrim2SpeciesConcentrations(id, gm, 5, RmVector<const int>(iv)); }},
      {"SetConcentrations", [&] { return RM_SetConcentrations(id, cm); }},
      {"GetConcentrations", [&] { return RM_GetConcentrations(id, gm); }},
      {"SetDensity", [&] { return RM_SetDensity(id, v); }},
      {"GetDensity", [&] { return RM_GetDensity(id, v); }},
      {"SetPorosity", [&] { return RM_SetPorosity(id, v); }},
      {"SetPressure", [&] { return RM_SetPressure(id, v); }},
      {"SetSaturation", [&] { return RM_SetSaturation(id, v); }},
      {"GetSaturation", [&] { return RM_GetSaturation(id, v); }},
      {"SetTemperature", [&] { return RM_SetTemperature(id, v); }},
      {"SetRepresentativeVolume", [&] { return RM_SetRepresentativeVolume(id, v); }},
      {"GetSolutionVolume", [&] { return RM_GetSolutionVolume(id, v); }},
      {"SetPrintChemistryMask", [&] { return RM_SetPrintChemistryMask(id, iv); }},
      {"CreateMapping", [&] { return RM_CreateMapping(id, iv); }},
      {"GetGfw", [&] { return RM_GetGfw(id, v); }},
      {"GetComponentCarriers", [&] { return RM_GetComponentCarriers(id, v); }},
      {"GetGasCompMoles", [&] { return RM_GetGasCompMoles(id, gm); }},
      {"GetGasCompPressures", [&] { return RM_GetGasCompPressures(id, gm); }},
      {"GetGasCompPhi", [&] { return RM_GetGasCompPhi(id, gm); }},
      {"SetGasCompMoles", [&] { return RM_SetGasCompMoles(id, cm); }},
      {"GetGasPhaseVolume", [&] { return RM_GetGasPhaseVolume(id, v); }},
      {"SetGasPhaseVolume", [&] { return RM_SetGasPhaseVolume(id, v); }},
      {"GetSpeciesConcentrations", [&] { return RM_GetSpeciesConcentrations(id, gm); }},
      {"GetSpeciesLog10Gammas", [&] { return RM_GetSpeciesLog10Gammas(id, gm); }},
      {"GetSpeciesLog10Molalities", [&] { return RM_GetSpeciesLog10Molalities(id, gm); }},
      {"SpeciesConcentrations2Module", [&] { return RM_SpeciesConcentrations2Module(id, &cm); }},
      {"GetSpeciesD25", [&] { return RM_GetSpeciesD25(id, v); }},
      {"GetSpeciesZ", [&] { return RM_GetSpeciesZ(id, v); }},
      {"GetSelectedOutput", [&] { return RM_GetSelectedOutput(id, gm); }},
      {"GetStartCell", [&] { return RM_GetStartCell(id, iv); }},
      {"GetEndCell", [&] { return RM_GetEndCell(id, iv); }},
      {"Concentrations2Utility",
       [&] {
         return RM_Concentrations2Utility(id, cm, 5, RmVector<const double>(v),
                                          RmVector<const double>(v));
       }},
  };
  // EXPECT is used and not ASSERT, so that one failing routine neither hides the others nor leaves
  // the loop with a capture still open; GoogleTest permits one capture per stream at a time.
  for (const auto& [name, call] : routines) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The snapshots are taken anew for each routine. If one routine writes, the failure names that
    // routine and does not repeat for the rows after it.
    const std::vector<double> v_before = v, m_before = m;
    const std::string buffer_before = buffer;
    // Both streams are still captured here. GoogleTest's default printer reports a failure on
    // stdout, so a wrong code also shows up as a mismatch in the stdout expectation that follows.
    EXPECT_EQ(call(), -6) << "RM_" << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "RM_" << name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "RM_" << name;
    EXPECT_EQ(v, v_before) << "RM_" << name;
    EXPECT_EQ(m, m_before) << "RM_" << name;
    EXPECT_EQ(buffer, buffer_before) << "RM_" << name;
  }
  // These three return their value as a double, so the error code comes back as -6.0 and they do
  // not fit the table of int calls.
  EXPECT_EQ(RM_CurrentTime(id), -6.0);
  EXPECT_EQ(RM_CurrentTimeStep(id), -6.0);
  EXPECT_EQ(RM_TimeConversionFactor(id), -6.0);
}

// ---- A module without chemistry loaded ---------------------------------------------------------

class RmModule : public testing::Test {
 protected:
  // Ten cells do not divide evenly among three workers, which makes the cell ranges unequal (4, 3
  // and 3 cells) and the tests of start and end cells meaningful.
  static constexpr int cells = 10;
  static constexpr int threads = 3;
  void SetUp() override {
    id = RM_NewModule(cells, threads);
    // A module's id is zero or positive; a negative value is an error code. The assertion keeps
    // the test body from running without a module.
    ASSERT_GE(id, 0);
  }
  // The module must still exist at this point: freeing an id twice gives -6, so a test of this
  // fixture must not free id itself.
  void TearDown() override { EXPECT_EQ(RM_FreeModule(id), 0); }
  int id = -1;
};

TEST_F(RmModule, BadArgumentsGiveMinus3AndLeaveTheCallersStorage) {
  // The buffer, the list, both counts and the array c hold recognizable values that are compared
  // after every case. A refused call has to leave them as they were.
  std::string buffer(8, '#');
  std::string empty;
  std::vector<int> list(4, 77);
  // These counts go in as the room in the list and would come back as the number of entries, so
  // they count as caller's storage too and are checked below.
  int small = 0, room = 4;
  std::vector<double> c(12, 0.25), t(3, 25.0), p(3, 1.0);
  // The input and the output view share the twelve values of c, so a write through either shows in
  // the same comparison.
  const RmMatrix<const double> c_in(c.data(), 3, 4);
  RmMatrix<double> c_out(c.data(), 3, 4);
  std::vector<int> bc(3, 1);
  // No chemistry is loaded, so the lists of components, species and phases are empty and even
  // index 1 lies past their end. The unit cases take values just outside the range: solution units
  // 0 and 4, for example, are refused, while other tests pass 2.
  const struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"component 0", [&] { return RM_ComponentName(id, 0, RmBuffer(buffer)); }},
      {"component past the list", [&] { return RM_ComponentName(id, 1, RmBuffer(buffer)); }},
      {"component into an empty buffer", [&] { return RM_ComponentName(id, 1, RmBuffer(empty)); }},
      {"species 1 of none", [&] { return RM_SpeciesName(id, 1, RmBuffer(buffer)); }},
      {"phase -1", [&] { return RM_EquilibriumPhaseName(id, -1, RmBuffer(buffer)); }},
      {"exchanger of species 1 of none",
       [&] { return RM_ExchangeNameOfSpecies(id, 1, RmBuffer(buffer)); }},
      {"file prefix into no buffer", [&] { return RM_FilePrefix(id, RmBuffer()); }},
      {"error text into an empty buffer", [&] { return RM_CopyErrorString(id, RmBuffer(empty)); }},
      {"chemistry cell -1", [&] { return RM_GridCellsOfChemistryCell(id, -1, list.data(), room); }},
      {"chemistry cell past the cells",
       [&] { return RM_GridCellsOfChemistryCell(id, cells, list.data(), room); }},
      {"no list", [&] { return RM_GridCellsOfChemistryCell(id, 0, nullptr, room); }},
      {"no room in the list",
       [&] { return RM_GridCellsOfChemistryCell(id, 0, list.data(), small); }},
      {"error-handler mode 4", [&] { return RM_SetErrorHandlerMode(id, 4); }},
      {"solution units 0", [&] { return RM_SetUnitsSolution(id, 0); }},
      {"solution units 4", [&] { return RM_SetUnitsSolution(id, 4); }},
      {"kinetics units 3", [&] { return RM_SetUnitsKinetics(id, 3); }},
      {"exchange units -1", [&] { return RM_SetUnitsExchange(id, -1); }},
      {"negative rows into the utility instance",
       [&] {
         return RM_Concentrations2Utility(id, c_in, -1, RmVector<const double>(t),
                                          RmVector<const double>(p));
       }},
      {"negative boundary rows",
       [&] { return RM_InitialKestrim2Concentrations(id, c_out, -1, RmVector<const int>(bc)); }},
      {"negative boundary rows of species",
       [&] {
         return RM_InitialKestrim2SpeciesConcentrations(id, c_out, -2, RmVector<const int>(bc));
       }},
      {"negative cell count",
       [&] { return RM_InitialKestrimCell2Module(id, 1, RmVector<const int>(list), -1); }},
      {"no species block", [&] { return RM_SpeciesConcentrations2Module(id, nullptr); }},
  };
  for (const auto& test : cases) {
    // The captured text is dropped on purpose. This test looks at the code and the storage, and
    // the capture keeps messages of the refusals off the console.
    testing::internal::CaptureStderr();
    EXPECT_EQ(test.call(), -3) << test.what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(buffer, std::string(8, '#')) << test.what;
    EXPECT_EQ(list, std::vector<int>(4, 77)) << test.what;
    EXPECT_EQ(small, 0) << test.what;
    EXPECT_EQ(room, 4) << test.what;
    EXPECT_EQ(c, std::vector<double>(12, 0.25)) << test.what;
  }
  // Indices of engine instances: the workers, the initial-conditions and the
  // utility instance; nothing else.
  EXPECT_EQ(RM_WorkerInstanceId(id, -1), -6);
  // With three workers the indices 0 to 2 name the workers and 3 and 4 the two further instances,
  // so 5 is the first index without one. A bad index gives -6 here, like an unknown module id, and
  // not the -3 of the cases above.
  EXPECT_EQ(RM_WorkerInstanceId(id, threads + 2), -6);
  // The first worker's instance carries the id of the module itself.
  EXPECT_EQ(RM_WorkerInstanceId(id, 0), id);
  EXPECT_GT(RM_WorkerInstanceId(id, threads + 1), RM_WorkerInstanceId(id, threads));
}

TEST_F(RmModule, TextTravelsTrimmedAndComesBackBlankPadded) {
  // The length is passed along with the pointer, as for a fixed-length character field: 10
  // characters of text followed by 90 blanks. The blanks must not become part of the prefix.
  const std::string field = "Advect_f90" + std::string(90, ' ');  // a 100-character field
  ASSERT_EQ(RM_SetFilePrefix(id, RmText(field.data(), 100)), 0);
  // One buffer is shorter than the ten characters of the prefix, the other longer. The first gets
  // the leading 8 characters and still returns 0, the second gets the text and 4 blanks. No
  // terminating null is written in either case, since the whole buffer is compared.
  std::string cut(8, '#'), padded(14, '#');
  EXPECT_EQ(RM_FilePrefix(id, RmBuffer(cut)), 0);
  EXPECT_EQ(cut, "Advect_f");
  EXPECT_EQ(RM_FilePrefix(id, RmBuffer(padded)), 0);
  EXPECT_EQ(padded, "Advect_f90    ");

  // An error text loses its trailing white space and ends with a new line
  // and an empty line.
  ASSERT_EQ(RM_SetErrorHandlerMode(id, 0), 0);  // empties the error text
  testing::internal::CaptureStderr();
  // The blank, tab, new line and blanks at the end are all stripped before the message gets its
  // own line ends, so the text on stderr and the stored text are the same.
  EXPECT_EQ(RM_ReportError(id, "cell 7 is dry \t\n  "), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cell 7 is dry\n\n");
  EXPECT_EQ(error_text(id), "ERROR: cell 7 is dry\n\n");
  // "ERROR: " has 7 characters, the message 13 and the line ends 2, which makes 22. The text was
  // already copied out by error_text, so reading it does not clear it.
  EXPECT_EQ(RM_ErrorStringLength(id), 22);

  testing::internal::CaptureStderr();
  // A code that is not negative prints nothing, whereas the unlisted negative code below prints a
  // message. The routine itself succeeds with 0 both times.
  EXPECT_EQ(RM_ErrorCodeText(id, 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_ErrorCodeText(id, -9), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Unknown error code."),
            std::string::npos);
}

TEST_F(RmModule, ScalarsAndCountsReachTheModule) {
  ASSERT_EQ(RM_AssignTime(id, 3600.0), 0);
  ASSERT_EQ(RM_AssignTimeStep(id, 60.0), 0);
  ASSERT_EQ(RM_AssignTimeConversion(id, 1.0 / 86400.0), 0);
  // The comparisons are exact. The time comes back as 3600 although a conversion factor of 1/86400
  // is set, so the factor is stored beside the times and not applied to them.
  EXPECT_EQ(RM_CurrentTime(id), 3600.0);
  EXPECT_EQ(RM_CurrentTimeStep(id), 60.0);
  EXPECT_EQ(RM_TimeConversionFactor(id), 1.0 / 86400.0);
  EXPECT_EQ(RM_GridCellTotal(id), cells);
  // No mapping has been created, so every grid cell is its own chemistry cell and the two counts
  // agree.
  EXPECT_EQ(RM_ChemistryCellTotal(id), cells);
  EXPECT_EQ(RM_SelectedOutputRowTotal(id), cells);
  EXPECT_EQ(RM_ThreadTotal(id), threads);
  EXPECT_EQ(RM_ProcessRank(id), 0);
  EXPECT_EQ(RM_ProcessTotal(id), 1);
  // This routine returns the switch itself, 0 or 1, so a 0 here means off and says nothing about
  // success.
  EXPECT_EQ(RM_SpeciesSaveState(id), 0);
  ASSERT_EQ(RM_EnableSpeciesSave(id, 1), 0);
  EXPECT_EQ(RM_SpeciesSaveState(id), 1);
  EXPECT_EQ(RM_EnableDensityVolume(id, 0), 0);
  EXPECT_EQ(RM_MpiWorker(id), 0);
  EXPECT_EQ(RM_StopWorkerLoop(id), 0);

  // Chemistry cell 4 holds grid cell 4 alone; size reports the entries.
  std::vector<int> list(3, -5);
  // On entry the size is the room in the list, on return the number of entries written. Of the
  // three places one is filled, and the other two must keep their -5. Cells are numbered from 0.
  int size = 3;
  ASSERT_EQ(RM_GridCellsOfChemistryCell(id, 4, list.data(), size), 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(list, (std::vector<int>{4, -5, -5}));
}

TEST_F(RmModule, GettersFillExactlyTheElementsOfAStridedSection) {
  // Every second element of a longer array: the cell ranges 0-3, 4-6, 7-9.
  std::vector<int> starts(6, -1), ends(6, -1);
  // The view takes three elements with a step of 2, so indices 0, 2 and 4 are written. The -1 in
  // between shows that nothing else is touched.
  ASSERT_EQ(RM_GetStartCell(id, RmVector<int>(starts.data(), 3, 2)), 0);
  // Starting one element later puts the values at indices 1, 3 and 5, the last one being the end
  // of the vector. End cells are inclusive: 0-3, 4-6 and 7-9 cover the ten cells without a gap.
  ASSERT_EQ(RM_GetEndCell(id, RmVector<int>(ends.data() + 1, 3, 2)), 0);
  EXPECT_EQ(starts, (std::vector<int>{0, -1, 4, -1, 7, -1}));
  EXPECT_EQ(ends, (std::vector<int>{-1, 3, -1, 6, -1, 9}));

  // Without solutions in the cells the density getter fails and fills the
  // section with 1e30 taken in single precision.
  std::vector<double> density(2 * cells, 2.5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_GetDensity(id, RmVector<double>(density.data(), cells, 2)), -7);
  testing::internal::GetCapturedStderr();
  // Ten elements at a step of 2 fall on the even indices of the twenty. The odd ones must keep 2.5
  // even though the getter fills its section on failure.
  for (int i = 0; i < 2 * cells; ++i)
    EXPECT_EQ(density[static_cast<std::size_t>(i)], i % 2 == 0 ? single_precision_1e30 : 2.5) << i;

  // Without components there are no gram formula weights: the array stays.
  std::vector<double> gfw(3, 9.0);
  EXPECT_EQ(RM_GetGfw(id, gfw), -7);  // no components yet
  EXPECT_EQ(gfw, std::vector<double>(3, 9.0));
}

TEST(RmModules, ChecksUseTheCountsOfTheirOwnModule) {
  // The larger module is created last on purpose. If the checks used the counts of the latest
  // module, four porosities would be too few for the small one, and a failed extent check ends the
  // whole test process instead of returning a code.
  const int small = RM_NewModule(4, 1);
  const int large = RM_NewModule(10, 2);
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  // Four porosities fit the first module although the latest one has ten cells.
  std::vector<double> four(4, 0.3), ten(10, 0.3);
  EXPECT_EQ(RM_SetPorosity(small, four), 0);
  EXPECT_EQ(RM_SetPorosity(large, ten), 0);
  EXPECT_EQ(RM_FreeModule(small), 0);
  EXPECT_EQ(RM_FreeModule(large), 0);
  // The id is no longer known after the first call, so it gets the same answer as one that was
  // never given out.
  EXPECT_EQ(RM_FreeModule(large), -6);
}

TEST_F(RmModule, NoExceptionLeavesARoutineInErrorHandlerMode1) {
  ASSERT_EQ(RM_SetErrorHandlerMode(id, 1), 0);
  testing::internal::CaptureStderr();
  // The value 0 would mean success, so the -3 below can only come from the call.
  int result = 0;
  // The refusal has to reach the caller as a return code. Units of 9 lie outside the accepted
  // range, whose upper neighbour 4 is refused as well.
  EXPECT_NO_THROW(result = RM_SetUnitsSolution(id, 9));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, -3);  // the code of the refusal, carried by the module's stop
  EXPECT_NE(messages.find("ERROR: Invalid argument."), std::string::npos);
}

// ---- Failed extent checks end the process with status 4 ---------------------------------------

std::string escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // A backslash goes before each character with a meaning in regular expressions. The messages
    // hold full stops, the brackets in "argument(s)" and a run of asterisks, which would otherwise
    // be read as operators.
    if (std::string("()[]{}.*+?^$|\\").find(ch) != std::string::npos) out += '\\';
    out += ch;
  }
  return out;
}

// The messages in order, each as an error line.
std::string in_order(const std::vector<std::string>& messages) {
  std::string pattern;
  // The pieces are joined with ".*", so other text may stand between the messages but their order
  // is fixed. The messages sit on separate lines, which means the pattern needs a dot that also
  // matches a line end, as in POSIX extended expressions.
  for (const std::string& m : messages) pattern += (pattern.empty() ? "" : ".*") + escaped(m);
  return pattern;
}

using RmAbortDeathTest = RmModule;

TEST_F(RmAbortDeathTest, AFailedCheckWritesItsMessagesAndExitsWithStatus4) {
  // In this style GoogleTest starts the test program again for each death test instead of merely
  // forking it, which suits modules with several workers. The child runs SetUp itself, so the id
  // that a case receives names a module of that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<double> v99(99, 0.2), v50(50, 0.2), m(150, 0.1), t3(3, 25.0);
  std::vector<int> i2(2, 0), ic(12 * 7, -1);
  const struct {
    const char* what;
    std::function<void(int)> call;
    std::vector<std::string> messages;
  } cases[] = {
      {"porosity one short",
       [&](int) {
         // A case that needs another cell count makes its own module, here in the child process.
         // 99 values against 100 cells is the smallest shortfall. The count is printed
         // right-aligned in eight columns, hence the blanks in the expected text.
         const int big = RM_NewModule(100, 1);
         RM_SetPorosity(big, v99);
       },
       {"ERROR: Dimension of porosity is less than      100 in RM_SetPorosity",
        "ERROR: Invalid argument.", "ERROR: Invalid argument in RM_SetPorosity"}},
      {"representative volumes are checked like the other setters",
       [&](int m_id) { RM_SetRepresentativeVolume(m_id, RmVector<const double>(v50.data(), 9)); },
       {"ERROR: Dimension of representative volume is less than       10 in "
        "RM_SetRepresentativeVolume",
        "ERROR: Invalid argument.", "ERROR: Invalid argument in RM_SetRepresentativeVolume"}},
      {"more rows than the module lays out",
       [&](int m_id) { RM_InitialKestrim2Module(m_id, RmMatrix<const int>(ic.data(), 12, 7)); },
       {"ERROR: First dimension of ic1 is not equal to       10 in RM_InitialKestrim2Module",
        "ERROR: Invalid argument.", "ERROR: Invalid argument in RM_InitialKestrim2Module"}},
      {"start cells of three workers",
       [&](int m_id) { RM_GetStartCell(m_id, i2); },
       {"ERROR: Dimension of StartCell is less than        3 in RM_GetStartCell",
        "ERROR: Invalid argument.", "ERROR: Invalid argument in RMF_GetStartCell"}},
      {"three faults, one abort",
       [&](int m_id) {
         // The second dimension is checked against the number of components, so this case has to
         // load chemistry and find the components first. The block has 4 rows and 2 columns, while
         // 5 rows and 4 components are needed; temperature and pressure hold 3 values each. Every
         // one of these shortfalls is reported before the single stop.
         RM_LoadDatabase(m_id, kestrim::test::kestrim_database_path());
         RM_RunString(m_id, 1, 1, 1, "SOLUTION 1\nEND\n");
         RM_FindComponents(m_id);  // H2O, H, O, Charge
         RM_Concentrations2Utility(m_id, RmMatrix<const double>(m.data(), 4, 2), 5,
                                   RmVector<const double>(t3), RmVector<const double>(t3));
       },
       {"ERROR: Second dimension of Concentration is not equal to        4",
        "ERROR: First dimension of Concentration is less than        5",
        "ERROR: Dimension of Temperature is less than        5",
        "ERROR: Dimension of Pressure is less than        5", "ERROR: Invalid argument.",
        "ERROR: Invalid argument(s) in RM_Concentrations2Utility"}},
      {"cell numbers",
       [&](int m_id) { RM_InitialKestrimCell2Module(m_id, 1, RmVector<const int>(i2), 5); },
       {"ERROR: Dimension of cell numbers is less than        5 in RM_InitialKestrimCell2Module",
        "ERROR: Invalid argument in RM_InitialKestrimCell2Module"}},
  };
  for (const auto& test : cases) {
    // The call must end its process with status 4; a call that returns fails the case. It runs in
    // the child, so the parent's module is untouched and TearDown can still free it.
    EXPECT_EXIT(test.call(id), testing::ExitedWithCode(4), in_order(test.messages)) << test.what;
  }
}

TEST(RmAbortDeath, ACountOfNineDigitsPrintsAsAsterisks) {
  // GoogleTest restores its flags after each test, so the style has to be set again here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The list holds two entries while the call claims 123456789. That number has nine digits and
  // the message field eight columns, so the field is filled with asterisks.
  std::vector<int> counts(2, 0);
  EXPECT_EXIT(
      {
        const int id = RM_NewModule(4, 1);
        // Asking for more cells than exist: the count of the list is the
        // caller's own, the check's count the required one.
        RM_InitialKestrimCell2Module(id, 1, RmVector<const int>(counts), 123456789);
      },
      testing::ExitedWithCode(4), escaped("cell numbers is less than ******** in"));
}

// ---- The whole road -----------------------------------------------------------------------------

TEST(RmClientRoad, AConservativeTracerKeepsItsMassOverSeveralSteps) {
  const int ncell = 6;
  const int id = RM_NewModule(ncell, 2);
  ASSERT_GE(id, 0);
  ASSERT_EQ(RM_SetErrorHandlerMode(id, 0), 0);
  ASSERT_EQ(RM_EnableScreen(id, 0), 0);  // no lines of the load balance on the console
  ASSERT_EQ(RM_SetFilePrefix(id, "rm_client_road"), 0);
  // The component list expected below has H2O as an entry of its own in front of H and O. The
  // switch is therefore set before the components are found.
  ASSERT_EQ(RM_SetComponentH2O(id, 1), 0);
  const std::string script = "rm_client_road.kri";
  // The stream is a temporary that is destroyed at the end of this statement. The script is
  // thereby flushed and closed before RM_RunFile reads it.
  std::ofstream(script) << "SOLUTION 1\n  units mmol/kgw\n  temp 25\n  pH 7\n  Na 10\n  Cl 10\n"
                           "END\n";
  testing::internal::CaptureStderr();
  // A braced list is evaluated from left to right, so the files are opened first, then the
  // database is loaded, then the script is run with it. The results are asserted after the capture
  // has ended, so that a failure can show the messages.
  const int set_up[] = {RM_OpenFiles(id), RM_LoadDatabase(id, kestrim::test::kestrim_database_path()),
                        RM_RunFile(id, 1, 1, 1, script)};
  const std::string messages = testing::internal::GetCapturedStderr();
  for (int status : set_up) ASSERT_EQ(status, 0) << messages;

  const int ncomp = RM_FindComponents(id);
  ASSERT_EQ(ncomp, 6);  // H2O, H, O, Charge, Cl, Na
  std::vector<std::string> names;
  // Component numbers start at 1, while the columns of the concentration array used later start at
  // 0. The name comes back padded with blanks to ten characters and is cut at the first blank.
  for (int i = 1; i <= ncomp; ++i) {
    std::string name(10, '#');
    ASSERT_EQ(RM_ComponentName(id, i, RmBuffer(name)), 0);
    names.push_back(name.substr(0, name.find(' ')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"H2O", "H", "O", "Charge", "Cl", "Na"}));

  ASSERT_EQ(RM_SetUnitsSolution(id, 2), 0);  // mol/L
  // The vector of ones serves as volume, saturation, pressure and density. With a porosity of 0.25
  // each cell then holds a volume of 1 x 0.25 x 1 = 0.25.
  const std::vector<double> one(ncell, 1.0), porosity(ncell, 0.25), temperature(ncell, 25.0);
  ASSERT_EQ(RM_SetRepresentativeVolume(id, one), 0);
  ASSERT_EQ(RM_SetPorosity(id, porosity), 0);
  ASSERT_EQ(RM_SetSaturation(id, one), 0);
  ASSERT_EQ(RM_SetTemperature(id, temperature), 0);
  ASSERT_EQ(RM_SetPressure(id, one), 0);
  ASSERT_EQ(RM_SetDensity(id, one), 0);
  // The arrays have one row per cell and seven columns and are stored column by column. An entry
  // of -1 leaves that kind of reactant out, so a cell gets solution 1 from the first column and
  // nothing else. The second array names no partner to mix with, and the fractions of 1 give the
  // first its full share.
  std::vector<int> ic1(ncell * 7, -1), ic2(ncell * 7, -1);
  std::vector<double> f1(ncell * 7, 1.0);
  for (int g = 0; g < ncell; ++g) ic1[static_cast<std::size_t>(g)] = 1;
  const RmMatrix<const int> ic1_view(ic1.data(), ncell, 7), ic2_view(ic2.data(), ncell, 7);
  const RmMatrix<const double> f1_view(f1.data(), ncell, 7);
  ASSERT_EQ(RM_InitialKestrim2Module(id, ic1_view, &ic2_view, &f1_view), 0) << error_text(id);

  std::vector<double> c(static_cast<std::size_t>(ncell * ncomp), 0.0);
  // The view lies over c, so a getter writes straight into the vector. The value of component k in
  // cell g is at g + k x ncell, with k counted from 0.
  const RmMatrix<double> c_view(c.data(), ncell, ncomp);
  const double dt = 86400.0;
  ASSERT_EQ(RM_AssignTimeStep(id, dt), 0);
  ASSERT_EQ(RM_AssignTime(id, 0.0), 0);
  testing::internal::CaptureStderr();
  // This run at time zero equilibrates the cells with their initial solution, before the caller
  // changes a concentration.
  const int run = RM_RunCells(id);
  const std::string run_messages = testing::internal::GetCapturedStderr();
  ASSERT_EQ(run, 0) << run_messages << error_text(id);
  ASSERT_EQ(RM_GetConcentrations(id, c_view), 0);

  // 10 mmol NaCl per kg of water: 1.000584 kg of solution per kg of water, of
  // density about 0.9974 kg/L, hold 0.010 * 0.9974 / 1.000584 mol Cl per litre.
  const int cl = 4;
  // This comes to about 0.009968 mol/L, and the relative tolerance of 2e-3 allows about 2e-5
  // either way.
  const double cl_expected = 0.010 * 0.9974 / 1.000584;
  for (int g = 0; g < ncell; ++g)
    EXPECT_NEAR(c[static_cast<std::size_t>(g + cl * ncell)], cl_expected, 2e-3 * cl_expected);

  // A tracer pulse moved by the caller: cell g carries (1 + g/10) times the Cl
  // and Na of the water; the chemistry must neither make nor lose Cl.
  for (int g = 0; g < ncell; ++g) {
    // The factor runs from 1.0 in cell 0 to 1.5 in cell 5. Cl and Na, columns 4 and 5, are scaled
    // together because their ions carry opposite charges: the Charge component can then stay as it
    // is.
    const double f = 1.0 + g / 10.0;
    c[static_cast<std::size_t>(g + cl * ncell)] *= f;
    c[static_cast<std::size_t>(g + 5 * ncell)] *= f;
  }
  // The copy is needed because each RM_GetConcentrations below overwrites c, and the result has to
  // be compared with what was sent.
  const std::vector<double> sent = c;
  // The moles of a cell are its concentrations times the module's volume
  // (representative volume x porosity x saturation) both ways when the
  // solution's own volume is not used: the Cl sent must come back.
  ASSERT_EQ(RM_EnableDensityVolume(id, 0), 0);
  const RmMatrix<const double> c_in(sent.data(), ncell, ncomp);
  double time = 0.0;
  // The same array is sent in every step, so each pass is a complete round trip of its own and
  // rounding errors do not add up from step to step. The new concentrations and the time have to
  // be in place before RM_RunCells, and the results are read after it.
  for (int step = 0; step < 3; ++step) {
    time += dt;
    ASSERT_EQ(RM_SetConcentrations(id, c_in), 0);
    ASSERT_EQ(RM_AssignTime(id, time), 0);
    ASSERT_EQ(RM_RunCells(id), 0) << error_text(id);
    ASSERT_EQ(RM_GetConcentrations(id, c_view), 0);
    for (int g = 0; g < ncell; ++g) {
      const std::size_t k = static_cast<std::size_t>(g + cl * ncell);
      // The tolerance covers no more than rounding in the conversion to moles and back.
      EXPECT_NEAR(c[k], sent[k], 1e-12 * sent[k]) << "step " << step << " cell " << g;
    }
  }
  std::vector<double> density(ncell, 0.0);
  // The density set at the beginning was 1.0, which is 0.0026 away from 0.9974 and outside the
  // tolerance of 0.001. The check passes only if the getter gives the calculated density and not
  // the value that was set.
  ASSERT_EQ(RM_GetDensity(id, density), 0);
  for (double rho : density) EXPECT_NEAR(rho, 0.9974, 1e-3);

  EXPECT_EQ(RM_CloseOutputFiles(id), 0);
  EXPECT_EQ(RM_FreeModule(id), 0);
  std::remove(script.c_str());
}

// Pure water equilibrated with calcite at log pCO2 -3.5: pH 8.279 and
// 0.4935 mmol/kgw of calcium by calcite_pco2_check.py beside this test (the
// database's constants, textbook Debye-Hueckel constants; the tolerances
// cover the small difference in those).
TEST(RmClientRoad, WaterWithCalciteAtLogPco2MinusThreePointFive) {
  const int ncell = 3;
  const int id = RM_NewModule(ncell, 2);
  ASSERT_GE(id, 0);
  ASSERT_EQ(RM_SetErrorHandlerMode(id, 0), 0);
  ASSERT_EQ(RM_EnableScreen(id, 0), 0);
  ASSERT_EQ(RM_LoadDatabase(id, kestrim::test::kestrim_database_path()), 0) << error_text(id);
  // The selected output drops its default columns and asks for pH and total Ca, which leaves the
  // two columns that are counted and read below.
  ASSERT_EQ(RM_RunString(id, 1, 1, 1,
                         "SOLUTION 1\n  temp 25\nEQUILIBRIUM_PHASES 1\n  Calcite 0 10\n"
                         "  CO2(g) -3.5 10\nSELECTED_OUTPUT 1\n  -reset false\n  -pH\n"
                         "  -totals Ca\nEND\n"),
            0)
      << error_text(id);
  ASSERT_GT(RM_FindComponents(id), 0);
  // The switch is set before the cells are run, because the values read afterwards belong to that
  // run.
  ASSERT_EQ(RM_EnableSelectedOutput(id, 1), 0);
  // Entries left at -1 mean no reactant of that kind. The first column names the solution and the
  // second the equilibrium phases, so every cell gets water, calcite and the gas.
  std::vector<int> ic1(ncell * 7, -1);
  for (int g = 0; g < ncell; ++g) {
    ic1[static_cast<std::size_t>(g)] = 1;          // solution
    ic1[static_cast<std::size_t>(g + ncell)] = 1;  // equilibrium phases
  }
  // The second array and the fractions are left out here: each cell takes its reactants from a
  // single definition without mixing.
  ASSERT_EQ(RM_InitialKestrim2Module(id, RmMatrix<const int>(ic1.data(), ncell, 7)), 0)
      << error_text(id);
  ASSERT_EQ(RM_RunCells(id), 0) << error_text(id);
  // The number is the one given after SELECTED_OUTPUT in the input. It has to be chosen first,
  // since the column count and the values that follow are those of the current block.
  ASSERT_EQ(RM_SetCurrentSelectedOutputUserNumber(id, 1), 0);
  ASSERT_EQ(RM_GetSelectedOutputColumnCount(id), 2);
  // One row per cell and one column per quantity, stored column by column: pH in the first three
  // places, calcium in the next three.
  std::vector<double> so(ncell * 2, 0.0);
  ASSERT_EQ(RM_GetSelectedOutput(id, RmMatrix<double>(so.data(), ncell, 2)), 0) << error_text(id);
  for (int g = 0; g < ncell; ++g) {
    EXPECT_NEAR(so[static_cast<std::size_t>(g)], 8.279, 0.003) << "cell " << g;
    // Calcium is compared in mol per kg of water, so 0.4935 mmol becomes 0.4935e-3, with a
    // tolerance of 2e-6.
    EXPECT_NEAR(so[static_cast<std::size_t>(g + ncell)], 0.4935e-3, 0.002e-3) << "cell " << g;
  }
  EXPECT_EQ(RM_FreeModule(id), 0);
}

}  // namespace
