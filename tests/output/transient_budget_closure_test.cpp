// The budgets of a transient salt-and-heat model close: its input read by
// the readers, its steps solved by the element, nodewise and boundary
// routines and the linear solution in the order of the time loop.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "driver/main2d3d.h"
#include "driver/meshan.h"
#include "input/incidence.h"
#include "input/initial_conditions.h"
#include "fem/elements.h"
#include "fem/linear_solution.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"
#include "input/input_fixture.h"
#include "output/output.h"

namespace {

// 3 x 2 x 2 nodes 10 m, 5 m and 2 m apart: two hexahedra under gravity
// between specified pressures at x = 0 and x = 20 that let in fluid of
// their own salinity and temperature, a fluid source with its inflow values
// at node 5, a time-varying solute source, a specified salinity and a
// specified temperature at node 2, linear sorption of the salt, zero- and
// first-order production.  Salt and temperature both change the density.
const char* const kInput = R"(# salt and heat
Transient budget closure
Salt and energy
'TERVA SOLUTE ENERGY'
'3D REGULAR' 3 2 2
12 2 8 1 1 1 0 2
1 'Salt' 1 1
2 'ENERGY' 1 0
0
'SATURATED' 'TRANSIENT' 'TRANSIENT' 'COLD' 0
0.0 1.0E-6 1.0 1.0
3 3600.0 1.0E9 2 1.5 86400.0 1 1
2 1.0E-3 1.0E-4 1.0E-2
DIRECT
1 DIRECT
2 DIRECT
0
1 N N N Y Y
1 N X Y Z P U -
1 E -
4.47e-10 4182.0 1.0e-9 1000.0 0.0 700.0 1.0e-3
1 1.0e-9 0.0 700.0 0.0
2 0.6 20.0 -0.375 0.0
0
1.0e-8 840.0 2.5 2650.0
1 LINEAR 1.0e-4 0.0
0
1 1.0e-6 0.0 -1.0e-7 0.0
2 1.0e-3 1.0e-4 0.0 0.0
0
0.0 0.0 -9.81
NODE 1.0 1.0 1.0 1.0
1 1 0.0 0.0 0.0 0.3
2 1 10.0 0.0 0.0 0.3
3 1 20.0 0.0 0.0 0.3
4 1 0.0 5.0 0.0 0.3
5 1 10.0 5.0 0.0 0.3
6 1 20.0 5.0 0.0 0.3
7 1 0.0 0.0 2.0 0.3
8 1 10.0 0.0 2.0 0.3
9 1 20.0 0.0 2.0 0.3
10 1 0.0 5.0 2.0 0.3
11 1 10.0 5.0 2.0 0.3
12 1 20.0 5.0 2.0 0.3
0
0
ELEMENT 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1.0e-11 1.0e-11 1.0e-11 0 0 0 1.0 1.0 1.0 0.1 0.1 0.1
2 1 1.0e-11 1.0e-11 1.0e-11 0 0 0 1.0 1.0 1.0 0.1 0.1 0.1
0
5 1.0e-4 0.01 25.0
0
1 -8 0.0
0
1 2.0e4 0.0357 10.0
4 2.0e4 0.0357 10.0
7 2.0e4 0.0357 10.0
10 2.0e4 0.0357 10.0
3 0.0 0.0 20.0
6 0.0 0.0 20.0
9 0.0 0.0 20.0
12 0.0 0.0 20.0
0
1 2 0.02
2 2 30.0
0
INCIDENCE
1 1 2 5 4 7 8 11 10
2 2 3 6 5 8 9 12 11
)";

class TransientBudgetClosureTest : public InputTest {
 protected:
  void StartUp() {
    Fresh(kInput);
    WriteFile("model.ics", "0.0\n'UNIFORM'\n0.0\n'UNIFORM' 1\n0.0\n'UNIFORM' 2\n15.0\n");
    ASSERT_EQ(textio::open(32, "model.ics", textio::OpenStatus::Old), 0);
    gFileTables.UnitTable(iICS) = 32;
    OpenFixedNameFiles();
    // New files until published, as the time loop's set-up does.
    textio::publish_all();
    Read([] {
      FixedText<80> title1, title2;
      ReadDataSets1To15(title1, title2);
      ReadSourcesAndSpecifiedValues();
      PrimaryStorage& ps = gPrimaryStorage;
      RDINCI(ps.INCID);
      MESHAN(ps.INCID);
      SetUpSolverStorage();
      RDICS(ps.PVEC, ps.UVEC, ps.POLD, ps.UM1, ps.UM2, ps.CS1, ps.CS2, ps.CS3, ps.SORBL,
            ps.SORBR, ps.RHONOD, ps.SW, ps.DSATDP, ps.PBVAL, ps.PBNODE, gRunParameters.KPBCTV);
    });
    const RunParameters& rp = gRunParameters;
    PBCFACN.allocate(static_cast<std::size_t>(rp.NPBC), rp.PBCFAC);
    cw = rp.CW;
    cs = rp.CS;
  }

  // One step solving pressure and transport, then the budgets.
  void Step() {
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    ++rp.ISTEP;
    if (rp.ISTEP > 1 && rp.ISTEP % rp.NDTCYC == 0) {
      rp.DELT = std::min(rp.DELT * rp.DTFACT, rp.DTMAX);
    }
    rp.TIME += rp.DELT;
    rp.DTPREVU1 = rp.DTPREVU;
    rp.DTPREVP = rp.DTPREVU = rp.DELT;
    p.POLD = p.PVEC;
    p.UM2 = p.UM1;
    p.UM1 = p.UVEC;
    for (rp.ITPIC = 1; rp.ITPIC <= rp.ITRMAX; ++rp.ITPIC) Iteration();
    rp.ITPIC = rp.ITRMAX;
    rp.CW = cw;
    rp.CS = cs;
    MASBAL(BudgetInput{.ML = 0, .KTVSUM = rp.KTVSUM, .CW = gRunParameters.CW, .PBCFACN = PBCFACN,
                       .density = p.RHOEOS});
  }

