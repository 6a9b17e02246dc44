// Numbered units: a file per unit, read a window at a time and its output
// buffered and appended at the write position.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "textio/textio.h"
#include "textio/unit_io.h"

namespace textio {
namespace {

// What the name of a scratch file adds to the file it stands for, before
// the number of its process.
constexpr const char* kScratchMark = ".~";

// Output is handed to the file once this much is buffered.  The buffer is
// sized once for that and a statement more, so that it is not moved while
// it fills; a small one stays in the cache for the copy into the file.
constexpr std::size_t kFlushAt = 1 << 16;
constexpr std::size_t kOutputBuffer = 2 * kFlushAt;

// Bytes read from a file: a buffer that grows but is not cleared, so that
// a refill touches no more memory than it reads into.
struct ReadWindow {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // Room for `extra` more bytes after the first `size`.
  void reserve_more(std::size_t extra) {
    if (capacity - size >= extra) return;
    const std::size_t cap = std::max(2 * capacity, size + extra);
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (size > 0) std::memcpy(grown.get(), data.get(), size);
    data = std::move(grown);
    capacity = cap;
  }
  // Drops the first n bytes.
  void drop_front(std::size_t n) {
    if (n == 0) return;
    std::memmove(data.get(), data.get() + n, size - n);
    size -= n;
  }
  void release() { *this = ReadWindow{}; }
};

// A refill reads at least this much.
constexpr std::size_t kReadChunk = 1 << 20;

struct Unit {
  std::string path;
  int fd = -1;
  bool writable = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // Reading: `off` is the file offset of the next record; the window holds
  // the file's bytes from offset `base` on, read as the records are taken
  // (nothing is read before the first read, so a file that is only written
  // is never read).  The records already taken are dropped from the window
  // when it is refilled, unless the file cannot be positioned (a pipe),
  // whose bytes are all kept.
  ReadWindow window;
  bool loaded = false;  // the window is in use
  bool seekable = true;
  std::size_t base = 0;
  bool at_end = false;  // the window reaches the end of the file
  std::size_t off = 0;
  // Writing: records are appended at the end of the file; `out` holds those
  // not yet handed to it.
  bool writing = false;
  std::string out;
  // The first refused write (an error number), 0 while all went through.
  int failure = 0;
  // Opened New and not published: the file the unit's file replaces when it
  // is published (a link's target), and the name the unit's file stands
  // under meanwhile (empty: it has no name).
  bool fresh = false;
  std::string target;
  std::string temporary;
  mode_t mode = 0;  // the permission bits of the unit's file when it was opened
};

// Drops the new file of a unit that is not published: a file without a name
// goes with its descriptor, one under a temporary name is removed.
void discard_fresh(Unit& u) {
  if (u.fresh && !u.temporary.empty()) ::unlink(u.temporary.c_str());
  u.fresh = false;
}

struct Registry {
  std::unordered_map<int, std::unique_ptr<Unit>> units;
  int last_no = INT_MIN;
  Unit* last = nullptr;
  std::string console_out;
  // The last record refused (record_fault()).
  std::string fault;
  int open_failure = 0;  // errno of the latest open that failed

