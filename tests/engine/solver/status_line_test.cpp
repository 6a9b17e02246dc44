// The screen status line: what it shows in each run state, how often it
// reaches the screen, when it stays off, and what a run shows on it.

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test {
namespace {

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// An engine whose screen is the hub's error string, in simulation 3 at
// reaction step 2, its line held back from the screen.
struct StatusEngine : EngineWithHub {
  StatusEngine() {
    engine.run.simulation = 3;
    engine.run.reaction_step = 2;
    engine.messages.status_interval = INT_MAX;
  }
  const std::string& line() const { return engine.messages.status_line; }
  std::string screen() const { return hub.error.str(); }
};

TEST(StatusLine, TheLineOfEachRunState) {
  const std::string simulation = "\rSimulation 3. ";  // 15 characters
  const std::string rk = "RK-steps: Bad   0. OK    1. Time 100%";
  const struct {
    const char* name;
    int state;
    bool kinetics;
    const char* text;
    bool keep_prefix;
    std::string line;
  } cases[] = {
      {"reaction step", RS_REACTION, false, nullptr, false,
       simulation + "Reaction step 2." + blanks(11) + "/" + blanks(45)},
      {"empty text", RS_REACTION, false, "", false,
       simulation + "Reaction step 2." + blanks(11) + "/" + blanks(45)},
      {"kinetic step with text", RS_REACTION, true, rk.c_str(), true,
       simulation + "Kinetic step 2." + blanks(12) + " " + rk},
      {"text alone", RS_REACTION, true, "CV_ODE: Calls: 4.", false, "\rCV_ODE: Calls: 4."},
      {"initial solution", RS_INITIAL_SOLUTION, false, "x", true,
       simulation + "Initial solution 4." + blanks(8) + "/" + blanks(44) + "x"},
      {"initial exchange", RS_INITIAL_EXCHANGE, false, nullptr, false,
       simulation + "Initial exchange 5." + blanks(8) + "/" + blanks(45)},
      {"initial surface", RS_INITIAL_SURFACE, false, nullptr, false,
       simulation + "Initial surface 6." + blanks(9) + "/" + blanks(45)},
      {"inverse", RS_INVERSE, false, nullptr, false,
       simulation + "Inverse 7. Models = 9." + blanks(5) + "/" + blanks(45)},
      {"advection", RS_ADVECTION, false, nullptr, false,
       simulation + "Advection, shift 8." + blanks(8) + "/" + blanks(45)},
      {"initial gas phase", RS_INITIAL_GAS_PHASE, false, nullptr, false,
       simulation + " " + blanks(26) + "/" + blanks(45)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusEngine s;
    Kestrim& e = s.engine;
    e.run.run_state = c.state;
    e.use.kinetics.in_use = c.kinetics;
    e.use.solution.n_user = 4;
    e.use.exchange.n_user = 5;
    e.use.surface.n_user = 6;
    e.use.inverse.n_user = 7;
    e.run.advection_step = 8;
    EXPECT_EQ(e.print_status(9, c.text, c.keep_prefix), 1);
    EXPECT_EQ(s.line(), c.line);
    EXPECT_EQ(e.messages.screen_pending, c.line);
    EXPECT_EQ(e.messages.screen_line_open, 1);
    EXPECT_EQ(s.screen(), "");
  }
}

TEST(StatusLine, TheSpinnerTurnsWithEveryLineWithoutKinetics) {
  StatusEngine s;
  s.engine.run.run_state = RS_REACTION;
  std::string turns;
  for (int i = 0; i < 4; ++i) {
    s.engine.print_status(0, nullptr, false);
    turns += s.line()[42];
  }
  EXPECT_EQ(turns, "/-\\/");
}

// In transport a text either replaces the line or follows its first 43
// characters; without a text the line stays.
TEST(StatusLine, TransportKeepsTheStartOfItsLine) {
  StatusEngine s;
  Kestrim& e = s.engine;
  e.run.run_state = RS_TRANSPORT;
  e.print_status(0, "Transport step   1. Mixrun   1. Cell   1. (Max. iter   7)", false);
  EXPECT_EQ(s.line(), "\rTransport step   1. Mixrun   1. Cell   1. (Max. iter   7)");
  e.print_status(0, "Cell 2.", true);
  EXPECT_EQ(s.line(), "\rTransport step   1. Mixrun   1. Cell   1. Cell 2.");
  e.print_status(0, nullptr, false);
  EXPECT_EQ(s.line(), "\rTransport step   1. Mixrun   1. Cell   1. Cell 2.");
}

TEST(StatusLine, TheScreenGetsTheLineOncePerInterval) {
  StatusEngine s;
  Kestrim& e = s.engine;
  e.run.run_state = RS_REACTION;
  e.print_status(0, "held", false);
  EXPECT_EQ(s.screen(), "");
  EXPECT_EQ(e.messages.screen_pending, "\rheld");

  e.messages.status_interval = 0;
  const long before = static_cast<long>(std::clock()) - 10 * static_cast<long>(CLOCKS_PER_SEC);
  e.messages.status_last_clock = before;
  e.print_status(0, "shown", false);
  EXPECT_EQ(s.screen(), "\rshown");
  EXPECT_EQ(e.messages.screen_pending, "");
  EXPECT_GT(e.messages.status_last_clock, before);
}

TEST(StatusLine, TheStartOfARunIsShownAtOnce) {
  StatusEngine s;
  s.engine.run.run_state = RS_START;
  s.engine.print_status(0, "ignored", false);
  const std::string line = "\nInitializing..." + blanks(65);
  EXPECT_EQ(s.line(), line);
  EXPECT_EQ(s.screen(), line);
}

TEST(StatusLine, OffWithThePrintSwitchAndInTheReactionModule) {
  for (bool module : {false, true}) {
    StatusEngine s;
    Kestrim& e = s.engine;
    e.run.run_state = RS_START;
    if (module)
      e.instance.norvo_mode = 1;
    else
      e.print.status = 0;
    e.print_status(0, "text", false);
    e.run.run_state = RS_REACTION;
    e.print_status(0, "text", false);
    EXPECT_EQ(s.line(), "") << module;
    EXPECT_EQ(e.messages.screen_pending, "") << module;
    EXPECT_EQ(s.screen(), "") << module;
  }
}

// Within the interval the processor clock is read once: later lines are held
// by the monotonic clock alone, until the interval can have passed.
TEST(StatusLine, TheProcessorClockIsNotReadWithinTheInterval) {
  StatusEngine s;
  Kestrim& e = s.engine;
  e.run.run_state = RS_REACTION;
  e.messages.status_interval = 60000;
  e.print_status(0, "first", false);
  const long long read_at = e.messages.status_read_at_ns;
  EXPECT_NE(read_at, 0);
  e.print_status(0, "second", false);
  EXPECT_EQ(e.messages.status_read_at_ns, read_at);
  EXPECT_EQ(e.messages.screen_pending, "\rsecond");
  EXPECT_EQ(s.screen(), "");
}

// An instance has no screen: a run with the status line switched on builds
// none, for its equilibria and its kinetic steps.
TEST(StatusLine, AnInstanceWithoutAScreenBuildsNoLine) {
  IKestrim instance;
  ASSERT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
  ASSERT_EQ(instance.RunString("PRINT\n -status true 0\n"
                               "SOLUTION 1\n Na 1\n Cl 1\n"
                               "RATES\nSlow\n -start\n 10 SAVE 1e-9 * TIME\n -end\n"
                               "KINETICS 1\nSlow\n -formula NaCl\n -m 1\n -steps 100 100\n"
                               "END\n"),
            0)
      << instance.GetErrorString();
  EXPECT_EQ(instance.engine().messages.status_line, "");
  EXPECT_EQ(instance.engine().messages.screen_pending, "");
  EXPECT_EQ(instance.engine().messages.status_read_at_ns, 0);
}

// An instance whose screen is kept.
class ScreenInstance : public IKestrim {
 public:
  std::string screen;
  void write_screen(const char* text) override { screen += text; }
  bool screen_shown() const override { return true; }
};

// Every equilibrium and every kinetic step of a run refreshes the line; with
// an interval of 0 each new line reaches the screen.
TEST(StatusLine, ARunShowsItsCalculations) {
  ScreenInstance instance;
  ASSERT_EQ(instance.LoadDatabase(test_database_path()), 0) << instance.GetErrorString();
  ASSERT_EQ(instance.RunString("PRINT\n -status true 0\n"
                               "SOLUTION 1\n Na 1\n Cl 1\n"
                               "RATES\nSlow\n -start\n 10 SAVE 1e-9 * TIME\n -end\n"
                               "KINETICS 1\nSlow\n -formula NaCl\n -m 1\n -steps 100 100\n"
                               " -step_divide 2\n"  // adaptive steps
                               "END\n"),
            0)
      << instance.GetErrorString();
  const std::string& screen = instance.screen;
  for (const char* part : {"\rSimulation 1. Initial solution 1.", "Kinetic step 1.",
                           "Kinetic step 2.", "RK-steps: Bad"})
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
}

// The equilibria of the Pitzer model and the cells of a transport run show
// on the line too.
TEST(StatusLine, PitzerEquilibriaAndTransportCellsShowOnTheLine) {
  const struct {
    std::string database;
    std::string script;
    const char* part;
  } runs[] = {
      {kestrim_pitzer_database_path(), "SOLUTION 1\n Na 1\n Cl 1\n", "Initial solution 1."},
      {test_database_path(),
       "SOLUTION 0-2\n Na 1\n Cl 1\nTRANSPORT\n -cells 2\n -shifts 1\n",
       "\rTransport step   1. Mixrun   0. Cell   2. (Max. iter"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.part);
    ScreenInstance instance;
    ASSERT_EQ(instance.LoadDatabase(run.database), 0) << instance.GetErrorString();
    ASSERT_EQ(instance.RunString("PRINT\n -status true 0\n" + run.script + "END\n"), 0)
        << instance.GetErrorString();
    EXPECT_NE(instance.screen.find(run.part), std::string::npos) << instance.screen;
  }
}

}  // namespace
}  // namespace kestrim::test
