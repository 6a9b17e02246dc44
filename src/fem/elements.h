// Finite-element integration of the flow and transport equations over the
// eight-node hexahedra of a 3-D mesh (ELEMN3) and the four-node
// quadrilaterals of a 2-D mesh (ELEMN2), with the evaluation of the basis,
// weighting functions and fluid state at one local point (SHAPE3, SHAPE2).
//
// Every element is integrated by 2 x 2 (x 2) Gauss quadrature; its arrays
// are handed to the assembler of the matrix storage in use (fem/assembly.h):
//   ELVOL   its share of the volume of each of its nodes,
//   ELFLOW  the flow (conductance) matrix,
//   ELGRAV  the density-gravity (buoyancy) vector of the flow equation,
//   ELDISP  the dispersion and diffusion matrix of the transport equation,
//   ELADV   the advection matrix of the transport equation (its Galerkin
//           part's symmetric part lumped onto the diagonal: a skew form,
//           whose quadratic form is the flux's lumped divergence);
// row = test node, column = trial node, both in incidence order, stored
// column by column with a leading dimension of 8 (entry (i, j) at index
// (i - 1) + 8 (j - 1)); a quadrilateral uses the first 4 rows and columns.
//
// Solution mode ML: 0 flow and transport terms of the current species
// KSPEC, 1 flow terms only, 2 transport terms only.
#pragma once

#include <array>
#include <span>

#include "model/element_data.h"
#include "model/water_laws.h"
#include "model/shape_functions.h"

// The fluid state of the iterate (PITR, UITR, RHONOD) at every Gauss point
// of every element, evaluated once for all the element sweeps of the
// iterate: saturation, porosity and density, and with `flow` (for flow
// terms or the flow of a pressure solved) relative permeability, viscosity
// and the density-gravity vector.  A Jacobian determinant or a porosity of
// 0 or below, or (with `flow`) a viscosity that is not a positive finite
// number, ends the run through INPERR naming the element.
void GaussPointStates(PointStates& states, bool flow);

// The geometry pass of the element routines (see ELEMN3, ELEMN2), done once
// per run: the start-up calls it before the time loop, so that a mesh whose
// elements cannot be integrated refuses the start rather than failing its
// first step.
void CheckElementGeometry();

// The element routines.  The first call of a run checks the geometry of
// every element (a corner with a Jacobian determinant of 0 or below ends the
// run after all elements are listed) and stores the gravity vector along the
// local axes of every element corner (ELGRVX, ELGRVY, ELGRVZ).  Every call
// then integrates all elements with the solution mode ML from the states of
// the iterate (evaluated with `flow` where ML is below 2) and assembles the
// element arrays.  The flow terms alone (ML 1) need no flow; transport terms
// move with the flow kept (`flow`, read only) or with the flow of the
// pressure just solved, which the sweep forms at every Gauss point from the
// states (evaluated with `flow`) and keeps in `fill` as it integrates.
// With transport terms the sweep stores the nodal velocities of the Tecplot
// node file and element centroid velocities at output steps (always with a
// flow formed in the sweep, when CVEL asks for them).  Transport terms
// without a flow end the run through INPERR.  The flow terms' upstream
// test parameters go to the assembled tests of `terms` (the flow the
// pressure they are solved for will be kept in; none where it is null),
// which that pressure's flow takes when it is kept.
void ELEMN3(int ML, const PointStates& states, FlowField* terms = nullptr);
void ELEMN2(int ML, const PointStates& states, FlowField* terms = nullptr);
void ELEMN3(int ML, const PointStates& states, const FlowField& flow,
            FlowField* terms = nullptr);
void ELEMN2(int ML, const PointStates& states, const FlowField& flow,
            FlowField* terms = nullptr);
void ELEMN3(int ML, const PointStates& states, FlowFill fill, FlowField* terms = nullptr);
void ELEMN2(int ML, const PointStates& states, FlowFill fill, FlowField* terms = nullptr);

// The flow of a pressure just solved (fill.pressure), kept in fill.field:
// at every Gauss point the Darcy flux with the fluid state the pressure was
// assembled with (`states`, evaluated with the flow) and the density, for
// the transport terms of a pass that integrates none itself.  Also stores
// the velocities of the result files: the nodal velocities of the Tecplot
// node file and, when element velocities are asked for (CVEL), the
// element-centroid velocities.  Needs the geometry pass of the element
// routines.
void KeepSolutionFlow(const PointStates& states, FlowFill fill);

// The velocities of the result files from a flow kept (a warm start's
// steady flow), and the nodal volumes (VOLNOD) that the flow terms would
// assemble.
void KeptFlowVelocities(const PointStates& states, const FlowField& flow);

