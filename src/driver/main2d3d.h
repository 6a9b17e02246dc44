// The main program: start-up sequence, the simulation and the end of the run.
#pragma once

// Runs the simulator with the command-line arguments; returns the process
// exit status (0 normal end, 1 abnormal end).
int Main2D3D(int argc, char** argv);

// Steps of the start-up sequence that the main program performs itself.

// Opens the nine fixed-name budget, boundary and coordinate files on their
// fixed units, each emptied.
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
