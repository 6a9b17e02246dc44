// An interval whose reactants relax within it is taken in one checked step
// of the stiff integration instead of the solver's many: the cells of a
// calcite strip, reacted through the module step by step, end where the
// solver's integration takes them, within the reactant's tolerance, while
// the run needs far fewer equilibria; a rate that reads the time within the
// interval is integrated by the solver.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "reactmod_test_support.h"

namespace kestrim::test::relaxed_kinetics {
namespace {

constexpr int kCells = 12;
constexpr int kSteps = 25;
constexpr double kStep = 1000.0;
constexpr double kTolerance = 1e-8;

// Cell water at equilibrium with calcite at a soil's CO2 pressure; inflow
// with 0.1 atm CO2 and no calcium. Calcite dissolves and grows at
// 1e-4 (1 - SR) mol/s: it relaxes within seconds to tens of seconds.
// extra_line is a line of the rate program (number 5).
std::string chemistry(const std::string& extra_line, const std::string& more_kinetics) {
  return "SOLUTION 1\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\n"
         "EQUILIBRIUM_PHASES 1\n Calcite 0 10\n CO2(g) -2.5 10\nSAVE solution 1\nEND\n"
         "SOLUTION 2\n units mmol/kgw\n temp 20\n pH 5 charge\n Na 1\n Cl 1\n"
         "EQUILIBRIUM_PHASES 2\n CO2(g) -1.0 10\nSAVE solution 2\nEND\n"
         "RATES\nCalcite\n -start\n " +
         extra_line +
         "\n 10 rate = 0\n 20 x = SI(\"Calcite\")\n"
         " 30 IF (M > 0 OR x > 0) THEN rate = 1e-4 * (1 - 10^x)\n"
         " 40 SAVE rate * TIME\n -end\n"
         "Tracer\n -start\n 10 SAVE 1e-12 * SIM_TIME * TIME\n -end\n"
         "Slow\n -start\n 10 SAVE 1e-9 * M * TIME\n -end\n"
         "KINETICS 1\nCalcite\n -m 0.0006\n -tol 1e-8\n" +
         more_kinetics + " -cvode true\nEND\n";
}

struct Strip {
  Module module;
  std::vector<double> inflow;
  std::vector<double> c;
  std::size_t components = 0;
  long equilibria = 0;
  int relaxed_steps = 0;  // cell-steps taken in implicit Euler steps
  int checked_at_end = 0;  // of those, the ones of two equilibria
  // cell-steps taken in one step folded within their first equilibrium, or
  // by it with the change predicted
  int folded_steps = 0;
  int most_equilibria = 0;  // of one cell-step
  std::vector<int> last_equilibria;  // of each cell in the last step
  int taken = 0;  // cells reacted by a worker whose range does not hold them
  double time_step = kStep;  // seconds

  // The strip with the rate program's line 5 and the reactants that join
  // the calcite.
  explicit Strip(const std::string& line, const std::string& more_kinetics = "", int workers = 1)
      : Strip(workers, chemistry(line, more_kinetics)) {}

  // The strip from the input `rates`: cells of solution 1 with kinetics 1
  // (and exchange 1, with exchanger), inflow of solution 2.
  Strip(int workers, const std::string& rates, bool exchanger = false)
      : module(kCells, workers) {
    KestrimRM& rm = *module.rm;
    rm.EnableScreen(false);
    EXPECT_EQ(rm.LoadDatabase(kestrim_database_path()), 0);
    EXPECT_EQ(rm.RunString(true, true, false, rates), 0) << rm.GetErrorString();
    rm.FindComponents();
    rm.EnableSelectedOutput(false);
    components = rm.GetComponents().size();
    std::vector<int> ic1(7 * static_cast<std::size_t>(kCells), -1);
    for (int g = 0; g < kCells; ++g) {
      ic1[static_cast<std::size_t>(g)] = 1;
      ic1[static_cast<std::size_t>(g + 6 * kCells)] = 1;
      if (exchanger) ic1[static_cast<std::size_t>(g + 2 * kCells)] = 1;
    }
    EXPECT_EQ(rm.InitialKestrim2Module(ic1), 0);
    EXPECT_EQ(rm.InitialKestrim2Concentrations(inflow, {2}), 0);
    EXPECT_EQ(rm.GetConcentrations(c), 0);
    rm.AssignTimeStep(time_step);
  }

