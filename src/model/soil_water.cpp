#include "model/soil_water.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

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

// The parameters of the curve a zone number selects, as the curve uses
// them: residual saturation Sr, alpha a acting on pressure, n and m = (n -
// 1) / n; `square` where n is 2 (m = 1/2): there the curve is 1 over the
// square root of 1 + x^2, and its integral asinh x (the one n whose integral
// is an elementary function).
struct Curve {
  double Sr, a, n, m;
  bool square;
};

// Inlined into its callers, which take it at every evaluation.
[[gnu::always_inline]] inline Curve CurveOf(int region) {
  const RunParameters& rp = gRunParameters;
  const int used = (region == 2 && TervaZoneModule::ZoneFileListed()) ? 2 : 1;
  const int first = used == 2 ? 4 : 1;
  const float sr = static_cast<float>(rp.SWCC(first));
  const float alpha = static_cast<float>(rp.SWCC(first + 1));
  const float n = static_cast<float>(rp.SWCC(first + 2));
  // CheckSoilWaterCurve's test, made here without a call: the curve is
  // taken at every evaluation.
  if (!(sr >= 0.0f && sr < 1.0f && alpha >= 0.0f && n > 1.0f)) CheckSoilWaterCurve(used);
  Curve c;
  c.Sr = sr;
  c.a = alpha / 9800.0f;
  c.n = n;
  c.m = (c.n - 1.0) / c.n;
  c.square = n == 2.0f;
  return c;
}

