// The main program: start-up sequence, the simulation and the end of the run.
#pragma once

// Runs the simulator with the command-line arguments; returns the process
// exit status (0 normal end, 1 abnormal end).
int Main2D3D(int argc, char** argv);
