// Layouts: parsing of edit-descriptor texts, the layout cache, and the
// writing of records from a layout and a list of values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "textio/decimal.h"
#include "textio/textio.h"
#include "textio/unit_io.h"

namespace textio {

// A parsed layout: its text, the texts of its quoted literals and its items.
struct Format::Impl {
  enum class Op : std::uint8_t {
    Lit,    // quoted text: a = offset in the literal store, b = length
    Skip,   // nX, TRn: move right a columns
    Back,   // TLn: move left a columns
    Tab,    // Tc: move to column a
    Slash,  // r record ends
    Colon,  // stop here when the values have run out
    Begin,  // group start, r repeats, a = index of its End
    End,    // group end, a = index of its Begin
    I,      // Iw[.m]: a = w, b = m (-1 none)
    F,      // Fw.d
    E,      // Ew.d[Ee]: c = exponent digits (0: the default form)
    G,      // Gw.d[Ee]
    L,      // Lw
    A,      // A[w]: a = w (-1: the text at its own length)
  };

  struct Item {
    Op op;
    int r;  // repeat count of a data descriptor, group or slash
    int a;
    int b;
    int c;
  };

  std::string text;
  std::string lits;
  std::vector<Item> items;
  // Where writing continues when the values outnumber the layout: the last
  // group at the outermost level, else the start.
  std::size_t reversion = 0;
  bool reversion_has_data = false;
};

namespace {

using Op = Format::Impl::Op;
using Item = Format::Impl::Item;

constexpr int kMaxDepth = 32;
constexpr int kMaxNumericWidth = 255;

bool is_data(Op op) { return op >= Op::I; }

}  // namespace

namespace {

class Parser {
 public:
  Parser(std::string_view s, Format::Impl& f) : s_(s), f_(f) {}

  void parse() {
    skip();
    if (i_ >= s_.size() || s_[i_] != '(') fail("a layout starts with '('");
    ++i_;
    list(1);
    skip();
    if (i_ != s_.size()) fail("text after the closing ')'");
    f_.reversion = last_top_group_;
    for (std::size_t k = last_top_group_; k < f_.items.size(); ++k)
      if (is_data(f_.items[k].op)) f_.reversion_has_data = true;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::invalid_argument("layout \"" + std::string(s_) + "\": " + what + " at column " +
                                std::to_string(i_ + 1));
  }

  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }

  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }

  // An unsigned number, or -1 when none stands here.
  int number() {
    skip();
    if (!digit()) return -1;
    long v = 0;
    while (digit()) {
      v = v * 10 + (s_[i_++] - '0');
      if (v > 1000000) fail("number too large");
    }
    return static_cast<int>(v);
  }

  int required(const char* what) {
    const int v = number();
    if (v < 0) fail(what);
    return v;
  }

  // ".d" after a width.
  int decimals() {
    skip();
    if (i_ >= s_.size() || s_[i_] != '.') fail("'.d' expected after the width");
    ++i_;
    return required("digits expected after '.'");
  }

  int width(int max) {
    const int w = required("a field width expected");
    if (w < 1 || w > max) fail("field width out of range");
    return w;
  }

  void push(Op op, int r, int a = 0, int b = 0, int c = 0) { f_.items.push_back(Item{op, r, a, b, c}); }

