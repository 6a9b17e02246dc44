// Cells whose kinetic rates would react no reactant by more than its
// tolerance over a step, at the step's start and at its end, react what
// those rates give without an integration: the trapezoid of the two rates
// times the step, with the equilibrium that follows. A column of cells that
// hold every kind of reactant (exchanger, surface, gas phase, solid
// solution, equilibrium phases and kinetics), in which a fresh water
// displaces a saline one, is run so with a salt dissolving at a constant
// 1e-13 mol/s and with a small amount of it decaying at first order (a rate
// that changes inside the step as the salt goes), and again with the same
// rates read with the clock, which the integrators always integrate: every
// entity of every cell comes out as the integration leaves it (the
// constant rate to rounding, the decay within the tolerance), with both
// integrators, through runs of cells (as the reaction module reacts its
// cells) and through TRANSPORT, and the salt reacted is the rate times the
// time by hand. A rate of 0 keeps the cell at its first equilibrium, as an
// integration of a rate that cannot react (its reactant has no moles)
// leaves it. A program that keeps a value (PUT) is evaluated at both ends
// of a step, one that depends on the cell's state alone once: both leave
// every entity the same, bit for bit. Cells with calcite that would
// dissolve less than the tolerance over a step dissolve what an integration
// to a far smaller tolerance dissolves. Steps of any length react rate
// times time (the slow salt and mineral of a user's report, whose steps of
// 9 s or of an hour reacted nothing). A rate that acts only inside a step,
// for some seconds of its simulation time, reacts its integral with both
// integrators.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

constexpr int cells = 3;

// The column; RATE stands for the salt's rate program (its lines after
// line 10), MOLES for its moles, STIFF for the integrator's option.
const char* const column_script = R"(KNOBS
  -convergence_tolerance 1e-12
RATES
Salt
  -start
  10 SAVE RATE
  -end
SOLUTION 0 fresh water
  units mmol/kgw
  pH 7 charge
  Ca 2
  Cl 4
  C 0.5
SOLUTION 1-3 saline water
  units mmol/kgw
  pH 8
  Na 100
  Mg 10
  Ca 5
  Sr 0.1
  Ba 0.01
  Cl 130 charge
  C 2
EXCHANGE 1-3
  X 0.02
  -equilibrate 1
SURFACE 1-3
  Hfo_wOH 2e-4 600 0.2
  -equilibrate 1
EQUILIBRIUM_PHASES 1-3
  Calcite 0 1e-3
GAS_PHASE 1-3
  -fixed_volume
  -volume 0.1
  CO2(g) 0.001
  O2(g) 0.2
SOLID_SOLUTIONS 1-3
  SrBa
    -comp Strontianite 2e-3
    -comp Witherite 2e-3
KINETICS 1-3
Salt
  -formula NaCl 1
  -m MOLES
STIFF
END
)";

struct Column {
  IKestrim instance;
  Column(const std::string& rate, bool stiff, const char* moles = "1") {
    std::string script = column_script;
    script.replace(script.find("RATE\n"), 4, rate);
    script.replace(script.find("MOLES\n"), 5, moles);
    script.replace(script.find("STIFF\n"), 5, stiff ? "  -cvode true" : "");
    EXPECT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0)
        << instance.GetErrorString();
    EXPECT_EQ(instance.RunString(script), 0) << instance.GetErrorString();
  }
  // Four times: the waters move one cell on and every cell reacts over a
  // day, as runs of cells or as a TRANSPORT shift without dispersion.
  void run(bool transport) {
    if (transport) {
      ASSERT_EQ(instance.RunString("TRANSPORT\n  -cells 3\n  -shifts 4\n  -time_step 86400\n"
                                   "  -lengths 1\n  -dispersivities 0\n"
                                   "  -diffusion_coefficient 0\nEND\n"),
                0)
          << instance.GetErrorString();
      return;
    }
    for (int s = 0; s < 4; ++s) {
      std::ostringstream text;
      for (int c = cells; c >= 1; --c) text << "COPY solution " << c - 1 << ' ' << c << '\n';
      text << "END\nRUN_CELLS\n  -cells 1-3\n  -start_time " << s * 86400.0
           << "\n  -time_step 86400\nEND\n";
      ASSERT_EQ(instance.RunString(text.str()), 0) << instance.GetErrorString();
    }
  }
  // One kind of entity of the cells, in raw form.
  std::string kind(const char* keyword) {
    std::istringstream all(test::raw_entities(instance.engine(), 1, cells));
    std::ostringstream os;
    bool in = false;
    for (std::string line; std::getline(all, line);) {
      if (!line.empty() && line[0] != ' ') in = line.rfind(keyword, 0) == 0;
      if (in) os << line << '\n';
    }
    return os.str();
  }
};

