// One-based arrays over contiguous storage, first index fastest.
//
// The simulator numbers nodes, elements and species from 1 and keeps
// two-dimensional data column by column (an NN x NSPEC array holds all nodes
// of species 1, then all nodes of species 2).  Array1 and Array2 give that
// numbering without copies; data() exposes the storage for solvers and bulk
// operations.
//
// Index checks: the checked build (TERVA_CHECKED_ARRAYS, see the top-level
// CMakeLists) tests every index and aborts with a message on one out of
// range; other builds test nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#ifdef TERVA_CHECKED_ARRAYS
#include <cstdio>
#include <cstdlib>
#endif

namespace arrays {

#ifdef TERVA_CHECKED_ARRAYS
[[noreturn]] inline void index_out_of_range(std::size_t i, std::size_t j, std::size_t n1,
                                            std::size_t n2) {
  std::fprintf(stderr, "arrays: index (%zu, %zu) outside 1..%zu x 1..%zu\n", i, j, n1, n2);
  std::abort();
}
#define TERVA_ARRAY_CHECK(ok, i, j, n1, n2) \
  ((ok) ? (void)0 : ::arrays::index_out_of_range((i), (j), (n1), (n2)))
#else
#define TERVA_ARRAY_CHECK(ok, i, j, n1, n2) ((void)0)
#endif

// Status of an allocation, as the simulator stores it: 0 success, positive
// on failure (the value the run-time library would give).
inline constexpr int kAllocOk = 0;
inline constexpr int kAllocFailed = 1;

template <class T>
class Array1 {
 public:
  Array1() = default;
  explicit Array1(std::size_t n, const T& value = T()) : v_(n, value) {}

  // Allocates n value-initialised (or given) entries, replacing any old
  // contents.  Returns kAllocOk, or kAllocFailed and leaves the array empty
  // (also for a size beyond what the library can represent).
  int allocate(std::size_t n, const T& value = T()) {
    try {
      std::vector<T>(n, value).swap(v_);
      return kAllocOk;
    } catch (const std::bad_alloc&) {
      deallocate();
      return kAllocFailed;
    } catch (const std::length_error&) {
      deallocate();
      return kAllocFailed;
    }
  }
  void deallocate() {
    v_.clear();
    v_.shrink_to_fit();
  }
  bool allocated() const { return !v_.empty(); }

  T& operator()(std::size_t i) {
    TERVA_ARRAY_CHECK(i >= 1 && i <= v_.size(), i, 1, v_.size(), 1);
    return v_[i - 1];
  }
  const T& operator()(std::size_t i) const {
    TERVA_ARRAY_CHECK(i >= 1 && i <= v_.size(), i, 1, v_.size(), 1);
    return v_[i - 1];
  }

  std::size_t size() const { return v_.size(); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }
  void fill(const T& value) { std::fill(v_.begin(), v_.end(), value); }

  friend bool operator==(const Array1&, const Array1&) = default;

 private:
  std::vector<T> v_;
};

template <class T>
class Array2 {
 public:
  Array2() = default;
  Array2(std::size_t n1, std::size_t n2, const T& value = T())
      : n1_(n1), n2_(n2), v_(n1 * n2, value) {}

  // Allocates n1 x n2 entries; see Array1::allocate.
  int allocate(std::size_t n1, std::size_t n2, const T& value = T()) {
    try {
      std::vector<T>(n1 * n2, value).swap(v_);
      n1_ = n1;
      n2_ = n2;
      return kAllocOk;
    } catch (const std::bad_alloc&) {
      deallocate();
      return kAllocFailed;
    } catch (const std::length_error&) {
      deallocate();
      return kAllocFailed;
    }
  }
  void deallocate() {
    v_.clear();
    v_.shrink_to_fit();
    n1_ = n2_ = 0;
  }
  bool allocated() const { return !v_.empty(); }

  T& operator()(std::size_t i, std::size_t j) {
    TERVA_ARRAY_CHECK(i >= 1 && i <= n1_ && j >= 1 && j <= n2_, i, j, n1_, n2_);
    return v_[(i - 1) + (j - 1) * n1_];
  }
  const T& operator()(std::size_t i, std::size_t j) const {
    TERVA_ARRAY_CHECK(i >= 1 && i <= n1_ && j >= 1 && j <= n2_, i, j, n1_, n2_);
    return v_[(i - 1) + (j - 1) * n1_];
  }

  // Column j (all first-index values for one second index), contiguous.
  std::span<T> column(std::size_t j) {
    TERVA_ARRAY_CHECK(j >= 1 && j <= n2_, 1, j, n1_, n2_);
    return std::span<T>(v_.data() + (j - 1) * n1_, n1_);
  }
  std::span<const T> column(std::size_t j) const {
    TERVA_ARRAY_CHECK(j >= 1 && j <= n2_, 1, j, n1_, n2_);
    return std::span<const T>(v_.data() + (j - 1) * n1_, n1_);
  }

  std::size_t extent1() const { return n1_; }
  std::size_t extent2() const { return n2_; }
  std::size_t size() const { return v_.size(); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }
  void fill(const T& value) { std::fill(v_.begin(), v_.end(), value); }

  friend bool operator==(const Array2&, const Array2&) = default;

 private:
  std::size_t n1_ = 0, n2_ = 0;
  std::vector<T> v_;
};

}  // namespace arrays
