// Misuse of the call interface: every routine called wrongly answers with
// its code and a message naming the cause, and refused values never reach a
// run. Only the RM_ header is used, as a client would.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "reactmod/api/RM_interface.h"

namespace rm_misuse {
namespace {

std::string error_text(int id) {
  const int n = RM_ErrorStringLength(id);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '#');
  if (n > 0) RM_CopyErrorString(id, RmBuffer(text));
  return text;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The values of four grid cells with one changed.
std::vector<double> cells_with(double usual, int cell, double odd) {
  std::vector<double> v(4, usual);
  v[static_cast<std::size_t>(cell)] = odd;
  return v;
}

struct Misuse {
  const char* what;
  std::function<int(int)> call;
  int code;
  const char* message;  // a fragment of the module's error text
};

// Calls every case on the module; each must give its code and leave its
// message in the module's error text.
void expect_refusals(int id, const std::vector<Misuse>& cases) {
  for (const Misuse& c : cases) {
    ASSERT_EQ(RM_SetErrorHandlerMode(id, 0), 0);  // empties the error text
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(id), c.code) << c.what;
    const std::string written = testing::internal::GetCapturedStderr();
    const std::string text = error_text(id);
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ":\n" << text;
    EXPECT_NE(written.find(c.message), std::string::npos) << c.what << ":\n" << written;
  }
}

// A module of 4 grid cells on 2 workers with the project's database and
// solution 1 in every instance.
class RmMisuse : public testing::Test {
 protected:
  static constexpr int cells = 4;
  void SetUp() override {
    id = RM_NewModule(cells, 2);
    ASSERT_GE(id, 0);
  }
  void TearDown() override { RM_FreeModule(id); }
  void find_components(const std::string& input = "SOLUTION 1\n  Na 1\n  Cl 1\nEND\n") {
    testing::internal::CaptureStderr();
    const int loaded = RM_LoadDatabase(id, kestrim::test::kestrim_database_path());
    const int ran = RM_RunString(id, 1, 1, 1, input);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded, 0) << messages;
    ASSERT_EQ(ran, 0) << messages;
    components = RM_FindComponents(id);
    ASSERT_EQ(components, 6);  // H2O, H, O, Charge, Cl, Na
  }
  // Solution 1 in every cell, and kinetics 5 in the cells listed.
  void initial_conditions(const std::vector<int>& kinetic_cells = {}) {
    std::vector<int> ic1(cells * 7, -1);
    for (int g = 0; g < cells; ++g) ic1[static_cast<std::size_t>(g)] = 1;
    for (int g : kinetic_cells) ic1[static_cast<std::size_t>(g + 6 * cells)] = 5;
    ASSERT_EQ(RM_InitialKestrim2Module(id, RmMatrix<const int>(ic1.data(), cells, 7)), 0)
        << error_text(id);
  }
  int id = -1;
  int components = 0;
};