// The curve of a region at the suction pressure P: the saturation and,
// where asked for, its derivative with respect to the pressure or the
// relative permeability (null: not computed).  Kept out of line: every
// evaluation of the curve is one call of it, which bench/flow_costs.py
// counts.
// With x = -a P, B = 1 + x^n and D = B^m the saturation is Sr + (1 - Sr) /
// D, and as n m = n - 1, x^(n-1) is x^n / x and (1 - Se^(1/m))^m of the
// relative permeability is (x^n / B)^m = x^(n-1) / D: two powers serve all
// three values.  Where n is 2 they are x x and a square root, and x^(n-1)
// is x.
[[gnu::noinline]] void CurveAt(double P, int region, double& SW, double* DSWDP, double* RELK) {
  const Curve c = CurveOf(region);
  const double x = -(c.a * P);
  double xn, D, xn1;
  if (c.square) {
    xn = x * x;
    D = std::sqrt(xn + 1.0);
    xn1 = x > 0.0 ? x : 0.0;
  } else {
    xn = std::pow(x, c.n);
    D = std::pow(xn + 1.0, c.m);
    // x^(n-1), 0 at x = 0 (n > 1); where x^n overflows, by its own power.
    xn1 = !(x > 0.0)          ? 0.0
          : std::isfinite(xn) ? xn / x
                              : std::pow(x, c.n - 1.0);
  }
  const double B = xn + 1.0;
  SW = (1.0 - c.Sr) / D + c.Sr;
  if (DSWDP == nullptr && RELK == nullptr) return;
  if (DSWDP != nullptr) *DSWDP = c.a * (c.n - 1.0) * (1.0 - c.Sr) * xn1 / (B * D);
  if (RELK != nullptr) {
    const double Se = (SW - c.Sr) / (1.0 - c.Sr);
    const double f = 1.0 - xn1 / D;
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

// The integral of the saturation over a range of suction pressures is, with
// x = -a P, Sr times the range plus (1 - Sr) / a times the integral of f(x)
// = (1 + x^n)^-m over the range of x.  With w = x^n / (1 + x^n) that
// integral is (1/n) times the incomplete beta integral of w^(1/n - 1) (1 -
// w)^(-2/n), which is an elementary function only for n = 2 (of the
// integrals of x^p (1 + x^n)^q, only those with (p + 1) / n, q or their sum
// an integer are): asinh x (SquareCurveIntegral).  For every other n it is
// taken by two rules whose errors are bounded in advance, so that no
// evaluation is spent on estimating them (the incomplete beta function, by
// its continued fraction or series, would take more than they do):
//
// - where x^n <= 1/4, by its series from 0: the integral of f from 0 to x is
//   the sum over k of c_k x^(nk+1) / (nk + 1), c_k the binomial
//   coefficients of -m, all of size 1 or less as 0 < m < 1; the terms are
//   summed until x^(nk) is below 1e-17, which bounds the rest to 1e-17 x /
//   (1 - 1/4) against an integral of at least 0.8 x;
// - elsewhere by Gauss-Legendre rules in s = ln x, where the integrand is
//   g(s) = e^s f(e^s).  f(e^s) is analytic and, with w = e^(ns), of size at
//   most 2^(m/2) (1 + |w|)^-m in the strip |Im s| <= d = pi / (2n) (there
//   Re w >= 0, so |1 + w|^2 >= (1 + |w|)^2 / 2), so |g| is at most sqrt(2)
//   times g at the real part of its argument; and g changes along the real
//   axis by at most a factor e^(kappa t) over a distance t, kappa = max(1, n
//   - 2), the largest rate of ln g.  A panel of half-width h <= d / 2 lies
//   in the Bernstein ellipse of parameter rho = d/h + sqrt((d/h)^2 + 1),
//   whose half-height is d and half-width sqrt(h^2 + d^2) = A; on it |g| is
//   at most sqrt(2) e^(kappa (A + h)) times the smallest g of the panel, and
//   the N-point rule errs by at most (64/15) M rho^(2-2N) / (rho^2 - 1) times
//   h (a rule of N points, with M the bound of |g| on the ellipse), against
//   a panel integral of at least 2h times that smallest g.  N is the
//   smallest number of points whose bound is below 1e-14 of the panel's
//   integral: for a panel of d (the longest) it is 13; a step's change of a
//   few per cent takes 2 to 4.
//
// Where the integrand is known at the ends of the range (a step's range
// between two suction pressures, whose saturations the caller holds), the
// range's panels are taken by Gauss-Lobatto rules instead, which take the
// integrand at both ends of each panel: the rule of N + 1 points is exact to
// the degree 2N - 1 as the Gauss rule of N points is, and the same bound
// holds for it (its first even Chebyshev term not integrated exactly is of
// degree 2N; its weights are positive and sum to 2), for N >= 2.  It takes
// N - 1 values inside each panel and shares the panels' ends, so that a
// range of one panel takes one value fewer than the Gauss rule.  A range
// short enough (a step's change) takes no value inside: the two-point rule
// of TwoPointRule integrates it from the ends' values and derivatives.
constexpr int kMostPoints = 16;
constexpr double kRelativeError = 1e-14;

// The nodes and weights of the N-point Gauss-Legendre rules on [-1, 1],
// N = 1 .. kMostPoints, by Newton's method on the Legendre polynomials; and
// of the Gauss-Lobatto rules of M = 3 .. kMostPoints + 1 points: the weight
// of the ends, and the M - 2 nodes inside with their weights.
struct GaussRules {
  std::array<std::array<double, kMostPoints>, kMostPoints + 1> t{}, w{};
  std::array<std::array<double, kMostPoints>, kMostPoints + 2> lt{}, lw{};
  std::array<double, kMostPoints + 2> lend{};
  GaussRules() {
    // P_N(x) and its derivative.
    const auto legendre = [](int N, double x) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= N; ++k) {
        const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      return std::pair{p1, N * (x * p1 - p0) / (x * x - 1.0)};
    };
    for (int N = 1; N <= kMostPoints; ++N) {
      for (int j = 0; j < N; ++j) {
        double x = std::cos(std::numbers::pi * (j + 0.75) / (N + 0.5));
        for (int it = 0; it < 100; ++it) {
          const auto [p, dp] = legendre(N, x);
          const double dx = p / dp;
          x -= dx;
          if (std::fabs(dx) <= 1e-16) break;
        }
        const double dp = legendre(N, x).second;
        t[N][j] = x;
        w[N][j] = 2.0 / ((1.0 - x * x) * dp * dp);
      }
    }
    // Lobatto: the nodes inside are the zeros of P'_n, n = M - 1, whose
    // derivative is (2 x P'_n - n (n + 1) P_n) / (1 - x^2); the weights are
    // 2 / (n (n + 1) P_n(x)^2), those of the ends 2 / (n (n + 1)).
    for (int M = 3; M <= kMostPoints + 1; ++M) {
      const int n = M - 1;
      lend[M] = 2.0 / (n * (n + 1.0));
      for (int j = 0; j < M - 2; ++j) {
        double x = std::cos(std::numbers::pi * (j + 1) / n);
        for (int it = 0; it < 100; ++it) {
          const auto [p, dp] = legendre(n, x);
          const double ddp = (2.0 * x * dp - n * (n + 1.0) * p) / (1.0 - x * x);
          const double dx = dp / ddp;
          x -= dx;
          if (std::fabs(dx) <= 1e-16) break;
        }
        const double p = legendre(n, x).first;
        lt[M][j] = x;
        lw[M][j] = lend[M] / (p * p);
      }
    }
  }
};

const GaussRules& Rules() {
  static const GaussRules rules;
  return rules;
}

// The integral of f from 0 to x, x^n <= 1/4 (u = x^n).
double SeriesFromZero(const Curve& c, double x, double u) {
  double sum = 1.0, coefficient = 1.0, power = 1.0;
  for (int k = 1; power >= 1e-17 && k < 200; ++k) {
    coefficient *= -(c.m + (k - 1)) / k;
    power *= u;
    sum += coefficient * power / (c.n * k + 1.0);
  }
  return x * sum;
}

// The values of the integrand g(s) = e^s f(e^s) at the two ends of a range.
struct EndValues {
  double first, last;
};

// The integrand at one end of a range of s = ln x, as the curve's values
// there give it: g = x f, and w = x^n / (1 + x^n), from which all the
// derivatives of g follow: x f'(x) = -(n - 1) w f, so that dg/ds = g (1 -
// (n - 1) w), and dw/ds = n w (1 - w).
struct EndCurve {
  double g, w;
};

// The most derivatives the two-point rule takes at each end.
constexpr int kMostDerivatives = 8;

// The integral of f over s = ln x from s1 to s1 + L by the two-point
// Hermite rule of K derivatives (0 to K - 1) at each end, which integrates
// exactly the polynomials of degree 2K - 1 and needs no value of the curve
// beyond the ends': L sum_k a_k (phi_k(0) + (-1)^k phi_k(1)), phi_k the
// k-th derivative of phi(t) = g(s1 + t L), a_k = K! (2K - k - 1)! / ((2K)!
// (K - k - 1)! (k + 1)!).  The derivatives come from the Taylor
// coefficients of g and w in t, by the recurrences of their differential
// equations.  Its error is (K!)^2 L^(2K+1) |g^(2K)(xi)| / ((2K)! (2K + 1)!)
// for some xi in the range; by Cauchy's estimate on the disc of radius d
// about xi, inside the strip where |g| is at most sqrt(2) times g at the
// real part (see above), |g^(2K)(xi)| <= (2K)! M / d^(2K), and with L <=
// d / 2, M is at most sqrt(2) e^(kappa (d + L)) <= sqrt(2) e^(3 pi / 4) <
// 15 times the smallest g of the range (kappa d <= pi / 2): the error is at
// most 15 (K!)^2 / (2K + 1)! (L / d)^(2K) of the integral.  NaN where no K
// up to kMostDerivatives bounds it below kRelativeError (or the ends' values
// are not finite): the caller then takes the panels.
template <int K>
double HermiteRule(const Curve& c, double L, const EndCurve& first, const EndCurve& last);

double TwoPointRule(const Curve& c, double L, const EndCurve& first, const EndCurve& last) {
  const double d = std::numbers::pi / (2.0 * c.n);
  if (!(L <= 0.5 * d) || !std::isfinite(first.w) || !std::isfinite(last.w)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double q = (L / d) * (L / d);
  double bound = 2.5 * q;  // 15 (1!)^2 / 3! (L / d)^2
  int K = 1;
  for (; bound > kRelativeError; ++K) {
    if (K == kMostDerivatives) return std::numeric_limits<double>::quiet_NaN();
    bound *= (K + 1.0) * (K + 1.0) / ((2.0 * K + 2.0) * (2.0 * K + 3.0)) * q;
  }
  // A rule of its own for each K, its loops unrolled and its weights
  // constants.
  switch (K) {
    case 1: return HermiteRule<1>(c, L, first, last);
    case 2: return HermiteRule<2>(c, L, first, last);
    case 3: return HermiteRule<3>(c, L, first, last);
    case 4: return HermiteRule<4>(c, L, first, last);
    case 5: return HermiteRule<5>(c, L, first, last);
    case 6: return HermiteRule<6>(c, L, first, last);
    case 7: return HermiteRule<7>(c, L, first, last);
    default: return HermiteRule<kMostDerivatives>(c, L, first, last);
  }
}

// The two-point rule of K derivatives of TwoPointRule.
template <int K>
double HermiteRule(const Curve& c, double L, const EndCurve& first, const EndCurve& last) {
  static_assert(K >= 1 && K <= kMostDerivatives);
  // phi_k / k! at one end: the Taylor coefficients G_k of g in t (W those
  // of w, of which the rule needs K - 1).
  const auto coefficients = [&](const EndCurve& end) {
    std::array<double, K> G, W;
    G[0] = end.g;
    W[0] = end.w;
    for (std::size_t j = 0; j + 1 < K; ++j) {
      double gw = 0.0, ww = 0.0;
      for (std::size_t i = 0; i <= j; ++i) {
        gw += G[i] * W[j - i];
        ww += W[i] * W[j - i];
      }
      G[j + 1] = L * (G[j] - (c.n - 1.0) * gw) / (static_cast<double>(j) + 1.0);
      if (j + 2 < K) W[j + 1] = L * c.n * (W[j] - ww) / (static_cast<double>(j) + 1.0);
    }
    return G;
  };
  const std::array<double, K> G1 = coefficients(first), G2 = coefficients(last);
  // a_k k! = K! (2K - k - 1)! k! / ((2K)! (K - k - 1)! (k + 1)!), from k = 0
  // on: a_0 = 1/2, and the ratio of a_(k+1) (k+1)! to a_k k! is (K - k - 1)
  // (k + 1) / ((2K - k - 1) (k + 2)).
  double weight = 0.5, sum = 0.0, sign = 1.0;
  for (std::size_t k = 0; k < K; ++k) {
    const double kk = static_cast<double>(k);
    sum += weight * (G1[k] + sign * G2[k]);
    weight *= (K - kk - 1.0) * (kk + 1.0) / ((2.0 * K - kk - 1.0) * (kk + 2.0));
    sign = -sign;
  }
  return L * sum;
}

// The integral of f over s = ln x from s1 to s1 + L (L > 0) by equal panels
// of at most the strip's half-height d, each by the rule of the fewest
// points whose error bound is below kRelativeError: Gauss-Legendre, or
// Gauss-Lobatto where `ends` gives g at s1 and s1 + L and the Gauss rule
// would take 2 points or more.
double PanelsInLogX(const Curve& c, double s1, double L, const EndValues* ends = nullptr) {
  const double d = std::numbers::pi / (2.0 * c.n);
  const int panels = std::max(1, static_cast<int>(std::ceil(L / d)));
  const double h = 0.5 * L / panels;
  const double r = d / h;
  const double rho = r + std::sqrt(r * r + 1.0);
  // With h <= d / 2 the half-width A = sqrt(h^2 + d^2) is at most
  // sqrt(5/4) d, and kappa d at most pi / 2 (kappa = n - 2 only for n > 3),
  // so that (32/15) sqrt(2) e^(kappa (A + h)) is at most 38.4; the bound of
  // N points is that over rho^2 - 1, times rho^(2-2N).
  const double rho2 = rho * rho;
  double bound = 38.4 / (rho2 - 1.0);
  int N = 1;
  for (; bound > kRelativeError && N < kMostPoints; ++N) bound /= rho2;
  const GaussRules& rules = Rules();
  // ln(1 + e^(ns)) without overflow.
  const auto g = [&](double s) {
    const double ns = c.n * s;
    const double lnB = ns > 0.0 ? ns + std::log1p(std::exp(-ns)) : std::log1p(std::exp(ns));
    return std::exp(s - c.m * lnB);
  };
  double total = 0.0;
  if (ends != nullptr && N >= 2) {
    const int M = N + 1;
    double left = ends->first;
    for (int p = 0; p < panels; ++p) {
      const double centre = s1 + (2 * p + 1) * h;
      const double right = p + 1 == panels ? ends->last : g(centre + h);
      double sum = rules.lend[M] * (left + right);
      for (int j = 0; j < M - 2; ++j) sum += rules.lw[M][j] * g(centre + h * rules.lt[M][j]);
      total += h * sum;
      left = right;
    }
    return total;
  }
  for (int p = 0; p < panels; ++p) {
    const double centre = s1 + (2 * p + 1) * h;
    double sum = 0.0;
    for (int j = 0; j < N; ++j) sum += rules.w[N][j] * g(centre + h * rules.t[N][j]);
    total += h * sum;
  }
  return total;
}

// Below this x, x^2 does not overflow (n = 2).
constexpr double kSquareMost = 1e150;

// The integral of f = (1 + x^2)^-1/2 (n = 2) from x1 to x2 = x1 + dx, 0 <=
// x1 < x2 < kSquareMost: asinh x2 - asinh x1, which is asinh(x2 sqrt(1 +
// x1^2) - x1 sqrt(1 + x2^2)), whose argument is dx (x1 + x2) / (x2 sqrt(1 +
// x1^2) + x1 sqrt(1 + x2^2)): each term of it to a few units of the last
// digit, so that a short range loses no digits to a difference.
double SquareCurveIntegral(double x1, double x2, double dx) {
  const double D1 = std::sqrt(1.0 + x1 * x1), D2 = std::sqrt(1.0 + x2 * x2);
  return std::asinh(dx * (x1 + x2) / (x2 * D1 + x1 * D2));
}

// The integral of f from x1 to x2 = x1 + dx, 0 <= x1 < x2: dx is given by
// itself, as the difference of two pressures holds digits that that of x2
// and x1, each rounded, would lose over a short range.  `first` and `last`
// are the integrand at x1 and x2 (from the curve's values there), which the
// rules of a range taken in ln x alone use.
double IntegralOfCurve(const Curve& c, double x1, double x2, double dx, const EndCurve& first,
                       const EndCurve& last) {
  // x^n = 1/4 at ln x = -ln 4 / n.
  const double sLow = -2.0 * std::numbers::ln2 / c.n;
  // The series where it covers at least the lower half of the range: its
  // difference then keeps its digits.  Never where x1 is above half of x2,
  // as a step's short range is: there xLow is not needed.
  const double xLow = x1 <= 0.5 * x2 ? std::exp(sLow) : x2;
  double total = 0.0;
  const double top = std::min(x2, xLow);
  if (x1 <= 0.5 * top) {
    total = SeriesFromZero(c, top, std::pow(top, c.n));
    if (x1 > 0.0) total -= SeriesFromZero(c, x1, std::pow(x1, c.n));
    if (top == x2) return total;
    return total + PanelsInLogX(c, sLow, std::log(x2 / xLow));
  }
  // ln(x2 / x1) of a short range to its last digits; a range short enough
  // for the two-point rule takes no value of the curve.
  const double L = std::log1p(dx / x1);
  const double twoPoint = TwoPointRule(c, L, first, last);
  if (!std::isnan(twoPoint)) return twoPoint;
  const EndValues ends{first.g, last.g};
  return PanelsInLogX(c, std::log(x1), L, &ends);
}

}  // namespace

double MeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                      double dS1) {
  if (P0 == P1) return S1;
  if (P0 >= 0.0 && P1 >= 0.0) return 1.0;
  // In order of pressure; the part at 0 and above is saturated.
  double a = std::min(P0, P1), b = std::max(P0, P1);
  double integral = 0.0;
  if (b > 0.0) {
    integral = b;
    b = 0.0;
  }
  const Curve c = CurveOf(gTervaZoneModule.NodeZoneNo(i));
  // x = -a P, from -a b up to -a a; without alpha the curve is saturated.
  const double x1 = -(c.a * b), x2 = -(c.a * a);
  if (x2 > x1 && c.square && x2 < kSquareMost) {
    integral +=
        c.Sr * (b - a) + (1.0 - c.Sr) / c.a * SquareCurveIntegral(x1, x2, c.a * (b - a));
  } else if (x2 > x1) {
    // The integrand at the ends from their saturations and slopes (taken
    // where both ends are under suction): S at the higher pressure b at x1,
    // at a at x2.  As S - Sr = (1 - Sr) f and dS/dP = a (n - 1) (S - Sr)
    // x^(n-1) / (1 + x^n), f = (S - Sr) / (1 - Sr) and w = x^n / (1 + x^n)
    // = x dS/dP / (a (n - 1) (S - Sr)).
    const bool first0 = P0 > P1;
    const auto end = [&](double x, double S, double dS) {
      const double wet = S - c.Sr;
      return EndCurve{x * (wet / (1.0 - c.Sr)),
                      wet > 0.0 ? x * dS / (c.a * (c.n - 1.0) * wet)
                                : std::numeric_limits<double>::quiet_NaN()};
    };
    const EndCurve first = end(x1, first0 ? S0 : S1, first0 ? dS0 : dS1);
    const EndCurve last = end(x2, first0 ? S1 : S0, first0 ? dS1 : dS0);
    integral += c.Sr * (b - a) +
                (1.0 - c.Sr) / c.a * IntegralOfCurve(c, x1, x2, c.a * (b - a), first, last);
  } else {
    integral += b - a;
  }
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
