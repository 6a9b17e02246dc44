// "BOUNDARY_SALINITY.DAT": the last two species at the first node of every
// row of a regular mesh, appended on every call.
#include "output/output.h"
#include "output/result_common.h"

void WRBSAL(const RealVector& /*PVEC*/, const RealArray& UVEC, const RealVector& /*SW*/,
            const IntVector& /*INCID*/, const RealVector& /*X*/, const RealVector& /*Y*/,
            const RealVector& /*Z*/, const Title& /*TITLE1*/, const Title& /*TITLE2*/) {
  const RunParameters& rp = gRunParameters;
  const int nspec = rp.NSPEC;
  ForEachRowStart([&](int i) {
    // With one species there is no second-to-last species: its column is 0.
    const double before = nspec >= 2 ? UVEC(i, nspec - 1) : 0.0;
    textio::write_fmt(kBoundarySalinityUnit, "(I8, 2E15.7)", i, before, UVEC(i, nspec));
  });
}
