// The coupling with the real reaction module, on the project's database.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reactmod/api/RM_interface.h"
#include "timeloop/coupling.h"
#include "timeloop_fixture.h"

namespace {

// Every script gives each cell kinetics 1: an inert reactant that never
// reacts.
const char* const kInertKinetics =
    "RATES\nInert\n  -start\n  10 SAVE 0\n  -end\n"
    "KINETICS 1\nInert\n  -formula NaCl 0\n  -m 0\nEND\n";

class CoupledModuleTest : public TimeLoopTest {
 protected:
  // A model of nn nodes at rest, saturated, at zero pressure, with the
  // species named; "kestrim.dat" and "advect.kri" in the working directory.
  void Model(int nn, const std::vector<std::string>& species, const std::string& script) {
    SmallModel(nn, static_cast<int>(species.size()), 0);
    for (std::size_t k = 0; k < species.size(); ++k) gInitialStorage.SPCNAM(k + 1) = species[k];
    PrimaryStorage& ps = gPrimaryStorage;
    for (int i = 1; i <= nn; ++i) {
      ps.PVEC(i) = 0.0;
      ps.SW(i) = 1.0;
      ps.RHONOD(i) = 1000.0;
      ps.RHOEOS(i) = 1000.0;
    }
    const char* data = std::getenv("TERVA_TEST_DATA");
    if (data == nullptr) data = TERVA_TEST_SOURCE_DIR;
    std::filesystem::copy_file(std::filesystem::path(data) / ".." / "data" / "kestrim.dat",
                               "kestrim.dat");
    WriteFile("advect.kri", script + kInertKinetics);
  }

  // Runs the set-up, which must return.
  void SetUpModule() {
    int status = 0;
    const std::string console = CaptureConsole([&] { coupling.SetUp(); }, status);
    ASSERT_EQ(status, -1) << console << Listing();
  }

  RmReactionModule module;
  ModuleCoupling coupling{module};
};

// The density of pure water at 20 C is 998.21 kg/m3 (Kell 1975; IAPWS-95
// gives 998.207).
TEST_F(CoupledModuleTest, PureWaterGivesTheDensityOfWaterAt20C) {
  Model(4, {"H2O", "H", "O", "Charge"}, "SOLUTION 1\n  temp 20\nEND\n");
  SetUpModule();
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(gPrimaryStorage.RHONOD(i), 998.2, 0.05) << i;
  EXPECT_EQ(coupling.ComponentNames().size(), 4u);
  EXPECT_NEAR(coupling.ComponentGfw()[0], 18.015, 1e-3);
}

// What a part of each element carried past a cell brings: the charge,
// hydrogen and oxygen of the element's primary master species in the
// database's SOLUTION_MASTER_SPECIES (CO3-2, Ca+2, Cl-, Na+, SO4-2), none
// for the fixed components.
TEST_F(CoupledModuleTest, ComponentCarriersAreThePrimaryMasterSpecies) {
  Model(2, {"H2O", "H", "O", "Charge", "C", "Ca", "Cl", "Na", "S"},
        "SOLUTION 1\n  pH 7 charge\n  C 1\n  Ca 1\n  Cl 1\n  Na 1\n  S(6) 1\nEND\n");
  SetUpModule();
  std::vector<double> carriers(27);
  ASSERT_EQ(RM_GetComponentCarriers(coupling.ModuleId(), RmVector<double>(carriers.data(), 27)), 0);
  const std::vector<double> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // H2O H O Charge
                                        -2, 0, 3,                            // C: CO3-2
                                        2, 0, 0,                             // Ca: Ca+2
                                        -1, 0, 0,                            // Cl: Cl-
                                        1, 0, 0,                             // Na: Na+
                                        -2, 0, 4};                           // S: SO4-2
  EXPECT_EQ(carriers, expected);
}

// Solution 1 equilibrated with calcite at log pCO2 -3.5 (at the script's
// 25 C) and saved: every cell holds that water closed at 20 C.  Independent
// answer (data/calcite_co2.py, the database's constants): at 25 C pH 8.279,
// Ca 0.4933 mmol/kgw; closed at 20 C pH 8.335 with the same totals.  Cell 1
// reacting with the script's EQUILIBRIUM_PHASES 1 as well would hold 0.534
// mmol/kgw of Ca at pH 8.284 (open to the gas at 20 C).
TEST_F(CoupledModuleTest, CalciteWaterIsTheSameAtEveryNode) {
  Model(6, {"H2O", "H", "O", "Charge", "C", "Ca"},
        "SOLUTION 1\nEQUILIBRIUM_PHASES 1\n  Calcite 0 10\n  CO2(g) -3.5 10\n"
        "SAVE solution 1\nEND\nSELECTED_OUTPUT 1\n  -reset false\n  -pH true\nEND\n");
  SetUpModule();
  const int id = coupling.ModuleId();
  PrimaryStorage& ps = gPrimaryStorage;
  // The model's initial concentrations are the module's (an initial-
  // conditions file would give the same mass fractions).
  ASSERT_EQ(RM_GetConcentrations(id, RmMatrix<double>(ps.UVEC.data(), 6, 6)), 0);
  for (double t : {3600.0, 7200.0}) {
    gRunParameters.TIME = t;
    coupling.Exchange(3600.0);
  }

  ASSERT_EQ(RM_AssignTimeStep(id, 0.0), 0);
  ASSERT_EQ(RM_EnableSelectedOutput(id, 1), 0);
  ASSERT_EQ(RM_RunCells(id), 0);
  ASSERT_EQ(RM_SetCurrentSelectedOutputUserNumber(id, 1), 0);
  const int columns = RM_GetSelectedOutputColumnCount(id);
  ASSERT_EQ(columns, 1);
  std::vector<double> pH(6);
  ASSERT_EQ(RM_GetSelectedOutput(id, RmMatrix<double>(pH.data(), 6, 1)), 0);
  for (int i = 1; i <= 6; ++i) {
    const double ca = ps.UVEC(i, 6) / ps.UVEC(i, 1) / 40.078e-3;  // mol per kg of water
    EXPECT_NEAR(ca * 1e3, 0.4933, 0.002) << "node " << i;
    EXPECT_NEAR(pH[static_cast<std::size_t>(i - 1)], 8.335, 0.01) << "node " << i;
  }
  EXPECT_EQ(coupling.RMTIME(), 7200.0);
}

}  // namespace
