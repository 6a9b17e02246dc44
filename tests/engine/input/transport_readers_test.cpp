// The ADVECTION and TRANSPORT readers: settings, the per-cell records and
// flags they build, their warnings, and the values they refuse because a
// later calculation would divide by zero or resize by a negative count.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace kestrim::transport_reader_test {
namespace {

using test::count_of;
using test::EngineWithHub;

using test::has;

// Reads the simulations of text into a fresh engine.
struct Reader : EngineWithHub {
  // Each dispatch_keywords call reads one simulation, up to its END, so simulations has to match
  // the number of END lines in text. With the default of 1, a second block in the text would stay
  // unread and the checks would see the state left by the first.
  explicit Reader(const std::string& text, int simulations = 1) {
    feed(text);
    for (int i = 0; i < simulations; ++i) engine.dispatch_keywords();
  }
  const TransportSettings& t() const { return engine.transport; }
  const transport_cell& cell(int i) const {
    return engine.transport.transport_cells[static_cast<std::size_t>(i)];
  }
  // Joins the error stream and the output, so a check finds a message whichever of them it went
  // to. A warning written to both appears twice here, which matters to a test that counts
  // messages.
  std::string messages() const { return hub.error.str() + hub.output.str(); }
};

TEST(AdvectionReader, CellsShiftsFlagsAndTimeStep) {
  Reader r("ADVECTION\n -cells 5\n -shifts 4\n -print_cells 2-4 7\n -time_step 2 min\n"
           " -initial_time 1 h\nEND\n");
  const AdvectionSettings& a = r.engine.advection;
  EXPECT_TRUE(r.engine.use.advection_in_use);
  EXPECT_EQ(a.cells, 5);
  EXPECT_EQ(a.shifts, 4);
  EXPECT_EQ(a.time_step, 120.0);
  EXPECT_EQ(a.time_step_given, 1);
  EXPECT_EQ(r.engine.run.simulation_time, 3600.0);
  // The flags are indexed from zero while cells are numbered from one: cells 2 to 4 set entries 1
  // to 3. The vector has cells + 1 entries, here 6, and the last belongs to no cell. Cell 7 lies
  // beyond the 5 cells, so it gives a warning and sets nothing.
  EXPECT_EQ(a.print_cells, (std::vector<int>{0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(a.punch_cells, (std::vector<int>{1, 1, 1, 1, 1, 0})) << "no list: every cell";
  EXPECT_TRUE(has(r.messages(), "Cell number for print is out of range, 7. Request ignored."));
  EXPECT_EQ(r.engine.read.input_error_count, 0);
}

// Cells and shifts are taken afresh from each block. The second block gives no -shifts, so the
// count falls from 2 to 0, while the time step of 10 seconds carries over from the first.
TEST(AdvectionReader, EveryBlockGivesCellsAndShiftsAgain) {
  Reader r("ADVECTION\n -cells 3\n -shifts 2\n -time_step 10\nEND\n"
           "ADVECTION\n -cells 10\nEND\n",
           2);
  EXPECT_EQ(r.engine.advection.cells, 10);
  EXPECT_EQ(r.engine.advection.shifts, 0);
  EXPECT_EQ(r.engine.advection.time_step, 10.0) << "the time step stays";
}

TEST(AdvectionReader, DataLinesContinueOnlyCellLists) {
  // The line "3 4" has no option of its own, so it adds to the -print_cells list begun above it.
  // Cells 1, 3 and 4 end up flagged, at entries 0, 2 and 3.
  Reader cells("ADVECTION\n -cells 5\n -print_cells 1\n 3 4\nEND\n");
  EXPECT_EQ(cells.engine.advection.print_cells, (std::vector<int>{1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(cells.engine.read.input_error_count, 0);
  // The same data line after -shifts has no list to continue, and counts as an input error rather
  // than being skipped.
  Reader stray("ADVECTION\n -cells 5\n -shifts 2\n 3 4\nEND\n");
  EXPECT_GT(stray.engine.read.input_error_count, 0);
  EXPECT_TRUE(has(stray.messages(), "Unknown input in ADVECTION keyword."));
}

TEST(AdvectionReader, CellCountsThatCannotBeSizedAreRefused) {
  // The three values fail in different ways: below zero, one past the limit of 1000000, and one
  // past the largest 32-bit int, which must not wrap to a negative count on its way to the check.
  for (const char* line : {"-cells -2", "-cells 1000001", "-cells 2147483648"}) {
    Reader r(std::string("ADVECTION\n -cells 3\n ") + line + "\nEND\n");
    EXPECT_GT(r.engine.read.input_error_count, 0) << line;
    // Adding 7 to line skips "-cells ", leaving the number as written, which the message has to
    // quote.
    EXPECT_TRUE(has(r.messages(), "ADVECTION -cells: \"" + std::string(line + 7) +
                                      "\" is out of bounds; a count or a range of numbers "
                                      "stands for 0 to 1000000 numbers"))
        << r.messages();
    // A refused count changes nothing: the 3 cells set just before stay, and the flags keep their
    // 3 + 1 entries.
    EXPECT_EQ(r.engine.advection.cells, 3) << line;
    EXPECT_EQ(r.engine.advection.punch_cells.size(), 4u) << line;
  }
}

TEST(AdvectionReader, FrequenciesBelowOneBecome1000) {
  Reader r("ADVECTION\n -cells 2\n -punch_frequency 0\n -print_frequency -3\nEND\n");
  EXPECT_EQ(r.engine.advection.punch_frequency, 1000);
  EXPECT_EQ(r.engine.advection.print_frequency, 1000);
  EXPECT_TRUE(has(r.messages(), "Punch frequency must be greater than 0. Frequency set to 1000."));
  EXPECT_TRUE(has(r.messages(), "Print frequency must be greater than 0. Frequency set to 1000."));
}

// A column has one record before its first cell and one after its last. A fresh engine has just
// those two, with porosity 0.1. Reading a block with 2 cells makes 4 records and gives them
// porosity 0.3, boundary records included.
TEST(TransportReader, AFreshEngineHoldsTheTwoBoundaryRecords) {
  EngineWithHub fresh;
  ASSERT_EQ(fresh.engine.transport.transport_cells.size(), 2u);
  for (const transport_cell& c : fresh.engine.transport.transport_cells)
    EXPECT_EQ(c.porosity, 0.1);
  Reader r("TRANSPORT\n -cells 2\nEND\n");
  ASSERT_EQ(r.t().transport_cells.size(), 4u);
  for (const transport_cell& c : r.t().transport_cells) EXPECT_EQ(c.porosity, 0.3);
  EXPECT_EQ(r.t().cell_total, 4);
  EXPECT_EQ(r.engine.run.transport_simulation, 1);
  EXPECT_TRUE(r.engine.use.transport_in_use);
}

TEST(TransportReader, RepeatedLengthsGiveTheMidpoints) {
  // "2*1" stands for two lengths of 1, so the line gives 1, 1, 2, 2, 2. Each distance is the sum
  // of the lengths before a cell plus half its own: cell 3 lies at 1 + 1 + 2/2 = 3. The boundary
  // records sit at the two ends of the column, 0 and 8.
  Reader r("TRANSPORT\n -cells 5\n -lengths 2*1 3*2\nEND\n");
  const double lengths[] = {1, 1, 2, 2, 2};
  const double midpoints[] = {0, 0.5, 1.5, 3, 5, 7, 8};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.cell(i).cell_length, lengths[i - 1]) << i;
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(r.cell(i).centre_distance, midpoints[i]) << i;
  // Without -cells the three lengths set the number of cells. Cell 3 lies at 2 + 2 + 4/2 = 6 and
  // the end of the column at 8.
  Reader uneven("TRANSPORT\n -lengths 2 2 4\nEND\n");
  const double distances[] = {0, 1, 3, 6, 8};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(uneven.cell(i).centre_distance, distances[i]) << i;
}

// Edge cases of the end of the block, one text each.
TEST(TransportReader, EndOfBlockRules) {
  struct Case {
    const char* text;
    const char* message;  // expected among the messages
  };
  const Case cases[] = {
      {"-cells 5\n -lengths 1 1 1 1 1 1", "Number of cells is increased to number of 'lengths' 6."},
      {"-cells 5\n -disp 0.1 0.2 0.3",
       "Dispersivities were read for 3 cells. Last value is used till cell 5."},
      {"-cells 2\n -shifts 1 1\n -bcond closed flux",
       "Boundary condition = 'closed' not possible with advective transport."},
      {"-cells 3\n -shifts 10\n -dump", "Expected dump_modulus. Value of 'shifts/2' will be used."},
      {"-cells 3\n -punch_cells 0 99", "Cell number for punch is out of range, 99. Request ignored."},
      {"-shifts", "Expected the number of shifts. One shift is assumed."},
      {"-time_step 1 day 0.5", "Substep factor in MCD must be >= 1.0"},
  };
  // These cases are warnings: the reader adjusts the value and goes on, so the error count has to
  // stay at zero. The readers below check what each adjustment leaves behind.
  for (const Case& c : cases) {
    Reader r(std::string("TRANSPORT\n ") + c.text + "\nEND\n");
    EXPECT_TRUE(has(r.messages(), c.message)) << c.text << "\n" << r.messages();
    EXPECT_EQ(r.engine.read.input_error_count, 0) << c.text;
  }
  Reader six("TRANSPORT\n -cells 5\n -lengths 1 1 1 1 1 1\nEND\n");
  EXPECT_EQ(six.t().cells, 6);
  Reader disp("TRANSPORT\n -cells 5\n -disp 0.1 0.2 0.3\nEND\n");
  // The last value given, 0.3, fills cells 4 and 5 and also record 6, the boundary after the last
  // cell.
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(disp.cell(i).dispersivity, 0.3) << i;
  EXPECT_EQ(disp.cell(2).dispersivity, 0.2);
  // With flow, a closed first end is turned into flux, which is stored as 3. The next reader shows
  // that closed itself is stored as 2 and survives when there is no flow.
  Reader closed("TRANSPORT\n -cells 2\n -shifts 1 1\n -bcond closed flux\nEND\n");
  EXPECT_EQ(closed.t().bc_first, 3);
  Reader no_flow("TRANSPORT\n -cells 2\n -flow_direction diffusion_only\n -bcond closed\nEND\n");
  EXPECT_EQ(no_flow.t().bc_first, 2) << "closed stays without flow";
  EXPECT_EQ(no_flow.t().bc_last, 3) << "a missing second value is flux";
  // A bare -dump takes the default file name and half the shifts as its interval: 10 / 2 = 5.
  Reader dump("TRANSPORT\n -cells 3\n -shifts 10\n -dump\nEND\n");
  EXPECT_EQ(dump.t().dump_file_name, "kestrim.dmp");
  EXPECT_EQ(dump.t().dump_frequency, 5);
  // Cell 0 is a valid choice because the boundary record before the column can be punched too.
  // Giving a list switches off the cells it does not name, so records 1 to 4 stay at 0.
  Reader punch("TRANSPORT\n -cells 3\n -punch_cells 0 99\nEND\n");
  EXPECT_EQ(punch.cell(0).punch_on, 1);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(punch.cell(i).punch_on, 0) << i;
  EXPECT_EQ(count_of(punch.messages(), "Request ignored."), 2) << "error stream and output";
  Reader shifts("TRANSPORT\n -shifts 4 0\nEND\n");
  EXPECT_EQ(shifts.t().shifts, 4);
  EXPECT_EQ(shifts.t().flow_direction, 0);
  // The time step is stored in seconds, so 1 day becomes 86400. The substep factor 0.5 is below
  // its minimum and is replaced by 1.0.
  Reader time("TRANSPORT\n -time_step 1 day 0.5\nEND\n");
  EXPECT_EQ(time.t().time_step, 86400.0);
  EXPECT_EQ(time.t().mcd_substep, 1.0);
}

TEST(TransportReader, DataLinesContinueTheListOptionBeforeThem) {
  // The second line continues the -lengths list, and the four lengths together set the number of
  // cells to 4.
  Reader lengths("TRANSPORT\n -lengths 1 2\n 3 4\nEND\n");
  EXPECT_EQ(lengths.t().cells, 4);
  EXPECT_EQ(lengths.cell(4).cell_length, 4.0);
  EXPECT_EQ(lengths.engine.read.input_error_count, 0);
  Reader stray("TRANSPORT\n -cells 2\n 3 4\nEND\n");
  EXPECT_GT(stray.engine.read.input_error_count, 0);
  EXPECT_TRUE(has(stray.messages(), "Unknown input in TRANSPORT keyword."));
}

TEST(TransportReader, ASecondBlockKeepsTheColumn) {
  // The second block names neither cells nor lengths, so the column of the first one stays in use.
  // The argument 2 makes the reader take both simulations, and the transport count rises to 2.
  Reader r("TRANSPORT\n -cells 3\n -lengths 2\nEND\nTRANSPORT\n -shifts 7\nEND\n", 2);
  EXPECT_TRUE(has(r.output(), "Column data retained from former run"));
  EXPECT_EQ(r.t().cells, 3);
  EXPECT_EQ(r.cell(3).cell_length, 2.0);
  EXPECT_EQ(r.engine.run.transport_simulation, 2);
}

TEST(TransportReader, StagnantCellsFollowTheMobileOnes) {
  Reader r("TRANSPORT\n -cells 5\n -lengths 2\n -stagnant 1 1e-6 0.3 0.1\nEND\n");
  // 5 mobile cells, 2 boundary records and 1 layer of 5 stagnant cells make 12 records. Record 6
  // is the boundary after the last mobile cell, so the stagnant partner of cell j is record 5 + j
  // + 1, at the same distance as cell j.
  ASSERT_EQ(r.t().transport_cells.size(), 12u);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(r.cell(5 + j + 1).centre_distance, r.cell(j).centre_distance);
  EXPECT_EQ(r.t().stagnant_layers, 1);
  EXPECT_EQ(r.t().stagnant_exchange_factor, 1e-6);
  EXPECT_EQ(r.t().mobile_porosity, 0.3);
  EXPECT_EQ(r.t().immobile_porosity, 0.1);
  // Porosities: value i to cell i, past the boundary cell to the next.
  Reader p("TRANSPORT\n -cells 2\n -stagnant 1\n -porosities 0.1 0.2 0.3 0.4\nEND\n");
  // With 2 mobile cells, record 3 is the boundary and is skipped: the third and fourth values go
  // to the stagnant records 4 and 5.
  EXPECT_EQ(p.cell(1).porosity, 0.1);
  EXPECT_EQ(p.cell(2).porosity, 0.2);
  EXPECT_EQ(p.cell(4).porosity, 0.3);
  EXPECT_EQ(p.cell(5).porosity, 0.4);
}

// Values a calculation would divide by, resize by or flip the sign of.
TEST(TransportReader, ValuesThatBreakACalculationAreRefused) {
  // Several lines start with valid values and go wrong later, such as "-stagnant 1 1e-6 0 0.3".
  // The checks below expect the whole option to be dropped then, with no part of it kept.
  const char* lines[] = {
      "-cells -2",
      "-cells 2000000000",
      "-stagnant -1",
      "-bcond 1e300 1",
      "-lengths 1 0 1",
      "-lengths 2 -1",
      "-lengths -2*1",
      "-lengths 2000000*1",
      "-dispersivities 0.1 -0.1",
      "-porosities 0.3 0",
      "-porosities 1.5",
      "-time_step -10",
      "-diffc -1e-9",
      "-stagnant 1 1e-6 0 0.3",
      "-stagnant 1 1e-6 0.3 -0.1",
      "-multi_d true 0",
      "-multi_d true 1e-9 0",
      "-implicit true 0",
      "-implicit true -5",
  };
  for (const char* line : lines) {
    Reader r(std::string("TRANSPORT\n -cells 3\n ") + line + "\nEND\n");
    EXPECT_GT(r.engine.read.input_error_count, 0) << line;
    // All settings are checked for every line, so a refused option may not disturb another one
    // either. Apart from the 3 cells set in the text, the expected values are those the engine has
    // when the option is absent.
    const TransportSettings& t = r.t();
    EXPECT_EQ(t.cells, 3) << line;
    EXPECT_EQ(t.stagnant_layers, 0) << line;
    EXPECT_EQ(t.time_step, 0.0) << line;
    EXPECT_EQ(t.diffusion_coefficient, 3e-10) << line;
    EXPECT_EQ(t.stagnant_exchange_factor, 0.0) << line;
    EXPECT_EQ(t.implicit_max_mixing, 1.0) << line;
    // Whatever was refused, the records must stay usable as divisors: lengths and porosities above
    // zero, porosities at most 1, and no negative dispersivity.
    for (int i = 1; i <= 3; ++i) {
      EXPECT_GT(r.cell(i).cell_length, 0.0) << line;
      EXPECT_GE(r.cell(i).dispersivity, 0.0) << line;
      EXPECT_GT(r.cell(i).porosity, 0.0) << line;
      EXPECT_LE(r.cell(i).porosity, 1.0) << line;
    }
  }
}

// Counts that each fit but together ask for a column beyond the range limit:
// the block's column is refused and the one before it stays.
TEST(TransportReader, AColumnTooLongKeepsTheFormerOne) {
  Reader r("TRANSPORT\n -cells 3\n -lengths 2\nEND\nTRANSPORT\n -stagnant 400000\nEND\n", 2);
  EXPECT_GT(r.engine.read.input_error_count, 0);
  // The count comes from 3 mobile cells, 2 boundary records and 400000 layers of 3 cells: 3 + 2 +
  // 1200000 = 1200005. Each number is within its own limit, so only the check of the total can
  // catch it.
  EXPECT_TRUE(has(r.messages(), "TRANSPORT: a column of 1200005 cells is more than")) << r.messages();
  EXPECT_EQ(r.t().cells, 3);
  EXPECT_EQ(r.t().stagnant_layers, 0);
  ASSERT_EQ(r.t().transport_cells.size(), 5u);
  EXPECT_EQ(r.cell(3).cell_length, 2.0);
}

TEST(TransportReader, OptionsOfMultiDiffusionAndImplicit) {
  // The values are positional: after the flag, -multi_d takes the diffusion coefficient, porosity,
  // porosity limit, exponent and a second flag, and -thermal_diffusion takes the retardation
  // before the coefficient. Distinct numbers make any swap show.
  Reader r("TRANSPORT\n -cells 2\n -multi_d true 2e-9 0.25 0.05 1.5 true\n"
           " -implicit true 5 -20\n -thermal_diffusion 3 1e-6\nEND\n");
  const TransportSettings& t = r.t();
  EXPECT_EQ(t.multi_d, 1);
  EXPECT_EQ(t.default_dw, 2e-9);
  EXPECT_EQ(t.diffusion_porosity, 0.25);
  EXPECT_EQ(t.diffusion_porosity_limit, 0.05);
  EXPECT_EQ(t.porosity_exponent, 1.5);
  EXPECT_EQ(t.correct_dw, 1);
  EXPECT_EQ(t.implicit, 1);
  EXPECT_EQ(t.implicit_max_mixing, 5.0);
  EXPECT_EQ(t.mcd_min_log_molality, -20.0);
  EXPECT_EQ(t.temperature_retardation, 3.0);
  EXPECT_EQ(t.thermal_diffusion, 1e-6);
  EXPECT_EQ(r.engine.read.input_error_count, 0) << r.messages();
  Reader flag("TRANSPORT\n -cells 2\n -multi_d maybe\nEND\n");
  EXPECT_GT(flag.engine.read.input_error_count, 0);
  EXPECT_TRUE(has(flag.messages(), "Expected multicomponent diffusion flag: 'true' or 'false'."));
}

// An abbreviation takes the first option of the list that it begins.
TEST(TransportReader, AbbreviationsTakeTheFirstOptionOfTheList) {
  struct Case {
    const char* line;
    std::function<bool(const Reader&)> holds;
  };
  // The order of the option list decides the short forms. "-p" means the print cells, so
  // porosities need at least "-po"; "-t" is the time step and "-te" the temperature retardation;
  // "-s" is the shifts and "-st" the stagnant layers. Adding or moving an option can change what
  // an existing input means.
  const Case cases[] = {
      {" -p 1\n",
       [](const Reader& r) { return r.cell(1).print_on == 1 && r.cell(2).print_on == 0; }},
      {" -d 1e-9\n", [](const Reader& r) { return r.t().diffusion_coefficient == 1e-9; }},
      {" -t 10\n", [](const Reader& r) { return r.t().time_step == 10.0; }},
      {" -te 2\n", [](const Reader& r) { return r.t().temperature_retardation == 2.0; }},
      {" -s 3\n", [](const Reader& r) { return r.t().shifts == 3; }},
      {" -st 1\n", [](const Reader& r) { return r.t().stagnant_layers == 1; }},
      {" -f back\n", [](const Reader& r) { return r.t().flow_direction == -1; }},
      {" -b constant constant\n", [](const Reader& r) { return r.t().bc_last == 1; }},
      {" -po 0.5\n", [](const Reader& r) { return r.cell(1).porosity == 0.5; }},
      {" -cu 2.5\n", [](const Reader& r) { return r.t().fixed_current == 2.5; }},
      {" -w false\n", [](const Reader& r) { return r.t().warnings == 0; }},
      {" -dispersivity 0.1\n 0.2\n", [](const Reader& r) { return r.cell(2).dispersivity == 0.2; }},
  };
  for (const Case& c : cases) {
    Reader r(std::string("TRANSPORT\n -cells 2\n") + c.line + "END\n");
    EXPECT_TRUE(c.holds(r)) << c.line << r.messages();
    EXPECT_EQ(r.engine.read.input_error_count, 0) << c.line << r.messages();
  }
  // ADVECTION has its own list, in which "-o" sets the print frequency and "-se" the punch
  // frequency. The cell flags have 2 + 1 entries, so cell 1 sets entry 0 and cell 2 sets entry 1.
  Reader advection("ADVECTION\n -c 2\n -pr 1\n -pu 2\n -o 3\n -se 4\n -t 5\nEND\n");
  const AdvectionSettings& a = advection.engine.advection;
  EXPECT_EQ(a.print_cells, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(a.punch_cells, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(a.print_frequency, 3);
  EXPECT_EQ(a.punch_frequency, 4);
  EXPECT_EQ(a.time_step, 5.0);
}

}  // namespace
}  // namespace kestrim::transport_reader_test
