// Matrix storage: sizes and layouts of band, column and triad storage, the
// triad-to-column conversion, the sort behind it and the work lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_fixture.h"
#include "fem/fem_mesh.h"
#include "fem/linear_solution.h"

using femtest::SetUpRegularMesh;
using femtest::SetUpStorage;
using femtest::Storage;

namespace {

class MatrixStorageTest : public DriverTest {};

TEST_F(MatrixStorageTest, WorkLengthsPerSolverCode) {
  struct Case {
    int code, nsave, leniw, lenw;
  };
  const Case cases[] = {{1, 10, 69, 75}, {2, 10, 129, 325}, {3, 10, 109, 411}, {0, 10, -5, -6},
                        {4, 10, -5, -6}};
  for (const Case& c : cases) {
    int leniw = -5, lenw = -6;
    WRKLEN(c.code, c.nsave, 9, 49, leniw, lenw);
    EXPECT_EQ(leniw, c.leniw) << "code " << c.code;
    EXPECT_EQ(lenw, c.lenw) << "code " << c.code;
  }
}

// Species solved with ORTHOMIN and with GMRES: the work arrays serve both.
// The largest solver code (ORTHOMIN) alone needs less integer work than
// GMRES, whose solves would then all fail for lack of space.
TEST_F(MatrixStorageTest, WorkLengthsServeEverySpeciesSolver) {
  SetUpRegularMesh(3, 3, 1, /*nspec=*/2);
  CaptureConsole([] { SetUpStorage(Storage::Column, /*pressureCode=*/1, /*speciesCode=*/3); });
  gInitialStorage.KSOLU(2) = 2;
  CaptureConsole([] { SetUpSolverStorage(); });
  EXPECT_EQ(gRunParameters.NELT, 49);
  EXPECT_EQ(gRunParameters.LENIW, 129);  // GMRES: 2 NELT + 31
  EXPECT_EQ(gRunParameters.LENW, 411);   // ORTHOMIN: NELT + NSAVE + N (3 NSAVE + 9) + 1
}

TEST_F(MatrixStorageTest, SmallMeshInTheThreeKinds) {
  // 3 x 3 nodes, four quadrilaterals.
  SetUpRegularMesh(3, 3, 1);
  EXPECT_EQ(gRunParameters.NBHLF, 5);
  EXPECT_EQ(gRunParameters.NBAND, 9);
  CaptureConsole([] { SetUpStorage(Storage::Band); });
  EXPECT_EQ(gRunParameters.NELT, 9);
  EXPECT_EQ(gSolverStorage.GMATP.extent2(), 9u);

  ResetModules();
  SetUpRegularMesh(3, 3, 1);
  CaptureConsole([] { SetUpStorage(Storage::Column); });
  const RunParameters& rp = gRunParameters;
  const SolverStorage& s = gSolverStorage;
  EXPECT_EQ(rp.NELT, 49);
  // Work lengths of the counted storage: CG for pressure, GMRES for species.
  EXPECT_EQ(rp.LENIW, 129);
  EXPECT_EQ(rp.LENW, 325);
  // Column 1 (a corner): the diagonal, then its neighbours ascending.
  EXPECT_EQ(std::vector<int>(s.IA.data(), s.IA.data() + 4), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(s.JA(2), 5);
  EXPECT_EQ(s.JA(10), 50);
  // Column 5 (the centre) holds every node, diagonal first.
  std::vector<int> centre(s.IA.data() + s.JA(5) - 1, s.IA.data() + s.JA(6) - 1);
  EXPECT_EQ(centre, (std::vector<int>{5, 1, 2, 3, 4, 6, 7, 8, 9}));

  ResetModules();
  SetUpRegularMesh(3, 3, 1);
  std::string console = CaptureConsole([] { SetUpStorage(Storage::Triad); });
  EXPECT_NE(console.find(" successful conversion to SLAP column format"), std::string::npos);
  EXPECT_EQ(rp.NELT, 61);
  const arrays::Array1<int>& stencil = gPrimaryStorage.STENCIL;
  // Slot 1 (difference -4) holds rows 5 to 9, slot 5 (the diagonal) rows 1
  // to 9, slot 9 (+4) rows 1 to 5.
  EXPECT_EQ(s.IA(1 + stencil(1) + 4), 5);
  EXPECT_EQ(s.JA(5 + stencil(1)), 1);
  EXPECT_EQ(s.IA(9 + stencil(1)), 9);
  EXPECT_EQ(s.IA(1 + stencil(5)), 1);
  EXPECT_EQ(s.JA(1 + stencil(5)), 1);
  EXPECT_EQ(s.IA(5 + stencil(9)), 5);
  EXPECT_EQ(s.JA(5 + stencil(9)), 9);
  EXPECT_EQ(stencil(9) + 5, 61);  // the last entry
  // The pair (3, 4) of different grid lines keeps its slot-6 entry.
  EXPECT_EQ(s.STNPOS(rp.NBHLF + 1), 6);
  EXPECT_EQ(s.IA(3 + stencil(6)), 3);
  EXPECT_EQ(s.JA(3 + stencil(6)), 4);
}

TEST_F(MatrixStorageTest, NodeOutsideEveryElementHasOnlyItsDiagonal) {
  SetUpRegularMesh(3, 3, 1, 1, /*extraNodes=*/1);
  CaptureConsole([] { SetUpStorage(Storage::Column); });
  const SolverStorage& s = gSolverStorage;
  EXPECT_EQ(gRunParameters.NELT, 50);
  EXPECT_EQ(s.JA(11) - s.JA(10), 1);
  EXPECT_EQ(s.IA(s.JA(10)), 10);
}

TEST_F(MatrixStorageTest, TriadSizeFormulaForRegularMeshes) {
  struct Case {
    int nx, ny, nz, nelt;
  };
  for (const Case& c : {Case{10, 10, 10, 25138}, Case{10, 10, 1, 838}, Case{4, 3, 5, 0}}) {
    ResetModules();
    SetUpRegularMesh(c.nx, c.ny, c.nz);
    CaptureConsole([] { SetUpStorage(Storage::Triad); });
    const int nn = c.nx * c.ny * c.nz;
    const int expected = c.nelt > 0 ? c.nelt
                                    : 27 * nn - 6 * c.nx * (3 * c.ny + 1) - 2;
    EXPECT_EQ(gRunParameters.NELT, expected);
  }
}

// The column form of the triad storage is proper SLAP Column storage, and
// MapA leads every entry back to the triad entry of the same row and column.
TEST_F(MatrixStorageTest, TriadColumnFormAndMap) {
  SetUpRegularMesh(4, 3, 3);
  CaptureConsole([] { SetUpStorage(Storage::Triad); });
  const RunParameters& rp = gRunParameters;
  const SolverStorage& s = gSolverStorage;
  const Triad2ColumnStorage& t = gTriad2ColumnStorage;
  const int nn = rp.NN, nelt = rp.NELT;
  EXPECT_EQ(t.ColJA(1), 1);
  EXPECT_EQ(t.ColJA(nn + 1), nelt + 1);
  EXPECT_EQ(t.ColJA(nn + 2), 0);
  std::vector<int> seen(static_cast<std::size_t>(nelt) + 1, 0);
  for (int m = 1; m <= nn; ++m) {
    ASSERT_LT(t.ColJA(m), t.ColJA(m + 1));
    EXPECT_EQ(t.ColIA(t.ColJA(m)), m);
    for (int p = t.ColJA(m); p < t.ColJA(m + 1); ++p) {
      if (p > t.ColJA(m) + 1) {
        EXPECT_LT(t.ColIA(p - 1), t.ColIA(p));
      }
      const int q = t.MapA(p);
      EXPECT_EQ(s.IA(q), t.ColIA(p));
      EXPECT_EQ(s.JA(q), m);
      ++seen[q];
    }
  }
  for (int q = 1; q <= nelt; ++q) EXPECT_EQ(seen[q], 1);
}

TEST_F(MatrixStorageTest, ConversionRefusesListsInColumnForm) {
  OpenListing();
  arrays::Array1<int> ia(4), ja(4);
  arrays::Array1<double> a(4);
  // Two nodes, four entries, already in column form: JA(3) = NELT + 1.
  ia(1) = 1, ia(2) = 2, ia(3) = 2, ia(4) = 1;
  ja(1) = 1, ja(2) = 3, ja(3) = 5, ja(4) = 0;
  EXPECT_FALSE(DS2Yws(2, 4, ia, ja, a));
  textio::close(30);
  // The line ends with the value: no closing bracket follows it.
  const std::string listing = ReadFile("test.lst");
  const std::string line = " JA(N+1) [ 5 ] = NELT+1 [ 5";
  ASSERT_NE(listing.find(line), std::string::npos) << listing;
  EXPECT_EQ(listing.substr(listing.find(line)), line + "\n") << listing;
}

TEST_F(MatrixStorageTest, SortWithCompanionLists) {
  OpenListing();
  struct Case {
    std::vector<int> keys;
    int kflag;
    bool ok;
    std::vector<int> sorted;
  };
  std::vector<int> many(40);
  for (int i = 0; i < 40; ++i) many[i] = (i * 17) % 13;
  std::vector<int> manySorted = many;
  std::sort(manySorted.begin(), manySorted.end());
  const std::vector<Case> cases = {
      {{3, 1, 2}, 1, true, {1, 2, 3}},
      {{3, 1, 2}, -1, true, {3, 2, 1}},
      {{7}, 1, true, {7}},
      {{}, 1, false, {}},
      {{2, 1}, 2, false, {2, 1}},
      {many, 1, true, manySorted},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.keys.size());
    arrays::Array1<int> ix(std::max(n, 1)), iy(std::max(n, 1));
    arrays::Array1<double> a(std::max(n, 1));
    for (int i = 1; i <= n; ++i) {
      ix(i) = c.keys[i - 1];
      iy(i) = 100 + c.keys[i - 1];
      a(i) = 0.5 * c.keys[i - 1];
    }
    EXPECT_EQ(QS2I1Dws(ix, iy, a, n, c.kflag), c.ok);
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(ix(i), c.sorted[i - 1]);
      EXPECT_EQ(iy(i), 100 + ix(i));
      EXPECT_EQ(a(i), 0.5 * ix(i));
    }
  }
  textio::close(30);
  const std::string listing = ReadFile("test.lst");
  EXPECT_NE(listing.find(" N = 1\n"), std::string::npos);
  EXPECT_NE(listing.find(" The number of values to be sorted was not positive.\n"),
            std::string::npos);
  EXPECT_NE(listing.find(" The sort control parameter, K, was not 1 or -1.\n"),
            std::string::npos);
}

