#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

TEST(Instance, NumbersAreNeverReusedAndNameTheFiles) {
  std::uint64_t first;
  {
    IKestrim a;
    first = a.InstanceIndex();
    EXPECT_EQ(a.DefaultFileName("kestrim", "out"), "kestrim." + std::to_string(first) + ".out");
    EXPECT_EQ(a.SelectedOutputFileName(2), "selected_2." + std::to_string(first) + ".out");
  }
  IKestrim b;
  IKestrim c;
  EXPECT_EQ(b.InstanceIndex(), first + 1);
  EXPECT_EQ(c.InstanceIndex(), first + 2);
}

TEST(Instance, ARunBeforeAnyDatabaseIsRefused) {
  IKestrim instance;
  EXPECT_EQ(instance.RunString("END\n"), 1);
  EXPECT_NE(instance.GetErrorString().find("RunString: No database is loaded"),
            std::string::npos);
  instance.set_error_on(false);
  EXPECT_EQ(instance.GetErrorString(), "GetErrorString: ErrorOn not set.\n");
}

TEST(Instance, AMissingFileIsAFatalErrorOfTheRun) {
  IKestrim instance;
  EXPECT_GT(instance.LoadDatabase("/nonexistent/kestrim.dat"), 0);
  EXPECT_NE(instance.GetErrorString().find("LoadDatabase: Unable to open:\"/nonexistent/kestrim.dat\"."),
            std::string::npos);
  // The stream stack is empty again: a later run reads nothing stale.
  EXPECT_EQ(instance.current_input_stream(), nullptr);
}

TEST(Instance, SelectedOutputNumbers) {
  IKestrim instance;
  EXPECT_EQ(instance.SetCurrentSelectedOutputUserNumber(-1), -3);
  EXPECT_EQ(instance.CurrentSelectedOutputNumber(), 1);
  EXPECT_EQ(instance.SetCurrentSelectedOutputUserNumber(4), 0);
  EXPECT_EQ(instance.CurrentSelectedOutputNumber(), 4);
}

TEST(Instance, RunsCountSimulationsAndDump) {
  IKestrim instance;
  instance.EnableOutputString(true);
  instance.EnableDumpString(true);
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0) << instance.GetErrorString();
  EXPECT_EQ(instance.RunString("USER_GRAPH\nEND\nUSER_GRAPH\nDUMP\n -all\nEND\n"), 0);
  std::string output = instance.GetOutputString();
  EXPECT_NE(output.find("Reading input data for simulation 2."), std::string::npos);
  EXPECT_NE(output.find("End of simulation."), std::string::npos);
  EXPECT_NE(instance.GetDumpString().find("USE mix none"), std::string::npos);
  // An empty input runs no simulation but still ends the run.
  EXPECT_EQ(instance.RunString(""), 0);
  EXPECT_NE(instance.GetOutputString().find("End of Run after"), std::string::npos);
}

TEST(Instance, SelectedOutputTablesPerDefinition) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test::test_database_path()), 0);
  ASSERT_EQ(instance.RunString("SELECTED_OUTPUT 2\n -reset false\nEND\n"), 0);
  EXPECT_EQ(instance.NthSelectedOutputNumber(0), 2);
  EXPECT_EQ(instance.NthSelectedOutputNumber(1), -3);
  Var value;
  instance.SetCurrentSelectedOutputUserNumber(5);
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, &value), -3);
  EXPECT_NE(instance.GetErrorString().find("Invalid selected-output user number 5."),
            std::string::npos);
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, nullptr), -3);
  instance.SetCurrentSelectedOutputUserNumber(2);
  EXPECT_EQ(instance.CurrentSelectedOutputColumns(), 0);
  EXPECT_EQ(instance.GetSelectedOutputValue(0, 0, &value), -4);  // a table without headings
  EXPECT_NE(instance.GetErrorString().find("VR_INVALIDROW"), std::string::npos);
}

}  // namespace
}  // namespace kestrim