// The text without its lines whose first word is one of words, and the
// lines indented deeper that follow such a line (its values): the settings
// in which two runs differ on purpose, and what an integration leaves for
// the next interval (its last step, its Jacobian, the order of its scheme,
// the elements its last step reacted).
std::string without_lines(const std::string& text, std::initializer_list<const char*> words) {
  std::istringstream in(text);
  std::ostringstream out;
  std::size_t dropped_indent = std::string::npos;
  for (std::string line; std::getline(in, line);) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (dropped_indent != std::string::npos && indent != std::string::npos &&
        indent > dropped_indent)
      continue;
    dropped_indent = std::string::npos;
    std::string first;
    std::istringstream(line) >> first;
    bool drop = false;
    for (const char* word : words) drop = drop || first == word;
    if (drop) {
      dropped_indent = indent;
      continue;
    }
    out << line << '\n';
  }
  return out.str();
}

// The salt left in cell c of a column.
double salt_left(Column& column, int c) {
  return column.instance.engine().entities.kinetics.at(c).kinetics_comps.at(0).m;
}

TEST(SlowRates, StepsWithoutIntegrationLeaveEveryEntityAsAnIntegrationDoes) {
  constexpr double day = 86400.0, tol = 1e-8;
  // A line that reads the clock and changes nothing: such a rate is always
  // integrated.
  const std::string clock = "\n  5 t = SIM_TIME";
  // 1e-13 mol/s reacts 8.64e-9 mol a day; 1e-5 /s of 1e-8 mol, 8.64e-9 mol
  // at the start of the first day and less after: both below the tolerance.
  const std::string slow = "1e-13 * TIME", decay = "1e-5 * M * TIME";
  for (const bool stiff : {false, true})
    for (const bool transport : {false, true}) {
      SCOPED_TRACE(std::string(stiff ? "stiff" : "Runge-Kutta") +
                   (transport ? ", TRANSPORT" : ", runs of cells"));
      Column zero("0", stiff), unreactive("1e-6 * TIME", stiff, "0"), constant(slow, stiff),
          constant_integrated(slow + clock, stiff), kept(slow + "\n  5 PUT(1, 1)", stiff),
          decaying(decay, stiff, "1e-8"), decaying_integrated(decay + clock, stiff, "1e-8");
      const char* const kinds[] = {"SOLUTION_RAW", "EXCHANGE_RAW", "SURFACE_RAW",
                                   "GAS_PHASE_RAW", "SOLID_SOLUTIONS_RAW",
                                   "EQUILIBRIUM_PHASES_RAW", "KINETICS_RAW"};
      std::vector<std::string> start;
      for (const char* kind : kinds) start.push_back(zero.kind(kind));
      // The salt of every cell before the runs (the script's own batch
      // reaction at its end has reacted cell 1 over a second).
      std::vector<double> constant_start, decaying_start;
      for (int c = 1; c <= cells; ++c) {
        constant_start.push_back(salt_left(constant, c));
        decaying_start.push_back(salt_left(decaying, c));
      }
      std::vector<int> equilibria;
      for (Column* column : {&zero, &unreactive, &constant, &constant_integrated, &kept,
                             &decaying, &decaying_integrated}) {
        column->run(transport);
        equilibria.push_back(column->instance.engine().drivers.step_equilibria);
      }
      // A rate of 0 keeps the first equilibrium; the slow rates take the
      // equilibrium after the reaction besides, the integrations more.
      EXPECT_EQ(equilibria[0], 1);
      EXPECT_EQ(equilibria[2], 2);
      EXPECT_EQ(equilibria[5], 2);
      EXPECT_GT(equilibria[3], 2);
      for (Column* column : {&constant, &decaying}) {
        EXPECT_EQ(column->instance.engine().entities.kinetics.at(1).last_step, 0.0);
        EXPECT_TRUE(column->instance.engine().entities.kinetics.at(1).jacobian.empty());
      }
      for (int c = 1; c <= cells; ++c) {
        SCOPED_TRACE(c);
        const std::size_t i = static_cast<std::size_t>(c - 1);
        // Four days at 1e-13 mol/s, by hand; the integration of the
        // constant rate is exact too (to the rounding of the salt's 1 mol).
        const double by_hand = 4.0 * day * 1e-13;
        EXPECT_NEAR(constant_start[i] - salt_left(constant, c), by_hand, 1e-14);
        EXPECT_NEAR(constant_start[i] - salt_left(constant_integrated, c), by_hand, 1e-14);
        // The decay: exp(-k t) of the start by hand, within the tolerance of
        // the integration, and the steps without one within it of both.
        EXPECT_NEAR(salt_left(decaying_integrated, c),
                    decaying_start[i] * std::exp(-1e-5 * 4.0 * day), tol);
        EXPECT_NEAR(salt_left(decaying, c), salt_left(decaying_integrated, c), tol);
        EXPECT_GE(salt_left(decaying, c), 0.0);
        for (const char* element : {"Na", "Cl"})
          EXPECT_NEAR(decaying.instance.engine().entities.solutions.at(c).element_total(element),
                      decaying_integrated.instance.engine().entities.solutions.at(c).element_total(
                          element),
                      tol)
              << element;
      }
      // What an integration leaves for the next interval (its last step,
      // its Jacobian, the order of its scheme, the elements its last step
      // reacted) differs from what a step without one leaves; an
      // integration of a rate that reads the clock keeps to short steps.
      const auto compared = [](Column& column, const char* kind) {
        return without_lines(column.kind(kind), {"-last_step", "-jacobian", "-fold_rates", "-rk", "-totals"});
      };
      for (std::size_t k = 0; k < std::size(kinds); ++k) {
        SCOPED_TRACE(kinds[k]);
        const bool kinetics = k + 1 == std::size(kinds);
        // Rates that depend on the cell's state alone are evaluated once
        // for the start and the end of a step; a program that keeps values
        // (PUT) is evaluated at both: the same, bit for bit, but for the
        // rates at the step's end that the first keeps for the next step.
        EXPECT_EQ(without_lines(constant.kind(kinds[k]), {"-fold_rates"}), kept.kind(kinds[k]));
        const std::string reacted = zero.kind(kinds[k]);
        ASSERT_NE(reacted, "");
        // Every kind but the kinetics of the rate of 0 changes; they leave
        // every other entity as the integration of a rate that cannot react
        // leaves it.
        if (!kinetics) {
          EXPECT_FALSE(test::same_raw_entities(reacted, start[k], 1e-3));
          EXPECT_TRUE(test::same_raw_entities(compared(zero, kinds[k]),
                                              compared(unreactive, kinds[k]), 1e-7));
        }
        EXPECT_TRUE(test::same_raw_entities(compared(constant, kinds[k]),
                                            compared(constant_integrated, kinds[k]), 1e-9));
        // The decay: up to 2.9e-9 mol of salt apart (after the first day),
        // in the cells' waters of 0.07 to 130 mmol of sodium.
        if (!kinetics) {
          EXPECT_TRUE(test::same_raw_entities(compared(decaying, kinds[k]),
                                              compared(decaying_integrated, kinds[k]), 1e-4));
        }
      }
    }
}

