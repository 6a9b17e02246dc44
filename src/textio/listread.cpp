// List-directed (free-format) reading.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "textio/textio.h"
#include "textio/unit_io.h"

namespace textio {

struct ListRead::Impl {
  // Source: a unit, or the text of an internal read (unit == kConsole).
  int unit = kConsole;
  bool internal = false;
  std::string text;
  std::size_t text_off = 0;

  // Where the values stood, for last_read_line: the start of every record
  // taken (the file offset, or for an internal read the record's index) and
  // the record of every target that had a value or a null value.
  std::vector<std::size_t> rec_at;
  std::vector<std::uint32_t> target_rec;
  // Where the value of every target stood in its record: its offset in the
  // high half, its length in the low half (0 for a null or quoted value),
  // for last_read_text.
  std::vector<std::uint64_t> target_text;
  int targets = 0;   // targets asked for so far
  ReadFault fault;   // the first failure, at its target
  std::string bad;   // the text a malformed item began with
  bool published = false;

  std::string_view rec;  // current record
  std::size_t p = 0;     // next character in it
  int status = kOk;
  bool slashed = false;
  bool done = false;
  // The word a slash cut (ListRead::slash_cut).
  std::string_view cut;
  // The last item read has not yet been closed by a comma.
  bool pending = false;

  // A repeated value "r*v" or repeated null "r*" still being handed out.
  long long rep_left = 0;
  bool rep_null = false;
  bool rep_quoted = false;
  std::string_view rep_value;

  std::string quoted;  // a quoted value with its doubled quotes undone

  void reset() {
    unit = kConsole;
    internal = false;
    text.clear();
    text_off = 0;
    rec_at.clear();
    target_rec.clear();
    target_text.clear();
    targets = 0;
    fault = ReadFault();
    bad.clear();
    published = false;
    rec = {};
    p = 0;
    status = kOk;
    slashed = done = pending = false;
    cut = {};
    rep_left = 0;
    rep_null = rep_quoted = false;
    rep_value = {};
  }

  // Moves to the next record; false (with the status set) when there is none.
  bool next_record() {
    if (unit != kConsole) {
      std::size_t at = 0;
      const int st = detail::next_record(unit, rec, &at);
      if (st != kOk) {
        fail(st);
        return false;
      }
      rec_at.push_back(at);
    } else {
      if (text_off >= text.size() && !(text_off == 0 && text.empty())) {
        fail(kEndOfFile);
        return false;
      }
      if (text.empty()) {
        text_off = 1;  // an empty text is one empty record
        rec = {};
      } else {
        rec = detail::take_line(text, text_off);
      }
      rec_at.push_back(rec_at.size());
    }
    p = 0;
    return true;
  }

  // The record being read (0 before the first).
  std::uint32_t current_record() const {
    return rec_at.empty() ? 0 : static_cast<std::uint32_t>(rec_at.size() - 1);
  }

  // Notes the first failure at the target being read: the value met there
  // (none where the records ran out) and what the target takes.
  void fault_at_target(std::string_view word, std::string_view expected) {
    if (fault.target != 0) return;
    fault.target = targets;
    fault.status = status;
    fault.word.assign(word);
    fault.at_end = status == kEndOfFile;
    fault.expected = expected;
    fault.line = static_cast<int>(current_record());  // the record index until published
  }

  void fail(int st) {
    if (status == kOk) status = st;
    done = true;
  }

  // Notes where the value `v` of the target just taken stands in the
  // current record (nothing for a value that is not in it).
  void note_text(std::string_view v) {
    std::uint64_t where = 0;
    if (!v.empty() && v.data() >= rec.data() && v.data() + v.size() <= rec.data() + rec.size()) {
      where = static_cast<std::uint64_t>(v.data() - rec.data()) << 32 | v.size();
    }
    target_text.push_back(where);
  }

  enum class Item { Value, Null, End };

  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  static bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

  // Reads quoted text starting at the quote at rec[p]; false when it is not
  // closed in the record or not followed by a separator.
  bool read_quoted(std::string_view& v) {
    const char q = rec[p++];
    quoted.clear();
    for (;;) {
      if (p >= rec.size()) return false;
      const char c = rec[p++];
      if (c == q) {
        if (p < rec.size() && rec[p] == q) {
          quoted.push_back(q);
          ++p;
          continue;
        }
        break;
      }
      quoted.push_back(c);
    }
    if (p < rec.size() && !ends_value(rec[p])) return false;
    v = quoted;
    return true;
  }

