// Creation of the matrix storage: work lengths, band and SLAP Column
// storage, the triad-to-column arrays, and the start-up step that chooses
// the storage kind.
#include "fem/matrix_storage.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/errors.h"
#include "model/storage_group.h"
#include "textio/textio.h"

void WRKLEN(int code, int NSAVE, int N, int NELT, int& leniw, int& lenw) {
  switch (code) {
    case 1: {
      const int c = (N + NELT) / 2;
      leniw = 2 * c + 11;
      lenw = c + 5 * N + 1;
      break;
    }
    case 2:
      leniw = 2 * NELT + 31;
      lenw = NELT + NSAVE * (NSAVE + 3) + N * (NSAVE + 6) + 2;
      break;
    case 3:
      leniw = 2 * NELT + 11;
      lenw = NELT + NSAVE + N * (3 * NSAVE + 9) + 1;
      break;
    default:
      break;
  }
}

namespace {

// LENIW and LENW: enough for the pressure solver and for every species'
// solver with its own NSAVE, and at least the lengths of the largest
// species code with the largest species NSAVE (taken independently).  The
// largest code alone is not the most demanding solver: GMRES needs more
// integer work than ORTHOMIN, so a mix of the two is sized solver by solver.
void SetWorkLengths() {
  RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  int leniw = rp.LENIW, lenw = rp.LENW;
  const auto need = [&](int code, int nsave) {
    int iw = leniw, rw = lenw;
    WRKLEN(code, nsave, rp.NN, rp.NELT, iw, rw);
    leniw = std::max(leniw, iw);
    lenw = std::max(lenw, rw);
  };
  // The first evaluation sets the lengths, as the outputs are left as they
  // are for a code without work arrays.
  int iw = rp.LENIW, rw = rp.LENW;
  WRKLEN(rp.KSOLP, rp.PNSAVE, rp.NN, rp.NELT, iw, rw);
  leniw = iw, lenw = rw;
  int maxCode = 0, maxSave = 0;
  for (int k = 1; k <= rp.NSPEC && k <= static_cast<int>(ini.KSOLU.size()); ++k) {
    maxCode = std::max(maxCode, ini.KSOLU(k));
    maxSave = std::max(maxSave, ini.UNSAVE(k));
    need(ini.KSOLU(k), ini.UNSAVE(k));
  }
  need(maxCode, maxSave);
  rp.LENIW = leniw;
  rp.LENW = lenw;
}

// The entries of an index list behind a label, 20 to a line, as the "-d"
// tables show them.
void WriteIndexList(int unit, std::string_view label, std::span<const int> values) {
  textio::write_fmt(unit, "(A2, 20(1X, I6), 1000(/, 2X, 20(1X, I6)))", label, values);
}

}  // namespace

bool AllocateSolverStorage() {
  const RunParameters& rp = gRunParameters;
  SolverStorage& s = gSolverStorage;
  gErrorState.LRESULT = false;
  const int jaLength = gFileTables.LAPCOL ? rp.NN + 1 : rp.NELT;
  StorageGroup g;
  g.Add(s.GMATP, rp.NELT, rp.NCOL).Add(s.GMATU, rp.NELT, rp.NCOL).Add(s.IA, rp.NELT);
  g.Add(s.JA, jaLength).Add(s.STNPOS, rp.NSTENC).Add(s.IWORK, rp.LENIW);
  g.Add(s.RWORK, rp.LENW).Add(s.RHSVEC, rp.NSOLVB);
  if (!g.ok()) return false;
  g.Book("SOL");
  gErrorState.LRESULT = true;
  return true;
}

