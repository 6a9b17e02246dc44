// Integration and assembly of the hexahedra (ELEMN3) and quadrilaterals
// (ELEMN2) of the mesh.
#include "fem/elements.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "fem/assembly.h"
#include "input/incidence.h"
#include "model/tensors.h"
#include "model/zone_data.h"
#include "model/tecplot_data.h"
#include "model/timeloop_data.h"

using fem::kNodes;
using fem::Matrix;
using fem::NodeValues;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

void Console(std::string_view text) { textio::write_list(textio::kConsole, text); }

bool Multiple(int n, int cycle) { return cycle >= 1 && n % cycle == 0; }

// Element-centroid velocities are wanted (CVEL) and due: on the first step,
// and, except in transport-only passes, on the first iteration of a listing
// or element-file step (on the cycles, or at a print time of an output-time
// file) and of the last step.
bool CentroidVelocityDue(int ML) {
  const RunParameters& rp = gRunParameters;
  const bool firstIteration = ML != 2 && rp.ITPIC == 1;
  const bool due = rp.ISTEP == 1 ||
                   (firstIteration && rp.ISTEP != 0 &&
                    (Multiple(rp.ISTEP, rp.NPRCYC) || Multiple(rp.ISTEP, rp.LCOLPR) ||
                     AtPrintTime())) ||
                   (firstIteration && (rp.TIME >= rp.TIMMAX || rp.ISTEP == rp.MAXSTP));
  return due && rp.CVEL == 1;
}

// First call of a run: the Jacobian at every element corner.  Stores the
// gravity vector along the local axes of each corner, and lists every corner
// whose determinant is 0 or below; any such corner ends the run once all
// elements are examined.
template <int D>
void GeometryPass(int& badJacobians) {
  constexpr int N = kNodes<D>;
  const RunParameters& rp = gRunParameters;
  PrimaryStorage& ps = gPrimaryStorage;
  const int lst = gFileTables.UnitTable(iLST);
  arrays::Array2<double>* local[3] = {&ps.ELGRVX, &ps.ELGRVY, &ps.ELGRVZ};
  const double grav[3] = {rp.GRAVX, rp.GRAVY, rp.GRAVZ};
  PointValues<D> p;
  std::vector<int> elements;  // those with a corner of no positive determinant
  for (int L = 1; L <= rp.NE; ++L) {
    for (int i = 1; i <= N; ++i) {
      std::array<double, D> corner;
      for (int d = 0; d < D; ++d) corner[d] = fem::kLocalNode<D>[d][i - 1];
      EvaluatePoint<D>(0, L, corner, p);
      for (int d = 0; d < D; ++d) {
        double s = 0.0;
        for (int e = 0; e < D; ++e) s += p.J[d][e] * grav[e];
        (*local[d])(L, i) = s;
      }
      if (p.det <= 0.0) {
        ++badJacobians;
        if (elements.empty() || elements.back() != L) elements.push_back(L);
        if (lst > 0) {
          textio::write_fmt(lst,
                            "(11X, \"THE DETERMINANT OF THE JACOBIAN AT NODE \", I9, "
                            "\" IN ELEMENT \", I9, \" IS NEGATIVE OR ZERO, \", E15.7)",
                            ps.INCID((L - 1) * N + i), L, p.det);
        }
      }
    }
  }
  if (badJacobians == 0) return;
  if (lst > 0) {
    textio::write_fmt(lst,
                      "(/, /, /, /, /, /, 11X, \"SOME ELEMENTS HAVE INCORRECT GEOMETRY.\", /, /, "
                      "11X, \"PLEASE CHECK THE NODE COORDINATES AND \", \"INCIDENCE LIST, MAKE "
                      "CORRECTIONS, AND THEN RERUN.\", /, /, /, /, /, /, /, /, 11X, "
                      "\"S I M U L A T I O N   H A L T E D\", /, 11X, "
                      "\"___________________   ___________\")");
  }
  // The message names the elements (the first ten), as the listing does
  // with their corners, each with its line of data set 22.
  std::string named;
  bool lines = false;
  for (std::size_t e = 0; e < std::min<std::size_t>(elements.size(), 10); ++e) {
    named += (e > 0 ? ", " : "") + std::to_string(elements[e]);
    const int line = IncidenceLineOf(elements[e]);
    if (line > 0) named += " (line " + std::to_string(line) + ")";
    lines = lines || line > 0;
  }
  if (elements.size() > 10) named += " and " + std::to_string(elements.size() - 10) + " more";
  if (lines) named += " of file " + textio::name_of(gFileTables.UnitTable(iINP));
  gErrorState.IOSTS = textio::kOk;
  INPERR(std::string(kElementRoutine<D>) + ": Some elements have incorrect geometry: element" +
         (elements.size() > 1 ? "s " : " ") + named +
         " (a corner whose Jacobian determinant is 0 or below: check the node coordinates and "
         "the corner order of data set 22)");
}

// The geometry pass on the first call of the element routines of a run.
template <int D>
void FirstCall() {
  ElementIntegration& m = gElementIntegration;
  int& firstCall = D == 3 ? m.FirstCall3 : m.FirstCall2;
  if (firstCall != 0) return;
  firstCall = 1;
  if constexpr (D == 2) Console("CALCULATING 2-D JACOBIAN ON FIRST PASS");
  GeometryPass<D>(D == 3 ? m.BadJacobians3 : m.BadJacobians2);
}

