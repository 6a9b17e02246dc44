// Error reporting and the end of the run.
//
// Every input error and internal failure of the simulator is fatal: the
// failing routine calls INPERR, which reports and calls ENDRUN.  ENDRUN
// writes the termination message, closes the listed files and ends the run
// by throwing TervaStop; Main2D3D catches it and returns its exit status.
// Nothing below Main2D3D calls exit().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The end of a run, carrying the process exit status (0 normal end, 1
// abnormal end).  Deliberately not a std::exception, so that no handler for
// library exceptions swallows the end of the run.
struct TervaStop {
  int status;
};

// Writes the error report for `message` (the data-set code and the status
// class from gErrorState) to the listing, each line whole, and to
// the console, whose lines wrap at 80 columns: the console holds the whole
// message too.  A listing that has refused a write (a full disk, a
// file-size limit), before or with the report, does not hold it: the
// console says that the listing is incomplete and points to no listing.
// While the run opens its files (ConsoleOnly), the report goes to the
// console alone; after that and before the results are published (a
// refused start), to a listing of its own (RefuseStart).  When the status is
// a line refused whole (too long, a NUL byte), the fault with its file and
// line comes first, and an empty message adds nothing to it.  The report is
// headed as an input error, or as a run-time error where the run itself
// failed (ErrorState::RunTime) or a write was refused (IOSTS kErrWrite).
// After the report come the lines of the failure remarks, if set (below).
// Then ENDRUN.
[[noreturn]] void INPERR(std::string_view message);

// What a run that fails still says at its end, after its error report, to
// the listing and the console: the lines `remarks` gives (what the reaction
// of the cells counted over the steps before the failure). It is called
// once, by the first INPERR after it is set; an empty function (the
// default) adds nothing.
void SetFailureRemarks(std::function<std::vector<std::string>()> remarks);

// Writes "Normal Model Termination" or "Abnormal Model Termination" (chosen
// by LNORMAL), closes the listed files (CLSALL) and throws TervaStop.
[[noreturn]] void ENDRUN();

// Closes the files of the file list, the listing last.
void CLSALL();
