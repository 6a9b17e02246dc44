// The kinetics integrators on a cell whose chemistry is trivial and whose
// rates have closed forms: first-order decay, dm/dt = -k m, with m = m0
// exp(-k t), and zero-order decay, dm/dt = -k0, with m = m0 - k0 t.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/kinetics/kinetic_cell.h"

namespace kestrim {
namespace {

struct DecayCell : kinetic_cell {
  cxxKinetics kin;
  double first_order = 0.0;   // k, 1/s
  double second_order = 0.0;  // k2, 1/(mol s)
  double zero_order = 0.0;    // k0, mol/s
  int failing_from = -1;     // equilibria from this one on return 3
  bool state_only = false;   // the rates count as depending on the cell's state alone
  int equilibria = 0;
  int iterations = 0;
  std::vector<double> rate_intervals;
  // The evaluation time of every rate evaluation, when a state is watched.
  const kinetic_integration_state* watched = nullptr;
  std::vector<double> rate_times;
  std::vector<std::string> statuses;

  explicit DecayCell(double m0, double tol = 1e-8) {
    cxxKineticsComp& comp = kin.kinetics_comps.emplace_back();
    comp.rate_name = "decay";
    comp.m = comp.m0 = m0;
    comp.tol = tol;
  }
  cxxKineticsComp& comp() { return kin.kinetics_comps[0]; }