  // One step: the waters move half a cell downstream, then react.
  void step(int s) {
    KestrimRM& rm = *module.rm;
    for (std::size_t k = 0; k < components; ++k) {
      double* column = &c[k * kCells];
      for (int i = kCells - 1; i > 0; --i) column[i] += 0.5 * (column[i - 1] - column[i]);
      column[0] += 0.5 * (inflow[k] - column[0]);
    }
    rm.SetConcentrations(c);
    rm.AssignTime(s * time_step);
    ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
    rm.GetConcentrations(c);
    last_equilibria.clear();
    std::vector<int> ways;
    for (int w = 0; w < rm.GetThreadCount(); ++w) {
      const std::vector<int>& counts = module.worker(w).cell_equilibria;
      last_equilibria.insert(last_equilibria.end(), counts.begin(), counts.end());
      ways.insert(ways.end(), module.worker(w).cell_ways.begin(), module.worker(w).cell_ways.end());
      taken += module.worker(w).cells_taken;
    }
    for (std::size_t i = 0; i < last_equilibria.size(); ++i) {
      const int count = last_equilibria[i];
      equilibria += count;
      most_equilibria = std::max(most_equilibria, count);
      if (ways[i] == kinetic_integration_state::way_relaxed) {
        ++relaxed_steps;
        if (count == 2) ++checked_at_end;
      }
      if (ways[i] == kinetic_integration_state::way_folded ||
          ways[i] == kinetic_integration_state::way_predicted)
        ++folded_steps;
    }
  }