  ~Registry() {
    // Process end: pending output reaches its files.
    for (auto& [no, u] : units) {
      (void)no;
      if (!u->out.empty() && !u->fresh) (void)::write(u->fd, u->out.data(), u->out.size());
      discard_fresh(*u);
      ::close(u->fd);
    }
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

Unit* find(int no) {
  Registry& r = registry();
  if (r.last && r.last_no == no) return r.last;
  auto it = r.units.find(no);
  if (it == r.units.end()) return nullptr;
  r.last_no = no;
  r.last = it->second.get();
  return r.last;
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

int flush_unit(Unit& u) {
  if (u.out.empty()) return kOk;
  if (!write_all(u.fd, u.out.data(), u.out.size())) {
    // A full disk or a file-size limit: the records are lost, and the unit
    // remembers it for whoever checks before the run reports success.
    if (u.failure == 0) u.failure = errno != 0 ? errno : EIO;
    u.out.clear();
    return kErrWrite;
  }
  u.out.clear();
  return kOk;
}

// The line at b, of the `rest` bytes from there, that ends at the line end
// nl (null: at the end of the bytes): without its line end and without a
// carriage return before it.  `off` moves past the line end.
std::string_view line_at(const char* b, std::size_t rest, const void* nl, std::size_t& off) {
  std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : rest;
  off += nl ? n + 1 : n;
  if (n > 0 && b[n - 1] == '\r') --n;
  return std::string_view(b, n);
}

// Starts the window at file offset `at` (0 for a file that cannot be
// positioned, which is read from where it stands).
void start_window(Unit& u, std::size_t at) {
  u.window.size = 0;
  u.base = u.seekable ? at : 0;
  u.at_end = false;
  u.loaded = true;
}

// Reads more of the file into the window, first dropping the records before
// `off` (a positionable file only).  kOk also at the end of the file
// (at_end is then set), kErrOpen when the file cannot be read.
int fill(Unit& u) {
  if (u.seekable && u.off > u.base) {
    u.window.drop_front(std::min(u.off - u.base, u.window.size));
    u.base = u.off;
  }
  u.window.reserve_more(kReadChunk);
  for (;;) {
    const std::size_t room = u.window.capacity - u.window.size;
    char* to = u.window.data.get() + u.window.size;
    const ssize_t k = u.seekable ? ::pread(u.fd, to, room, static_cast<off_t>(u.base + u.window.size))
                                 : ::read(u.fd, to, room);
    if (k < 0) {
      if (errno == EINTR) continue;
      return kErrOpen;
    }
    if (k == 0) u.at_end = true;
    u.window.size += static_cast<std::size_t>(k);
    return kOk;
  }
}

// Ends a run of writes before the unit is read or moved: the output goes to
// the file and the position is its end.
int stop_writing(Unit& u) {
  if (!u.writing) return kOk;
  const int st = flush_unit(u);
  u.writing = false;
  const off_t end = ::lseek(u.fd, 0, SEEK_END);
  u.off = end > 0 ? static_cast<std::size_t>(end) : 0;
  start_window(u, u.off);
  return st;
}

int ensure_loaded(Unit& u) {
  if (u.writing) return stop_writing(u);
  if (!u.loaded) start_window(u, u.off);
  return kOk;
}

// The byte at file offset `at` of a positionable file, or -1.
int byte_at(const Unit& u, std::size_t at) {
  if (u.loaded && at >= u.base && at < u.base + u.window.size) {
    return static_cast<unsigned char>(u.window.data[at - u.base]);
  }
  unsigned char c = 0;
  return ::pread(u.fd, &c, 1, static_cast<off_t>(at)) == 1 ? c : -1;
}

// Makes the unit ready to append records at its position: the records after
// the position are discarded.
int start_writing(Unit& u) {
  if (u.writing) return kOk;
  if (!u.writable) return kErrWrite;
  std::size_t at = 0;
  bool need_newline = false;
  if (u.loaded) {
    at = u.off;
    // A last record without a line end gets one before the next record.
    struct stat st {};
    const bool atEnd = u.seekable ? ::fstat(u.fd, &st) == 0 && st.st_size >= 0 &&
                                        at == static_cast<std::size_t>(st.st_size)
                                  : u.at_end && at == u.base + u.window.size;
    need_newline = at > 0 && atEnd && byte_at(u, at - 1) != '\n';
  }
  if ((::ftruncate(u.fd, static_cast<off_t>(at)) != 0 && errno != EINVAL) ||
      (::lseek(u.fd, static_cast<off_t>(at), SEEK_SET) < 0 && errno != ESPIPE)) {
    if (u.failure == 0) u.failure = errno;
    return kErrWrite;
  }
  u.window.release();
  u.loaded = false;
  u.off = 0;
  u.writing = true;
  u.out.reserve(kOutputBuffer);
  if (need_newline) u.out.push_back('\n');
  return kOk;
}

// The number of the line that starts at file offset `at`: one more than the
// line ends before it (a file that cannot be positioned: before it in the
// window, which holds all its bytes read).
std::size_t line_number_at(const Unit& u, std::size_t at) {
  std::size_t ends = 0;
  auto count = [&ends](const char* p, std::size_t n) {
    for (const char* nl; n > 0 && (nl = static_cast<const char*>(std::memchr(p, '\n', n)));) {
      ++ends;
      n -= static_cast<std::size_t>(nl + 1 - p);
      p = nl + 1;
    }
  };
  if (!u.seekable) {
    count(u.window.data.get(), std::min(at - u.base, u.window.size));
    return ends + 1;
  }
  // The bytes that the window holds up to `at` are counted where they are;
  // only those before it are read again.
  std::size_t readTo = at;
  if (u.loaded && at >= u.base && at - u.base <= u.window.size) {
    count(u.window.data.get(), at - u.base);
    readTo = u.base;
  }
  if (readTo == 0) return ends + 1;
  const std::size_t chunkSize = std::min(kReadChunk, readTo);
  std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
  for (std::size_t from = 0; from < readTo;) {
    const ssize_t k =
        ::pread(u.fd, chunk.get(), std::min(chunkSize, readTo - from), static_cast<off_t>(from));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    count(chunk.get(), static_cast<std::size_t>(k));
    from += static_cast<std::size_t>(k);
  }
  return ends + 1;
}

// Refuses the record at the unit's position, which stays where it is.
int refuse_record(const Unit& u, int status) {
  const std::string where = " line " + std::to_string(line_number_at(u, u.off)) + " of file " +
                            u.path + ".";
  const std::string what = status == kErrLongRecord
                               ? "More than " + std::to_string(kMaxRecordLength) + " characters"
                               : std::string("A NUL byte");
  registry().fault = what + " in" + where;
  return status;
}

// The file a name leads to: its symbolic links followed, also a link to a
// file not made yet (whose target a new file becomes).
std::string link_target(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    char text[PATH_MAX];
    const ssize_t k = ::readlink(path.c_str(), text, sizeof text - 1);
    if (k <= 0) break;
    const std::string to(text, static_cast<std::size_t>(k));
    const std::size_t slash = path.find_last_of('/');
    path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

// The folder of a path ("." for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` for a file of a moment: the path, ".~", the number
// of the process, a dot and six letters and digits drawn from the process,
// a count and the clock ("model.nod.~4711.k3x9a2").  Who makes the file
// refuses one that exists and draws again.  The number of the process tells
// a file that a killed process left (remove_leftovers).
std::string scratch_name(const std::string& path) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t drawn = 0;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = ::getpid();
  std::uint64_t x = (static_cast<std::uint64_t>(pid) << 40) ^ (++drawn * 0x9e3779b97f4a7c15ull) ^
                    static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 20);
  std::string name = path + kScratchMark + std::to_string(pid) + ".";
  for (int i = 0; i < 6; ++i) {
    name.push_back(kDigits[x % 36]);
    x /= 36;
  }
  return name;
}

// The process whose scratch file of `base` the file name `entry` is, 0 when
// it is none.
long scratch_owner(std::string_view entry, std::string_view base) {
  const std::string prefix = std::string(base) + kScratchMark;
  if (!entry.starts_with(prefix)) return 0;
  entry.remove_prefix(prefix.size());
  const std::size_t dot = entry.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10 || entry.size() != dot + 7) return 0;
  long pid = 0;
  for (const char c : entry.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : entry.substr(dot + 1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  }
  return pid;
}

// Whether a file without a name can be given one later: through the
// process's descriptors in /proc.
bool nameless_files_linkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// Opens a new file that will replace `target`: one without a name in the
// target's folder where the system makes such files, else one under a name
// drawn beside the target.  The descriptor, or -1 with errno set.
int open_fresh(const std::string& target, std::string& temporary) {
  temporary.clear();
#ifdef O_TMPFILE
  if (nameless_files_linkable()) {
    const int fd = ::open(folder_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = scratch_name(target);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) temporary = std::move(name);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unit's new file the name `to`; the system's reason when it
// refuses (0: done).
int name_fresh(Unit& u, const std::string& to) {
  if (!u.temporary.empty()) return ::rename(u.temporary.c_str(), to.c_str()) == 0 ? 0 : errno;
  // A file without a name gets one beside `to` first, which then replaces
  // `to` at once.
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", u.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = scratch_name(to);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::rename(name.c_str(), to.c_str()) == 0) return 0;
    const int reason = errno;
    ::unlink(name.c_str());
    return reason;
  }
  return EEXIST;
}

}  // namespace

std::string_view record_fault() { return registry().fault; }

int line_number(int unit) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u || u->writing) return 0;
  return static_cast<int>(line_number_at(*u, u->off));
}

namespace detail {

int line_at_offset(int unit, std::size_t at) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u || u->writing) return 0;
  return static_cast<int>(line_number_at(*u, at));
}

std::string record_at_offset(int unit, std::size_t at) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u || u->writing) return {};
  std::string line;
  const auto cut = [&line]() {
    const std::size_t nl = line.find('\n');
    if (nl != std::string::npos) line.resize(nl);
    if (!line.empty() && line.back() == '\r') line.pop_back();
  };
  // The window holds it while the record is being read, and always for a
  // file that cannot be positioned.
  if (u->loaded && at >= u->base && at < u->base + u->window.size) {
    const char* b = u->window.data.get() + (at - u->base);
    const std::size_t rest = u->base + u->window.size - at;
    const void* nl = std::memchr(b, '\n', rest);
    if (nl != nullptr || u->at_end || !u->seekable) {
      line.assign(b, nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : rest);
      cut();
      return line;
    }
  }
  if (!u->seekable) return {};
  char chunk[4096];
  for (std::size_t from = at; line.size() <= kMaxRecordLength;) {
    const ssize_t k = ::pread(u->fd, chunk, sizeof chunk, static_cast<off_t>(from));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    const std::size_t got = static_cast<std::size_t>(k);
    const char* nl = static_cast<const char*>(std::memchr(chunk, '\n', got));
    line.append(chunk, nl ? static_cast<std::size_t>(nl - chunk) : got);
    if (nl != nullptr) break;
    from += got;
  }
  cut();
  return line;
}