TEST_F(RmMisuse, EveryWrongCallGivesItsCodeAndNamesTheCause) {
  std::string buffer(8, '#');
  std::vector<int> list(4, 0), ic(cells * 7, -1), bc(2, 1);
  int none = 0, room = 4;
  std::vector<double> c(cells * 6, 0.1), t(2, 25.0), p(2, 1.0), four(cells, 1.0);
  const RmMatrix<const double> c_in(c.data(), cells, 6);
  const RmMatrix<double> c_out(c.data(), cells, 6);
  const RmMatrix<double> boundary(c.data(), 2, 6);
  expect_refusals(id, {
      // Counts the module does not know yet.
      {"concentrations before the components",
       [&](int m) { return RM_SetConcentrations(m, c_in); }, -7, "components not yet found"},
      {"concentrations fetched before the components",
       [&](int m) { return RM_GetConcentrations(m, c_out); }, -7, "components not yet found"},
      {"weights before the components", [&](int m) { return RM_GetGfw(m, four); }, -7,
       "components not yet found"},
      {"carriers before the components",
       [&](int m) { return RM_GetComponentCarriers(m, four); }, -7, "components not yet found"},
      {"boundary concentrations before the components",
       [&](int m) {
         return RM_InitialKestrim2Concentrations(m, boundary, 2, RmVector<const int>(bc));
       },
       -7, "components not yet found"},
      {"utility solutions before the components",
       [&](int m) {
         return RM_Concentrations2Utility(m, RmMatrix<const double>(c.data(), 2, 6), 2,
                                          RmVector<const double>(t), RmVector<const double>(p));
       },
       -7, "components not yet found"},
      {"species without species saved",
       [&](int m) { return RM_GetSpeciesConcentrations(m, c_out); }, -3, "no species"},
      {"no species block", [&](int m) { return RM_SpeciesConcentrations2Module(m, nullptr); }, -3,
       "no species concentrations"},
      {"selected output without a definition",
       [&](int m) { return RM_GetSelectedOutput(m, c_out); }, -3, "Selected output not found"},
      // Indices, buffers and counts.
      {"component of an empty list",
       [&](int m) { return RM_ComponentName(m, 1, RmBuffer(buffer)); }, -3, "component 1 of none"},
      {"no buffer", [&](int m) { return RM_FilePrefix(m, RmBuffer()); }, -3, "no buffer"},
      {"a buffer of no length", [&](int m) { return RM_FilePrefix(m, RmBuffer(buffer.data(), 0)); },
       -3, "has a length of 0"},
      {"chemistry cell -1",
       [&](int m) { return RM_GridCellsOfChemistryCell(m, -1, list.data(), room); }, -3,
       "chemistry cell -1 is not one of 0 to 3"},
      {"no room for the grid cells",
       [&](int m) { return RM_GridCellsOfChemistryCell(m, 2, list.data(), none); }, -3,
       "room for 0 grid cells"},
      {"instance past the utility instance", [&](int m) { return RM_WorkerInstanceId(m, 4); }, -6,
       "instance 4 is not one of 0 to 3"},
      {"negative boundary count",
       [&](int m) {
         return RM_InitialKestrim2Concentrations(m, boundary, -1, RmVector<const int>(bc));
       },
       -3, "boundary solutions -1 is below 0"},
      {"negative cell count",
       [&](int m) { return RM_InitialKestrimCell2Module(m, 1, RmVector<const int>(list), -2); },
       -3, "count of cells -2 is below 0"},
      {"cell of no solution",
       [&](int m) { return RM_InitialKestrimCell2Module(m, 7, RmVector<const int>(list), 4); },
       -3, "has no solution 7"},
      {"selected output -1", [&](int m) { return RM_SetCurrentSelectedOutputUserNumber(m, -1); },
       -3, "user number -1 is below 0"},
      // Settings out of their range.
      {"error-handler mode 4", [&](int m) { return RM_SetErrorHandlerMode(m, 4); }, -3,
       "mode 4 is not one of 0 to 3"},
      {"solution units 0", [&](int m) { return RM_SetUnitsSolution(m, 0); }, -3,
       "SetUnitsSolution: option 0 is not one of 1 to 3"},
      {"rebalance fraction 1.5", [&](int m) { return RM_AssignRebalanceFraction(m, 1.5); }, -3,
       "fraction 1.5 is outside 0 to 1"},
      {"negative time step", [&](int m) { return RM_AssignTimeStep(m, -60.0); }, -3,
       "time step -60 is below 0"},
      {"infinite time step", [&](int m) { return RM_AssignTimeStep(m, inf); }, -3,
       "time step inf is not a finite number"},
      {"time not a number", [&](int m) { return RM_AssignTime(m, nan); }, -3,
       "time nan is not a finite number"},
      // Per-cell values, refused naming the grid cell.
      {"temperature 1e308",
       [&](int m) { return RM_SetTemperature(m, cells_with(25.0, 2, 1e308)); }, -3,
       "temperature of grid cell 2 is 1e+308, above the highest temperature"},
      {"temperature below absolute zero",
       [&](int m) { return RM_SetTemperature(m, cells_with(25.0, 1, -300.0)); }, -3,
       "temperature of grid cell 1 is -300, at or below absolute zero"},
      {"infinite temperature",
       [&](int m) { return RM_SetTemperature(m, cells_with(25.0, 3, -inf)); }, -3,
       "temperature of grid cell 3 is -inf, not a finite number"},
      {"infinite pressure", [&](int m) { return RM_SetPressure(m, cells_with(1.0, 1, inf)); }, -3,
       "pressure of grid cell 1 is inf, not a finite number"},
      {"pressure 1e308", [&](int m) { return RM_SetPressure(m, cells_with(1.0, 0, 1e308)); }, -3,
       "pressure of grid cell 0 is 1e+308, above the highest pressure"},
      {"pressure 0", [&](int m) { return RM_SetPressure(m, cells_with(1.0, 2, 0.0)); }, -3,
       "pressure of grid cell 2 is 0, not above 0"},
      {"infinite saturation", [&](int m) { return RM_SetSaturation(m, cells_with(1.0, 3, inf)); },
       -3, "saturation of grid cell 3 is inf"},
      {"density not a number", [&](int m) { return RM_SetDensity(m, cells_with(1.0, 1, nan)); },
       -3, "density of grid cell 1 is nan"},
      {"porosity not a number", [&](int m) { return RM_SetPorosity(m, cells_with(0.2, 0, nan)); },
       -3, "porosity of grid cell 0 is nan"},
      {"infinite representative volume",
       [&](int m) { return RM_SetRepresentativeVolume(m, cells_with(1.0, 2, inf)); }, -3,
       "representative volume of grid cell 2 is inf"},
      {"gas volume not a number",
       [&](int m) { return RM_SetGasPhaseVolume(m, cells_with(1.0, 1, nan)); }, -3,
       "gas volume of grid cell 1 is nan"},
      {"empty file prefix", [&](int m) { return RM_SetFilePrefix(m, ""); }, -3,
       "the prefix is empty"},
      {"selected-output definition of none",
       [&](int m) { return RM_GetNthSelectedOutputUserNumber(m, 1); }, -7,
       "no selected-output definition 1"},
      {"components without a database", [&](int m) { return RM_FindComponents(m); }, -7,
       "no database is loaded"},
      {"concentrations after the search failed",
       [&](int m) { return RM_SetConcentrations(m, c_in); }, -7,
       "components not found: RM_FindComponents gave -7"},
  });

  // Refused values are not kept: the earlier ones stay in force.
  EXPECT_EQ(RM_CurrentTimeStep(id), 0.0);
  EXPECT_EQ(RM_AssignTimeStep(id, 60.0), 0);
  EXPECT_EQ(RM_AssignTimeStep(id, inf), -3);
  EXPECT_EQ(RM_CurrentTimeStep(id), 60.0);

  find_components();
  ic[0] = 1;
  std::vector<double> f1(cells * 7, 1.0);
  f1[1 + 6 * cells] = nan;  // the kinetics fraction of grid cell 1
  std::vector<double> hot(2, 25.0);
  hot[1] = 1e308;
  expect_refusals(id, {
      {"infinite concentration",
       [&](int m) {
         std::vector<double> v(cells * 6, 0.001);
         v[2 + 5 * cells] = inf;  // Na of grid cell 2
         return RM_SetConcentrations(m, RmMatrix<const double>(v.data(), cells, 6));
       },
       -3, "concentration of Na in grid cell 2 is inf, not a finite number"},
      {"component past the list",
       [&](int m) { return RM_ComponentName(m, 7, RmBuffer(buffer)); }, -3,
       "component 7 is not one of 1 to 6"},
      {"utility solution at 1e308 C",
       [&](int m) {
         return RM_Concentrations2Utility(m, RmMatrix<const double>(c.data(), 2, 6), 2,
                                          RmVector<const double>(hot), RmVector<const double>(p));
       },
       -3, "temperature of row 1 is 1e+308"},
      {"fraction not a number",
       [&](int m) {
         const RmMatrix<const int> first(ic.data(), cells, 7), second(ic.data(), cells, 7);
         const RmMatrix<const double> fractions(f1.data(), cells, 7);
         return RM_InitialKestrim2Module(m, first, &second, &fractions);
       },
       -3, "fraction of kinetics in grid cell 1 is nan"},
  });
}

