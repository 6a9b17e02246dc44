// Assembly into the three storage kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "fem/fem_mesh.h"

using namespace femtest;

namespace {

class AssemblyTest : public DriverTest {};

// The two matrices are dense nn by nn arrays stored row by row, whatever the storage kind, so
// results of different kinds compare entry by entry. The two vectors hold one value per node.
struct Assembled {
  std::vector<double> gmatp, gmatu, volnod, pvec;
};

// Assembles the same random element arrays (seeded) into the storage kind.
Assembled AssembleRandom(Storage kind, int nx, int ny, int nz, int ML, int noumat = 0) {
  // One test calls this several times, so what the last call summed must be gone before the next
  // assembly.
  ResetModules();
  SetUpRegularMesh(nx, ny, nz);
  ::testing::internal::CaptureStdout();
  SetUpStorage(kind);
  textio::flush(textio::kConsole);
  ::testing::internal::GetCapturedStdout();
  gRunParameters.NOUMAT = noumat;
  // AssembleDense uses the same seed and also draws one element at a time in element order.
  // Changing the seed or the order of draws in one place only breaks every comparison.
  Random r(42);
  const Assembler assemble = AssemblerFor(kind);
  for (int L = 1; L <= gRunParameters.NE; ++L)
    RandomElement(r, gRunParameters.NPE).AssembleInto(assemble, L, ML);
  const PrimaryStorage& p = gPrimaryStorage;
  // The results are copied out because the next call resets the modules they live in.
  return {Dense(gSolverStorage.GMATP), Dense(gSolverStorage.GMATU),
          std::vector<double>(p.VOLNOD.begin(), p.VOLNOD.end()),
          std::vector<double>(p.PVEC.begin(), p.PVEC.end())};
}

// The dense sums of the same element arrays, assembled here directly.
Assembled AssembleDense(int nx, int ny, int nz) {
  const int nn = nx * ny * nz, npe = nz > 1 ? 8 : 4;
  // A 5 x 4 x 1 mesh has 4 * 3 * 1 = 12 quadrilaterals, a 4 x 3 x 3 mesh 3 * 2 * 2 = 12 hexahedra.
  const int ne = (nx - 1) * (ny - 1) * (nz > 1 ? nz - 1 : 1);
  Assembled d{std::vector<double>(static_cast<std::size_t>(nn) * nn, 0.0),
              std::vector<double>(static_cast<std::size_t>(nn) * nn, 0.0),
              std::vector<double>(nn, 0.0), std::vector<double>(nn, 0.0)};
  Random r(42);
  for (int e = 0; e < ne; ++e) {
    const ElementArrays el = RandomElement(r, npe);
    const auto nodes = GridElement(nx, ny, nz, e);
    for (int a = 0; a < npe; ++a) {
      d.volnod[nodes[a] - 1] += el.vol[a];
      d.pvec[nodes[a] - 1] += el.grav[a];
      for (int b = 0; b < npe; ++b) {
        // Node numbers start at 1, matrix positions at 0. With 20 nodes the pair (2, 3) lands at 1
        // * 20 + 2 = 22.
        const std::size_t at = static_cast<std::size_t>(nodes[a] - 1) * nn + (nodes[b] - 1);
        // Element arrays keep a column stride of 8 even for four-node elements: a = 1, b = 2 is
        // entry 17.
        d.gmatp[at] += el.flow[a + 8 * b];
        // Advection and dispersion are added to each other first, then to the entry; another
        // grouping could round differently and fail the exact comparison.
        d.gmatu[at] += el.adv[a + 8 * b] + el.disp[a + 8 * b];
      }
    }
  }
  return d;
}

TEST_F(AssemblyTest, SameElementsGiveTheSameMatrixInEveryStorage) {
  struct Mesh {
    int nx, ny, nz;
  };
  for (const Mesh m : {Mesh{5, 4, 1}, Mesh{4, 3, 3}}) {
    const Assembled want = AssembleDense(m.nx, m.ny, m.nz);
    for (const Storage kind : {Storage::Band, Storage::Column, Storage::Triad}) {
      SCOPED_TRACE(std::string(StorageName(kind)) + (m.nz > 1 ? " 3-D" : " 2-D"));
      const Assembled got = AssembleRandom(kind, m.nx, m.ny, m.nz, 0);
      // Every entry receives the same additions in the same (element)
      // order, so the sums agree to the last bit.
      EXPECT_EQ(got.gmatp, want.gmatp);
      EXPECT_EQ(got.gmatu, want.gmatu);
      EXPECT_EQ(got.volnod, want.volnod);
      EXPECT_EQ(got.pvec, want.pvec);
    }
  }
}

TEST_F(AssemblyTest, SolutionModeAndMatrixReuseSelectTheParts) {
  auto zero = [](const std::vector<double>& v) {
    for (double x : v)
      if (x != 0.0) return false;
    return true;
  };
  for (const Storage kind : {Storage::Band, Storage::Column, Storage::Triad}) {
    SCOPED_TRACE(StorageName(kind));
    const Assembled transportOnly = AssembleRandom(kind, 4, 4, 1, 2);
    EXPECT_TRUE(zero(transportOnly.gmatp));
    EXPECT_TRUE(zero(transportOnly.volnod));
    EXPECT_TRUE(zero(transportOnly.pvec));
    EXPECT_FALSE(zero(transportOnly.gmatu));
    const Assembled flowOnly = AssembleRandom(kind, 4, 4, 1, 1);
    EXPECT_TRUE(zero(flowOnly.gmatu));
    EXPECT_FALSE(zero(flowOnly.gmatp));
    // Mode 0 would assemble both parts, but NOUMAT = 1 leaves the transport matrix out. The flow
    // matrix must equal that of mode 1 exactly, since both calls draw the same elements.
    const Assembled reused = AssembleRandom(kind, 4, 4, 1, 0, /*noumat=*/1);
    EXPECT_TRUE(zero(reused.gmatu));
    EXPECT_EQ(reused.gmatp, flowOnly.gmatp);
  }
}

TEST_F(AssemblyTest, DiagonalPositionOfEachStorageKind) {
  for (const Storage kind : {Storage::Band, Storage::Column, Storage::Triad}) {
    SCOPED_TRACE(StorageName(kind));
    ResetModules();
    SetUpRegularMesh(3, 3, 3);
    CaptureConsole([kind] { SetUpStorage(kind); });
    const DiagonalIndex diagonal;
    for (int node = 1; node <= gRunParameters.NN; ++node)
      gSolverStorage.GMATP.data()[diagonal(node)] += node;
    const std::vector<double> d = Dense(gSolverStorage.GMATP);
    const int nn = gRunParameters.NN;
    // Each node added its own number, so swapped positions show as wrong values, two nodes sharing
    // a position as a sum, and a misplaced one as a nonzero off the diagonal.
    for (int i = 1; i <= nn; ++i)
      for (int j = 1; j <= nn; ++j)
        EXPECT_EQ(d[static_cast<std::size_t>(i - 1) * nn + j - 1], i == j ? i : 0.0);
  }
}

TEST_F(AssemblyTest, ColumnAssemblyStopsOnAPairOutsideTheStorage) {
  SetUpRegularMesh(4, 4, 1);
  CaptureConsole([] { SetUpStorage(Storage::Column); });
  Random r(1);
  const ElementArrays el = RandomElement(r, 4);
  // This must follow the storage setup: the column structure was built from the original
  // incidences and so has no entry for the new pair.
  gPrimaryStorage.INCID(3) = 16;  // element 1 now pairs nodes 1 and 16
  struct Case {
    int ML;
    const char* part;
  };
  // Mode 0 meets the missing pair in the flow matrix first; mode 2 skips that matrix and stops in
  // the transport one.
  for (const Case c : {Case{0, " in P Assembly"}, Case{2, " in U Assembly"}}) {
    OpenListing();
    int status = 0;
    CaptureConsole([&] { el.AssembleInto(GloCol, 1, c.ML); }, status);
    EXPECT_EQ(status, 1);
    const std::string message =
        "GloCol:: Could not find match for                1 or               16" +
        std::string(c.part);
    // 33 characters of text, a 17-wide number, 3 for the word between, another 17-wide number and
    // 14 for the part make 84.
    EXPECT_EQ(message.size(), 84u);
    EXPECT_NE(ReadFile("test.lst").find(message), std::string::npos) << c.part;
  }
}

}  // namespace
