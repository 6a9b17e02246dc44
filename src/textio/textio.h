// Text files on numbered units, list-directed (free-format) reading and
// formatted writing from edit-descriptor layouts.
//
// The simulator addresses every file by a unit number.  A unit holds one
// text file as a sequence of records (lines) with a position between them:
//   - reading returns the record at the position and moves past it;
//   - writing a record at the position first discards every record after the
//     position (sequential-file semantics), so writing from the start of an
//     existing file replaces it;
//   - backspace moves back one record, rewind moves to the start.
// The whole file of a unit opened for reading is held in memory, so that
// stepping back is a cursor move.  Writing is buffered and streamed.
//
// Every operation returns an I/O status: 0 success, kEndOfFile (-1) at the
// end of the file, kEndOfRecord (-2), or a positive error code.  Any
// operation on a unit that is not open returns kErrNotOpen and never throws.
//
// Only the simulator's single thread uses units; the format cache is safe to
// use from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace textio {

// ---------------------------------------------------------------- status ---

inline constexpr int kOk = 0;
inline constexpr int kEndOfFile = -1;
inline constexpr int kEndOfRecord = -2;

// Positive statuses.
enum Error : int {
  kErrNotOpen = 1,     // unit not open
  kErrOpen = 2,        // file cannot be opened (missing "OLD" file, bad path)
  kErrUnitInUse = 3,   // open on a unit that is already open on another file
  kErrBadInteger = 4,  // list-directed integer field that is not an integer
  kErrBadReal = 5,     // list-directed real field that is not a number
  kErrBadLogical = 6,  // list-directed logical field that is not T/F
  kErrBadText = 7,     // unterminated quoted text
  kErrBadRepeat = 8,   // malformed repeat count "r*"
  kErrWrite = 9,       // the operating system refused a write
  kErrFormat = 10,     // a value that does not match its edit descriptor
  kErrConsole = 11,    // reading, rewinding or stepping back on the console
  kErrLongRecord = 12, // a record longer than kMaxRecordLength characters
  kErrNulByte = 13,    // a NUL byte inside a record
};

// The longest record a unit reads, without its line end: the same bound as
// the reaction engine's input lines.  A longer one (a file without line
// ends, such as a device that never ends) is refused once that many
// characters are read, instead of taking memory without end.
inline constexpr std::size_t kMaxRecordLength = std::size_t{1} << 20;

// Short description of a status value ("end of file", "bad integer" ...).
std::string_view status_text(int iostat);

// What the last refused record was, naming its file and line ("More than
// 1048576 characters in line 3 of file a.inp."), after a read that gave
// kErrLongRecord or kErrNulByte; empty before any.  A read that meets such a
// record does not move past it, so every further read of the unit refuses it
// again.
std::string_view record_fault();

// ----------------------------------------------------------------- units ---

// Unit number of the console (standard output); always open, write only.
// Opening a file on it gives kErrUnitInUse, closing it only flushes it, and
// reading, rewinding or stepping back on it gives kErrConsole; it has no
// file name (name_of gives an empty text).  Every other
// number, 5 and 6 included, is an ordinary file unit.
inline constexpr int kConsole = -1;

enum class OpenStatus {
  Old,      // the file must exist
  Unknown,  // an existing file is opened, a missing one is created
  Replace,  // the file is created or truncated to empty
  // A new, empty file that takes the name only when the unit is published
  // (publish): until then the file of that name, if any, stays as it is,
  // and a unit closed before (or left open at the end of the process) is
  // discarded with what it holds.  The new file stands in the folder of the
  // file it replaces (through a symbolic link: of the link's target), with
  // no name where the system allows it, else under a temporary name beside
  // it.  A name that leads to a device opens it as Replace.
  New,
};