  void literal() {
    const char q = s_[i_++];
    const std::size_t at = f_.lits.size();
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated quoted text");
      const char c = s_[i_++];
      if (c == q) {
        if (i_ < s_.size() && s_[i_] == q) {
          f_.lits.push_back(q);
          ++i_;
          continue;
        }
        break;
      }
      f_.lits.push_back(c);
    }
    push(Op::Lit, 1, static_cast<int>(at), static_cast<int>(f_.lits.size() - at));
  }

  void list(int depth) {
    for (;;) {
      skip();
      if (i_ >= s_.size()) fail("missing ')'");
      char c = s_[i_];
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == ')') {
        ++i_;
        return;
      }
      const int r = number();
      if (r == 0) fail("repeat count of 0");
      const int rep = r < 0 ? 1 : r;
      skip();
      if (i_ >= s_.size()) fail("missing ')'");
      c = s_[i_];
      const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      const auto no_repeat = [&] {
        if (r >= 0) fail("repeat count not allowed here");
      };
      if (c == '(') {
        if (depth >= kMaxDepth - 1) fail("groups nested too deeply");
        ++i_;
        const std::size_t begin = f_.items.size();
        if (depth == 1) last_top_group_ = begin;
        push(Op::Begin, rep);
        list(depth + 1);
        f_.items[begin].a = static_cast<int>(f_.items.size());
        push(Op::End, 1, static_cast<int>(begin));
        continue;
      }
      if (c == '"' || c == '\'') {
        no_repeat();
        literal();
        continue;
      }
      ++i_;
      switch (u) {
        case '/': push(Op::Slash, rep); break;
        case ':': no_repeat(); push(Op::Colon, 1); break;
        case 'X': push(Op::Skip, 1, rep); break;
        case 'T': {
          no_repeat();
          skip();
          const char n = i_ < s_.size() ? s_[i_] : '\0';
          if (n == 'L' || n == 'l' || n == 'R' || n == 'r') ++i_;
          const int v = required("a column or count expected after T, TL or TR");
          if (n == 'L' || n == 'l') push(Op::Back, 1, v);
          else if (n == 'R' || n == 'r') push(Op::Skip, 1, v);
          else if (v < 1) fail("column 0");
          else push(Op::Tab, 1, v);
          break;
        }
        case 'I': {
          const int w = width(kMaxNumericWidth);
          skip();
          int m = -1;
          if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            m = required("digits expected after '.'");
            if (m > w) fail("more digits than the field width");
          }
          push(Op::I, rep, w, m);
          break;
        }
        case 'F':
        case 'E':
        case 'G': {
          const int w = width(kMaxNumericWidth);
          const int d = decimals();
          if (d > w) fail("more digits than the field width");
          if (u == 'G' && d < 1) fail("G needs at least one significant digit");
          int e = 0;
          skip();
          if (u != 'F' && i_ < s_.size() && (s_[i_] == 'E' || s_[i_] == 'e')) {
            ++i_;
            e = required("exponent digits expected after E");
            if (e < 1 || e > 3) fail("exponent digits out of range");
          }
          push(u == 'F' ? Op::F : u == 'E' ? Op::E : Op::G, rep, w, d, e);
          break;
        }
        case 'L': push(Op::L, rep, width(kMaxNumericWidth)); break;
        case 'A': {
          skip();
          const int w = digit() ? width(1000000) : -1;
          push(Op::A, rep, w);
          break;
        }
        default: --i_; fail("unknown edit descriptor");
      }
    }
  }

  std::string_view s_;
  Format::Impl& f_;
  std::size_t i_ = 0;
  std::size_t last_top_group_ = 0;
};

// ------------------------------------------------------------- records ---

// Builds records at the end of `out`, each closed by '\n'.  The column may be
// moved left (T, TL) to overwrite or right past the end; columns skipped
// without a character after them are not written.
class Record {
 public:
  explicit Record(std::string& out) : out_(out), start_(out.size()) {}

  void put(const char* s, std::size_t n) {
    if (col_ < len_) {
      const std::size_t over = std::min(n, len_ - col_);
      std::memcpy(&out_[start_ + col_], s, over);
      col_ += over;
      s += over;
      n -= over;
      if (n == 0) return;
    }
    if (col_ > len_) out_.append(col_ - len_, ' ');
    out_.append(s, n);
    col_ += n;
    len_ = col_;
  }
  void blanks(std::size_t n) { fill(' ', n); }
  void stars(std::size_t n) { fill('*', n); }
  // The text right-aligned in w columns; w asterisks when it is wider.
  void field(const char* s, std::size_t n, std::size_t w) {
    if (n > w) {
      stars(w);
      return;
    }
    if (char* p = claim(w)) {
      std::memcpy(p + w - n, s, n);
      return;
    }
    if (n < w) blanks(w - n);
    put(s, n);
  }
  // At or past the end of the record, the usual case: w blank columns
  // appended in one step (after the skipped ones), for the caller to write
  // into; null when the column is inside the record.
  char* claim(std::size_t w) {
    if (col_ < len_) return nullptr;
    const std::size_t at = start_ + col_;
    out_.resize(at + w, ' ');
    col_ += w;
    len_ = col_;
    return &out_[at];
  }

  void right(std::size_t n) { col_ += n; }
  void left(std::size_t n) { col_ = n > col_ ? 0 : col_ - n; }
  void tab(std::size_t c) { col_ = c - 1; }
  void end() {
    out_.push_back('\n');
    start_ = out_.size();
    col_ = len_ = 0;
  }