  double total(int cell, const char* element) {
    const cxxSolution& water = module.worker(module.owner(cell)).engine().entities.solutions.at(cell);
    const auto found = water.totals.find(element);
    return found != water.totals.end() ? found->second : 0.0;
  }
  const cxxKinetics& kinetics(int cell) {
    return module.worker(module.owner(cell)).engine().entities.kinetics.at(cell);
  }
  const cxxKineticsComp& reactant(int cell, std::size_t i) {
    return kinetics(cell).kinetics_comps.at(i);
  }
};

TEST(RelaxedKinetics, OneStepIntervalsEndWhereTheSolverTakesTheCells) {
  // The second strip reads the simulation time in a line that changes
  // nothing: its intervals are all integrated by the solver. Beside the
  // calcite a slow reactant dissolves at 1e-9 mol/s per mole left.
  const std::string slow = "Slow\n -formula NaCl\n -m 1\n -tol 1e-9\n";
  Strip relaxed("5 REM no time", slow), integrated("5 t = SIM_TIME", slow);
  for (int s = 1; s <= kSteps; ++s) {
    relaxed.step(s);
    integrated.step(s);
    for (int cell = 0; cell < kCells; ++cell) {
      SCOPED_TRACE("step " + std::to_string(s) + ", cell " + std::to_string(cell));
      EXPECT_NEAR(relaxed.reactant(cell, 0).m, integrated.reactant(cell, 0).m, kTolerance);
      EXPECT_NEAR(relaxed.reactant(cell, 1).m, integrated.reactant(cell, 1).m, 1e-9);
    }
    // The waters' calcium and carbon, moles.
    for (int cell = 0; cell < kCells; ++cell)
      for (const char* element : {"Ca", "C"})
        EXPECT_NEAR(relaxed.total(cell, element), integrated.total(cell, element), kTolerance)
            << element << " in cell " << cell << ", step " << s;
  }
  // The calcite dissolved near the inlet: the strip reacted; the slow
  // reactant lost 1e-9 of its moles a second, 1 - e^(-25000e-9) in all.
  EXPECT_LT(integrated.reactant(0, 0).m, 0.0006 - 1e-5);
  for (int cell = 0; cell < kCells; ++cell)
    EXPECT_NEAR(relaxed.reactant(cell, 1).m, std::exp(-1e-9 * kSteps * kStep), 1e-9);
  // Every interval of the first strip was taken in one step, also the
  // first of each cell (no Jacobian kept yet) and those over which the
  // inlet cell's calcite runs out: none was integrated by the solver,
  // which leaves the step it took last. Many were taken in implicit Euler
  // steps, and many in one step checked at its end (two equilibria, or the
  // first equilibrium with the change folded within it or predicted), none
  // of the second strip. The second strip was integrated throughout.
  for (int cell = 0; cell < kCells; ++cell) {
    EXPECT_EQ(relaxed.kinetics(cell).last_step, 0.0) << "cell " << cell;
    EXPECT_GT(integrated.kinetics(cell).last_step, 0.0) << "cell " << cell;
  }
  EXPECT_EQ(relaxed.reactant(0, 0).m, 0.0);
  EXPECT_GT(relaxed.relaxed_steps, kCells * kSteps / 6);
  EXPECT_GT(relaxed.checked_at_end + relaxed.folded_steps, relaxed.relaxed_steps / 4);
  EXPECT_EQ(integrated.relaxed_steps + integrated.folded_steps, 0);
  EXPECT_LT(relaxed.most_equilibria, integrated.most_equilibria / 4);
  EXPECT_LT(relaxed.equilibria, integrated.equilibria / 4);
}

TEST(RelaxedKinetics, ARateThatChangesWithinTheIntervalIsIntegrated) {
  // Beside the relaxing calcite a tracer dissolves at 1e-12 mol/s times the
  // simulation time in seconds: over the interval from (s - 1) 1000 s to
  // s 1000 s, 1e-12 (s^2 - (s - 1)^2) 1000^2 / 2 = 5e-7 (2 s - 1) mol.
  // The solver keeps the error of each of its steps within the tracer's
  // tolerance (1e-9 mol); over the steps of an interval they add up to a
  // few tolerances.
  Strip strip("5 REM no time", "Tracer\n -formula NaCl\n -m 1\n -tol 1e-9\n");
  for (int s = 1; s <= 4; ++s) {
    std::vector<double> before(kCells);
    for (int cell = 0; cell < kCells; ++cell) before[cell] = strip.reactant(cell, 1).m;
    strip.step(s);
    for (int cell = 0; cell < kCells; ++cell) {
      SCOPED_TRACE("step " + std::to_string(s) + ", cell " + std::to_string(cell));
      EXPECT_NEAR(before[cell] - strip.reactant(cell, 1).m, 5e-7 * (2 * s - 1), 5e-9);
    }
  }
  EXPECT_EQ(strip.relaxed_steps, 0);
}

// Bacteria take up dissolved boron at 1e-10 mol/s while there is more than
// Ks = 1e-9 mol/kgw of it (Monod), far less when there is less: the boron
// of the cells' first water is used up in the first interval, the rate's
// derivative at that end about -1e-10 / Ks a hundred thousand times steeper
// than while boron is plentiful, and the cells keep that Jacobian. A pulse
// of 1e-4 mol/kgw then comes in, more than the cells it reaches can take
// up in an interval: they take up 1e-6 mol an interval, nearly independent
// of the boron left. The one-step intervals end where the solver takes the
// cells, and the inlet cell takes up the zero-order amount.
TEST(RelaxedKinetics, AJacobianKeptFromAnExhaustedSubstrateDoesNotHoldAPulseBack) {
  constexpr double interval = 1e4;
  auto input = [](const std::string& line) {
    return "SOLUTION 1\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\n B 0.0005\nEND\n"
           "SOLUTION 2\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\nEND\n"
           "SOLUTION 3\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 1\n Cl 1\n B 0.1\nEND\n"
           "RATES\nUptake\n -start\n " +
           line +
           "\n 10 s = TOT(\"B\")\n 20 IF (s < 0) THEN s = 0\n"
           " 30 SAVE -1e-10 * s / (s + 1e-9) * TIME\n -end\n"
           "KINETICS 1\nUptake\n -formula H3BO3\n -m 0\n -tol 1e-8\n -cvode true\nEND\n";
  };
  Strip relaxed(1, input("5 REM no time")), integrated(1, input("5 t = SIM_TIME"));
  std::vector<double> pulse;
  ASSERT_EQ(relaxed.module.rm->InitialKestrim2Concentrations(pulse, {3}), 0);
  for (Strip* strip : {&relaxed, &integrated}) {
    strip->time_step = interval;
    strip->module.rm->AssignTimeStep(interval);
  }
  double before_pulse = 0.0;
  for (int s = 1; s <= 6; ++s) {
    if (s == 3) {
      relaxed.inflow = integrated.inflow = pulse;
      before_pulse = relaxed.reactant(0, 0).m;
    }
    relaxed.step(s);
    integrated.step(s);
    for (int cell = 0; cell < kCells; ++cell) {
      SCOPED_TRACE("step " + std::to_string(s) + ", cell " + std::to_string(cell));
      EXPECT_NEAR(relaxed.reactant(cell, 0).m, integrated.reactant(cell, 0).m, kTolerance);
    }
  }
  // The inlet cell's water holds more than 1e-6 mol of boron from the
  // third interval on.
  EXPECT_NEAR(relaxed.reactant(0, 0).m - before_pulse, 4 * 1e-10 * interval, 4 * kTolerance);
}

// Solution and kinetics texts of a cell without the lines whose first word
// is one of words.
std::string without(const std::string& text, std::initializer_list<const char*> words) {
  std::istringstream in(text);
  std::ostringstream out;
  // The rows of values below a dropped option go with it.
  std::size_t dropped_indent = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (dropped_indent != std::string::npos && indent != std::string::npos &&
        indent > dropped_indent)
      continue;
    dropped_indent = std::string::npos;
    std::string first;
    std::istringstream(line) >> first;
    if (std::find(words.begin(), words.end(), first) == words.end())
      out << line << '\n';
    else
      dropped_indent = indent;
  }
  return out.str();
}

// How closely two strips stepped together agree: the water's components
// (the first three handed over) and the elements, relative to each value;
// every entity of every cell after the step, and after the next
// equilibrium of the same totals.
struct PairTolerances {
  double water, elements, entities, next;
};

// Steps `first` and `second`, strips of one script, together for kSteps
// steps: the first strip's waters move on and every cell goes to the
// second as it stands before each step. After each step what the two hand
// over agrees (the charge apart), every entity of every cell but its
// water's charge and the alkalinity that follows it agrees, and those two
// agree within the solver's limit for the charge (1e-8 of the ionic
// strength times the mass of water); likewise after the next equilibrium
// of the same totals.
void StepTogether(Strip& first, Strip& second, const PairTolerances& tol) {
  Kestrim& a = first.module.worker(0).engine();
  Kestrim& b = second.module.worker(0).engine();
  // (The rates at a step's end and the Jacobian each strip keeps for the
  // next step follow the way each took.)
  const auto entities = [](Kestrim& e, int cell) {
    return without(raw_entities(e, cell, cell),
                   {"-cb", "-total_alkalinity", "-fold_rates", "-jacobian"});
  };
  const auto same_cells = [&](double limit_of_entities) {
    for (int cell = 0; cell < kCells; ++cell) {
      SCOPED_TRACE("cell " + std::to_string(cell));
      const cxxSolution& wa = a.entities.solutions.at(cell);
      const cxxSolution& wb = b.entities.solutions.at(cell);
      const double limit = 1e-8 * wb.mu * wb.mass_water;
      EXPECT_NEAR(wa.cb, wb.cb, limit);
      EXPECT_NEAR(wa.total_alkalinity, wb.total_alkalinity, limit);
      EXPECT_TRUE(
          same_raw_entities(entities(a, cell), entities(b, cell), limit_of_entities, false));
    }
  };
  for (int s = 1; s <= kSteps; ++s) {
    SCOPED_TRACE("step " + std::to_string(s));
    for (std::size_t k = 0; k < first.components; ++k) {
      double* column = &first.c[k * kCells];
      for (int i = kCells - 1; i > 0; --i) column[i] += 0.5 * (column[i - 1] - column[i]);
      column[0] += 0.5 * (first.inflow[k] - column[0]);
    }
    for (int cell = 0; cell < kCells; ++cell) {
      cxxStorageBin bin(nullptr);
      a.engine_cell_to_storage_bin(bin, cell);
      b.storage_bin_cell_to_engine(bin, cell);
    }
    for (Strip* strip : {&first, &second}) {
      KestrimRM& rm = *strip->module.rm;
      ASSERT_EQ(rm.SetConcentrations(first.c), 0);
      rm.AssignTime(s * kStep);
      ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
    }
    std::vector<double> ca, cb;
    first.module.rm->GetConcentrations(ca);
    second.module.rm->GetConcentrations(cb);
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t k = 0; k < ca.size(); ++k) {
      if (k / kCells == 3) continue;  // the charge
      EXPECT_NEAR(ca[k], cb[k], (k < 3 * kCells ? tol.water : tol.elements) * std::fabs(cb[k]))
          << "component " << k / kCells << ", cell " << k % kCells;
    }
    same_cells(tol.entities);
    // The next equilibrium of the same totals.
    for (Strip* strip : {&first, &second}) {
      KestrimRM& rm = *strip->module.rm;
      ASSERT_EQ(rm.SetConcentrations(ca), 0);
      rm.AssignTimeStep(0.0);
      ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
      rm.AssignTimeStep(kStep);
    }
    {
      SCOPED_TRACE("the next equilibrium");
      same_cells(tol.next);
    }
    first.module.rm->GetConcentrations(first.c);
  }
}