// The pore velocity of a point: its Darcy flux over the water-filled pore
// space (0 where there is none).
template <int D>
std::array<double, D> PoreVelocity(const PointValues<D>& p) {
  const double water = p.S * p.phi;
  std::array<double, D> v{};
  if (water > 0.0) {
    for (int e = 0; e < D; ++e) v[e] = p.q[e] / water;
  }
  return v;
}

// Gauss-point velocities handed to the Tecplot node file (Gauss point j to
// element node j) and the centroid velocity of element L, for the result
// files: pore velocities.
template <int D>
void StoreVelocities(int L, bool centroid) {
  constexpr int N = kNodes<D>;
  const auto& points = gElementIntegration.Points<D>();
  PrimaryStorage& ps = gPrimaryStorage;
  if (gRunParameters.NodalVelocityWanted) {
    for (int j = 0; j < N; ++j) {
      const int node = ps.INCID((L - 1) * N + j + 1);
      const std::array<double, D> v = PoreVelocity<D>(points[j]);
      if constexpr (D == 3) {
        Tecplot::SetNodalVelocity(node, v[0], v[1], v[2]);
      } else {
        Tecplot::SetNodalVelocity(node, v[0], v[1]);
      }
    }
  }
  if (!centroid) return;
  std::array<double, D> sum{};
  for (const PointValues<D>& p : points) {
    const std::array<double, D> v = PoreVelocity<D>(p);
    for (int d = 0; d < D; ++d) sum[d] += v[d];
  }
  double s2 = 0.0;
  for (int d = 0; d < D; ++d) s2 += sum[d] * sum[d];
  const double s = std::sqrt(s2);
  if (s == 0.0) {
    ps.VELMAG(L) = 0.0;
    ps.VELANG1(L) = 0.0;
    if constexpr (D == 3) ps.VELANG2(L) = 0.0;
    return;
  }
  ps.VELMAG(L) = (D == 3 ? 0.125 : 0.25) * s;
  if constexpr (D == 3)
    ps.VELANG2(L) = std::asin(std::clamp(sum[2] / s, -1.0, 1.0)) * kDegreesPerRadian;
  ps.VELANG1(L) = std::atan2(sum[1], sum[0]) * kDegreesPerRadian;
}

// Integration weight of each Gauss point: the Jacobian determinant, times
// the mesh thickness in 2-D.
template <int D>
NodeValues<D> Weights() {
  NodeValues<D> w;
  const auto& points = gElementIntegration.Points<D>();
  for (int g = 0; g < kNodes<D>; ++g) {
    w[g] = points[g].det;
    if constexpr (D == 2) w[g] *= points[g].thickness;
  }
  return w;
}

// y = A x.
template <int D>
std::array<double, D> Apply(const Matrix<D>& A, const std::array<double, D>& x) {
  std::array<double, D> y{};
  for (int e = 0; e < D; ++e) {
    for (int d = 0; d < D; ++d) y[e] += A[e][d] * x[d];
  }
  return y;
}

// The sums over the Gauss points of an element array, as one product
//   M(i, j) = sum over k of test[k][i] trial[k][j],
// where k runs over the R rows gathered from all Gauss points (one per
// Gauss point and direction for a gradient term).  M is an element array,
// column by column with a leading dimension of 8.
template <int N, int R>
struct Product {
  std::array<const double*, R> test;           // test-node values of row k
  std::array<std::array<double, N>, R> trial;  // trial-node values of row k

  // Columns are formed in pairs, so that each test row is loaded once for
  // two columns.
  void Into(std::array<double, 64>& M) const {
    [&]<int... P>(std::integer_sequence<int, P...>) {
      (Columns<2 * P, N>(M, false), ...);
    }(std::make_integer_sequence<int, N / 2>{});
  }

  // The same for a symmetric M (test and trial rows of the same functions
  // through a symmetric tensor): each pair of columns is summed down to its
  // diagonal and mirrored into the rows of the same numbers.
  void IntoSymmetric(std::array<double, 64>& M) const {
    [&]<int... P>(std::integer_sequence<int, P...>) {
      (Columns<2 * P, 2 * P + 2>(M, true), ...);
    }(std::make_integer_sequence<int, N / 2>{});
  }

 private:
  // Rows 0 to Rows - 1 of columns J and J + 1; `mirror` also stores them
  // into rows J and J + 1 (rows down to the diagonal only).
  template <int J, int Rows>
  void Columns(std::array<double, 64>& M, bool mirror) const {
    std::array<double, Rows> c0{}, c1{};
    for (int k = 0; k < R; ++k) {
      const double t0 = trial[k][J], t1 = trial[k][J + 1];
      const double* row = test[k];
      for (int i = 0; i < Rows; ++i) {
        c0[i] += row[i] * t0;
        c1[i] += row[i] * t1;
      }
    }
    if (!mirror) {
      for (int i = 0; i < Rows; ++i) {
        M[i + 8 * J] = c0[i];
        M[i + 8 * (J + 1)] = c1[i];
      }
      return;
    }
    for (int i = 0; i <= J; ++i) M[i + 8 * J] = M[J + 8 * i] = c0[i];
    for (int i = 0; i <= J + 1; ++i) M[i + 8 * (J + 1)] = M[J + 1 + 8 * i] = c1[i];
  }
};

// True when the matrix equals its transpose.
template <int D>
bool Symmetric(const Matrix<D>& A) {
  for (int e = 0; e < D; ++e) {
    for (int d = 0; d < e; ++d) {
      if (A[e][d] != A[d][e]) return false;
    }
  }
  return true;
}

