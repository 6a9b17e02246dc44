// ADVECTION and TRANSPORT runs through the instance, checked against closed
// forms: a plug that moves one cell per shift, the advection-dispersion
// solutions of a tracer step, diffusion from a constant boundary, first-order
// exchange with stagnant cells, heat conduction, the diffusion coefficient of
// a salt whose ions diffuse at different rates, and the agreement of the
// implicit with the explicit diffusion step, and the breakthrough of an ion-
// exchange column.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test::transport_runs {
namespace {

using test::has;

struct Column {
  IKestrim instance;
  Kestrim& e = instance.engine();

  explicit Column(const std::string& database = test_database_path()) {
    EXPECT_EQ(instance.LoadDatabase(database), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
    instance.EnableOutputString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string errors() { return instance.GetErrorString(); }
  // The selected-output rows as numbers.
  std::vector<std::vector<double>> rows() {
    std::vector<std::vector<double>> table;
    const int columns = instance.CurrentSelectedOutputColumns();
    Var value;
    for (int row = 1; instance.GetSelectedOutputValue(row, 0, &value) == 0; ++row) {
      std::vector<double> numbers;
      for (int column = 0; column < columns; ++column) {
        instance.GetSelectedOutputValue(row, column, &value);
        numbers.push_back(value.type == VarLong     ? value.long_value
                          : value.type == VarDouble ? value.double_value
                                                    : -1e300);
      }
      table.push_back(numbers);
    }
    return table;
  }
  double moles(int solution, const char* element) {
    const auto& totals = e.entities.solutions.at(solution).totals.entries();
    auto found = totals.find(element);
    return found != totals.end() ? found->second : 0.0;
  }
  double molality(int solution, const char* element) {
    return moles(solution, element) / e.entities.solutions.at(solution).mass_water;
  }
};

// ---------------------------------------------------------------------------
// ADVECTION

TEST(Advection, ATracerMovesAsAPlugOneCellPerShift) {
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-4\nEND\n"
                  "SELECTED_OUTPUT\n -reset false\n -step\n -soln\n -totals Cl\n"
                  "ADVECTION\n -cells 4\n -shifts 3\n -time_step 10\nEND\n"),
            0)
      << c.errors();
  const auto rows = c.rows();
  ASSERT_EQ(rows.size(), 12u);
  for (const auto& row : rows) {
    const double cell = row[0], step = row[1];
    EXPECT_EQ(row[2], cell <= step ? 1e-3 : 0.0) << "shift " << step << " cell " << cell;
  }
  EXPECT_EQ(c.moles(0, "Cl"), 1e-3) << "the inflow solution stays";
  EXPECT_EQ(c.e.run.simulation_time, 30.0) << "three shifts of 10 s";
}

TEST(Advection, ThePrintFrequencyAndTheMissingInputs) {
  Column printed;
  ASSERT_EQ(printed.run("SOLUTION 0-3\nEND\nADVECTION\n -cells 3\n -shifts 4\n"
                        " -print_frequency 2\n -print_cells 2\nEND\n"),
            0)
      << printed.errors();
  const std::string out = printed.instance.GetOutputString();
  EXPECT_EQ(count_of(out, "\nCell 2.\n"), 2);
  EXPECT_EQ(count_of(out, "\nCell 1.\n"), 0);

  Column no_inflow;
  EXPECT_GT(no_inflow.run("SOLUTION 1-2\nEND\nADVECTION\n -cells 2\n -shifts 1\nEND\n"), 0);
  EXPECT_TRUE(has(no_inflow.errors(), "Solution 0 is needed for advection, but is not defined."));
  EXPECT_TRUE(has(no_inflow.errors(), "Program terminating due to input errors."));

  Column kinetic;
  EXPECT_GT(kinetic.run("SOLUTION 0-2\nRATES\nSlow\n -start\n 10 SAVE 0\n -end\n"
                        "KINETICS 2\n Slow\n -formula NaCl\n -m 1\nEND\n"
                        "ADVECTION\n -cells 2\n -shifts 1\nEND\n"),
            0);
  EXPECT_EQ(count_of(kinetic.errors(), "KINETIC reaction(s) defined, but time_step is not "
                                       "defined in ADVECTION keyword."),
            1);

  Column none;
  ASSERT_EQ(none.run("SOLUTION 0-2\nEND\nADVECTION\n -cells 2\n -shifts 0\n -time_step 5\nEND\n"),
            0);
  EXPECT_EQ(none.e.run.simulation_time, 0.0);
}

// TOTAL_TIME counts from the initial time of the run: with -initial_time
// 1000 and steps of 100 s it is 1100 and 1200 after the two shifts of a
// TRANSPORT or ADVECTION run, with kinetic cells and without; a second run
// without -initial_time goes on from 1200 (1300 after its one shift).
TEST(Advection, TotalTimeCountsFromTheInitialTime) {
  const char* kinetics = "RATES\nNone\n 10 SAVE 0\nKINETICS 1-2\nNone\n -formula NaCl 0\n";
  for (const char* keyword : {"ADVECTION", "TRANSPORT"})
    for (const bool kinetic : {false, true}) {
      SCOPED_TRACE(std::string(keyword) + (kinetic ? " with kinetics" : ""));
      Column c;
      const std::string run = std::string(keyword) + "\n -cells 2\n -time_step 100\n";
      ASSERT_EQ(c.run(std::string("SOLUTION 0-2\n") + (kinetic ? kinetics : "") +
                      "USER_PUNCH\n -headings cell shift total\n"
                      " 10 PUNCH CELL_NO, STEP_NO, TOTAL_TIME\n"
                      "SELECTED_OUTPUT\n -reset false\nEND\n" +
                      run + " -shifts 2\n -initial_time 1000\nEND\n" + run + " -shifts 1\nEND\n"),
                0)
          << c.errors();
      std::vector<double> times;  // of cell 2 after each shift
      for (const auto& row : c.rows())
        if (row[0] == 2.0 && row[1] > 0.0) times.push_back(row[2]);
      EXPECT_EQ(times, std::vector<double>({1100, 1200, 1300}));
    }
}

// ---------------------------------------------------------------------------
// TRANSPORT

// A step of Cl enters a column with flux ends. With advection by whole
// cells and dispersion D = alpha v, the profile is the resident
// concentration of a flux inlet; at this Peclet number it lies within 0.02
// of the first-type (Ogata-Banks) solution. Every mole that entered is in
// the column or left it.
TEST(Transport, TracerStepWithFluxBoundaries) {
  const int cells = 60, shifts = 40;
  const double length = 0.5, alpha = 0.05, dt = 3600.0, c0 = 1e-3;
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-60\n Na 1e-6; Cl 1e-6\nEND\n"
                  "SELECTED_OUTPUT\n -reset false\n -dist\n -totals Cl\n"
                  "USER_PUNCH\n -headings moles\n 10 PUNCH TOTMOL(\"Cl\")\n"
                  "TRANSPORT\n -cells 60\n -shifts 40\n -lengths 0.5\n -dispersivities 0.05\n"
                  " -time_step 3600\n -punch_cells 60\nEND\n"),
            0)
      << c.errors();
  const auto rows = c.rows();
  // Cell 60 after shifts 0 .. 39 is what leaves the column at shifts 1 .. 40.
  double outflow = 0.0;
  for (int s = 0; s < shifts; ++s) outflow += rows[static_cast<std::size_t>(s)][2];
  double stored = 0.0, initial = 0.0;
  for (int j = 1; j <= cells; ++j) {
    stored += c.moles(j, "Cl");
    initial += 1e-9;
  }
  const double inflow = shifts * c.moles(0, "Cl");
  EXPECT_NEAR(initial + inflow, stored + outflow, 1e-12 * (initial + inflow));

  const double v = length / dt, D = alpha * v, t = shifts * dt;
  double first_type = 0.0, flux_type = 0.0;
  for (int j = 1; j <= cells; ++j) {
    const double x = (j - 0.5) * length;
    const double C = c.molality(j, "Cl") / c0;
    const double a = (x - v * t) / (2.0 * std::sqrt(D * t));
    const double b = (x + v * t) / (2.0 * std::sqrt(D * t));
    const double ogata = 0.5 * (std::erfc(a) + std::exp(v * x / D) * std::erfc(b));
    const double flux = 0.5 * std::erfc(a) +
                        std::sqrt(v * v * t / (M_PI * D)) * std::exp(-a * a) -
                        0.5 * (1.0 + v * x / D + v * v * t / D) * std::exp(v * x / D) * std::erfc(b);
    first_type = std::max(first_type, std::fabs(C - ogata));
    flux_type = std::max(flux_type, std::fabs(C - flux));
  }
  EXPECT_LT(first_type, 0.02);
  EXPECT_LT(flux_type, 0.003);
}