  // One outer iteration: the pressure with the salt, then the temperature.
  void Iteration() {
    RunParameters& rp = gRunParameters;
    PrimaryStorage& p = gPrimaryStorage;
    InitialStorage& ini = gInitialStorage;
    SolverStorage& s = gSolverStorage;
    p.PSNAP = p.PVEC;
    p.PITR = p.PVEC;
    p.UITR = p.UVEC;
    if (rp.ITPIC < 2) p.RHOPRV = p.RHONOD;
    for (int j = 1; j <= rp.NPBC; ++j) {
      p.PBFLOW(j) = (p.PBCNodes(j).PBC - p.PITR(std::abs(p.PBCNodes(j).node))) * PBCFACN(j);
    }
    s.GMATP.fill(0.0);
    p.PVEC.fill(0.0);
    p.VOLNOD.fill(0.0);
    // The states of the iterate serve every pass; the pressure is solved in
    // the first, and its flow carries every species.
    PointStates states;
    GaussPointStates(states, true);
    for (int k = 1; k <= rp.NSPEC; ++k) {
      const int ml = k == 1 ? 0 : 2;
      ini.ML(k) = ml;
      rp.KSPEC = k;
      rp.CW = k == rp.KENRGY ? cw : 1.0;
      rp.CS = k == rp.KENRGY ? cs : 0.0;
      if (ml == 0) {
        ELEMN3(1, states);
        NODTRM(1, nullptr);
        APLYBC(1, PBCFACN);
        ASSERT_TRUE(SOLDSP(0, 1, rp.KSOLP, s.GMATP, p.PVEC, p.PITR, s.RHSVEC, rp.NN,
                           rp.NBHLF - 1, rp.NELT));
        for (int j = 1; j <= rp.NPBC; ++j) {
          p.PBFLOW(j) = (p.PBCNodes(j).PBC - p.PVEC(std::abs(p.PBCNodes(j).node))) * PBCFACN(j);
        }
      }
      for (int i = 1; i <= rp.NN; ++i) p.UVEC(i, k) = 0.0;
      s.GMATU.fill(0.0);
      if (!(ini.ADSMOD(k) == "NONE")) SORBCF();
      if (ml == 0) {
        ELEMN3(2, states, FlowFill{flow, p.PVEC});
      } else {
        ELEMN3(2, states, flow);
      }
      NODTRM(2, nullptr);
      APLYBC(2, PBCFACN);
      for (int i = 1; i <= rp.NN; ++i) p.UVSOL(i) = p.UVEC(i, k);
      ASSERT_TRUE(SOLDSP(0, 2, ini.KSOLU(k), s.GMATU, p.UVSOL, p.UVITR, s.RHSVEC, rp.NN,
                         rp.NBHLF - 1, rp.NELT));
      for (int i = 1; i <= rp.NN; ++i) p.UVEC(i, k) = p.UVSOL(i);
    }
  }

  arrays::Array1<double> PBCFACN;
  FlowField flow;  // of the last pressure solved
  double cw = 0.0, cs = 0.0;
};

// The records of a fixed-name file.
std::vector<std::string> Records(int unit, const std::string& name) {
  textio::flush(unit);
  std::ifstream in(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of a budget line: the E15.7 field after 11 blanks.
double BudgetValue(const std::string& line) { return std::stod(line.substr(11, 15)); }

TEST_F(TransientBudgetClosureTest, FluidSaltAndEnergyBudgetsClose) {
  StartUp();
  CaptureConsole([&] {
    for (int n = 0; n < 3; ++n) Step();
  });

  // Fluid: ERR, in percent, of every step.
  const std::vector<std::string> fluid = Records(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT");
  ASSERT_EQ(fluid.size(), 3u);
  for (const std::string& record : fluid) {
    EXPECT_LT(std::fabs(std::stod(record.substr(6 + 10 * 15, 15))), 1.0e-6) << record;
  }

  // Salt: the storage and the source totals of every step.
  const std::vector<std::string> salt = Records(kTotalSoluteMassUnit, "TOTAL_SOLUTE_MASS.DAT");
  ASSERT_EQ(salt.size(), 3u);
  for (const std::string& record : salt) {
    const double storage = std::stod(record.substr(6, 15));
    const double sources = std::stod(record.substr(21, 15));
    EXPECT_NEAR(storage, sources, 1.0e-4 * std::fabs(sources)) << record;
  }

  // Energy: the three storage lines of each block against the six source
  // lines, which move several times the net rate through the boundaries.
  const std::vector<std::string> lst = ListingLines();
  int blocks = 0;
  for (std::size_t j = 0; j < lst.size(); ++j) {
    if (lst[j].find("E N E R G Y   B U D G E T") == std::string::npos) continue;
    ++blocks;
    ASSERT_LT(j + 13, lst.size());
    double storage = 0.0, sources = 0.0, scale = 0.0;
    for (std::size_t l = j + 3; l <= j + 5; ++l) storage += BudgetValue(lst[l]);
    for (std::size_t l = j + 7; l <= j + 12; ++l) {
      sources += BudgetValue(lst[l]);
      scale += std::fabs(BudgetValue(lst[l]));
    }
    EXPECT_NEAR(storage, sources, 2.0e-3 * scale) << lst[j];
  }
  EXPECT_EQ(blocks, 3);
}

}  // namespace
