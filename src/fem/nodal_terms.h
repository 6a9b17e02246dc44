// Nodewise (lumped) terms of the flow and transport equations, sorption
// coefficients, and the specified-value boundary terms.  All three add to
// the diagonals of GMATP and GMATU and to the right-hand sides PVEC and
// column KSPEC of UVEC, after the element contributions are assembled.
//
// ML is the solution mode of the equation: 0 flow and transport of species
// KSPEC, 1 flow only, 2 transport only.  While NOUMAT is 1 the transport
// matrix of the previous pass is kept, and while USHARE (SolverStorage) names
// a species the pass solves with that species' matrix: only the right-hand
// side receives terms.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

#include "arrays/arrays.h"
#include "model/element_data.h"
#include "model/nodal_data.h"

// The slope of a function over a step from `from` to `to`, where it takes
// the values `atFrom` and `atTo`: the chord (atTo - atFrom) / (to - from),
// so that the slope times the step is the change of the function over it;
// the tangent at the middle where the two ends agree to six digits (there
// the chord's difference would lose its digits, and the tangent's error is
// of the third order of the step).
template <class Tangent>
double ChordSlope(double from, double to, double atFrom, double atTo, Tangent tangent) {
  const double step = to - from;
  if (std::fabs(step) <= 1e-6 * std::max(std::fabs(from), std::fabs(to))) {
    return tangent(from + 0.5 * step);
  }
  return (atTo - atFrom) / step;
}

// The saturation S of node i at the pressure P and its derivative dSdP, as
// NodeSaturation gives them: the values kept for the node (gNodalSaturations:
// at the iterate, at the step's start and at the last other pressure) where
// the curve was evaluated at P for the node's zone already, else evaluated
// and kept as the last other pressure's.  The nodewise terms and the water
// a node holds (NodeWaterAt) so evaluate the curve once for each pressure a
// node takes: the water's at the pressure solved serves the next step's
// start.
void KeptNodeSaturation(int i, double P, double& S, double& dSdP);

// StorageMeanSaturation of node i, taken from the mean kept for the node
// where it was taken over the same pressures for the node's zone, else
// taken and kept, as the integral of the specific storage's water takes it
// on from a kept integral.  S0, dS0 and S1, dS1 are the curve's values at P0
// and P1.
double KeptStorageMeanSaturation(int i, double P0, double S0, double dS0, double P1, double S1,
                                 double dS1);

// Brings saturations (unsaturated runs) and nodal densities up to the
// current iterate (only while the matrices are rebuilt, NOUMAT <= 0), then
// adds fluid storage, density change and fluid sources to the flow
// equation, and storage with sorption, production, source inflow and
// solute or energy sources to the transport equation.
//
// The storage terms hold what a step stores, against the water each node
// holds at the step's start (`held`, the time loop's; where none is handed,
// WaterAtStepStart): the flow stores the water the node holds at the
// iterate (its pores' at the saturation there, DSATDP being the slope of
// the saturation from the step's start POLD to the iterate, and its
// specific storage's, Ss times the integral of S dP, whose mean saturation
// over the step's pressures MeanSaturation gives, all at the iterate's
// density) less the water it holds, so that a converged step stores the
// water its pressure and its values bring, and the next step what the
// change of density of the reaction step or of the last iteration left.
// The solute or energy in the fluid changes by the water held times the
// change of U, the flow equation supplying the rest (U times the water
// gained), so that the solute in water that fills a node is the solute that
// came with it.
//
// `flow` is the flow the transport moves with (the time loop's; null where
// none is kept): under steady flow its densities are those of the water the
// nodes hold (StoredWaterDensity).
//
// Under transient flow with steps that solve the pressure or the transport
// alone (NPCYC or NUCYC above 1), the transport covers the time since it
// was last solved, with the flow that the pressures solved since brought
// (the time loop's): it stores against `transportHeld`, the water the
// nodes held then, with what the reaction steps since gave it.
void NODTRM(int ML, const FlowField* flow, const NodeWater* held = nullptr,
            const NodeWater* transportHeld = nullptr);

// Whether the transport and the pressure of a step may cover different
// times: transient flow and transport with NPCYC or NUCYC above 1.
bool TransportPeriodsOwn();

// Whether each step's change of density is found by outer iterations:
// under transient flow and transport with ITRMAX above 1, every step
// solving the pressure and the transport.  Otherwise the flow stores the
// change of density of U's projection, and the step after what the
// transport's values added to it (the end of the run names that).
bool StepsOwnDensityChange();

// The density of the linear law at node i for the values U (NN x NSPEC):
// RHOW0 + the sum over the species of DRWDU (U - URHOW0).
double LawDensity(int i, const arrays::Array2<double>& U);

