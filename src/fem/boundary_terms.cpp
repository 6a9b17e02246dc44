// Specified-pressure and specified-U boundary terms in penalty form.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/modules.h"
#include "fem/assembly.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"
#include "model/solver_storage.h"

namespace {

// The positions and columns of the stored entries of the rows of the
// specified-pressure nodes, in the storage kind in use, found once for the
// storage and the nodes: band columns within the band, and the entries of
// the row index lists of column and triad storage.  Whether they were
// found again (false: those kept serve).
bool FindSpecifiedPressureEntries(SpecifiedPressureRows& rows) {
  const RunParameters& rp = gRunParameters;
  const PrimaryStorage& p = gPrimaryStorage;
  const SolverStorage& s = gSolverStorage;
  const int kind = rp.KSOLP == 0 ? 0 : gFileTables.LAPCOL ? 1 : 2;
  const std::size_t records = static_cast<std::size_t>(std::max(rp.NPBC, 0));
  const auto sameNodes = [&] {
    if (rows.nodes.size() != records) return false;
    for (int j = 1; j <= rp.NPBC; ++j) {
      if (rows.nodes[static_cast<std::size_t>(j - 1)] != std::abs(p.PBCNodes(j).node)) {
        return false;
      }
    }
    return true;
  };
  if (kind == rows.kind && rows.ia == s.IA.data() && rows.ja == s.JA.data() && sameNodes()) {
    return false;
  }
  std::vector<int> nodes(records);
  for (int j = 1; j <= rp.NPBC; ++j) {
    nodes[static_cast<std::size_t>(j - 1)] = std::abs(p.PBCNodes(j).node);
  }
  rows.kind = kind;
  rows.nodes = nodes;
  rows.ia = s.IA.data();
  rows.ja = s.JA.data();
  rows.entries.assign(nodes.size(), {});
  // The records of every node (a node may stand in several).
  std::vector<std::vector<std::size_t>> recordsOf(static_cast<std::size_t>(rp.NN) + 1);
  const auto of = [&](int node) -> std::vector<std::size_t>& {
    return recordsOf[static_cast<std::size_t>(node)];
  };
  for (std::size_t r = 0; r < nodes.size(); ++r) of(nodes[r]).push_back(r);
  rows.sharing.assign(nodes.size(), {});
  for (std::size_t r = 0; r < nodes.size(); ++r) rows.sharing[r] = of(nodes[r]);
  if (kind == 0) {
    const std::size_t ld = s.GMATP.extent1();
    for (std::size_t r = 0; r < nodes.size(); ++r) {
      const int n = nodes[r];
      for (int c = 1; c <= 2 * rp.NBHLF - 1; ++c) {
        const int column = n + c - rp.NBHLF;
        if (column < 1 || column > rp.NN) continue;
        rows.entries[r].push_back(
            {static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(c - 1) * ld, column});
      }
    }
    return true;
  }
  const auto add = [&](int row, std::size_t at, int column) {
    for (std::size_t r : of(row)) rows.entries[r].push_back({at, column});
  };
  if (kind == 1) {
    for (int m = 1; m <= rp.NN; ++m) {
      for (int at = s.JA(m); at < s.JA(m + 1); ++at) {
        add(s.IA(at), static_cast<std::size_t>(at - 1), m);
      }
    }
  } else {
    for (int at = 1; at <= rp.NELT; ++at) add(s.IA(at), static_cast<std::size_t>(at - 1), s.JA(at));
  }
  return true;
}

// The entries as FindSpecifiedPressureEntries finds them, with the places
// of their values.
void FindSpecifiedPressureRows(SpecifiedPressureRows& rows) {
  if (!FindSpecifiedPressureEntries(rows)) return;
  rows.first.assign(rows.entries.size() + 1, 0);
  rows.at.clear();
  rows.columns.clear();
  for (std::size_t r = 0; r < rows.entries.size(); ++r) {
    rows.first[r + 1] = rows.first[r] + rows.entries[r].size();
    for (const SpecifiedPressureRows::Entry& e : rows.entries[r]) {
      rows.at.push_back(e.at);
      rows.columns.push_back(e.column);
    }
  }
  rows.values.assign(rows.first.back(), 0.0);
}

// Keeps the rows of the specified-pressure nodes of the flow matrix and
// right-hand side as assembled so far, before their penalty terms.
void KeepSpecifiedPressureRows() {
  SpecifiedPressureRows& rows = gSpecifiedPressureRows;
  FindSpecifiedPressureRows(rows);
  const double* gmatp = gSolverStorage.GMATP.data();
  for (std::size_t e = 0; e < rows.values.size(); ++e) rows.values[e] = gmatp[rows.at[e]];
  rows.rhs.resize(rows.entries.size());
  for (std::size_t r = 0; r < rows.entries.size(); ++r) {
    rows.rhs[r] = gPrimaryStorage.PVEC(rows.nodes[r]);
  }
  rows.assembled = true;
}

}  // namespace