bool ColAllocateSolverStorage() {
  RunParameters& rp = gRunParameters;
  SolverStorage& s = gSolverStorage;
  const PrimaryStorage& p = gPrimaryStorage;
  gErrorState.LRESULT = false;
  rp.NPE = std::abs(rp.MSHTYP) == 3 ? 8 : 4;
  const int nn = rp.NN, npe = rp.NPE;

  // Elements of every node (compressed lists), so that each node's
  // neighbours can be gathered, sorted and made unique in one pass.
  std::vector<int> start(static_cast<std::size_t>(nn) + 2, 0);
  for (int L = 1; L <= rp.NE; ++L)
    for (int a = 1; a <= npe; ++a) ++start[p.INCID((L - 1) * npe + a) + 1];
  for (int m = 1; m <= nn + 1; ++m) start[m] += start[m - 1];
  std::vector<int> elements(static_cast<std::size_t>(start[nn + 1]));
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int L = 1; L <= rp.NE; ++L)
      for (int a = 1; a <= npe; ++a) elements[fill[p.INCID((L - 1) * npe + a)]++] = L;
  }

  // Sorted distinct neighbours of every node, concatenated.
  std::vector<int> first(static_cast<std::size_t>(nn) + 2, 0);
  std::vector<int> neighbours;
  neighbours.reserve(static_cast<std::size_t>(nn) * (npe == 8 ? 26 : 8));
  for (int m = 1; m <= nn; ++m) {
    first[m] = static_cast<int>(neighbours.size());
    for (int q = start[m]; q < start[m + 1]; ++q) {
      const int L = elements[q];
      for (int a = 1; a <= npe; ++a) {
        const int node = p.INCID((L - 1) * npe + a);
        if (node != m) neighbours.push_back(node);
      }
    }
    const auto begin = neighbours.begin() + first[m];
    std::sort(begin, neighbours.end());
    neighbours.erase(std::unique(begin, neighbours.end()), neighbours.end());
  }
  first[nn + 1] = static_cast<int>(neighbours.size());

  rp.NELT = nn + first[nn + 1];
  gErrorState.DSCODE = "CS1";
  rp.NCOL = 1;
  rp.NSTENC = rp.NBAND;
  SetWorkLengths();
  gErrorState.DSCODE = "CS2";

  if (s.GMATP.allocated() || !AllocateSolverStorage()) {
    INPERR(
        "ColAllocateSolverStorage:: Could not allocate storage for iterative solvers (are they "
        "already allocated?" "?)");
  }

  int pos = 1;
  for (int m = 1; m <= nn; ++m) {
    s.JA(m) = pos;
    s.IA(pos) = m;
    for (int q = first[m]; q < first[m + 1]; ++q) s.IA(pos + 1 + q - first[m]) = neighbours[q];
    pos += first[m + 1] - first[m] + 1;
  }
  s.JA(nn + 1) = rp.NELT + 1;

  if (gFileTables.LDEBUG) {
    const int lst = gFileTables.UnitTable(iLST);
    textio::write_fmt(lst, "(/, /, A)", "Column Format");
    std::vector<int> entries(static_cast<std::size_t>(rp.NELT));
    for (int e = 1; e <= rp.NELT; ++e) entries[e - 1] = e;
    WriteIndexList(lst, "  ", entries);
    WriteIndexList(lst, "IA", s.IA.span());
    WriteIndexList(lst, "JA", s.JA.span());
    textio::write_line(lst, "");
  }
  gErrorState.LRESULT = true;
  return true;
}

bool AllocateTriad2Column() {
  const int nelt = gRunParameters.NELT;
  Triad2ColumnStorage& t = gTriad2ColumnStorage;
  gErrorState.LRESULT = false;
  StorageGroup g;
  if (t.ColIA.allocated()) {
    g.Note("Int", nelt).Note("Int", nelt).Note("Int", nelt).Note("Vec", nelt).Note("Vec", nelt);
    g.Book("TRI");
    gErrorState.LRESULT = gErrorState.IOSTS == 0;
    return gErrorState.LRESULT;
  }
  g.Add(t.ColIA, nelt).Add(t.ColJA, nelt).Add(t.MapA, nelt).Add(t.MapAR, nelt).Add(t.ATmp, nelt);
  if (!g.ok()) return false;
  g.Book("TRI");
  gErrorState.LRESULT = true;
  return true;
}

void SetUpSolverStorage() {
  RunParameters& rp = gRunParameters;
  auto console = [](std::string_view text) { textio::write_list(textio::kConsole, text); };
  const char* kStorageFailed =
      "AllocateSolverStorage: Could not allocate storage for iterative solvers (triad storage)";

  if (rp.KSOLP == 0) {
    rp.NCOL = rp.NBAND;
    rp.NSTENC = 1;
    rp.NSOLVB = 1;
    rp.NELT = rp.NN;
    rp.LENIW = 1;
    rp.LENW = 1;
    console("Allocating storage for solvers...");
    gErrorState.DSCODE = "TRI";
    if (!AllocateSolverStorage()) INPERR(kStorageFailed);
    return;
  }

  rp.NSTENC = rp.NBAND;
  rp.NCOL = 1;
  rp.NSOLVB = rp.NN;
  if (std::abs(rp.MSHTYP) == 2) {
    rp.NELT = 9 * rp.NN - 6 * rp.NN1 - 2;
  } else {
    rp.NELT = 27 * rp.NN - 6 * rp.NN1 * (3 * rp.NN2 + 1) - 2;
  }
  SetWorkLengths();

  if (gFileTables.LAPCOL) {
    console("Allocating solver storage and making AP column storage format...");
    if (!ColAllocateSolverStorage()) INPERR("MakeITRIJTRI:: Could not create column storage format");
    return;
  }
  console("Allocating storage for solvers...");
  gErrorState.DSCODE = "TRI";
  if (!AllocateSolverStorage()) INPERR(kStorageFailed);
  console("Allocating storage for Triad to Column conversion subroutines...");
  if (!AllocateTriad2Column()) {
    INPERR(
        "AllocateTriad2Column(): Could not allocate storage for conversion from triad to column "
        "format");
  }
  console("Setting up SLAP Triad Pointers...");
  SolverStorage& s = gSolverStorage;
  PTRSET(s.STNPOS, s.IA, s.JA, gPrimaryStorage.STENCIL);
}
