// Observation times worked out at start-up, the sea level of a step and the
// seepage-face and sea boundary update.
#include <cmath>

#include "timeloop_fixture.h"

namespace {

using ObservationTimesTest = TimeLoopTest;

TEST_F(ObservationTimesTest, ReplayOfTheStepSchedule) {
  // Steps of 10 s doubled every NDTCYC steps from step 2 on: with NDTCYC 1
  // the steps end at 10, 30, 70, 150, 310, 630, 1270 s.
  const struct {
    double tstart;
    int maxstp, nobcyc, ndtcyc;
    std::vector<double> times;
  } cases[] = {
      {0.0, 7, 3, 1, {10.0, 70.0, 630.0, 1.0e6}},  // steps 1, 3, 6, then TIMMAX
      {0.0, 6, 3, 1, {10.0, 70.0, 630.0}},
      {0.0, 1, 3, 1, {10.0}},
      {0.0, 0, 3, 1, {}},
      {1.0e6, 5, 1, 1, {}},
      {0.0, 4, 0, 1, {10.0, 1.0e6}},            // no observation cycle: first and last
      {0.0, 4, 1, 2, {10.0, 30.0, 50.0, 90.0}},  // the step grows on even steps
      {0.0, 4, 1, 0, {10.0, 20.0, 30.0, 40.0}},  // no multiplier cycle
  };
  for (const auto& c : cases) {
    Fresh("");
    RunParameters& rp = gRunParameters;
    rp.TSTART = c.tstart;
    rp.DELT = 10.0;
    rp.DTFACT = 2.0;
    rp.DTMAX = 1.0e9;
    rp.TIMMAX = 1.0e6;
    rp.MAXSTP = c.maxstp;
    rp.NOBCYC = c.nobcyc;
    rp.NDTCYC = c.ndtcyc;
    rp.NOBS = 3;
    Read([] { EXPECT_TRUE(OBS::AllocateStandardTervaObservations()); });
    const std::vector<double> got(gOBS.ObsTimes.span().begin(), gOBS.ObsTimes.span().end());
    EXPECT_EQ(got, c.times) << c.maxstp << " " << c.nobcyc << " " << c.ndtcyc;
    EXPECT_EQ(gOBS.NTOBS, static_cast<int>(c.times.size()));
    EXPECT_EQ(gRunParameters.NTOBS2, gOBS.NTOBS + 2);
  }
}

TEST_F(ObservationTimesTest, GrowingStepsNamesAndListing) {
  RunParameters& rp = gRunParameters;
  rp.DELT = 10.0;
  rp.DTFACT = 2.0;
  rp.DTMAX = 50.0;
  rp.TIMMAX = 1.0e6;
  rp.MAXSTP = 12;
  rp.NOBCYC = 1;
  rp.NDTCYC = 1;
  rp.NOBS = 3;
  Read([] { OBS::AllocateStandardTervaObservations(); });
  // 10, then doubled from step 2 on up to 50.
  EXPECT_EQ(gOBS.ObsTimes(1), 10.0);
  EXPECT_EQ(gOBS.ObsTimes(2), 30.0);
  EXPECT_EQ(gOBS.ObsTimes(4), 120.0);
  EXPECT_EQ(gOBS.ObsTimes(12), 520.0);
  EXPECT_EQ(gOBS.OBSNAM(3), "Observation 3");
  const auto lines = ListingLines();
  const std::size_t at =
      ExpectBlock(lines, {"", "", "Simulation data will be output at 2 locations at the following times"});
  ASSERT_LT(at + 1, lines.size());
  EXPECT_EQ(lines[at], "          10.00           30.00           70.00          120.00          "
                       "170.00          220.00          270.00          320.00          370.00     "
                       "     420.00");
  EXPECT_EQ(lines[at + 1], "         470.00          520.00");
  const MemoryRecord& obs = gTotalStorage.Memory(TotalStorage::MemoryIndex("OBS"));
  EXPECT_EQ(obs.RealVectors, 12 * 8);
  EXPECT_EQ(obs.Characters, 3 * 128);
}

// ---------------------------------------------------------------- sea level ---

using SeaLevelTest = TimeLoopTest;

TEST_F(SeaLevelTest, TidalConstituents) {
  RunParameters& rp = gRunParameters;
  rp.TIDE(5) = 10.0;
  rp.TIME = 3600.0;
  // No constituent, and a constituent of amplitude 0 with a period of 0.
  EXPECT_EQ(TidalSeaLevel(3600.0), 10.0);
  rp.TIDE(1) = 0.5;
  rp.TIDE(3) = 44712.0;
  const double w = 3600.0 * 6.283185005187988;
  EXPECT_EQ(TidalSeaLevel(3600.0), 0.5 * std::sin(w / 44712.0) + 10.0);
  rp.TIDE(2) = 0.2;
  rp.TIDE(4) = 43200.0;
  EXPECT_EQ(SeaLevelOfStep(), (0.5 * std::sin(w / 44712.0) + 10.0) + 0.2 * std::sin(w / 43200.0));
}

TEST_F(SeaLevelTest, TideSeriesRepeatsEveryNstoreSteps) {
  RunParameters& rp = gRunParameters;
  rp.CONTROL(3) = 1.0;
  rp.NSTORE = 3;
  WriteFile("TIDE.INP", "1.5\n\n2.5\n3.5 9.9\n4.5\n");
  WriteFile("SALT.INP", "0\n0\n0\n0\n0\n");
  std::vector<double> levels;
  Read([&] {
    levels.push_back(SeaLevelOfStep(true));  // the steady step 0 sees the first value
    for (int step = 1; step <= 4; ++step) {
      rp.ISTEP = step;
      levels.push_back(SeaLevelOfStep());
    }
  });
  EXPECT_EQ(levels, (std::vector<double>{1.5, 1.5, 2.5, 3.5, 1.5}));
}

TEST_F(SeaLevelTest, MissingOrExhaustedSeriesFiles) {
  const struct {
    const char* tide;
    const char* salt;
    const char* message;
  } cases[] = {
      {nullptr, "0\n", "Error opening TIDE.INP (No such file or directory)"},
      {"1.0\n", nullptr, "Error opening SALT.INP (No such file or directory)"},
      {"1.0\n", "", "Error reading the next value of SALT.INP"},
      {"high\n", "0\n", "Error reading the next value of TIDE.INP"},
  };
  for (const auto& c : cases) {
    Fresh("");
    std::filesystem::remove("TIDE.INP");
    std::filesystem::remove("SALT.INP");
    if (c.tide != nullptr) WriteFile("TIDE.INP", c.tide);
    if (c.salt != nullptr) WriteFile("SALT.INP", c.salt);
    gRunParameters.CONTROL(3) = 1.0;
    gRunParameters.ISTEP = 1;
    ExpectInputError([] { SeaLevelOfStep(); }, "TER", c.message, c.message);
  }
  Fresh("");
  WriteFile("TIDE.INP", "1.0\n");
  WriteFile("SALT.INP", "0\n0\n");
  gRunParameters.CONTROL(3) = 1.0;
  ExpectInputError(
      [] {
        SeaLevelOfStep();
        SeaLevelOfStep();
      },
      "TER", "Error reading the next value of TIDE.INP");
}

// ------------------------------------------------------- seepage and the sea ---

class SeepageTest : public TimeLoopTest {
 protected:
  // Five time-varying specified-pressure nodes at heights 0 to 4 (x = 10 y),
  // one fixed node, and two species with time-varying specified values.
  void SetUp() override {
    TimeLoopTest::SetUp();
    SmallModel(6, 2, 6, 3, 2);
    PrimaryStorage& ps = gPrimaryStorage;
    for (int n = 1; n <= 6; ++n) {
      ps.X(n) = 10.0 * (n - 1);
      ps.Y(n) = n - 1;
      ps.PBCNodes(n).node = n <= 5 ? -n : n;
      ps.PBCNodes(n).PBC = -7.0;
    }
    ps.UBCNodes(1)(1).node = -1;
    ps.UBCNodes(1)(2).node = -2;
    ps.UBCNodes(1)(3).node = 3;
    ps.UBCNodes(2)(1).node = -4;
    ps.UBCNodes(2)(2).node = -5;
    for (auto* list : {&ps.UBCNodes(1), &ps.UBCNodes(2)}) {
      for (SpecifiedUNode& r : *list) r.value = 9.0;
    }
    gRunParameters.TIDE(7) = 0.0357;
    factors.allocate(7, 0.5);
  }
  arrays::Array1<double> factors;
};

TEST_F(SeepageTest, SeaSeepageFaceAndDryNodes) {
  arrays::Array1<double> pold(6, 0.0);
  pold(1) = 100.0;   // under the sea
  pold(2) = 0.0;     // exactly at sea level, no pressure: a sea node all the same
  pold(3) = 500.0;   // above the sea, wet: seepage face
  pold(4) = -100.0;  // above the sea, dry: switched off
  pold(5) = 0.0;     // above the sea, no pressure: a seepage face, never a suction
  SEEPBC(-1, 1, 2.0, pold, factors, 1.0);

  const PrimaryStorage& ps = gPrimaryStorage;
  const double rhog = (1000.0 + 714.2999877929688 * 0.0357) * 9.800000190734863;
  EXPECT_EQ(ps.PBCNodes(1).PBC, rhog * 1.0);
  EXPECT_EQ(ps.PBCNodes(1).UBC(1), static_cast<double>(0.996f));
  EXPECT_EQ(ps.PBCNodes(1).UBC(2), static_cast<double>(2.0698e-10f));
  EXPECT_EQ(factors(1), 2.0);
  EXPECT_EQ(ps.PBCNodes(2).PBC, 0.0);
  EXPECT_EQ(ps.PBCNodes(2).UBC(1), static_cast<double>(0.996f));
  EXPECT_EQ(factors(2), 2.0);
  EXPECT_EQ(ps.PBCNodes(3).PBC, 0.0);
  EXPECT_EQ(ps.PBCNodes(3).UBC(1), 0.0);
  EXPECT_EQ(factors(3), 2.0);
  EXPECT_EQ(ps.PBCNodes(4).PBC, rhog * -2.0);
  EXPECT_EQ(factors(4), 0.0);
  EXPECT_EQ(ps.PBCNodes(5).PBC, 0.0);
  EXPECT_EQ(ps.PBCNodes(5).UBC(1), 0.0);
  EXPECT_EQ(factors(5), 2.0);
  // A node switched off when it was above the sea is a sea node again once
  // the sea covers it, whatever its pressure.
  factors(4) = 0.0;
  pold(4) = 0.0;
  SEEPBC(-1, 1, 2.0, pold, factors, 3.5);
  EXPECT_EQ(factors(4), 2.0);
  EXPECT_EQ(ps.PBCNodes(4).PBC, rhog * 0.5);
  EXPECT_EQ(ps.PBCNodes(6).PBC, -7.0);  // a fixed node is never touched
  EXPECT_EQ(factors(6), 0.5);
  // No time-varying specified values: the lists stay.
  EXPECT_EQ(ps.UBCNodes(1)(1).value, 9.0);
  EXPECT_FALSE(textio::is_open(kSeepageUnit));
}

TEST_F(SeepageTest, SwitchesWithinTheStepOnceEachWay) {
  // Sea level 1.5: nodes 1 and 2 (heights 0 and 1) are under the sea, 3 to
  // 5 above it.  Node 3 is a seepage face, node 4 is off, node 5 a seepage
  // face; the fixed node 6 is never touched.
  gRunParameters.KPBCTV = -1;
  gRunParameters.NPBC = 6;
  PrimaryStorage& ps = gPrimaryStorage;
  factors.fill(2.0);
  factors(4) = 0.0;
  for (int n = 3; n <= 5; ++n) ps.PBCNodes(n).PBC = 0.0;
  arrays::Array1<double> p(6, 1.0);
  p(1) = -5.0;  // under the sea: never switched, whatever its pressure
  p(3) = -1.0;  // a seepage face taking water in: switched off
  p(4) = 2.0;   // off, under pressure: a seepage face
  p(5) = 0.5;   // a seepage face letting water out: stays
  p(6) = -9.0;
  std::vector<int> changed, switched;
  // Without `apply` the nodes are named and nothing changes.
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, false, factors, changed, switched), 2);
  EXPECT_EQ(switched, (std::vector<int>{3, 4}));
  EXPECT_EQ(factors(3), 2.0);
  EXPECT_EQ(factors(4), 0.0);
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, true, factors, changed, switched), 2);
  EXPECT_EQ(factors(3), 0.0);
  EXPECT_EQ(factors(4), 2.0);
  EXPECT_EQ(ps.PBCNodes(4).PBC, 0.0);
  EXPECT_EQ(factors(1), 2.0);
  EXPECT_EQ(factors(5), 2.0);
  EXPECT_EQ(factors(6), 2.0);
  // The pressures turn: each node has changed its way once in this step
  // and changes back once.
  p(3) = 1.0;
  p(4) = -1.0;
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, true, factors, changed, switched), 2);
  EXPECT_EQ(factors(3), 2.0);
  EXPECT_EQ(factors(4), 0.0);
  // A third turn within the step is not taken: the iterations end.
  p(3) = -1.0;
  p(4) = 1.0;
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, true, factors, changed, switched), 0);
  EXPECT_EQ(factors(3), 2.0);
  EXPECT_EQ(factors(4), 0.0);
  // A new step starts with its changes cleared.
  changed.assign(changed.size(), 0);
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, true, factors, changed, switched), 2);
  // Without time-varying specified pressures there is nothing to switch.
  gRunParameters.KPBCTV = 1;
  EXPECT_EQ(SeepageSwitches(p, 2.0, 1.5, true, factors, changed, switched), 0);
}