double SpecifiedPressureFlow(int j, const arrays::Array1<double>& P,
                             const arrays::Array1<double>& PBCFACN) {
  const SpecifiedPressureNode& record = gPrimaryStorage.PBCNodes(j);
  const SpecifiedPressureRows& rows = gSpecifiedPressureRows;
  const std::size_t r = static_cast<std::size_t>(j - 1);
  // A node switched off takes nothing; without the rows, the penalty's
  // flow.
  if (PBCFACN(j) == 0.0 || !rows.assembled || r >= rows.rhs.size()) {
    return (record.PBC - P(std::abs(record.node))) * PBCFACN(j);
  }
  double flow = -rows.rhs[r];
  for (std::size_t e = rows.first[r]; e < rows.first[r + 1]; ++e) {
    flow += rows.values[e] * P(rows.columns[e]);
  }
  // Records of one node share its flow by their factors.
  if (rows.sharing[r].size() > 1) {
    double factors = 0.0;
    for (std::size_t other : rows.sharing[r]) factors += PBCFACN(static_cast<int>(other) + 1);
    flow *= PBCFACN(j) / factors;
  }
  return flow;
}

void APLYBC(int ML, const arrays::Array1<double>& PBCFACN) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& p = gPrimaryStorage;
  SolverStorage& s = gSolverStorage;
  const DiagonalIndex diagonal;
  const int K = rp.KSPEC;
  const bool rebuild = rp.NOUMAT <= 0 && s.USHARE == 0;
  double* gmatp = s.GMATP.data();
  double* gmatu = s.GMATU.data();

  if (ML <= 1 && rp.NPBC > 0) KeepSpecifiedPressureRows();
  for (int j = 1; j <= rp.NPBC; ++j) {
    const SpecifiedPressureNode& record = p.PBCNodes(j);
    const int n = std::abs(record.node);
    const double F = PBCFACN(j);
    if (ML <= 1) {
      gmatp[diagonal(n)] += F;
      p.PVEC(n) = record.PBC * F + p.PVEC(n);
      if (ML == 1) continue;
    }
    double L = 0.0, R = 0.0;
    if (p.PBFLOW(j) > 0.0) {
      L = -(p.PBFLOW(j) * rp.CW);
      R = record.UBC(K) * p.PBFLOW(j) * rp.CW;
    }
    if (rebuild) gmatu[diagonal(n)] -= L;
    p.UVEC(n, K) += R;
  }
  if (ML == 1) return;

  const double G = ini.UBCFAC(K);
  for (int q = 1; q <= ini.NUBCK(K); ++q) {
    const SpecifiedUNode& record = p.UBCNodes(K)(q);
    const int n = std::abs(record.node);
    if (rebuild) gmatu[diagonal(n)] += G;
    p.UVEC(n, K) += record.value * G;
  }
}
