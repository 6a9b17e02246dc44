// The seepage-face and sea boundary update of the time-varying boundary
// nodes, once per time step.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/file_units.h"
#include "model/modules.h"
#include "timeloop/timeloop.h"

namespace {

// Composition of sea water given to species 1 to 9 of a node under the sea
// (single-precision values); species 10 takes the sea-water concentration.
constexpr float kSeaWater[9] = {0.996f, 2.0698e-10f, 3.19328e-9f, -1.7912e-13f, 5.76e-10f,
                                8e-6f,  2.4e-5f,     0.0f,        0.0f};

}  // namespace

double SeaWaterTable(int k, double c) {
  return k == 10 ? c : static_cast<double>(kSeaWater[k - 1]);
}

namespace {

// The value in 16 columns as 0.ddddddd followed by the exponent
// ("0.1234567E+01"), the form of the seepage-face records.
std::string FractionExponent(double v) {
  char text[40];
  if (v == 0.0 || !std::isfinite(v)) {
    std::snprintf(text, sizeof text, "%16s", v == 0.0 ? "0.0000000E+00" : "NaN");
    return text;
  }
  // Seven significant digits as d.ddddddE+ee, then the point moved left.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.6E", std::fabs(v));
  const int exponent = std::atoi(scientific + 9) + 1;
  std::snprintf(text, sizeof text, "%s0.%c%.6sE%c%02d", v < 0.0 ? "-" : "", scientific[0],
                scientific + 2, exponent < 0 ? '-' : '+', std::abs(exponent));
  char field[40];
  std::snprintf(field, sizeof field, "%16s", text);
  return field;
}

}  // namespace

double SeaPressure(double depth) {
  const double c = gRunParameters.TIDE(7);
  return (1000.0 + static_cast<double>(714.3f) * c) * static_cast<double>(9.8f) * depth;
}

int SeepageSwitches(const arrays::Array1<double>& P, double PBCFAC, double SeaLevel,
                    bool apply, arrays::Array1<double>& PBCFACN, std::vector<int>& changed,
                    std::vector<int>& switched) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  switched.clear();
  if (rp.KPBCTV >= 0) return 0;
  changed.resize(static_cast<std::size_t>(std::max(rp.NPBC, 0)), 0);
  for (int i = 1; i <= rp.NPBC; ++i) {
    SpecifiedPressureNode& record = ps.PBCNodes(i);
    if (record.node >= 0) continue;
    const int n = -record.node;
    if (!(ps.Y(n) > SeaLevel)) continue;
    int& done = changed[static_cast<std::size_t>(i - 1)];
    const bool held = PBCFACN(i) != 0.0;
    // A seepage node that takes water in is dry; a node switched off whose
    // pressure rose above the atmosphere's lets water out.
    const int kind = held ? 1 : 2;
    if (held ? !(P(n) < 0.0) : !(P(n) > 0.0)) continue;
    if ((done & kind) != 0) continue;
    switched.push_back(n);
    if (!apply) continue;
    done |= kind;
    if (held) {
      PBCFACN(i) = 0.0;
    } else {
      record.PBC = 0.0;
      PBCFACN(i) = PBCFAC;
    }
  }
  return static_cast<int>(switched.size());
}

namespace {

// SEEPBC, with the seepage-face trace when `withTrace` and the ET.INP
// switch say so.
void UpdateSeaBoundary(int PBCTV, int UBCTV, double PBCFAC, const arrays::Array1<double>& POLD,
                       arrays::Array1<double>& PBCFACN, double SeaLevel, bool withTrace) {
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const bool trace = withTrace && rp.SEEPAGE(1) == 1.0;
  double bestX = 0.0;
  double bestHeight = 0.0;
  if (trace) {
    // A new file, as every result of the run: it replaces the trace of an
    // earlier run once it holds a step (PublishWrittenFiles).
    if (!textio::is_open(kSeepageUnit)) OpenFormattedFile(kSeepageUnit, "SEEPAGE_FACE.DAT", "NEW");
    bestX = rp.SEEPAGE(2);
    bestHeight = rp.SEEPAGE(3);
  }

  if (PBCTV < 0) {
    const double h = SeaLevel;
    // The reaction script's sea water gives every component, the table the
    // first ten species; the energy species keeps the inflow temperature of
    // the node's data set 19 line.
    const bool script = rp.SEAWAT.size() > 0;
    const bool land = rp.LANDWAT.size() > 0;
    const int species = script ? static_cast<int>(rp.SEAWAT.size()) : std::min(rp.NSPEC, 10);
    for (int i = 1; i <= rp.NPBC; ++i) {
      SpecifiedPressureNode& record = ps.PBCNodes(i);
      if (record.node >= 0) continue;
      const int n = -record.node;
      const double y = ps.Y(n);
      const double v = POLD(n);
      for (int k = 1; k <= species; ++k) {
        if (k == rp.KENRGY) continue;
        if (h >= y) {
          record.UBC(k) = script ? rp.SEAWAT(k) : SeaWaterTable(k, rp.TIDE(7));
        } else if (y > h) {
          record.UBC(k) = land ? rp.LANDWAT(k) : 0.0;
        }
      }
      if (v >= 0.0 && y > h) {
        // Seepage face: atmospheric pressure where water may leave the
        // ground (a node without pressure too: the pressure solution tells
        // whether water leaves there, SeepageSwitches).
        record.PBC = 0.0;
        PBCFACN(i) = PBCFAC;
        const double height = y + v / 10055.0;
        if (trace && v > 0.0 && height > bestHeight) {
          bestHeight = height;
          bestX = ps.X(n);
        }
      } else {
        // Hydrostatic pressure of the sea-water column above the node.
        record.PBC = SeaPressure(h - y);
        // Under the sea always a sea node; above it dry, switched off:
        // never held at the suction of a column of negative height.
        if (h >= y) {
          PBCFACN(i) = PBCFAC;
        } else if (v < 0.0) {
          PBCFACN(i) = 0.0;
        }
      }
    }
    if (trace) {
      textio::write_fmt(kSeepageUnit, "(I10, 3A)", rp.ISTEP, FractionExponent(h),
                        FractionExponent(bestX), FractionExponent(bestHeight));
    }
  }

  if (UBCTV < 0) {
    // Time-varying specified values at the head of the lists of species 1
    // and 2: fresh water, and 0.1 of the second species.
    for (int k = 1; k <= std::min(rp.NSPEC, 2); ++k) {
      for (SpecifiedUNode& record : ps.UBCNodes(k)) {
        if (record.node >= 0) break;
        record.value = k == 1 ? 0.0 : static_cast<double>(0.1f);
      }
    }
  }
}

}  // namespace

void SEEPBC(int PBCTV, int UBCTV, double PBCFAC, const arrays::Array1<double>& POLD,
            arrays::Array1<double>& PBCFACN, double SeaLevel) {
  UpdateSeaBoundary(PBCTV, UBCTV, PBCFAC, POLD, PBCFACN, SeaLevel, true);
}

void UpdateSeaBoundaryQuietly(const arrays::Array1<double>& P, arrays::Array1<double>& PBCFACN,
                              double SeaLevel) {
  const RunParameters& rp = gRunParameters;
  UpdateSeaBoundary(rp.KPBCTV, rp.KUBCTV, rp.PBCFAC, P, PBCFACN, SeaLevel, false);
}
