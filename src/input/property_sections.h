// The sections of RDPROP, which reads data sets 8 to 15 of the main input in
// one pass, in the order RDPROP runs them.  Each section reads from the main
// input, echoes to the listing and ends the run through INPERR on any fault.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/modules.h"
#include "model/utils.h"
#include "textio/textio.h"

// Data set 8: listing print cycle and switches (8A), node result-file
// columns (8B), element result-file columns (8C), observation nodes (8D).
void ReadOutputControls();

// Data sets 9A, 9B (fluid), 10 (solid matrix), the viscosity equation, the
// storage coefficients of the nodal zones, 11 (sorption), 12 (production),
// the adjustments by transport kind and the zone defaults.
void ReadFluidSolidProperties();

// Ends the run when the second sorption coefficient of a FREUNDLICH species
// is not above 0 (the isotherm divides by it) or that of a LANGMUIR species is
// negative (the isotherm's denominator would vanish at a positive
// concentration); `which` names the species (and node) in the message, which
// shows the value as written (`text`) and names its line of the main input.
void CheckSecondSorptionCoefficient(const FixedText<10>& model, double chi2,
                                    std::string_view which, std::string_view text, int line);

// Data set 13: the gravity vector (GRAVZ = 0 for 2-D meshes).
void ReadGravity();

// Data sets 14A and 14B: node coordinates, porosities and zones; then, without
// a zone file, the nodewise sorption and production of data sets 14C and 14D.
void ReadNodeData();

// The random numbers of the element lines: opens "RANDOM_NUMBER.DAT" and
// "RANDOM_PERMEABILITY.DAT", draws NE numbers uniform on [-1, 1) and writes
// them to the first file.
std::vector<double> DrawElementRandomNumbers();

// Data sets 15A and 15B: element permeabilities, angles and dispersivities,
// with the scaling (and the random scaling by r, one number per line) and
// the permeability tensors; then 15C, the default solid conductivities and
// 15D.
void ReadElementData(std::span<const double> r);

// Writes the values to the listing in one write with the layout (a header
// and then one table row per repetition of the layout's last group).
void WriteRecords(std::string_view layout, std::span<const textio::Arg> values);

// The closing line of a cancelled node or element table in unsaturated runs:
// whether the zones change along the lines ("NODES" or "ELEMENTS").
void WriteRegionCount(int changes, std::string_view items);

// Name of species k, without leading and trailing blanks (left-adjusted).
inline std::string SpeciesName(int k) { return std::string(gInitialStorage.SPCNAM(k).stripped()); }
// Name of species k without trailing blanks; leading blanks stay (a species
// without a data set 3B record keeps the name "    SOLUTE").
inline std::string TrimmedSpeciesName(int k) {
  return std::string(gInitialStorage.SPCNAM(k).trimmed());
}

// Numbers in the messages of RDPROP: right-aligned in 16 columns as IntToStr
// writes them, trailing blanks removed (so the leading blanks stay).
inline std::string MessageNumber(int n) { return std::string(IntToStr(n).trimmed()); }
// A real value in a message, (G15.7) without blanks.
inline std::string RealText(double x) { return std::string(RealToStr(x).stripped()); }