// True when the matrix has no entry off its diagonal.
template <int D>
bool Diagonal(const Matrix<D>& A) {
  for (int e = 0; e < D; ++e) {
    for (int d = 0; d < D; ++d) {
      if (d != e && A[e][d] != 0.0) return false;
    }
  }
  return true;
}

// Rows of a gradient term at Gauss point g: test gradients grad T_i and the
// fluxes A grad F_j of the trial functions.  A `diagonal` A (one with zeros
// off its diagonal) skips the products with those zeros.
template <int D, int R>
void GradientRows(int g, const Matrix<D>& A, bool diagonal,
                  const std::array<NodeValues<D>, D>& test,
                  const std::array<NodeValues<D>, D>& trial, Product<kNodes<D>, R>& product) {
  for (int e = 0; e < D; ++e) {
    product.test[g * D + e] = test[e].data();
    auto& fluxes = product.trial[g * D + e];
    if (diagonal) {
      for (int j = 0; j < kNodes<D>; ++j) fluxes[j] = A[e][e] * trial[e][j];
      continue;
    }
    for (int j = 0; j < kNodes<D>; ++j) {
      double s = 0.0;
      for (int d = 0; d < D; ++d) s += A[e][d] * trial[d][j];
      fluxes[j] = s;
    }
  }
}

// The patterns of the current element's geometry record for the tensor K
// (see GeometryCache), kept in `kept`: computed when the record and K differ
// from those kept and the element repeats the record of the one before it
// (a regular mesh, or a regular part of one); the kept patterns when they
// match.  Returns null where the element is better integrated directly (a
// record that changes from element to element).
template <int D>
const std::array<std::array<double, 64>, kNodes<D>>* GradientPatterns(
    const Matrix<D>& K, bool diagonal, typename GeometryCache<D>::Patterns& kept) {
  const GeometryCache<D>& cache = gElementIntegration.Geometry<D>();
  if (kept.of == cache.gradientsOf && kept.K == K) return &kept.pattern;
  if (!cache.repeated) return nullptr;
  for (int g = 0; g < kNodes<D>; ++g) {
    Product<kNodes<D>, D> pattern;
    GradientRows<D>(0, K, diagonal, cache.gradients[g], cache.gradients[g], pattern);
    pattern.IntoSymmetric(kept.pattern[g]);
  }
  kept.of = cache.gradientsOf;
  kept.K = K;
  return &kept.pattern;
}

// M = the sum over the Gauss points g of c[g] patterns[g] (the N x N entries
// of an element of N nodes).
template <int N>
void SumOfPatterns(const std::array<std::array<double, 64>, N>& patterns,
                   const std::array<double, N>& c, std::array<double, 64>& M) {
  // Column by column: the N sums of a column stay in registers over all
  // the points, each summed in point order.
  for (int j = 0; j < N; ++j) {
    std::array<double, N> sum{};
    for (int g = 0; g < N; ++g) {
      const double* column = patterns[g].data() + 8 * j;
      for (int i = 0; i < N; ++i) sum[i] += c[g] * column[i];
    }
    for (int i = 0; i < N; ++i) M[i + 8 * j] = sum[i];
  }
}

// Flow terms: nodal volumes, density-gravity vector and conductance matrix
// with the mobility rho kr / mu.  The test functions are the upstream
// weighting functions when upstream weighting is on and the Gauss-point
// saturations sum to less than 3.999, otherwise the basis functions.
template <int D>
void FlowTerms(int L, const NodeValues<D>& weight, double* tests) {
  constexpr int N = kNodes<D>;
  ElementIntegration& m = gElementIntegration;
  const auto& points = m.Points<D>();
  const bool upstream = UpstreamFlowTerms<D>(points);
  const Matrix<D> K = ZonePermeability<D>(L);
  const bool diagonal = Diagonal<D>(K);
  // With the basis as test functions the conductance matrix is symmetric
  // for a symmetric permeability, and a sum of the patterns of the element's
  // geometry where those are kept.
  const bool symmetric = !upstream && Symmetric<D>(K);
  const auto* patterns =
      symmetric ? GradientPatterns<D>(K, diagonal, m.Geometry<D>().conductance) : nullptr;

  std::array<double, N> volume{}, gravity{};
  std::array<double, N> mobility;
  Product<N, N * D> flow;
  for (int g = 0; g < N; ++g) {
    const PointValues<D>& p = points[g];
    const auto& test = upstream ? p.dW : p.dF;
    const double c = p.rho * p.kr / p.mu * weight[g];
    mobility[g] = c;
    Matrix<D> Kc;
    for (int e = 0; e < D; ++e) {
      for (int d = 0; d < D; ++d) Kc[e][d] = c * K[e][d];
    }
    const std::array<double, D> buoyancy = Apply<D>(Kc, p.r);
    for (int i = 0; i < N; ++i) {
      volume[i] += p.F[i] * weight[g];
      double s = 0.0;
      for (int d = 0; d < D; ++d) s += test[d][i] * buoyancy[d];
      gravity[i] += s;
    }
    if (patterns == nullptr) GradientRows<D>(g, Kc, diagonal, test, p.dF, flow);
  }
  if (patterns != nullptr) {
    SumOfPatterns<N>(*patterns, mobility, m.ELFLOW);
  } else if (symmetric) {
    flow.IntoSymmetric(m.ELFLOW);
  } else {
    flow.Into(m.ELFLOW);
  }
  for (int i = 0; i < N; ++i) {
    m.ELVOL[i] = volume[i];
    m.ELGRAV[i] = gravity[i];
  }
  // The test functions the flow of this sweep is solved with, for the
  // transport that moves with it (null: none kept).
  if (tests != nullptr) {
    for (int g = 0; g < N; ++g) {
      for (int d = 0; d < D; ++d) tests[g * D + d] = upstream ? points[g].a[d] : 0.0;
    }
  }
}