// The equilibria of an engine's kinetic steps, all ways.
long long Equilibria(const Kestrim& e) {
  long long sum = 0;
  for (const long long n : e.kinetic_state.way_equilibria) sum += n;
  return sum;
}

// A step whose rates at its ends give a change that leaves the step's
// first equilibrium within the equilibrium solver's tests of convergence
// for the changed water adds that change to the water of that equilibrium
// without another: here most steps of the cells the front has not
// reached, whose waters are a rounding away from calcite saturation.
// Beside the calcite a trace of salt decays at first order (its rate
// changes within the step): 1e-12 mol a step in 0.01 mol of sodium. The
// module works as the simulator uses it (mass fractions, the simulator's
// densities and pore volumes). Before every step the same cells are handed
// to a second strip whose selected output shows the cells' species, which
// takes the equilibrium after every change. After each step what the two
// hand over agrees: the elements to rounding, the water with its hydrogen
// and oxygen within the solver's tolerance (1e-8; they came out the same,
// bit for bit), the charge, which the equilibrium after the change solves
// again, within the solver's limit for it (1e-8 of the ionic strength
// times the mass of water), and the alkalinity that follows it; every
// entity of every cell within the solver's tolerance, and after the next
// equilibrium of the same totals (as the next step makes first) within
// 1e-10 (1e-11 came out). The trace decays as the closed form, and the
// strip that adds the changes saves one equilibrium a step that adds.
TEST(RelaxedKinetics, ChangesWithinTheSolversToleranceAreAddedToTheWater) {
  const std::string rates =
      "SOLUTION 1\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 100\n Cl 100\n"
      "EQUILIBRIUM_PHASES 1\n Calcite 0 10\n CO2(g) -2.5 10\nSAVE solution 1\nEND\n"
      "SOLUTION 2\n units mmol/kgw\n temp 20\n pH 5 charge\n Na 100\n Cl 100\n"
      "EQUILIBRIUM_PHASES 2\n CO2(g) -1.0 10\nSAVE solution 2\nEND\n"
      "RATES\nCalcite\n -start\n 10 rate = 0\n 20 x = SI(\"Calcite\")\n"
      " 30 IF (M > 0 OR x > 0) THEN rate = 1e-4 * (1 - 10^x)\n 40 SAVE rate * TIME\n -end\n"
      "Trace\n -start\n 10 SAVE 1e-6 * M * TIME\n -end\n"
      "KINETICS 1\nCalcite\n -m 0.0006\n -tol 1e-8\n -cvode true\n"
      "Trace\n -formula NaCl\n -m 1e-9\n -tol 1e-12\nEND\n";
  Strip added(1, rates), shown(1, rates + "SELECTED_OUTPUT 1\n -si Calcite\n -pH true\nEND\n");
  shown.module.rm->EnableSelectedOutput(true);
  for (Strip* strip : {&added, &shown}) {
    strip->module.rm->EnableDensityVolume(false);
    strip->module.rm->SetUnitsSolution(3);
    ASSERT_EQ(strip->module.rm->GetConcentrations(strip->c), 0);
  }
  Kestrim& a = added.module.worker(0).engine();
  Kestrim& b = shown.module.worker(0).engine();
  // The second strip takes the equilibrium after every change; neither
  // reacts a change within its first equilibrium (the first strip would
  // fold or predict those beyond the solver's tolerance).
  b.kinetic_state.fold_changes = false;
  a.kinetic_state.fold_changes = false;
  const double trace_start = added.reactant(0, 1).m;
  StepTogether(added, shown, {1e-8, 1e-14, 1e-8, 1e-10});
  // The trace: e^(-1e-6 t) of what it had, within its tolerance.
  for (int cell = 0; cell < kCells; ++cell)
    EXPECT_NEAR(added.reactant(cell, 1).m, trace_start * std::exp(-1e-6 * kSteps * kStep), 1e-12);
  const auto& ways = [](const Kestrim& e) { return e.kinetic_state.way_steps; };
  // Most cell-steps of the first strip added their change, none of the
  // second; each saved the one equilibrium after the change, and nothing
  // else differed in how the steps were taken.
  const long long added_steps = ways(a)[kinetic_integration_state::way_added];
  EXPECT_GT(added_steps, kCells * kSteps / 2);
  EXPECT_EQ(ways(b)[kinetic_integration_state::way_added], 0);
  EXPECT_EQ(Equilibria(b) - Equilibria(a), added_steps);
}

