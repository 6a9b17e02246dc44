// The main program: start-up sequence, the simulation and the end of the run.
#pragma once

#include "textio/textio.h"

class ReactionCoupling;

// Runs the simulator with the command-line arguments; returns the process
// exit status (0 normal end, 1 abnormal end).  The chemistry goes through
// the reaction module unless another coupling is given (tests).
int Main2D3D(int argc, char** argv, ReactionCoupling* coupling = nullptr);

// Steps of the start-up sequence that the main program performs itself.

// Data sets 1 to 15 of the main input with what the start-up sequence does
// between them, in its order: the observation-location file, the initial
// storage, the parameter zones, the controls of data sets 5 to 7 and their
// solver check, the look-ahead and the derived counts, the observation
// times, the adaptive time-step file and the primary storage.  The title
// lines of data set 1 go to TITLE1 and TITLE2.  Every fault ends the run.
// The main program and the tests that need a model read that far use it.
void ReadDataSets1To15(textio::FixedText<80>& TITLE1, textio::FixedText<80>& TITLE2);

// The check of the solver choice after data sets 5 to 7, with the solver
// block of the listing.
void SolverCheck();

// Opens the nine fixed-name budget, boundary and coordinate files on their
// fixed units, as new files that replace the earlier ones once the set-up
// has passed (PublishResultFiles).
void OpenFixedNameFiles();

// Writes the banner page to the listing.
void WriteListingBanner();

// Reads ahead, when there are observation nodes (NOBSIN > 0), the observation
// cycle NOBCYC (first value of data set 8D, unless an observation-location
// file gave it) and the starting time TSTART of the initial conditions, and
// leaves both files where they were.
void LookAhead(int NOBSIN);

// Sets the counts derived after the look-ahead: NSOP and NSOU one larger,
// NOBS, NINCID, NPE and NE3D.
void SetDerivedCounts(int NOBSIN);

// Clears the source rates and inflow values and the boundary-condition
// values, reads data sets 17 and 18 when data set 3A declared sources and
// data sets 19 and 20 when it declared specified values, and sets KTVSUM.
void ReadSourcesAndSpecifiedValues();

// Writes the CPU time of the run in seconds, minutes, hours and days to the
// console and the listing.
void ReportCpuTime(double seconds);