// Diffusion from a constant boundary into a closed column: C/C0 =
// erfc(x / (2 sqrt(D t))). One day over 1 cm cells at 1e-9 m2/s takes 4 mix
// runs.
TEST(Transport, DiffusionFromAConstantBoundary) {
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-20\n Na 1e-6; Cl 1e-6\nEND\n"
                  "TRANSPORT\n -cells 20\n -shifts 5\n -flow_direction diffusion_only\n"
                  " -bcond constant closed\n -lengths 0.01\n -dispersivities 0\n -diffc 1e-9\n"
                  " -time_step 1 day\nEND\n"),
            0)
      << c.errors();
  EXPECT_EQ(c.e.transport.time_step, 86400.0);
  EXPECT_TRUE(has(c.instance.GetOutputString(), "Calculating transport: 20 (mobile) cells, 5 "
                                                "shifts, 4 mixruns"));
  const double t = 5 * 86400.0, D = 1e-9;
  for (int j = 1; j <= 20; ++j) {
    const double x = (j - 0.5) * 0.01;
    EXPECT_NEAR(c.molality(j, "Cl") / 1e-3, std::erfc(x / (2.0 * std::sqrt(D * t))), 0.01) << j;
  }
}

// Stagnant cells of porosity 0.1 beside mobile cells of 0.3, water masses
// in that ratio, no flow: the mobile concentration approaches the mean as
// exp(-alpha (1/theta_m + 1/theta_im) t), and no mole is lost.
TEST(Transport, FirstOrderExchangeWithStagnantCells) {
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n Na 1e-6; Cl 1e-6\nSOLUTION 1-4\n Na 2; Cl 2\n"
                  "SOLUTION 6-9\n Na 0.5; Cl 0.5\n -water 0.3333333333333333\nEND\n"
                  "TRANSPORT\n -cells 4\n -shifts 7\n -flow_direction diffusion_only\n"
                  " -bcond closed closed\n -lengths 1\n -dispersivities 0\n -diffc 1e-20\n"
                  " -time_step 3600\n -stagnant 1 1e-5 0.3 0.1\nEND\n"),
            0)
      << c.errors();
  const double theta_m = 0.3, theta_im = 0.1, alpha = 1e-5, t = 7 * 3600.0;
  const double c_m = 2e-3, c_im = 0.5e-3;
  const double c_eq = (theta_m * c_m + theta_im * c_im) / (theta_m + theta_im);
  const double expected =
      c_eq + (c_m - c_eq) * std::exp(-alpha * (1.0 / theta_m + 1.0 / theta_im) * t);
  double total = 0.0;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_NEAR(c.molality(j, "Cl"), expected, 1e-10 * expected) << j;
    total += c.moles(j, "Cl") + c.moles(j + 5, "Cl");
  }
  const double initial = 4 * (c_m + c_im * 0.3333333333333333);
  EXPECT_NEAR(total, initial, 1e-12 * initial);
  EXPECT_TRUE(c.e.entities.mixes.empty()) << "the exchange mixes end with the run";
}

// Heat from a constant boundary at 50 C into a column at 20 C, no flow:
// with D far below K the temperature follows erfc with K / R.
TEST(Transport, HeatConduction) {
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n -temp 50\n Na 1; Cl 1\nSOLUTION 1-20\n -temp 20\n Na 1; Cl 1\n"
                  "END\nTRANSPORT\n -cells 20\n -shifts 5\n -flow_direction diffusion_only\n"
                  " -bcond constant closed\n -lengths 0.01\n -dispersivities 0\n -diffc 1e-12\n"
                  " -thermal_diffusion 2 2e-9\n -time_step 1 day\nEND\n"),
            0)
      << c.errors();
  const double t = 5 * 86400.0, K = 2e-9, R = 2.0;
  for (int j = 1; j <= 20; ++j) {
    const double x = (j - 0.5) * 0.01;
    const double expected = 20.0 + 30.0 * std::erfc(x / (2.0 * std::sqrt(K / R * t)));
    EXPECT_NEAR(c.e.entities.solutions.at(j).tc, expected, 0.01 * 30.0) << j;
    EXPECT_EQ(c.e.transport.transport_cells[static_cast<std::size_t>(j)].temperature,
              c.e.entities.solutions.at(j).tc);
  }
}

// Species-specific diffusion of NaCl: the ions keep the solution neutral,
// so the salt diffuses with 2 D+ D- / (D+ + D-) = 1.61e-9 m2/s; in every
// pair the charge carried by the fluxes sums to zero.
const char* const nacl_species =
    "SOLUTION_SPECIES\nNa+ = Na+\n -log_k 0\n -gamma 4.0 0\n -dw 1.33e-9\n"
    "Cl- = Cl-\n -log_k 0\n -gamma 3.0 0\n -dw 2.03e-9\n"
    "SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-20\n Na 1e-6; Cl 1e-6\nEND\n";

std::string nacl_column(const std::string& options,
                        const std::string& porosities = " -porosities 1\n") {
  return std::string("SELECTED_OUTPUT\n -reset false\n -dist\n -totals Na Cl\n"
                     "USER_PUNCH\n -headings z_flux flux\n"
                     " 10 z = MCD_JTOT(\"Na+\") - MCD_JTOT(\"Cl-\") + MCD_JTOT(\"H+\") - "
                     "MCD_JTOT(\"OH-\")\n"
                     " 20 PUNCH z, MCD_JTOT(\"Cl-\")\n"
                     "TRANSPORT\n -cells 20\n -shifts 5\n -flow_direction diffusion_only\n"
                     " -bcond constant closed\n -lengths 0.01\n -dispersivities 0\n"
                     " -multi_d true 1e-9 1 0 0\n -time_step 1 day\n"
                     " -punch_frequency 5\n -punch_cells 1-20\n") +
         porosities + options + "END\n";
}

TEST(Transport, MulticomponentDiffusionOfASalt) {
  Column c;
  ASSERT_EQ(c.run(std::string(nacl_species) + nacl_column("")), 0) << c.errors();
  const double D = 2.0 * 1.33e-9 * 2.03e-9 / (1.33e-9 + 2.03e-9);
  ASSERT_NEAR(D, 1.61e-9, 0.005e-9);
  const double t = 5 * 86400.0;
  const auto rows = c.rows();
  ASSERT_EQ(rows.size(), 40u);
  for (std::size_t r = 20; r < 40; ++r) {
    const double x = rows[r][0];
    EXPECT_NEAR(rows[r][2] / 1e-3, std::erfc(x / (2.0 * std::sqrt(D * t))), 0.01) << x;
    // Na follows Cl; H+ and OH- carry a little of the charge.
    EXPECT_NEAR(rows[r][1], rows[r][2], 5e-5 * 1e-3) << x;
    EXPECT_LE(std::fabs(rows[r][3]), 1e-12 * std::fabs(rows[r][4]) + 1e-30) << x;
  }
  EXPECT_GT(rows[20][4], 0.0) << "Cl leaves cell 1 toward cell 2";
}

