#include "model/soil_water.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "model/zone_data.h"

void CheckSoilWaterCurve(int region) {
  const RunParameters& rp = gRunParameters;
  const int first = region == 2 ? 4 : 1;
  const float sr = static_cast<float>(rp.SWCC(first));
  const float alpha = static_cast<float>(rp.SWCC(first + 1));
  const float n = static_cast<float>(rp.SWCC(first + 2));
  if (sr >= 0.0f && sr < 1.0f && alpha >= 0.0f && n > 1.0f) return;
  const auto real = [](double x) { return std::string(RealToStr(x).stripped()); };
  gErrorState.IOSTS = 0;
  INPERR("Error: the soil-water curve of region [" + std::string(IntToStr(region).stripped()) +
         "] in ET.INP needs a residual saturation of 0 or more and below 1, an alpha of 0 or "
         "more and an n above 1 [" + real(rp.SWCC(first)) + ", " + real(rp.SWCC(first + 1)) +
         ", " + real(rp.SWCC(first + 2)) + "]");
}

namespace {

// The curve of a region at the suction pressure P: the saturation and,
// where asked for, its derivative with respect to the pressure or the
// relative permeability (null: not computed).  Kept out of line: every
// evaluation of the curve is one call of it, which bench/flow_costs.py
// counts.
[[gnu::noinline]] void CurveAt(double P, int region, double& SW, double* DSWDP, double* RELK) {
  const RunParameters& rp = gRunParameters;
  const int used = (region == 2 && TervaZoneModule::ZoneFileListed()) ? 2 : 1;
  const int first = used == 2 ? 4 : 1;

  CheckSoilWaterCurve(used);
  const double Sr = static_cast<float>(rp.SWCC(first));
  const double a = static_cast<float>(rp.SWCC(first + 1)) / 9800.0f;
  const double n = static_cast<float>(rp.SWCC(first + 2));

  const double x = -(a * P);
  const double B = std::pow(x, n) + 1.0;
  const double m = (n - 1.0) / n;
  const double D = std::pow(B, m);
  SW = (1.0 - Sr) / D + Sr;

  if (DSWDP != nullptr) *DSWDP = a * (n - 1.0) * (1.0 - Sr) * std::pow(x, n - 1.0) / (B * D);
  if (RELK != nullptr) {
    const double Se = (SW - Sr) / (1.0 - Sr);
    const double inverseM = 1.0 / ((n - 1.0) / n);
    const double f = 1.0 - std::pow(1.0 - std::pow(Se, inverseM), m);
    *RELK = std::sqrt(Se) * f * f;
  }
}

}  // namespace

void SWCCVG(double& SW, double& DSWDP, double& RELK, double P, int region) {
  const int mode = gRunParameters.KUNSAT;
  CurveAt(P, region, SW, mode < 2 ? &DSWDP : nullptr, mode == 2 ? &RELK : nullptr);
}

void NodeSaturation(int i, double P, double& S, double& dSdP) {
  if (P < 0.0) {
    CurveAt(P, gTervaZoneModule.NodeZoneNo(i), S, &dSdP, nullptr);
  } else {
    S = 1.0;
    dSdP = 0.0;
  }
}

namespace {

// The cubic Hermite rule over a piece of width h from the saturations S0,
// S1 and their slopes dS0, dS1 at its ends: h/2 (S0 + S1) + h^2/12 (dS0 -
// dS1).
double HermiteSaturationRule(double h, double S0, double dS0, double S1, double dS1) {
  return 0.5 * h * (S0 + S1) + h * h / 12.0 * (dS0 - dS1);
}

// The integral of the saturation of node i over the pressures a < b (both
// 0 or below) from the values and slopes at the ends: the cubic Hermite
// rule (HermiteSaturationRule) over the whole piece, compared
// with the sum over its two halves (one evaluation at the middle); pieces
// whose halves differ by more than `tolerance` are halved again.  The
// rule's error falls with the fifth power of the piece, so the halves'
// difference over 15 is added to their sum.
double IntegralOfSaturation(int i, double a, double Sa, double dSa, double b, double Sb,
                            double dSb, double whole, double tolerance, int depth) {
  const double m = 0.5 * (a + b);
  double Sm = 0.0, dSm = 0.0;
  NodeSaturation(i, m, Sm, dSm);
  const double left = HermiteSaturationRule(m - a, Sa, dSa, Sm, dSm);
  const double right = HermiteSaturationRule(b - m, Sm, dSm, Sb, dSb);
  const double halves = left + right;
  if (depth >= 60 || std::fabs(halves - whole) <= 15.0 * tolerance) {
    return halves + (halves - whole) / 15.0;
  }
  return IntegralOfSaturation(i, a, Sa, dSa, m, Sm, dSm, left, 0.5 * tolerance, depth + 1) +
         IntegralOfSaturation(i, m, Sm, dSm, b, Sb, dSb, right, 0.5 * tolerance, depth + 1);
}

}  // namespace

double MeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                      double dS1) {
  if (P0 == P1) return S1;
  if (P0 >= 0.0 && P1 >= 0.0) return 1.0;
  // In order of pressure; the part at 0 and above is saturated.
  double a = P0, Sa = S0, dSa = dS0, b = P1, Sb = S1, dSb = dS1;
  if (b < a) {
    std::swap(a, b);
    std::swap(Sa, Sb);
    std::swap(dSa, dSb);
  }
  double integral = 0.0;
  if (b > 0.0) {
    integral = b;
    b = 0.0;
    Sb = 1.0;
    dSb = 0.0;
  }
  const double h = b - a;
  const double whole = HermiteSaturationRule(h, Sa, dSa, Sb, dSb);
  const double tolerance = 1e-11 * h * std::max(Sa, Sb);
  integral += IntegralOfSaturation(i, a, Sa, dSa, b, Sb, dSb, whole, tolerance, 0);
  return integral / std::fabs(P1 - P0);
}

double StorageMeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                             double dS1) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  if (zones.NodeZone(zones.NodeZoneNo(i)).SOP == 0.0) return S1;
  return MeanSaturation(i, P0, S0, dS0, P1, S1, dS1);
}

double SaturationIntegral(int i, double P, double S, double dSdP) {
  if (P >= 0.0) return P;
  return P * MeanSaturation(i, 0.0, 1.0, 0.0, P, S, dSdP);
}