// A column of fresh water in calcite sand with an exchanger, which sea
// water enters and displaces (calcium leaves the exchanger), calcite at
// 1e-9 (1 - SR) mol/s, beside it a trace of salt that decays at first
// order; cvode "true" or "false" picks the integrator.
std::string sea_water_column(const char* cvode) {
  return std::string(
             "SOLUTION 1\n units mmol/kgw\n temp 20\n pH 7 charge\n Na 0.5\n Cl 0.5\n"
             "EQUILIBRIUM_PHASES 1\n Calcite 0 10\n CO2(g) -2 10\n O2(g) -0.68 10\n"
             "SAVE solution 1\nEND\n"
             "EXCHANGE 1\n X 0.010\n -equilibrate 1\nEND\n"
             "SOLUTION 2\n units mmol/kgw\n temp 20\n pH 8.1\n Na 486\n K 10.6\n Mg 54.7\n"
             " Ca 10.7\n Cl 566 charge\n S(6) 29.3\n C(4) 2.1\n"
             "EQUILIBRIUM_PHASES 2\n O2(g) -0.68 10\nSAVE solution 2\nEND\n"
             "RATES\nCalcite\n -start\n 10 rate = 1e-9 * (1 - SR(\"Calcite\"))\n"
             " 20 SAVE rate * TIME\n -end\n"
             "Trace\n -start\n 10 SAVE 1e-6 * M * TIME\n -end\n"
             "KINETICS 1\nCalcite\n -m 10\n -tol 1e-8\n"
             "Trace\n -formula NaCl\n -m 1e-9\n -tol 1e-12\n -cvode ") +
         cvode + "\nEND\n";
}