// An electric field over a column of four cells of 1 mmol/kgw NaCl (cells
// of 1 cm, porosity 0.3, every ion diffusing at 1e-9 m2/s): Ohm's law with
// the Nernst-Einstein conductance of the cell interface, G = F^2 / (R T) x
// Dw x sum(z^2 m) x W x porosity / L^2 = 0.02254 A/V (W = 1 kg of water), the
// boundary cells half a cell from their neighbours. With 0.1 V on solution
// 0 and 0 V on solution 5 the potentials fall linearly, 0.1 - 0.025 (j -
// 0.5) V in cell j, and the current is G x 0.025 V; with -fix_current
// 0.001 A (implicit) the current is the one fixed and the potential falls
// 0.001 / G per cell, half that next to a boundary. CURRENT_A and POT_V
// punched by every cell give these, and POT_V is the potential the cell's
// printed block shows.
TEST(Transport, ElectricCurrentAndCellPotentialsFollowOhmsLaw) {
  const double faraday = 96485.33212, gas_constant = 8.314462618, kelvin = 298.15;
  const double G = faraday * faraday / (gas_constant * kelvin) * 1e-9 * 2e-3 * 0.3 / (0.01 * 0.01);
  ASSERT_NEAR(G, 0.02254, 1e-5);
  struct Case {
    const char* boundary_potential;
    const char* options;
    double current;  // A
    double drop;     // V per cell
  };
  const Case cases[] = {{"  potential 0.1\n", "", G * 0.025, 0.025},
                        {"", " -implicit true\n -fix_current 0.001\n", 0.001, 0.001 / G}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options);
    Column c;
    const std::string water = " units mmol/kgw\n Na 1\n Cl 1\n";
    ASSERT_EQ(c.run("SOLUTION 0\n" + water + k.boundary_potential + "SOLUTION 1-5\n" + water +
                    "USER_PUNCH\n -headings cell pot_v current_A\n"
                    " 10 PUNCH CELL_NO, POT_V, CURRENT_A\n"
                    "SELECTED_OUTPUT\n -reset false\n"
                    "TRANSPORT\n -cells 4\n -shifts 2\n -flow_direction diffusion_only\n"
                    " -time_step 1\n -multi_d true 1e-9 0.3 0 1\n -lengths 0.01\n" +
                    k.options + "END\n"),
              0)
        << c.errors();
    const auto rows = c.rows();
    // The initial solutions (0 and 1-5), the equilibration and two shifts.
    ASSERT_EQ(rows.size(), 2u + 3u * 6u);
    for (std::size_t r = rows.size() - 6; r < rows.size(); ++r) {
      const int cell = static_cast<int>(rows[r][0]);
      SCOPED_TRACE(cell);
      EXPECT_NEAR(rows[r][2], k.current, 1e-3 * std::fabs(k.current));
      // Cell j lies j - 0.5 cells from the first boundary; the last
      // boundary, 4 cells.
      const double position = cell == 0 ? 0.0 : cell == 5 ? 4.0 : cell - 0.5;
      const double start = k.boundary_potential[0] != '\0' ? 0.1 : 0.0;
      EXPECT_NEAR(rows[r][1], start - k.drop * position, 1e-3 * k.drop);
    }
    // Every potential printed is a punched one.
    std::vector<std::string> punched, printed;
    for (const auto& row : rows)
      if (row[1] != 0.0) {
        char text[16];
        std::snprintf(text, sizeof text, "%5.2f", row[1]);
        punched.push_back(text);
      }
    const std::string output = c.instance.GetOutputString();
    const std::string label = "Electrical Potential (Volt)  = ";
    for (std::size_t at = output.find(label); at != std::string::npos;
         at = output.find(label, at + 1))
      printed.push_back(output.substr(at + label.size(), 5));
    EXPECT_FALSE(printed.empty());
    EXPECT_EQ(punched, printed);
  }
}

// The implicit step agrees with the explicit one at small mixing factors;
// at a factor of 50 no value falls below zero or above the boundary.
TEST(Transport, ImplicitDiffusion) {
  Column explicit_run, small, large;
  ASSERT_EQ(explicit_run.run(std::string(nacl_species) + nacl_column("")), 0);
  ASSERT_EQ(small.run(std::string(nacl_species) + nacl_column(" -implicit true 0.2\n")), 0)
      << small.errors();
  ASSERT_EQ(large.run(std::string(nacl_species) + nacl_column(" -implicit true 50\n")), 0)
      << large.errors();
  EXPECT_TRUE(has(large.instance.GetOutputString(), "Calculating implicit transport"));
  for (int j = 1; j <= 20; ++j) {
    EXPECT_NEAR(small.molality(j, "Cl"), explicit_run.molality(j, "Cl"), 0.01 * 1e-3) << j;
    for (const char* element : {"Na", "Cl"}) {
      const double m = large.molality(j, element);
      EXPECT_GE(m, 0.0) << j << element;
      EXPECT_LE(m, 1e-3 * (1.0 + 1e-9)) << j << element;
    }
  }
  EXPECT_EQ(small.moles(0, "Cl"), 1e-3) << "the constant boundary keeps its value";
}

// The water of Donnan layers takes part in multicomponent diffusion. A
// cell holds a trace cation as m (w + Wdl exp(-psi)) and passes it on in
// proportion to the same sum, so the free molality diffuses as in a column
// without layers while the layers carry their share of the moles: a step
// of K in NaCl water on a negative oxide (pH 10) keeps the shape of the
// step in the bare column, every free molality lower by the share the
// layer holds; and every element stays in the closed column, counted in
// the water, on the sites and in the layers (to 1e-11: the layer totals of
// a cell calculation balance to about 1e-14 each, under the tight
// convergence; the transfers themselves move nothing in or out).
TEST(Transport, DonnanLayersTakePartInDiffusion) {
  const std::string waters =
      "SOLUTION 1-3\n units mmol/kgw\n pH 10\n Na 10\n Cl 10\n K 0.001\n"
      "SOLUTION 4-6\n units mmol/kgw\n pH 10\n Na 10\n Cl 10\n";
  const std::string layers =
      "SURFACE 1-6\n Hfo_wOH 1e-2 600 10\n -equilibrate 4\n -donnan 1e-8\n"
      "KNOBS\n -convergence_tolerance 1e-12\n";
  auto column = [](const char* method) {
    return std::string("TRANSPORT\n -cells 6\n -shifts 4\n -flow_direction diffusion_only\n"
                       " -bcond closed closed\n -lengths 0.01\n -dispersivities 0\n"
                       " -multi_d true 1e-9 1 0 0\n -time_step 1 day\n") +
           method + "END\n";
  };
  for (const char* method : {"", " -implicit true 1\n"}) {
    SCOPED_TRACE(method);
    Column with(kestrim_database_path()), bare(kestrim_database_path());
    ASSERT_EQ(with.run(waters + layers + "END\n"), 0) << with.errors();
    ASSERT_EQ(bare.run(waters + "END\n"), 0) << bare.errors();
    auto inventory = [&with](const char* element) {
      double sum = 0.0;
      for (int j = 1; j <= 6; ++j) {
        sum += with.moles(j, element);
        const cxxSurface& surface = with.e.entities.surfaces.at(j);
        for (const cxxSurfaceComp& comp : surface.surface_comps) {
          auto found = comp.totals.entries().find(element);
          if (found != comp.totals.entries().end()) sum += found->second;
        }
        for (const cxxSurfaceCharge& plane : surface.surface_charges) {
          auto found = plane.diffuse_layer_totals.entries().find(element);
          if (found != plane.diffuse_layer_totals.entries().end()) sum += found->second;
        }
      }
      return sum;
    };
    const char* elements[] = {"K", "Na", "Cl"};
    double before[3];
    for (int i = 0; i < 3; ++i) before[i] = inventory(elements[i]);
    ASSERT_EQ(with.run(column(method)), 0) << with.errors();
    ASSERT_EQ(bare.run(column(method)), 0) << bare.errors();
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(inventory(elements[i]), before[i], 1e-11 * before[i]) << elements[i];
    EXPECT_GT(bare.molality(6, "K"), 0.1e-6) << "K reached the far end";
    for (int j = 1; j <= 6; ++j) {
      SCOPED_TRACE(j);
      // The layer holds factor(+1) x m x (free + layer water) of K.
      const cxxSurfaceCharge& plane = with.e.entities.surfaces.at(j).surface_charges.at(0);
      const double w = with.e.entities.solutions.at(j).mass_water;
      const double held = plane.dl_z_factors.at(1.0) * (w + plane.mass_water);
      EXPECT_GT(held, 0.2 * w) << "K is enriched in the layer";
      EXPECT_NEAR(with.molality(j, "K") / bare.molality(j, "K"), w / (w + held), 1e-4);
    }
  }
}

