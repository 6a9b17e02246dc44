// The time loop: the simulation driver TERVA and what it reads and updates
// while the run goes on: the output-time file, the transient
// boundary-condition file, the sea level of a step with the tide series, and
// the seepage-face and sea boundary update.  The adaptive time-step reader
// ReadAtsPackage and the observation times
// (OBS::AllocateStandardTervaObservations) run at start-up.  The module data
// of the time loop is in model/timeloop_data.h.
#pragma once

#include <vector>

#include "arrays/arrays.h"
#include "model/timeloop_data.h"
#include "textio/textio.h"

// Fixed units of the files that the time loop opens by name.
inline constexpr int kTideUnit = 5;      // "TIDE.INP", the sea level of each step
inline constexpr int kSaltUnit = 6;      // "SALT.INP", read beside it, not used
inline constexpr int kSeepageUnit = 8;   // "SEEPAGE_FACE.DAT", the seepage-face trace

// True when `time` lies at or before t, or after it by less than the
// tolerance: such a time is reached at t and never gets a step of its own.
inline bool Reached(double time, double t) { return time - t < kTimeTolerance; }


class ReactionCoupling;

// The simulation driver: runs every time step and returns after the last.
// The chemistry goes through the reaction module ("kestrim.dat",
// "advect.kri" in the working directory); the three-argument form takes
// another coupling (a fake in tests, or none for models that cannot be
// coupled).
void TERVA(const textio::FixedText<80>& TITLE1, const textio::FixedText<80>& TITLE2);
void TERVA(const textio::FixedText<80>& TITLE1, const textio::FixedText<80>& TITLE2,
           ReactionCoupling& coupling);

// The adaptive time-step file.
bool ReadAtsPackage();

namespace OBS {
// Works out the observation times by replaying the step schedule, allocates
// them with the observation names and lists the times.
bool AllocateStandardTervaObservations();
}  // namespace OBS

// Reads the next print time of the output-time file into DPTIME ("END" or
// "end": TIMMAX + 1).  Every fault ends the run under the code "OTM".
bool ReadNextPrintTime();

// Reads the print times after the next one of the output-time file ahead,
// up to its END, with the checks of ReadNextPrintTime, and leaves the file
// where it was: a fault of a later time ends the run at set-up, under the
// code "OTM", not when its time comes.  A file that ends before its END
// where the run would read on (after a time before TIMMAX) is refused too.
void CheckLaterPrintTimes();

// Reads the blocks of the transient boundary-condition file after the
// start time just read ahead, up to its END, with the checks of
// ReadTransientBC (a block whose list holds fewer entries than its count
// too), and leaves the file where it was: a fault of any block ends the run
// at set-up, under the code "TBC", naming the line and the value as
// written, not when its block comes.  A file that ends before its END where
// the run would read on is refused too.
void CheckLaterTransientBlocks();

// With TBCMODE true reads the start time of the next block of the transient
// boundary-condition file into DNTIME ("END"/"end": TIMMAX + 1); with
// TBCMODE false reads the block and replaces the values of the declared
// specified-pressure, specified-U and source nodes it names (a list that
// holds fewer entries than its count is refused).  Every fault ends the run
// under the code "TBC", naming the line and the value as written.
bool ReadTransientBC();

// A block of the transient boundary-condition file that changes the flow:
// its time, the line of the file that gives it, and the specified-pressure
// nodes (as data set 19 numbers them) and the fluid-source nodes whose
// values it changes.
struct FlowChangingBlock {
  double time = 0.0;
  int line = 0;
  std::vector<int> pressures, sources;
};

// The blocks of the transient boundary-condition file whose times lie after
// `from` and before `to` and that change a specified pressure (of a node
// given with its positive number: the sea update sets the others) or a
// fluid source rate from the value it has then; blocks at or before `from`
// only set those values.  Reads the file ahead on a unit of its own and
// changes nothing of the run.  A fault of a block it reads ends the run
// through INPERR (code "TBC") as the run's own reading would.
std::vector<FlowChangingBlock> FlowChangingBlocks(double from, double to);

// The sea level of the two tidal constituents around the mean level at
// `time` (seconds).  A constituent of amplitude 0 contributes nothing.
double TidalSeaLevel(double time);

// The sea level at the start of step ISTEP: the tidal formula at TIME, or,
// when the tide series is switched on, the next value of "TIDE.INP" (which
// is rewound every NSTORE steps; a value of "SALT.INP" is read beside it).
// `peek` reads the value that the next step will take without moving on (the
// steady-flow step 0).  A missing, unreadable or exhausted series file ends
// the run under the code "TER".
double SeaLevelOfStep(bool peek = false);

// Reclassifies the time-varying specified-pressure nodes from the sea level:
// under the sea, hydrostatic sea pressure and sea-water composition; above
// it, a seepage face (pressure 0) where the previous pressure was 0 or
// above, switched off where it was negative (never held at a suction).
// Writes the highest seepage point to "SEEPAGE_FACE.DAT" when the trace is
// on, and fixes the time-varying specified values of species 1 and 2.  The
// sea water is SEAWAT (every species) when the reaction coupling has set it,
// else the fixed table of SeaWaterTable (species 1 to 10); above the sea the
// inflow is LANDWAT when set, else 0.
void SEEPBC(int PBCTV, int UBCTV, double PBCFAC, const arrays::Array1<double>& POLD,
            arrays::Array1<double>& PBCFACN, double SeaLevel);

// SEEPBC with the run's switches and factor (KPBCTV, KUBCTV, PBCFAC) from
// the pressures P, without a record of the seepage trace: under steady flow,
// the state of the sea-boundary nodes that the steady pressure gives.
void UpdateSeaBoundaryQuietly(const arrays::Array1<double>& P, arrays::Array1<double>& PBCFACN,
                              double SeaLevel);

// The hydrostatic pressure of the sea at `depth` below its level (negative
// above it): (1000 + 714.3 C) 9.8 depth, C the sea-water concentration of
// ET.INP, the constants in single precision.
double SeaPressure(double depth);

// After a pressure solution P, the sea-boundary nodes above the sea level
// whose state P contradicts: a seepage node (held at 0) whose pressure fell
// below 0 takes water in and is dry; a node switched off whose pressure rose
// above 0 lets water out.  With `apply` they are switched (off, or held at 0
// with the factor PBCFAC), each node at most once each way in a step:
// `changed` (one entry per specified-pressure record, cleared at the start of
// a step) keeps the ways taken.  Returns the number of such nodes, listed in
// `switched`.
int SeepageSwitches(const arrays::Array1<double>& P, double PBCFAC, double SeaLevel,
                    bool apply, arrays::Array1<double>& PBCFACN, std::vector<int>& changed,
                    std::vector<int>& switched);

// The fixed sea water of species k (1 to 10) of a node under the sea: the
// table's value widened from single precision, and for species 10 the
// sea-water concentration c of ET.INP.
double SeaWaterTable(int k, double c);
