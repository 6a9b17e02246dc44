// Nodewise sorption coefficients of one species.
#include <algorithm>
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

// The isotherm of one species at one node.
struct IsothermAt {
  Isotherm model;
  double chi1, chi2, rho0;

  // The sorbed concentration at U.  A Freundlich isotherm goes on below
  // U = 0 along its coefficient at 0, the slope the coefficients take there.
  double Sorbed(double U) const {
    switch (model) {
      case Isotherm::Linear:
        return chi1 * rho0 * U;
      case Isotherm::Freundlich:
        return U > 0.0 ? chi1 * std::pow(rho0, 1.0 / chi2) * std::pow(U, 1.0 / chi2)
                       : Slope(U) * U;
      case Isotherm::Langmuir:
        return chi1 * rho0 * U / (chi2 * rho0 * U + 1.0);
      default:
        return 0.0;
    }
  }

  // U^((1 - chi2) / chi2) of a Freundlich isotherm, taken as 1 at U = 0 and
  // below, so that a node without solute keeps a finite coefficient.
  double FreundlichPower(double U) const {
    return U > 0.0 ? std::pow(U, (1.0 - chi2) / chi2) : 1.0;
  }

  // dCs/dU at U.
  double Slope(double U) const {
    switch (model) {
      case Isotherm::Linear:
        return chi1 * rho0;
      case Isotherm::Freundlich:
        return chi1 / chi2 * std::pow(rho0, 1.0 / chi2) * FreundlichPower(U);
      case Isotherm::Langmuir: {
        const double d = chi2 * rho0 * U + 1.0;
        return chi1 * rho0 / (d * d);
      }
      default:
        return 0.0;
    }
  }
};

IsothermAt IsothermOf(int i, int K) {
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const ProdSorpRecord& ps = zones.ProdSorpZone(zones.NodeZoneNo(i));
  return {ModelOf(gInitialStorage.ADSMOD(K)), ps.CHI1(K), ps.CHI2(K), gRunParameters.RHOW0};
}

}  // namespace

double SorbedConcentration(int i, int K, double U) { return IsothermOf(i, K).Sorbed(U); }

bool SpeciesSorbs(int K) {
  const Isotherm model = ModelOf(gInitialStorage.ADSMOD(K));
  return model != Isotherm::None && model != Isotherm::Other;
}

double ShareWithSorbed(int i, int K, double U, double reacted, double water, double solid) {
  if (!SpeciesSorbs(K) || reacted == U) return reacted;
  const IsothermAt isotherm = IsothermOf(i, K);
  // g(x) = water (x - U) + solid (Cs(x) - Cs(U)) - water (reacted - U) rises
  // with x (the isotherms rise), is below 0 at U and at least 0 at the
  // reacted value when the reaction raised U (the other way round when it
  // lowered U): the root lies between the two.  Newton steps from U, kept
  // within the bracket that the signs of g narrow, else halving it.
  const double gained = water * (reacted - U);
  const double atU = isotherm.Sorbed(U);
  auto g = [&](double x) { return water * (x - U) + solid * (isotherm.Sorbed(x) - atU) - gained; };
  double low = std::min(U, reacted), high = std::max(U, reacted);
  double x = U;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double gx = g(x);
    if (gx == 0.0) return x;
    (gx < 0.0 ? low : high) = x;
    double next = x - gx / (water + solid * isotherm.Slope(x));
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    // 1e-14 of the value: the round-off of g near its root moves a Newton
    // step by a few units of the last digit.
    if (std::fabs(next - x) <= 1e-14 * std::max(std::fabs(next), std::fabs(x))) return next;
    x = next;
  }
  return x;
}

bool SorptionCoefficients(int K, const arrays::Array2<double>& U, const arrays::Array2<double>& U0,
                          SorptionColumns columns) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;

  const FixedText<10>& name = ini.ADSMOD(K);
  const Isotherm model = ModelOf(name);
  if (model == Isotherm::Other) return false;

  for (int i = 1; i <= rp.NN; ++i) {
    const IsothermAt isotherm = IsothermOf(i, K);
    const double u = U(i, K);
    // The storage takes the slope over the step, from the start of the step
    // to the iterate: the change of the sorbed concentration.
    const double cs1 =
        model == Isotherm::Linear
            ? isotherm.Slope(u)
            : ChordSlope(U0(i, K), u, isotherm.Sorbed(U0(i, K)), isotherm.Sorbed(u),
                         [&](double v) { return isotherm.Slope(v); });
    double sorbl = 0.0, sorbr = 0.0;
    switch (model) {
      case Isotherm::Linear:
        sorbl = cs1;
        break;
      case Isotherm::Freundlich:
        sorbl = isotherm.chi1 * std::pow(isotherm.rho0, 1.0 / isotherm.chi2) *
                isotherm.FreundlichPower(u);
        break;
      case Isotherm::Langmuir:
        sorbl = isotherm.Slope(u);
        sorbr = sorbl * isotherm.rho0 * isotherm.chi2 * u * u;
        break;
      default:
        break;
    }
    // A zero Freundlich exponent or a vanishing Langmuir denominator has no
    // finite coefficient: that is an input error, not a value to go on with.
    if (!std::isfinite(cs1) || !std::isfinite(sorbl) || !std::isfinite(sorbr)) {
      const int zone = zones.NodeZoneNo(i);
      INPERR("SORBCF:: " + std::string(textio::trim(name.view())) +
             " sorption coefficients are not finite for species [" + Text(K) + "] at node [" +
             Text(i) + "] (zone [" + Text(zone) + "], CHI1 = " + Text(isotherm.chi1) +
             ", CHI2 = " + Text(isotherm.chi2) + ", U = " + Text(u) + ")");
    }
    const auto at = static_cast<std::size_t>(i - 1);
    columns.cs1[at] = cs1;
    columns.sorbl[at] = sorbl;
    columns.sorbr[at] = sorbr;
  }
  return true;
}

void SORBCF() {
  PrimaryStorage& p = gPrimaryStorage;
  const int K = gRunParameters.KSPEC;

  textio::write_list(textio::kConsole, "CALCULATING ADSORPTION FOR SPECIES [" + Text(K) + "]");

  if (!SorptionCoefficients(K, p.UITR, p.UM1,
                            {p.CS1.column(K), p.SORBL.span(), p.SORBR.span()})) {
    return;
  }
  for (int i = 1; i <= gRunParameters.NN; ++i) {
    p.CS2(i) = 0.0;
    p.CS3(i) = 0.0;
  }
}
