// SLAP Triad storage of a regular mesh: the stencil tables, the triad lists,
// their conversion to SLAP Column order and the permutation of assembled
// values into that order.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "model/errors.h"
#include "model/utils.h"
#include "fem/matrix_storage.h"
#include "textio/textio.h"

namespace {

// The stencil of the regular mesh: slot k (1-based) stands for the node
// difference delta[k - 1].
struct Stencil {
  int slots = 0;  // 27 in 3-D, 9 in 2-D
  int delta[27] = {};
};

Stencil MeshStencil() {
  const RunParameters& rp = gRunParameters;
  Stencil s;
  const bool threeD = std::abs(rp.MSHTYP) == 3;
  s.slots = threeD ? 27 : 9;
  const int layer = rp.NN1 * rp.NN2;
  for (int k = 0; k < s.slots; ++k) {
    const int i = k % 3 - 1, j = (k / 3) % 3 - 1, l = k / 9 - 1;
    s.delta[k] = i + j * rp.NN1 + (threeD ? l * layer : 0);
  }
  return s;
}

// First and last row of the block of a node difference delta.
int FirstRow(int delta) { return std::max(1, 1 - delta); }
int LastRow(int nn, int delta) { return std::min(nn, nn - delta); }

std::string Number(int n) { return std::string(IntToStr(n).stripped()); }

// Every pair of nodes of an element must lie on the stencil; otherwise the
// triad positions of its entries would fall outside the storage.
void CheckIncidenceFitsStencil(const arrays::Array1<int>& STNPOS) {
  const RunParameters& rp = gRunParameters;
  const arrays::Array1<int>& incid = gPrimaryStorage.INCID;
  const int npe = std::abs(rp.MSHTYP) == 3 ? 8 : 4;
  const int reach = rp.NBHLF - 1;
  for (int L = 1; L <= rp.NE; ++L) {
    const int base = (L - 1) * npe;
    for (int a = 1; a <= npe; ++a)
      for (int b = 1; b <= npe; ++b) {
        const int d = incid(base + b) - incid(base + a);
        if (std::abs(d) > reach || STNPOS(rp.NBHLF + d) == 0) {
          INPERR("PTRSET:: Element [" + Number(L) +
                 "] does not fit the regular-mesh stencil of triad storage");
        }
      }
  }
}

}  // namespace

void PTRSTN(arrays::Array1<int>& IA, arrays::Array1<int>& JA) {
  const int nn = gRunParameters.NN;
  const Stencil st = MeshStencil();
  int p = 1;
  for (int k = 0; k < st.slots; ++k) {
    const int d = st.delta[k];
    for (int r = FirstRow(d); r <= LastRow(nn, d); ++r, ++p) {
      IA(p) = r;
      JA(p) = r + d;
    }
  }
}

void PTRSET(arrays::Array1<int>& STNPOS, arrays::Array1<int>& IA, arrays::Array1<int>& JA,
            arrays::Array1<int>& STENCIL) {
  const RunParameters& rp = gRunParameters;
  Triad2ColumnStorage& t = gTriad2ColumnStorage;
  const int nn = rp.NN, nelt = rp.NELT;
  const Stencil st = MeshStencil();

  // With fewer than 3 nodes along a numbering direction two slots stand
  // for the same node difference: their entries would repeat (row, column)
  // pairs, which column storage cannot hold.
  for (int k = 1; k < st.slots; ++k)
    for (int l = 0; l < k; ++l)
      if (st.delta[k] == st.delta[l]) {
        INPERR("PTRSET:: Triad storage needs at least 3 nodes in each numbering direction "
               "(use column storage)");
      }

  // Stencil positions and block offsets.  A difference beyond the band
  // occurs in no element and gets no stencil position.
  STNPOS.fill(0);
  int first = 1;
  for (int k = 1; k <= st.slots; ++k) {
    const int d = st.delta[k - 1];
    if (std::abs(d) <= rp.NBHLF - 1) STNPOS(rp.NBHLF + d) = k;
    STENCIL(k) = first - FirstRow(d);
    first += std::max(0, LastRow(nn, d) - FirstRow(d) + 1);
  }
  if (first - 1 != nelt) {
    INPERR("PTRSET:: Triad storage of [" + Number(first - 1) +
           "] entries does not fit the regular mesh (NELT [" + Number(nelt) + "])");
  }
  CheckIncidenceFitsStencil(STNPOS);

  PTRSTN(IA, JA);
  for (int p = 1; p <= nelt; ++p) {
    t.ColIA(p) = IA(p);
    t.ColJA(p) = JA(p);
    t.MapA(p) = p;
    t.MapAR(p) = p;
  }

  gErrorState.DSCODE = "PTR";
  if (!DS2Yws(nn, nelt, t.ColIA, t.ColJA, t.MapAR)) {
    INPERR("PTRSET:: Error converting from SLAP Triad format to SLAP Column format");
  }
  textio::write_list(textio::kConsole, "successful conversion to SLAP column format");
  for (int p = 1; p <= nelt; ++p) t.MapA(p) = static_cast<int>(t.MapAR(p));

  if (gFileTables.LDEBUG) {
    const int lst = ListingUnit();
    for (const char* title :
         {"     Entry", "     TriIA", "     TriJA", "      MapA", "     ColIA", "     ColJA"}) {
      textio::write_fmt(lst, "(A)", title);
    }
    for (int p = 1; p <= nelt; ++p) {
      textio::write_fmt(lst, "(6(I10))", p, IA(p), JA(p), t.MapA(p), t.ColIA(p), t.ColJA(p));
    }
  }
}