  cxxKinetics& kinetics() override { return kin; }
  int cell_number() const override { return 1; }
  int run_state() const override { return 5; }
  int current_cell() const override { return 7; }
  double minimum_total() const override { return 1e-25; }
  bool multicomponent_diffusion() const override { return false; }
  int equilibrate(int, int use_kinetics, int, double) override {
    ++equilibria;
    calls.push_back(use_kinetics != 0 ? "equilibrium" : "first");
    return failing_from >= 0 && equilibria >= failing_from ? 3 : 1;
  }
  // A cell that may react a change within its first equilibrium, with what
  // such a fold gives.
  bool foldable = false;
  fold fold_as = fold::folded;
  bool can_fold() override { return foldable; }
  fold fold_reaction() override {
    calls.push_back("fold");
    return fold_as;
  }
  // The equilibria (first: nothing reacted), folds and saves, in order.
  std::vector<std::string> calls;
  void count_iterations() override { ++iterations; }
  bool rates_read_no_time() override { return state_only; }
  void select_own_reactants() override {}
  void evaluate_rates(double interval) override {
    rate_intervals.push_back(interval);
    if (watched != nullptr) rate_times.push_back(watched->interval_end_time);
    for (cxxKineticsComp& c : kin.kinetics_comps)
      c.moles += (first_order * c.m + second_order * c.m * c.m + zero_order) * interval;
  }
  void build_reaction() override {}
  void save_results() override { calls.push_back("save"); }
  void keep_phase_copies() override {}
  void restore_phase_copies(bool) override {}
  void release_phase_copies() override {}
  void park(bool, bool) override {}
  void unpark_solution() override {}
  void keep_selection() override {}
  void restore_mix_selection() override {}
  void finish_selection(int) override {}
  void hold_phase_amounts(int mode) override { held.push_back(mode); }
  int set_printing(int on) override {
    const int was = printing;
    printing = on;
    return was;
  }
  void status(const std::string& text) override { statuses.push_back(text); }
  void warning(const std::string& text) override { warnings.push_back(text); }
  std::vector<std::string> warnings;
  std::vector<int> held;
  int printing = 1;
  [[noreturn]] void stop(const std::string& text) override { throw std::runtime_error(text); }
};

// The reaction step's frame around an integrator: the moles at the start,
// and the moles reacted over the interval afterwards.
struct Step {
  kinetic_integration_state state;
  void start(DecayCell& cell) {
    state.kinetics_m_start = {cell.comp().m};
    state.kinetics_m_initial = {cell.comp().m};
    state.interval_start_time = 0.0;
  }
  void rk(DecayCell& cell, double interval) {
    start(cell);
    integrate_kinetics_rk(cell, state, interval, 1, 1, 1.0);
  }
  void stiff(DecayCell& cell, double interval) {
    start(cell);
    integrate_kinetics_stiff(cell, state, interval, 1, 1, 1.0);
  }
};

TEST(CashKarp, RowsSumToTheirStageTimesAndWeightsToOne) {
  const cash_karp_tableau& tab = cash_karp();
  for (int i = 2; i <= 6; ++i) {
    const double row = std::accumulate(tab.a[i] + 1, tab.a[i] + i, 0.0);
    EXPECT_NEAR(row, tab.c[i], 1e-15) << "stage " << i;
  }
  EXPECT_NEAR(std::accumulate(tab.fifth + 1, tab.fifth + 7, 0.0), 1.0, 1e-15);
  // The error weights are the difference of two results of the same sum.
  EXPECT_NEAR(std::accumulate(tab.error + 1, tab.error + 7, 0.0), 0.0, 1e-16);
  // The embedded fourth-order weights are the fifth-order ones minus the error.
  const double fourth[7] = {0, 2825.0 / 27648, 0, 18575.0 / 48384, 13525.0 / 55296,
                            277.0 / 14336, 0.25};
  for (int j = 1; j <= 6; ++j) EXPECT_NEAR(tab.fifth[j] - tab.error[j], fourth[j], 1e-15);
}

TEST(RungeKutta, FirstOrderDecayFollowsTheExponential) {
  for (int rk : {3, 6}) {
    DecayCell cell(1.0);
    cell.first_order = 1e-3;
    cell.kin.rk = rk;
    Step step;
    step.rk(cell, 1000.0);
    EXPECT_NEAR(cell.comp().m, std::exp(-1.0), 1e-6) << "rk " << rk;
    EXPECT_EQ(step.state.interval_end_time, 1000.0);
    EXPECT_TRUE(step.state.rk_stage_moles.empty());
  }
}

TEST(RungeKutta, ZeroOrderDecayIsLinearInOneLowOrderStep) {
  for (double interval : {10.0, 20.0, 40.0}) {
    DecayCell cell(1.0);
    cell.zero_order = 1e-3;
    Step step;
    step.rk(cell, interval);
    EXPECT_NEAR(cell.comp().m, 1.0 - 1e-3 * interval, 1e-15);
    // Constant rates: the order-3 shortcut covers the interval and the
    // entity switches to order 1 for the next one.
    EXPECT_EQ(cell.kin.rk, 1);
    EXPECT_EQ(cell.rate_intervals.size(), 4u);
  }
}

// Rates that are zero at the start and the end of the interval react
// nothing: the first equilibrium is the cell's, and a low-order entity is
// marked first order as a step with agreeing rates would mark it.
TEST(RungeKutta, ZeroRatesNeedOnlyTheFirstEquilibrium) {
  for (int rk : {1, 2, 3, 6}) {
    DecayCell cell(1.0);
    cell.kin.rk = rk;
    Step step;
    step.rk(cell, 100.0);
    EXPECT_EQ(cell.comp().m, 1.0) << "rk " << rk;
    EXPECT_EQ(cell.comp().moles, 0.0) << "rk " << rk;
    EXPECT_EQ(cell.equilibria, 1) << "rk " << rk;
    EXPECT_EQ(cell.kin.rk, rk == 6 ? 6 : 1) << "rk " << rk;
    EXPECT_EQ(step.state.interval_end_time, 100.0);
  }
}

TEST(RungeKutta, OrderOneThatMissesTheToleranceContinuesAdaptively) {
  DecayCell cell(1.0);
  cell.first_order = 1e-3;
  cell.kin.rk = 1;
  Step step;
  step.rk(cell, 100.0);
  EXPECT_EQ(cell.kin.rk, 3);
  EXPECT_NEAR(cell.comp().m, std::exp(-0.1), 1e-7);
}

TEST(RungeKutta, StepDivideLimitsTheMolesOfOneStep) {
  DecayCell cell(10.0);
  cell.zero_order = 0.02;  // 2 mol over the interval of 100 s
  cell.kin.step_divide = 0.5;
  Step step;
  step.rk(cell, 100.0);
  ASSERT_GE(cell.rate_intervals.size(), 2u);
  EXPECT_EQ(cell.rate_intervals[0], 100.0);
  EXPECT_DOUBLE_EQ(cell.rate_intervals[1], 0.7 * 100.0 / 5.0);  // K = 4
  EXPECT_NEAR(cell.comp().m, 8.0, 1e-12);
}

TEST(RungeKutta, RejectionsAndFailuresEndWithAnError) {
  {  // with -bad_step_max 0 the first rejection stops the run
    DecayCell cell(1.0);
    cell.first_order = 0.05;
    cell.kin.rk = 6;
    cell.kin.bad_step_max = 0;
    cell.kin.step_divide = 0.9;
    Step step;
    try {
      step.rk(cell, 1000.0);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "Bad RK steps > 0 in cell 7. Please decrease (time)step or increase -bad_step_max.");
    }
  }
  {  // equilibria that always fail shrink the step until it ends
    DecayCell cell(1.0);
    cell.first_order = 1e-3;
    cell.failing_from = 2;
    cell.kin.bad_step_max = 100000;
    Step step;
    EXPECT_THROW(step.rk(cell, 1000.0), std::runtime_error);
    EXPECT_LT(cell.equilibria, 100);
  }
  {  // a step divisor of 0 from raw input
    DecayCell cell(1.0);
    cell.kin.step_divide = 0.0;
    Step step;
    EXPECT_THROW(step.rk(cell, 10.0), std::runtime_error);
  }
  {  // the first equilibrium's negative concentrations stop the step
    DecayCell cell(1.0);
    cell.failing_from = 1;
    Step step;
    try {
      step.rk(cell, 10.0);
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Negative concentration in solution 7. Stopping calculation.");
    }
  }
}

TEST(StiffKinetics, DecayAgreesWithTheExponentialAndWithRungeKutta) {
  DecayCell stiff_cell(1.0, 1e-9);
  stiff_cell.first_order = 1e-3;
  Step stiff_step;
  stiff_step.stiff(stiff_cell, 1000.0);
  EXPECT_NEAR(stiff_cell.comp().m, std::exp(-1.0), 1e-6);
  EXPECT_NEAR(stiff_cell.comp().moles, 1.0 - std::exp(-1.0), 1e-6);

  DecayCell rk_cell(1.0, 1e-9);
  rk_cell.first_order = 1e-3;
  Step rk_step;
  rk_step.rk(rk_cell, 1000.0);
  EXPECT_NEAR(stiff_cell.comp().m, rk_cell.comp().m, 2e-6);
  // The solver is released after the interval.
  EXPECT_FALSE(stiff_step.state.cvode_solver);
}

// Rates that depend on the cell's state alone: an interval over which the
// reactant relaxes, or runs out, is taken in a few implicit steps checked
// against each other instead of the solver's many, and ends at the closed
// form within the tolerance, as the solver does (rates not known to depend
// on the state alone). Cases: first-order decay far faster than the
// interval (nothing left), slow decay (one step, linearly implicit), a
// constant rate that uses the reactant up after a tenth of the interval
// (the rate would go on), and ten relaxation times in the interval
// (4.5e-9 of 1e-4 left), too few for steps of an eighth of it to agree:
// the solver integrates.
TEST(StiffKinetics, OneStepIntervalsMeetTheClosedForm) {
  struct Case {
    double first_order, zero_order, expected;
    bool one_step;
  };
  const double tol = 1e-8, m0 = 1e-4;
  const Case cases[] = {{1.0, 0.0, 0.0, true},
                        {1e-6, 0.0, m0 * std::exp(-1e-3), true},
                        {0.0, 1e-6, 0.0, true},
                        {1e-2, 0.0, m0 * std::exp(-10.0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.first_order) + ", k0 " + std::to_string(c.zero_order));
    int equilibria[2] = {};
    for (const bool state_only : {false, true}) {
      DecayCell cell(m0, tol);
      cell.first_order = c.first_order;
      cell.zero_order = c.zero_order;
      cell.state_only = state_only;
      Step step;
      step.stiff(cell, 1000.0);
      EXPECT_NEAR(cell.comp().m, c.expected, c.one_step && state_only ? tol : 5 * tol)
          << state_only;
      EXPECT_GE(cell.comp().m, 0.0);
      equilibria[state_only] = cell.equilibria;
      // An interval, in one step or integrated, leaves a Jacobian for the
      // next one.
      EXPECT_EQ(cell.kin.jacobian.size(), 1u);
    }
    if (c.one_step) {
      EXPECT_LE(equilibria[1], 20);
      EXPECT_LT(equilibria[1], equilibria[0]);
    } else {
      EXPECT_GT(equilibria[1], equilibria[0]);
    }
  }
}

// An interval after one that left a Jacobian (rates that depend on the
// cell's state alone) is first taken in one linearly implicit step checked
// at its end: two equilibria, the first and that at the end, where the
// rates there follow the Jacobian. Cases, each a first interval and a
// second: slow first-order decay; fast decay (ten relaxation times in the
// second interval, after a first the solver integrates); a constant rate;
// a decay whose constant grew ten times since the first interval; and a
// constant rate of a reactant restocked after a fast decay used it up
// (the Jacobian kept, -1 /s, would relax the rate within a second, and the
// rate at the end, where that step puts it, misses it by all it predicts;
// the step would react a thousandth of the rate times the interval). The
// last two are taken otherwise. All end at the closed form within the
// tolerance. The fast decay starts from ten times the others' reactant, so
// that the first interval leaves more than half its tolerance (less the
// solver takes up, as a reactant that ran out, and the second interval has
// nothing to react).
TEST(StiffKinetics, AKeptJacobianTakesAnIntervalInOneStepCheckedAtItsEnd) {
  struct Case {
    const char* name;
    double k_first, k0_first, k, k0;
    bool restock, one_step;
    double m0 = 1e-4;
  };
  const double tol = 1e-8, interval = 1000.0;
  const Case cases[] = {{"slow decay", 1e-6, 0.0, 1e-6, 0.0, false, true},
                        {"fast decay", 1e-2, 0.0, 1e-2, 0.0, false, true, 1e-3},
                        {"constant rate", 0.0, 1e-8, 0.0, 1e-8, false, true},
                        {"decay grown tenfold", 1e-6, 0.0, 1e-5, 0.0, false, false},
                        {"constant after a fast decay", 1.0, 0.0, 0.0, 1e-9, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double m0 = c.m0;
    DecayCell cell(m0, tol);
    cell.state_only = true;
    cell.first_order = c.k_first;
    cell.zero_order = c.k0_first;
    Step step;
    step.stiff(cell, interval);
    ASSERT_EQ(cell.kin.jacobian.size(), 1u);
    if (c.restock) cell.comp().m = m0;
    const double m = cell.comp().m;
    cell.first_order = c.k;
    cell.zero_order = c.k0;
    cell.equilibria = 0;
    step.stiff(cell, interval);
    EXPECT_NEAR(cell.comp().m, m * std::exp(-c.k * interval) - c.k0 * interval, tol);
    if (c.one_step)
      EXPECT_EQ(cell.equilibria, 2);
    else
      EXPECT_GT(cell.equilibria, 2);
  }
}

TEST(StiffKinetics, TheStepLimitRestartsFromTheLastGoodState) {
  DecayCell cell(1.0, 1e-6);
  cell.first_order = 1e-2;
  cell.kin.cvode_steps = 5;
  Step step;
  step.stiff(cell, 100.0);
  // Every restart begins again at order 1 with small steps: the error grows
  // beyond that of one uninterrupted call, but stays small.
  EXPECT_NEAR(cell.comp().m, std::exp(-1.0), 5e-4);
  EXPECT_GT(cell.statuses.size(), 2u);  // at least one restart
  EXPECT_NE(cell.statuses.front().find("CV_ODE: Time:"), std::string::npos);
  EXPECT_NE(cell.statuses.back().find("CV_ODE: Final Delta t:"), std::string::npos);
}

TEST(StiffKinetics, RatesAreEvaluatedAtTheSolversTime) {
  DecayCell cell(1.0, 1e-9);
  cell.first_order = 1e-3;
  Step step;
  cell.watched = &step.state;
  step.start(cell);
  step.state.interval_start_time = 500.0;
  step.state.interval_end_time = -1.0;
  integrate_kinetics_stiff(cell, step.state, 100.0, 1, 1, 1.0);
  ASSERT_GT(cell.rate_times.size(), 10u);
  // From the start of the interval on, at the times of the solver's
  // evaluations, up to the end of the interval (its last step may reach
  // beyond; the solution is interpolated back).
  EXPECT_EQ(cell.rate_times.front(), 500.0);
  EXPECT_EQ(*std::min_element(cell.rate_times.begin(), cell.rate_times.end()), 500.0);
  EXPECT_GE(*std::max_element(cell.rate_times.begin(), cell.rate_times.end()), 600.0);
  EXPECT_EQ(step.state.interval_end_time, 600.0);
}

TEST(KineticPath, MolesAreTheNetAmountLostOverTheInterval) {
  for (bool stiff : {false, true}) {
    DecayCell cell(1.0, 1e-10);
    cell.zero_order = -1e-3;  // produced: 0.1 mol over 100 s
    cell.kin.use_cvode = stiff;
    Step step;
    step.state.interval_start_time = 500.0;
    integrate_cell_kinetics(cell, step.state, 100.0, 1, 1, 1.0);
    EXPECT_NEAR(cell.comp().m, 1.1, 1e-9);
    EXPECT_NEAR(cell.comp().moles, -0.1, 1e-9);
    EXPECT_EQ(cell.held, (std::vector<int>{0, 1}));
    EXPECT_EQ(cell.printing, 1);
    EXPECT_EQ(step.state.interval_end_time, 600.0);
    EXPECT_TRUE(step.state.kinetics_m_initial.empty());
  }
}

// One step of 1000 s of a cell whose reactant reacts 1e-12 mol/s: the way
// it took, the calls before its end (the Runge-Kutta integrator then saves
// the equilibrium that ends the step) and the reactant reacted rate times
// time.
void StepOf1000Seconds(DecayCell& cell, kinetic_integration_state::step_way taken,
                       std::vector<std::string> calls, bool stiff) {
  Step step;
  step.start(cell);
  step.state.last_way = kinetic_integration_state::way_none;
  integrate_cell_kinetics(cell, step.state, 1000.0, 1, 1, 1.0);
  EXPECT_EQ(step.state.last_way, taken);
  if (!stiff) calls.push_back("save");
  EXPECT_EQ(cell.calls, calls);
  EXPECT_NEAR(cell.comp().m, 1.0 - 1e-9, 1e-18);
}

// A step whose change by the rates at its ends the cell may react within
// its first equilibrium saves that equilibrium's results only where an
// equilibrium after it starts from them: a fold that holds saves nothing
// before the step's end (the Runge-Kutta integrator saves the folded
// equilibrium there, the stiff one leaves it to the caller); a fold that
// did not touch the model saves the first equilibrium before the
// equilibrium after the change; a fold that failed calculates the first
// equilibrium again first. The reactant reacts rate times time either way.
TEST(KineticPath, AFoldSavesTheFirstEquilibriumOnlyWhereAnEquilibriumFollows) {
  using fold = kinetic_cell::fold;
  using way = kinetic_integration_state::step_way;
  struct Case {
    bool foldable;
    fold result;
    way taken;
    std::vector<std::string> calls;  // before the step's end
  };
  const std::vector<Case> cases = {
      {true, fold::folded, way::way_folded, {"first", "fold"}},
      {true, fold::untouched, way::way_end_rates, {"first", "fold", "save", "equilibrium"}},
      {true, fold::failed, way::way_end_rates,
       {"first", "fold", "first", "save", "equilibrium"}},
      {false, fold::folded, way::way_end_rates, {"first", "save", "equilibrium"}},
  };
  for (bool stiff : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stiff ? "stiff" : "Runge-Kutta") + ", fold " +
                   std::to_string(static_cast<int>(c.result)) +
                   (c.foldable ? "" : ", not foldable"));
      DecayCell cell(1.0);
      cell.zero_order = 1e-12;  // 1e-9 mol over 1000 s: a tenth of the tolerance
      cell.state_only = true;
      cell.kin.use_cvode = stiff;
      cell.foldable = c.foldable;
      cell.fold_as = c.result;
      StepOf1000Seconds(cell, c.taken, c.calls, stiff);
    }
  }
}

