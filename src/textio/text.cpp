// Status texts, blank-padded text helpers and the values of a write list.
#include <string>

#include "textio/textio.h"

namespace textio {

std::string_view status_text(int iostat) {
  switch (iostat) {
    case kOk: return "no error";
    case kEndOfFile: return "end of file";
    case kEndOfRecord: return "end of record";
    case kErrNotOpen: return "unit not open";
    case kErrOpen: return "file cannot be opened";
    case kErrUnitInUse: return "unit already in use";
    case kErrBadInteger: return "bad integer";
    case kErrBadReal: return "bad real number";
    case kErrBadLogical: return "bad logical value";
    case kErrBadText: return "unterminated quoted text";
    case kErrBadRepeat: return "bad repeat count";
    case kErrWrite: return "write failed";
    case kErrFormat: return "value does not match its edit descriptor";
    case kErrConsole: return "not possible on the console";
    default: return "unknown status";
  }
}

std::string pad(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

std::string_view trim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view strip(std::string_view s) {
  s = trim(s);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::size_t Arg::count() const {
  switch (kind_) {
    case Kind::IntArray:
    case Kind::RealArray:
    case Kind::TextArray: return v_.n;
    default: return 1;
  }
}

long long Arg::int_at(std::size_t k) const {
  if (kind_ == Kind::IntArray) return static_cast<const int*>(v_.p)[k];
  return kind_ == Kind::Int ? i_ : 0;
}

double Arg::real_at(std::size_t k) const {
  switch (kind_) {
    case Kind::Real: return d_;
    case Kind::RealArray: return static_cast<const double*>(v_.p)[k];
    case Kind::Int:
    case Kind::IntArray: return static_cast<double>(int_at(k));
    default: return 0.0;
  }
}

std::string_view Arg::text_at(std::size_t k) const {
  if (kind_ == Kind::Text) return std::string_view(static_cast<const char*>(v_.p), v_.n);
  if (kind_ == Kind::TextArray) return static_cast<const std::string*>(v_.p)[k];
  return {};
}

}  // namespace textio
