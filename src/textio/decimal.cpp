// Exact decimal rounding of doubles with 64- and 128-bit integers.
//
// A finite double is m * 2^e with an integer m < 2^53.  Scaled by 10^s =
// 5^s * 2^s it is m * 5^s * 2^(e + s): for s >= 0 an integer product
// shifted right, for s < 0 m shifted left divided by 5^-s (or by 5^-s
// shifted left).  The quotient and the remainder are exact, so the rounding
// (ties to even, as the standard library rounds) is decided without error.
#include "textio/decimal.h"

#include <array>
#include <bit>

namespace textio::detail {

namespace {

using u128 = unsigned __int128;

constexpr int kMaxPow5 = 55;  // 5^55 < 2^128

constexpr std::array<u128, kMaxPow5 + 1> kPow5 = [] {
  std::array<u128, kMaxPow5 + 1> t{};
  u128 v = 1;
  for (u128& x : t) {
    x = v;
    v *= 5;
  }
  return t;
}();

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t v = 1;
  for (std::uint64_t& x : t) {
    x = v;
    v *= 10;
  }
  return t;
}();

// What a quotient leaves behind: nothing, less than half a unit, exactly
// half, more than half.
enum class Tail { Exact, Below, Half, Above };

// q0 = p / 2^sh truncated, and the tail of p / 2^sh plus `sticky`, a
// nonzero amount below the last bit of p; false when q0 needs more than 64
// bits.
bool shift_out(u128 p, int sh, bool sticky, std::uint64_t& q0, Tail& tail) {
  if (sh == 0) {
    if ((p >> 64) != 0) return false;
    q0 = static_cast<std::uint64_t>(p);
    tail = sticky ? Tail::Below : Tail::Exact;
    return true;
  }
  u128 r = p;
  u128 half = u128{1} << 127;
  if (sh < 128) {
    const u128 high = p >> sh;
    if ((high >> 64) != 0) return false;
    q0 = static_cast<std::uint64_t>(high);
    r = p & ((u128{1} << sh) - 1);
    half = u128{1} << (sh - 1);
  } else {
    q0 = 0;
    if (sh > 128) {  // below 2^(128 - sh), less than half a unit
      tail = p == 0 && !sticky ? Tail::Exact : Tail::Below;
      return true;
    }
  }
  if (r == 0) tail = sticky ? Tail::Below : Tail::Exact;
  else if (r < half) tail = Tail::Below;
  else if (r == half) tail = sticky ? Tail::Above : Tail::Half;
  else tail = Tail::Above;
  return true;
}

// Truncated quotient q0 and the tail of |x| * 10^s (x finite); false when q0
// or an intermediate value leaves the integers used here.
bool scale(double x, int s, std::uint64_t& q0, Tail& tail) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int be = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  if (be == 0x7ff) return false;
  const std::uint64_t m = be == 0 ? frac : frac | (std::uint64_t{1} << 52);
  const int e = be == 0 ? -1074 : be - 1075;
  if (m == 0) {
    q0 = 0;
    tail = Tail::Exact;
    return true;
  }
  if (s >= 0) {
    if (s > kMaxPow5) return false;
    const u128 f = kPow5[static_cast<std::size_t>(s)];
    const int up = e + s;
    if (s <= 32) {
      // m * 5^s < 2^53 * 5^32 < 2^128.
      const u128 p = static_cast<u128>(m) * f;
      if (up >= 0) {
        if (up >= 64 || (p >> (64 - up)) != 0) return false;
        q0 = static_cast<std::uint64_t>(p << up);
        tail = Tail::Exact;
        return true;
      }
      return shift_out(p, -up, false, q0, tail);
    }
    // A product of up to 181 bits: its lowest 64 only decide whether the
    // remainder is zero, as the shift takes at least that many.
    if (up > -64) return false;
    const u128 lo = static_cast<u128>(m) * static_cast<std::uint64_t>(f);
    const u128 hi = static_cast<u128>(m) * static_cast<std::uint64_t>(f >> 64);
    return shift_out(hi + (lo >> 64), -up - 64, static_cast<std::uint64_t>(lo) != 0, q0, tail);
  }
  // m * 2^(e + s) / 5^t with t = -s.
  const int t = -s;
  if (t > kMaxPow5) return false;
  u128 num = m;
  u128 den = kPow5[static_cast<std::size_t>(t)];
  const int up = e + s;
  if (up >= 0) {
    if (up > 74) return false;  // m * 2^74 < 2^127
    num <<= up;
  } else {
    // The divisor stays below 2^127 so that twice the remainder fits.
    const int n = -up;
    if (n >= 127 || (den >> (127 - n)) != 0) return false;
    den <<= n;
  }
  const u128 q = num / den;
  if ((q >> 64) != 0) return false;
  q0 = static_cast<std::uint64_t>(q);
  const u128 r2 = 2 * (num - q * den);
  tail = r2 == 0 ? Tail::Exact : r2 < den ? Tail::Below : r2 == den ? Tail::Half : Tail::Above;
  return true;
}

std::uint64_t rounded(std::uint64_t q0, Tail tail) {
  return q0 + ((tail == Tail::Above || (tail == Tail::Half && (q0 & 1))) ? 1 : 0);
}

// q0 and its tail divided by 10 more.
void drop_digit(std::uint64_t& q0, Tail& tail) {
  const std::uint64_t r = q0 % 10;
  q0 /= 10;
  if (r < 5) tail = r == 0 && tail == Tail::Exact ? Tail::Exact : Tail::Below;
  else if (r == 5) tail = tail == Tail::Exact ? Tail::Half : Tail::Above;
  else tail = Tail::Above;
}

// floor(log10(2^b)) for |b| <= 1100, or one more in rare cases near a
// power of ten.
int decimal_exponent_estimate(int b) { return (b * 78913) >> 18; }

}  // namespace

bool round_significant(double x, int digits, std::uint64_t& q, int& k) {
  if (digits < 1 || digits > 17) return false;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int be = static_cast<int>((bits >> 52) & 0x7ff);
  if (be == 0 || be == 0x7ff) return false;  // zero, subnormals, NaN, infinities
  k = decimal_exponent_estimate(be - 1023);
  std::uint64_t q0 = 0;
  Tail tail = Tail::Exact;
  for (;;) {
    if (!scale(x, digits - 1 - k, q0, tail)) return false;
    if (q0 >= kPow10[static_cast<std::size_t>(digits - 1)]) break;
    --k;  // the estimate was one too high
  }
  if (q0 >= kPow10[static_cast<std::size_t>(digits)]) {
    drop_digit(q0, tail);
    ++k;
  }
  q = rounded(q0, tail);
  if (q == kPow10[static_cast<std::size_t>(digits)]) {  // 9.99.. carried to 10.0..
    q /= 10;
    ++k;
  }
  return true;
}

bool round_decimals(double x, int d, std::uint64_t& q) {
  std::uint64_t q0 = 0;
  Tail tail = Tail::Exact;
  if (!scale(x, d, q0, tail)) return false;
  if (q0 == ~std::uint64_t{0}) return false;
  q = rounded(q0, tail);
  return true;
}

}  // namespace textio::detail
