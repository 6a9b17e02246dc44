// The van Genuchten-Mualem soil-water characteristic of the two soil-water
// regions of "ET.INP".
#pragma once

// Saturation SW at the suction pressure P (negative) and, by the current
// unsaturated-flow mode KUNSAT, its derivative DSWDP with respect to the
// pressure (KUNSAT below 2) or the relative permeability RELK (KUNSAT = 2);
// the output not selected keeps its value.  `region` is the caller's zone
// number: zone 2 of a zone file takes the parameters of region 2 (SWCC 4 to
// 6), every other zone those of region 1 (SWCC 1 to 3); without a zone file
// every node and element is its own zone and all take region 1.  The
// parameters are rounded to single precision and alpha, given per metre of
// head, is divided by 9800 to act on pressure.  A region whose residual
// saturation is not below 1, whose alpha is negative or whose n is not above
// 1 has no defined curve: the run ends through INPERR.
void SWCCVG(double& SW, double& DSWDP, double& RELK, double P, int region);

// Saturation S of node i at the pressure P and its derivative dSdP: the
// curve of the node's zone under suction, full saturation at 0 and above,
// whatever the unsaturated-flow mode KUNSAT.
void NodeSaturation(int i, double P, double& S, double& dSdP);

// The mean saturation of node i over the pressures from P0 to P1, (1 / (P1 -
// P0)) times the integral of S dP: the saturation that specific storage
// fills over a step whose pressure goes from P0 to P1, as the water it holds
// is Ss times the integral of S dP.  S0, dS0 and S1, dS1 are the saturation
// and its derivative at the two ends (NodeSaturation): they must be the
// curve's of the node's zone at P0 and P1.  1 where the node stays
// saturated, S1 where the pressure does not change.  The integral under
// suction of a curve of n = 2 is taken in closed form (an inverse
// hyperbolic sine); of any other, by rules fixed in advance whose error is
// bounded below 1e-14 of it: a series near saturation, Gauss-Legendre rules in the
// logarithm of the suction elsewhere; over a range between two suction
// pressures, a two-point rule on the derivatives that S0, dS0, S1 and dS1
// give at the ends where the range is short enough for it (a step's change),
// else Gauss-Lobatto rules, which take S0 and S1 as the integrand's values
// at the ends.
double MeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1, double dS1);

// The saturation that specific storage fills at node i over a step from the
// pressure P0 to P1 (arguments as MeanSaturation): the mean saturation where
// the node's zone has a specific storage, S1 where it has none.
double StorageMeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                             double dS1);

// The integral of the saturation of node i over the pressures from 0 to P,
// S and dSdP the saturation and its derivative at P (NodeSaturation): P
// where the node is saturated, below 0 under suction.  Times the specific
// storage it is the water the node's storage holds beyond that of its pores
// at the porosity given (which is the porosity at atmospheric pressure), so
// that the water of a node, porosity times S plus that, follows its
// pressure alone.  Taken as MeanSaturation takes it.
double SaturationIntegral(int i, double P, double S, double dSdP);

// Ends the run through INPERR unless the soil-water curve of region 1 or 2,
// with its values rounded to single precision as the soil-water
// characteristic uses them, has a residual saturation of 0 or more and below
// 1, an alpha of 0 or more and an n above 1.
void CheckSoilWaterCurve(int region);