TEST_F(SeepageTest, SeawaterCompositionOfTenSpecies) {
  Fresh("");
  SmallModel(2, 11, 1);
  gPrimaryStorage.PBCNodes(1).node = -1;
  gPrimaryStorage.PBCNodes(1).UBC.fill(5.0);
  gRunParameters.TIDE(7) = 0.0357;
  arrays::Array1<double> pold(2, 1.0);
  SEEPBC(-1, 1, 1.0, pold, factors, 3.0);
  const auto& ubc = gPrimaryStorage.PBCNodes(1).UBC;
  EXPECT_EQ(ubc(7), static_cast<double>(2.4e-5f));
  EXPECT_EQ(ubc(8), 0.0);
  EXPECT_EQ(ubc(10), 0.0357);
  EXPECT_EQ(ubc(11), 5.0);  // species beyond the tenth are never changed
}

// The script's sea water gives the components; an energy species after
// them keeps the inflow temperature of data set 19, under the sea and above.
TEST_F(SeepageTest, TheScriptsSeaWaterLeavesTheEnergySpecies) {
  Fresh("");
  SmallModel(2, 3, 2);
  PrimaryStorage& ps = gPrimaryStorage;
  RunParameters& rp = gRunParameters;
  for (int n = 1; n <= 2; ++n) {
    ps.Y(n) = n - 1;
    ps.PBCNodes(n).node = -n;
    ps.PBCNodes(n).UBC.fill(12.0);
  }
  rp.SEAWAT.allocate(2);
  rp.SEAWAT(1) = 0.99;
  rp.SEAWAT(2) = 1.0e-3;
  rp.LANDWAT.allocate(2, 0.0);
  rp.LANDWAT(1) = 1.0;
  arrays::Array1<double> pold(2, 1.0);
  SEEPBC(-1, 1, 1.0, pold, factors, 0.5);  // node 1 under the sea, node 2 above
  const auto& sea = ps.PBCNodes(1).UBC;
  const auto& land = ps.PBCNodes(2).UBC;
  EXPECT_EQ(sea(1), 0.99);
  EXPECT_EQ(sea(2), 1.0e-3);
  EXPECT_EQ(sea(3), 12.0);
  EXPECT_EQ(land(1), 1.0);
  EXPECT_EQ(land(2), 0.0);
  EXPECT_EQ(land(3), 12.0);
}