// Dispersivity of a 2-D medium along a direction at angle beta from its
// maximum-permeability direction (c2 = cos^2 beta, s2 = sin^2 beta): the
// ellipse through the principal values amax and amin.  A zero principal
// value gives zero in every direction (the limit of all neighbouring
// directions), not 0/0 along the other axis.
double EllipseDispersivity(double multiplier, double amax, double amin, double c2, double s2) {
  if (!(amax + amin > 0.0)) return 0.0;
  const double product = multiplier * amax * amin;
  if (product == 0.0) return 0.0;
  return product / (amin * c2 + amax * s2);
}

// The rotation matrix of the angles of element zone `zone`, computed once
// for its angles.
const double* ZoneRotationMatrix(int zone, const ElementZoneRecord& z) {
  std::vector<ZoneRotation>& kept = gElementIntegration.ZoneRotations;
  if (kept.size() < static_cast<std::size_t>(zone)) kept.resize(static_cast<std::size_t>(zone));
  ZoneRotation& r = kept[static_cast<std::size_t>(zone - 1)];
  if (!r.set || r.A1 != z.ANGR1 || r.A2 != z.ANGR2 || r.A3 != z.ANGR3) {
    RMAT3(z.ANGR1, z.ANGR2, z.ANGR3, r.G[0], r.G[1], r.G[2], r.G[3], r.G[4], r.G[5], r.G[6],
          r.G[7], r.G[8]);
    r.A1 = z.ANGR1, r.A2 = z.ANGR2, r.A3 = z.ANGR3;
    r.set = true;
  }
  return r.G;
}

// Mechanical dispersion tensor times the water content theta (without the
// factor CW rho) at a point with a non-zero Darcy flux q = theta v: the
// dispersion of the pore velocity v times theta is that of q, as every
// coefficient is a dispersivity times the speed.  3-D: the dispersivities along and across the flow
// from the medium's principal triples, the diagonal tensor of the flow's
// frame rotated into the medium's frame and from there into global axes.
// The first axis of that frame is the flow direction e = v / |v|, so with
// equal transverse dispersivities (every zone the readers build) the
// rotations give D = aT |v| I + (aL - aT) |v| e e^T, which is given in that
// form, without the rounding of two rotations.  2-D: the ellipse
// dispersivities at the flow angle, along and across the flow.
//
// `rotation` is the rotation matrix of the zone's angles (3-D), or null when
// the zone's dispersivities do not depend on the direction.  `form` receives
// the tensor as across I + along v v^T where it has that form; the tensor
// returned is then zero, and FormTensor forms it where it is needed.
struct FlowForm {
  bool has = false;
  double across = 0.0, along = 0.0;
};

// The symmetric tensor across I + along v v^T of a point's form.
Matrix<3> FormTensor(const FlowForm& form, const std::array<double, 3>& v) {
  Matrix<3> T;
  for (int e = 0; e < 3; ++e) {
    const double ve = form.along * v[e];
    for (int d = 0; d <= e; ++d) T[e][d] = T[d][e] = ve * v[d];
    T[e][e] += form.across;
  }
  return T;
}

template <int D>
Matrix<D> MechanicalDispersion(const double* rotation, const ElementZoneRecord& z,
                               const std::array<double, D>& v, double speed, double multiplier,
                               FlowForm& form) {
  form.has = false;
  if constexpr (D == 3) {
    double aL = 0.0, aT1 = 0.0, aT2 = 0.0, psi1 = 0.0, psi2 = 0.0;
    if (rotation == nullptr) {
      // Direction-independent dispersivities (what DSPDIR gives for triples
      // of equal values), and the flow angles are not needed.
      aL = multiplier * z.ALMAX;
      aT1 = aT2 = multiplier * z.ATMAX;
    } else {
      DirectionalDispersivities(rotation, v[0], v[1], v[2], speed, z.ALMAX, z.ALMID,
                                z.ALMIN, z.ATMAX, z.ATMID, z.ATMIN, z.AT2MAX, z.AT2MID,
                                z.AT2MIN, multiplier, aL, aT1, aT2);
    }
    if (aT1 == aT2) {
      // One division for the point; the tensor follows from the form where
      // it is needed (FormTensor).
      form = {true, aT1 * speed, (aL - aT1) / speed};
      return Matrix<3>{};
    }
    // Transverse dispersivities that differ: the two rotations, with the
    // flow angles.
    DSPDIR(v[0], v[1], v[2], speed, z.ANGR1, z.ANGR2, z.ANGR3, z.ALMAX, z.ALMID, z.ALMIN,
           z.ATMAX, z.ATMID, z.ATMIN, z.AT2MAX, z.AT2MID, z.AT2MIN, aL, aT1, aT2, psi1, psi2,
           multiplier);
    double f[9], g[9];
    TENROT(aL * speed, 0.0, 0.0, 0.0, aT1 * speed, 0.0, 0.0, 0.0, aT2 * speed, psi1, psi2, 0.0,
           f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], 1);
    TENROT(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], z.ANGR1, z.ANGR2, z.ANGR3, g[0],
           g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], 0);
    return Matrix<3>{{{g[0], g[1], g[2]}, {g[3], g[4], g[5]}, {g[6], g[7], g[8]}}};
  } else {
    const double vx = v[0], vy = v[1];
    const double theta = vx * vx > 0.0 ? std::atan(vy / vx) : 1.570796327;
    const double beta = theta - z.ANGR1;
    const double c = std::cos(beta), s = std::sin(beta);
    const double c2 = c * c, s2 = s * s;
    const double dL = EllipseDispersivity(multiplier, z.ALMAX, z.ALMIN, c2, s2) * speed;
    const double dT = EllipseDispersivity(multiplier, z.ATMAX, z.ATMIN, c2, s2) * speed;
    const double ex = vx / speed, ey = vy / speed;
    const double dxy = ey * (ex * (dL - dT));
    return Matrix<2>{{{dL * ex * ex + dT * ey * ey, dxy}, {dxy, dT * ex * ex + dL * ey * ey}}};
  }
}

