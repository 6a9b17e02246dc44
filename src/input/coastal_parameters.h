// The coastal extension parameters of "ET.INP" (EtParameters, part of
// RunParameters): tide, soil-water curves of two regions, switches and the
// seepage-face trace.
#pragma once

#include "model/modules.h"

// Fixed unit of "ET.INP"; the file stays open for the rest of the run.
inline constexpr int kEtInputUnit = 1221;
static_assert(IsFixedUnitFrom20(kEtInputUnit));

// Opens "ET.INP" in the working directory (a missing file ends the run with
// "Error opening ET.INP"), reads its four lines, each after optional comment
// lines, into TIDE, SWCC, CONTROL and SEEPAGE, and checks the tide.  It
// writes nothing to the listing, which begins with the banner written next.
// A read failure, a value outside its range (TIDE(7) within 0 to 1; a
// soil-water curve that CheckSoilWaterCurve (model/soil_water.h) would
// refuse; the tide, when the sea level follows the tide parameters) or a
// tidal constituent with a non-zero amplitude and a period of 0 ends the run
// through INPERR, naming the value as written and its line.
void RDETIN();