// A mesh declared regular whose incidence leaves the stencil would place
// entries outside the triad storage, and a mesh with 2 nodes along a
// numbering direction would store pairs twice: the set-up refuses both.
TEST_F(MatrixStorageTest, TriadRefusesMeshesOffItsStencil) {
  struct Case {
    int nx, ny, nz, incid3;
    const char* message;
  };
  const Case cases[] = {
      {4, 4, 1, 11, "PTRSET:: Element [1] does not fit the regular-mesh stencil of triad storage"},
      {2, 6, 1, 0,
       "PTRSET:: Triad storage needs at least 3 nodes in each numbering direction (use column "
       "storage)"},
      {4, 2, 3, 0, "PTRSET:: Triad storage needs at least 3 nodes"},
  };
  for (const Case& c : cases) {
    ResetModules();
    OpenListing();
    SetUpRegularMesh(c.nx, c.ny, c.nz);
    if (c.incid3 > 0) gPrimaryStorage.INCID(3) = c.incid3;  // element 1 becomes {1, 2, 11, 5}
    int status = 0;
    CaptureConsole([] { SetUpStorage(Storage::Triad); }, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(ReadFile("test.lst").find(c.message), std::string::npos) << c.message;
  }
}

// The "-d" tables of the column structure, of the triad pointers and of the
// lists handed to the solver.
TEST_F(MatrixStorageTest, DebugTablesInTheListing) {
  OpenListing();
  gFileTables.LDEBUG = true;
  SetUpRegularMesh(2, 2, 1);
  CaptureConsole([] { SetUpStorage(Storage::Column); });
  textio::close(30);
  std::string listing = ReadFile("test.lst");
  EXPECT_NE(listing.find("\n\nColumn Format\n"
                         "        1      2      3      4      5      6      7      8      9     10"
                         "     11     12     13     14     15     16\n"
                         "IA      1      2      3      4      2      1      3      4      3      1"
                         "      2      4      4      1      2      3\n"
                         "JA      1      5      9     13     17\n\n"),
            std::string::npos)
      << listing;

  ResetModules();
  OpenListing("triad.lst");
  gFileTables.LDEBUG = true;
  SetUpRegularMesh(3, 3, 1);
  CaptureConsole([] { SetUpStorage(Storage::Triad); });
  const DiagonalIndex diagonal;
  for (int i = 1; i <= 9; ++i) {
    gSolverStorage.GMATP.data()[diagonal(i)] = 2.0;
    gPrimaryStorage.PVEC(i) = 1.0;
  }
  RunParameters& rp = gRunParameters;
  SolverStorage& s = gSolverStorage;
  CaptureConsole([&] {
    EXPECT_TRUE(SOLDSP(0, 1, 1, s.GMATP, gPrimaryStorage.PVEC, gPrimaryStorage.PITR, s.RHSVEC,
                       rp.NN, rp.NBHLF - 1, rp.NELT));
  });
  EXPECT_DOUBLE_EQ(gPrimaryStorage.PVEC(5), 0.5);
  textio::close(30);
  listing = ReadFile("triad.lst");
  EXPECT_NE(listing.find("     Entry\n     TriIA\n     TriJA\n      MapA\n     ColIA\n     ColJA\n"
                         "         1         5         1        27         1         1\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("Column Format - Triad Converted to Column using SLAP Routines\n"
                         "SLAP ia      1      2      3      4      5      2      1"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\n SLAP a   2.00000E+00   0.00000E+00"), std::string::npos) << listing;
}

TEST_F(MatrixStorageTest, StorageIsBookedUnderSolverAndTriadCategories) {
  SetUpRegularMesh(3, 3, 1);
  CaptureConsole([] { SetUpStorage(Storage::Triad); });
  const auto& memory = gTotalStorage.Memory;
  const MemoryRecord& sol = memory(TotalStorage::MemoryIndex("SOL"));
  const MemoryRecord& tri = memory(TotalStorage::MemoryIndex("TRI"));
  const RunParameters& rp = gRunParameters;
  EXPECT_EQ(sol.RealArrays, 8 * 2 * rp.NELT);
  EXPECT_EQ(sol.IntVectors, 4 * (2 * rp.NELT + rp.NSTENC + rp.LENIW));
  EXPECT_EQ(sol.RealVectors, 8 * (rp.LENW + rp.NSOLVB));
  EXPECT_EQ(tri.IntVectors, 4 * 3 * rp.NELT);
  EXPECT_EQ(tri.RealVectors, 8 * 2 * rp.NELT);
}

}  // namespace
