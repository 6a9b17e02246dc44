// The simulator's side of the call interface: the interface state kept per
// module, text and array passing, the extent checks with their messages and
// the abort after a failed check.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "reactmod/api/RMF_interface.h"

namespace rm_frame {

// What the checks compare with, per module: its grid-cell count (set when the
// module is created) and its component count (set by RM_FindComponents: a
// count, or the negative code of a failed call). Both are -1 for an id that
// names no module, so that one-dimensional checks then accept any extent.
struct RmInterfaceState {
  int grid_cell_count = -1;
  int component_count = -1;
  bool check_arguments = true;
};

RmInterfaceState interface_state(int id);
void set_grid_cell_count(int id, int count);
void set_component_count(int id, int count);
void forget_module(int id);

// The fixed-length text without its trailing blanks (and NUL bytes: the
// padding of a C buffer).
std::string trimmed(const RmText& text);

// Reports "<lead-in><name><middle><count in 8 columns> in <routine>" as an
// error of the module; returns 1 (one failed condition).
int report_dimension(int id, const char* lead_in, const char* name, const char* middle,
                     long long count, const char* routine);

// Extent checks: the number of failed conditions, each reported as found. A
// view without data has no elements.
template <class T>
int CheckArray1D(int id, const RmVector<T>& values, int n, const char* name, const char* routine) {
  const int extent = values.data ? values.extent : 0;
  if (extent >= n) return 0;
  return report_dimension(id, "Dimension of ", name, " is less than ", n, routine);
}

// A two-dimensional array must have exactly the rows and columns the module
// lays out: the second extent is checked first, then the first.
template <class T>
int CheckArray2D(int id, const RmMatrix<T>& values, int rows, int columns, const char* name,
                 const char* routine) {
  const int first = values.data ? values.rows : 0;
  const int second = values.data ? values.columns : 0;
  int faults = 0;
  if (second != columns)
    faults +=
        report_dimension(id, "Second dimension of ", name, " is not equal to ", columns, routine);
  if (first < rows)
    faults += report_dimension(id, "First dimension of ", name, " is less than ", rows, routine);
  else if (first > rows)
    faults += report_dimension(id, "First dimension of ", name, " is not equal to ", rows, routine);
  return faults;
}

// Ends the run after failed checks (faults > 0): the module writes "Invalid
// argument." and the text, is destroyed and the process exits with status 4.
// Returns only when no module has the id.
void abort_if(int faults, int id, const char* text);

// The contiguous column-major block of an array view: the caller's storage
// when it is contiguous, else a gathered copy, which is scattered back into
// the caller's elements when the view is writable.
template <class T>
class Block {
 public:
  explicit Block(const RmVector<T>& view) {
    if (view.data == nullptr || view.stride == 1) {
      pointer_ = view.data;
      return;
    }
    for (int i = 0; i < view.extent; ++i) places_.push_back(view.data + i * view.stride);
    gather();
  }
  explicit Block(const RmMatrix<T>& view) {
    if (view.data == nullptr || (view.row_stride == 1 && view.column_stride == view.rows)) {
      pointer_ = view.data;
      return;
    }
    for (int j = 0; j < view.columns; ++j)
      for (int i = 0; i < view.rows; ++i)
        places_.push_back(view.data + i * view.row_stride + j * view.column_stride);
    gather();
  }
  Block(Block&&) = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() {
    if constexpr (!std::is_const_v<T>)
      for (std::size_t k = 0; k < places_.size(); ++k) *places_[k] = copy_[k];
  }
  T* get() { return pointer_; }

 private:
  void gather() {
    copy_.reserve(places_.size());
    for (T* place : places_) copy_.push_back(*place);
    pointer_ = copy_.data();
  }
  T* pointer_ = nullptr;
  std::vector<T*> places_;
  std::vector<std::remove_const_t<T>> copy_;
};

// Runs a routine's body; an exception that escapes it becomes the routine's
// status (see RMF_ExceptionStatus).
template <class R = int, class F>
R guarded(int id, const char* routine, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return static_cast<R>(RMF_ExceptionStatus(id, routine));
  }
}

}  // namespace rm_frame