std::string_view take_line(std::string_view text, std::size_t& off) {
  const char* b = text.data() + off;
  const std::size_t rest = text.size() - off;
  return line_at(b, rest, std::memchr(b, '\n', rest), off);
}

int next_record(int unit, std::string_view& rec, std::size_t* at) {
  if (unit == kConsole) return kErrConsole;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  if (u->writing || !u->loaded) {
    const int st = ensure_loaded(*u);
    if (st != kOk) return st;
  }
  if (at != nullptr) *at = u->off;
  if (u->off < u->base || u->off > u->base + u->window.size) start_window(*u, u->off);
  for (;;) {
    const char* b = u->window.data.get() + (u->off - u->base);
    const std::size_t rest = u->base + u->window.size - u->off;
    const void* nl = rest > 0 ? std::memchr(b, '\n', rest) : nullptr;
    std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : rest;
    if (nl != nullptr && length > 0 && b[length - 1] == '\r') --length;
    if (length > kMaxRecordLength) {
      // Whichever the line meets first, as the engine's reader tells it.
      const bool nul = std::memchr(b, '\0', kMaxRecordLength + 1) != nullptr;
      return refuse_record(*u, nul ? kErrNulByte : kErrLongRecord);
    }
    if (nl != nullptr || (u->at_end && rest > 0)) {
      if (std::memchr(b, '\0', length) != nullptr) return refuse_record(*u, kErrNulByte);
      rec = line_at(b, rest, nl, u->off);
      return kOk;
    }
    if (u->at_end) return kEndOfFile;
    const int st = fill(*u);
    if (st != kOk) return st;
  }
}