// Bulk thermal conductivity of the porous medium: the volumetric average,
// or the geometric mean with 0.026 for the pore space not filled with water.
double EnergyConductivity(double phi, double S, double sigmaw, double slambda) {
  if (gRunParameters.AverageConductivity) return phi * S * sigmaw + (1.0 - phi) * slambda;
  const double air = static_cast<double>(0.026f);
  return std::pow(std::pow(sigmaw, S) * std::pow(air, 1.0 - S), phi) * std::pow(slambda, 1.0 - phi);
}

// The flow equation tested with upstream weighting functions T (unsaturated
// elements under upstream weighting) gives node i of the element the water
// flux integral of grad T_i . (rho q), where the advection of the transport,
// tested against the same fluxes, accounts for that of the basis, grad F_i.
// The difference is water that the flow moves between the element's nodes
// (it sums to 0 over them): it carries the element's U, and each node's
// equation takes U_i out of its own water, so the advection of node i gains
//   - integral of grad(T_i - F_i) . (CW rho q) (U - U_i).
// Without it the transport does not keep what the fluid fluxes carry: its
// storage departs from the budgets' fluxes wherever the two test functions'
// balances differ, most where the flow turns.  A uniform U gains nothing.
template <int D>
void FlowTestTransfer(const NodeValues<D>& weight) {
  constexpr int N = kNodes<D>;
  ElementIntegration& m = gElementIntegration;
  const auto& points = m.Points<D>();
  for (int g = 0; g < N; ++g) {
    const PointValues<D>& p = points[g];
    if (!p.flowTested) continue;
    const double c = gRunParameters.CW * p.rhoFlow * weight[g];
    for (int i = 0; i < N; ++i) {
      double t = 0.0;
      for (int d = 0; d < D; ++d) t += p.dTF[d][i] * p.q[d];
      t *= c;
      if (t == 0.0) continue;
      for (int j = 0; j < N; ++j) m.ELADV[i + 8 * j] -= t * p.F[j];
      m.ELADV[i + 8 * i] += t;
    }
  }
}

// The advection matrix of the element, from its product (test functions W,
// trial rows t_gj = CW rho q . grad F_j at point g, the point's weight
// included), with the Galerkin part's symmetric part replaced by its row
// sums on the diagonal:
//   ELADV_ij = sum_g (W_i - F_i) t_gj + (G_ij - G_ji) / 2 + delta_ij r_i,
//   G_ij = sum_g F_i t_gj,  r_i = sum_j (G_ij + G_ji) / 2 = sum_g t_gi / 2
// (the F sum to 1 and their gradients to 0).
//
// Why: the Galerkin advection's symmetric part, the integral of
// CW rho q . grad(F_i F_j) / 2, couples nodes with either sign where the
// discrete flux is not free of divergence inside the elements: beside a
// point outlet or inlet, where the flow converges or diverges from element
// to element, its positive couplings (anti-dissipative here, where storage
// and dispersion sit on the diagonal with a positive sign) give the
// semi-discrete transport growing modes.  An implicit step of length t
// damps a mode of rate -lambda only when t |lambda| exceeds 2: short steps
// amplified the round-off of a uniform water step after step until the
// nodes beside the outlet left it (and the reaction module failed), long
// steps hid it.  In the form taken, the quadratic form of the Galerkin
// part is sum_i r_i U_i^2, r_i half of what the flux carries out of node i
// (the lumped divergence: 0 inside a steady flow, above 0 at an outlet,
// and at an inlet below 0 by half the inflow, whose source term outweighs
// it), so no mode grows; the upstream part, (W - F), keeps the dispersion
// it adds.  Row sums and column sums stay those of the Galerkin matrix: a
// uniform U stays a fixed point to round-off, and what the nodes hold
// changes by what crossed the boundaries.  Uniform flow through regular
// elements has no symmetric part inside the mesh, so the matrix there is
// the Galerkin one; where it has one, its couplings of either sign (the
// spurious dispersion and anti-dispersion of the discrete divergence) both
// go, so that no dispersion is added.
template <int D>
void SkewGalerkinAdvection(const Product<kNodes<D>, kNodes<D>>& advection) {
  constexpr int N = kNodes<D>;
  ElementIntegration& m = gElementIntegration;
  const auto& points = m.Points<D>();
  advection.Into(m.ELADV);
  // Without upstream weighting (W = F at every point) the Galerkin part is
  // the product just formed.
  bool upstream = false;
  for (int k = 0; k < N && !upstream; ++k) {
    upstream = !std::equal(points[k].F.begin(), points[k].F.begin() + N, advection.test[k]);
  }
  std::array<double, 64> g = m.ELADV;
  if (upstream) {
    Product<N, N> galerkin = advection;
    for (int k = 0; k < N; ++k) galerkin.test[k] = points[k].F.data();
    galerkin.Into(g);
  }
  for (int j = 0; j < N; ++j) {
    double r = 0.0;
    for (int i = 0; i < N; ++i) {
      const double s = 0.5 * (g[i + 8 * j] + g[j + 8 * i]);
      m.ELADV[i + 8 * j] -= s;
      r += s;
    }
    m.ELADV[j + 8 * j] += r;
  }
}

