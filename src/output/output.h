// Result output: the listing result pages, the node, element and observation
// result files, the fluid, solute and energy budgets with their fixed-name
// files, the boundary salinity file and the restart file.
//
// The time loop calls these writers in its output section at the end of a
// time step, each when it is due.  They read the module data (counts, time,
// output controls) and the arrays passed to them, change nothing of the
// simulation's state, and write no messages.
#pragma once

#include <vector>

#include "arrays/arrays.h"
#include "model/element_data.h"
#include "model/modules.h"
#include "model/nodal_data.h"
#include "textio/textio.h"

using textio::FixedText;

// Units of the fixed-name files, opened by the main program before anything
// else and kept open for the run.
inline constexpr int kTotalFluidMassUnit = 1;           // "TOTAL_FLUID_MASS.DAT"
inline constexpr int kNodewiseFluidMassUnit = 2;        // "NODEWISE_FLUID_MSSS.DAT"
inline constexpr int kTotalSoluteMassUnit = 3;          // "TOTAL_SOLUTE_MASS.DAT"
inline constexpr int kNodewiseSoluteMassUnit = 4;       // "NODEWISE_SOLUTE_MASS.DAT"
inline constexpr int kNodeCoordinateUnit = 9;           // "NODE.DAT"
inline constexpr int kElementCentroidUnit = 10;         // "ELEMENT.DAT"
inline constexpr int kBoundarySaltFluxUnit = 20098;     // "BOUNDARY_SALT_FLUX.DAT"
inline constexpr int kBoundaryWaterFluxUnit = 200988;   // "BOUNDARY_WATER_FLUX.DAT"
inline constexpr int kBoundarySalinityUnit = 2009888;   // "BOUNDARY_SALINITY.DAT"
static_assert(IsFixedUnitFrom20(kBoundarySaltFluxUnit) && IsFixedUnitFrom20(kBoundaryWaterFluxUnit) &&
              IsFixedUnitFrom20(kBoundarySalinityUnit));

using RealVector = arrays::Array1<double>;
using RealArray = arrays::Array2<double>;
using IntVector = arrays::Array1<int>;
using IntArray = arrays::Array2<int>;
using Title = FixedText<80>;

// One result page of a 3-D run in the listing.  ML: 0 pressure and transport
// solved in the step, 1 pressure only, 2 transport only.  KEND: -1 not
// converged, 0 the run goes on, above 0 the run stops at this step.
void LSTSOL(int ML, int KEND, const RealVector& PVEC, const RealArray& UVEC,
            const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
            const RealVector& SW);
// The same call for a 2-D run, which has no result pages: writes nothing.
void LSTSOL2D(int ML, int KEND, const RealVector& PVEC, const RealArray& UVEC,
              const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
              const RealVector& SW);

// The node result file (the head of the file, titles and mesh, with the
// first block, then one block per call after step 0) and, with the first
// block, "NODE.DAT".  The incidence list is not used.
void WRNOD(const RealVector& PVEC, const RealArray& UVEC, const RealVector& SW,
           const IntVector& INCID, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const Title& TITLE1, const Title& TITLE2);

// The element result file (titles and mesh with the first block, then one
// block per call after step 0) and, with the first block, "ELEMENT.DAT".
void WRELE(const RealVector& VELMAG, const RealVector& VELANG1, const RealVector& VELANG2,
           const IntVector& INCID, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const Title& TITLE1, const Title& TITLE2);

// The observation file: its header (without the list of steps) once, then
// one line per call after step 0.
void WROBS(const IntVector& OBSNOD, const RealVector& X, const RealVector& Y, const RealVector& Z,
           const RealVector& PVEC, const RealArray& UVEC, const RealVector& SW,
           const Title& TITLE1, const Title& TITLE2);

// The end of the run for the node, element and observation files: each
// receives, after its mesh line, the count and the list of the steps it
// holds (step, time, and the latest steps that solved what it shows).  A
// run that stops before (killed, or ended by an error within a step)
// leaves its files without the list.
void FinishResultHeaders();

// The balance of one species over the step just finished, in the units of
// its budget (mass or energy per second), as MASBAL books it.
struct SpeciesBalance {
  double stored = 0.0;  // the rate of storage (fluid, adsorbate, change of fluid mass)
  // The net inflow: production, sources, boundary fluxes and what the
  // reaction step gained.
  double net = 0.0;
  // The gross flux: the larger of all that entered and all that left, node
  // by node and record by record, storage counted as leaving when it grew
  // and as entering when it shrank; a balanced step enters as much as it
  // leaves.
  double gross = 0.0;
  // The mass below 0 the nodes carried through the reaction step where the
  // transport left a mass fraction below 0 (kg, positive).
  double deficit = 0.0;
  // What the nodes' fluid holds (of |U|) over the step length: the scale of
  // the round-off of the storage terms.
  double content = 0.0;
};

