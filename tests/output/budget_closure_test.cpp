// The fluid budget of a model solved by the simulator's own element
// integration, nodewise terms, boundary terms and linear solution closes.
#include <cmath>
#include <string>
#include <vector>

#include "fem/elements.h"
#include "fem/fem_mesh.h"
#include "fem/linear_solution.h"
#include "fem/mesh_setup.h"
#include "fem/nodal_terms.h"
#include "output/output_fixture.h"

namespace {


// Steady flow through a 4 x 1 x 1 block of hexahedra (regular, 5 x 2 x 2
// nodes) between a specified pressure of 1e4 on the face x = 0 and 0 on the
// face x = 1, with a fluid source inside, solved directly and iteratively.
class BudgetClosureTest : public OutputTest {
 protected:
  void SolveAndCheck(femtest::Storage storage, double pbcfac, double maxErr);
};

TEST_F(BudgetClosureTest, SteadyFluidBudgetCloses) {
  // The iterative solution stops at a residual of 1e-10 of the right-hand
  // side, which the penalty terms make about 1e3 times the throughflow: its
  // budget closes to about 1e-7 of the throughflow (ERR is in percent).
  // The boundary flows are those the time loop takes from the flow terms
  // of the pressure solved, which keep their digits also under a factor
  // 1e18 times the conductance, where PBCFAC (PBC - P) is round-off.
  const struct {
    femtest::Storage storage;
    double pbcfac, maxErr;
  } cases[] = {{femtest::Storage::Band, 1.0e-3, 1.0e-9},
               {femtest::Storage::Column, 1.0e-3, 1.0e-4},
               {femtest::Storage::Band, 1.0e15, 1.0e-9}};
  for (const auto& c : cases) {
    StartClean();
    SolveAndCheck(c.storage, c.pbcfac, c.maxErr);
  }
}

void BudgetClosureTest::SolveAndCheck(femtest::Storage storage, double pbcfac, double maxErr) {
  SCOPED_TRACE(std::string(femtest::StorageName(storage)) + " " + std::to_string(pbcfac));
  const int nx = 5, ny = 2, nz = 2;
  RunParameters& rp = gRunParameters;
  rp.NPBC = 2 * ny * nz;
  femtest::SetUpRegularMesh(nx, ny, nz);
  PrimaryStorage& p = gPrimaryStorage;
  for (int n = 1; n <= rp.NN; ++n) {
    const int i = (n - 1) % nx, j = ((n - 1) / nx) % ny, k = (n - 1) / (nx * ny);
    p.X(n) = i / double(nx - 1);
    p.Y(n) = j;
    p.Z(n) = k;
  }
  meshsetup::FillCommon(1);
  gTervaZoneModule.ProdSorpZone.allocate(rp.NN);
  for (ProdSorpRecord& r : gTervaZoneModule.ProdSorpZone) {
    for (auto* a : {&r.PRODF0, &r.PRODS0, &r.PRODF1, &r.PRODS1, &r.CHI1, &r.CHI2}) a->allocate(1);
  }
  gInitialStorage.ADSMOD(1) = "NONE";
  rp.KSTFLO = 2;  // the steady pressure is being solved
  rp.KSTTRA = 0;
  rp.ISTEP = 0;
  rp.DTPREVP = rp.DTPREVU = rp.DTPREVU1 = 1.0;
  femtest::SetUpStorage(storage, 1, 2, 1.0e-10);

  arrays::Array1<double> PBCFACN(static_cast<std::size_t>(rp.NPBC), pbcfac);
  int record = 0;
  for (int n = 1; n <= rp.NN; ++n) {
    const int i = (n - 1) % nx;
    if (i != 0 && i != nx - 1) continue;
    ++record;
    p.PBCNodes(record).node = n;
    p.PBCNodes(record).PBC = i == 0 ? 1.0e4 : 0.0;
  }
  rp.NSOP = 2;
  p.QSNODE(1) = 8;
  p.QNODE(8) = 1.0e-9;
  p.RHOEOS.fill(1000.0);
  p.SW.fill(1.0);

  SolverStorage& s = gSolverStorage;
  s.GMATP.fill(0.0);
  p.PVEC.fill(0.0);
  p.VOLNOD.fill(0.0);
  bool solved = false;
  PointStates states;
  const std::string console = CaptureConsole([&] {
    GaussPointStates(states, true);
    ELEMN3(1, states);
    NODTRM(1, nullptr);
    APLYBC(1, PBCFACN);
    solved = SOLDSP(0, 1, rp.KSOLP, s.GMATP, p.PVEC, p.PITR, s.RHSVEC, rp.NN, rp.NBHLF - 1,
                    rp.NELT);
  });
  ASSERT_TRUE(solved) << console;
  p.POLD = p.PVEC;
  // The water entering at the specified pressures, as the time loop takes
  // it; at a factor of the conductance's order PBCFAC (PBC - P) agrees.
  double through = 0.0;
  for (int j = 1; j <= rp.NPBC; ++j) {
    p.PBFLOW(j) = SpecifiedPressureFlow(j, p.PVEC, PBCFACN);
    const double penalty = (p.PBCNodes(j).PBC - p.PVEC(p.PBCNodes(j).node)) * pbcfac;
    if (pbcfac < 1.0) {
      EXPECT_NEAR(p.PBFLOW(j), penalty, maxErr * std::fabs(penalty)) << j;
    }
    through += std::fabs(p.PBFLOW(j));
  }
  EXPECT_GT(through, 1.0e-9);
  const arrays::Array1<double> handed = p.PBFLOW;

  OpenFixed(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT");
  OpenFixed(kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT");
  OpenFixed(kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT");
  MASBAL(BudgetInput{.ML = 1, .KTVSUM = 4, .CW = gRunParameters.CW, .PBCFACN = PBCFACN,
                       .density = p.RHOEOS});

  // ISTEP and eleven values: StorP+, StorU+(1), StorU+(2), StorP-, StorU-(1),
  // StorU-(2), TOTAL, in, out, NET, ERR.
  const std::string record1 = Text(kTotalFluidMassUnit, "TOTAL_FLUID_MASS.DAT");
  std::vector<double> v(11);
  int step = -1;
  ASSERT_EQ(textio::read_list_text(record1, step, std::span<double>(v)), 0) << record1;
  EXPECT_EQ(step, 0);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(v[j], 0.0) << j;  // steady: no storage
  EXPECT_GT(v[7], 1.0e-9);                                 // inflow at x = 0 and the source
  EXPECT_LT(v[8], 0.0);                                    // outflow at x = 1
  EXPECT_LT(std::abs(v[10]), maxErr);                      // ERR, in percent: NET vanishes
  // The boundary flows stayed as handed.
  for (int j = 1; j <= rp.NBCNOD; ++j) EXPECT_EQ(p.PBFLOW(j), handed(j));
  EXPECT_EQ(FileLines(kNodewiseFluidMassUnit, "NODEWISE_FLUID_MSSS.DAT").size(),
            static_cast<std::size_t>(rp.NPBC));
  // Rows of the regular mesh start at nodes 1, 6, 11 and 16.
  EXPECT_EQ(FileLines(kBoundaryWaterFluxUnit, "BOUNDARY_WATER_FLUX.DAT").size(), 4u);
}

}  // namespace