std::string* begin_output(int unit, int& status) {
  if (unit == kConsole) {
    status = kOk;
    return &registry().console_out;
  }
  Unit* u = find(unit);
  if (!u) {
    status = kErrNotOpen;
    return nullptr;
  }
  status = start_writing(*u);
  return status == kOk ? &u->out : nullptr;
}

int end_output(int unit) {
  if (unit == kConsole) {
    std::string& out = registry().console_out;
    const std::size_t n = std::fwrite(out.data(), 1, out.size(), stdout);
    const bool ok = n == out.size();
    out.clear();
    return ok ? kOk : kErrWrite;
  }
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  return u->out.size() >= kFlushAt ? flush_unit(*u) : kOk;
}

}  // namespace detail

int open(int unit, std::string_view path, OpenStatus status) {
  if (unit == kConsole) return kErrUnitInUse;
  const std::string name(path);
  if (Unit* u = find(unit)) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && st.st_dev == u->dev && st.st_ino == u->ino) return kOk;
    return kErrUnitInUse;
  }
  int& failure = registry().open_failure;
  if (name.empty()) {
    failure = ENOENT;
    return kErrOpen;
  }
  std::string target;
  std::string temporary;
  if (status == OpenStatus::New) {
    // A name that leads to a device (or a folder, refused below) is opened
    // as it stands.
    target = link_target(name);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      status = OpenStatus::Replace;
      target.clear();
    }
  }
  int flags = O_CLOEXEC;
  switch (status) {
    case OpenStatus::Old: break;
    case OpenStatus::Unknown: flags |= O_CREAT; break;
    case OpenStatus::Replace: flags |= O_CREAT | O_TRUNC; break;
    case OpenStatus::New: break;
  }
  bool writable = true;
  int fd = status == OpenStatus::New ? open_fresh(target, temporary)
                                     : ::open(name.c_str(), flags | O_RDWR, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && status != OpenStatus::Replace &&
      status != OpenStatus::New) {
    // A file that may only be read; when the second try fails, the reason
    // is the first one (a missing file in a folder that cannot be written
    // is refused for want of permission).
    const int refused = errno;
    fd = ::open(name.c_str(), (flags & ~O_CREAT) | O_RDONLY);
    if (fd < 0 && errno == ENOENT) errno = refused;
    writable = false;
  }
  if (fd < 0) {
    failure = errno;
    return kErrOpen;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    failure = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return kErrOpen;
  }
  auto u = std::make_unique<Unit>();
  u->path = name;
  u->fd = fd;
  u->writable = writable;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  u->seekable = S_ISREG(st.st_mode);
  u->mode = st.st_mode & 07777;
  u->fresh = status == OpenStatus::New;
  u->target = std::move(target);
  u->temporary = std::move(temporary);
  registry().units.emplace(unit, std::move(u));
  return kOk;
}

