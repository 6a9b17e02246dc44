#include <functional>
#include <string>

#include "model/storage.h"
#include "input/zones.h"
#include "model/zone_data.h"
#include "timeloop/timeloop.h"
#include "driver/driver_fixture.h"

namespace {

using StorageTest = DriverTest;

const MemoryRecord& Row(const char* code) {
  return gTotalStorage.Memory(TotalStorage::MemoryIndex(code));
}

TEST_F(StorageTest, InitialStorageHasItsInitialValuesAndBookings) {
  const struct {
    int nspec;
    std::int64_t realVectors, intVectors, characters;
  } cases[] = {
      // 16 double arrays of NSPEC; 8 integer arrays of NSPEC and 2 of NSPEC + 9;
      // 20 + 15 + 10 characters per species and 15 + 1 + 2 per column slot.
      {1, 128, 112, 225},
      {3, 384, 4 * (8 * 3 + 2 * 12), 45 * 3 + 18 * 12},
  };
  for (const auto& c : cases) {
    ResetModules();
    gRunParameters.NSPEC = c.nspec;
    ASSERT_TRUE(AllocateInitialStorage());
    EXPECT_TRUE(gErrorState.LRESULT);
    EXPECT_EQ(gRunParameters.NColumnSlots, c.nspec + 9);
    const InitialStorage& s = gInitialStorage;
    ASSERT_EQ(s.SPCNAM.size(), static_cast<std::size_t>(c.nspec));
    EXPECT_EQ(s.NODHDR.size(), static_cast<std::size_t>(c.nspec + 9));
    EXPECT_EQ(s.ELECOL.size(), static_cast<std::size_t>(c.nspec + 9));
    for (int k = 1; k <= c.nspec; ++k) {
      EXPECT_EQ(s.DISPMULT(k), 1.0);
      EXPECT_EQ(s.UTSKIP(k), -1.0);
      EXPECT_EQ(s.CRITU(k), 0.0);
      EXPECT_EQ(s.KSOLU(k), 0);
      EXPECT_TRUE(s.SPCNAM(k).blank());
      EXPECT_EQ(s.ADSMOD(k).view(), std::string(10, ' '));
    }
    const MemoryRecord& ini = Row("INI");
    EXPECT_TRUE(ini.Used);
    EXPECT_EQ(ini.RealVectors, c.realVectors) << c.nspec;
    EXPECT_EQ(ini.IntVectors, c.intVectors) << c.nspec;
    EXPECT_EQ(ini.Characters, c.characters) << c.nspec;
    EXPECT_EQ(ini.RealArrays + ini.IntArrays, 0);
    // What was measured before the allocation is what was booked.
    EXPECT_EQ(gTotalStorage.Requested, c.realVectors + c.intVectors + c.characters);
  }
}

// Counts as the main program leaves them: a 2-D mesh of 12 nodes and 6
// elements, two species, 3 specified pressures, specified-U counts 2 and 0,
// one fluid and one solute source (plus the spare entry), two observations.
void SetCounts2D() {
  RunParameters& rp = gRunParameters;
  rp.NN = 12;
  rp.NE = 6;
  rp.NPE = 4;
  rp.NE3D = 1;
  rp.NINCID = 48;
  rp.NSPEC = 2;
  rp.NPBC = 3;
  rp.NUBC = 2;
  rp.NBCNOD = 6;
  rp.NSOP = 2;
  rp.NSOU = 2;
  rp.NOBS = 3;
  ASSERT_TRUE(AllocateInitialStorage());
  gInitialStorage.NUBCK(1) = 2;
  gInitialStorage.NUBCK(2) = 0;
}

TEST_F(StorageTest, PrimaryStorageOfA2DMesh) {
  SetCounts2D();
  ASSERT_TRUE(AllocatePrimaryStorage());
  EXPECT_TRUE(gErrorState.LRESULT);
  const PrimaryStorage& p = gPrimaryStorage;
  EXPECT_EQ(p.VELANG2.size(), 1u);
  EXPECT_EQ(p.ELGRVZ.extent1(), 1u);
  EXPECT_EQ(p.ELGRVZ.extent2(), 4u);
  EXPECT_EQ(p.ELGRVX.extent1(), 6u);
  EXPECT_EQ(p.INCID.size(), 48u);  // 8 per element also in 2-D
  EXPECT_EQ(p.UBNODE.extent1(), 6u);
  EXPECT_EQ(p.UBNODE.extent2(), 2u);
  EXPECT_EQ(p.USNODE.size(), 4u);
  EXPECT_EQ(p.OBSNOD.size(), 3u);
  EXPECT_EQ(p.STENCIL.size(), 27u);
  EXPECT_EQ(p.UVEC.size(), 24u);
  for (double v : p.UVEC.span()) EXPECT_EQ(v, 0.0);
  ASSERT_EQ(p.PBCNodes.size(), 3u);
  for (const SpecifiedPressureNode& r : p.PBCNodes) {
    EXPECT_EQ(r.node, 0);
    EXPECT_EQ(r.PBC, 0.0);
    EXPECT_EQ(r.UBC.size(), 2u);
  }
  ASSERT_EQ(p.UBCNodes.size(), 2u);
  EXPECT_EQ(p.UBCNodes(1).size(), 2u);
  EXPECT_EQ(p.UBCNodes(2).size(), 0u);
  EXPECT_FALSE(p.PVECSV.allocated());  // no adaptive time-step file
  EXPECT_FALSE(Row("ATS").Used);

  // Bytes under TER, by kind.
  const std::int64_t nn = 12, ne = 6, ns = 2, nbc = 6;
  // The records: Vec NPBC, Vec NSPEC*NPBC and Vec NUBCK(1) = 2.
  const std::int64_t vec = 8 * (nn * 20 + nbc * 2 + ne * 2 + 1 + ns + 3 + ns * 3 + 2);
  const std::int64_t arr = 8 * (ne * 4 * 2 + 4 + nn * ns * 7 + nbc * ns);
  const std::int64_t ints = 4 * (2 + nbc + 48 + ns + 3 + 27 + 3 + 2);
  const std::int64_t irr = 4 * (2 * ns + nbc * ns);
  const MemoryRecord& ter = Row("TER");
  EXPECT_EQ(ter.RealVectors, vec);
  EXPECT_EQ(ter.RealArrays, arr);
  EXPECT_EQ(ter.IntVectors, ints);
  EXPECT_EQ(ter.IntArrays, irr);
  EXPECT_EQ(ter.Characters, 0);
}

TEST_F(StorageTest, RerunCopiesOnlyWithAnAdaptiveTimeStepFileThatAsksForThem) {
  for (const bool lcontinue : {false, true}) {
    ResetModules();
    SetCounts2D();
    gFileTables.UnitTable(iATS) = 25;
    gAtsParameters.LContinue = lcontinue;
    ASSERT_TRUE(AllocatePrimaryStorage());
    const PrimaryStorage& p = gPrimaryStorage;
    EXPECT_EQ(p.UVECSV.size(), lcontinue ? 0u : 24u);
    EXPECT_EQ(p.PBFLOWSV.size(), lcontinue ? 0u : 6u);
    EXPECT_EQ(p.UM2SV.size(), lcontinue ? 0u : 24u);
    EXPECT_EQ(Row("ATS").Used, !lcontinue);
    if (!lcontinue) {
      EXPECT_EQ(Row("ATS").RealVectors, 8 * (12 * 4 + 6));
      EXPECT_EQ(Row("ATS").RealArrays, 8 * 24 * 4);
    }
  }
}

// Storage larger than the computer's memory is refused before anything of
// it is allocated, with the size asked for: 16 double arrays of NSPEC in the
// initial storage; at least 20 double arrays of NN and 7 of NN x NSPEC in
// the primary storage; 128 characters a name among the observations.
TEST_F(StorageTest, StorageThatCannotBeHeldIsRefusedBeforeAnyOfItIsAllocated) {
  constexpr std::int64_t kIntMax = 2147483647;
  const struct {
    const char* name;
    std::function<void()> counts;
    std::function<bool()> allocate;
    std::function<bool()> anyAllocated;
    std::int64_t atLeast;
  } cases[] = {
      {"initial storage", [] { gRunParameters.NSPEC = kIntMax - 9; }, AllocateInitialStorage,
       [] { return gInitialStorage.CRITU.allocated() || gInitialStorage.ADSMOD.allocated(); },
       16 * 8 * (kIntMax - 9)},
      {"primary storage",
       [] {
         SetCounts2D();
         gRunParameters.NN = kIntMax;
       },
       AllocatePrimaryStorage,
       [] { return gPrimaryStorage.QSNODE.allocated() || gPrimaryStorage.UCHCUR.allocated(); },
       (20 + 7 * 2) * 8 * kIntMax},
      {"observation storage",
       [] {
         gRunParameters.NOBS = kIntMax;
         gRunParameters.MAXSTP = 0;
       },
       OBS::AllocateStandardTervaObservations, [] { return gOBS.OBSNAM.allocated(); },
       128 * kIntMax},
  };
  for (const auto& c : cases) {
    ResetModules();
    c.counts();
    const std::int64_t booked = TotalStorage::BookedBytes();
    EXPECT_FALSE(c.allocate()) << c.name;
    EXPECT_FALSE(c.anyAllocated()) << c.name;
    EXPECT_EQ(gErrorState.IOSTS, arrays::kAllocFailed) << c.name;
    EXPECT_GE(gTotalStorage.Requested, c.atLeast) << c.name;
    EXPECT_EQ(TotalStorage::RequestedText(),
              " [" + std::to_string(gTotalStorage.Requested) + " bytes asked for]");
    EXPECT_EQ(TotalStorage::BookedBytes(), booked) << c.name;  // nothing booked
  }

  // The zone tables, the first storage sized by the node count, end the run
  // with the size in the message.
  ResetModules();
  OpenListing();
  gRunParameters.NN = kIntMax;
  gRunParameters.NE = 1;
  int status = 0;
  CaptureConsole([] { TervaZoneModule::RdZoneData(); }, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(gTervaZoneModule.NodeZone.allocated());
  EXPECT_NE(ReadFile("test.lst").find("could not allocate arrays for hydraulic zones [" +
                                      std::to_string(gTotalStorage.Requested) +
                                      " bytes asked for]\n"),
            std::string::npos)
      << ReadFile("test.lst");
}

TEST_F(StorageTest, NoSpecifiedPressuresBooksZeroCounts) {
  SetCounts2D();
  gRunParameters.NPBC = 0;
  gRunParameters.NBCNOD = 3;
  gInitialStorage.NUBCK(1) = 0;
  ASSERT_TRUE(AllocatePrimaryStorage());
  EXPECT_EQ(gPrimaryStorage.PBCNodes.size(), 0u);
  EXPECT_EQ(gPrimaryStorage.UBCNodes(1).size(), 0u);
}

}  // namespace