// Opens the named file on the unit at its first record.  Opening a unit that
// is already open on the same file is a no-op; on another file,
// kErrUnitInUse.  A directory or a path that cannot be opened gives kErrOpen.
// A file that may only be read is opened for reading; writing to it then
// gives kErrWrite.
int open(int unit, std::string_view path, OpenStatus status);
// Why the latest open that gave kErrOpen failed, as the operating system's
// error number (EISDIR for a directory, ENOENT for an empty name); 0 before
// any such failure.
int open_failure();
// Gives the new file of a unit opened New the name it was opened with
// (through a symbolic link: the link's target takes it, and the link stays),
// or the name `as`, in place of the file that had it, which keeps its mode;
// the unit then writes on in it, under that name, holding the file by its
// identity (an exclusive flock) while open.  kOk, and nothing done,
// for a unit not opened New or published already.  kErrOpen, the unit
// unchanged, when the system refuses the rename (open_failure() gives its
// reason).
int publish(int unit, std::string_view as = {});
// Whether the unit was opened New and is not published yet.
bool is_new(int unit);
// The units opened New and not published yet, in order of number.
std::vector<int> new_units();
// Publishes every unit opened New, each under its own name; returns the
// lowest-numbered unit that could not be published, or kConsole.
int publish_all();
// Closes the unit (flushing pending output).  Closing a unit that is not open
// returns kErrNotOpen.  A unit opened New and not published is discarded.
int close(int unit);
bool is_open(int unit);
// File name the unit was opened with, empty when the unit is not open.
std::string name_of(int unit);
// Moves to the first record.
int rewind(int unit);
// Moves back one record (no-op at the first record).
int backspace(int unit);
// Writes pending output of the unit to its file.
int flush(int unit);
// The first refused write of the unit since it was opened, as the operating
// system's error number (0: every write so far reached the file).  A refused
// write is not tried again: its records are dropped, and the unit keeps the
// error until it is closed.
int write_failure(int unit);
// Size in bytes of the unit's file, its pending output included (which is
// written to the file first); -1 for the console, a unit that is not open
// or a file that cannot be measured.
std::int64_t size_of(int unit);
// Puts `text` into the unit's file at byte offset `at` (0 to the file's
// size); the bytes from there on follow it.  The file is written anew under
// a temporary name beside it and renamed over it, so that it stays whole at
// every moment; the unit is then at the end of the file, ready to append.
// kErrWrite when the file cannot be written or positioned (a pipe), `at`
// lies beyond its end or the unit's file is new and not published; the
// file is then unchanged.
int insert_bytes(int unit, std::int64_t at, std::string_view text);
// Removes the scratch files that a process which no longer runs left beside
// each file of `paths` (through a symbolic link: beside its target): the
// new files of units opened New or of insert_bytes that a killed process
// could not drop, recognised by their names (the path with ".~", the number
// of the process, a dot and six letters and digits).  Each folder is read
// once for all the paths in it.  Returns the names removed for each path,
// in the order of `paths`.  For the writer of the paths alone, while no
// other process writes them.
std::vector<std::vector<std::string>> remove_leftovers(std::span<const std::string> paths);
// Writes the pending output of every open unit to its file.  Returns the
// lowest-numbered unit with a refused write since it was opened, or
// kConsole when every unit's output reached its file.
int flush_all();
// Closes every unit; used at process end and to start tests clean.
void close_all();

// Reads the next record whole (without its line end; a carriage return
// before the line feed is dropped too, and a last line without a line feed
// is a record).  At the end of the file returns kEndOfFile and leaves `line`
// unchanged.  After a write the unit is at the end of its file.
int read_line(int unit, std::string& line);
// Writes one record at the position, discarding the records after it.
int write_line(int unit, std::string_view text);
// The number of the line the unit reads next (1 at the start of the file),
// for messages that name a line; 0 for the console, a unit that is not open
// or one that is writing.
int line_number(int unit);

// ------------------------------------------------------- fixed-length text ---

// Blank-padded text of exactly N characters.  Assignment truncates on the
// right or pads with blanks; comparison ignores trailing blanks.
template <std::size_t N>
class FixedText {
 public:
  FixedText() { c_.fill(' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    const std::size_t n = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < n; ++i) c_[i] = s[i];
    for (std::size_t i = n; i < N; ++i) c_[i] = ' ';
  }
  static constexpr std::size_t size() { return N; }
  // All N characters.
  std::string_view view() const { return std::string_view(c_.data(), N); }
  // Without trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c_[n - 1] == ' ') --n;
    return std::string_view(c_.data(), n);
  }
  // Without leading and trailing blanks.
  std::string_view stripped() const {
    std::string_view t = trimmed();
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    return t.substr(i);
  }
  std::string str() const { return std::string(trimmed()); }
  bool blank() const { return trimmed().empty(); }
  // 1-based character access.
  char& operator()(std::size_t i) { return c_[i - 1]; }
  char operator()(std::size_t i) const { return c_[i - 1]; }
  char* data() { return c_.data(); }

