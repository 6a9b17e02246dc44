// Uniform pseudo-random numbers for the random scaling of the element
// permeabilities.
//
// The generator is SplitMix64 (G. L. Steele, D. Lea and C. H. Flood, "Fast
// splittable pseudorandom number generators", OOPSLA 2014): a 64-bit state
// advanced by the constant 0x9E3779B97F4A7C15, each output a mix of the new
// state.  It uses only 64-bit integer arithmetic, so the same seed gives the
// same numbers on every machine and compiler, and a run can be repeated
// exactly.  From the seed 0 its first outputs are 0xE220A8397B1DCDAF,
// 0x6E789E6AA1B965F4 and 0x06C45D188009454F.
#pragma once

#include <cstdint>

class UniformRandom {
 public:
  // The seed of every run.
  static constexpr std::uint64_t kRunSeed = 20240611;

  explicit UniformRandom(std::uint64_t seed = kRunSeed) : state_(seed) {}

  // The next 64 random bits.
  std::uint64_t NextBits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // The next number uniform on [0, 1): the top 53 bits as a fraction, exact
  // in a double.
  double Next() { return static_cast<double>(NextBits() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};