 private:
  void fill(char c, std::size_t n) {
    char chunk[32];
    std::memset(chunk, c, sizeof chunk);
    while (n > 0) {
      const std::size_t k = std::min(n, sizeof chunk);
      put(chunk, k);
      n -= k;
    }
  }

  std::string& out_;
  std::size_t start_;
  std::size_t col_ = 0;
  std::size_t len_ = 0;
};

// ------------------------------------------------------------- numbers ---

// Numbers are formed in a local buffer: a sign, up to kMaxNumericWidth
// digits before the point and as many after it fit.
constexpr std::size_t kNumBuf = 2 * kMaxNumericWidth + 64;

double pow10i(int n) {
  static const auto table = [] {
    std::vector<double> t(309);
    double v = 1.0;
    for (double& x : t) {
      x = v;
      v *= 10.0;
    }
    return t;
  }();
  return table[static_cast<std::size_t>(n)];
}

std::size_t put_int(char* buf, long long v, int m) {
  std::size_t n = 0;
  const unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  if (v < 0) buf[n++] = '-';
  if (m == 0 && v == 0) return n;  // Iw.0 writes zero as blanks
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, mag);
  const std::size_t k = static_cast<std::size_t>(res.ptr - digits);
  for (std::size_t z = k; static_cast<int>(z) < m; ++z) buf[n++] = '0';
  std::memcpy(buf + n, digits, k);
  return n + k;
}

// Not-a-number and infinities, in whatever form fits the field.
void put_special(Record& rec, double x, std::size_t w) {
  if (std::isnan(x)) {
    rec.field("NaN", 3, w);
    return;
  }
  const bool neg = x < 0;
  const char* full = neg ? "-Infinity" : "Infinity";
  const char* brief = neg ? "-Inf" : "Inf";
  const std::size_t nf = std::strlen(full);
  if (nf <= w) rec.field(full, nf, w);
  else rec.field(brief, std::strlen(brief), w);
}

// Fixed point with d decimals; returns 0 when it cannot fit w columns.
std::size_t form_fixed(char* buf, double x, int w, int d) {
  const double ax = std::fabs(x);
  if (w <= 308 && ax >= pow10i(w)) return 0;
  std::size_t n = 0;
  if (x < 0) buf[n++] = '-';
  std::uint64_t q = 0;
  if (detail::round_decimals(ax, d, q)) {
    // The integer part (at least "0"), the point, d decimals.
    const int total = std::max(detail::digit_count(q), d + 1);
    char digits[kNumBuf];
    detail::put_digits(digits, q, total);
    const std::size_t whole = static_cast<std::size_t>(total - d);
    std::memcpy(buf + n, digits, whole);
    n += whole;
    buf[n++] = '.';
    std::memcpy(buf + n, digits + whole, static_cast<std::size_t>(d));
    n += static_cast<std::size_t>(d);
  } else {
    const auto res = std::to_chars(buf + n, buf + kNumBuf - 2, ax, std::chars_format::fixed, d);
    n = static_cast<std::size_t>(res.ptr - buf);
    if (d == 0) buf[n++] = '.';
  }
  // The zero before the point is dropped when the field is one too narrow.
  const std::size_t z = x < 0 ? 1 : 0;
  if (n == static_cast<std::size_t>(w) + 1 && buf[z] == '0' && buf[z + 1] == '.') {
    std::memmove(buf + z, buf + z + 1, n - z - 1);
    --n;
  }
  return n;
}

// The decimal digits of |x| rounded to d + 1 significant digits (exactly
// d + 1 of them, at `digits`) and the decimal exponent of the rounded value.
int sci_digits(double x, int d, char* digits) {
  const double ax = std::fabs(x);
  std::uint64_t q = 0;
  int k = 0;
  if (ax == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d) + 1);
    return 0;
  }
  if (detail::round_significant(ax, d + 1, q, k)) {
    detail::put_digits(digits, q, d + 1);
    return k;
  }
  char tmp[kNumBuf];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, d);
  std::size_t ep = 0;
  while (tmp[ep] != 'e') ++ep;
  // "D.DDDe+XX": the digit before the point, then those after it.
  digits[0] = tmp[0];
  if (d > 0) std::memcpy(digits + 1, tmp + 2, static_cast<std::size_t>(d));
  int ex = 0;
  for (const char* p = tmp + ep + 2; p < res.ptr; ++p) ex = ex * 10 + (*p - '0');
  return tmp[ep + 1] == '-' ? -ex : ex;
}

