// Allocation of a group of arrays that are booked together.
//
// Allocators of simulator storage allocate their arrays in a fixed order,
// stop at the first failure (its status in IOSTS), and book the arrays in
// TotalStorage only once every allocation of the group has succeeded, one
// booking per array.  The kind and the count of a booking follow from the
// array: double arrays are "Vec" (one index) or "Arr" (two), integer arrays
// "Int" or "Irr", text arrays "Chr" with their length times the entries.
//
// A group first measures what it will ask for (Fits): storage that cannot
// be held is refused before anything is allocated, with its size recorded
// for the failure message (TotalStorage::RequestedText).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

#include "arrays/arrays.h"
#include "model/modules.h"
#include "runtime/runtime.h"

// Bytes of `count` items of `size` bytes each, saturating at the largest
// 64-bit value instead of wrapping.
inline std::int64_t StorageBytes(std::int64_t count, std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (count <= 0 || size <= 0) return 0;
  return count > kMax / size ? kMax : count * size;
}
inline std::int64_t SumBytes(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

class StorageGroup {
 public:
  // Measures the storage that layout(group) adds, then allocates it: false,
  // with nothing allocated, when it does not fit in memory (see
  // TotalStorage::Fits); false too when an allocation fails.
  template <class Layout>
  bool Allocate(Layout&& layout) {
    StorageGroup measure;
    measure.measuring_ = true;
    layout(measure);
    if (!TotalStorage::Fits(measure.bytes_)) {
      failed_ = true;
      return false;
    }
    layout(*this);
    return ok();
  }

  // Allocates n entries (none when n < 1) of value and notes the booking.
  // Does nothing after a failed allocation.
  template <class T>
  StorageGroup& Add(arrays::Array1<T>& a, int n, const T& value = T()) {
    if (failed_) return *this;
    const std::size_t n1 = Extent(n);
    if (!Request(StorageBytes(static_cast<std::int64_t>(n1), sizeof(T)))) return *this;
    if (!Done(a.allocate(n1, value))) return *this;
    bookings_.push_back({Kind<T>(false), static_cast<std::int64_t>(n1) * Units<T>()});
    return *this;
  }
  // Allocates n1 x n2 entries (none when either is below 1).
  template <class T>
  StorageGroup& Add(arrays::Array2<T>& a, int n1, int n2, const T& value = T()) {
    if (failed_) return *this;
    const std::size_t e1 = Extent(n1), e2 = Extent(n2);
    const std::int64_t entries = static_cast<std::int64_t>(e1 * e2);
    if (!Request(StorageBytes(entries, sizeof(T)))) return *this;
    if (!Done(a.allocate(e1, e2, value))) return *this;
    bookings_.push_back({Kind<T>(true), entries * Units<T>()});
    return *this;
  }
  // Counts storage that the caller allocates itself (records holding
  // arrays) in the measure of the group.
  StorageGroup& Expect(std::int64_t bytes) {
    bytes_ = SumBytes(bytes_, bytes);
    return *this;
  }
  // True while the group only measures (inside Allocate): the caller's own
  // allocations are to be skipped.
  bool measuring() const { return measuring_; }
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
    for (const Booking& b : bookings_) TotalStorage::AddMemoryInParts(row, b.kind, b.count);
    bookings_.clear();
  }

 private:
  struct Booking {
    std::string_view kind;
    std::int64_t count;
  };

  static std::size_t Extent(int n) { return static_cast<std::size_t>(std::max(n, 0)); }

  // Adds an array of `bytes` to the measure; outside a measure, an array
  // that alone exceeds the computer's memory fails without reaching the
  // allocator.  True when the array is to be allocated.
  bool Request(std::int64_t bytes) {
    bytes_ = SumBytes(bytes_, bytes);
    if (measuring_) return false;
    // The computer's memory, asked once a group.
    if (!memoryKnown_) {
      memory_ = runtime::memory_bytes();
      memoryKnown_ = true;
    }
    const long long memory = memory_;
    if (memory > 0 && bytes > memory) {
      gTotalStorage.Requested = bytes;
      Done(arrays::kAllocFailed);
      return false;
    }
    return true;
  }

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
  bool measuring_ = false;
  bool memoryKnown_ = false;
  long long memory_ = 0;  // runtime::memory_bytes(), once memoryKnown_
  std::int64_t bytes_ = 0;  // bytes of the arrays added
  std::vector<Booking> bookings_;
};
