// The module object: construction, the module table, result handling with
// the error-handler modes, the message writers and the small setters.

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "engine/base/handle_registry.h"
#include "reactmod/KestrimRM.h"
#include "reactmod/module_internal.h"

namespace kestrim {

namespace {

// Modules by id. Modules are created, found and destroyed on any thread;
// the table outlives them all (see handle_registry.h).
HandleRegistry<int, KestrimRM*>& module_table() {
  static auto* const table = new HandleRegistry<int, KestrimRM*>();
  return *table;
}

// Bytes of the cell tables a module makes for every grid cell when it is
// created: five reals (density, porosity, representative volume, pressure,
// saturation), the forward mapping and print mask, and the backward mapping's
// list with its one entry on the heap (taken as the allocator's smallest
// block).
constexpr std::size_t creation_bytes_per_cell =
    5 * sizeof(double) + 2 * sizeof(int) + sizeof(std::vector<int>) + 32;

// The machine's memory in bytes; 0 when the system does not tell.
std::size_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

std::string gigabytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1.0e9);
  return text;
}

int processor_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

int KestrimRM::CreateInstance(int ngrid, int nthreads) {
  // Refused before anything is allocated: a count that cannot fit would
  // otherwise take all the memory there is before the allocation fails.
  if (ngrid < 1) {
    std::cerr << "KestrimRM: a grid of " << ngrid << " cells; it needs at least one.\n";
    return -1;
  }
  const std::size_t needed = static_cast<std::size_t>(ngrid) * creation_bytes_per_cell;
  const std::size_t memory = physical_memory();
  if (memory > 0 && needed > memory) {
    std::cerr << "KestrimRM: a grid of " << ngrid << " cells needs " << gigabytes(needed)
              << " for the module's cell tables alone, more than the " << gigabytes(memory)
              << " of memory of this machine.\n";
    return -1;
  }
  try {
    auto* module = new KestrimRM(ngrid, nthreads, nullptr);
    module_table().put(module->id, module);
    return module->id;
  } catch (...) {
    return -1;
  }
}

KestrimRM* KestrimRM::FindInstance(int id) { return module_table().find(id, nullptr); }

int KestrimRM::DestroyInstance(int id) {
  // Out of the table first: of two threads destroying one module, one does.
  KestrimRM* module = module_table().take(id, nullptr);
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
  team = std::make_unique<worker_team>(nthreads);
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
  module_table().insert(id, this);
}

KestrimRM::~KestrimRM() {
  team.reset();
  workers.clear();
  module_table().erase_if_holds(id, this);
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

void KestrimRM::SetMachineGauge(std::unique_ptr<machine_gauge> gauge) {
  team = std::make_unique<worker_team>(nthreads, std::move(gauge));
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
      throw KestrimRMStop(status);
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
  const std::lock_guard<std::mutex> lock(message_lock_);
  error_string += message;
  // With errors switched off (a caller that asks whether something is
  // there) the message is kept in the error text alone: no file of the
  // module shows an error where none happened.
  if (!hub->get_error_on()) return;
  hub->write_output(message.c_str());
  hub->write_log(message.c_str());
  hub->write_error(message.c_str(), false);
}

void KestrimRM::ReportCellFailure(const std::string& cell, const std::string& text) {
  std::string first;
  {
    const std::lock_guard<std::mutex> lock(message_lock_);
    const auto [found, added] = cell_failures.emplace(text, cell);
    if (!added) first = found->second;
  }
  if (!first.empty()) first[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(first[0])));
  if (first.empty())
    ReportError(cell + ", failed:\n" + text, true);
  else
    ReportError(cell + ", failed with the error of " + first + ".", true);
}

void KestrimRM::ReportWarning(const std::string& text) {
  const std::lock_guard<std::mutex> lock(message_lock_);
  hub->write_warning(text.c_str());
}