int open_failure() { return registry().open_failure; }

int publish(int unit, std::string_view as) {
  Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u) return kErrNotOpen;
  if (!u->fresh) return kOk;
  const std::string to = as.empty() ? u->target : std::string(as);
  (void)flush_unit(*u);  // a refused write stays recorded for the unit
  // The file replaced keeps its mode: one made unreadable to others stays so.
  // (The new file, which no one else has opened, has the mode it was made
  // with.)
  struct stat st {};
  if (::stat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != u->mode) {
    (void)::fchmod(u->fd, st.st_mode & 07777);
  }
  const int reason = name_fresh(*u, to);
  if (reason != 0) {
    registry().open_failure = reason;
    return kErrOpen;
  }
  u->fresh = false;
  u->temporary.clear();
  u->target.clear();
  if (!as.empty()) u->path = to;
  // The file is the run's own from now on: held by its identity while the
  // unit is open, so that another run that reaches it under another name (a
  // hard link) finds it taken.
  (void)::flock(u->fd, LOCK_EX | LOCK_NB);
  return kOk;
}

bool is_new(int unit) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  return u != nullptr && u->fresh;
}

std::vector<int> new_units() {
  std::vector<int> units;
  for (const auto& [no, u] : registry().units) {
    if (u->fresh) units.push_back(no);
  }
  std::sort(units.begin(), units.end());
  return units;
}

