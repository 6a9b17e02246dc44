// The readers of the main input's data sets 1 to 4 and 8 to 15, called by
// the start-up sequence in the order of the input.
#pragma once

#include "textio/textio.h"

// Data sets 1, 2A, 2B (with the file-unit table, WriteFileUnitTable) and 3A
// of the main input: the two title lines, and the observation-node count of
// data set 3A in NOBSIN.
void ReadDataSets1To3A(textio::FixedText<80>& TITLE1, textio::FixedText<80>& TITLE2, int& NOBSIN);

// Data set 3B (species names and counts) and data set 4 (simulation modes,
// with the mode and control-number blocks of the listing).  The start-up
// sequence writes the console line "Reading Data Set 4..." between the two.
void ReadDataSet3B();
// NOBSIN: the observation count in force (data set 3A or the location file).
void ReadDataSet4(int NOBSIN);

// Data sets 8 to 15.
void RDPROP();