// Integration of element L alone: fills the Gauss-point values and the
// element arrays of mode ML (as ELEMN3 and ELEMN2 do before assembling),
// with the transport terms moving with the flow kept, the element's
// centroid velocity when `centroidVelocity` and the nodal velocities of its
// nodes when NodalVelocityWanted (with transport terms).  Needs the gravity
// vectors of the geometry pass and the states of the iterate.
void IntegrateHexahedron(int L, int ML, const PointStates& states, const FlowField& flow,
                         bool centroidVelocity);
void IntegrateQuadrilateral(int L, int ML, const PointStates& states, const FlowField& flow,
                            bool centroidVelocity);

// Basis, weighting functions and fluid state of element L at the local
// point (XLOC, YLOC[, ZLOC]).  mode 0 (Jacobian only) writes F, DET and the
// Jacobian alone; any other mode writes everything.  SHAPE2 adds the
// interpolated mesh thickness THICK.  In the full mode a Jacobian
// determinant or a porosity of 0 or below, or a viscosity that is not a
// positive finite number, ends the run through INPERR naming the element.
void SHAPE3(int mode, int L, double XLOC, double YLOC, double ZLOC, std::span<double, 8> F,
            std::span<double, 8> W, double& DET, std::span<double, 8> DFDX,
            std::span<double, 8> DFDY, std::span<double, 8> DFDZ, std::span<double, 8> DWDX,
            std::span<double, 8> DWDY, std::span<double, 8> DWDZ, double& VX, double& VY,
            double& VZ, double& SW, double& RHO, double& VISC, double& POR, double& VMAG,
            double& RELK, double& J11, double& J12, double& J13, double& J21, double& J22,
            double& J23, double& J31, double& J32, double& J33, double& RGX, double& RGY,
            double& RGZ);
void SHAPE2(int mode, int L, double XLOC, double YLOC, std::span<double, 4> F,
            std::span<double, 4> W, double& DET, std::span<double, 4> DFDX,
            std::span<double, 4> DFDY, std::span<double, 4> DWDX, std::span<double, 4> DWDY,
            double& THICK, double& VX, double& VY, double& SW, double& RHO, double& VISC,
            double& POR, double& VMAG, double& RELK, double& J11, double& J12, double& J21,
            double& J22, double& RGX, double& RGY);

// Name of the element routine of dimension D, for messages.
template <int D>
inline constexpr const char* kElementRoutine = D == 3 ? "ELEMN3" : "ELEMN2";

// The shared evaluation behind SHAPE3 (D = 3) and SHAPE2 (D = 2).
template <int D>
void EvaluatePoint(int mode, int L, const std::array<double, D>& x, PointValues<D>& p);

// GaussPointStates of a mesh of dimension D, once the geometry pass has
// stored the gravity vectors of the element corners.
template <int D>
void EvaluateStates(PointStates& states, bool flow);

// The same at the Gauss points of element L, in integration order, for
// the element sweep of mode ML: the fluid state from `states`, the geometry
// from the kept Gauss-point geometry (computed on first use for the whole
// mesh), the Darcy fluxes (q, qmag) of the pressure that `velocity` names:
// the kept flow `kept`, the pressure `solved` with the states' densities,
// or the iterate.  A sweep of the flow terms alone (ML 1) forms fluxes only
// where its test functions are upstream ones, and only for their
// direction; the gradients of upstream weighting functions (dW) are formed
// only for the flow terms of an element that tests with them
// (UpstreamFlowTerms), and left as they were otherwise.  A transport sweep
// (ML 2) given `flowTests`, the upstream parameters of the test functions
// with which the flow terms that solved its flow tested the element (D per
// point, FlowField::tests), forms the gradients of those test functions
// less the basis gradients (dTF, flowTested) where they are not the basis.
template <int D>
void EvaluateGaussPoints(int L, int ML, const PointStates& states,
                         std::array<PointValues<D>, fem::kNodes<D>>& points, VelocityOf velocity,
                         const FlowField* kept = nullptr,
                         const arrays::Array1<double>* solved = nullptr,
                         const double* flowTests = nullptr);

// Whether the flow terms of an element whose Gauss-point values are `points`
// take the upstream weighting functions as test functions: upstream
// weighting is on and the saturations sum to less than 3.999.
template <int D>
bool UpstreamFlowTerms(const std::array<PointValues<D>, fem::kNodes<D>>& points);

// Permeability tensor of the zone of element L, K[row][column] in global
// axes.
template <int D>
fem::Matrix<D> ZonePermeability(int L);

// Ends the start of the run unless the laws of data set 9 give a viscosity
// and a density above 0 in the initial water of every node (of the initial
// conditions or the restart file, data set 9A) and in the water data set 20
// holds at its nodes (BND): VISC named as written, with its line, where
// nothing else gives the viscosity.
void CheckWaterViscosity();
