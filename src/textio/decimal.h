// Exact decimal rounding of doubles for the formatted writer (not part of the
// text layer's public API).
//
// Both routines give the digits that correct rounding of the exact binary
// value gives (ties to even), the same digits as std::to_chars with a
// precision, with integer arithmetic only.  They handle the values and
// precisions the result files use; outside that range they return false and
// the caller formats with std::to_chars.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace textio::detail {

// |x| (finite, nonzero) rounded to `digits` significant digits (1 to 17):
// q has exactly `digits` digits and |x| ~ q * 10^(k - digits + 1), so k is the
// decimal exponent of the rounded value (9.9996 to 4 digits: q = 1000, k = 1).
bool round_significant(double x, int digits, std::uint64_t& q, int& k);

// |x| (finite) rounded to d decimals: |x| ~ q / 10^d.
bool round_decimals(double x, int d, std::uint64_t& q);

// The pairs of digits "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the n lowest decimal digits of q, leading zeros included, at p.
// Inline: the writer calls it twice for every number.
inline void put_digits(char* p, std::uint64_t q, int n) {
  while (n > 8) {  // 64-bit steps while more than eight digits are left
    n -= 2;
    std::memcpy(p + n, kDigitPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  // The last eight digits as four pairs, each found independently of the
  // others and gathered in one register (its bytes in memory order), then
  // the n of them wanted stored in one fixed-size move.
  const auto r = static_cast<std::uint32_t>(q % 100000000);
  const std::uint32_t hi = r / 10000, lo = r % 10000;
  const auto pair = [](std::uint32_t v) {
    std::uint16_t t;
    std::memcpy(&t, kDigitPairs + 2 * v, 2);
    return static_cast<std::uint64_t>(t);
  };
  std::uint64_t d = 0;
  if constexpr (std::endian::native == std::endian::little) {
    d = pair(hi / 100) | pair(hi % 100) << 16 | pair(lo / 100) << 32 | pair(lo % 100) << 48;
    d >>= 8 * (8 - (n > 0 ? n : 8));  // the wanted digits first
  } else {
    d = pair(hi / 100) << 48 | pair(hi % 100) << 32 | pair(lo / 100) << 16 | pair(lo % 100);
    d <<= 8 * (8 - (n > 0 ? n : 8));
  }
  switch (n) {
    case 8: std::memcpy(p, &d, 8); break;
    case 7: std::memcpy(p, &d, 7); break;
    case 6: std::memcpy(p, &d, 6); break;
    case 5: std::memcpy(p, &d, 5); break;
    case 4: std::memcpy(p, &d, 4); break;
    case 3: std::memcpy(p, &d, 3); break;
    case 2: std::memcpy(p, &d, 2); break;
    case 1: std::memcpy(p, &d, 1); break;
    default: break;
  }
}

// Number of decimal digits of q (1 for 0).
inline int digit_count(std::uint64_t q) {
  int n = 1;
  for (std::uint64_t limit = 10; n < 20 && q >= limit; limit *= 10) ++n;
  return n;
}

}  // namespace textio::detail