// Slow rates in steps of any length (a cell of its own reacted step after
// step, as the reaction module reacts its cells): a salt at 1e-9 mol/s in
// steps of 9 and 10 s (9e-9 and 1e-8 mol a step, within the tolerance of
// 1e-8 mol) and of 20 s (beyond it), and a mineral at 1e-12 mol/s in steps
// of an hour, react the rate times the time by hand, and the water holds
// what they dissolved; with both integrators.
TEST(SlowRates, StepsOfAnyLengthReactRateTimesTime) {
  struct Case {
    const char* formula;  // the reactant's formula and the element counted
    const char* element;
    double rate, moles, step;
    int steps;
  };
  const Case cases[] = {{"NaCl", "Na", 1e-9, 1.0, 9.0, 400},
                        {"NaCl", "Na", 1e-9, 1.0, 10.0, 400},
                        {"NaCl", "Na", 1e-9, 1.0, 20.0, 200},
                        {"CaCO3", "Ca", 1e-12, 0.25, 3600.0, 10}};
  for (const Case& c : cases)
    for (const bool stiff : {false, true}) {
      SCOPED_TRACE(std::string(c.formula) + " in steps of " + std::to_string(c.step) + " s, " +
                   (stiff ? "stiff" : "Runge-Kutta"));
      IKestrim instance;
      ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
      std::ostringstream script;
      script << "RATES\nSlow\n  -start\n  10 SAVE " << c.rate << " * TIME\n  -end\n"
             << "SOLUTION 1\n  units mmol/kgw\n  pH 7 charge\n  K 1\n  Br 1\n"
             << "KINETICS 1\nSlow\n  -formula " << c.formula << " 1\n  -m " << c.moles << "\n"
             << (stiff ? "  -cvode true\n" : "") << "END\n";
      ASSERT_EQ(instance.RunString(script.str()), 0) << instance.GetErrorString();
      const Kestrim& e = instance.engine();
      // The script's own batch reaction at its end reacts the kinetics
      // over a second; the steps start from what it left.
      const double start = e.entities.kinetics.at(1).kinetics_comps[0].m;
      const double water_start = e.entities.solutions.at(1).element_total(c.element);
      for (int k = 0; k < c.steps; ++k) {
        std::ostringstream step;
        step << "RUN_CELLS\n  -cells 1\n  -start_time " << k * c.step << "\n  -time_step "
             << c.step << "\nEND\n";
        ASSERT_EQ(instance.RunString(step.str()), 0) << instance.GetErrorString();
      }
      const double by_hand = c.rate * c.step * c.steps;
      const double reacted = start - e.entities.kinetics.at(1).kinetics_comps[0].m;
      EXPECT_NEAR(reacted, by_hand, 1e-3 * by_hand);
      EXPECT_NEAR(e.entities.solutions.at(1).element_total(c.element) - water_start, reacted,
                  1e-6 * by_hand);
    }
}