// The time loop's state that the budgets of a step book.  The budgets read
// the rest (the nodes' volumes, saturations, pressures, U at the step's
// levels, the source and boundary lists, the zones and the step lengths)
// from the module data.
struct BudgetInput {
  int ML = 0;       // the solution mode booked: 0 P and U, 1 P only, 2 U only
  int KTVSUM = 4;   // 4 when no source or boundary list varies in time
  double CW = 0.0;  // the fluid's heat capacity as read (c of the energy species)
  const RealVector& PBCFACN;  // factor of each specified-pressure node
  const RealVector& density;  // density of the water each node stores
  // U as the transport solved it, in a run whose step ends with a reaction
  // step (UVEC then holds the reacted values), and the part below 0 that the
  // reaction step carried unchanged where the transport left a mass fraction
  // below 0 (as a positive value); null without one.
  const RealArray* transported = nullptr;
  const RealArray* deficit = nullptr;
  bool written = true;  // false: booked, written nowhere
  // false (with `written` false): the fluid budget's lines are not booked
  // (StepBudgets::fluid stays false), only the flows at the specified
  // pressures that the species' budgets take; for a caller that reads the
  // species' balances alone.
  bool fluidLines = true;
  // The water the nodes hold at the step's start and at its end (the time
  // loop's); null: taken from the module data (WaterAtStepStart, and the
  // pressure solved with `density`).
  const NodeWater* start = nullptr;
  const NodeWater* end = nullptr;
  // What the reaction steps gave the nodes (kg per m3 of node), from the
  // time loop's books: the water of the step's reaction step and of those
  // since the last step that solved the pressure (by node, index i - 1),
  // and the mass of each species in the water and its sorbed phase since
  // the last step that solved the transport (NN x NSPEC); null without a
  // reaction step.
  const std::vector<double>* stepReactedWater = nullptr;
  const std::vector<double>* reactedWater = nullptr;
  const RealArray* gains = nullptr;
  // The state the species' budgets book the change from: the water the
  // nodes held and their U at the end of the last step that solved the
  // transport; null: the step's start (`start`, UM1).
  // The water the nodes hold their solutes in at the step's end, where it
  // is not `end` (the transport's own periods); null: `end`.
  const NodeWater* transportStart = nullptr;
  const RealArray* transportStartU = nullptr;
  const NodeWater* transportEnd = nullptr;
  // The water entering at each specified-pressure node (NPBC entries) that
  // the transport moved with over its step, where it is not that of the
  // pressure solved (steps that solve the pressure or the transport alone);
  // null: PBFLOW.
  const std::vector<double>* transportInflows = nullptr;
};

// The fluid budget of a step, mass per second: the storage from the
// pressure and, per species (1 to NSPEC at k - 1), from its change of the
// density, each as the sums of its gains and of its losses; their total,
// the inflow and outflow at sources and specified pressures, the net
// inflow, and the departure of the total from it in percent of the active
// flux.  The storage is the change of the water the nodes hold, whatever
// changed its density: a reaction step's change of density is stored by
// the step after, with the water its boundaries bring.  What the reaction
// steps since the last pressure solution dissolved (less what
// precipitated) is water the nodes gained: the total storage holds it, and
// the net inflow holds it as the reactions' line.
struct FluidLines {
  double storedPIn = 0.0, storedPOut = 0.0;
  std::vector<double> storedUIn, storedUOut;
  double total = 0.0, in = 0.0, out = 0.0, net = 0.0, err = 0.0;
  double reactions = 0.0;
  // The change of the water the nodes hold by their law's density (at U of
  // the step's end against U of its start) beyond the change of the water
  // they hold: what the law's density of the values the step ends with
  // (after its last iteration and the reaction step) asks of the next step.
  double unbooked = 0.0;
  // The storage of every node summed where it grew and where it shrank
  // (both 0 or above), and the water the nodes hold at the step's end over
  // the step's length: the gross flux and the round-off of a watch.
  double grown = 0.0, shrunk = 0.0, content = 0.0;
};

// The lines of one species' budget, mass (or energy) per second: storage in
// the fluid, in the adsorbate (or the grains) and with the mass of fluid;
// first- and zero-order production in the fluid and the adsorbate; fluid
// sources, specified pressures, solute (energy) sources, specified U; what
// the reaction step gained.
struct SpeciesLines {
  double Su, Sa, Sf, P1f, P1s, P0f, P0s, Qf, L, Qu, M, R;
};

// What the budgets of a step booked.
struct StepBudgets {
  bool fluid = false;  // a fluid budget (a step that solved the pressure)
  FluidLines water;
  std::vector<SpeciesLines> lines;       // species 1 to NSPEC at k - 1; none in mode 1
  std::vector<SpeciesBalance> balances;  // the same species
};

// Fluid, solute and energy budgets of the step just finished, booked and
// (unless `in.written` is false) written to the listing and the six
// fixed-name budget files.  The budgets work on their own copies: the
// module data are the same on return as on entry.
//
// The storage terms are what the step stored: the saturation and the sorbed
// concentration gained over the step, not their slopes at its end times the
// change.  In a run whose step ends with a reaction step the production,
// source and boundary terms are those of the transport, the storage that of
// the reacted values, and the difference is the solute the reactions gained
// or lost, a term of its own.
StepBudgets MASBAL(const BudgetInput& in);

// Appends the values of the last two species at the first node of every row
// of a regular mesh to "BOUNDARY_SALINITY.DAT".  Only UVEC is used.
void WRBSAL(const RealVector& PVEC, const RealArray& UVEC, const RealVector& SW,
            const IntVector& INCID, const RealVector& X, const RealVector& Y, const RealVector& Z,
            const Title& TITLE1, const Title& TITLE2);

// Replaces the restart file with the state of the current step, in the
// warm-start layout of the initial-conditions file, with the steady flow
// `flow` of a steady-flow run (the time loop's) and what the solution
// cycles of a run that solves the pressure or the transport alone on some
// steps carry to the next step (`cycle`, when held).  PBVAL is not used.
void WRRST(const RealVector& PVEC, const RealArray& UVEC, const RealVector& POLD,
           const RealArray& UM1, const RealArray& CS1, const RealVector& RHONOD,
           const RealVector& SW, const RealVector& PBVAL, const FlowField* flow = nullptr,
           const SolutionCycle* cycle = nullptr);
