// Exact decimal rounding of doubles for the formatted writer (not part of the
// text layer's public API).
//
// Both routines give the digits that correct rounding of the exact binary
// value gives (ties to even), the same digits as std::to_chars with a
// precision, with integer arithmetic only.  They handle the values and
// precisions the result files use; outside that range they return false and
// the caller formats with std::to_chars.
#pragma once

#include <cstdint>

namespace textio::detail {

// |x| (finite, nonzero) rounded to `digits` significant digits (1 to 17):
// q has exactly `digits` digits and |x| ~ q * 10^(k - digits + 1), so k is the
// decimal exponent of the rounded value (9.9996 to 4 digits: q = 1000, k = 1).
bool round_significant(double x, int digits, std::uint64_t& q, int& k);

// |x| (finite) rounded to d decimals: |x| ~ q / 10^d.
bool round_decimals(double x, int d, std::uint64_t& q);

// Writes the n lowest decimal digits of q, leading zeros included, at p.
void put_digits(char* p, std::uint64_t q, int n);

// Number of decimal digits of q (1 for 0).
int digit_count(std::uint64_t q);

}  // namespace textio::detail
