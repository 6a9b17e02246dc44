// The simulator's side of the call interface: interface state, text, checks
// and the abort.
#include "reactmod/api/RM_frame.h"

#include <cstdio>

#include "engine/base/handle_registry.h"

namespace rm_frame {

namespace {

// The interface state of every living module, by id. Modules are created
// and freed on any thread; the table outlives them all (see
// handle_registry.h).
kestrim::HandleRegistry<int, RmInterfaceState>& state_table() {
  static auto* const table = new kestrim::HandleRegistry<int, RmInterfaceState>();
  return *table;
}

}  // namespace

RmInterfaceState interface_state(int id) { return state_table().find(id, RmInterfaceState{}); }

void set_grid_cell_count(int id, int count) {
  state_table().update(id, [count](RmInterfaceState& s) { s.grid_cell_count = count; });
}

void set_component_count(int id, int count) {
  state_table().update(id, [count](RmInterfaceState& s) { s.component_count = count; });
}

void forget_module(int id) { state_table().erase(id); }

std::string trimmed(const RmText& text) {
  if (text.data == nullptr || text.length <= 0) return {};
  std::string s(text.data, static_cast<std::size_t>(text.length));
  s.erase(s.find_last_not_of(std::string_view(" \0", 2)) + 1);
  return s;
}

int report_dimension(int id, const char* lead_in, const char* name, const char* middle,
                     long long count, const char* routine) {
  char field[32];
  std::snprintf(field, sizeof field, "%8lld", count);
  std::string text = std::string(lead_in) + name + middle +
                     (std::string(field).size() > 8 ? "********" : field) + " in " + routine;
  text.erase(text.find_last_not_of(' ') + 1);
  RMF_ReportError(id, text.c_str());
  return 1;
}

void abort_if(int faults, int id, const char* text) {
  if (faults > 0) RMF_AbortRun(id, -3, text);
}

}  // namespace rm_frame