// A step of a cell whose last folded step left its end rates takes the
// change they predict within its first equilibrium (with the kinetic
// reaction): where the rates at its end are those predicted, that
// equilibrium ends the step, the Runge-Kutta integrator saving it; where
// they are not (here a prediction 1.05 tolerances off) or the cell may not
// fold, the first equilibrium with nothing reacted follows and the step
// folds its own change. The reactant reacts rate times time either way, and
// the rates at the step's end are kept for the next, whatever the way.
TEST(KineticPath, APredictedChangeEndsTheStepOnlyWhereItsEndRatesHold) {
  using way = kinetic_integration_state::step_way;
  struct Case {
    double predicted_rate;  // mol/s
    bool foldable;
    way taken;
    std::vector<std::string> calls;  // before the step's end
  };
  const std::vector<Case> cases = {
      {1e-12, true, way::way_predicted, {"equilibrium"}},
      {-9.5e-12, true, way::way_folded, {"equilibrium", "first", "fold"}},
      {1e-12, false, way::way_end_rates, {"first", "save", "equilibrium"}},
  };
  for (bool stiff : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stiff ? "stiff" : "Runge-Kutta") + ", predicted " +
                   std::to_string(c.predicted_rate) + (c.foldable ? "" : ", not foldable"));
      DecayCell cell(1.0);
      cell.zero_order = 1e-12;
      cell.state_only = true;
      cell.kin.use_cvode = stiff;
      cell.foldable = c.foldable;
      cell.kin.fold_rates = {c.predicted_rate};
      StepOf1000Seconds(cell, c.taken, c.calls, stiff);
      EXPECT_EQ(cell.kin.fold_rates, std::vector<double>{1e-12});
    }
  }
}