// Implicit (backward Euler) against explicit (forward Euler) diffusion of a
// trace cation that Donnan layers hold in part: a cell holds the cation in
// its free water and in its share of the layers, and both methods weigh the
// cell's change by that water. To first order in the step the two methods
// err by the same amount in opposite directions, so against the profile
// extrapolated from two explicit runs, 2 x explicit(T/2) - explicit(T), the
// implicit error mirrors the explicit one, and the difference of the two
// methods halves with the step. (Weighing the change by the free water alone
// makes the implicit error half as large again as the explicit one.) Every
// element stays in the closed column, in the water, on the sites and in the
// layers, to 1e-12 mol (the cell equilibria balance their layers to a few
// 1e-14 mol each); the clean half holds a little K, so that no cell is
// lifted to the floor of an element.
TEST(Transport, ImplicitDiffusionWithDonnanLayersAgreesWithExplicit) {
  const std::string waters =
      "SOLUTION 1-3\n units mmol/kgw\n pH 10\n Na 10\n Cl 10\n K 0.001\n"
      "SOLUTION 4-8\n units mmol/kgw\n pH 10\n Na 10\n Cl 10\n K 1e-5\n"
      "SURFACE 1-8\n Hfo_wOH 1e-2 600 10\n -equilibrate 4\n -donnan 1e-8\n"
      "KNOBS\n -convergence_tolerance 1e-12\nEND\n";
  // 6000 s in cells of 1 cm: one mix run in either method (the largest
  // coefficient, 9.3e-9 m2/s, gives 0.56 per step).
  auto column = [](bool implicit, int halvings) {
    return "TRANSPORT\n -cells 8\n -shifts " + std::to_string(16 << halvings) +
           "\n -time_step " + std::to_string(6000 >> halvings) +
           "\n -flow_direction diffusion_only\n -bcond closed closed\n -lengths 0.01\n"
           " -dispersivities 0\n -multi_d true 1e-9 1 0 0\n" +
           (implicit ? " -implicit true 1\n" : "") + "END\n";
  };
  const char* elements[] = {"K", "Na", "Cl"};
  auto inventory = [](Column& c, const char* element) {
    auto amount = [element](const cxxNameCoef& totals) {
      auto found = totals.find(element);
      return found != totals.end() ? found->second : 0.0;
    };
    double sum = 0.0;
    for (int j = 1; j <= 8; ++j) {
      sum += c.moles(j, element);
      const cxxSurface& surface = c.e.entities.surfaces.at(j);
      for (const cxxSurfaceComp& comp : surface.surface_comps) sum += amount(comp.totals);
      for (const cxxSurfaceCharge& plane : surface.surface_charges)
        sum += amount(plane.diffuse_layer_totals);
    }
    return sum;
  };
  // The K profile after 96,000 s.
  auto profile = [&](bool implicit, int halvings) {
    Column c(kestrim_database_path());
    EXPECT_EQ(c.run(waters), 0) << c.errors();
    double before[3];
    for (int i = 0; i < 3; ++i) before[i] = inventory(c, elements[i]);
    EXPECT_EQ(c.run(column(implicit, halvings)), 0) << c.errors();
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(inventory(c, elements[i]), before[i], 1e-12) << elements[i];
    std::vector<double> m;
    for (int j = 1; j <= 8; ++j) m.push_back(c.molality(j, "K"));
    return m;
  };
  const std::vector<double> explicit1 = profile(false, 0), explicit2 = profile(false, 1);
  const std::vector<double> implicit1 = profile(true, 0), implicit2 = profile(true, 1);
  double difference1 = 0.0, difference2 = 0.0, explicit_error = 0.0, unmirrored = 0.0;
  for (std::size_t j = 0; j < 8; ++j) {
    const double extrapolated = 2.0 * explicit2[j] - explicit1[j];
    difference1 = std::max(difference1, std::fabs(implicit1[j] - explicit1[j]));
    difference2 = std::max(difference2, std::fabs(implicit2[j] - explicit2[j]));
    explicit_error = std::max(explicit_error, std::fabs(explicit1[j] - extrapolated));
    unmirrored = std::max(unmirrored, std::fabs((implicit1[j] - extrapolated) +
                                                (explicit1[j] - extrapolated)));
  }
  EXPECT_GT(explicit1[4], 0.1 * explicit1[0]) << "K spread into the clean half";
  EXPECT_LT(difference1, 0.05 * explicit1[0]);
  EXPECT_NEAR(difference2 / difference1, 0.5, 0.05);
  EXPECT_LT(unmirrored, 0.2 * explicit_error) << unmirrored / explicit_error;
}

// A cell whose layer holds most of a cation passes on, in one step, more
// than its free water holds (the pair's conductance counts the layer): the
// deficit is taken from the cell's Donnan layer, so nothing is added to the
// column and no warning is given.
TEST(Transport, ADeficitOfTheFreeWaterIsTakenFromTheDonnanLayer) {
  Column c(kestrim_database_path());
  c.instance.EnableWarningString(true);
  ASSERT_EQ(c.run("SOLUTION 1\n units mmol/kgw\n pH 10\n Na 0.2\n Cl 0.2\n K 0.001\n"
                  "SOLUTION 2\n units mmol/kgw\n pH 10\n Na 0.2\n Cl 0.2\n"
                  "SURFACE 1-2\n Hfo_wOH 0.2 600 10\n -equilibrate 2\n -donnan 1e-7\n"
                  "KNOBS\n -convergence_tolerance 1e-12\nEND\n"),
            0)
      << c.errors();
  auto inventory = [&c]() {
    double sum = 0.0;
    for (int j = 1; j <= 2; ++j) {
      sum += c.moles(j, "K");
      for (const cxxSurfaceCharge& plane : c.e.entities.surfaces.at(j).surface_charges) {
        auto found = plane.diffuse_layer_totals.entries().find("K");
        if (found != plane.diffuse_layer_totals.entries().end()) sum += found->second;
      }
    }
    return sum;
  };
  const double before = inventory();
  ASSERT_EQ(c.run("TRANSPORT\n -cells 2\n -shifts 1\n -flow_direction diffusion_only\n"
                  " -bcond closed closed\n -lengths 0.01\n -dispersivities 0\n"
                  " -multi_d true 1e-9 1 0 0\n -time_step 1 day\nEND\n"),
            0)
      << c.errors();
  // The layer holds more K than the free water: a cell of 1 kg passes
  // 0.43 (w + held) m of it to its empty neighbour in a mix run.
  const cxxSurfaceCharge& plane = c.e.entities.surfaces.at(1).surface_charges.at(0);
  const double w = c.e.entities.solutions.at(1).mass_water;
  EXPECT_GT(plane.dl_z_factors.at(1.0) * (w + plane.mass_water), 1.5 * w);
  EXPECT_FALSE(has(c.instance.GetWarningString(), "Negative concentration in MCD"))
      << c.instance.GetWarningString();
  EXPECT_TRUE(c.e.transport_work.mcd_balance_additions.empty());
  EXPECT_NEAR(inventory(), before, 1e-11 * before);
}