// The water node i holds at the pressure P with the density rho (one per
// volume of the node): the saturation there, the pores' water and the
// specific storage's: beyond the water of its pores, per volume and
// density, Ss times the integral of S dP from atmospheric pressure
// (SaturationIntegral), 0 without a specific storage; under suction the
// integral is taken from the nearest of those the nodewise terms keep for
// the node plus the integral over the rest, and kept for the next step's
// start.  The one rule for the water of a node: the time
// loop's held water, the nodewise terms, the budgets, the reaction module's
// exchange and the test of a step's physical bounds all take it from here.
// Without `keep` nothing is kept, so that a trial (a step not yet accepted,
// a module driven alone) leaves the simulation as it was.
NodeWaterValue NodeWaterAt(int i, double P, double rho, bool keep = true);

// The water of every node at the pressures P: with the densities
// `densities` where they are given for every node (a steady flow's), else
// with the law's density at U, whose values are kept with it.
NodeWater NodesWater(const arrays::Array1<double>& P, const arrays::Array2<double>& U,
                     std::span<const double> densities = {});

// The water node i holds at the step's start where no held water is
// handed: at the pressure of the step's start (or the iterate's, in a step
// that solves no pressure) with the law's density at UM1 under transient
// flow, the stored density (StoredWaterDensity) under steady flow.
NodeWaterValue WaterAtStepStart(int i, const FlowField* flow, bool pressureSolved);

// The density of the water node i holds, as the transport's storage and
// the budgets take it: under steady flow (once solved) the density the
// steady flow `flow` was solved with, whose water keeps its mass; otherwise
// (or without a flow, null) the linear law's at the iterate (RHOEOS).
double StoredWaterDensity(int i, const FlowField* flow);

// Nodewise sorption coefficients of species KSPEC from its model ADSMOD
// (NONE, LINEAR, FREUNDLICH, LANGMUIR): CS1(., KSPEC), SORBL, SORBR, CS2 and
// CS3.  Another model name leaves everything unchanged.  Coefficients that
// the zone's CHI1 and CHI2 make infinite or undefined end the run.
//
// CS1 is the slope of the isotherm over the step: the chord from UM1, the
// value at the start of the step, to the iterate UITR (the tangent where
// the two agree), so that a converged step stores on the solid the change
// of the sorbed concentration, whatever the curvature of the isotherm.
void SORBCF();

// The columns of one species' sorption coefficients, one entry per node.
struct SorptionColumns {
  std::span<double> cs1, sorbl, sorbr;
};

// The sorption coefficients of species K as SORBCF computes them, from the
// values U (the iterate) and U0 (the start of the step), into `columns`;
// the module data are not changed.  False, with nothing written, for a
// model name that is none of NONE, LINEAR, FREUNDLICH and LANGMUIR.
bool SorptionCoefficients(int K, const arrays::Array2<double>& U, const arrays::Array2<double>& U0,
                          SorptionColumns columns);

// The sorbed concentration of species K at node i for the fluid value U by
// the species' isotherm and the node's zone: CHI1 RHOW0 U (LINEAR),
// CHI1 (RHOW0 U)^(1/CHI2) (FREUNDLICH), CHI1 RHOW0 U / (1 + CHI2 RHOW0 U)
// (LANGMUIR); 0 for NONE and for a name of no model.  At U of 0 and below
// a Freundlich isotherm goes on along its coefficient at 0.
double SorbedConcentration(int i, int K, double U);

// Whether species K sorbs: its model ADSMOD is one of the isotherms.
bool SpeciesSorbs(int K);

// The fluid value of species K at node i that shares a reaction's change of
// the fluid alone, from U to `reacted`, between the fluid and the sorbed
// phase: the value U'' with
//   water (U'' - U) + solid (Cs(U'') - Cs(U)) = water (reacted - U),
// water and solid the masses of fluid and of solid per volume (porosity
// times saturation times density, one less the porosity times the grain
// density), so that fluid and sorbed phase together gain what the reaction
// gave the fluid.  `reacted` itself for a species that does not sorb.
double ShareWithSorbed(int i, int K, double U, double reacted, double water, double solid);

// Specified pressures (factors PBCFACN, NPBC entries) and the specified U
// of species KSPEC as penalty terms, with the solute or energy carried in by
// fluid entering at specified-pressure nodes.
//
// The flow terms' rows of the specified-pressure nodes, before the penalty,
// are kept (gSpecifiedPressureRows) for SpecifiedPressureFlow.
void APLYBC(int ML, const arrays::Array1<double>& PBCFACN);

// The water entering at specified-pressure record j (kg/s) with the
// pressure P just solved: the record's row of the flow terms times P less
// its right-hand side, as the last pressure assembly (APLYBC) kept them,
// which is PBCFACN(j) (PBC - P) of the node but stays out of the round-off
// of a PBCFACN far above the node's conductance; 0 at a node switched off
// (PBCFACN(j) 0), and the penalty's flow where no assembly kept the rows.
double SpecifiedPressureFlow(int j, const arrays::Array1<double>& P,
                             const arrays::Array1<double>& PBCFACN);