// A water 5e-8 short of calcite saturation with a fast calcite rate,
// 1e-4 (1 - SR) mol/s, which comes to rest within seconds: over a step of
// 1000 s the rates at its start and end react 5e-9 mol, within the
// tolerance, but that much calcite would carry the water past saturation
// (by about 4e-6 in the saturation index) and make the next step's rate
// -1e-9 mol/s, two hundred times the first. Five steps: the calcite and the
// water's calcium end every step within the tolerance of an integration of
// every step (a rate that reads the clock); the stiff integrator takes each
// step in at most three equilibria (the first step finds how the rate turns,
// the later ones know it), without an integration, and ends it with the
// water at saturation (|SI| below 1e-9; the Runge-Kutta integration, with
// which the other integrates, ends within its tolerance of the moles, a few
// 1e-6 from saturation).
TEST(SlowRates, ARateThatComesToRestWithinTheStepStopsThere) {
  const std::string script = R"(KNOBS
  -convergence_tolerance 1e-12
RATES
Calcite
  -start
CLOCK  10 SAVE 1e-4 * (1 - SR("Calcite")) * TIME
  -end
SOLUTION 10
  units mmol/kgw
  temp 20
  pH 7 charge
  Na 1
  Cl 1
EQUILIBRIUM_PHASES 10
  Calcite -2.2e-8 10
  CO2(g) -2.5 10
SAVE solution 1
END
KINETICS 1
Calcite
  -m 0.0006
  -tol 1e-8
STIFF
END
)";
  const auto cell = [&](bool stiff, bool clock) {
    auto instance = std::make_unique<IKestrim>();
    std::string text = script;
    text.replace(text.find("CLOCK"), 5, clock ? "  5 t = SIM_TIME\n" : "");
    text.replace(text.find("STIFF\n"), 5, stiff ? "  -cvode true" : "");
    EXPECT_EQ(instance->LoadDatabase(test::kestrim_database_path()), 0);
    EXPECT_EQ(instance->RunString(text), 0) << instance->GetErrorString();
    return instance;
  };
  for (const bool stiff : {false, true}) {
    SCOPED_TRACE(stiff ? "stiff" : "Runge-Kutta");
    const auto taken = cell(stiff, false);
    const auto integrated = cell(stiff, true);
    for (int step = 0; step < 5; ++step) {
      SCOPED_TRACE(step);
      std::ostringstream text;
      text << "RUN_CELLS\n  -cells 1\n  -start_time " << step * 1000.0
           << "\n  -time_step 1000\nEND\n";
      for (const auto* instance : {&taken, &integrated})
        ASSERT_EQ((*instance)->RunString(text.str()), 0) << (*instance)->GetErrorString();
      Kestrim& a = taken->engine();
      const Kestrim& b = integrated->engine();
      if (stiff) {
        EXPECT_LE(a.drivers.step_equilibria, 3);
        double log_iap = 0.0, si = 0.0;
        a.saturation_index("Calcite", log_iap, si);
        EXPECT_LT(std::fabs(si), 1e-9);
      }
      EXPECT_NEAR(a.entities.kinetics.at(1).kinetics_comps[0].m,
                  b.entities.kinetics.at(1).kinetics_comps[0].m, 1e-8);
      EXPECT_NEAR(a.entities.solutions.at(1).element_total("Ca"),
                  b.entities.solutions.at(1).element_total("Ca"), 1e-8);
    }
  }
}