// The implicit step tops up a cell short of an element from its Donnan
// layer: each plane gives the amount asked, or all it holds when that is
// less; the amount is asked of every plane in full. Hydrogen, oxygen and
// layers of another kind give nothing.
TEST(Transport, ADonnanLayerGivesUpToTheAmountAskedOfEachPlane) {
  cxxSurface surface;
  surface.dl_type = cxxSurface::dl_donnan;
  surface.surface_charges.resize(2);
  auto totals = [&surface](std::size_t p) -> cxxNameCoef& {
    return surface.surface_charges[p].diffuse_layer_totals;
  };
  totals(0)["Na"] = 3e-6;
  totals(1)["Na"] = 1e-6;
  totals(0)["H"] = 1.0;
  EXPECT_DOUBLE_EQ(Kestrim::take_from_diffuse_layer(surface, "Na", 2e-6), 3e-6);
  EXPECT_DOUBLE_EQ(totals(0)["Na"], 1e-6);
  EXPECT_EQ(totals(1)["Na"], 0.0);
  EXPECT_EQ(Kestrim::take_from_diffuse_layer(surface, "H", 0.5), 0.0);
  EXPECT_EQ(totals(0)["H"], 1.0);
  surface.dl_type = cxxSurface::dl_integrated;
  EXPECT_EQ(Kestrim::take_from_diffuse_layer(surface, "Na", 1e-7), 0.0);
  EXPECT_DOUBLE_EQ(totals(0)["Na"], 1e-6);
}

TEST(Transport, InputFaultsStopTheRunBeforeAnyCalculation) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"SOLUTION 1-2\nEND\nTRANSPORT\n -cells 2\n -shifts 1\nEND\n",
       "Solution 0 is needed for transport, but is not defined."},
      {"SOLUTION 0-1\nEND\nTRANSPORT\n -cells 2\n -shifts 1\nEND\n",
       "Solution 2 is needed for transport, but is not defined."},
      {"SOLUTION 0-2\nEND\nTRANSPORT\n -cells 2\n -implicit true\nEND\n",
       "Implicit diffusion needs diffusion coefficients for individual species."},
      {"SOLUTION 0-2\nEND\nTRANSPORT\n -cells 2\n -multi_d true\n -interlayer_d true\n"
       " -implicit true\nEND\n",
       "Interlayer diffusion cannot be calculated implicitly. Please remove -implicit true."},
  };
  for (const Case& k : cases) {
    Column c;
    EXPECT_GT(c.run(k.input), 0) << k.input;
    EXPECT_TRUE(has(c.errors(), k.message)) << c.errors();
    EXPECT_TRUE(has(c.errors(), "Program terminating due to input errors.")) << k.input;
    EXPECT_TRUE(c.e.transport_work.dispersion_mixes.empty());
  }
}

// Guards of the diffusion step: two neighbours below the porosity limit
// share no conductance (0, not 0 / 0) and the implicit potentials stay
// finite; a stagnant MIX that names a cell beyond the column is reported
// and skipped (the error count then stops the run at the next calculation).
TEST(Transport, DiffusionGuards) {
  Column closed;
  ASSERT_EQ(closed.run(std::string(nacl_species) +
                       nacl_column(" -implicit true 1\n -multi_d true 1e-9 1 0.05 0\n",
                                   " -porosities 4*1 0.01 0.01 14*1\n")),
            0)
      << closed.errors();
  for (int j = 0; j <= 21; ++j) {
    EXPECT_TRUE(std::isfinite(closed.molality(j, "Cl"))) << j;
    EXPECT_TRUE(std::isfinite(closed.e.transport.transport_cells[static_cast<std::size_t>(j)].potential))
        << j;
  }
  EXPECT_LT(closed.molality(7, "Cl"), 2e-9) << "nothing passes the closed cells";

  Column beyond;
  EXPECT_GT(beyond.run(std::string(nacl_species) +
                       "SOLUTION 22-41\nSOLUTION 99\nMIX 1\n 1 0.9\n 99 0.1\nEND\n" +
                       nacl_column(" -stagnant 1\n")),
            0);
  EXPECT_TRUE(has(beyond.errors(), "Multi_D asked for diffusion from cell 1 to 99, 99 is beyond "
                                   "the number of cells"));
}

// The number of mix runs is checked before it becomes an integer.
TEST(Transport, MixRunsBeyondTheLimitStopTheRun) {
  for (const char* options : {" -implicit true 1e-300\n", ""}) {
    Column c;
    EXPECT_GT(c.run(std::string(nacl_species) +
                    nacl_column(std::string(options) + " -time_step 1e12 years\n")),
              0)
        << options;
    EXPECT_TRUE(has(c.errors(), "is beyond program limit")) << c.errors();
  }
}

// CHANGE_SURF moves a share of a charge plane and its sites to a new name;
// shares outside [0, 0.99999999] are held to it.
TEST(Transport, SurfaceChangesKeepTheirShareInRange) {
  struct Case {
    double fraction;
    double moved;
  };
  for (const Case k : {Case{1.5, 0.99999999}, Case{-0.5, 0.0}, Case{0.5, 0.5}}) {
    EngineWithHub h;
    cxxSurface surface;
    surface.n_user = surface.n_user_end = 3;
    cxxSurfaceComp site;
    site.formula = "Hfo_wOH";
    site.charge_name = "Hfo";
    site.moles = 1.0;
    site.totals["Hfo_w"] = 1.0;
    surface.surface_comps.push_back(site);
    cxxSurfaceCharge plane;
    plane.name = "Hfo";
    plane.grams = 2.0;
    surface.surface_charges.push_back(plane);
    h.engine.entities.surfaces.emplace(3, surface);
    h.engine.apply_surface_change("Hfo", k.fraction, "Hfm", 2e-9, 3);
    const cxxSurface& changed = h.engine.entities.surfaces.at(3);
    ASSERT_EQ(changed.surface_comps.size(), 2u) << k.fraction;
    const cxxSurfaceComp& moved = changed.surface_comps[0];
    const cxxSurfaceComp& kept = changed.surface_comps[1];
    EXPECT_EQ(moved.formula, "Hfm_wOH");
    EXPECT_EQ(moved.Dw, 2e-9);
    EXPECT_NEAR(moved.moles, k.moved, 1e-15) << k.fraction;
    EXPECT_NEAR(moved.totals.entries().at("Hfm_w"), k.moved, 1e-15);
    EXPECT_NEAR(kept.moles, 1.0 - k.moved, 1e-15) << k.fraction;
    ASSERT_EQ(changed.surface_charges.size(), 2u);
    EXPECT_NEAR(changed.surface_charges[0].grams, 2.0 * k.moved, 1e-14);
    EXPECT_TRUE(changed.transport);
  }
}

