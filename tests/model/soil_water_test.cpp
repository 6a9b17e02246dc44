#include "model/soil_water.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/driver_fixture.h"
#include "input/zones.h"
#include "model/zone_data.h"

namespace {

class SoilWaterTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    SetCurves();
  }
  // Region 1: residual saturation 0.05, alpha 9.8 per metre, n 2;
  // region 2: 0.2, 4.9, 3.
  static void SetCurves() {
    const double swcc[] = {0.05, 9.8, 2.0, 0.2, 4.9, 3.0};
    for (int i = 1; i <= 6; ++i) gRunParameters.SWCC(i) = swcc[i - 1];
  }
  static void ListZoneFile() { gFileTables.UnitTable(iZON) = 25; }

  struct Point {
    double S = -7.0, dS = -7.0, kr = -7.0;  // -7: not written
  };
  static Point At(double P, int region, int KUNSAT) {
    gRunParameters.KUNSAT = KUNSAT;
    Point p;
    SWCCVG(p.S, p.dS, p.kr, P, region);
    return p;
  }
};

// Values computed by hand (50 digits) from the single-precision parameters;
// alpha 9.8 acts as 0.0010000000474974513 per unit of pressure.
TEST_F(SoilWaterTest, CurveValuesOfBothRegions) {
  ListZoneFile();
  const struct {
    int region;
    double P, S, dS, kr;
  } cases[] = {
      {1, -1000.0, 7.21751426392202098e-1, 3.35875728776811955e-4, 7.21374987493291908e-2},
      {2, -5000.0, 3.22814276598378037e-1, 4.61707799514221792e-5, 6.43097254238810972e-4},
  };
  for (const auto& c : cases) {
    const Point flow = At(c.P, c.region, 1);
    EXPECT_NEAR(flow.S, c.S, 1e-15) << c.region;
    EXPECT_NEAR(flow.dS, c.dS, 1e-15 * c.dS) << c.region;
    EXPECT_EQ(flow.kr, -7.0) << c.region;  // mode 1 leaves it
    const Point element = At(c.P, c.region, 2);
    EXPECT_EQ(element.S, flow.S) << c.region;
    EXPECT_NEAR(element.kr, c.kr, 1e-13 * c.kr) << c.region;
    EXPECT_EQ(element.dS, -7.0) << c.region;  // mode 2 leaves it
    const Point other = At(c.P, c.region, 3);
    EXPECT_EQ(other.S, flow.S) << c.region;
    EXPECT_EQ(other.dS, -7.0) << c.region;
    EXPECT_EQ(other.kr, -7.0) << c.region;
  }
}

TEST_F(SoilWaterTest, DerivativeMatchesAFiniteDifference) {
  ListZoneFile();
  for (int region : {1, 2}) {
    for (double P : {-50.0, -900.0, -2500.0, -40000.0}) {
      const double h = 1e-4 * -P;
      const double slope = (At(P + h, region, 1).S - At(P - h, region, 1).S) / (2 * h);
      const double dS = At(P, region, 1).dS;
      EXPECT_GT(dS, 0.0);
      EXPECT_NEAR(dS, slope, 1e-6 * dS) << region << " " << P;
    }
  }
}