  // The next item of the statement.
  Item next_item(std::string_view& v, bool& is_quoted) {
    if (done) return Item::End;
    if (rep_left > 0) {
      --rep_left;
      v = rep_value;
      is_quoted = rep_quoted;
      return rep_null ? Item::Null : Item::Value;
    }
    for (;;) {
      while (p < rec.size() && is_blank(rec[p])) ++p;
      if (p >= rec.size()) {
        // The end of a record separates like a blank; the read goes on.
        if (!next_record()) return Item::End;
        continue;
      }
      const char c = rec[p];
      if (c == ',') {
        ++p;
        if (pending) {
          pending = false;
          continue;
        }
        return Item::Null;
      }
      if (c == '/') {
        slashed = true;
        done = true;
        cut = word_at(p);
        return Item::End;
      }
      break;
    }
    pending = true;
    is_quoted = false;
    // A repeat count: digits directly followed by '*'.
    std::size_t q = p;
    while (q < rec.size() && rec[q] >= '0' && rec[q] <= '9') ++q;
    if (q > p && q < rec.size() && rec[q] == '*') {
      long long r = 0;
      const auto res = std::from_chars(rec.data() + p, rec.data() + q, r);
      if (res.ec != std::errc() || r < 1) {
        bad.assign(word_at(p));
        fail(kErrBadRepeat);
        return Item::End;
      }
      p = q + 1;
      if (p >= rec.size() || ends_value(rec[p])) {
        rep_null = true;
        rep_value = {};
      } else {
        rep_null = false;
        if (!read_value(rep_value, rep_quoted)) return Item::End;
        if (rep_quoted) {
          // Keep the repeated text apart from later quoted values.
          rep_store = quoted;
          rep_value = rep_store;
        }
      }
      rep_left = r - 1;
      v = rep_value;
      is_quoted = rep_quoted;
      return rep_null ? Item::Null : Item::Value;
    }
    if (!read_value(v, is_quoted)) return Item::End;
    return Item::Value;
  }

  std::string rep_store;

  bool read_value(std::string_view& v, bool& is_quoted) {
    cut = {};
    if (rec[p] == '\'' || rec[p] == '"') {
      is_quoted = true;
      const std::size_t from = p;
      if (!read_quoted(v)) {
        bad.assign(rec.substr(from));
        fail(kErrBadText);
        return false;
      }
      return true;
    }
    is_quoted = false;
    const std::size_t b = p;
    while (p < rec.size() && !ends_value(rec[p])) ++p;
    v = rec.substr(b, p - b);
    cut = p < rec.size() && rec[p] == '/' ? word_at(b) : std::string_view();
    return true;
  }

