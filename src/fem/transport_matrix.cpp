// The test for a transport matrix that two species share.
#include "fem/transport_matrix.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "model/modules.h"
#include "model/zone_data.h"
#include "textio/textio.h"

namespace {

// Bit patterns are compared, so 0.0 and -0.0 count as different and a NaN matches an identical
// NaN. Equality here means the same stored value, not a close one.
bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

enum class Sorption { None, Linear, OwnTerms };

Sorption SorptionOf(const textio::FixedText<10>& name) {
  const std::string_view model = textio::trim(name.view());
  if (model == "NONE") return Sorption::None;
  if (model == "LINEAR") return Sorption::Linear;
  return Sorption::OwnTerms;
}

}  // namespace

bool SAMEUM(int K, int J) {
  const RunParameters& rp = gRunParameters;
  const InitialStorage& ini = gInitialStorage;
  const PrimaryStorage& p = gPrimaryStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  if (K == J) return true;
  if (K == rp.KENRGY || J == rp.KENRGY) return false;
  if (!Same(ini.SIGMAW(K), ini.SIGMAW(J)) || !Same(ini.DISPMULT(K), ini.DISPMULT(J))) return false;

  const Sorption sorption = SorptionOf(ini.ADSMOD(K));
  // Only K's model is classified. J's name must then match it as stored, without trimming, which
  // gives J the same model.
  if (sorption == Sorption::OwnTerms || ini.ADSMOD(K).view() != ini.ADSMOD(J).view()) return false;
  // LINEAR: SORBCF sets SORBL to CS1 at every node, so equal CS1 columns
  // mean equal SORBL in the two passes.
  const bool sorbing = sorption == Sorption::Linear;
  if (sorbing && !(rp.ME <= 0 && rp.NOUMAT == 0)) return false;
  for (int i = 1; i <= rp.NN; ++i) {
    // CS1 is compared for NONE as well as LINEAR; PRODS1 below matters only with sorption.
    if (!Same(p.CS1(i, K), p.CS1(i, J))) return false;
  }
  for (const ProdSorpRecord& zone : zones.ProdSorpZone) {
    if (!Same(zone.PRODF1(K), zone.PRODF1(J))) return false;
    if (sorbing && !Same(zone.PRODS1(K), zone.PRODS1(J))) return false;
  }

  if (ini.NUBCK(K) != ini.NUBCK(J)) return false;
  // With no specified-U nodes UBCFAC is ignored, so differing factors do not prevent sharing.
  if (ini.NUBCK(K) > 0 && !Same(ini.UBCFAC(K), ini.UBCFAC(J))) return false;
  for (int q = 1; q <= ini.NUBCK(K); ++q) {
    // The sign of a node number is ignored, but position counts: the same nodes listed in another
    // order give false.
    if (std::abs(p.UBCNodes(K)(q).node) != std::abs(p.UBCNodes(J)(q).node)) return false;
  }
  return true;
}
