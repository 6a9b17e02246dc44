// STAND-IN, TO BE REMOVED when the reaction module lands: see KestrimRM_standin.h.
#include "reactmod/api/KestrimRM_standin.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

namespace kestrim {

namespace {

// Creates modules, keeps them in one process-wide table keyed by id, and turns status codes into
// error text and an outcome. CreateInstance enters a module and the destructor takes it out, both
// under the table's mutex. Failing calls write their cause first and then go through HandleResult,
// which adds the code's text and the method name and returns, throws or exits by the handler mode.
struct ModuleTable {
  std::mutex mutex;
  std::map<int, KestrimRM*> modules;
};

ModuleTable& module_table() {
  static ModuleTable table;
  return table;
}

}  // namespace

int KestrimRM::CreateInstance(int ngrid, int nthreads) {
  if (ngrid < 1) return -1;
  try {
    auto* rm = new KestrimRM(ngrid, nthreads);
    // The first worker's instance index serves as the module id, so the destructor can derive the
    // table key again from the same worker.
    const int id = static_cast<int>(rm->workers[0]->InstanceIndex());
    std::lock_guard<std::mutex> lock(module_table().mutex);
    module_table().modules[id] = rm;
    return id;
  } catch (...) {
    return -1;
  }
}

KestrimRM* KestrimRM::FindInstance(int id) {
  std::lock_guard<std::mutex> lock(module_table().mutex);
  auto it = module_table().modules.find(id);
  return it == module_table().modules.end() ? nullptr : it->second;
}

int KestrimRM::DestroyInstance(int id) {
  // FindInstance has released the mutex before the delete; the destructor locks the same
  // non-recursive mutex, so holding it here would deadlock.
  KestrimRM* rm = FindInstance(id);
  if (rm == nullptr) return -6;
  delete rm;
  return 0;
}

KestrimRM::KestrimRM(int grid_cells, int threads) : ngrid(grid_cells) {
  nthreads = threads > 0 ? threads : 1;
  if (nthreads > ngrid) nthreads = ngrid;
  for (int i = 0; i < nthreads + 2; ++i) workers.push_back(std::make_unique<IKestrim>());
  for (int w = 0, start = 0; w < nthreads; ++w) {
    // The first ngrid % nthreads workers take one extra cell: 10 cells on 4 threads give 3, 3, 2,
    // 2, with inclusive ranges 0-2, 3-5, 6-7, 8-9.
    const int n = ngrid / nthreads + (w < ngrid % nthreads ? 1 : 0);
    start_cell.push_back(start);
    end_cell.push_back(start + n - 1);
    start += n;
  }
  for (int g = 0; g < ngrid; ++g) backward_mapping.push_back({g});
}

KestrimRM::~KestrimRM() {
  const int id = static_cast<int>(workers[0]->InstanceIndex());
  std::lock_guard<std::mutex> lock(module_table().mutex);
  module_table().modules.erase(id);
}

IKestrim* KestrimRM::GetWorker(int i) {
  return i >= 0 && i < nthreads + 2 ? workers[static_cast<std::size_t>(i)].get() : nullptr;
}

int KestrimRM::HandleResult(int status, const std::string& method) {
  if (status < 0) {
    ErrorCodeText(status);
    ReportError(method, true);
    ReportError("\n", false);
    // The text is already in error_string when mode 1 throws, so a handler can still read it.
    if (error_handler_mode == 1) throw KestrimRMStop();
    if (error_handler_mode == 2) std::exit(status);
  }
  return status;
}

void KestrimRM::ErrorCodeText(int code) {
  static const char* const texts[] = {
      "Out of memory.",         "Bad variable type.", "Invalid argument.", "Invalid row number.",
      "Invalid column number.", "Bad KestrimRM id.",  "KestrimRM failed."};
  if (code >= 0) return;
  // Codes -1 to -7 map to entries 0 to 6, so -6 gives "Bad KestrimRM id."; lower codes share one
  // text.
  ReportError(code >= -7 ? texts[-code - 1] : "Unknown error code.", true);
}

void KestrimRM::ReportError(const std::string& text, bool prefix) {
  const std::string message = (prefix ? "ERROR: " : "") + text + "\n";
  error_string += message;
  std::cerr << message;
}

void KestrimRM::ReportWarning(const std::string& text) { std::cerr << "WARNING: " << text; }

int KestrimRM::SetErrorHandlerMode(int mode) {
  error_string.clear();
  // Mode 0 is set before the check, so a refused mode returns -3 instead of throwing or exiting.
  error_handler_mode = 0;
  int status = -3;
  if (mode >= 0 && mode <= 3) {
    error_handler_mode = mode;
    status = 0;
  }
  return HandleResult(status, "KestrimRM::SetErrorHandlerMode");
}

int KestrimRM::Unavailable(const std::string& method) {
  error_string.clear();
  ReportError(method + " is not available yet.", true);
  return HandleResult(-7, method);
}

int KestrimRM::Units(int code, int low, int high, const std::string& method) {
  error_string.clear();
  return HandleResult(code >= low && code <= high ? 0 : -3, method);
}

int KestrimRM::NoSolutions(std::vector<double>& out, const std::string& method) {
  error_string.clear();
  // Filled before the report, so the caller has ngrid fill values even when HandleResult throws.
  out.assign(static_cast<std::size_t>(ngrid), fill_value);
  ReportError("Solution not found.", true);
  return HandleResult(-7, method);
}

}  // namespace kestrim
