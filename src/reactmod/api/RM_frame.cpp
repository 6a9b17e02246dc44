// The simulator's side of the call interface: interface state, text, checks
// and the abort.
#include "reactmod/api/RM_frame.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace rm_frame {

namespace {

// The interface state of every living module, by id. The simulator drives the
// modules from one thread; the lock keeps the table sound should two threads
// ever drive modules of their own.
class StateTable {
 public:
  RmInterfaceState get(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(id);
    return it == states_.end() ? RmInterfaceState{} : it->second;
  }
  template <class F>
  void update(int id, F&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(states_[id]);
  }
  void erase(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.erase(id);
  }

 private:
  std::mutex mutex_;
  std::map<int, RmInterfaceState> states_;
};

StateTable& state_table() {
  static StateTable table;
  return table;
}

}  // namespace

RmInterfaceState interface_state(int id) { return state_table().get(id); }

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
  s.erase(s.find_last_not_of(' ') + 1);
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