  // The word of the record from `b` to a blank or a comma.
  std::string_view word_at(std::size_t b) const {
    std::size_t e = b;
    while (e < rec.size() && !is_blank(rec[e]) && rec[e] != ',') ++e;
    return rec.substr(b, e - b);
  }
};

namespace {

thread_local std::unique_ptr<ListRead::Impl> spare_impl;

// What the last statement of the thread met (last_read_fault,
// last_read_line).
struct LastRead {
  int unit = kConsole;
  bool internal = false;
  std::string text;  // of an internal read
  std::vector<std::size_t> rec_at;
  std::vector<std::uint32_t> target_rec;
  std::vector<std::uint64_t> target_text;
  ReadFault fault;
};
thread_local LastRead last_read;

// The line of record `index` of the last statement.
int line_of_record(const LastRead& last, std::uint32_t index) {
  if (index >= last.rec_at.size()) return 0;
  if (last.internal) return static_cast<int>(index) + 1;
  if (last.unit == kConsole) return 0;
  return detail::line_at_offset(last.unit, last.rec_at[index]);
}

std::unique_ptr<ListRead::Impl> take_impl() {
  std::unique_ptr<ListRead::Impl> impl = std::move(spare_impl);
  if (!impl) impl = std::make_unique<ListRead::Impl>();
  impl->reset();
  return impl;
}

bool parse_integer(std::string_view s, long long& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  unsigned long long v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (v > (static_cast<unsigned long long>(LLONG_MAX) + 1 - d) / 10) return false;
    v = v * 10 + d;
  }
  if (!neg && v > static_cast<unsigned long long>(LLONG_MAX)) return false;
  out = neg ? static_cast<long long>(0ULL - v) : static_cast<long long>(v);
  return true;
}

// Reals: [sign] digits [. digits] [exponent], with at least one digit in the
// mantissa; the exponent is E or D (any case) with an optional sign, or a
// bare sign ("1.5-3"), followed by digits.
bool parse_real(std::string_view s, double& out) {
  // The usual form ([-] digits [. digits] [E [sign] digits]) is read in
  // place; from_chars reads no other complete text that begins with a digit
  // or a point.  Every other form, and values out of range, take the
  // rewriting below.
  constexpr std::size_t kLongest = 125;  // longer texts are no real
  if (s.size() > kLongest) return false;
  {
    const char* b = s.data();
    const char* e = b + s.size();
    const char* m = b != e && *b == '-' ? b + 1 : b;
    if (m != e && ((*m >= '0' && *m <= '9') || *m == '.')) {
      double v = 0.0;
      const auto res = std::from_chars(b, e, v);
      if (res.ec == std::errc() && res.ptr == e) {
        out = v;
        return true;
      }
    }
  }
  char buf[kLongest + 3];
  std::size_t n = 0;
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (neg) buf[n++] = '-';
  int mant_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') buf[n++] = s[i++], ++mant_digits;
  if (i < s.size() && s[i] == '.') {
    buf[n++] = s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') buf[n++] = s[i++], ++mant_digits;
  }
  if (mant_digits == 0) return false;
  bool exp_neg = false;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') ++i;
    else if (c != '+' && c != '-') return false;
    buf[n++] = 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_neg = s[i] == '-';
      buf[n++] = s[i++];
    }
    if (i >= s.size()) return false;
    while (i < s.size()) {
      if (s[i] < '0' || s[i] > '9') return false;
      buf[n++] = s[i++];
    }
  }
  double v = 0.0;
  const auto res = std::from_chars(buf, buf + n, v);
  if (res.ptr != buf + n) return false;
  if (res.ec == std::errc::result_out_of_range) {
    if (!exp_neg) return false;  // too large for a double
    v = neg ? -0.0 : 0.0;        // too small: it reads as zero
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

bool parse_logical(std::string_view s, bool& out) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '.') ++i;
  if (i >= s.size()) return false;
  const char c = s[i];
  if (c == 'T' || c == 't') out = true;
  else if (c == 'F' || c == 'f') out = false;
  else return false;
  return true;
}

}  // namespace

ListRead::ListRead(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->next_record();
}

ListRead::ListRead(int unit) : impl_(take_impl()) {
  if (unit == kConsole) {
    impl_->fail(kErrConsole);
    return;
  }
  impl_->unit = unit;
  impl_->next_record();
}

ListRead ListRead::from_text(std::string_view text) {
  std::unique_ptr<Impl> impl = take_impl();
  impl->internal = true;
  impl->text.assign(text);
  return ListRead(std::move(impl));
}

ListRead::ListRead(ListRead&&) noexcept = default;

ListRead::~ListRead() {
  if (!impl_) return;
  finish();
  if (!spare_impl) spare_impl = std::move(impl_);
}

int ListRead::status() const { return impl_ ? impl_->status : kOk; }
bool ListRead::slashed() const { return impl_ && impl_->slashed; }
std::string_view ListRead::slash_cut() const {
  return impl_ ? impl_->cut : std::string_view();
}

int ListRead::finish() {
  if (!impl_) return kOk;
  Impl& r = *impl_;
  r.done = true;
  if (!r.published) {
    r.published = true;
    LastRead& last = last_read;
    last.unit = r.unit;
    last.internal = r.internal;
    // Copied, not swapped: each keeps the room it has grown to.
    last.rec_at.assign(r.rec_at.begin(), r.rec_at.end());
    last.target_rec.assign(r.target_rec.begin(), r.target_rec.end());
    last.target_text.assign(r.target_text.begin(), r.target_text.end());
    if (r.internal) {
      last.text.assign(r.text);
    } else {
      last.text.clear();
    }
    last.fault = std::move(r.fault);
    // The failure noted the index of its record; its line is counted now,
    // once (a statement without targets names none).
    if (last.fault.target != 0) {
      last.fault.line = line_of_record(last, static_cast<std::uint32_t>(last.fault.line));
      if (!last.internal && last.unit != kConsole) last.fault.file = name_of(last.unit);
    }
  }
  return r.status;
}

