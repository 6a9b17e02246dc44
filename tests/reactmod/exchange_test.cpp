// Concentrations, units and per-cell state between the grid arrays and the
// cells' solutions; initial conditions copied into the cells. Expected values
// are worked by hand from the unit definitions and the database's element
// weights (H 1.008, O 15.999, Na 22.990, Cl 35.45; water 18.015).

#include <cmath>

#include "reactmod_test_support.h"

namespace kestrim::test {
namespace {

constexpr double w_h = 1.008, w_o = 15.999, w_na = 22.990, w_cl = 35.45;
constexpr double w_water = 2 * w_h + w_o;

// A module over ngrid grid cells whose component list is found from a
// definition with Na and Cl in the initial-conditions instance, and whose
// cells each hold a solution in their worker.
struct Exchange : Module {
  Exchange(int ngrid, int nthreads, bool h2o = true) : Module(ngrid, nthreads) {
    load_test_database();
    rm->SetComponentH2O(h2o);
    put_solution(worker(rm->GetThreadCount()), water_with({{"Na", 1e-3}, {"Cl", 1e-3}}, 1));
    rm->FindComponents();  // the probe needs the equilibrium solver; the list does not
    for (int c = 0; c < rm->GetChemistryCellCount(); ++c)
      put_solution(worker(owner(c)), water_with({{"Na", 1e-3}, {"Cl", 1e-3}}, c));
  }
  cxxSolution& solution(int c) { return *worker(owner(c)).FindSolution(c); }
};

bool near(double a, double b, double tolerance = 1e-12) {
  return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

TEST(KestrimRMExchange, WithoutComponentsNothingIsExchanged) {
  Module m(2, 1);
  put_solution(m.worker(0), water_with({{"Cl", 1e-3}}, 0));
  EXPECT_EQ(m.rm->SetConcentrations({}), 0);
  std::vector<double> back{1.0};
  EXPECT_EQ(m.rm->GetConcentrations(back), 0);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(m.worker(0).FindSolution(0)->element_total("Cl"), 1e-3);
}

TEST(KestrimRMExchange, ComponentsAndWeights) {
  Exchange m(2, 1);
  EXPECT_EQ(m.rm->GetComponents(), (std::vector<std::string>{"H2O", "H", "O", "Charge", "Cl", "Na"}));
  const std::vector<double> expected = {w_water, w_h, w_o, 1.0, w_cl, w_na};
  ASSERT_EQ(m.rm->GetGfw().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_TRUE(near(m.rm->GetGfw()[k], expected[k], 1e-9)) << k;
  Exchange without(2, 1, false);
  EXPECT_EQ(without.rm->GetComponents(), (std::vector<std::string>{"H", "O", "Charge", "Cl", "Na"}));
}

TEST(KestrimRMExchange, SetConcentrationsGivesMolesOfTheCellsWater) {
  // Grid cell 0: porosity 0.25, RV 2 L, saturation 0.5: 0.25 L of water.
  // Code 1 (mg/L): 110 mg/L of water -> 110e-3 / 18.015 mol/L; Cl 35.45 mg/L
  // -> 1e-3 mol/L; a negative Na arrives as 0; charge and H pass as given.
  Exchange m(2, 1);
  m.rm->SetPorosity({0.25, 0.1});
  m.rm->SetRepresentativeVolume({2.0, 1.0});
  m.rm->SetSaturation({0.5, 1.0});
  const int ngrid = 2;
  std::vector<double> c(6 * ngrid, 0.0);
  auto at = [&](int g, int k) -> double& { return c[static_cast<std::size_t>(g + k * ngrid)]; };
  at(0, 0) = 110.0;
  at(0, 1) = -0.5;
  at(0, 2) = 16.0;
  at(0, 3) = 2.0;
  at(0, 4) = 35.45;
  at(0, 5) = -1.0;
  ASSERT_EQ(m.rm->SetConcentrations(c), 0);
  const double litres = 0.25, nw = 110e-3 / w_water;
  const cxxSolution& s = m.solution(0);
  EXPECT_TRUE(near(s.total_h, (-0.5e-3 / w_h + 2 * nw) * litres));
  EXPECT_TRUE(near(s.total_o, (16e-3 / w_o + nw) * litres));
  EXPECT_TRUE(near(s.cb, 2e-3 * litres));
  EXPECT_TRUE(near(s.mass_water, s.total_o / 55.5));
  EXPECT_TRUE(near(s.element_total("Cl"), 1e-3 * litres));
  EXPECT_EQ(s.element_total("Na"), 0.0);
}

TEST(KestrimRMExchange, ElementsAndChargeComeBackInEveryUnit) {
  // With the module's own water volume (RV 1, porosity 0.25, saturation 1:
  // 0.25 L) and density 1.2, values sent in any unit come back unchanged.
  for (bool h2o : {true, false})
    for (int code : {1, 2, 3}) {
      Exchange m(3, 2, h2o);
      m.rm->SetUnitsSolution(code);
      m.rm->SetPorosity({0.25, 0.25, 0.25});
      m.rm->SetDensity({1.2, 1.2, 1.2});
      m.rm->EnableDensityVolume(false);
      const std::size_t ncomps = m.rm->GetComponents().size(), head = h2o ? 4 : 3;
      std::vector<double> c(ncomps * 3);
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = 0.5 + 0.01 * static_cast<double>(i);
      ASSERT_EQ(m.rm->SetConcentrations(c), 0);
      std::vector<double> back;
      ASSERT_EQ(m.rm->GetConcentrations(back), 0);
      ASSERT_EQ(back.size(), c.size());
      for (std::size_t k = head - 1; k < ncomps; ++k)
        for (std::size_t g = 0; g < 3; ++g)
          EXPECT_TRUE(near(back[g + 3 * k], c[g + 3 * k])) << h2o << code << k << g;
    }
}

TEST(KestrimRMExchange, WaterHydrogenAndOxygenInMolesPerLitre) {
  // Code 2 with water: totals H = (H + 2 w) V, O = (O + w) V; the water read
  // back is the oxygen's water, mw = O / 55.5 kg, nw = mw 1000 / 18.015.
  Exchange m(1, 1);
  m.rm->SetUnitsSolution(2);
  m.rm->SetPorosity({0.5});
  m.rm->EnableDensityVolume(false);
  const double water = 55.0, h = 0.01, o = 0.02;
  ASSERT_EQ(m.rm->SetConcentrations({water, h, o, 0.0, 0.0, 0.0}), 0);
  std::vector<double> back;
  ASSERT_EQ(m.rm->GetConcentrations(back), 0);
  const double v = 0.5, th = (h + 2 * water) * v, to = (o + water) * v;
  const double mw = to / 55.5, nw = mw * 1000 / w_water;
  EXPECT_TRUE(near(back[0], nw / v));
  EXPECT_TRUE(near(back[1], (th - 2 * nw) / v));
  EXPECT_TRUE(near(back[2], (to - nw) / v));
}

TEST(KestrimRMExchange, SharedAndInactiveGridCells) {
  Exchange m(4, 1);
  ASSERT_EQ(m.rm->CreateMapping({0, 0, 1, -1}), 0);
  m.rm->EnableDensityVolume(false);
  m.rm->SetUnitsSolution(2);
  std::vector<double> c(6 * 4, 7.0);
  for (int k = 0; k < 6; ++k) c[static_cast<std::size_t>(1 + 4 * k)] = 99.0;  // not representative
  ASSERT_EQ(m.rm->SetConcentrations(c), 0);
  std::vector<double> back;
  ASSERT_EQ(m.rm->GetConcentrations(back), 0);
  for (int k = 3; k < 6; ++k) {
    EXPECT_TRUE(near(back[static_cast<std::size_t>(0 + 4 * k)], 7.0)) << k;
    EXPECT_EQ(back[static_cast<std::size_t>(1 + 4 * k)], back[static_cast<std::size_t>(4 * k)]);
    EXPECT_EQ(back[static_cast<std::size_t>(3 + 4 * k)], 1.0000000150474662e30);
  }
}

TEST(KestrimRMExchange, CellsWithoutSolutionOrWaterFailNamingTheCell) {
  Exchange m(3, 1);
  m.worker(0).engine().entities.solutions.erase(1);
  m.solution(2).soln_vol = 0.0;
  std::vector<double> back;
  EXPECT_EQ(m.rm->GetConcentrations(back), -7);
  EXPECT_NE(m.rm->GetErrorString().find("chemistry cell 1"), std::string::npos) << m.rm->GetErrorString();
  EXPECT_NE(m.rm->GetErrorString().find("Chemistry cell 2 has no water"), std::string::npos);
  EXPECT_EQ(back[1], KestrimRM::fill_value);
  EXPECT_EQ(back[2], KestrimRM::fill_value);
  EXPECT_NE(back[0], KestrimRM::fill_value);
}

TEST(KestrimRMExchange, PerCellVectorsAreChecked) {
  Exchange m(3, 1);
  EXPECT_EQ(m.rm->SetDensity({1.0, 1.0}), -7);
  EXPECT_NE(m.rm->GetErrorString().find("ERROR: Wrong number of elements in vector argument for SetDensity\n"),
            std::string::npos);
  EXPECT_EQ(m.rm->SetDensity({1.0, 1.0, 1.0, 1.0}), 0);
  EXPECT_EQ(m.rm->SetPorosity({0.1, 0.1}), -7);
  EXPECT_EQ(m.rm->SetPrintChemistryMask({1}), -3);
  for (double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_EQ(m.rm->SetDensity({1.0, bad, 1.0}), -3) << bad;
    EXPECT_EQ(m.rm->SetPressure({1.0, 1.0, bad}), -3) << bad;
  }
  EXPECT_EQ(m.rm->SetSaturation({1.0, std::nan(""), 1.0}), -3);
  EXPECT_EQ(m.rm->GetSaturationSet(), (std::vector<double>{1.0, 1.0, 1.0}));
}

TEST(KestrimRMExchange, DensitySaturationAndVolumeFromTheSolutions) {
  Exchange m(2, 2);
  m.rm->SetPorosity({0.25, 0.0});
  m.solution(0).soln_vol = 0.26;
  m.solution(0).density = 1.02;
  std::vector<double> out;
  EXPECT_EQ(m.rm->GetDensity(out), 0);
  EXPECT_EQ(out[0], 1.02);
  // Cell 1 has no pore volume: its saturation cannot be formed.
  EXPECT_EQ(m.rm->GetSaturation(out), -7);
  EXPECT_TRUE(out.empty());
  m.rm->SetPorosity({0.25, 0.5});
  EXPECT_EQ(m.rm->GetSaturation(out), 0);
  EXPECT_TRUE(near(out[0], 1.04));
  EXPECT_EQ(m.rm->GetSolutionVolume()[0], 0.26);
  m.worker(1).engine().entities.solutions.erase(1);
  EXPECT_EQ(m.rm->GetDensity(out), -7);
  EXPECT_NE(m.rm->GetErrorString().find("Solution not found for solution volume."), std::string::npos);
}

TEST(KestrimRMExchange, TemperaturePressureAndGasPhases) {
  Exchange m(3, 2);
  cxxGasPhase fixed_p(nullptr), fixed_v(nullptr);
  fixed_v.type = cxxGasPhase::fixed_volume;
  m.worker(m.owner(0)).engine().entities.gas_phases.emplace(0, fixed_p);
  m.worker(m.owner(1)).engine().entities.gas_phases.emplace(1, fixed_v);
  ASSERT_EQ(m.rm->SetTemperature({30.0, 40.0, 50.0}), 0);
  ASSERT_EQ(m.rm->SetPressure({2.0, 3.0, 4.0}), 0);
  EXPECT_EQ(m.solution(2).tc, 50.0);
  EXPECT_EQ(m.solution(1).pressure, 3.0);
  EXPECT_EQ(m.worker(m.owner(0)).FindGasPhase(0)->total_p, 2.0);
  EXPECT_EQ(m.worker(m.owner(1)).FindGasPhase(1)->total_p, 1.0);
  ASSERT_EQ(m.rm->SetGasPhaseVolume({-1.0, 5.0, 0.0}), 0);
  const cxxGasPhase* made = m.worker(m.owner(2)).FindGasPhase(2);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->volume, 0.0);
  EXPECT_EQ(made->type, cxxGasPhase::fixed_volume);
  EXPECT_TRUE(made->gas_comps.empty());
  EXPECT_EQ(m.worker(m.owner(0)).FindGasPhase(0)->type, cxxGasPhase::fixed_pressure);
  m.worker(m.owner(2)).engine().entities.gas_phases.erase(2);
  std::vector<double> volumes;
  ASSERT_EQ(m.rm->GetGasPhaseVolume(volumes), 0);
  EXPECT_EQ(volumes, (std::vector<double>{1.0, 5.0, -1.0}));
}

TEST(KestrimRMExchange, UtilitySolutionsFromConcentrations) {
  Exchange m(2, 1);
  m.rm->SetUnitsSolution(2);
  // Row 0 carries water; row 1 has no hydrogen and stays a default solution.
  IKestrimNorvo* utility =
      m.rm->Concentrations2Utility({55.0, 0.0, 0.01, 0.0, 0.02, 0.0, 0.0, 0.0, 0.003, 0.0, 0.0, 0.0},
                                   {15.0, 20.0}, {2.0, 3.0});
  ASSERT_EQ(utility, m.rm->GetWorker(2));
  const auto& solutions = utility->engine().entities.solutions;
  ASSERT_TRUE(solutions.contains(1) && solutions.contains(2));
  EXPECT_TRUE(near(solutions.at(1).total_h, 0.01 + 110.0));
  EXPECT_TRUE(near(solutions.at(1).total_o, 0.02 + 55.0));
  EXPECT_TRUE(near(solutions.at(1).element_total("Cl"), 0.003));
  EXPECT_EQ(solutions.at(2).total_h, cxxSolution(nullptr).total_h);
  EXPECT_EQ(solutions.at(2).tc, 20.0);
  EXPECT_EQ(solutions.at(2).pressure, 3.0);
}

TEST(KestrimRMInitial, CellsReceiveScaledMixturesInTheirOwnWorker) {
  // Definitions: solution 1 (1 L, Cl 1e-3), solution 2 (2 L, Cl 4e-3),
  // equilibrium phases 1 with 10 mol of calcite. Cells: RV 2 L, porosity
  // 0.25, saturation 1 -> 0.5 L of water; phases in units per litre of pore
  // volume -> factor 0.5.
  Module m(3, 2);
  m.load_test_database();
  IKestrimNorvo& initial = m.worker(2);
  put_solution(initial, water_with({{"Cl", 1e-3}}, 1));
  cxxSolution second = water_with({{"Cl", 4e-3}}, 2);
  second.soln_vol = 2.0;
  second.mass_water = 2.0;
  put_solution(initial, second);
  initial.engine().entities.pp_assemblages.emplace(1, assemblage_of(10.0, 1));
  m.rm->SetRepresentativeVolume({2.0, 2.0, 2.0});
  m.rm->SetPorosity({0.25, 0.25, 0.25});
  m.rm->SetUnitsPPassemblage(1);
  std::vector<int> ic1(21, -1), ic2(21, -1);
  std::vector<double> f1(21, 1.0);
  for (int g = 0; g < 3; ++g) ic1[static_cast<std::size_t>(g)] = 1;
  ic1[3 + 1] = 1;  // equilibrium phases of grid cell 1
  ic2[2] = 2;      // grid cell 2 mixes 0.3 of solution 1 with 0.7 of solution 2
  f1[2] = 0.3;
  ASSERT_EQ(m.rm->InitialKestrim2Module(ic1, ic2, f1), 0) << m.rm->GetErrorString();
  for (int c = 0; c < 3; ++c)
    for (int w = 0; w < 2; ++w)
      EXPECT_EQ(m.worker(w).FindSolution(c) != nullptr, w == m.owner(c)) << c << w;
  const cxxSolution& plain = *m.worker(m.owner(0)).FindSolution(0);
  EXPECT_TRUE(near(plain.mass_water, 0.5));
  EXPECT_TRUE(near(plain.element_total("Cl"), 0.5e-3));
  const cxxSolution& mixed = *m.worker(m.owner(2)).FindSolution(2);
  EXPECT_TRUE(near(mixed.element_total("Cl"), 0.3 * 0.5 * 1e-3 + 0.7 * 0.25 * 4e-3));
  const auto& phases = m.worker(m.owner(1)).engine().entities.pp_assemblages;
  ASSERT_TRUE(phases.contains(1));
  EXPECT_TRUE(near(phases.at(1).pp_assemblage_comps.at("Calcite").moles, 5.0));
}

TEST(KestrimRMInitial, MissingDefinitionsAndBadVolumesAreReported) {
  Module m(6, 1);
  m.load_test_database();
  put_solution(m.worker(1), water_with({{"Cl", 1e-3}}, 1));
  std::vector<int> ic1(42, -1), ic2(42, -1);
  for (int g = 0; g < 6; ++g) ic1[static_cast<std::size_t>(g)] = 1;
  ic1[0] = 7;
  ic2[0] = 7;        // the same missing number twice: one message
  ic1[6 * 6] = 3;    // kinetics 3 of grid cell 0
  // A porosity of 0 is a porosity; a cell of no volume is refused when it
  // is set, the volume before it kept.
  std::vector<double> porosity(6, 0.1);
  porosity[5] = 0.0;
  ASSERT_EQ(m.rm->SetPorosity(porosity), 0);
  std::vector<double> volume(6, 1.0);
  volume[4] = 0.0;
  EXPECT_EQ(m.rm->SetRepresentativeVolume(volume), -3);
  EXPECT_EQ(m.rm->InitialKestrim2Module(ic1, ic2, {}), -7);
  const std::string errors = m.rm->GetErrorString();
  EXPECT_NE(errors.find("Initial condition KINETICS 3 not found.\nInitial condition SOLUTION 7 not found.\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("SOLUTION 7 not found.\nInitial condition SOLUTION 7"), std::string::npos);  // one message
  EXPECT_NE(errors.find("Nonpositive porosity in cell 5: porosity, 0.\n"), std::string::npos);
  EXPECT_EQ(errors.find("Nonpositive representative volume"), std::string::npos);
  EXPECT_NE(errors.find("Negative initial volumes may be due to initial head distribution."),
            std::string::npos);
  EXPECT_NE(errors.find("ERROR: InitialKestrim2Module: Failure in KestrimRM\n"), std::string::npos);
  EXPECT_EQ(m.rm->InitialKestrim2Module({1, 2}), -7);
  EXPECT_NE(m.rm->GetErrorString().find("initial_conditions1 vector is the wrong size"), std::string::npos);
}

}  // namespace
}  // namespace kestrim::test
