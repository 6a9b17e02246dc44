// Status texts and blank-padded text helpers.
#include <string>

#include "textio/textio.h"

namespace textio {

// Each result views a string literal, so it stays valid for the whole run; an unlisted code falls
// through to "unknown status".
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
    case kErrLongRecord: return "record too long";
    case kErrNulByte: return "NUL byte in a record";
    default: return "unknown status";
  }
}

std::string pad(std::string_view s, std::size_t n) {
  // substr clamps its count to the length, so a short or empty text is fine: "abcd" with n = 2
  // gives "ab", "ab" with n = 4 gains two blanks.
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// The result points into the caller's characters, which must outlive it. Tabs are kept.
std::string_view trim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view strip(std::string_view s) {
  s = trim(s);
  // An all-blank text is already empty here, so i stays 0 and substr cannot throw.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

}  // namespace textio