// Transport terms of species KSPEC: dispersion-diffusion and advection
// matrices, from the Darcy flux q = theta v of each point (theta the water
// content, phi S): the advection theta CW rho v is CW rho q, and the
// mechanical dispersion theta CW rho D(v) is CW rho D(q).
template <int D>
void TransportTerms(int L, const NodeValues<D>& weight) {
  constexpr int N = kNodes<D>;
  ElementIntegration& m = gElementIntegration;
  const auto& points = m.Points<D>();
  const RunParameters& rp = gRunParameters;
  const InitialStorage& is = gInitialStorage;
  const TervaZoneModule::Data& zones = gTervaZoneModule;
  const int zoneNo = zones.ElemZoneNo(L);
  const ElementZoneRecord& zone = zones.ElementZone(zoneNo);
  const int k = rp.KSPEC;
  const bool energy = k == rp.KENRGY;
  const double sigmaw = is.SIGMAW(k);
  const double multiplier = is.DISPMULT(k);
  // The rotation matrix of the zone's angles, needed for dispersivities
  // that depend on the direction of flow.
  const double* rotation = nullptr;
  if constexpr (D == 3) {
    const ElementZoneRecord& z = zone;
    const auto uniform = [](double a, double b, double c) { return a == b && a == c; };
    if (!(uniform(z.ALMAX, z.ALMID, z.ALMIN) && uniform(z.ATMAX, z.ATMID, z.ATMIN) &&
          uniform(z.ATMAX, z.AT2MID, z.AT2MIN) && z.AT2MAX == z.ATMAX)) {
      rotation = ZoneRotationMatrix(zoneNo, z);
    }
  }

  // Per point: CW rho (E), the conduction term (lambda), and the mechanical
  // dispersion of the flux as its form across I + along q q^T or, where it
  // has none, as a tensor.  Where every point has the form (3-D), the
  // dispersion matrix is the sum of the isotropic patterns of the element's
  // geometry, weighted, and of one outer product per point; otherwise it is
  // integrated from each point's dispersion tensor.
  std::array<double, N> E, lambda, isotropic, alongFlow;
  std::array<FlowForm, N> form;
  std::array<Matrix<D>, N> Dm;
  bool flowForm = D == 3;
  Product<N, N> advection;
  for (int g = 0; g < N; ++g) {
    const PointValues<D>& p = points[g];
    const double Eg = rp.CW * p.rho;
    E[g] = Eg;
    // Advection by the mass flux of the flow: the density it was solved with.
    const double carried = rp.CW * p.rhoFlow;
    std::array<double, D> a{};
    form[g] = FlowForm{true, 0.0, 0.0};
    if (p.qmag > 0.0) {
      Dm[g] = MechanicalDispersion<D>(rotation, zone, p.q, p.qmag, multiplier, form[g]);
      for (int e = 0; e < D; ++e) a[e] = carried * p.q[e] * weight[g];
    }
    // Diffusion and conduction through the water (and the grains).
    const double water = p.phi * p.S * Eg;
    if (energy) {
      lambda[g] = EnergyConductivity(p.phi, p.S, sigmaw, zone.SLAMBDA);
    } else if constexpr (D == 3) {
      lambda[g] = rp.SIGMAS * rp.CW * p.rho * (1.0 - p.phi) + sigmaw * water;
    } else {
      lambda[g] = water * sigmaw;
    }
    flowForm = flowForm && form[g].has;
    isotropic[g] = (Eg * form[g].across + lambda[g]) * weight[g];
    alongFlow[g] = Eg * form[g].along * weight[g];
    advection.test[g] = p.W.data();
    for (int j = 0; j < N; ++j) {
      double s = 0.0;
      for (int d = 0; d < D; ++d) s += a[d] * p.dF[d][j];
      advection.trial[g][j] = s;
    }
  }
  Matrix<D> identity{};
  for (int e = 0; e < D; ++e) identity[e][e] = 1.0;
  const auto* patterns =
      flowForm ? GradientPatterns<D>(identity, true, m.Geometry<D>().laplacian) : nullptr;
  if (patterns != nullptr) {
    std::array<double, 64> sum;
    SumOfPatterns<N>(*patterns, isotropic, sum);
    for (int g = 0; g < N; ++g) {
      if (alongFlow[g] == 0.0) continue;
      const PointValues<D>& p = points[g];
      std::array<double, N> u;
      for (int j = 0; j < N; ++j) {
        double s = 0.0;
        for (int d = 0; d < D; ++d) s += p.q[d] * p.dF[d][j];
        u[j] = s;
      }
      // Whole columns (one vector loop each); only the entries down to the
      // diagonal are kept.
      for (int j = 0; j < N; ++j) {
        const double w = alongFlow[g] * u[j];
        for (int i = 0; i < N; ++i) sum[i + 8 * j] += u[i] * w;
      }
    }
    // The entries above the diagonal serve both halves, so that the matrix
    // stays symmetric.
    for (int j = 0; j < N; ++j) {
      for (int i = 0; i <= j; ++i) m.ELDISP[i + 8 * j] = m.ELDISP[j + 8 * i] = sum[i + 8 * j];
    }
  } else {
    // The dispersion tensor B of each point, weighted.
    Product<N, N * D> dispersion;
    for (int g = 0; g < N; ++g) {
      const PointValues<D>& p = points[g];
      Matrix<D> B{};
      if (p.qmag > 0.0) {
        if constexpr (D == 3) {
          if (form[g].has) Dm[g] = FormTensor(form[g], p.q);
        }
        for (int e = 0; e < D; ++e)
          for (int d = 0; d < D; ++d) B[e][d] = E[g] * Dm[g][e][d];
      }
      for (int e = 0; e < D; ++e) {
        B[e][e] += lambda[g];
        for (int d = 0; d < D; ++d) B[e][d] *= weight[g];
      }
      GradientRows<D>(g, B, false, p.dF, p.dF, dispersion);
    }
    dispersion.IntoSymmetric(m.ELDISP);
  }
  SkewGalerkinAdvection<D>(advection);
  FlowTestTransfer<D>(weight);
}