bool QS2I1Dws(arrays::Array1<int>& IX, arrays::Array1<int>& IY, arrays::Array1<double>& A, int N,
              int KFLAG) {
  const int lst = ListingUnit();
  if (N < 1) {
    textio::write_list(lst, "The number of values to be sorted was not positive.");
    return false;
  }
  if (N == 1) {
    textio::write_list(lst, "N = 1");
    return true;
  }
  if (KFLAG != 1 && KFLAG != -1) {
    textio::write_list(lst, "The sort control parameter, K, was not 1 or -1.");
    return false;
  }
  if (KFLAG == -1)
    for (int i = 1; i <= N; ++i) IX(i) = -IX(i);

  auto swap = [&](int p, int q) {
    std::swap(IX(p), IX(q));
    std::swap(IY(p), IY(q));
    std::swap(A(p), A(q));
  };

  // Quicksort with a moving split fraction and median-of-three ordering;
  // segments of fewer than 12 entries are left for the final straight
  // insertion, which then moves every entry only within its segment.
  constexpr int kShort = 11;
  int lower[64], upper[64];
  int depth = 0;
  int i = 1, j = N;
  double r = 0.375;
  for (;;) {
    if (j - i >= kShort) {
      r = r <= 0.5898437 ? r + 0.0390625 : r - 0.21875;
      const int ij = i + static_cast<int>((j - i) * r);
      if (IX(i) > IX(ij)) swap(i, ij);
      if (IX(j) < IX(ij)) {
        swap(j, ij);
        if (IX(i) > IX(ij)) swap(i, ij);
      }
      const int t = IX(ij);
      int k = i, l = j;
      for (;;) {
        do --l; while (IX(l) > t);
        do ++k; while (IX(k) < t);
        if (k > l) break;
        swap(k, l);
      }
      // Keep the larger part for later, go on with the smaller one.
      if (l - i > j - k) {
        lower[depth] = i;
        upper[depth] = l;
        i = k;
      } else {
        lower[depth] = k;
        upper[depth] = j;
        j = l;
      }
      ++depth;
      continue;
    }
    if (depth == 0) break;
    --depth;
    i = lower[depth];
    j = upper[depth];
  }
  for (int p = 2; p <= N; ++p) {
    for (int q = p; q > 1 && IX(q - 1) > IX(q); --q) swap(q - 1, q);
  }

  if (KFLAG == -1)
    for (int p = 1; p <= N; ++p) IX(p) = -IX(p);
  return true;
}

bool DS2Yws(int N, int NELT, arrays::Array1<int>& IA, arrays::Array1<int>& JA,
            arrays::Array1<double>& A) {
  const int lst = ListingUnit();
  if (N + 1 <= static_cast<int>(JA.size()) && JA(N + 1) == NELT + 1) {
    textio::write_list(lst, "JA(N+1) [", JA(N + 1), "] = NELT+1 [", NELT + 1);
    return false;
  }
  if (!QS2I1Dws(JA, IA, A, NELT, 1)) {
    textio::write_list(lst, "Failed Sorting function QS2I1Dws");
    return false;
  }

  // Column pointers: each column m starts after the last entry of m - 1.
  // Positions above m still hold column numbers while column m is scanned.
  JA(1) = 1;
  for (int m = 1; m <= N - 1; ++m) {
    int p = JA(m) + 1;
    while (p <= NELT && JA(p) == m) ++p;
    JA(m + 1) = p;
  }
  if (N + 1 <= static_cast<int>(JA.size())) JA(N + 1) = NELT + 1;
  if (N + 2 <= static_cast<int>(JA.size())) JA(N + 2) = 0;

  // Diagonal first in every column, then the other rows ascending.
  for (int m = 1; m <= N; ++m) {
    const int begin = JA(m), end = std::min(m < N ? JA(m + 1) : NELT + 1, NELT + 1);
    for (int p = begin; p < end; ++p) {
      if (IA(p) == m) {
        std::swap(IA(p), IA(begin));
        std::swap(A(p), A(begin));
        break;
      }
    }
    for (int last = end - 1; last > begin + 1; --last) {
      for (int p = begin + 1; p < last; ++p) {
        if (IA(p) > IA(p + 1)) {
          std::swap(IA(p), IA(p + 1));
          std::swap(A(p), A(p + 1));
        }
      }
    }
  }
  return true;
}

bool Triad2ColumnPermute(int NELT, double* A) {
  Triad2ColumnStorage& t = gTriad2ColumnStorage;
  double* tmp = t.ATmp.data();
  const int* map = t.MapA.data();
  for (int p = 0; p < NELT; ++p) tmp[p] = A[map[p] - 1];
  std::copy(tmp, tmp + NELT, A);
  return true;
}
