#include "model/tensors.h"

#include <algorithm>
#include <cmath>

namespace {

// A 3 x 3 matrix as nine values row by row, 0-based inside this file.
using Mat3 = double[9];

void Rotation(double A1, double A2, double A3, Mat3& G) {
  RMAT3(A1, A2, A3, G[0], G[1], G[2], G[3], G[4], G[5], G[6], G[7], G[8]);
}

// Ellipsoidal interpolation of one triple of principal values.
double AlongDirection(double P1, double P2, double P3, double c1, double c2, double c3,
                      double multiplier) {
  if (P1 == P2 && P1 == P3) return multiplier * P1;
  const double divisor = (c1 * P3 + P1 * c3) * P2 + P1 * P3 * c2;
  // The divisor vanishes only with a zero principal value along an axis the
  // flow does not touch; the value for every neighbouring direction is 0.
  if (divisor == 0.0) return 0.0;
  return P1 * P2 * P3 * multiplier / divisor;
}

}  // namespace

void RMAT3(double A1, double A2, double A3, double& G11, double& G12, double& G13, double& G21,
           double& G22, double& G23, double& G31, double& G32, double& G33) {
  const double s1 = std::sin(A1), c1 = std::cos(A1);
  const double s2 = std::sin(A2), c2 = std::cos(A2);
  const double s3 = std::sin(A3), c3 = std::cos(A3);
  G11 = c1 * c2;
  G12 = -c1 * s2 * s3 - s1 * c3;
  G13 = -c1 * s2 * c3 + s1 * s3;
  G21 = s1 * c2;
  G22 = -s1 * s2 * s3 + c1 * c3;
  G23 = -s1 * s2 * c3 - c1 * s3;
  G31 = s2;
  G32 = c2 * s3;
  G33 = c2 * c3;
}

void MATVC3(double M11, double M12, double M13, double M21, double M22, double M23, double M31,
            double M32, double M33, double u1, double u2, double u3, double& y1, double& y2,
            double& y3) {
  y1 = M11 * u1 + M12 * u2 + M13 * u3;
  y2 = M21 * u1 + M22 * u2 + M23 * u3;
  y3 = M31 * u1 + M32 * u2 + M33 * u3;
}

void TENROT(double T11, double T12, double T13, double T21, double T22, double T23, double T31,
            double T32, double T33, double A1, double A2, double A3, double& R11, double& R12,
            double& R13, double& R21, double& R22, double& R23, double& R31, double& R32,
            double& R33, int mode) {
  Mat3 G;
  Rotation(A1, A2, A3, G);
  // H = G T (for a diagonal T each column of G scaled by its value).
  Mat3 H;
  if (mode != 0) {
    const double d[3] = {T11, T22, T33};
    for (int j = 0; j < 3; ++j) {
      for (int m = 0; m < 3; ++m) H[3 * j + m] = G[3 * j + m] * d[m];
    }
  } else {
    const Mat3 T = {T11, T12, T13, T21, T22, T23, T31, T32, T33};
    for (int j = 0; j < 3; ++j) {
      for (int n = 0; n < 3; ++n) {
        H[3 * j + n] = G[3 * j] * T[n] + G[3 * j + 1] * T[3 + n] + G[3 * j + 2] * T[6 + n];
      }
    }
  }
  // Upper triangle of H G^T.
  auto entry = [&](int j, int k) {
    return H[3 * j] * G[3 * k] + H[3 * j + 1] * G[3 * k + 1] + H[3 * j + 2] * G[3 * k + 2];
  };
  R11 = entry(0, 0);
  R12 = entry(0, 1);
  R13 = entry(0, 2);
  R22 = entry(1, 1);
  R23 = entry(1, 2);
  R33 = entry(2, 2);
  R21 = R12;
  R31 = R13;
  R32 = R23;
}

void DSPDIR(double vx, double vy, double vz, double vmag, double A1, double A2, double A3,
            double L1, double L2, double L3, double T1, double T2, double T3, double U1, double U2,
            double U3, double& ALPHAL, double& ALPHAT1, double& ALPHAT2, double& PSI1, double& PSI2,
            double DISPMULT) {
  if (vmag == 0.0) {
    ALPHAL = ALPHAT1 = ALPHAT2 = PSI1 = PSI2 = 0.0;
    return;
  }
  // Velocity in the medium's axes: w = G^T v.
  Mat3 G;
  Rotation(A1, A2, A3, G);
  double w1 = 0.0, w2 = 0.0, w3 = 0.0;
  MATVC3(G[0], G[3], G[6], G[1], G[4], G[7], G[2], G[5], G[8], vx, vy, vz, w1, w2, w3);

  // Rounding in the rotation can put |w3| a hair above the speed; the sine of
  // the elevation is kept in [-1, 1] so that flow along the third axis gives
  // a right angle, not NaN.
  PSI2 = std::asin(std::clamp(w3 / vmag, -1.0, 1.0));
  // The azimuth is undefined only for flow along the third axis.
  PSI1 = (w1 == 0.0 && w2 == 0.0) ? 0.0 : std::atan2(w2, w1);

  const double cos1 = std::cos(PSI1), sin1 = std::sin(PSI1);
  const double cos2 = std::cos(PSI2), sin2 = std::sin(PSI2);
  const double c1 = cos1 * cos1 * cos2 * cos2;
  const double c2 = sin1 * sin1 * cos2 * cos2;
  const double c3 = sin2 * sin2;

  ALPHAL = AlongDirection(L1, L2, L3, c1, c2, c3, DISPMULT);
  ALPHAT1 = AlongDirection(T1, T2, T3, c1, c2, c3, DISPMULT);
  ALPHAT2 = AlongDirection(U1, U2, U3, c1, c2, c3, DISPMULT);
}

void DirectionalDispersivities(const double* G, double vx, double vy, double vz, double vmag,
                               double L1, double L2, double L3, double T1, double T2, double T3,
                               double U1, double U2, double U3, double DISPMULT, double& ALPHAL,
                               double& ALPHAT1, double& ALPHAT2) {
  if (vmag == 0.0) {
    ALPHAL = ALPHAT1 = ALPHAT2 = 0.0;
    return;
  }
  double w1 = 0.0, w2 = 0.0, w3 = 0.0;
  MATVC3(G[0], G[3], G[6], G[1], G[4], G[7], G[2], G[5], G[8], vx, vy, vz, w1, w2, w3);
  // sin^2 and cos^2 of the elevation, and the azimuth's cosine and sine
  // squared (azimuth 0 for flow along the third axis), as in DSPDIR.
  const double sine = std::clamp(w3 / vmag, -1.0, 1.0);
  const double c3 = sine * sine;
  const double cos2 = 1.0 - c3;
  const double horizontal = w1 * w1 + w2 * w2;
  const double c1 = horizontal > 0.0 ? w1 * w1 / horizontal * cos2 : cos2;
  const double c2 = horizontal > 0.0 ? w2 * w2 / horizontal * cos2 : 0.0;
  ALPHAL = AlongDirection(L1, L2, L3, c1, c2, c3, DISPMULT);
  ALPHAT1 = AlongDirection(T1, T2, T3, c1, c2, c3, DISPMULT);
  ALPHAT2 = AlongDirection(U1, U2, U3, c1, c2, c3, DISPMULT);
}
