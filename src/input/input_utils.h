// Small helpers shared by the readers of the model input.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"
#include "model/utils.h"

// Units of the main input and of the listing.
inline int InputUnit() { return gFileTables.UnitTable(iINP); }
inline int ListUnit() { return gFileTables.UnitTable(iLST); }

// Stores the data-set code of the data set about to be read and skips the
// comment lines in front of it.
inline void StartDataSet(std::string_view code, int unit) {
  gErrorState.DSCODE = code;
  int comments = 0;
  SKIPCM(unit, comments);
}

// Stores the status of a read in IOSTS; a failed read ends the run with the
// message and what the read met where (the names name its values in order).
inline void CheckRead(int status, std::string_view message,
                      const std::vector<std::string>& names = {}) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(std::string(message) + ReadFaultText(names));
}

// Reads the targets from the next line of the unit alone: a line that holds
// fewer values than the targets does not go on to the lines after it, and
// its read ends with kEndOfFile.  Returns the status.
template <class... T>
int ReadLineOnly(int unit, T&&... targets) {
  std::string text;
  const int status = textio::read_line(unit, text);
  if (status != textio::kOk) return status;
  return textio::read_list_text(text, targets...);
}

// What the last ReadLineOnly of the main input met where it failed, naming
// the line it read (see ReadFaultText); a line that ran out of values says
// that the read does not go on to the next line.  Empty when it read well.
std::string LineFaultText(const std::vector<std::string>& names = {});

// Stores the status of a ReadLineOnly of the main input in IOSTS; a failed
// read ends the run with the message and LineFaultText.
inline void CheckLineRead(int status, std::string_view message,
                          const std::vector<std::string>& names = {}) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(std::string(message) + LineFaultText(names));
}

// The name of the main input file, for messages.
inline std::string InputName() { return textio::name_of(InputUnit()); }

// Ends the run unless the value of target `target` (1-based) of the last
// read of the main input lies in the range; the message names the value as
// written, the range and the line it stood on.
template <class T>
void RequireInputRange(T value, std::string_view name, const ValueRange& range, int target) {
  if (range.Holds(value)) return;
  RequireInRange(value, name, range, textio::last_read_line(target), InputName(),
                 textio::last_read_text(target));
}

// The rule of the values of species k that a water is given with, one rule
// for every file that gives them (data sets 17, 19 and 20, the initial
// conditions, the blocks of the transient boundary-condition file):
// - with the reaction module, a solute is a mass fraction of a component,
//   kg per kg of solution, within 0 to 1 (only the charge may be below 0;
//   the water's own, H2O, must be above 0: a water without water is none);
// - with the reaction module, the energy species beside solutes is a
//   temperature within 0 to 300 C (the module's water data hold from 0 C; a
//   temperature in kelvin reads as one far too hot);
// - otherwise a temperature whose viscosity the temperature law gives (the
//   energy species' VISC0 not 0) lies above the law's pole, -133.15 C.
// A restart file holds the values an earlier run carried (`carried`): the
// transport's round-off below 0 and above 1 at a sharp front and a
// temperature the run reached; of the rule, only the water's own mass
// fraction above 0 and the pole hold there.
// `where` says what the value is ("entering at node 3"); the message names
// it as written (`text`), the range with its unit and the line of the file.
void RequireSpeciesValue(double value, int k, std::string_view where, std::string_view text,
                         int line, std::string_view file, bool carried = false);
// Whether RequireSpeciesValue would take the value (a check before its
// message is made).
bool SpeciesValueTaken(double value, int k, bool carried = false);

// Ends the run when the laws of data set 9 give the water u (u[k - 1] of
// species k) no viscosity or density above 0 (WaterLawFault): "Error: the
// water <whose> <line of file>: its density is ... kg/m3 by the laws of data
// set 9 (...): it must be above 0".  Line 0 names no place.
void RequireWaterLaws(std::span<const double> u, std::string_view whose, int line,
                      std::string_view file);

// Checks the values of the line just read from `unit` by RequireSpeciesValue:
// values[j] is of species firstSpecies + j and was target firstTarget + j of
// the read; `where` says what they are ("specified at node 3").
void RequireLineSpeciesValues(int unit, std::span<const double> values, int firstSpecies,
                              int firstTarget, std::string_view where);
// The water of every species (NSPEC values, species 1 first) that the line
// just read from `unit` gives from its target firstTarget on: each value by
// RequireLineSpeciesValues, then the water by RequireWaterLaws; `where` says
// what it is ("entering at fluid source node 5").
void RequireLineWater(int unit, std::span<const double> water, int firstTarget,
                      std::string_view where);

// Ends the run with the message after a check on values that were read well.
[[noreturn]] inline void InputError(std::string_view message) {
  gErrorState.IOSTS = textio::kOk;
  INPERR(message);
}

// A value of a line of the main input read alone (ReadLineOnly), kept for a
// check after a scale factor multiplied it: its text as written, the line of
// the file it stood on, and the factor (1 for none) with the factor's text
// and name.
struct ScaledValue {
  std::string text;
  int line = 0;
  double factor = 1.0;
  std::string factorText, factorName;
};

// Target `target` (1-based) of the line the main input has just read alone,
// as written, with that line and the factor that scales it.
ScaledValue LineValue(int target, double factor = 1.0, std::string_view factorText = {},
                      std::string_view factorName = {});

// Ends the run: "Error: <name> [<as written>] of <owner> must be <range>
// (line L of file F)"; where a factor other than 1 scaled the value checked,
// "..., times <factor name> [<factor as written>], is <scaled>, must be ...".
[[noreturn]] void ScaledValueError(std::string_view name, const ScaledValue& v,
                                   std::string_view owner, double scaled, std::string_view range);
