/*
 * Evaluates the van Genuchten curve at pressure P: SW first, then, by KUNSAT, DSWDP, RELK or
 * neither; an output not computed keeps the caller's value.
 */
#include "fem/soil_water.h"

#include <cmath>
#include <string>

#include "driver/errors.h"
#include "driver/modules.h"
#include "driver/utils.h"
#include "input/coastal_parameters.h"
#include "input/zones.h"

void SWCCVG(double& SW, double& DSWDP, double& RELK, double P, int region) {
  const RunParameters& rp = gRunParameters;
  const int used = (region == 2 && TervaZoneModule::ZoneFileListed()) ? 2 : 1;
  // Curve 2 occupies SWCC entries 4 to 6, curve 1 entries 1 to 3.
  const int first = used == 2 ? 4 : 1;

  CheckSoilWaterCurve(used);
  const double Sr = static_cast<float>(rp.SWCC(first));
  const double a = static_cast<float>(rp.SWCC(first + 1)) / 9800.0f;
  const double n = static_cast<float>(rp.SWCC(first + 2));

  // With a positive, P above 0 makes x negative, and pow then returns NaN for a fractional n.
  const double x = -(a * P);
  const double B = std::pow(x, n) + 1.0;
  const double m = (n - 1.0) / n;
  const double D = std::pow(B, m);
  SW = (1.0 - Sr) / D + Sr;

  if (rp.KUNSAT < 2) {
    // Chain rule on SW, with m * n reduced to n - 1.
    DSWDP = a * (n - 1.0) * (1.0 - Sr) * std::pow(x, n - 1.0) / (B * D);
  } else if (rp.KUNSAT == 2) {
    const double Se = (SW - Sr) / (1.0 - Sr);
    const double inverseM = 1.0 / ((n - 1.0) / n);
    const double f = 1.0 - std::pow(1.0 - std::pow(Se, inverseM), m);
    RELK = std::sqrt(Se) * f * f;
  }
}