// A rate of 1e-6 mol/s while the simulation time lies in a window, 0 before
// and after it, over one step of 3600 s from time 0 (a run of cells, as the
// reaction module reacts its cells): NaCl dissolves 1e-6 mol/s times the
// length of the window, 1e-3 mol for 1000 to 2000 s and 5e-4 mol for 2500
// to 3000 s, with both integrators, although the rate is 0 at both ends of
// the step.
TEST(SlowRates, APulseInsideTheStepReactsItsIntegral) {
  struct Case {
    double from, to;
  };
  for (const Case window : {Case{1000.0, 2000.0}, Case{2500.0, 3000.0}})
    for (const bool stiff : {false, true}) {
      SCOPED_TRACE(std::string(stiff ? "stiff" : "Runge-Kutta") + " " +
                   std::to_string(window.from));
      IKestrim instance;
      ASSERT_EQ(instance.LoadDatabase(test::kestrim_database_path()), 0);
      std::ostringstream script;
      script << "RATES\nPulse\n  -start\n  10 rate = 0\n  20 IF SIM_TIME > " << window.from
             << " AND SIM_TIME < " << window.to
             << " THEN rate = 1e-6\n  30 SAVE rate * TIME\n  -end\n"
             << "SOLUTION 1\nKINETICS 1\nPulse\n  -formula NaCl 1\n  -m 1\n"
             << (stiff ? "  -cvode true\n" : "") << "END\n"
             << "RUN_CELLS\n  -cells 1\n  -start_time 0\n  -time_step 3600\nEND\n";
      ASSERT_EQ(instance.RunString(script.str()), 0) << instance.GetErrorString();
      const Kestrim& e = instance.engine();
      const double integral = 1e-6 * (window.to - window.from);
      // Within 3e-4 of the integral: the integrators resolve the edges of the
      // window to their tolerance, 1e-8 mol a step.
      EXPECT_NEAR(1.0 - e.entities.kinetics.at(1).kinetics_comps[0].m, integral, 3e-4 * integral);
      EXPECT_NEAR(e.entities.solutions.at(1).element_total("Na"), integral, 3e-4 * integral);
    }
}

