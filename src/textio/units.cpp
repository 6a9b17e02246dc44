// Numbered units: a file per unit, its contents held in memory for reading
// and its output buffered and appended at the write position.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "textio/textio.h"
#include "textio/unit_io.h"

namespace textio {
namespace {

// Output is handed to the file once this much is buffered.
constexpr std::size_t kFlushAt = 1 << 20;

struct Unit {
  std::string path;
  int fd = -1;
  bool writable = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // Reading: the file as last loaded and the byte offset of the next record.
  // The image is loaded on the first read, so a file that is only written is
  // never read.
  std::string image;
  bool loaded = false;
  std::size_t off = 0;
  // Writing: records are appended at the end of the file; `out` holds those
  // not yet handed to it.
  bool writing = false;
  std::string out;
};

struct Registry {
  std::unordered_map<int, std::unique_ptr<Unit>> units;
  int last_no = INT_MIN;
  Unit* last = nullptr;
  std::string console_out;

  ~Registry() {
    // Process end: pending output reaches its files.
    for (auto& [no, u] : units) {
      (void)no;
      if (!u->out.empty()) (void)::write(u->fd, u->out.data(), u->out.size());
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
  if (!write_all(u.fd, u.out.data(), u.out.size())) return kErrWrite;
  u.out.clear();
  return kOk;
}

// Loads the whole file into the image.
int load(Unit& u) {
  u.image.clear();
  struct stat st {};
  if (::fstat(u.fd, &st) == 0 && S_ISREG(st.st_mode)) u.image.reserve(static_cast<std::size_t>(st.st_size));
  if (::lseek(u.fd, 0, SEEK_SET) < 0 && errno != ESPIPE) return kErrOpen;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t k = ::read(u.fd, chunk, sizeof chunk);
    if (k < 0) {
      if (errno == EINTR) continue;
      return kErrOpen;
    }
    if (k == 0) break;
    u.image.append(chunk, static_cast<std::size_t>(k));
  }
  u.loaded = true;
  return kOk;
}

// Ends a run of writes before the unit is read or moved: the output goes to
// the file and the position is its end.
int stop_writing(Unit& u) {
  if (!u.writing) return kOk;
  int st = flush_unit(u);
  u.writing = false;
  const int ls = load(u);
  if (st == kOk) st = ls;
  u.off = u.image.size();
  return st;
}

int ensure_loaded(Unit& u) {
  if (u.writing) return stop_writing(u);
  return u.loaded ? kOk : load(u);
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
    need_newline = at > 0 && at == u.image.size() && u.image[at - 1] != '\n';
  }
  if (::ftruncate(u.fd, static_cast<off_t>(at)) != 0 && errno != EINVAL) return kErrWrite;
  if (::lseek(u.fd, static_cast<off_t>(at), SEEK_SET) < 0 && errno != ESPIPE) return kErrWrite;
  std::string().swap(u.image);
  u.loaded = false;
  u.off = 0;
  u.writing = true;
  if (need_newline) u.out.push_back('\n');
  return kOk;
}

}  // namespace

namespace detail {

std::string_view take_line(std::string_view text, std::size_t& off) {
  const char* b = text.data() + off;
  const std::size_t rest = text.size() - off;
  const void* nl = std::memchr(b, '\n', rest);
  std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : rest;
  off += nl ? n + 1 : n;
  if (n > 0 && b[n - 1] == '\r') --n;
  return std::string_view(b, n);
}

int next_record(int unit, std::string_view& rec) {
  if (unit == kConsole) return kErrConsole;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  if (u->writing || !u->loaded) {
    const int st = ensure_loaded(*u);
    if (st != kOk) return st;
  }
  if (u->off >= u->image.size()) return kEndOfFile;
  rec = take_line(u->image, u->off);
  return kOk;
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
  if (name.empty()) return kErrOpen;
  int flags = O_CLOEXEC;
  switch (status) {
    case OpenStatus::Old: break;
    case OpenStatus::Unknown: flags |= O_CREAT; break;
    case OpenStatus::Replace: flags |= O_CREAT | O_TRUNC; break;
  }
  bool writable = true;
  int fd = ::open(name.c_str(), flags | O_RDWR, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && status != OpenStatus::Replace) {
    fd = ::open(name.c_str(), (flags & ~O_CREAT) | O_RDONLY);
    writable = false;
  }
  if (fd < 0) return kErrOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kErrOpen;
  }
  auto u = std::make_unique<Unit>();
  u->path = name;
  u->fd = fd;
  u->writable = writable;
  u->dev = st.st_dev;
  u->ino = st.st_ino;
  registry().units.emplace(unit, std::move(u));
  return kOk;
}

int close(int unit) {
  if (unit == kConsole) return flush(kConsole);
  Registry& r = registry();
  auto it = r.units.find(unit);
  if (it == r.units.end()) return kErrNotOpen;
  const int st = flush_unit(*it->second);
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
    // The image is reloaded only if the unit is read again.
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
  if (u->image[e - 1] == '\n') --e;
  while (e > 0 && u->image[e - 1] != '\n') --e;
  u->off = e;
  return kOk;
}

int flush(int unit) {
  if (unit == kConsole) return std::fflush(stdout) == 0 ? kOk : kErrWrite;
  Unit* u = find(unit);
  if (!u) return kErrNotOpen;
  return flush_unit(*u);
}

void close_all() {
  Registry& r = registry();
  while (!r.units.empty()) close(r.units.begin()->first);
  std::fflush(stdout);
}

int read_line(int unit, std::string& line) {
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