  friend bool operator==(const FixedText& a, const FixedText& b) {
    return a.trimmed() == b.trimmed();
  }
  friend bool operator==(const FixedText& a, std::string_view b) {
    std::size_t n = b.size();
    while (n > 0 && b[n - 1] == ' ') --n;
    return a.trimmed() == b.substr(0, n);
  }

 private:
  std::array<char, N> c_;
};

// Blank-pads or truncates `s` to exactly n characters.
std::string pad(std::string_view s, std::size_t n);
// `s` without trailing blanks / without leading and trailing blanks.
std::string_view trim(std::string_view s);
std::string_view strip(std::string_view s);

// ------------------------------------------------- list-directed reading ---

// One list-directed read statement.  It starts at the next record of the
// unit (or at the start of the given text) and assigns values to its targets
// in order:
//   - values are separated by blanks or a comma (with optional blanks);
//   - two commas in a row, or a comma at the start, give a null value: the
//     target keeps its value;
//   - "r*v" gives r copies of v, "r*" r null values;
//   - text may be quoted with apostrophes or quotation marks, a doubled quote
//     inside standing for one; unquoted text ends at a blank, comma or slash;
//   - an unquoted "/" ends the statement: the remaining targets keep their
//     values and the status is 0;
//   - when the record runs out, reading continues on the following records;
//   - integers accept an optional sign and digits only ("1.5" is an error);
//   - reals accept integers, fixed and exponent forms with E or D
//     ("1.5D-3"), with or without a decimal point;
//   - logicals accept T, F, .TRUE., .FALSE. (any case, first letter decides
//     after an optional point);
//   - a text target receives the whole value; FixedText keeps the leftmost
//     characters;
//   - a quoted text must end in its record and be followed by a separator
//     (else kErrBadText); a quoted value for a number is an error; a repeat
//     count of 0 is kErrBadRepeat; a number out of the target's range is an
//     error, a real too small for a double reads as 0;
//   - tabs count as blanks; at the end of the file the status is
//     kEndOfFile.
// After the last target the rest of the current record is skipped, so the
// next statement starts at the following record.  After a failure the
// remaining targets keep their values and the first failing status is kept.
class ListRead {
 public:
  explicit ListRead(int unit);
  // Internal read from a text: the text is the record (newlines separate
  // further records).
  static ListRead from_text(std::string_view text);
  ListRead(ListRead&&) noexcept;
  ListRead& operator=(ListRead&&) = delete;
  ~ListRead();

  ListRead& operator>>(int& v);
  ListRead& operator>>(long long& v);
  ListRead& operator>>(double& v);
  ListRead& operator>>(bool& v);
  ListRead& operator>>(std::string& v);
  template <std::size_t N>
  ListRead& operator>>(FixedText<N>& v) {
    std::string_view s;
    if (next_text(s)) v.assign(s);
    return *this;
  }
  ListRead& operator>>(std::span<int> v);
  ListRead& operator>>(std::span<double> v);

  // Status so far (0 while everything read well).
  int status() const;
  // True once an unquoted slash ended the statement.
  bool slashed() const;
  // The unquoted word that a slash cut: the whole word (up to a blank or a
  // comma) of the last value read when a slash directly followed it, or of
  // the slash that ended the statement where a value was asked for; empty
  // otherwise.  "./a/b" unquoted reads as "." and gives "./a/b" here.
  std::string_view slash_cut() const;
  // Ends the statement (skips the rest of the record) and returns the status.
  // Called by the destructor if not called before.
  int finish();

  struct Impl;  // the reader's state, private to its implementation

 private:
  explicit ListRead(std::unique_ptr<Impl> impl);
  // The next text value (valid until the next read); false for a null value,
  // the end of the statement or a failure.
  bool next_text(std::string_view& s);
  std::unique_ptr<Impl> impl_;
};