void KestrimRM::WriteOutputLocked(const std::string& text) {
  const std::lock_guard<std::mutex> lock(message_lock_);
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
  if (mode < 0 || mode > 3) {
    ReportError("SetErrorHandlerMode: mode " + std::to_string(mode) + " is not one of 0 to 3.",
                true);
    return HandleResult(-3, "KestrimRM::SetErrorHandlerMode");
  }
  error_handler_mode = mode;
  return 0;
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

namespace {

// The refusal of a single value: the message "<method>: <quantity> <value>
// is <reason>." and -3; 0 for a value that may be used.
int refuse_scalar(KestrimRM& rm, double value, const char* method, const char* quantity,
                  const char* (*fault)(double)) {
  const char* reason = fault(value);
  if (reason == nullptr) return 0;
  rm.ReportError(std::string(method) + ": " + quantity + " " + general6(value) + " is " + reason +
                     ".",
                 true);
  return -3;
}

}  // namespace

int KestrimRM::AssignTime(double t) {
  error_string.clear();
  if (refuse_scalar(*this, t, "AssignTime", "time", not_finite) != 0)
    return HandleResult(-3, "KestrimRM::AssignTime");
  time = t;
  return 0;
}

int KestrimRM::AssignTimeStep(double step) {
  error_string.clear();
  if (refuse_scalar(*this, step, "AssignTimeStep", "time step", not_time_step) != 0)
    return HandleResult(-3, "KestrimRM::AssignTimeStep");
  time_step = step;
  return 0;
}

int KestrimRM::AssignTimeConversion(double factor) {
  error_string.clear();
  // A factor of 0 would print every cell at time 0.
  if (refuse_scalar(*this, factor, "AssignTimeConversion", "factor", not_positive) != 0)
    return HandleResult(-3, "KestrimRM::AssignTimeConversion");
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
  if (!(fraction >= 0.0 && fraction <= 1.0)) {
    ReportError("AssignRebalanceFraction: fraction " + general6(fraction) + " is outside 0 to 1.",
                true);
    return HandleResult(-3, "KestrimRM::AssignRebalanceFraction");
  }
  rebalance_fraction = fraction;
  return 0;
}

int KestrimRM::MpiWorker() { return HandleResult(0, "KestrimRM::MpiWorker"); }

// --- refused values --------------------------------------------------------------

const char* not_finite(double value) {
  return std::isfinite(value) ? nullptr : "not a finite number";
}

const char* not_positive(double value) {
  if (const char* reason = not_finite(value)) return reason;
  return value > 0.0 ? nullptr : "not above 0";
}

const char* not_fraction(double value) {
  if (const char* reason = not_finite(value)) return reason;
  return value >= 0.0 && value <= 1.0 ? nullptr : "outside 0 to 1";
}

const char* not_temperature(double value) {
  if (const char* reason = not_finite(value)) return reason;
  if (value <= KestrimRM::absolute_zero) return "at or below absolute zero, -273.15 C";
  return value > KestrimRM::highest_temperature ? "above the highest temperature, 10000 C"
                                                 : nullptr;
}

const char* not_pressure(double value) {
  if (const char* reason = not_positive(value)) return reason;
  return value > KestrimRM::highest_pressure ? "above the highest pressure, 1e+06 atm" : nullptr;
}

const char* not_time_step(double value) {
  if (const char* reason = not_finite(value)) return reason;
  return value < 0.0 ? "below 0" : nullptr;
}

int KestrimRM::RefuseValues(const double* values, std::size_t count, std::size_t rows,
                            const char* method, const char* quantity, const char* (*fault)(double),
                            const std::vector<std::string>* column_names, const char* row_noun) {
  for (std::size_t k = 0; k < count; ++k) {
    const char* reason = fault(values[k]);
    if (reason == nullptr) continue;
    const std::size_t row = rows > 0 ? k % rows : k, column = rows > 0 ? k / rows : 0;
    std::string message = std::string(method) + ": " + quantity;
    if (column_names != nullptr && column < column_names->size())
      message += " of " + (*column_names)[column];
    message += std::string(column_names != nullptr ? " in " : " of ") + row_noun + " " +
               std::to_string(row) + " is " + general6(values[k]) + ", " + reason + ".";
    ReportError(message, true);
    return -3;
  }
  return 0;
}

}  // namespace kestrim