// A step whose rates at its ends give a change that the water shares with
// an exchanger reacts it within the step's first equilibrium (folded): that
// equilibrium is solved on for the changed totals, the exchanger taking its
// share, where the equilibrium after the change would take a second one.
// Here a column of fresh water in calcite sand with an exchanger, which sea
// water enters and displaces (calcium leaves the exchanger), calcite at
// 1e-9 (1 - SR) mol/s: the changes of the cells near calcite saturation are
// mostly beyond the solver's tolerance and within the calcite's. Beside the
// calcite a trace of salt decays at first order, a rate that changes within
// the step. Before every step the cells of the strip are handed to a second
// strip that takes the equilibrium after every change, with either
// integrator. After each step what the two hand over agrees within the
// solver's tolerance (1e-8; the charge within the solver's limit for it),
// as does every entity of every cell; after the next equilibrium of the
// same totals, within 1e-7. The trace decays as the closed form, and the
// first strip takes one equilibrium fewer for each folded step.
TEST(RelaxedKinetics, ChangesFoldedIntoTheFirstEquilibriumEndAsAfterTheirOwn) {
  for (const char* cvode : {"true", "false"}) {
    SCOPED_TRACE(std::string("-cvode ") + cvode);
    const std::string rates = sea_water_column(cvode);
    Strip folded(1, rates, true), after(1, rates, true);
    for (Strip* strip : {&folded, &after}) {
      strip->module.rm->EnableDensityVolume(false);
      strip->module.rm->SetUnitsSolution(3);
      ASSERT_EQ(strip->module.rm->GetConcentrations(strip->c), 0);
    }
    Kestrim& a = folded.module.worker(0).engine();
    Kestrim& b = after.module.worker(0).engine();
    b.kinetic_state.fold_changes = false;
    // The first strip folds the change of every step after its first
    // equilibrium, predicting none.
    a.kinetic_state.predict_changes = false;
    const double trace_start = folded.reactant(0, 1).m;
    StepTogether(folded, after, {1e-8, 1e-8, 1e-8, 1e-7});
    // The trace: e^(-1e-6 t) of what it had, within its tolerance.
    for (int cell = 0; cell < kCells; ++cell)
      EXPECT_NEAR(folded.reactant(cell, 1).m,
                  trace_start * std::exp(-1e-6 * kSteps * kStep), 1e-12);
    const auto steps = [](const Kestrim& e, kinetic_integration_state::step_way way) {
      return e.kinetic_state.way_steps[way];
    };
    const long long folded_steps = steps(a, kinetic_integration_state::way_folded);
    EXPECT_GT(folded_steps, kCells * kSteps / 2);
    EXPECT_EQ(steps(b, kinetic_integration_state::way_folded), 0);
    EXPECT_EQ(Equilibria(b) - Equilibria(a), folded_steps);
  }
}