// What the last list-directed read statement of this thread (a ListRead,
// read_list or read_list_text) met, for messages that say what was read
// where.  A statement publishes it when it finishes.
struct ReadFault {
  // The target (1-based, in the order given; each element of an array
  // counts) at which the statement failed; 0 when it read well.
  int target = 0;
  int status = kOk;
  // The value met there, without its quotes; empty where the records ran
  // out.
  std::string word;
  // The records (of the unit, or of the text) ran out before the target had
  // a value.
  bool at_end = false;
  // The line of the value met (of the unit's file, or of the text of an
  // internal read, 1 for its first line); where the records ran out, the
  // last line read (0 when none was).
  int line = 0;
  // The unit's file; empty for an internal read.
  std::string file;
  // What the target takes: "an integer", "a number", "T or F", "a text".
  std::string_view expected;
};
// The failure of the last statement (target 0 when it read well).  A
// read_line clears it, so that a failed read_line is not mistaken for it.
const ReadFault& last_read_fault();
// The line from which target n (1-based, as above) of the last statement
// took its value or its null value: the line of the unit's file, or of the
// text of an internal read (1 for its first line); 0 when the statement
// ended before it.  Counting lines reads the file from its start: for
// messages, not for every value.
int last_read_line(int n);
// The value of target n (1-based, as above) of the last statement as it
// stands in its line, for messages that show a value as it was written
// ("1.0000001", not the number printed again); empty for a null or quoted
// value, or when the statement ended before it.
std::string last_read_text(int n);
// The file of the last statement; empty for an internal read.
std::string last_read_file();

// Reads the targets in one statement; returns the status.
template <class... T>
int read_list(int unit, T&&... targets) {
  ListRead r(unit);
  (r >> ... >> targets);
  return r.finish();
}
template <class... T>
int read_list_text(std::string_view text, T&&... targets) {
  ListRead r = ListRead::from_text(text);
  (r >> ... >> targets);
  return r.finish();
}

// ------------------------------------------------------ formatted writing ---

// A parsed layout such as "(1X, 4X, A, I5, 3(F10.4, 1X), /, 132(\"-\"))".
// Descriptors (letters in either case, blanks and commas between items
// optional):
//   nX, TRn     move n columns right;  TLn  move n columns left;
//   Tc          move to column c (1-based) of the record.  Moving left and
//               writing again overwrites; columns skipped with nothing
//               written after them are not written (no trailing blanks);
//   Iw, Iw.m    integer right-aligned, at least m digits (Iw.0 writes 0 as
//               blanks);
//   Fw.d        fixed point with d decimals; the zero before the point is
//               left out when only that makes the value fit (".5000");
//   Ew.d, Ew.dEe
//               one digit before the point and d after it, then the
//               exponent: "E", its sign and two digits, or, for exponents
//               beyond 99, the sign and three digits without the letter
//               ("1.0000-100"); with Ee the letter, the sign and e digits;
//   Gw.d, Gw.dEe
//               d significant digits: when 0.1 <= |x| < 10^d after rounding
//               to d digits (and for 0) fixed point with d - 1 - k decimals
//               (k the decimal exponent) in w - 4 columns followed by 4
//               blanks (e + 2 with Ee); otherwise Ew.(d-1).  Integers are
//               written as with Iw, logicals as with Lw, texts as with Aw;
//   Lw          T or F right-aligned;
//   Aw          the leftmost w characters of the text, or the text
//               right-aligned in w columns; A alone: the text as it stands
//               (a FixedText with its trailing blanks);
//   /           ends the record ("n/" ends n records);
//   :           ends the writing here when no values are left;
//   '...', "..."  the text as it stands, a doubled quote standing for one;
//   n(...)      the group repeated n times; n before I, F, E, G, L, A
//               repeats the descriptor.
// When the values outnumber the layout, writing continues on a new record
// from the last parenthesised group at the outermost level, with its repeat
// count (format reversion), or from the start when there is no group; when
// the values run out, the record ends before the next value descriptor (texts
// and positioning before it are still written).
// A number that does not fit its field is written as w asterisks.  NaN is
// written "NaN", infinities "Infinity" or "Inf" with their sign, whichever
// fits, else asterisks.  A negative value that rounds to zero keeps its sign
// ("-0.0000").
// An integer value may stand for a real (F, E, G) field.  Any other value
// of the wrong kind for its descriptor (a real or text for I, a number for
// A, ...) ends the statement with kErrFormat; the records up to the faulty
// field are written.  Values left over by a layout without value
// descriptors give kErrFormat too.
class Format {
 public:
  // Throws std::invalid_argument naming the fault on a malformed layout.
  explicit Format(std::string_view text);
  const std::string& text() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// The layout parsed once and kept for the life of the process.
const Format& cached_format(std::string_view text);

// One value of a write list (a view: it does not own what it refers to, so
// an Arg kept beyond the statement must not refer to a temporary).
class Arg {
 public:
  enum class Kind { Int, Real, Logical, Text, IntArray, RealArray, TextArray };

  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  Arg(T v) : kind_(Kind::Int), i_(static_cast<long long>(v)) {}  // NOLINT
  Arg(bool v) : kind_(Kind::Logical), b_(v) {}                    // NOLINT
  Arg(double v) : kind_(Kind::Real), d_(v) {}                     // NOLINT
  Arg(float v) : kind_(Kind::Real), d_(v) {}                      // NOLINT
  Arg(std::string_view v) : kind_(Kind::Text), v_{v.data(), v.size()} {}  // NOLINT
  Arg(const char* v) : Arg(std::string_view(v)) {}                // NOLINT
  Arg(const std::string& v) : Arg(std::string_view(v)) {}         // NOLINT
  template <std::size_t N>
  Arg(const FixedText<N>& v) : Arg(v.view()) {}  // NOLINT
  Arg(std::span<const int> v) : kind_(Kind::IntArray), v_{v.data(), v.size()} {}  // NOLINT
  Arg(std::span<const double> v)                                                  // NOLINT
      : kind_(Kind::RealArray), v_{v.data(), v.size()} {}
  Arg(std::span<const std::string> v)  // NOLINT
      : kind_(Kind::TextArray), v_{v.data(), v.size()} {}
  Arg(const std::vector<int>& v) : Arg(std::span<const int>(v)) {}        // NOLINT
  Arg(const std::vector<double>& v) : Arg(std::span<const double>(v)) {}  // NOLINT