// The flow of the pressure just solved at the Gauss points of element L,
// kept for the transport terms: the Darcy flux and the density.
template <int D>
void KeepPoints(int L, FlowField& field) {
  const auto& points = gElementIntegration.Points<D>();
  for (int g = 0; g < kNodes<D>; ++g) {
    const PointValues<D>& p = points[g];
    double* at = field.At<D>(L, g);
    for (int d = 0; d < D; ++d) at[d] = p.q[d];
    at[D] = p.rho;
  }
}

// What the transport terms of a sweep move with: the flow kept (`kept`), or
// the flow of a pressure just solved, formed from the states and kept in
// the sweep (`fill`).
struct SweepFlow {
  const FlowField* kept = nullptr;
  const FlowFill* fill = nullptr;
  // The flow whose assembled test parameters the flow terms fill (null:
  // none kept).
  FlowField* terms = nullptr;
};

// Integration of element L.  The flow terms take the states of the iterate
// alone; the transport terms the sweep's flow, with the velocities of the
// result files, the element velocities always with a flow kept now.
template <int D>
void Integrate(int L, int ML, const PointStates& states, SweepFlow flow, bool centroidVelocity) {
  auto& points = gElementIntegration.Points<D>();
  const bool transport = ML != 1;
  const bool fill = transport && flow.fill != nullptr;
  EvaluateGaussPoints<D>(L, ML, states, points,
                         !transport ? VelocityOf::Iterate
                         : fill     ? VelocityOf::Solution
                                    : VelocityOf::Kept,
                         flow.kept, fill ? &flow.fill->pressure : nullptr,
                         !transport ? nullptr
                         : fill     ? flow.fill->field.TestsOf<D>(L)
                                    : flow.kept->TestsOf<D>(L));
  if (fill) KeepPoints<D>(L, flow.fill->field);
  if (transport) StoreVelocities<D>(L, centroidVelocity || (fill && gRunParameters.CVEL == 1));
  const NodeValues<D> weight = Weights<D>();
  if (ML < 2) FlowTerms<D>(L, weight, flow.terms ? flow.terms->AssembledTestsOf<D>(L) : nullptr);
  if (transport && gRunParameters.NOUMAT != 1) TransportTerms<D>(L, weight);
}

// Ends the run where transport terms would be integrated without a flow:
// none was kept (no pressure solved, no steady flow read) or it was kept for
// another mesh.
template <int D>
void RequireFlow(int ML, SweepFlow flow) {
  if (ML == 1 || flow.fill != nullptr) return;
  if (flow.kept != nullptr && flow.kept->Kept<D>(gRunParameters.NE)) return;
  gErrorState.IOSTS = 0;
  INPERR(std::string(kElementRoutine<D>) +
         ": the transport terms have no flow to move with (no pressure solved before them and "
         "no steady flow read)");
}

using Assembler = void (*)(int, int, const double*, const double*, const double*, const double*,
                           const double*);

// The assembler of the matrix storage in use.
Assembler ChooseAssembler() {
  if (gRunParameters.KSOLP == 0) return ASMBND;
  return gFileTables.LAPCOL ? GloCol : ASMTRI;
}

template <int D>
void IntegrateAndAssemble(int ML, const PointStates& states, SweepFlow flow) {
  ErrorState& es = gErrorState;
  const RunParameters& rp = gRunParameters;
  ElementIntegration& m = gElementIntegration;
  es.DSCODE = D == 3 ? "EL3" : "EL2";
  RequireFlow<D>(ML, flow);
  const bool centroid = CentroidVelocityDue(ML);
  FirstCall<D>();
  // The flow terms keep their test functions where they are upstream ones.
  if (ML < 2 && flow.terms != nullptr) flow.terms->SizeAssembledTests<D>(rp.NE, rp.UPWFAC > 1e-6);
  // The flow of the pressure just solved takes the test functions of the
  // flow terms it was solved with, before this sweep's replace them.
  if (flow.fill != nullptr && ML != 1) {
    flow.fill->field.Allocate<D>(rp.NE);
    flow.fill->field.TakeTests(flow.fill->field.assembledTests);
  }
  if constexpr (D == 2) Console("PREPARING TO CALCULATE WEIGHTING FUNCTIONS");
  if (rp.NE >= 1) {
    Console(D == 3 ? "CALCULATING 3-D BASIS AND WEIGHTING FUNCTIONS"
                   : "CALCULATING 2-D BASIS AND WEIGHTING FUNCTIONS");
    const Assembler assemble = ChooseAssembler();
    for (int L = 1; L <= rp.NE; ++L) {
      Integrate<D>(L, ML, states, flow, centroid);
      assemble(L, ML, m.ELVOL.data(), m.ELFLOW.data(), m.ELGRAV.data(), m.ELDISP.data(),
               m.ELADV.data());
    }
  }
  if constexpr (D == 2) Console("FINISHED CALCULATING WEIGHTING FUNCTIONS");
}