// Cation-exchange chromatography. Twenty cells of 1 kg water hold 2e-3 eq
// of exchanger each, loaded with Na by the column water (Na2SO4, 1 meq/kgw);
// CaCl2 of 1 meq/kgw (0.5 mmol Ca, 1 mmol Cl) flushes it. The fluid leaving
// during shift s + 1 is cell 20 after shift s; with n cells it is pore
// volumes s/n to (s + 1)/n. The first moment of a breakthrough, the sum
// over s of (1 - C_s/C_in) / n, is what the column holds at the end over
// C_in and the pore volume: Cl, a tracer, 1 pore volume; Ca, holding every
// site at the end, 1 + CEC / c_in = 1 + 2e-3 / 1e-3 = 3 pore volumes (c_in
// in eq per kg pore water). This holds with and without dispersion. Ca is
// preferred, so its front is sharp: half the inflow concentration within a
// cell (plug flow) or two (dispersion) of 3 pore volumes. In plug flow the
// displaced Na leaves with the Cl between the fronts, at 1 meq/kgw.
TEST(Transport, CationExchangeChromatography) {
  const int cells = 20, shifts = 100;
  const double cl_in = 1e-3, ca_in = 0.5e-3;
  for (const char* dispersivity : {"0", "0.1"}) {
    const bool plug = std::string(dispersivity) == "0";
    Column c(kestrim_database_path());
    ASSERT_EQ(c.run(std::string("SOLUTION 0\n Ca 0.5; Cl 1\nSOLUTION 1-20\n Na 1; S(6) 0.5\n"
                                "EXCHANGE 1-20\n X 2e-3\n -equilibrate 1\nEND\n"
                                "SELECTED_OUTPUT\n -reset false\n -step\n -totals Cl Ca Na\n"
                                "TRANSPORT\n -cells 20\n -shifts 100\n -lengths 1\n"
                                " -dispersivities ") +
                    dispersivity + "\n -diffc 0\n -time_step 3600\n -punch_cells 20\nEND\n"),
              0)
        << c.errors();
    const auto rows = c.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(shifts) + 1) << dispersivity;
    double cl_moment = 0.0, ca_moment = 0.0, ca_half = -1.0;
    for (int s = 0; s < shifts; ++s) {
      const auto& row = rows[static_cast<std::size_t>(s)];
      ASSERT_EQ(row[0], s);
      cl_moment += (1.0 - row[1] / cl_in) / cells;
      ca_moment += (1.0 - row[2] / ca_in) / cells;
      if (ca_half < 0.0 && row[2] >= 0.5 * ca_in) ca_half = (s + 0.5) / cells;
      const double pore_volumes = (s + 0.5) / cells;
      if (plug && pore_volumes > 1.2 && pore_volumes < 2.8) {
        EXPECT_NEAR(row[3], cl_in, 1e-3 * cl_in) << "Na between the fronts, shift " << s;
      }
    }
    EXPECT_NEAR(cl_moment, 1.0, 1e-6) << dispersivity;
    EXPECT_NEAR(ca_moment, 3.0, 1e-5) << dispersivity;
    EXPECT_NEAR(ca_half, 3.0, (plug ? 1.0 : 2.0) / cells) << dispersivity;
    for (int j = 1; j <= cells; ++j) {
      const cxxExchange& exchanger = c.e.entities.exchangers.at(j);
      ASSERT_EQ(exchanger.exchange_comps.size(), 1u);
      const auto& totals = exchanger.exchange_comps[0].totals.entries();
      EXPECT_NEAR(totals.at("Ca"), 1e-3, 1e-6) << "cell " << j << " holds Ca on every site";
    }
  }
}

// A column whose odd cells hold calcite as an equilibrium phase and whose
// even cells hold none: the instance meets two shapes of model in turn and
// takes each up again from the models it kept. The cells end as they end
// with every model built anew, every value of every entity to its last bit.
TEST(Transport, KeptModelsLeaveTheCellsAsModelsBuiltAnew) {
  std::string input =
      "SOLUTION 0\n pH 7 charge\n Ca 1; Cl 2; C(4) 0.5\n"
      "SOLUTION 1-12\n pH 7.5 charge\n Na 2; S(6) 0.5; C(4) 1\n"
      "EXCHANGE 1-12\n X 2e-3\n -equilibrate 1\n";
  for (int cell = 1; cell <= 12; cell += 2)
    input += "EQUILIBRIUM_PHASES " + std::to_string(cell) + "\n Calcite 0 1e-3\n";
  input +=
      "END\nTRANSPORT\n -cells 12\n -shifts 8\n -lengths 0.1\n -dispersivities 0.01\n"
      " -multi_d true 1e-9 1 0 0\n -time_step 3600\nEND\n";
  std::string cells[2];
  long long restores[2] = {};
  for (int kept = 0; kept < 2; ++kept) {
    Column c(kestrim_database_path());
    if (kept == 0) c.e.model.kept_model_limit = 0;
    ASSERT_EQ(c.run(input), 0) << c.errors();
    cells[kept] = raw_entities(c.e, 0, 13);
    restores[kept] = c.e.model.model_restores;
  }
  EXPECT_EQ(restores[0], 0);
  EXPECT_GT(restores[1], 0);
  std::istringstream built(cells[0]), taken(cells[1]);
  std::string line_built, line_taken;
  int line = 0;
  while (std::getline(built, line_built)) {
    ++line;
    ASSERT_TRUE(static_cast<bool>(std::getline(taken, line_taken))) << "ends at line " << line;
    ASSERT_EQ(line_taken, line_built) << "line " << line;
  }
  EXPECT_FALSE(static_cast<bool>(std::getline(taken, line_taken)));
}

// Interlayer diffusion. Na+ and K+ with their tracer coefficients; the
// exchanger X of the database. With the pore water's conductance scaled by
// porosity^30 only the interlayers connect the cells.
const char* const interlayer_species =
    "SOLUTION_SPECIES\nNa+ = Na+\n -log_k 0\n -gamma 4.0 0.075\n -dw 1.33e-9\n"
    "K+ = K+\n -log_k 0\n -gamma 3.5 0.015\n -dw 1.96e-9\n"
    "Cl- = Cl-\n -log_k 0\n -gamma 3.5 0.015\n -dw 2.03e-9\n";
const double D_na = 1.33e-9, D_k = 1.96e-9;

// Moles of an element in a cell, in its solution and on its exchanger.
double cell_moles(Column& c, int cell, const char* element) {
  double moles = c.moles(cell, element);
  const auto& exchangers = c.e.entities.exchangers;
  if (auto found = exchangers.find(cell); found != exchangers.end())
    for (const cxxExchComp& site : found->second.exchange_comps) {
      const auto& totals = site.totals.entries();
      if (auto t = totals.find(element); t != totals.end()) moles += t->second;
    }
  return moles;
}

// Two cells of equal exchanger, one all NaX, the other all KX, exchange
// their cations through the interlayers in one mix run. By hand: the
// interlayer concentration of a cation is K = X p / (W P) (X moles of sites,
// W kg water, p porosity, P interlayer porosity); a cation in one cell only
// has the weight c D K / 2 and the gradient -K or +K, so the charge-balanced
// flux is J = 2 K D_Na D_K / (D_Na + D_K); the two half cells in series
// conduct P W / (L^2 tau p). Per mix run of T seconds:
//   n = 2 X T D_Na D_K / ((D_Na + D_K) L^2 tau),
// Na into the second cell and as much K into the first. The totals are
// kept to the solver's tolerance, tightened here.
TEST(Transport, InterlayerDiffusionOfCounterIons) {
  Column c(kestrim_database_path());
  ASSERT_EQ(c.run(std::string(interlayer_species) + "KNOBS\n -convergence_tolerance 1e-12\n" +
                  "SOLUTION 1\n Na 1; Cl 1\nSOLUTION 2\n K 1; Cl 1\n"
                  "EXCHANGE 1\n X 0.01\n -equilibrate 1\nEXCHANGE 2\n X 0.01\n -equilibrate 2\n"
                  "END\nTRANSPORT\n -cells 2\n -shifts 1\n -flow_direction diffusion_only\n"
                  " -boundary_conditions closed closed\n -lengths 0.01\n -dispersivities 0\n"
                  " -porosities 0.3\n -multi_d true 1e-9 0.3 0 30\n"
                  " -interlayer_d true 0.1 0 100\n -time_step 10000\nEND\n"),
            0)
      << c.errors();
  const double X = 0.01, T = 10000.0, L = 0.01, tau = 100.0;
  const double n = 2.0 * X * T * D_na * D_k / ((D_na + D_k) * L * L * tau);
  ASSERT_NEAR(n, 1.585e-5, 0.001e-5);
  EXPECT_NEAR(cell_moles(c, 2, "Na"), n, 1e-6 * n);
  EXPECT_NEAR(cell_moles(c, 1, "K"), n, 1e-6 * n);
  EXPECT_NEAR(cell_moles(c, 1, "Na") + cell_moles(c, 2, "Na"), 1e-3 + X, 1e-12 * X);
  EXPECT_NEAR(cell_moles(c, 1, "K") + cell_moles(c, 2, "K"), 1e-3 + X, 1e-12 * X);
}

// A column of Na and K cells whose exchangers differ, one cell without
// exchanger: it gets the seed exchanger of 2e-10 mol X, once, composed from
// its solution (2e-10 mol K more in the column). Over three shifts the
// interlayers, alone or with the pore water, exchange Na and K; the column
// keeps its totals (to the solver's tolerance, tightened here). The
// interlayer fluxes carry no charge: with the interlayers alone every cell
// keeps its cations minus its chloride equal to its sites.
TEST(Transport, InterlayerDiffusionKeepsTotalsAndCharge) {
  for (const char* exponent : {"1", "30"}) {
    const bool interlayers_only = std::string(exponent) == "30";
    Column c(kestrim_database_path());
    ASSERT_EQ(c.run(std::string(interlayer_species) +
                    "KNOBS\n -convergence_tolerance 1e-12\n"
                    "SOLUTION 1-2\n Na 1; Cl 1\nSOLUTION 3-4\n K 2; Cl 2\n"
                    "EXCHANGE 1-2\n X 0.01\n -equilibrate 1\nEXCHANGE 4\n X 0.004\n"
                    " -equilibrate 4\nEND\n"
                    "TRANSPORT\n -cells 4\n -shifts 3\n -flow_direction diffusion_only\n"
                    " -boundary_conditions closed closed\n -lengths 0.01\n -dispersivities 0\n"
                    " -porosities 0.3\n -multi_d true 1e-9 0.3 0 " +
                    exponent + "\n -interlayer_d true 0.1 0 100\n -time_step 1 day\nEND\n"),
              0)
        << c.errors();
    const std::string out = c.instance.GetOutputString();
    EXPECT_EQ(count_of(out, "Interlayer diffusion: added 2e-10 moles X-"), 1) << exponent;
    ASSERT_EQ(c.e.entities.exchangers.count(3), 1u);
    const double sites[5] = {0.0, 0.01, 0.01, 2e-10, 0.004};
    double na = 0.0, k = 0.0, cl = 0.0;
    for (int j = 1; j <= 4; ++j) {
      const double cell_na = cell_moles(c, j, "Na"), cell_k = cell_moles(c, j, "K");
      const double cell_cl = cell_moles(c, j, "Cl");
      EXPECT_NEAR(cell_moles(c, j, "X"), sites[j], 1e-12 * sites[j]) << j;
      if (interlayers_only) {
        EXPECT_NEAR(cell_na + cell_k - cell_cl, sites[j], 1e-14) << j;
        EXPECT_NEAR(cell_cl, j <= 2 ? 1e-3 : 2e-3, 1e-15) << j;
      }
      na += cell_na;
      k += cell_k;
      cl += cell_cl;
    }
    EXPECT_GT(cell_moles(c, 4, "Na"), 1e-6) << "Na reached the far cell";
    EXPECT_NEAR(na, 2e-3 + 0.02, 1e-12 * na) << exponent;
    EXPECT_NEAR(k, 4e-3 + 0.004 + 2e-10, 1e-12 * k) << exponent;
    EXPECT_NEAR(cl, 6e-3, 1e-12 * cl) << exponent;
  }
}

// Interlayers whose porosity falls below the limit pass nothing: here the
// pair of cells 2 and 3 (X 0.01 and 0.0001 per kg water, harmonic mean of
// the interlayer porosities 0.1 and 0.001 about 0.002, limit 0.05). With
// the pore water nearly closed (porosity^30) Na and K stay in their cells;
// with the pore water open the column keeps its totals: the exchange
// species are not moved as if their share of the sites were a
// concentration in the pore water.
TEST(Transport, InterlayersBelowTheLimitPassNothing) {
  for (const char* exponent : {"30", "1"}) {
    Column c(kestrim_database_path());
    ASSERT_EQ(c.run(std::string(interlayer_species) +
                    "SOLUTION 1-2\n Na 1; Cl 1\nSOLUTION 3-4\n K 1; Cl 1\n"
                    "EXCHANGE 1-2\n X 0.01\n -equilibrate 1\nEXCHANGE 3-4\n X 0.0001\n"
                    " -equilibrate 3\nEND\n"
                    "TRANSPORT\n -cells 4\n -shifts 1\n -flow_direction diffusion_only\n"
                    " -boundary_conditions closed closed\n -lengths 0.01\n -dispersivities 0\n"
                    " -porosities 0.3\n -multi_d true 1e-9 0.3 0 " +
                    exponent + "\n -interlayer_d true 0.1 0.05 100\n -time_step 1 day\nEND\n"),
              0)
        << c.errors();
    if (std::string(exponent) == "30") {
      EXPECT_LT(cell_moles(c, 3, "Na"), 1e-12);
      EXPECT_LT(cell_moles(c, 2, "K"), 1e-12);
    }
    double na = 0.0, k = 0.0;
    for (int j = 1; j <= 4; ++j) {
      na += cell_moles(c, j, "Na");
      k += cell_moles(c, j, "K");
    }
    EXPECT_NEAR(na, 0.022, 1e-9) << exponent;
    EXPECT_NEAR(k, 0.0022, 1e-9) << exponent;
  }
}

// Only the exchanger X diffuses in the interlayers; the species of another
// exchanger are left where they are, with one warning per run.
TEST(Transport, InterlayersHoldOnlyTheExchangerX) {
  Column c(kestrim_database_path());
  ASSERT_EQ(c.run(std::string(interlayer_species) +
                  "EXCHANGE_MASTER_SPECIES\nY Y-\nEXCHANGE_SPECIES\nY- = Y-\n -log_k 0\n"
                  "Na+ + Y- = NaY\n -log_k 0\nK+ + Y- = KY\n -log_k 0\n"
                  "SOLUTION 1\n Na 1; Cl 1\nSOLUTION 2\n K 1; Cl 1\n"
                  "EXCHANGE 1\n X 0.01\n Y 0.01\n -equilibrate 1\n"
                  "EXCHANGE 2\n X 0.01\n Y 0.01\n -equilibrate 2\nEND\n"
                  "TRANSPORT\n -cells 2\n -shifts 2\n -flow_direction diffusion_only\n"
                  " -boundary_conditions closed closed\n -lengths 0.01\n -dispersivities 0\n"
                  " -porosities 0.3\n -multi_d true 1e-9 0.3 0 30\n"
                  " -interlayer_d true 0.1 0 100\n -time_step 10000\nEND\n"),
            0)
      << c.errors();
  const std::string text = c.errors() + c.instance.GetOutputString();
  EXPECT_EQ(count_of(text, "MCD found more than 1 exchanger, uses X for interlayer diffusion."), 1)
      << text;
  // Two mix runs of the X flux of the test above; the Y sites add none.
  const double n = 2.0 * 2.0 * 0.01 * 10000.0 * D_na * D_k / ((D_na + D_k) * 0.01 * 0.01 * 100.0);
  EXPECT_NEAR(cell_moles(c, 2, "Na"), n, 0.01 * n);
}

// The exchangers' shares of one pair's interlayer fluxes: NaX 0.01 in cell
// 1, KX on X2 sites in cell 2. The first cell holds the larger exchanger and
// takes its whole outflow and inflow (r1 = 1); the second takes the share
// r2 = X2 / X1; the rest stays for the solutions. The flux is the closed
// form above, whatever X2.
TEST(Transport, ExchangersTakeTheirSharesOfTheInterlayerFluxes) {
  struct Case {
    double x2;
    double r2;
  };
  for (const Case k : {Case{0.01, 1.0}, Case{0.0025, 0.25}}) {
    Column c(kestrim_database_path());
    ASSERT_EQ(c.run("SOLUTION 1\n Na 1; Cl 1\nSOLUTION 2\n K 1; Cl 1\n"
                    "EXCHANGE 1\n X 0.01\n -equilibrate 1\nEXCHANGE 2\n X " +
                    std::to_string(k.x2) + "\n -equilibrate 2\nEND\n"),
              0)
        << c.errors();
    Kestrim& e = c.e;
    TransportSettings& t = e.transport;
    t.cells = 2;
    t.multi_d = t.interlayer_d = 1;
    t.interlayer_tortuosity = 100.0;
    t.transport_cells.assign(4, transport_cell());
    for (transport_cell& cell : t.transport_cells) {
      cell.cell_length = 0.01;
      cell.porosity = 0.3;
      cell.interlayer_porosity = 0.1;
    }
    TransportWork& w = e.transport_work;
    w.cell_diffusion_records.assign(4, cell_diffusion_record());
    w.cell_flux_records.assign(4, cell_flux_record());
    auto entry = [&e](const char* name, double dw) {
      diffusing_species s;
      s.name = name;
      s.species = e.find_species(name);
      s.entry_kind = SK_EXCHANGE;
      s.molality = 1.0;  // all sites
      s.charge = 1.0;
      s.dw_cell = dw;
      return s;
    };
    auto& first = w.cell_diffusion_records[1];
    auto& second = w.cell_diffusion_records[2];
    first.entries = {entry("NaX", D_na)};
    second.entries = {entry("KX", D_k)};
    first.species_count = first.interlayer_count = second.species_count =
        second.interlayer_count = 1;
    first.exchanger_total = 0.01;
    second.exchanger_total = k.x2;
    first.interlayer_reference = 0.01;
    const auto& one = e.entities.exchangers.at(1).exchange_comps[0].totals.entries();
    const auto& two = e.entities.exchangers.at(2).exchange_comps[0].totals.entries();
    const double na_held = one.at("Na"), k_held = two.at("K");
    const double T = 1000.0;
    ASSERT_EQ(e.compute_pair_fluxes(1, 2, 1.0, T, 0), 1.0);

    const double n = 2.0 * 0.01 * T * D_na * D_k / ((D_na + D_k) * 0.01 * 0.01 * 100.0);
    EXPECT_NEAR(na_held - one.at("Na"), n, 1e-9 * n) << k.x2;
    EXPECT_NEAR(one.at("K"), n, 1e-9 * n) << k.x2;
    EXPECT_NEAR(two.at("Na"), k.r2 * n, 1e-9 * n) << k.x2;
    EXPECT_NEAR(k_held - two.at("K"), k.r2 * n, 1e-9 * n) << k.x2;
    // What the exchangers did not take goes to the second cell's solution.
    ASSERT_EQ(w.element_fluxes.size(), 2u);
    for (const species_flux& f : w.element_fluxes) {
      const double sign = std::string(f.name) == "Na" ? 1.0 : -1.0;
      EXPECT_EQ(f.moles_out, 0.0) << f.name;
      EXPECT_NEAR(f.moles_in, sign * (1.0 - k.r2) * n, 1e-9 * n) << f.name << k.x2;
    }
  }
}

// A dump after shift 10 holds the column, its settings and the restart
// shift 11; each dump replaces the file.
TEST(Transport, DumpFile) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("transport_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "column.dmp").string();
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-16\nEND\n"
                  "SELECTED_OUTPUT 3\n -reset false\n -totals Cl Na\n -molalities Na+\n"
                  "TRANSPORT\n -cells 16\n -shifts 10\n -time_step 10\n -dump " +
                  file + "\n -dump_frequency 5\nEND\n"),
            0)
      << c.errors();
  const std::string dump = file_text(file);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(dump.rfind("# Dumpfile\n# Transport simulation 1  Shift 10\n#\n", 0), 0u) << dump;
  EXPECT_TRUE(has(dump, "SOLUTION_RAW"));
  EXPECT_TRUE(has(dump, "\t-dump_restart    11\n"));
  EXPECT_TRUE(has(dump, "\t-dump_frequency  5\n"));
  EXPECT_TRUE(has(dump, "SELECTED_OUTPUT 3\n\t-file  sel_o$$$3.prn\n\t-tot   Cl  Na\n\t-mol   Na+\n"));
  EXPECT_TRUE(has(dump, "\t-cells     16\n\t-shifts    10     1\n"));
  // Sixteen lengths: two lines of eight, then an empty line.
  const std::size_t lengths = dump.find("\t-length\n");
  ASSERT_NE(lengths, std::string::npos);
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += "   1.000e+00";
  EXPECT_EQ(dump.substr(lengths + 9, 2 * 97 + 1), expected + "\n" + expected + "\n\n");

  Column off;
  ASSERT_EQ(off.run("PRINT\n -dump false\nSOLUTION 0-2\nEND\nTRANSPORT\n -cells 2\n -shifts 2\n"
                    " -dump " + file + "\n -dump_frequency 1\nEND\n"),
            0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "no dump with PRINT -dump false";

  if (std::filesystem::exists("/dev/full")) {
    Column full;
    EXPECT_GT(full.run("SOLUTION 0-2\nEND\nTRANSPORT\n -cells 2\n -shifts 2\n"
                       " -dump /dev/full\n -dump_frequency 1\nEND\n"),
              0);
    EXPECT_TRUE(has(full.errors(), "Can`t write file, /dev/full.")) << full.errors();
  }
  Column nowhere;
  EXPECT_GT(nowhere.run("SOLUTION 0-2\nEND\nTRANSPORT\n -cells 2\n -shifts 2\n -dump " +
                        (folder / "missing" / "x.dmp").string() + "\n -dump_frequency 1\nEND\n"),
            0);
  EXPECT_TRUE(has(nowhere.errors(), "Can`t open file,")) << nowhere.errors();
}

// Two engines run columns on two threads at once; each ends as it does
// alone.
TEST(Transport, TwoEnginesRunColumnsAtTheSameTime) {
  const std::string inputs[2] = {std::string(nacl_species) + nacl_column(""),
                                 "SOLUTION 0\n Na 1; Cl 1\nSOLUTION 1-20\n Na 1e-6; Cl 1e-6\n"
                                 "SOLUTION 22-41\n Na 0.5; Cl 0.5\nEND\n"
                                 "TRANSPORT\n -cells 20\n -shifts 8\n -lengths 0.5\n"
                                 " -dispersivities 0.2\n -time_step 3600\n"
                                 " -stagnant 1 1e-5 0.3 0.1\nEND\n"};
  std::vector<double> serial[2], parallel[2];
  auto profile = [](Column& c) {
    std::vector<double> values;
    for (int j = 1; j <= 20; ++j) values.push_back(c.moles(j, "Cl"));
    return values;
  };
  for (int i = 0; i < 2; ++i) {
    Column c;
    EXPECT_EQ(c.run(inputs[i]), 0) << c.errors();
    serial[i] = profile(c);
  }
  auto run = [&](int i) {
    Column c;
    c.run(inputs[i]);
    parallel[i] = profile(c);
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(parallel[i], serial[i]) << i;
}

}  // namespace
}  // namespace kestrim::test::transport_runs
