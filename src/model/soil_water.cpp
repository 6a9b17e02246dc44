#include "model/soil_water.h"

#include <cmath>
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

void SWCCVG(double& SW, double& DSWDP, double& RELK, double P, int region) {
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

  if (rp.KUNSAT < 2) {
    DSWDP = a * (n - 1.0) * (1.0 - Sr) * std::pow(x, n - 1.0) / (B * D);
  } else if (rp.KUNSAT == 2) {
    const double Se = (SW - Sr) / (1.0 - Sr);
    const double inverseM = 1.0 / ((n - 1.0) / n);
    const double f = 1.0 - std::pow(1.0 - std::pow(Se, inverseM), m);
    RELK = std::sqrt(Se) * f * f;
  }
}

void NodeSaturation(int i, double P, double& S, double& dSdP) {
  if (P < 0.0) {
    double relk = 0.0;  // not asked for in this mode
    SWCCVG(S, dSdP, relk, P, gTervaZoneModule.NodeZoneNo(i));
  } else {
    S = 1.0;
    dSdP = 0.0;
  }
}