// Only zone 2 of a zone file selects region 2.  Without a zone file every
// node is its own zone, and node 2 is no different from the others.
// The mean saturation over a step's pressures against the closed form of a
// curve of n 2, S = Sr + (1 - Sr) / sqrt(1 + (a P)^2), whose integral is
// Sr P + (1 - Sr) asinh(a P) / a (saturation 1 at 0 and above): small and
// huge steps, drying and wetting alike, steps across 0, suctions whose
// (a P)^2 overflows, and the ends where nothing is integrated.
TEST_F(SoilWaterTest, MeanSaturationIsTheIntegralOverTheStepsPressures) {
  gRunParameters.KUNSAT = 1;
  gTervaZoneModule.NodeZoneNo.allocate(1, 1);
  const double Sr = static_cast<float>(0.05);
  const double a = static_cast<double>(static_cast<float>(9.8) / 9800.0f);
  const auto integral = [&](double P) {  // of S from 0 to P
    return P >= 0.0 ? P : Sr * P + (1.0 - Sr) * std::asinh(a * P) / a;
  };
  const struct {
    double P0, P1;
  } cases[] = {{-5000.0, -4990.0}, {-1.0e8, -1000.0}, {-1000.0, -1.0e8}, {-3000.0, 2000.0},
               {2000.0, -3000.0},  {-40.0, -0.0},       {-1.0e160, -1.0e158},
               {-1.0e158, -1.0e150}};
  for (const auto& c : cases) {
    double S0, dS0, S1, dS1;
    NodeSaturation(1, c.P0, S0, dS0);
    NodeSaturation(1, c.P1, S1, dS1);
    const double mean = MeanSaturation(1, c.P0, S0, dS0, c.P1, S1, dS1);
    const double expected = (integral(c.P1) - integral(c.P0)) / (c.P1 - c.P0);
    EXPECT_NEAR(mean, expected, 1e-10 * expected) << c.P0 << " to " << c.P1;
    // From 0 Pa: the water of the specific storage at one pressure; its
    // change over a step is what the step's mean stores.
    EXPECT_NEAR(SaturationIntegral(1, c.P1, S1, dS1), integral(c.P1),
                1e-10 * std::fabs(integral(c.P1)) + 1e-12)
        << c.P1;
    EXPECT_NEAR(SaturationIntegral(1, c.P1, S1, dS1) - SaturationIntegral(1, c.P0, S0, dS0),
                mean * (c.P1 - c.P0), 1e-10 * std::fabs(c.P1 - c.P0))
        << c.P0 << " to " << c.P1;
  }
  // Nothing to integrate: saturated at both ends, or the same pressure; a
  // step of a millionth of a pascal takes the saturation half-way.
  double S, dS, S1, dS1;
  NodeSaturation(1, -4000.0, S, dS);
  EXPECT_EQ(MeanSaturation(1, -4000.0, S, dS, -4000.0, S, dS), S);
  NodeSaturation(1, -4000.0 + 1e-6, S1, dS1);
  EXPECT_NEAR(MeanSaturation(1, -4000.0, S, dS, -4000.0 + 1e-6, S1, dS1), 0.5 * (S + S1), 1e-15);
  EXPECT_EQ(MeanSaturation(1, 100.0, 1.0, 0.0, 2000.0, 1.0, 0.0), 1.0);
}

// The integral of the saturation of node 1 over [a, b] (b <= 0) by
// bisection: a cubic through the values and slopes at the ends of every
// piece, pieces halved until halving changes them by less than `tolerance`
// (Richardson-corrected): the reference the program's fixed rules are
// checked against.
double AdaptiveIntegral(double a, double Sa, double dSa, double b, double Sb, double dSb,
                        double whole, double tolerance, int depth) {
  const auto rule = [](double h, double S0, double dS0, double S1, double dS1) {
    return 0.5 * h * (S0 + S1) + h * h / 12.0 * (dS0 - dS1);
  };
  const double m = 0.5 * (a + b);
  double Sm, dSm;
  NodeSaturation(1, m, Sm, dSm);
  const double left = rule(m - a, Sa, dSa, Sm, dSm), right = rule(b - m, Sm, dSm, Sb, dSb);
  if (depth >= 60 || std::fabs(left + right - whole) <= 15.0 * tolerance) {
    return left + right + (left + right - whole) / 15.0;
  }
  return AdaptiveIntegral(a, Sa, dSa, m, Sm, dSm, left, 0.5 * tolerance, depth + 1) +
         AdaptiveIntegral(m, Sm, dSm, b, Sb, dSb, right, 0.5 * tolerance, depth + 1);
}