// Cells whose water (in equilibrium with air) is 1 % short of calcite
// saturation, with an exchanger and a calcite rate that dissolves about
// half the tolerance (1e-8 mol) in a day: reacted over a day by the rates
// at its start and its end, without an integration, they dissolve what an
// integration to a tolerance of 1e-11 dissolves, within 1 % (the rate
// changes by less as the calcite dissolves), and every element of the
// water and the waters and exchangers agree with the integration's.
TEST(SlowRates, RatesBelowTheToleranceReactAsAnIntegrationDoes) {
  const std::string script = R"(KNOBS
  -convergence_tolerance 1e-12
RATES
Calcite
  -start
  10 SAVE 5.8e-12 * (1 - SR("Calcite")) * TIME
  -end
SOLUTION 10
  units mmol/kgw
  pH 7 charge
  Na 1
  Cl 1
EQUILIBRIUM_PHASES 10
  Calcite -0.004365 10
  CO2(g) -2 10
  O2(g) -0.68 10
SAVE solution 1-3
END
EXCHANGE 1-3
  X 0.01
  -equilibrate 1
KINETICS 1-3
Calcite
  -m 0.01
  -tol TOL
STIFF
END
)";
  const auto run = [&](bool stiff, const char* tol) {
    auto instance = std::make_unique<IKestrim>();
    std::string text = script;
    text.replace(text.find("TOL\n"), 3, tol);
    text.replace(text.find("STIFF\n"), 5, stiff ? "  -cvode true" : "");
    EXPECT_EQ(instance->LoadDatabase(test::kestrim_database_path()), 0);
    EXPECT_EQ(instance->RunString(text), 0) << instance->GetErrorString();
    EXPECT_EQ(instance->RunString("RUN_CELLS\n  -cells 1-3\n  -time_step 86400\nEND\n"), 0)
        << instance->GetErrorString();
    return instance;
  };
  for (const bool stiff : {false, true}) {
    SCOPED_TRACE(stiff ? "stiff" : "Runge-Kutta");
    const auto kept = run(stiff, "1e-8");
    const auto integrated = run(stiff, "1e-11");
    const Kestrim& a = kept->engine();
    const Kestrim& b = integrated->engine();
    for (int cell = 1; cell <= 3; ++cell) {
      SCOPED_TRACE(cell);
      const double dissolved = 0.01 - b.entities.kinetics.at(cell).kinetics_comps[0].m;
      EXPECT_GT(dissolved, 3e-9);
      EXPECT_LT(dissolved, 1e-8);
      EXPECT_NEAR(0.01 - a.entities.kinetics.at(cell).kinetics_comps[0].m, dissolved,
                  0.01 * dissolved);
      for (const auto& [element, moles] : b.entities.solutions.at(cell).totals)
        EXPECT_NEAR(a.entities.solutions.at(cell).element_total(element), moles,
                    0.01 * dissolved)
            << element;
    }
    // The waters and exchangers (the raw entities before the kinetics,
    // whose reacted amounts are those above).
    const auto all = [](const Kestrim& e) {
      const std::string text = test::raw_entities(e, 1, 3);
      return text.substr(0, text.find("KINETICS_RAW"));
    };
    EXPECT_TRUE(test::same_raw_entities(all(a), all(b), 1e-5, false));
  }
}

