// Specified-pressure and specified-U boundary terms in penalty form.
#include <cstdlib>

#include "model/modules.h"
#include "fem/assembly.h"
#include "fem/matrix_storage.h"
#include "fem/nodal_terms.h"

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