// Values that read well but cannot be right, and inputs that do not fit the
// module: each is refused with its code and a message naming the value and
// the cell or row, before anything is changed.
TEST_F(RmMisuse, ValuesOutsideTheirRangeAndForeignCellsAreRefused) {
  // The cells of a module of 10 cells, dumped whole and cut short.
  const int other = RM_NewModule(10, 2);
  ASSERT_GE(other, 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(RM_LoadDatabase(other, kestrim::test::kestrim_database_path()), 0);
  ASSERT_EQ(RM_RunString(other, 1, 1, 1, "SOLUTION 1\n  Na 1\n  Cl 1\nEND\n"), 0);
  ASSERT_EQ(RM_FindComponents(other), 6);
  std::vector<int> ic10(10 * 7, -1);
  for (int g = 0; g < 10; ++g) ic10[static_cast<std::size_t>(g)] = 1;
  ASSERT_EQ(RM_InitialKestrim2Module(other, RmMatrix<const int>(ic10.data(), 10, 7)), 0);
  ASSERT_EQ(RM_SetDumpFileName(other, "ten.dump"), 0);
  ASSERT_EQ(RM_DumpModule(other, 1, 0), 0);
  testing::internal::GetCapturedStderr();
  RM_FreeModule(other);
  std::filesystem::copy_file("ten.dump", "cut.dump");
  std::filesystem::resize_file("cut.dump", std::filesystem::file_size("ten.dump") - 600);

  find_components();
  std::vector<int> ic(cells * 7, -1);
  for (int g = 0; g < cells; ++g) ic[static_cast<std::size_t>(g)] = 1;
  ic[2 + 6 * cells] = 9;  // kinetics 9 of grid cell 2, which no script defines
  std::vector<double> f1(cells * 7, 1.0);
  f1[1 + 6 * cells] = 1.5;
  std::vector<double> c(2 * 6, 0.0);
  const std::vector<int> bc1{1, 9}, bc2{1, 1};
  const std::vector<double> fractions{0.5, -0.5};
  expect_refusals(id, {
      {"porosity below 0",
       [&](int m) { return RM_SetPorosity(m, cells_with(0.2, 2, -0.1)); }, -3,
       "porosity of grid cell 2 is -0.1, outside 0 to 1"},
      {"porosity above 1", [&](int m) { return RM_SetPorosity(m, cells_with(0.2, 3, 1.5)); },
       -3, "porosity of grid cell 3 is 1.5, outside 0 to 1"},
      {"representative volume 0",
       [&](int m) { return RM_SetRepresentativeVolume(m, cells_with(1.0, 1, 0.0)); }, -3,
       "representative volume of grid cell 1 is 0, not above 0"},
      {"negative representative volume",
       [&](int m) { return RM_SetRepresentativeVolume(m, cells_with(1.0, 0, -2.0)); }, -3,
       "representative volume of grid cell 0 is -2, not above 0"},
      {"mixing fraction 1.5 of a cell",
       [&](int m) {
         const RmMatrix<const int> first(ic.data(), cells, 7), second(ic.data(), cells, 7);
         const RmMatrix<const double> f(f1.data(), cells, 7);
         return RM_InitialKestrim2Module(m, first, &second, &f);
       },
       -3, "fraction of kinetics in grid cell 1 is 1.5, outside 0 to 1"},
      {"mixing fraction -0.5 of a boundary row",
       [&](int m) {
         const RmVector<const int> second(bc2);
         const RmVector<const double> f(fractions);
         return RM_InitialKestrim2Concentrations(m, RmMatrix<double>(c.data(), 2, 6), 2,
                                                 RmVector<const int>(bc1), &second, &f);
       },
       -3, "fraction of boundary row 1 is -0.5, outside 0 to 1"},
      {"time conversion 0", [&](int m) { return RM_AssignTimeConversion(m, 0.0); }, -3,
       "factor 0 is not above 0"},
      {"water taken from the components found",
       [&](int m) { return RM_SetComponentH2O(m, 0); }, -3,
       "water taken from the components after they were found"},
      {"boundary solution not defined",
       [&](int m) {
         return RM_InitialKestrim2Concentrations(m, RmMatrix<double>(c.data(), 2, 6), 2,
                                                 RmVector<const int>(bc1));
       },
       -3, "boundary row 1: solution 9 is not defined"},
      {"kinetics not defined",
       [&](int m) { return RM_InitialKestrim2Module(m, RmMatrix<const int>(ic.data(), cells, 7)); },
       -7, "Initial condition KINETICS 9 not found."},
      {"the cells of a module of 10 cells",
       [&](int m) { return RM_RunFile(m, 1, 0, 0, "ten.dump"); }, -3,
       "\"ten.dump\" holds the cells of a module of 10 cells; this module has 4."},
      {"cells cut short",
       [&](int m) { return RM_RunFile(m, 0, 1, 0, "cut.dump"); }, -3,
       "\"cut.dump\" is damaged: the end line of its cells is missing"},
      {"cells cut short given as text",
       [&](int m) {
         std::ifstream file("cut.dump");
         const std::string text((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
         return RM_RunString(m, 0, 0, 1, text);
       },
       -3, "the input is damaged: the end line of its cells is missing"},
  });
  // Nothing refused was kept: water stays a component, and the initial-
  // conditions instance holds no cell of the cut dump (its solution 5).
  std::string name(3, ' ');
  EXPECT_EQ(RM_ComponentName(id, 1, RmBuffer(name)), 0);
  EXPECT_EQ(name, "H2O");
  EXPECT_EQ(RM_TimeConversionFactor(id), 1.0);
  const std::vector<int> first_cell{0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_InitialKestrimCell2Module(id, 5, RmVector<const int>(first_cell), 1), -3);
  testing::internal::GetCapturedStderr();
}

// Input that the engine's reader would refuse (a line beyond its limit, a
// NUL byte, a device without end) is refused before any instance reads it,
// naming the file or the text and the line, whichever instances it is for.
TEST_F(RmMisuse, InputWithoutEndOrWithANulByteIsRefusedNamingTheLine) {
  using namespace std::string_literals;
  find_components();
  std::ofstream("long.kri") << "SOLUTION 2\n# " << std::string(1048576, 'x') << "\nEND\n";
  std::ofstream("nul.kri") << "SOLUTION 2\n  Na 1\0e-3\nEND\n"s;
  expect_refusals(id, {
      {"a device without end", [](int m) { return RM_RunFile(m, 1, 1, 1, "/dev/zero"); }, -3,
       "RunFile: A NUL byte in line 1 of file /dev/zero."},
      {"a line beyond the limit", [](int m) { return RM_RunFile(m, 0, 1, 0, "long.kri"); }, -3,
       "RunFile: More than 1048576 characters in line 2 of file long.kri."},
      {"a NUL byte in a number", [](int m) { return RM_RunFile(m, 0, 0, 1, "nul.kri"); }, -3,
       "RunFile: A NUL byte in line 2 of file nul.kri."},
      {"a NUL byte in a text",
       [](int m) { return RM_RunString(m, 1, 0, 0, "SOLUTION 2\n  Na 1\0e-3\nEND\n"s); }, -3,
       "RM_RunString: A NUL byte in line 2 of the text."},
      {"a NUL byte in a file name",
       [](int m) { return RM_SetDumpFileName(m, "cells.dump\0.old"s); }, -3,
       "RM_SetDumpFileName: A NUL byte in line 1 of the text."},
  });
  // No instance defined solution 2. NUL bytes after a text pad a C buffer.
  const std::vector<int> first_cell{0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_InitialKestrimCell2Module(id, 2, RmVector<const int>(first_cell), 1), -3);
  testing::internal::GetCapturedStderr();
  // Outside a comment ";" ends a line of the input: a line of many short
  // statements is read, however long.
  const std::string statements = "SOLUTION 3;" + std::string(1048576, ';') + "Na 1;Cl 1;END\n";
  EXPECT_EQ(RM_RunString(id, 0, 1, 0, statements), 0);
  EXPECT_EQ(RM_InitialKestrimCell2Module(id, 3, RmVector<const int>(first_cell), 1), 0);
  EXPECT_EQ(RM_RunString(id, 0, 1, 0, "SOLUTION 3\n  Na 1\nEND\n\0\0\0 \0"s), 0);
}

// A dump of the module's own cells without the line that gives their count,
// without its end line, or without both (also with the last cell's block
// left out, which no count would then miss) is refused whole, through a
// file and as text, before the workers read any of it: the cells keep what
// they hold. The whole dump is read.
TEST_F(RmMisuse, ADumpWithoutItsSealLinesIsRefusedWhole) {
  find_components();
  initial_conditions();
  const auto n = static_cast<std::size_t>(cells * components);
  std::vector<double> dumped(n), held(n), now(n);
  auto concentrations = [&](std::vector<double>& c) {
    ASSERT_EQ(RM_GetConcentrations(id, RmMatrix<double>(c.data(), cells, components)), 0)
        << error_text(id);
  };
  concentrations(dumped);
  ASSERT_EQ(RM_SetDumpFileName(id, "own.dump"), 0);
  ASSERT_EQ(RM_DumpModule(id, 1, 0), 0) << error_text(id);
  // The cells then hold twice the salt (Cl and Na, the last two components).
  held = dumped;
  for (std::size_t g = 0; g < cells; ++g)
    for (std::size_t k : {4u, 5u}) held[g + k * cells] *= 2.0;
  ASSERT_EQ(RM_SetConcentrations(id, RmMatrix<const double>(held.data(), cells, components)), 0);
  concentrations(held);  // as the cells give them back
  ASSERT_GT(held[4 * cells], 1.5 * dumped[4 * cells]);

  std::ifstream file("own.dump");
  const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t first = whole.find('\n') + 1;  // after the count line
  const std::size_t end = whole.find("# End of the cells");
  ASSERT_NE(end, std::string::npos);
  const std::string blocks = whole.substr(first, end - first);
  const std::size_t last = blocks.rfind('\n', blocks.rfind("SOLUTION_RAW")) + 1;
  const std::string unsealed =
      "it holds cells in raw form without the line before them that gives their count and the "
      "end line after them";
  const struct {
    const char* what;
    std::string text;
    std::string reason;
  } damaged[] = {
      {"without both seal lines", blocks, unsealed},
      {"without both seal lines and the last block", blocks.substr(0, last), unsealed},
      {"without the count line", blocks + whole.substr(end),
       "it holds cells without the line before them that gives their count"},
      {"without the end line", whole.substr(0, end),
       "the end line of its cells is missing: they are cut short"},
  };
  std::vector<std::string> messages;  // the cases below point into it
  messages.reserve(2 * std::size(damaged));
  std::vector<Misuse> cases;
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    const std::string name = "damaged" + std::to_string(i) + ".dump";
    std::ofstream(name, std::ios::trunc) << damaged[i].text;
    messages.push_back("RunFile: \"" + name + "\" is damaged: " + damaged[i].reason);
    cases.push_back({damaged[i].what, [name](int m) { return RM_RunFile(m, 1, 0, 0, name); }, -3,
                     messages.back().c_str()});
    messages.push_back("RunString: the input is damaged: " + damaged[i].reason);
    cases.push_back({damaged[i].what,
                     [&text = damaged[i].text](int m) { return RM_RunString(m, 1, 0, 0, text); },
                     -3, messages.back().c_str()});
  }
  expect_refusals(id, cases);
  concentrations(now);
  EXPECT_EQ(now, held);

  // The whole dump gives the cells their salt back.
  ASSERT_EQ(RM_RunFile(id, 1, 0, 0, "own.dump"), 0) << error_text(id);
  concentrations(now);
  for (std::size_t g = 0; g < cells; ++g)
    for (std::size_t k : {4u, 5u})
      EXPECT_NEAR(now[g + k * cells], dumped[g + k * cells], 1e-12 * dumped[g + k * cells]);
}

// Writes that the system refuses (here a file-size limit of 1000 bytes, its
// signal ignored as the program does) fail the dump and the closing of the
// module's files, naming the files, instead of leaving them cut short.
TEST_F(RmMisuse, RefusedWritesFailTheDumpAndTheModuleFiles) {
  find_components();
  initial_conditions();
  ASSERT_EQ(RM_SetFilePrefix(id, "limited"), 0);
  ASSERT_EQ(RM_OpenFiles(id), 0);
  ASSERT_EQ(RM_SetDumpFileName(id, "limited.dump"), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 1000;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  testing::internal::CaptureStderr();
  const int dumped = RM_DumpModule(id, 1, 0);
  RM_WriteLog(id, std::string(100000, 'x'));  // beyond any buffer: written at once
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(dumped, -7);
  EXPECT_NE(error_text(id).find("Restart file could not be written: limited.dump"),
            std::string::npos)
      << error_text(id);
  EXPECT_EQ(RM_CloseOutputFiles(id), -7);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(error_text(id).find("a write to limited.log.txt was refused"), std::string::npos)
      << error_text(id);
}

TEST(RmNewModule, AGridThatCannotBeMadeIsRefusedBeforeAnythingIsAllocated) {
  const struct {
    int ngrid;
    const char* message;
  } cases[] = {
      {0, "a grid of 0 cells; it needs at least one"},
      {-5, "a grid of -5 cells; it needs at least one"},
      {INT_MAX, "a grid of 2147483647 cells needs"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RM_NewModule(c.ngrid, 1), -1) << c.ngrid;
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find(c.message), std::string::npos) << written;
  }
}

// An infinite concentration never reaches the cells: the call is refused,
// the run after it reacts the concentrations set before and hands back
// numbers.
TEST_F(RmMisuse, AnInfiniteConcentrationIsRefusedAndTheRunKeepsItsNumbers) {
  find_components();
  initial_conditions();
  ASSERT_EQ(RM_SetUnitsSolution(id, 2), 0);  // mol/L
  ASSERT_EQ(RM_EnableDensityVolume(id, 0), 0);
  std::vector<double> c(cells * 6, 0.0);
  const RmMatrix<double> c_out(c.data(), cells, 6);
  ASSERT_EQ(RM_RunCells(id), 0) << error_text(id);
  ASSERT_EQ(RM_GetConcentrations(id, c_out), 0);
  const double na = c[1 + 5 * cells];
  ASSERT_GT(na, 0.0);

  std::vector<double> sent = c;
  sent[1 + 5 * cells] = inf;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_SetConcentrations(id, RmMatrix<const double>(sent.data(), cells, 6)), -3);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(error_text(id).find("concentration of Na in grid cell 1 is inf"), std::string::npos);
  ASSERT_EQ(RM_RunCells(id), 0) << error_text(id);
  ASSERT_EQ(RM_GetConcentrations(id, c_out), 0);
  for (double value : c) EXPECT_TRUE(std::isfinite(value)) << value;
  EXPECT_NEAR(c[1 + 5 * cells], na, 1e-9 * na);
}

// Kinetics that fail in the last cell (on the second worker): the messages
// name that cell, not cell 0.
TEST_F(RmMisuse, AFailingCellIsNamedByItsNumber) {
  find_components(
      "SOLUTION 1\n  Na 1\n  Cl 1\n"
      "RATES\nDecay\n  -start\n  10 SAVE 1e-10 * TIME\n  -end\n"
      "END\nKINETICS 5\nDecay\n  -formula NaCl\n  -m 0.001\n  -step_divide 1e16\nEND\n");
  initial_conditions({3});
  ASSERT_EQ(RM_AssignTimeStep(id, 100.0), 0);
  ASSERT_EQ(RM_AssignTime(id, 100.0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RM_RunCells(id), -7);
  const std::string written = testing::internal::GetCapturedStderr();
  const std::string text = error_text(id);
  EXPECT_NE(text.find("Chemistry cell 3, grid cell(s) 3, failed:"), std::string::npos) << text;
  EXPECT_NE(text.find("in cell 3."), std::string::npos) << text;
  EXPECT_EQ(text.find("cell 0"), std::string::npos) << text;
}

}  // namespace
}  // namespace rm_misuse
