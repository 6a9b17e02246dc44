// Cells whose kinetic rates would react no reactant by more than its
// tolerance over a step are kept at their first equilibrium without an
// integration. A column of cells that hold every kind of reactant
// (exchanger, surface, gas phase, solid solution, equilibrium phases and
// kinetics), in which a fresh water displaces a saline one, is run so, with
// a rate of exactly 0 and with one of 1e-20 mol/s, and again with a rate
// of 1e-6 mol/s, which the integrators integrate (the reactant has no
// moles, so nothing reacts): every entity of every cell must come out the
// same, with both integrators, through runs of cells (as the reaction
// module reacts its cells) and through TRANSPORT. A rate of 0 that reads
// the clock is never kept so (a rate that reads the time may act between
// the ends of a step): it is integrated, and comes out the same. A rate of
// 1e-20 mol/s that keeps a value (PUT) is evaluated at both ends of a step,
// one that depends on the cell's state alone once: both are kept, and
// leave every entity the same, bit for bit. Cells
// with calcite that would dissolve less than the tolerance over a step come
// out of the shortcut within that tolerance of an integration. A rate that
// acts only inside a step, for some seconds of its simulation time, reacts
// its integral with both integrators.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"
#include "engine/instance/Kestrim.h"

namespace kestrim {
namespace {

constexpr int cells = 3;

// The column; RATE stands for the dummy reactant's rate, STIFF for the
// integrator's option. The reactant has no moles: a rate that is not zero
// is integrated but reacts nothing.
const char* const column_script = R"(KNOBS
  -convergence_tolerance 1e-12
RATES
Dummy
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
Dummy
  -formula NaCl 0
  -m 0
STIFF
END
)";

struct Column {
  IKestrim instance;
  Column(const std::string& rate, bool stiff) {
    std::string script = column_script;
    script.replace(script.find("RATE\n"), 4, rate);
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
// lines of values that follow such a line: the settings in which two runs
// differ on purpose, and the step and Jacobian an integration leaves for the
// next one (a shortcut leaves what was there).
std::string without_lines(const std::string& text, std::initializer_list<const char*> words) {
  std::istringstream in(text);
  std::ostringstream out;
  bool dropping = false;
  for (std::string line; std::getline(in, line);) {
    std::string first;
    std::istringstream(line) >> first;
    bool drop = dropping && !first.empty() &&
                first.find_first_not_of("0123456789.eE+-") == std::string::npos;
    for (const char* word : words) drop = drop || first == word;
    dropping = drop;
    if (!drop) out << line << '\n';
  }
  return out.str();
}

TEST(UnreactedKinetics, NegligibleRatesLeaveEveryEntityAsAnIntegrationDoes) {
  for (const bool stiff : {false, true})
    for (const bool transport : {false, true}) {
      SCOPED_TRACE(std::string(stiff ? "stiff" : "Runge-Kutta") +
                   (transport ? ", TRANSPORT" : ", runs of cells"));
      Column zero("0", stiff), tiny("1e-20 * TIME", stiff), integrated("1e-6 * TIME", stiff),
          clock("0 * SIM_TIME", stiff), kept("1e-20 * TIME\n  5 PUT(1, 1)", stiff);
      const char* const kinds[] = {"SOLUTION_RAW", "EXCHANGE_RAW", "SURFACE_RAW",
                                   "GAS_PHASE_RAW", "SOLID_SOLUTIONS_RAW",
                                   "EQUILIBRIUM_PHASES_RAW", "KINETICS_RAW"};
      std::vector<std::string> start;
      for (const char* kind : kinds) start.push_back(zero.kind(kind));
      zero.run(transport);
      tiny.run(transport);
      integrated.run(transport);
      clock.run(transport);
      kept.run(transport);
      // The integrations took steps (the stiff integrator may take the
      // interval in one step, which leaves a Jacobian); the shortcuts none.
      const cxxKinetics& integrated_kinetics = integrated.instance.engine().entities.kinetics.at(1);
      EXPECT_TRUE(integrated_kinetics.last_step > 0.0 || !integrated_kinetics.jacobian.empty());
      EXPECT_GT(clock.instance.engine().entities.kinetics.at(1).last_step, 0.0);
      EXPECT_EQ(tiny.instance.engine().entities.kinetics.at(1).last_step, 0.0);
      EXPECT_TRUE(tiny.instance.engine().entities.kinetics.at(1).jacobian.empty());
      for (std::size_t k = 0; k < std::size(kinds); ++k) {
        SCOPED_TRACE(kinds[k]);
        // Rates that depend on the cell's state alone are evaluated once
        // for the start and the end of a step; a program that keeps values
        // (PUT) is evaluated at both: the same, bit for bit.
        EXPECT_EQ(tiny.kind(kinds[k]), kept.kind(kinds[k]));
        const std::string reacted = zero.kind(kinds[k]);
        ASSERT_NE(reacted, "");
        // The kinetics hold nothing to react; every other kind changes.
        if (k + 1 < std::size(kinds)) {
          EXPECT_FALSE(test::same_raw_entities(reacted, start[k], 1e-3));
        }
        const std::string expected =
            without_lines(integrated.kind(kinds[k]), {"-last_step", "-jacobian"});
        EXPECT_TRUE(test::same_raw_entities(without_lines(reacted, {"-last_step", "-jacobian"}),
                                            expected, 1e-7));
        EXPECT_TRUE(
            test::same_raw_entities(without_lines(tiny.kind(kinds[k]), {"-last_step", "-jacobian"}),
                                    expected, 1e-7));
        // The integration of the rate that reads the clock keeps to short
        // steps, and so leaves the order of its entity as it was.
        EXPECT_TRUE(test::same_raw_entities(
            without_lines(clock.kind(kinds[k]), {"-last_step", "-rk", "-jacobian"}),
            without_lines(expected, {"-rk"}), 1e-7));
      }
    }
}

// A rate of 1e-6 mol/s while the simulation time lies in a window, 0 before
// and after it, over one step of 3600 s from time 0 (a run of cells, as the
// reaction module reacts its cells): NaCl dissolves 1e-6 mol/s times the
// length of the window, 1e-3 mol for 1000 to 2000 s and 5e-4 mol for 2500
// to 3000 s, with both integrators, although the rate is 0 at both ends of
// the step.
TEST(UnreactedKinetics, APulseInsideTheStepReactsItsIntegral) {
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
// half the tolerance (1e-8 mol) in a day: kept at their first equilibrium
// over a day, they come out within the tolerance of an integration to a
// tolerance of 1e-11 (which dissolves that half), in the calcite and in
// every element of the water; the waters and exchangers agree to 1e-5.
TEST(UnreactedKinetics, RatesBelowTheToleranceMoveTheResultLessThanIt) {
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
      EXPECT_EQ(a.entities.kinetics.at(cell).kinetics_comps[0].m, 0.01);
      for (const auto& [element, moles] : b.entities.solutions.at(cell).totals)
        EXPECT_NEAR(a.entities.solutions.at(cell).element_total(element), moles, 1e-8)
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

}  // namespace
}  // namespace kestrim
