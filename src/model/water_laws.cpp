#include "model/water_laws.h"

#include <cmath>
#include <numbers>

#include "model/modules.h"
#include "model/utils.h"

double TemperatureViscosity(double VISC0, double T) {
  // 10^y as e^(y ln 10): the same value to a few units of the last digit,
  // for well under half the instructions of the general power, which every
  // Gauss point of every iteration takes.
  return VISC0 * 2.394e-05 * std::exp(248.37 / (T - kViscosityPole) * std::numbers::ln10);
}

double WaterViscosity(std::span<const double> u) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  const int e = rp.KENRGY;
  // As the element routines form it (FluidAt): the temperature law of the
  // energy species, VISC beside solutes, and the solutes' terms.
  double mu = e >= 1 ? TemperatureViscosity(is.VISC0(e), u[static_cast<std::size_t>(e - 1)]) : 0.0;
  if (rp.ME <= 0) {
    mu += rp.BaseViscosity;
    for (int k = 1; k <= rp.NSPEC; ++k) {
      if (k != e) mu += is.VISC0(k) * (u[static_cast<std::size_t>(k - 1)] - is.URHOW0(k));
    }
  }
  return mu;
}

double WaterDensity(std::span<const double> u) {
  const InitialStorage& is = gInitialStorage;
  double rho = gRunParameters.RHOW0;
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    rho += is.DRWDU(k) * (u[static_cast<std::size_t>(k - 1)] - is.URHOW0(k));
  }
  return rho;
}

bool ViscosityVaries() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  if (rp.ME > 0) return false;
  for (int k = 1; k <= rp.NSPEC; ++k) {
    if (is.VISC0(k) != 0.0) return true;
  }
  return false;
}

bool DensityVaries() {
  const InitialStorage& is = gInitialStorage;
  for (int k = 1; k <= gRunParameters.NSPEC; ++k) {
    if (is.DRWDU(k) != 0.0) return true;
  }
  return false;
}

std::string WaterLawFault(std::span<const double> u) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  const auto text = [](double x) { return std::string(RealToStr(x).stripped()); };
  const double mu = ViscosityVaries() ? WaterViscosity(u) : 1.0;
  if (!(mu > 0.0) || !std::isfinite(mu)) {
    // What gives the viscosity: VISC (as written, with its line), the
    // solutes' VISC0 and, beside them, the temperature law.
    const std::string visc =
        "VISC [" + (rp.VISCText.empty() ? text(rp.BaseViscosity) : rp.VISCText) + "]" +
        LineOfFile(rp.VISCLine, textio::name_of(gFileTables.UnitTable(iINP)));
    std::string law;
    if (rp.KENRGY >= 1 && is.VISC0(rp.KENRGY) != 0.0) {
      law = "the temperature law times the energy species' VISC0 of data set 9B, " + visc +
            " and the VISC0 of data set 9B of the solutes";
    } else {
      law = visc + " and the VISC0 of data set 9B";
    }
    return "its viscosity, from " + law + ", is " + text(mu) + " kg/(m s)";
  }
  const double rho = DensityVaries() ? WaterDensity(u) : 1.0;
  if (!(rho > 0.0) || !std::isfinite(rho)) {
    return "its density, from RHOW0 [" + text(rp.RHOW0) +
           "] and the DRWDU and URHOW0 of data sets 9A and 9B, is " + text(rho) + " kg/m3";
  }
  return {};
}