// Columns of the exponent for the decimal exponent k: with e = 0 four, its
// letter, sign and two digits ("E+05"), or the sign and three digits
// without the letter when the exponent exceeds 99 ("-100"); otherwise the
// letter, sign and e digits.  0 when the exponent needs more than e digits.
int exponent_columns(int k, int e) {
  if (e == 0) return 4;
  return std::abs(k) >= static_cast<int>(pow10i(e)) ? 0 : e + 2;
}

void put_exponent(char* p, int k, int e) {
  const int ex = std::abs(k);
  int width = e;
  if (e == 0) {
    width = ex > 99 ? 3 : 2;
    if (width == 2) *p++ = 'E';
  } else {
    *p++ = 'E';
  }
  *p++ = k < 0 ? '-' : '+';
  detail::put_digits(p, static_cast<std::uint64_t>(ex), width);
}

// One digit before the point, d after it, then the exponent.  Returns 0
// when the exponent does not fit.
std::size_t form_sci(char* buf, double x, int d, int e) {
  std::size_t n = 0;
  if (x < 0) buf[n++] = '-';
  char digits[kNumBuf];
  const int k = sci_digits(x, d, digits);
  const int ec = exponent_columns(k, e);
  if (ec == 0) return 0;
  buf[n++] = digits[0];
  buf[n++] = '.';
  std::memcpy(buf + n, digits + 1, static_cast<std::size_t>(d));
  n += static_cast<std::size_t>(d);
  put_exponent(buf + n, k, e);
  return n + static_cast<std::size_t>(ec);
}

// The exponent field of w columns written in place at the end of the
// record, for up to 17 significant digits; false when the value or the
// record needs the general path.
bool sci_field(Record& rec, double x, int d, int e, std::size_t w) {
  if (d > 16) return false;
  const double ax = std::fabs(x);
  std::uint64_t q = 0;
  int k = 0;
  if (ax != 0.0 && !detail::round_significant(ax, d + 1, q, k)) return false;
  const int ec = exponent_columns(k, e);
  const std::size_t n = (x < 0 ? 1 : 0) + 2 + static_cast<std::size_t>(d + ec);
  if (ec == 0 || n > w) {
    rec.stars(w);
    return true;
  }
  char* p = rec.claim(w);
  if (!p) return false;
  p += w - n;
  if (x < 0) *p++ = '-';
  // The digits one column to the right, then the first one moves left of
  // the point.
  detail::put_digits(p + 1, q, d + 1);
  p[0] = p[1];
  p[1] = '.';
  put_exponent(p + d + 2, k, e);
  return true;
}

// The integer field of w columns written in place at the end of the record,
// at least m digits (m = 0 writes 0 as blanks); false when the record needs
// the general path.
bool int_field(Record& rec, long long v, int m, std::size_t w) {
  const bool neg = v < 0;
  const unsigned long long mag =
      neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const int digits = m == 0 && v == 0 ? 0 : std::max(detail::digit_count(mag), m);
  const std::size_t n = (neg ? 1 : 0) + static_cast<std::size_t>(digits);
  if (n > w) {
    rec.stars(w);
    return true;
  }
  char* p = rec.claim(w);
  if (!p) return false;
  p += w - n;
  if (neg) *p++ = '-';
  detail::put_digits(p, mag, digits);
  return true;
}

// Decimal exponent of x rounded to d significant digits.
int rounded_exponent(double ax, int d) {
  char digits[kNumBuf];
  return sci_digits(ax, d - 1, digits);
}

void put_real(Record& rec, const Item& it, double x) {
  const std::size_t w = static_cast<std::size_t>(it.a);
  if (!std::isfinite(x)) {
    put_special(rec, x, w);
    return;
  }
  char buf[kNumBuf];
  std::size_t n = 0;
  switch (it.op) {
    case Op::F: n = form_fixed(buf, x, it.a, it.b); break;
    case Op::E:
      if (sci_field(rec, x, it.b, it.c, w)) return;
      n = form_sci(buf, x, it.b, it.c);
      break;
    default: {  // G: fixed when 0.1 <= |x| < 10^d after rounding, then blanks
      const int d = it.b;
      const int ex = x == 0.0 ? -1 : rounded_exponent(std::fabs(x), d);
      if (ex >= -1 && ex < d) {
        const int tail = it.c == 0 ? 4 : it.c + 2;
        const int fw = it.a - tail;
        const int dec = x == 0.0 ? d - 1 : d - 1 - ex;
        n = fw > 0 ? form_fixed(buf, x, fw, dec) : 0;
        if (n == 0 || n > static_cast<std::size_t>(fw)) {
          rec.stars(w);
          return;
        }
        rec.field(buf, n, static_cast<std::size_t>(fw));
        rec.blanks(static_cast<std::size_t>(tail));
        return;
      }
      if (sci_field(rec, x, d - 1, it.c, w)) return;
      n = form_sci(buf, x, d - 1, it.c);
    }
  }
  if (n == 0) rec.stars(w);
  else rec.field(buf, n, w);
}