// A step whose first equilibrium takes the change that the rates at the
// end of the cell's last folded step predict ends within the reactants'
// tolerances of the step that folds its own change after a first
// equilibrium with nothing reacted (or integrates): in the sea-water column
// above, with either integrator, before every step the cells of the
// predicting strip are handed to a second that predicts nothing. Many
// steps' predictions hold; those of the cells the front reaches do not,
// and those steps are taken again from a first equilibrium. After each
// step the calcite and the trace left, and the calcium and carbon of the
// water, differ by at most twice the reactant's tolerance (each step's
// change within one of the implicit change its end rates give).
TEST(RelaxedKinetics, PredictedChangesEndWithinTheTolerancesOfTheFold) {
  for (const char* cvode : {"true", "false"}) {
    SCOPED_TRACE(std::string("-cvode ") + cvode);
    const std::string rates = sea_water_column(cvode);
    Strip predicting(1, rates, true), folding(1, rates, true);
    for (Strip* strip : {&predicting, &folding}) {
      strip->module.rm->EnableDensityVolume(false);
      strip->module.rm->SetUnitsSolution(3);
      ASSERT_EQ(strip->module.rm->GetConcentrations(strip->c), 0);
    }
    Kestrim& a = predicting.module.worker(0).engine();
    Kestrim& b = folding.module.worker(0).engine();
    b.kinetic_state.predict_changes = false;
    for (int s = 1; s <= kSteps; ++s) {
      SCOPED_TRACE("step " + std::to_string(s));
      for (std::size_t k = 0; k < predicting.components; ++k) {
        double* column = &predicting.c[k * kCells];
        for (int i = kCells - 1; i > 0; --i) column[i] += 0.5 * (column[i - 1] - column[i]);
        column[0] += 0.5 * (predicting.inflow[k] - column[0]);
      }
      for (int cell = 0; cell < kCells; ++cell) {
        cxxStorageBin bin(nullptr);
        a.engine_cell_to_storage_bin(bin, cell);
        b.storage_bin_cell_to_engine(bin, cell);
      }
      for (Strip* strip : {&predicting, &folding}) {
        KestrimRM& rm = *strip->module.rm;
        ASSERT_EQ(rm.SetConcentrations(predicting.c), 0);
        rm.AssignTime(s * kStep);
        ASSERT_EQ(rm.RunCells(), 0) << rm.GetErrorString();
      }
      for (int cell = 0; cell < kCells; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        EXPECT_NEAR(predicting.reactant(cell, 0).m, folding.reactant(cell, 0).m, 2 * kTolerance);
        EXPECT_NEAR(predicting.reactant(cell, 1).m, folding.reactant(cell, 1).m, 2e-12);
        for (const char* element : {"Ca", "C"})
          EXPECT_NEAR(predicting.total(cell, element), folding.total(cell, element),
                      2 * kTolerance)
              << element;
        // Every other entity of the cell within 1e-5 of each value: not the
        // step's reacted moles and their totals (the change whose end
        // amounts are compared above, within the tolerance, which is not
        // small beside the change itself), the water's charge and the
        // alkalinity that follows it (set by the solver's limit for the
        // charge), nor the rates and the Jacobian each strip keeps for its
        // next step.
        const auto entities = [cell](Kestrim& e) {
          return without(raw_entities(e, cell, cell), {"-cb", "-total_alkalinity", "-fold_rates",
                                                       "-jacobian", "-moles", "-totals"});
        };
        EXPECT_TRUE(same_raw_entities(entities(a), entities(b), 1e-5, false));
      }
      predicting.module.rm->GetConcentrations(predicting.c);
    }
    const auto& ways = a.kinetic_state.way_steps;
    EXPECT_GT(ways[kinetic_integration_state::way_predicted], kCells * kSteps / 2);
    EXPECT_GT(a.kinetic_state.predictions_missed, 0);
    EXPECT_EQ(b.kinetic_state.way_steps[kinetic_integration_state::way_predicted], 0);
  }
}