int publish_all() {
  int failed = kConsole;
  for (auto& [no, u] : registry().units) {
    if (u->fresh && publish(no) != kOk && (failed == kConsole || no < failed)) failed = no;
  }
  return failed;
}

int close(int unit) {
  if (unit == kConsole) return flush(kConsole);
  Registry& r = registry();
  auto it = r.units.find(unit);
  if (it == r.units.end()) return kErrNotOpen;
  // A new file that was not published is dropped with what it holds.
  const int st = it->second->fresh ? kOk : flush_unit(*it->second);
  discard_fresh(*it->second);
  ::close(it->second->fd);
  r.units.erase(it);
  r.last = nullptr;
  r.last_no = INT_MIN;
  return st;
}

bool is_open(int unit) { return unit == kConsole || find(unit) != nullptr; }

std::string name_of(int unit) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  return u ? u->path : std::string();
}

int rewind(int unit) {
  if (unit == kConsole) return kErrConsole;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  int st = kOk;
  if (u->writing) {
    // The file is read again only if the unit is read again.
    st = flush_unit(*u);
    u->writing = false;
    u->loaded = false;
  }
  u->off = 0;
  return st;
}

int backspace(int unit) {
  if (unit == kConsole) return kErrConsole;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  const int st = ensure_loaded(*u);
  if (st != kOk) return st;
  std::size_t e = u->off;
  if (e == 0) return kOk;
  // Step over the line end of the previous record (a last record may have
  // none), then back to the character after the line end before it.
  if (byte_at(*u, e - 1) == '\n') --e;
  for (;;) {
    const char* w = u->window.data.get();
    while (e > u->base && w[e - 1 - u->base] != '\n') --e;
    if (e > u->base || e == 0) break;
    // The record starts before the window: the window moves back a read's
    // length (a file that cannot be positioned keeps all its bytes).
    const std::size_t from = e > kReadChunk ? e - kReadChunk : 0;
    start_window(*u, from);
    u->off = from;
    while (!u->at_end && u->base + u->window.size < e) {
      const int rs = fill(*u);
      if (rs != kOk) return rs;
    }
    e = std::min(e, u->base + u->window.size);  // the file has shrunk meanwhile
  }
  u->off = e;
  return kOk;
}

int flush(int unit) {
  if (unit == kConsole) return std::fflush(stdout) == 0 ? kOk : kErrWrite;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  return flush_unit(*u);
}

