// Nodewise sorption coefficients of one species.
#include <cmath>
#include <string>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"
#include "fem/nodal_terms.h"
#include "model/zone_data.h"
#include "textio/textio.h"

namespace {

enum class Isotherm { None, Linear, Freundlich, Langmuir, Other };

Isotherm ModelOf(const FixedText<10>& name) {
  const std::string_view model = textio::trim(name.view());
  if (model == "NONE") return Isotherm::None;
  if (model == "LINEAR") return Isotherm::Linear;
  if (model == "FREUNDLICH") return Isotherm::Freundlich;
  if (model == "LANGMUIR") return Isotherm::Langmuir;
  return Isotherm::Other;
}

std::string Text(int n) { return std::string(IntToStr(n).stripped()); }
std::string Text(double x) { return std::string(RealToStr(x).stripped()); }

}  // namespace

void SORBCF() {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  PrimaryStorage& p = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const int K = rp.KSPEC;

  textio::write_list(textio::kConsole, "CALCULATING ADSORPTION FOR SPECIES [" + Text(K) + "]");

  const FixedText<10>& name = ini.ADSMOD(K);
  const Isotherm model = ModelOf(name);
  if (model == Isotherm::Other) return;

  const double rho0 = rp.RHOW0;
  for (int i = 1; i <= rp.NN; ++i) {
    const int zone = zones.NodeZoneNo(i);
    const ProdSorpRecord& ps = zones.ProdSorpZone(zone);
    const double chi1 = ps.CHI1(K), chi2 = ps.CHI2(K);
    const double U = p.UITR(i, K);
    double cs1 = 0.0, sorbl = 0.0, sorbr = 0.0;
    switch (model) {
      case Isotherm::Linear:
        cs1 = chi1 * rho0;
        sorbl = chi1 * rho0;
        break;
      case Isotherm::Freundlich: {
        const double power = U > 0.0 ? std::pow(U, (1.0 - chi2) / chi2) : 1.0;
        const double scale = std::pow(rho0, 1.0 / chi2);
        cs1 = chi1 / chi2 * scale * power;
        sorbl = chi1 * scale * power;
        break;
      }
      case Isotherm::Langmuir: {
        const double d = chi2 * rho0 * U + 1.0;
        cs1 = chi1 * rho0 / (d * d);
        sorbl = cs1;
        sorbr = cs1 * rho0 * chi2 * U * U;
        break;
      }
      default:
        break;
    }
    // A zero Freundlich exponent or a vanishing Langmuir denominator has no
    // finite coefficient: that is an input error, not a value to go on with.
    if (!std::isfinite(cs1) || !std::isfinite(sorbl) || !std::isfinite(sorbr)) {
      INPERR("SORBCF:: " + std::string(textio::trim(name.view())) +
             " sorption coefficients are not finite for species [" + Text(K) + "] at node [" +
             Text(i) + "] (zone [" + Text(zone) + "], CHI1 = " + Text(chi1) +
             ", CHI2 = " + Text(chi2) + ", U = " + Text(U) + ")");
    }
    p.CS1(i, K) = cs1;
    p.SORBL(i) = sorbl;
    p.SORBR(i) = sorbr;
    p.CS2(i) = 0.0;
    p.CS3(i) = 0.0;
  }
}