// The flow of a pressure just solved, kept (`flow.fill`), or the flow kept
// before with the nodal volumes the flow terms would assemble; the
// velocities of the result files from it.  Nothing without elements.
template <int D>
void KeepFlow(const PointStates& states, SweepFlow flow) {
  constexpr int N = kNodes<D>;
  const RunParameters& rp = gRunParameters;
  if (rp.NE < 1) return;
  gErrorState.DSCODE = D == 3 ? "EL3" : "EL2";
  RequireFlow<D>(2, flow);
  ElementIntegration& m = gElementIntegration;
  const bool fill = flow.fill != nullptr;
  if (fill) {
    flow.fill->field.Allocate<D>(rp.NE);
    flow.fill->field.TakeTests(flow.fill->field.assembledTests);
  }
  // The element velocities of the result files belong to the pressure they
  // are written with.
  const bool centroid = rp.CVEL == 1;
  auto& points = m.Points<D>();
  PrimaryStorage& ps = gPrimaryStorage;
  if (!fill) ps.VOLNOD.fill(0.0);
  for (int L = 1; L <= rp.NE; ++L) {
    EvaluateGaussPoints<D>(L, 2, states, points, fill ? VelocityOf::Solution : VelocityOf::Kept,
                           flow.kept, fill ? &flow.fill->pressure : nullptr);
    StoreVelocities<D>(L, centroid);
    if (fill) {
      KeepPoints<D>(L, flow.fill->field);
      continue;
    }
    const NodeValues<D> weight = Weights<D>();
    std::array<double, N> volume{};
    for (int g = 0; g < N; ++g) {
      for (int i = 0; i < N; ++i) volume[i] += points[g].F[i] * weight[g];
    }
    for (int i = 0; i < N; ++i) ps.VOLNOD(ps.INCID((L - 1) * N + i + 1)) += volume[i];
  }
}

}  // namespace

void CheckElementGeometry() {
  const bool threeD = std::abs(gRunParameters.MSHTYP) == 3;
  gErrorState.DSCODE = threeD ? "EL3" : "EL2";
  threeD ? FirstCall<3>() : FirstCall<2>();
}

void GaussPointStates(PointStates& states, bool flow) {
  // The states take the gravity of the element corners from the geometry
  // pass.
  gErrorState.DSCODE = std::abs(gRunParameters.MSHTYP) == 3 ? "EL3" : "EL2";
  if (std::abs(gRunParameters.MSHTYP) == 3) {
    FirstCall<3>();
    EvaluateStates<3>(states, flow);
  } else {
    FirstCall<2>();
    EvaluateStates<2>(states, flow);
  }
}

void KeepSolutionFlow(const PointStates& states, FlowFill flow) {
  const SweepFlow sweep{nullptr, &flow};
  std::abs(gRunParameters.MSHTYP) == 3 ? KeepFlow<3>(states, sweep)
                                       : KeepFlow<2>(states, sweep);
}

void KeptFlowVelocities(const PointStates& states, const FlowField& flow) {
  const SweepFlow sweep{&flow, nullptr};
  std::abs(gRunParameters.MSHTYP) == 3 ? KeepFlow<3>(states, sweep)
                                       : KeepFlow<2>(states, sweep);
}

void IntegrateHexahedron(int L, int ML, const PointStates& states, const FlowField& flow,
                         bool centroidVelocity) {
  RequireFlow<3>(ML, {&flow, nullptr});
  Integrate<3>(L, ML, states, {&flow, nullptr}, centroidVelocity);
}
void IntegrateQuadrilateral(int L, int ML, const PointStates& states, const FlowField& flow,
                            bool centroidVelocity) {
  RequireFlow<2>(ML, {&flow, nullptr});
  Integrate<2>(L, ML, states, {&flow, nullptr}, centroidVelocity);
}

void ELEMN3(int ML, const PointStates& states, FlowField* terms) {
  IntegrateAndAssemble<3>(ML, states, {nullptr, nullptr, terms});
}
void ELEMN2(int ML, const PointStates& states, FlowField* terms) {
  IntegrateAndAssemble<2>(ML, states, {nullptr, nullptr, terms});
}
void ELEMN3(int ML, const PointStates& states, const FlowField& flow, FlowField* terms) {
  IntegrateAndAssemble<3>(ML, states, {&flow, nullptr, terms});
}
void ELEMN2(int ML, const PointStates& states, const FlowField& flow, FlowField* terms) {
  IntegrateAndAssemble<2>(ML, states, {&flow, nullptr, terms});
}
void ELEMN3(int ML, const PointStates& states, FlowFill flow, FlowField* terms) {
  IntegrateAndAssemble<3>(ML, states, {nullptr, &flow, terms});
}
void ELEMN2(int ML, const PointStates& states, FlowFill flow, FlowField* terms) {
  IntegrateAndAssemble<2>(ML, states, {nullptr, &flow, terms});
}