// Three workers share the cells within each run (a worker that runs out
// takes cells another worker's range holds, and they go back after the
// run): every cell ends as one worker reacting them all leaves it, bit for
// bit.  The three run at once on a machine with processors to spare.
TEST(RelaxedKinetics, CellsSharedBetweenWorkersEndAsOnOneWorker) {
  Strip one("5 REM no time"), three("5 REM no time", "", 3);
  three.module.rm->SetMachineGauge(std::make_unique<QuietMachine>());
  for (int s = 1; s <= 12; ++s) {
    one.step(s);
    three.step(s);
    ASSERT_EQ(one.c.size(), three.c.size());
    for (std::size_t k = 0; k < one.c.size(); ++k)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(one.c[k]), std::bit_cast<std::uint64_t>(three.c[k]))
          << "step " << s << ", value " << k;
    for (int cell = 0; cell < kCells; ++cell) {
      EXPECT_EQ(one.reactant(cell, 0).m, three.reactant(cell, 0).m);
      EXPECT_EQ(one.kinetics(cell).jacobian, three.kinetics(cell).jacobian);
    }
    EXPECT_EQ(one.last_equilibria, three.last_equilibria);
  }
  EXPECT_EQ(one.taken, 0);
  EXPECT_GT(three.taken, 0);
}

// A run whose workers share the cells fails in its third step (the rate of
// the cells the inflow reaches is not finite then): every cell, with the
// calcite it had, is back in its own worker's engine, where the next run
// finds it.
TEST(RelaxedKinetics, AFailedSharedRunLeavesEveryCellWithItsWorker) {
  Strip strip(
      "5 IF (SIM_TIME > 2000 AND SI(\"Calcite\") < -0.3) THEN GOTO 48\n"
      " 45 GOTO 50\n 48 SAVE 1e300 * 1e300\n 50 END",
      "", 3);
  strip.step(1);
  strip.step(2);
  KestrimRM& rm = *strip.module.rm;
  for (std::size_t k = 0; k < strip.components; ++k) {
    double* column = &strip.c[k * kCells];
    column[0] += 0.5 * (strip.inflow[k] - column[0]);
  }
  rm.SetConcentrations(strip.c);
  rm.AssignTime(3 * kStep);
  EXPECT_EQ(rm.RunCells(), -7);
  for (int cell = 0; cell < kCells; ++cell) {
    const auto& entities = strip.module.worker(strip.module.owner(cell)).engine().entities;
    EXPECT_TRUE(entities.solutions.contains(cell)) << "cell " << cell;
    ASSERT_TRUE(entities.kinetics.contains(cell)) << "cell " << cell;
    EXPECT_LE(entities.kinetics.at(cell).kinetics_comps.at(0).m, 0.0006) << "cell " << cell;
  }
}

}  // namespace
}  // namespace kestrim::test::relaxed_kinetics