// Waters at calcite saturation (a rounding away from it), with the fast
// calcite rate of 1e-4 (1 - SR) mol/s and a trace of salt decaying at
// 1e-6 /s (its rate changes within the step): over a step of 1000 s the
// rates at the step's ends give a change (1e-12 mol of salt in 0.01 mol of
// sodium) that leaves the step's first equilibrium within the solver's
// tests of convergence for the changed water, and it is added to the water
// of that equilibrium without another, with both integrators; not in a
// cell with an exchanger, which would take a share of the change, nor where
// a selected output shows the step's species. Against an instance whose
// selected output is on (which takes the equilibrium after every change),
// step after step: every entity of every cell agrees within the solver's
// tolerance (the charge and the alkalinity that follows it within the
// solver's limit for the charge, which that equilibrium solves again), the
// waters' elements to rounding, and an equilibrium of both afterwards (as
// the next step makes first) within 1e-12; the trace decays as the closed
// form.
TEST(SlowRates, ChangesWithinTheSolversToleranceAreAddedToTheWater) {
  const std::string script = R"(RATES
Calcite
  -start
  10 SAVE 1e-4 * (1 - SR("Calcite")) * TIME
  -end
Trace
  -start
  10 SAVE 1e-6 * M * TIME
  -end
SOLUTION 10
  units mmol/kgw
  pH 7 charge
  Na 10
  Cl 10
EQUILIBRIUM_PHASES 10
  Calcite 0 10
  CO2(g) -2.5 10
SAVE solution 1-2
END
EXCHANGE 2
  X 0.001
  -equilibrate 2
KINETICS 1-2
Calcite
  -m 0.001
  -tol 1e-8
Trace
  -formula NaCl
  -m 1e-9
  -tol 1e-12
STIFF
END
)";
  constexpr int steps = 6;
  constexpr double step = 1000.0;
  using way = kinetic_integration_state::step_way;
  for (const bool stiff : {false, true}) {
    SCOPED_TRACE(stiff ? "stiff" : "Runge-Kutta");
    std::string text = script;
    text.replace(text.find("STIFF\n"), 5, stiff ? "  -cvode true" : "");
    IKestrim added, shown;
    for (IKestrim* instance : {&added, &shown})
      ASSERT_EQ(instance->LoadDatabase(test::kestrim_database_path()), 0);
    ASSERT_EQ(added.RunString(text), 0) << added.GetErrorString();
    ASSERT_EQ(shown.RunString(text + "SELECTED_OUTPUT 1\n  -si Calcite\nEND\n"), 0)
        << shown.GetErrorString();
    Kestrim& a = added.engine();
    Kestrim& b = shown.engine();
    // Each step makes its own first equilibrium (the change the rates at
    // the last step's end predict would be taken within it instead).
    a.kinetic_state.predict_changes = false;
    // A cell's entities but its water's charge and alkalinity, and the
    // rates a step keeps for the next (at the end of the change added to the
    // water, those of the first equilibrium; after the equilibrium after
    // it, those of that equilibrium).
    const auto entities = [](const Kestrim& e, int cell) {
      return without_lines(test::raw_entities(e, cell, cell),
                           {"-cb", "-total_alkalinity", "-fold_rates"});
    };
    const auto compare = [&](double tolerance) {
      for (int cell = 1; cell <= 2; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell));
        const cxxSolution& wa = a.entities.solutions.at(cell);
        const cxxSolution& wb = b.entities.solutions.at(cell);
        EXPECT_NEAR(wa.cb, wb.cb, 1e-8 * wb.mu * wb.mass_water);
        EXPECT_NEAR(wa.total_alkalinity, wb.total_alkalinity, 1e-8 * wb.mu * wb.mass_water);
        EXPECT_TRUE(
            test::same_raw_entities(entities(a, cell), entities(b, cell), tolerance, false));
        for (const auto& [element, moles] : wb.totals)
          EXPECT_NEAR(wa.element_total(element), moles, 1e-14 * moles) << element;
      }
    };
    int taken[2][2] = {};  // steps of each cell that added the change, in each instance
    for (int s = 0; s < steps; ++s) {
      SCOPED_TRACE("step " + std::to_string(s + 1));
      for (int cell = 1; cell <= 2; ++cell) {
        std::ostringstream run;
        run << "RUN_CELLS\n  -cells " << cell << "\n  -start_time " << s * step
            << "\n  -time_step " << step << "\nEND\n";
        for (IKestrim* instance : {&added, &shown}) {
          ASSERT_EQ(instance->RunString(run.str()), 0) << instance->GetErrorString();
          const bool add = instance->engine().kinetic_state.last_way == way::way_added;
          taken[instance == &shown][cell - 1] += add ? 1 : 0;
        }
      }
      compare(1e-8);
    }
    // Every step of cell 1 took the change without an equilibrium after it
    // (its first step too: the trace reacts from the start); none of the
    // cell with an exchanger, none of the instance whose output shows
    // the species.
    EXPECT_EQ(taken[0][0], steps);
    EXPECT_EQ(taken[0][1], 0);
    EXPECT_EQ(taken[1][0] + taken[1][1], 0);
    for (int cell = 1; cell <= 2; ++cell)
      EXPECT_NEAR(a.entities.kinetics.at(cell).kinetics_comps.at(1).m,
                  1e-9 * std::exp(-1e-6 * steps * step), 1e-12);
    // The next equilibrium of both.
    for (IKestrim* instance : {&added, &shown})
      ASSERT_EQ(instance->RunString("RUN_CELLS\n  -cells 1-2\n  -time_step 0\nEND\n"), 0)
          << instance->GetErrorString();
    compare(1e-12);
  }
}

}  // namespace
}  // namespace kestrim