// ------------------------------------------------------------- writing ---

enum class Scalar { Int, Real, Logical, Text };

Scalar scalar_kind(Arg::Kind k) {
  switch (k) {
    case Arg::Kind::Int:
    case Arg::Kind::IntArray: return Scalar::Int;
    case Arg::Kind::Real:
    case Arg::Kind::RealArray: return Scalar::Real;
    case Arg::Kind::Logical: return Scalar::Logical;
    default: return Scalar::Text;
  }
}

// The scalar values of a write list in order, arrays element by element.
class Values {
 public:
  explicit Values(std::span<const Arg> args) : args_(args) {}
  bool more() {
    while (ai_ < args_.size() && k_ >= args_[ai_].count()) {
      ++ai_;
      k_ = 0;
    }
    return ai_ < args_.size();
  }
  // Call after more() returned true.
  const Arg& arg() const { return args_[ai_]; }
  std::size_t index() const { return k_; }
  void advance() { ++k_; }

 private:
  std::span<const Arg> args_;
  std::size_t ai_ = 0;
  std::size_t k_ = 0;
};

void put_text(Record& rec, std::string_view s, int w) {
  if (w < 0) {
    rec.put(s.data(), s.size());
  } else if (s.size() >= static_cast<std::size_t>(w)) {
    rec.put(s.data(), static_cast<std::size_t>(w));  // leftmost w characters
  } else {
    rec.blanks(static_cast<std::size_t>(w) - s.size());
    rec.put(s.data(), s.size());
  }
}

int edit(Record& rec, const Item& it, const Arg& a, std::size_t k) {
  const Scalar s = scalar_kind(a.kind());
  const std::size_t w = static_cast<std::size_t>(it.a);
  char buf[kNumBuf];
  switch (it.op) {
    case Op::I:
      if (s != Scalar::Int) return kErrFormat;
      if (!int_field(rec, a.int_at(k), it.b, w)) rec.field(buf, put_int(buf, a.int_at(k), it.b), w);
      return kOk;
    case Op::F:
    case Op::E:
      if (s != Scalar::Int && s != Scalar::Real) return kErrFormat;
      put_real(rec, it, a.real_at(k));
      return kOk;
    case Op::G:
      switch (s) {
        case Scalar::Int: rec.field(buf, put_int(buf, a.int_at(k), -1), w); return kOk;
        case Scalar::Real: put_real(rec, it, a.real_at(k)); return kOk;
        case Scalar::Logical: rec.field(a.logical() ? "T" : "F", 1, w); return kOk;
        case Scalar::Text: put_text(rec, a.text_at(k), it.a); return kOk;
      }
      return kErrFormat;
    case Op::L:
      if (s != Scalar::Logical) return kErrFormat;
      rec.field(a.logical() ? "T" : "F", 1, w);
      return kOk;
    case Op::A:
      if (s != Scalar::Text) return kErrFormat;
      put_text(rec, a.text_at(k), it.a);
      return kOk;
    default: return kErrFormat;
  }
}

// Appends the records of one write statement to `out`; returns the status.
int run(const Format::Impl& f, std::span<const Arg> args, std::string& out) {
  Record rec(out);
  Values vals(args);
  struct Frame {
    std::size_t begin;
    int left;
  };
  Frame stack[kMaxDepth];
  int sp = 0;
  std::size_t pc = 0;
  const std::size_t end = f.items.size();
  int status = kOk;
  for (;;) {
    if (pc == end) {
      if (!vals.more()) break;
      if (!f.reversion_has_data) {
        status = kErrFormat;
        break;
      }
      rec.end();
      pc = f.reversion;
      sp = 0;
      continue;
    }
    const Item& it = f.items[pc];
    switch (it.op) {
      case Op::Lit: rec.put(f.lits.data() + it.a, static_cast<std::size_t>(it.b)); break;
      case Op::Skip: rec.right(static_cast<std::size_t>(it.a)); break;
      case Op::Back: rec.left(static_cast<std::size_t>(it.a)); break;
      case Op::Tab: rec.tab(static_cast<std::size_t>(it.a)); break;
      case Op::Slash:
        for (int k = 0; k < it.r; ++k) rec.end();
        break;
      case Op::Colon:
        if (!vals.more()) goto done;
        break;
      case Op::Begin: stack[sp++] = Frame{pc, it.r}; break;
      case Op::End:
        if (--stack[sp - 1].left > 0) {
          pc = stack[sp - 1].begin;
        } else {
          --sp;
        }
        break;
      default:
        for (int k = 0; k < it.r; ++k) {
          if (!vals.more()) goto done;
          status = edit(rec, it, vals.arg(), vals.index());
          if (status != kOk) goto done;
          vals.advance();
        }
    }
    ++pc;
  }
done:
  rec.end();
  return status;
}

