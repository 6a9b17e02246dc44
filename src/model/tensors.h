// Orientation of tensors in three dimensions: the rotation matrix of a
// medium's three angles, matrix times vector, the rotation of a principal
// tensor into global axes, and the dispersivities along and across the flow
// in an anisotropic medium.
//
// Angles are in radians: A1 the azimuth of the medium's first axis in the x-y
// plane from x toward y, A2 its elevation toward +z, A3 a right-handed roll of
// the second and third axes about the first.  A 3 x 3 matrix or tensor is
// passed as its nine entries row by row (11, 12, 13, 21, ..., 33).
#pragma once

// Rotation matrix G of the angles: its columns are the medium's three axes in
// global coordinates, so G maps medium components to global components and
// its transpose maps global components to medium components.
void RMAT3(double A1, double A2, double A3, double& G11, double& G12, double& G13, double& G21,
           double& G22, double& G23, double& G31, double& G32, double& G33);

// y = M u.
void MATVC3(double M11, double M12, double M13, double M21, double M22, double M23, double M31,
            double M32, double M33, double u1, double u2, double u3, double& y1, double& y2,
            double& y3);

// R = G T G^T with G = RMAT3(A1, A2, A3).  A non-zero mode takes T as
// diagonal (only T11, T22, T33 are read); mode 0 uses all of T.  The upper
// triangle of the product is computed and R is written symmetric.
void TENROT(double T11, double T12, double T13, double T21, double T22, double T23, double T31,
            double T32, double T33, double A1, double A2, double A3, double& R11, double& R12,
            double& R13, double& R21, double& R22, double& R23, double& R31, double& R32,
            double& R33, int mode);

// Dispersivities for a velocity (vx, vy, vz) of magnitude vmag in a medium
// oriented by (A1, A2, A3), from three triples of principal values along the
// medium's first, second and third axes: longitudinal (L1, L2, L3), transverse
// (T1, T2, T3) and second transverse (U1, U2, U3).  Each triple gives the
// ellipsoidal interpolation 1/alpha = (c1/P1 + c2/P2 + c3/P3) / DISPMULT, with
// c1..c3 the squared direction cosines of the flow in the medium's axes; a
// triple of three equal values gives DISPMULT times that value in every
// direction.  Out: ALPHAL, ALPHAT1, ALPHAT2 and the flow angles PSI1 (azimuth
// of the flow in the medium's 1-2 plane) and PSI2 (its elevation toward the
// third axis).  A zero speed gives zeros for all five.  A zero principal value
// in a triple that is not all equal gives zero dispersivity in every
// direction: also for flow across that axis, where the interpolation would be
// 0/0 and zero is its value for every neighbouring direction.
//
// DISPMULT is the dispersivity multiplier of the species being transported.
void DSPDIR(double vx, double vy, double vz, double vmag, double A1, double A2, double A3,
            double L1, double L2, double L3, double T1, double T2, double T3, double U1, double U2,
            double U3, double& ALPHAL, double& ALPHAT1, double& ALPHAT2, double& PSI1, double& PSI2,
            double DISPMULT);

// The dispersivities of DSPDIR for a medium whose rotation matrix G (nine
// entries row by row, as RMAT3 gives them) is known: the same values up to
// rounding, with the direction cosines of the flow taken from its components
// in the medium's axes instead of through the flow angles.
void DirectionalDispersivities(const double* G, double vx, double vy, double vz, double vmag,
                               double L1, double L2, double L3, double T1, double T2, double T3,
                               double U1, double U2, double U3, double DISPMULT, double& ALPHAL,
                               double& ALPHAT1, double& ALPHAT2);