const ReadFault& last_read_fault() { return last_read.fault; }

int last_read_line(int n) {
  const LastRead& last = last_read;
  if (n < 1 || static_cast<std::size_t>(n) > last.target_rec.size()) return 0;
  return line_of_record(last, last.target_rec[static_cast<std::size_t>(n - 1)]);
}

std::string last_read_file() {
  const LastRead& last = last_read;
  return last.internal || last.unit == kConsole ? std::string() : name_of(last.unit);
}

std::string last_read_text(int n) {
  const LastRead& last = last_read;
  if (n < 1 || static_cast<std::size_t>(n) > last.target_text.size()) return {};
  const std::uint64_t where = last.target_text[static_cast<std::size_t>(n - 1)];
  const std::size_t offset = static_cast<std::size_t>(where >> 32);
  const std::size_t length = static_cast<std::size_t>(where & 0xffffffffu);
  if (length == 0) return {};
  const std::uint32_t index = last.target_rec[static_cast<std::size_t>(n - 1)];
  if (index >= last.rec_at.size()) return {};
  std::string record;
  if (last.internal) {
    std::size_t off = 0;
    std::string_view line;
    for (std::uint32_t i = 0; i <= index && off < last.text.size(); ++i) {
      line = detail::take_line(last.text, off);
    }
    record.assign(line);
  } else if (last.unit != kConsole) {
    record = detail::record_at_offset(last.unit, last.rec_at[index]);
  }
  if (offset + length > record.size()) return {};
  return record.substr(offset, length);
}

namespace detail {

void forget_read_fault() { last_read.fault = ReadFault(); }

}  // namespace detail

namespace {

// The next item of the statement for one more target: its record is noted,
// and a statement that ends there in failure fails at this target.
ListRead::Impl::Item take_item(ListRead::Impl& r, std::string_view& v, bool& quoted,
                               std::string_view expected) {
  ++r.targets;
  const auto item = r.next_item(v, quoted);
  if (item == ListRead::Impl::Item::End) {
    if (r.status != kOk) r.fault_at_target(r.bad, expected);
  } else {
    r.target_rec.push_back(r.current_record());
    r.note_text(item == ListRead::Impl::Item::Value && !quoted ? v : std::string_view());
  }
  return item;
}

// Reads one value of a target with `parse`; a null value leaves it.
template <class T, class Parse>
void read_one(ListRead::Impl& r, T& target, int err, std::string_view expected, Parse parse) {
  std::string_view v;
  bool quoted = false;
  const auto item = take_item(r, v, quoted, expected);
  if (item != ListRead::Impl::Item::Value) return;
  T value{};
  if (quoted || !parse(v, value)) {
    r.fail(err);
    r.fault_at_target(v, expected);
    return;
  }
  target = value;
}

constexpr std::string_view kInteger = "an integer";
constexpr std::string_view kNumber = "a number";
constexpr std::string_view kLogical = "T or F";
constexpr std::string_view kText = "a text";

bool parse_int(std::string_view s, int& out) {
  long long v = 0;
  if (!parse_integer(s, v) || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

ListRead& ListRead::operator>>(int& v) {
  read_one(*impl_, v, kErrBadInteger, kInteger, parse_int);
  return *this;
}

ListRead& ListRead::operator>>(long long& v) {
  read_one(*impl_, v, kErrBadInteger, kInteger, parse_integer);
  return *this;
}

ListRead& ListRead::operator>>(double& v) {
  read_one(*impl_, v, kErrBadReal, kNumber, parse_real);
  return *this;
}

ListRead& ListRead::operator>>(bool& v) {
  read_one(*impl_, v, kErrBadLogical, kLogical, parse_logical);
  return *this;
}

ListRead& ListRead::operator>>(std::string& v) {
  std::string_view s;
  if (next_text(s)) v.assign(s);
  return *this;
}

ListRead& ListRead::operator>>(std::span<int> v) {
  for (int& x : v) *this >> x;
  return *this;
}

ListRead& ListRead::operator>>(std::span<double> v) {
  for (double& x : v) *this >> x;
  return *this;
}

bool ListRead::next_text(std::string_view& s) {
  bool quoted = false;
  return take_item(*impl_, s, quoted, kText) == Impl::Item::Value;
}

}  // namespace textio
