// Allocation of a group of arrays that are booked together.
//
// Allocators of simulator storage allocate their arrays in a fixed order,
// stop at the first failure (its status in IOSTS), and book the arrays in
// TotalStorage only once every allocation of the group has succeeded, one
// booking per array.  The kind and the count of a booking follow from the
// array: double arrays are "Vec" (one index) or "Arr" (two), integer arrays
// "Int" or "Irr", text arrays "Chr" with their length times the entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "arrays/arrays.h"
#include "driver/modules.h"

class StorageGroup {
 public:
  // Allocates n entries (none when n < 1) of value and notes the booking.
  // Does nothing after a failed allocation.
  template <class T>
  StorageGroup& Add(arrays::Array1<T>& a, int n, const T& value = T()) {
    if (failed_) return *this;
    const std::size_t n1 = Extent(n);
    if (!Done(a.allocate(n1, value))) return *this;
    bookings_.push_back({Kind<T>(false), static_cast<std::int64_t>(n1) * Units<T>()});
    return *this;
  }
  // Allocates n1 x n2 entries (none when either is below 1).
  template <class T>
  StorageGroup& Add(arrays::Array2<T>& a, int n1, int n2, const T& value = T()) {
    if (failed_) return *this;
    const std::size_t e1 = Extent(n1), e2 = Extent(n2);
    if (!Done(a.allocate(e1, e2, value))) return *this;
    bookings_.push_back({Kind<T>(true), static_cast<std::int64_t>(e1 * e2) * Units<T>()});
    return *this;
  }
  // Notes a booking of its own, for storage that is not one plain array.
  StorageGroup& Note(std::string_view kind, std::int64_t count) {
    if (!failed_) bookings_.push_back({kind, count});
    return *this;
  }
  // Records the status of an allocation made by the caller; false (and the
  // group failed) when it is not 0.
  bool Done(int status) {
    gErrorState.IOSTS = status;
    if (status != arrays::kAllocOk) failed_ = true;
    return !failed_;
  }

  // True while every allocation succeeded.
  bool ok() const { return !failed_; }

  // Books the noted arrays under the category, each booking's status going
  // to IOSTS, and starts a new group.
  void Book(std::string_view category) {
    const int row = TotalStorage::MemoryIndex(category);
    for (const Booking& b : bookings_) {
      gErrorState.IOSTS = TotalStorage::AddMemory(row, b.kind, static_cast<int>(b.count));
    }
    bookings_.clear();
  }

 private:
  struct Booking {
    std::string_view kind;
    std::int64_t count;
  };

  static std::size_t Extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

  template <class T>
  static std::string_view Kind(bool twoIndex) {
    if constexpr (std::is_same_v<T, double>) {
      return twoIndex ? "Arr" : "Vec";
    } else if constexpr (std::is_same_v<T, int>) {
      return twoIndex ? "Irr" : "Int";
    } else {
      return "Chr";
    }
  }
  template <class T>
  static std::int64_t Units() {
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int>) {
      return 1;
    } else {
      return static_cast<std::int64_t>(T::size());  // FixedText<N>: N characters
    }
  }

  bool failed_ = false;
  std::vector<Booking> bookings_;
};