// Shortest text that reads back to the same value, always with a point or
// an exponent so that it reads as a real.
std::size_t form_shortest(char* buf, double x) {
  if (std::isnan(x)) {
    std::memcpy(buf, "NaN", 3);
    return 3;
  }
  if (std::isinf(x)) {
    const char* s = x < 0 ? "-Infinity" : "Infinity";
    const std::size_t n = std::strlen(s);
    std::memcpy(buf, s, n);
    return n;
  }
  char tmp[64];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, x);
  const std::size_t len = static_cast<std::size_t>(res.ptr - tmp);
  std::size_t ep = 0;
  while (ep < len && tmp[ep] != 'e') ++ep;
  std::memcpy(buf, tmp, ep);
  std::size_t n = ep;
  if (!std::memchr(tmp, '.', ep)) {
    buf[n++] = '.';
    buf[n++] = '0';
  }
  if (ep < len) {
    buf[n++] = 'E';
    std::memcpy(buf + n, tmp + ep + 1, len - ep - 1);
    n += len - ep - 1;
  }
  return n;
}

// The layouts parsed so far, shared by all threads, and a few recent ones
// per thread so that a layout used in a loop is found without a lock.
struct Cache {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Format>, Hash, std::equal_to<>> map;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

Format::Format(std::string_view text) {
  auto impl = std::make_shared<Impl>();
  impl->text.assign(text);
  Parser(impl->text, *impl).parse();
  impl_ = std::move(impl);
}

const std::string& Format::text() const { return impl_->text; }

const Format& cached_format(std::string_view text) {
  thread_local const Format* recent[8] = {};
  thread_local unsigned next = 0;
  for (const Format* f : recent)
    if (f && f->text() == text) return *f;
  Cache& c = cache();
  const Format* found = nullptr;
  {
    std::shared_lock lock(c.mutex);
    auto it = c.map.find(text);
    if (it != c.map.end()) found = it->second.get();
  }
  if (!found) {
    auto fresh = std::make_unique<Format>(text);  // throws on a malformed layout
    std::unique_lock lock(c.mutex);
    auto [it, inserted] = c.map.try_emplace(std::string(text), std::move(fresh));
    (void)inserted;
    found = it->second.get();
  }
  recent[next++ % 8] = found;
  return *found;
}

int write_args(int unit, const Format& f, std::span<const Arg> args) {
  int st = kOk;
  std::string* out = detail::begin_output(unit, st);
  if (!out) return st;
  st = run(f.impl(), args, *out);
  const int wst = detail::end_output(unit);
  return st != kOk ? st : wst;
}

std::string format_args(const Format& f, std::span<const Arg> args) {
  std::string s;
  run(f.impl(), args, s);
  s.pop_back();  // the last record's line end
  return s;
}

int write_list_args(int unit, std::span<const Arg> args) {
  int st = kOk;
  std::string* out = detail::begin_output(unit, st);
  if (!out) return st;
  out->push_back(' ');
  bool first = true;
  char buf[64];
  for (const Arg& a : args) {
    for (std::size_t k = 0; k < a.count(); ++k) {
      if (!first) out->push_back(' ');
      first = false;
      switch (scalar_kind(a.kind())) {
        case Scalar::Int: out->append(buf, put_int(buf, a.int_at(k), -1)); break;
        case Scalar::Real: out->append(buf, form_shortest(buf, a.real_at(k))); break;
        case Scalar::Logical: out->push_back(a.logical() ? 'T' : 'F'); break;
        case Scalar::Text: out->append(a.text_at(k)); break;
      }
    }
  }
  out->push_back('\n');
  return detail::end_output(unit);
}

}  // namespace textio