TEST_F(SeepageTest, SeepageTraceRecords) {
  RunParameters& rp = gRunParameters;
  rp.SEEPAGE(1) = 1.0;
  rp.SEEPAGE(2) = 5.0;
  rp.SEEPAGE(3) = 2.5;
  rp.ISTEP = 7;
  arrays::Array1<double> pold(6, -1.0);
  pold(3) = 10055.0;  // height 2 + 1 = 3: above the start of the search
  pold(4) = 5027.5;   // height 3 + 0.5 = 3.5: the highest
  SEEPBC(-1, 1, 1.0, pold, factors, 0.5);
  pold(4) = -1.0;
  rp.ISTEP = 8;
  SEEPBC(-1, 1, 1.0, pold, factors, -0.25);
  pold(3) = -1.0;
  SEEPBC(-1, 1, 1.0, pold, factors, -0.25);  // nothing above the start: the start stays
  SEEPBC(1, 1, 1.0, pold, factors, -0.25);   // no time-varying pressure: no record
  // A new file, which takes its name with the step that wrote it.
  EXPECT_TRUE(textio::is_new(kSeepageUnit));
  textio::publish(kSeepageUnit);
  textio::close(kSeepageUnit);
  EXPECT_EQ(ReadFile("SEEPAGE_FACE.DAT"),
            "         7   0.5000000E+00   0.3000000E+02   0.3500000E+01\n"
            "         8  -0.2500000E+00   0.2000000E+02   0.3000000E+01\n"
            "         8  -0.2500000E+00   0.5000000E+01   0.2500000E+01\n");
}

TEST_F(SeepageTest, TimeVaryingSpecifiedValuesAtTheHeadOfTheLists) {
  arrays::Array1<double> pold(6, 0.0);
  SEEPBC(1, -1, 1.0, pold, factors, 0.0);
  const PrimaryStorage& ps = gPrimaryStorage;
  EXPECT_EQ(ps.UBCNodes(1)(1).value, 0.0);
  EXPECT_EQ(ps.UBCNodes(1)(2).value, 0.0);
  EXPECT_EQ(ps.UBCNodes(1)(3).value, 9.0);  // the walk stops at a fixed node
  // The walk stops at the end of a list of time-varying nodes only.
  EXPECT_EQ(ps.UBCNodes(2)(1).value, static_cast<double>(0.1f));
  EXPECT_EQ(ps.UBCNodes(2)(2).value, static_cast<double>(0.1f));
  EXPECT_EQ(ps.PBCNodes(1).PBC, -7.0);
}

}  // namespace