  Kind kind() const { return kind_; }
  // Number of scalar values (array length for arrays, 1 otherwise).
  std::size_t count() const;
  // Integer value k (Int, IntArray).
  long long int_at(std::size_t k) const;
  // Real value k (Real, RealArray; integers converted).
  double real_at(std::size_t k) const;
  bool logical() const { return kind_ == Kind::Logical && b_; }
  // Text value k (Text, TextArray).
  std::string_view text_at(std::size_t k) const;

 private:
  // A tagged union: 24 bytes, trivially copyable.
  struct Seq {
    const void* p;
    std::size_t n;
  };
  Kind kind_;
  union {
    long long i_;
    double d_;
    bool b_;
    Seq v_;
  };
};

// The accessors are inline: the writer calls them for every value.
inline std::size_t Arg::count() const {
  switch (kind_) {
    case Kind::IntArray:
    case Kind::RealArray:
    case Kind::TextArray: return v_.n;
    default: return 1;
  }
}

inline long long Arg::int_at(std::size_t k) const {
  if (kind_ == Kind::IntArray) return static_cast<const int*>(v_.p)[k];
  return kind_ == Kind::Int ? i_ : 0;
}

inline double Arg::real_at(std::size_t k) const {
  switch (kind_) {
    case Kind::Real: return d_;
    case Kind::RealArray: return static_cast<const double*>(v_.p)[k];
    case Kind::Int:
    case Kind::IntArray: return static_cast<double>(int_at(k));
    default: return 0.0;
  }
}

inline std::string_view Arg::text_at(std::size_t k) const {
  if (kind_ == Kind::Text) return std::string_view(static_cast<const char*>(v_.p), v_.n);
  if (kind_ == Kind::TextArray) return static_cast<const std::string*>(v_.p)[k];
  return {};
}

// Writes the values with the layout to the unit; returns the status.
int write_args(int unit, const Format& f, std::span<const Arg> args);
// Formats into a text: records separated by '\n', no final newline.
std::string format_args(const Format& f, std::span<const Arg> args);

template <class... T>
int write_fmt(int unit, const Format& f, const T&... v) {
  const Arg a[] = {Arg(v)..., Arg(0)};
  return write_args(unit, f, std::span<const Arg>(a, sizeof...(T)));
}
template <class... T>
int write_fmt(int unit, std::string_view layout, const T&... v) {
  return write_fmt(unit, cached_format(layout), v...);
}
template <class... T>
std::string sformat(std::string_view layout, const T&... v) {
  const Arg a[] = {Arg(v)..., Arg(0)};
  return format_args(cached_format(layout), std::span<const Arg>(a, sizeof...(T)));
}

// List-directed output: one record beginning with a blank, the values
// separated by blanks; integers and texts as they stand, logicals T or F,
// reals in the shortest form that reads back to the same value, always with
// a point and with an exponent written "E" and its sign ("100.0",
// "-2.5E-07", "1.0E+300").
int write_list_args(int unit, std::span<const Arg> args);
template <class... T>
int write_list(int unit, const T&... v) {
  const Arg a[] = {Arg(v)..., Arg(0)};
  return write_list_args(unit, std::span<const Arg>(a, sizeof...(T)));
}

}  // namespace textio