// The mean saturation over a step and the integral from 0 Pa against the
// bisection to 1e-14, over the whole range of pressures (from a
// thousandth of a pascal to 1e9 Pa of suction, at alpha 1 per metre: x = -a P
// from 1e-7 to 1e5) and curves from the flattest to a steep one: steps of a
// millionth, a thousandth, a tenth and of whole decades, drying and wetting.
TEST_F(SoilWaterTest, FixedRulesAgreeWithBisectionOverTheWholeRange) {
  gRunParameters.KUNSAT = 1;
  gTervaZoneModule.NodeZoneNo.allocate(1, 1);
  const struct {
    double Sr, alpha, n;
  } curves[] = {{0.05, 1.0, 1.1}, {0.0, 1.0, 1.5},  {0.05, 1.0, 2.0},
                {0.2, 4.9, 3.0},  {0.1, 0.3, 6.0}, {0.0, 1.0, 12.0}};
  double worst = 0.0;
  for (const auto& c : curves) {
    gRunParameters.SWCC(1) = c.Sr;
    gRunParameters.SWCC(2) = c.alpha;
    gRunParameters.SWCC(3) = c.n;
    const auto reference = [](double a, double b) {  // integral over [a, b], a < b <= 0
      double Sa, dSa, Sb = 1.0, dSb = 0.0;
      NodeSaturation(1, a, Sa, dSa);
      if (b < 0.0) NodeSaturation(1, b, Sb, dSb);
      const double whole = 0.5 * (b - a) * (Sa + Sb) + (b - a) * (b - a) / 12.0 * (dSa - dSb);
      return AdaptiveIntegral(a, Sa, dSa, b, Sb, dSb, whole, 1e-14 * (b - a) * std::max(Sa, Sb),
                              0);
    };
    for (double P = -1e-3; P >= -1e9; P *= 3.7) {
      double S, dS;
      NodeSaturation(1, P, S, dS);
      const double fromZero = -reference(P, 0.0);
      const double integral = SaturationIntegral(1, P, S, dS);
      worst = std::max(worst, std::fabs(integral / fromZero - 1.0));
      EXPECT_NEAR(integral, fromZero, 1e-11 * std::fabs(fromZero)) << c.n << " " << P;
      for (double step : {1e-6, 1e-3, 0.1, 9.0}) {
        for (bool drying : {true, false}) {
          const double P0 = drying ? P : P * (1.0 + step), P1 = drying ? P * (1.0 + step) : P;
          double S0, dS0, S1, dS1;
          NodeSaturation(1, P0, S0, dS0);
          NodeSaturation(1, P1, S1, dS1);
          const double expected = reference(std::min(P0, P1), std::max(P0, P1)) / std::fabs(P1 - P0);
          const double mean = MeanSaturation(1, P0, S0, dS0, P1, S1, dS1);
          worst = std::max(worst, std::fabs(mean / expected - 1.0));
          EXPECT_NEAR(mean, expected, 1e-11 * expected) << c.n << " " << P0 << " to " << P1;
        }
      }
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("worst_relative_difference", text);
}

TEST_F(SoilWaterTest, RegionOfAZone) {
  const double region1 = 7.21751426392202098e-1;  // S at -1000 with region 1
  const struct {
    bool zoneFile;
    int zone;
    bool region2;
  } cases[] = {{true, 2, true},   {true, 1, false},  {true, 3, false}, {true, 0, false},
               {true, -2, false}, {false, 2, false}, {false, 1, false}};
  for (const auto& c : cases) {
    gFileTables.UnitTable(iZON) = c.zoneFile ? 25 : 0;
    const double S = At(-1000.0, c.zone, 1).S;
    if (c.region2) {
      EXPECT_NE(S, region1) << c.zone;
    } else {
      EXPECT_EQ(S, region1) << c.zoneFile << " " << c.zone;
    }
  }
}

TEST_F(SoilWaterTest, FullySaturatedAtZeroPressure) {
  const Point p = At(0.0, 1, 1);
  EXPECT_EQ(p.S, 1.0);
  EXPECT_EQ(p.dS, 0.0);
  EXPECT_EQ(At(0.0, 1, 2).kr, 1.0);
}

// Parameters without a defined curve end the run when the region is used.
TEST_F(SoilWaterTest, UndefinedCurveEndsTheRun) {
  ListZoneFile();
  const struct {
    int index;  // SWCC entry changed in region 2
    double value;
  } cases[] = {{4, 1.0}, {4, 0.99999999}, {5, -1.0}, {6, 1.0}, {6, 0.5}};
  for (const auto& c : cases) {
    SetCurves();
    gRunParameters.SWCC(c.index) = c.value;
    EXPECT_EQ(At(-1000.0, 1, 1).S, 7.21751426392202098e-1);  // region 1 unaffected
    int status = 0;
    const std::string console = CaptureConsole([] { At(-1000.0, 2, 1); }, status);
    EXPECT_EQ(status, 1) << c.index << " " << c.value;
    EXPECT_NE(console.find("Error: the soil-water curve of region [2] in ET.INP needs"),
              std::string::npos)
        << console;
  }
}

}  // namespace
