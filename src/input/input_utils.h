// Small helpers shared by the readers of the model input.
#pragma once

#include <string_view>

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
// message.
inline void CheckRead(int status, std::string_view message) {
  gErrorState.IOSTS = status;
  if (status != textio::kOk) INPERR(message);
}

// Ends the run with the message after a check on values that were read well.
[[noreturn]] inline void InputError(std::string_view message) {
  gErrorState.IOSTS = textio::kOk;
  INPERR(message);
}
