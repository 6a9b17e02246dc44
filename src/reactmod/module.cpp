// The module object: construction, the module table, result handling with
// the error-handler modes, the message writers and the small setters.

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "reactmod/KestrimRM.h"

namespace kestrim {

namespace {

// Modules by id. Created, found and destroyed only from the thread that
// drives the simulation; no parallel region touches it.
std::map<int, KestrimRM*>& module_table() {
  static std::map<int, KestrimRM*> table;
  return table;
}

int processor_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

int KestrimRM::CreateInstance(int ngrid, int nthreads) {
  if (ngrid < 1) return -1;
  try {
    auto* module = new KestrimRM(ngrid, nthreads, nullptr);
    module_table()[module->id] = module;
    return module->id;
  } catch (...) {
    return -1;
  }
}

KestrimRM* KestrimRM::FindInstance(int id) {
  auto found = module_table().find(id);
  return found == module_table().end() ? nullptr : found->second;
}

int KestrimRM::DestroyInstance(int id) {
  KestrimRM* module = FindInstance(id);
  if (module == nullptr) return -6;
  delete module;
  return 0;
}

KestrimRM::KestrimRM(int ngrid_in, int nthreads_in, KSTR_io* hub_in) : ngrid(ngrid_in) {
  if (ngrid < 1) throw std::invalid_argument("KestrimRM: the grid needs at least one cell");
  if (hub_in == nullptr) {
    owned_hub = std::make_unique<KSTR_io>();
    hub = owned_hub.get();
  } else {
    hub = hub_in;
  }
  hub->set_error_stream(&std::cerr);
  nthreads = nthreads_in > 0 ? nthreads_in : processor_count();
  if (nthreads > ngrid) nthreads = ngrid;
  for (int i = 0; i < nthreads + 2; ++i) {
    auto& instance = workers.emplace_back(std::make_unique<IKestrimNorvo>());
    instance->set_error_stream(hub->get_error_stream());
    instance->EnableErrorFile(true);
    instance->set_error_on(true);
  }
  id = static_cast<int>(workers[0]->InstanceIndex());
  file_prefix = "myrun";
  dump_file_name = file_prefix + ".dump";
  count_chemistry = ngrid;
  const auto n = static_cast<std::size_t>(ngrid);
  forward_mapping.resize(n);
  backward_mapping.resize(n);
  for (int k = 0; k < ngrid; ++k) {
    forward_mapping[static_cast<std::size_t>(k)] = k;
    backward_mapping[static_cast<std::size_t>(k)] = {k};
  }
  print_chem_mask.assign(n, 0);
  density.assign(n, 1.0);
  porosity.assign(n, 0.1);
  rv.assign(n, 1.0);
  pressure.assign(n, 1.0);
  saturation.assign(n, 1.0);
  SplitCellRanges();
  // In the table only once nothing more can fail.
  module_table().try_emplace(id, this);
}

KestrimRM::~KestrimRM() {
  workers.clear();
  auto found = module_table().find(id);
  if (found != module_table().end() && found->second == this) module_table().erase(found);
  if (hub != nullptr) {
    hub->flush_output_stream();
    hub->close_log_stream();
    hub->close_output_stream();
  }
}

IKestrimNorvo* KestrimRM::GetWorker(int i) {
  if (i < 0 || i >= nthreads + 2) return nullptr;
  return workers[static_cast<std::size_t>(i)].get();
}

void KestrimRM::SplitCellRanges() {
  std::vector<int> starts(static_cast<std::size_t>(nthreads)), ends(starts.size());
  const int each = count_chemistry / nthreads, extra = count_chemistry % nthreads;
  int next = 0;
  for (int w = 0; w < nthreads; ++w) {
    starts[static_cast<std::size_t>(w)] = next;
    next += each + (w < extra ? 1 : 0);
    ends[static_cast<std::size_t>(w)] = next - 1;
  }
  StoreRanges(starts, ends);
}

void KestrimRM::StoreRanges(const std::vector<int>& starts, const std::vector<int>& ends) {
  start_cell = starts;
  end_cell = ends;
  for (int w = 0; w < nthreads; ++w) {
    workers[static_cast<std::size_t>(w)]->module_start_cell = starts[static_cast<std::size_t>(w)];
    workers[static_cast<std::size_t>(w)]->module_end_cell = ends[static_cast<std::size_t>(w)];
  }
}

// --- results and messages ------------------------------------------------------

int KestrimRM::HandleResult(int status, const std::string& method) {
  if (status >= 0) return status;
  ErrorCodeText(status);
  ReportError(method, true);
  ReportError("\n", false);
  // The messages reach the module's files before the caller sees the failure.
  hub->flush_output_stream();
  if (std::ostream* log = hub->get_log_stream()) log->flush();
  switch (error_handler_mode) {
    case 1:
      throw KestrimRMStop();
    case 2:
      // The process ends here: the module's files are completed first.
      hub->flush_error_stream();
      CloseOutputFiles();
      std::exit(status);
    default:
      break;
  }
  return status;
}

void KestrimRM::ErrorCodeText(int code) {
  static const char* const texts[] = {"Out of memory.",        "Bad variable type.",
                                      "Invalid argument.",     "Invalid row number.",
                                      "Invalid column number.", "Bad KestrimRM id.",
                                      "KestrimRM failed."};
  if (code >= 0) return;
  ReportError(code >= -7 ? texts[-code - 1] : "Unknown error code.", true);
}

void KestrimRM::ReportError(const std::string& text, bool prefix) {
  std::string message = (prefix ? "ERROR: " : "") + text + "\n";
#pragma omp critical(kestrim_rm_messages)
  {
    error_string += message;
    hub->write_output(message.c_str());
    hub->write_log(message.c_str());
    hub->write_error(message.c_str(), false);
  }
}

void KestrimRM::ReportWarning(const std::string& text) {
#pragma omp critical(kestrim_rm_messages)
  hub->write_warning(text.c_str());
}

void KestrimRM::WriteOutputLocked(const std::string& text) {
#pragma omp critical(kestrim_rm_messages)
  hub->write_output(text.c_str());
}

std::string KestrimRM::GetErrorString() {
  std::string copy;
  try {
    copy = error_string;
  } catch (...) {
    HandleResult(-7, "KestrimRM::GetGetErrorString");
  }
  return copy;
}

int KestrimRM::SetErrorHandlerMode(int mode) {
  error_string.clear();
  error_handler_mode = 0;
  int status = -3;
  if (mode >= 0 && mode <= 3) {
    error_handler_mode = mode;
    status = 0;
  }
  return HandleResult(status, "KestrimRM::SetErrorHandlerMode");
}

int KestrimRM::EnableErrors(bool on) {
  error_string.clear();
  hub->set_error_on(on);
  for (auto& instance : workers) instance->set_error_on(on);
  return 0;
}

int KestrimRM::EnableScreen(bool on) {
  error_string.clear();
  hub->set_screen_on(on);
  for (auto& instance : workers) instance->set_screen_on(on);
  return 0;
}

// --- switches and values -------------------------------------------------------

int KestrimRM::AssignTime(double t) {
  error_string.clear();
  time = t;
  return 0;
}

int KestrimRM::AssignTimeStep(double step) {
  error_string.clear();
  time_step = step;
  return 0;
}

int KestrimRM::AssignTimeConversion(double factor) {
  error_string.clear();
  time_conversion = factor;
  return 0;
}

int KestrimRM::EnableChemistryPrint(bool on_workers, bool initial, bool utility) {
  error_string.clear();
  print_chemistry_on[0] = on_workers;
  print_chemistry_on[1] = initial;
  print_chemistry_on[2] = utility;
  return 0;
}

int KestrimRM::EnableSelectedOutput(bool on) {
  error_string.clear();
  selected_output_on = on;
  return 0;
}

int KestrimRM::EnableRebalanceByCell(bool on) {
  error_string.clear();
  rebalance_by_cell = on;
  return 0;
}

int KestrimRM::AssignRebalanceFraction(double fraction) {
  error_string.clear();
  // A fraction outside [0, 1] (or not a number) would move boundaries past
  // their targets, possibly emptying ranges.
  if (!(fraction >= 0.0 && fraction <= 1.0))
    return HandleResult(-3, "KestrimRM::AssignRebalanceFraction");
  rebalance_fraction = fraction;
  return 0;
}

int KestrimRM::MpiWorker() { return HandleResult(0, "KestrimRM::MpiWorker"); }

}  // namespace kestrim