// A step after one that kept its end rates and the Jacobian of the rates
// (an integration keeps the secant of its rates from start to end, the
// stiff solver its own), whose change is beyond the tolerance, is taken
// whole where its check holds, with both integrators: a slow decay of a
// large amount (the change 1000 tolerances, the rate moving by a millionth
// over the interval) by its first equilibrium with the change its last end
// rates predict; a decay by a tenth over the interval, by its first
// equilibrium with the change of the rates that follow the Jacobian
// folded within it (first order: the rates follow it exactly), its results
// saved first; a decay of second order, whose rate curves beyond what the
// Jacobian follows, by a second fold along the chord of the rates at none
// reacted and after the first fold; the decay by a tenth of a cell that
// may not fold, by an equilibrium after that change (relaxed). Each second
// step's change is the closed form's from where the first left the
// reactant, within the tolerance.
TEST(KineticPath, ChangesBeyondTheTolerancesAreTakenWholeWhereTheyHold) {
  using way = kinetic_integration_state::step_way;
  struct Case {
    const char* name;
    double k, k2, m0;
    bool foldable;
    way second;
    std::vector<std::string> calls;  // of the second step, before its end
  };
  const double tol = 1e-8, interval = 1000.0;
  const std::vector<Case> cases = {
      {"slow decay of much", 1e-9, 0.0, 10.0, true, way::way_predicted, {"equilibrium"}},
      {"decay by a tenth", 1e-4, 0.0, 1e-3, true, way::way_folded, {"first", "save", "fold"}},
      {"decay of second order", 0.0, 1e-3, 8.8e-3, true, way::way_folded,
       {"first", "save", "fold", "fold"}},
      {"decay by a tenth, no fold", 1e-4, 0.0, 1e-3, false, way::way_relaxed,
       {"first", "save", "equilibrium"}},
  };
  for (bool stiff : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stiff ? "stiff, " : "Runge-Kutta, ") + c.name);
      DecayCell cell(c.m0, tol);
      cell.first_order = c.k;
      cell.second_order = c.k2;
      cell.state_only = true;
      cell.foldable = c.foldable;
      cell.kin.use_cvode = stiff;
      Step step;
      double before = c.m0;  // the reactant at the second step's start
      for (int s = 1; s <= 2; ++s) {
        if (s == 2) {
          cell.calls.clear();
          before = cell.comp().m;
        }
        step.start(cell);
        step.state.last_way = kinetic_integration_state::way_none;
        integrate_cell_kinetics(cell, step.state, interval, 1, 1, 1.0);
        ASSERT_EQ(cell.kin.jacobian.size(), 1u);
        ASSERT_EQ(cell.kin.fold_rates.size(), 1u);
      }
      EXPECT_EQ(step.state.last_way, c.second);
      std::vector<std::string> calls = c.calls;
      if (!stiff) calls.push_back("save");
      EXPECT_EQ(cell.calls, calls);
      const double m = c.k2 > 0.0 ? before / (1.0 + c.k2 * before * interval)
                                  : before * std::exp(-c.k * interval);
      EXPECT_NEAR(cell.comp().m, m, tol);
    }
  }
}

TEST(StiffKinetics, PersistentFailuresEndAtTheCallLimit) {
  DecayCell cell(1.0);
  cell.first_order = 1e-3;
  cell.failing_from = 2;
  cell.kin.bad_step_max = 3;
  Step step;
  try {
    step.stiff(cell, 100.0);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CVode is at maximum calls: 3. Cell: 7.", 0), 0u);
  }
  EXPECT_TRUE(step.state.kinetics_m_start.empty());
  EXPECT_FALSE(step.state.cvode_solver);
  // The solver's messages are the cell's warnings.
  ASSERT_FALSE(cell.warnings.empty());
  EXPECT_NE(cell.warnings.front().find("the corrector\nconvergence failed repeatedly"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrim
