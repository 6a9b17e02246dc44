// Mobile surfaces in TRANSPORT: sites with a positive diffusion coefficient
// move with the shifts and are exchanged in the mix runs; sites with a
// coefficient of 0 or below stay. Checked against hand values: whole-cell
// moves in plug flow, the mix fractions of the dispersion and stagnant
// mixes, and the mass balance of the ions the sites carry.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/instance/IKestrim.h"

namespace kestrim::test::surface_transport {
namespace {

using test::has;

// A second site type with the database's weak ferric-oxide constants, on a
// plane of its own (Dzombak and Morel's hydrous ferric oxide, as in the
// database).
const char* const second_site =
    "SURFACE_MASTER_SPECIES\n Sfx_w Sfx_wOH\n"
    "SURFACE_SPECIES\n Sfx_wOH = Sfx_wOH\n  -log_k 0\n"
    " Sfx_wOH + H+ = Sfx_wOH2+\n  -log_k 7.29\n"
    " Sfx_wOH = Sfx_wO- + H+\n  -log_k -8.93\n";

struct Column {
  IKestrim instance;
  Kestrim& e = instance.engine();

  Column() {
    EXPECT_EQ(instance.LoadDatabase(kestrim_database_path()), 0) << instance.GetErrorString();
    instance.EnableErrorString(true);
  }
  int run(const std::string& text) { return instance.RunString(text); }
  std::string errors() { return instance.GetErrorString(); }
  const cxxSurface* surface(int cell) const {
    auto found = e.entities.surfaces.find(cell);
    return found != e.entities.surfaces.end() ? &found->second : nullptr;
  }
  // Moles of sites of a type (its element, as "Hfo_w") in a cell.
  double sites(int cell, const char* type) const { return held(cell, type); }
  // Moles of an element held by the sites of a charge plane and its
  // diffuse layer (all planes: "").
  double held(int cell, const char* element, const std::string& plane = "") const {
    const cxxSurface* s = surface(cell);
    if (s == nullptr) return 0.0;
    double moles = 0.0;
    auto add = [&moles, element](const cxxNameCoef& totals) {
      auto found = totals.entries().find(element);
      if (found != totals.entries().end()) moles += found->second;
    };
    for (const cxxSurfaceComp& site : s->surface_comps)
      if (plane.empty() || site.charge_name == plane) add(site.totals);
    for (const cxxSurfaceCharge& charge : s->surface_charges)
      if (plane.empty() || charge.name == plane) add(charge.diffuse_layer_totals);
    return moles;
  }
  double dissolved(int cell, const char* element) const {
    const auto& totals = e.entities.solutions.at(cell).totals.entries();
    auto found = totals.find(element);
    return found != totals.end() ? found->second : 0.0;
  }
};

// In plug flow (no dispersion, no diffusion) each shift moves the mobile
// sites of cell j - 1, with the ions they hold, into cell j, where they
// join the sites that stay; the inflow cell takes a copy of the boundary
// cell's mobile sites, and the flux outflow cell holds exactly what left the
// last cell. Sites with a coefficient of 0 or below never move; a cell whose
// sites all left keeps no surface. Every reaction of a cell settles its site
// totals to the solver's balance tolerance (some 1e-8 relative over a run,
// with immobile sites alike), so amounts that went through reactions are
// compared to 1e-7; the transport steps alone conserve to 1e-12 (below).
TEST(MobileSurfaces, PlugFlowMovesTheMobileSitesOneCellPerShift) {
  struct Case {
    const char* hfo_dw;
    const char* sfx_dw;  // null: no second site type
    bool inflow_surface;
  };
  const int cells = 4;
  for (const Case k : {Case{"0", "0", true}, Case{"1e-10", "0", true},
                       Case{"1e-10", "-1e-10", true}, Case{"1e-10", nullptr, false}}) {
    SCOPED_TRACE(std::string("Hfo dw ") + k.hfo_dw + ", Sfx dw " +
                 (k.sfx_dw != nullptr ? k.sfx_dw : "none"));
    const bool mobile = std::string(k.hfo_dw) != "0";
    Column c;
    std::string setup = second_site;
    setup += "SOLUTION 0\n pH 8\n Na 1\n Cl 1.4 charge\n Ca 0.2\n"
             "SOLUTION 1-4\n pH 8\n Na 1\n Cl 1 charge\n Ca 0.05\n";
    for (int j = k.inflow_surface ? 0 : 1; j <= cells; ++j) {
      setup += "SURFACE " + std::to_string(j) + "\n -equilibrate " + std::to_string(j) +
               "\n -donnan\n Hfo_wOH " + std::to_string(1e-3 * (j + 1)) + " 600 " +
               std::to_string(j + 1) + " dw " + k.hfo_dw + "\n";
      if (k.sfx_dw != nullptr && j > 0)
        setup += std::string(" Sfx_wOH 1e-3 600 1 dw ") + k.sfx_dw + "\n";
    }
    ASSERT_EQ(c.run(setup + "END\n"), 0) << c.errors();
    const std::string transport =
        "TRANSPORT\n -cells 4\n -shifts 1\n -lengths 1\n -dispersivities 0\n -diffc 0\n"
        " -boundary_conditions flux flux\n -time_step 3600\nEND\n";
    for (int shift = 1; shift <= cells; ++shift) {
      SCOPED_TRACE("shift " + std::to_string(shift));
      std::map<int, double> hfo, sfx, ca_dissolved, ca_mobile, ca_staying;
      for (int j = 0; j <= cells; ++j) {
        hfo[j] = c.sites(j, "Hfo_w");
        sfx[j] = c.sites(j, "Sfx_w");
        ca_dissolved[j] = c.dissolved(j, "Ca");
        ca_mobile[j] = mobile ? c.held(j, "Ca", "Hfo") : 0.0;
        ca_staying[j] = c.held(j, "Ca") - ca_mobile[j];
      }
      const int result = c.run(transport);
      if (mobile) {
        // Without species' coefficients the sites move by the mixes alone.
        EXPECT_TRUE(has(c.errors(), "-multi_d must be defined for surface transport"));
      } else {
        EXPECT_EQ(result, 0) << c.errors();
      }
      double before = 0.0, after = 0.0;
      for (int j = 1; j <= cells; ++j) {
        const double expected = mobile ? hfo[j - 1] : hfo[j];
        EXPECT_NEAR(c.sites(j, "Hfo_w"), expected, 1e-7 * expected) << "cell " << j;
        EXPECT_NEAR(c.sites(j, "Sfx_w"), sfx[j], 1e-7 * sfx[j]) << "cell " << j;
        // The calcium of the cell: its new water and the mobile sites
        // from upstream, with what its staying sites held.
        const double ca = ca_dissolved[j - 1] + ca_mobile[j - 1] + ca_staying[j];
        EXPECT_NEAR(c.dissolved(j, "Ca") + c.held(j, "Ca"), ca, 1e-6 * ca) << "cell " << j;
        before += hfo[j] + sfx[j];
        after += c.sites(j, "Hfo_w") + c.sites(j, "Sfx_w");
      }
      if (!k.inflow_surface && mobile && k.sfx_dw == nullptr) {
        EXPECT_EQ(c.surface(1), nullptr) << "the sites of cell 1 moved on";
      }
      EXPECT_NEAR(c.sites(0, "Hfo_w"), hfo[0], 1e-7 * hfo[0]) << "the boundary surface stays";
      // The outflow cell holds the mobile part of cell 4, nothing else.
      EXPECT_NEAR(c.sites(cells + 1, "Hfo_w"), mobile ? hfo[cells] : 0.0, 1e-7 * hfo[cells]);
      EXPECT_EQ(c.sites(cells + 1, "Sfx_w"), 0.0);
      if (mobile) {
        EXPECT_NEAR(c.held(cells + 1, "Ca", "Hfo"), ca_mobile[cells], 1e-6 * ca_mobile[cells]);
      }
      const double in = mobile ? hfo[0] : 0.0;
      const double out = c.sites(cells + 1, "Hfo_w");
      EXPECT_NEAR(after + out, before + in, 1e-7 * before);
    }
  }
}

// Hand values of the exchange in the mix runs without species'
// coefficients, where the share moved is the dispersion mix fraction. Cells
// of 1 m, D T = 0.1 m2: mix factor 0.1 between mobile cells, 2 D T / L2 =
// 0.2 from a constant boundary, one mix run per shift.
TEST(MobileSurfaces, MixRunsMoveTheDispersionShare) {
  // Closed ends, three cells: 1 mmol, 2 mmol and no sites. The shares
  // follow the start amounts of the run: cell 1 loses 0.1 and gains 0.2
  // mmol, cell 3 gets 0.1 of cell 2.
  {
    Column c;
    ASSERT_EQ(c.run("SOLUTION 0-3\n pH 7\n Na 1\n Cl 1\n"
                    "SURFACE 1\n -equilibrate 1\n -donnan\n Hfo_wOH 1e-3 600 1 dw 1e-10\n"
                    "SURFACE 2\n -equilibrate 2\n -donnan\n Hfo_wOH 2e-3 600 2 dw 1e-10\nEND\n"),
              0)
        << c.errors();
    c.run("TRANSPORT\n -cells 3\n -shifts 1\n -lengths 1\n -flow_direction diffusion_only\n"
          " -boundary_conditions closed closed\n -diffc 1e-5\n -time_step 1e4\nEND\n");
    EXPECT_TRUE(has(c.errors(), "-multi_d must be defined for surface transport"));
    EXPECT_EQ(c.e.transport_work.mix_run_count, 0) << "released after the run";
    const double expected[] = {1.1e-3, 1.7e-3, 0.2e-3};
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(c.sites(j, "Hfo_w"), expected[j - 1], 1e-7 * expected[j - 1]) << "cell " << j;
      EXPECT_NEAR(c.surface(j)->surface_charges.at(0).grams, expected[j - 1] * 1e3, 1e-12)
          << "the plane moves with its sites";
    }
  }
  // A constant first boundary feeds cell 1 and is never changed: after one
  // shift cell 1 holds 0.2 x 1 mmol; after the second 0.2 + 0.2 (1 - 0.2)
  // less the 0.1 x 0.2 that goes on to cell 2.
  {
    Column c;
    ASSERT_EQ(c.run("SOLUTION 0-2\n pH 7\n Na 1\n Cl 1\n"
                    "SURFACE 0\n -equilibrate 0\n -donnan\n Hfo_wOH 1e-3 600 1 dw 1e-10\nEND\n"),
              0)
        << c.errors();
    const cxxSurface boundary = *c.surface(0);
    const std::string transport =
        "TRANSPORT\n -cells 2\n -shifts 1\n -lengths 1\n -flow_direction diffusion_only\n"
        " -boundary_conditions constant closed\n -diffc 1e-5\n -time_step 1e4\nEND\n";
    c.run(transport);
    EXPECT_NEAR(c.sites(1, "Hfo_w"), 2e-4, 1e-7 * 2e-4);
    EXPECT_EQ(c.surface(2), nullptr);
    c.run(transport);
    EXPECT_NEAR(c.sites(1, "Hfo_w"), 3.4e-4, 1e-7 * 3.4e-4);
    EXPECT_NEAR(c.sites(2, "Hfo_w"), 2e-5, 1e-7 * 2e-5);
    const cxxSurface& kept = *c.surface(0);
    const double start = boundary.surface_comps.at(0).totals.entries().at("Hfo_w");
    EXPECT_NEAR(c.sites(0, "Hfo_w"), start, 1e-7 * start);
    EXPECT_EQ(kept.surface_charges.at(0).grams, boundary.surface_charges.at(0).grams);
  }
}

// A stagnant cell exchanges sites with its mobile cell by the fraction of
// the exchange mix (here the user's MIX 1: 0.2 of stagnant cell 3). The
// inflow brings 1 mmol into cell 1, the stagnant cell holds 0.5 mmol: cell 1
// ends with 1 + 0.2 (0.5 - 1) = 0.9 mmol, cell 3 with 0.6 mmol.
TEST(MobileSurfaces, StagnantCellsExchangeByTheirMixFraction) {
  Column c;
  ASSERT_EQ(c.run("SOLUTION 0-3\n pH 7\n Na 1\n Cl 1\n"
                  "SURFACE 0\n -equilibrate 0\n -donnan\n Hfo_wOH 1e-3 600 1 dw 1e-10\n"
                  "SURFACE 3\n -equilibrate 3\n -donnan\n Hfo_wOH 5e-4 600 0.5 dw 1e-10\n"
                  "MIX 1\n 1 0.8\n 3 0.2\nEND\n"),
            0)
      << c.errors();
  c.run("TRANSPORT\n -cells 1\n -shifts 1\n -lengths 1\n -dispersivities 0\n -diffc 0\n"
        " -stagnant 1 0 0.3 0.1\n -boundary_conditions flux flux\n -time_step 3600\nEND\n");
  EXPECT_TRUE(has(c.errors(), "-multi_d must be defined for surface transport"));
  EXPECT_FALSE(has(c.errors(), "Program terminating"));
  EXPECT_NEAR(c.sites(1, "Hfo_w"), 9e-4, 1e-7 * 9e-4);
  EXPECT_NEAR(c.sites(3, "Hfo_w"), 6e-4, 1e-7 * 6e-4);
  EXPECT_NEAR(c.sites(0, "Hfo_w"), 1e-3, 1e-7 * 1e-3);
}

// The transport steps on their own, between reactions: a mix run with
// species' coefficients (multi_d, porosity 0.3, exponent 1, site Dw 1e-10,
// dt 1e4 s, mix factor 0.1 by hand) moves f = 0.3 Dw v J dt / (I / 2) +
// 0.1 of a plane across each interface, J the mean water per length (cells
// of 1 m), I the two cells' lengths; a cell without sites receives them.
// Then a shift. Immobile sites (coefficient 0 or below) never change; the sites of the column are
// conserved to 1e-12, the shift counting what enters and what leaves.
TEST(MobileSurfaces, TransportStepsConserveTheSites) {
  Column c;
  std::string setup = std::string(second_site) + "SOLUTION 0-5\n pH 7\n Na 1\n Cl 1\n";
  const double amount[] = {5e-4, 1e-3, 2e-3, 0.0, 4e-3};
  for (int j = 0; j <= 4; ++j) {
    if (amount[j] == 0.0) continue;
    setup += "SURFACE " + std::to_string(j) + "\n -equilibrate " + std::to_string(j) +
             "\n -donnan\n Hfo_wOH " + std::to_string(amount[j]) + " 600 1 dw 1e-10\n";
    if (j == 1) setup += " Sfx_wOH 1e-3 600 1\n";
    if (j == 4) setup += " Sfx_wOH 1e-3 600 1 dw -1e-10\n";
  }
  ASSERT_EQ(c.run(setup + "END\n"), 0) << c.errors();
  Kestrim& e = c.e;
  TransportSettings& t = e.transport;
  t.cells = 4;
  t.multi_d = 1;
  t.porosity_exponent = 1.0;
  t.diffusion_porosity_limit = 0.05;
  t.bc_first = t.bc_last = 3;
  t.transport_cells.assign(6, transport_cell());
  for (transport_cell& cell : t.transport_cells) {
    cell.cell_length = 1.0;
    cell.porosity = 0.3;
  }
  ASSERT_NEAR(e.surface_viscosity_factor(), 1.0, 1e-9) << "25 C";
  for (int j = 1; j <= 4; ++j) {
    cxxMix mix;
    mix.n_user = mix.n_user_end = j;
    mix.fractions = {{j - 1, 0.1}, {j, 0.8}, {j + 1, 0.1}};
    e.transport_work.dispersion_mixes.emplace(j, mix);
  }
  std::map<int, double> hfo, sfx, water;
  for (int j = 0; j <= 5; ++j) {
    hfo[j] = c.sites(j, "Hfo_w");
    sfx[j] = c.sites(j, "Sfx_w");
    water[j] = e.entities.solutions.at(j).mass_water;
  }
  ASSERT_EQ(hfo[3], 0.0);
  const double dt = 1e4, dp = 0.3 * 1e-10;
  auto f = [&](double J) { return dp * J * dt / 1.0 + 0.1; };
  const double f2 = f((water[1] + water[2]) / 2), f3 = f((water[2] + water[3]) / 2),
               f4 = f((water[3] + water[4]) / 2);
  EXPECT_EQ(e.diffuse_surface_mobile(dt), 1);
  const double expected[] = {hfo[1] + f2 * (hfo[2] - hfo[1]),
                             hfo[2] + f2 * (hfo[1] - hfo[2]) - f3 * hfo[2],
                             f3 * hfo[2] + f4 * hfo[4], hfo[4] - f4 * hfo[4]};
  double sum = 0.0;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_NEAR(c.sites(j, "Hfo_w"), expected[j - 1], 1e-12 * expected[j - 1]) << "cell " << j;
    EXPECT_EQ(c.sites(j, "Sfx_w"), sfx[j]) << "cell " << j;
    sum += c.sites(j, "Hfo_w");
  }
  EXPECT_NEAR(sum, hfo[1] + hfo[2] + hfo[4], 1e-12 * sum);
  EXPECT_EQ(c.sites(0, "Hfo_w"), hfo[0]) << "a flux end takes no part";

  for (int j = 0; j <= 5; ++j) hfo[j] = c.sites(j, "Hfo_w");
  t.flow_direction = 1;
  e.transport_work.first_cell = 1;
  e.transport_work.last_cell = 4;
  e.shift_mobile_surfaces();
  double after = 0.0;
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(c.sites(j, "Hfo_w"), hfo[j - 1]) << "cell " << j;
    EXPECT_EQ(c.sites(j, "Sfx_w"), sfx[j]) << "cell " << j;
    after += c.sites(j, "Hfo_w");
  }
  EXPECT_EQ(c.sites(0, "Hfo_w"), hfo[0]);
  EXPECT_EQ(c.sites(5, "Hfo_w"), hfo[4]);
  EXPECT_EQ(c.sites(5, "Sfx_w"), 0.0);
  EXPECT_NEAR(after + hfo[4], sum + hfo[0], 1e-12 * sum);
  e.transport_work = TransportWork();
}

}  // namespace
}  // namespace kestrim::test::surface_transport