std::int64_t size_of(int unit) {
  Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u) return -1;
  (void)flush_unit(*u);
  struct stat st {};
  if (::fstat(u->fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

int insert_bytes(int unit, std::int64_t at, std::string_view text) {
  Unit* u = unit == kConsole ? nullptr : find(unit);
  if (!u) return kErrNotOpen;
  if (!u->writable || !u->seekable || u->fresh) return kErrWrite;
  if (flush_unit(*u) != kOk) return kErrWrite;
  struct stat st {};
  if (::fstat(u->fd, &st) != 0 || at < 0 || at > st.st_size) return kErrWrite;
  // The new file replaces the one the path leads to: through a symbolic
  // link, the link's target, so that the link stays and leads to the whole
  // file.
  std::string target = u->path;
  if (char* real = ::realpath(u->path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = scratch_name(target);
    fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    if (u->failure == 0) u->failure = errno;
    return kErrWrite;
  }
  // The bytes before `at`, the text, then the rest, a chunk at a time.
  auto copy = [&](std::int64_t from, std::int64_t to) {
    std::vector<char> chunk(std::min<std::int64_t>(std::max<std::int64_t>(to - from, 1), 1 << 20));
    while (from < to) {
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(to - from, static_cast<std::int64_t>(chunk.size())));
      const ssize_t k = ::pread(u->fd, chunk.data(), want, static_cast<off_t>(from));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0 || !write_all(fd, chunk.data(), static_cast<std::size_t>(k))) return false;
      from += k;
    }
    return true;
  };
  const bool written = copy(0, at) && write_all(fd, text.data(), text.size()) &&
                       copy(at, st.st_size) && ::fchmod(fd, st.st_mode & 07777) == 0 &&
                       ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) {
    if (u->failure == 0) u->failure = errno != 0 ? errno : EIO;
    ::close(fd);
    ::unlink(temporary.c_str());
    return kErrWrite;
  }
  struct stat fresh {};
  ::fstat(fd, &fresh);
  ::close(u->fd);
  u->fd = fd;
  u->dev = fresh.st_dev;
  u->ino = fresh.st_ino;
  u->window.release();
  u->loaded = false;
  u->off = 0;
  u->writing = true;
  return kOk;
}

std::vector<std::vector<std::string>> remove_leftovers(std::span<const std::string> paths) {
  std::vector<std::vector<std::string>> removed(paths.size());
  // The files of each folder, that it is read once for all of them.
  struct Beside {
    std::string folder;
    std::vector<std::pair<std::size_t, std::string>> bases;  // path index, its target's name
  };
  std::vector<Beside> folders;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string target = link_target(paths[i]);
    const std::size_t slash = target.find_last_of('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string folder = folder_of(target);
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&folder](const Beside& b) { return b.folder == folder; });
    if (it == folders.end()) it = folders.insert(folders.end(), Beside{std::move(folder), {}});
    it->bases.emplace_back(i, std::move(base));
  }
  for (const Beside& beside : folders) {
    const std::string& folder = beside.folder;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view entryName = entry->d_name;
      if (entryName.find(kScratchMark) == std::string_view::npos) continue;
      // The first of the paths whose scratch file it is (a file written
      // under two names is cleared once).
      for (const auto& [index, base] : beside.bases) {
        const long pid = scratch_owner(entryName, base);
        if (pid == 0) continue;
        // A process that still runs keeps its files (a number taken again by
        // another process keeps them too: nothing is removed on a guess).
        if (pid < 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 ||
            errno != ESRCH) {
          break;
        }
        const std::string name = folder == "." ? std::string(entryName)
                                               : folder + (folder == "/" ? "" : "/") + entry->d_name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(name.c_str()) == 0) {
          removed[index].push_back(name);
        }
        break;
      }
    }
    ::closedir(dir);
  }
  return removed;
}

int write_failure(int unit) {
  const Unit* u = unit == kConsole ? nullptr : find(unit);
  return u ? u->failure : 0;
}

int flush_all() {
  int failed = kConsole;
  for (auto& [no, u] : registry().units) {
    (void)flush_unit(*u);
    if (u->failure != 0 && (failed == kConsole || no < failed)) failed = no;
  }
  return failed;
}

void close_all() {
  Registry& r = registry();
  while (!r.units.empty()) close(r.units.begin()->first);
  r.fault.clear();
  std::fflush(stdout);
}

int read_line(int unit, std::string& line) {
  detail::forget_read_fault();
  std::string_view rec;
  const int st = detail::next_record(unit, rec);
  if (st == kOk) line.assign(rec);
  return st;
}

int write_line(int unit, std::string_view text) {
  int st = kOk;
  std::string* out = detail::begin_output(unit, st);
  if (!out) return st;
  out->append(text);
  out->push_back('\n');
  return detail::end_output(unit);
}

}  // namespace textio
