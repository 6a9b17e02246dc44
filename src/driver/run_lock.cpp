#include "driver/run_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "model/errors.h"
#include "model/modules.h"

namespace {

// An open lock file and the folder it stands in.
struct LockFile {
  std::string folder;
  int fd = -1;
};

// The lock files the run holds open, and with them its name locks.
std::vector<LockFile> gLockFiles;

// A file of the run locked by its identity: the descriptor that holds the
// lock, open for the run's life.
struct IdentityLock {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
};
std::vector<IdentityLock> gIdentityLocks;

// The files of the run, for the identity locks of those it makes, and
// whether each is held by its identity.
std::vector<WrittenFile> gWrittenFiles;
std::vector<bool> gHeldFiles;

// One lock to take: byte `offset` of the lock file of `folder`, for `file`
// (null: the run's folder itself).
struct LockSlot {
  std::string folder;
  off_t offset = 0;
  const WrittenFile* file = nullptr;
};

// The byte of a file name in its folder's lock file: 1 to 2^31 - 2, from an
// FNV-1a hash of the name (byte 0 is the folder's).
off_t ByteOfName(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<off_t>(1 + hash % (std::uint64_t{INT_MAX} - 1));
}

std::string LockPathOf(const std::string& folder) {
  return (std::filesystem::path(folder) / kLockFileName).string();
}

// A lock file made by this run can be written by everyone who may write in
// its folder: a run of another user there must be able to take its record
// locks (a lock file of the user's own permissions would shut every other
// user out of the folder).  Its content is never read.
void ShareWithFolder(int fd, const std::string& folder) {
  struct stat dir {}, own {};
  if (::stat(folder.c_str(), &dir) != 0 || ::fstat(fd, &own) != 0) return;
  mode_t mode = own.st_mode & 07777;
  if ((dir.st_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((dir.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  if (mode != (own.st_mode & 07777)) (void)::fchmod(fd, mode);
}

// The lock file of the folder, opened (and made when missing) once.  -1
// with the system's reason in `failure` when it cannot be; `exists` tells
// whether a file of its name is there (one the run may not write).
int LockFileOf(const std::string& folder, int& failure, bool& exists) {
  for (const LockFile& lock : gLockFiles) {
    if (lock.folder == folder) return lock.fd;
  }
  const std::string path = LockPathOf(folder);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ShareWithFolder(fd, folder);
    } else if (errno == EEXIST) {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed in between: make it again
    }
    if (fd < 0) {
      failure = errno;
      struct stat st {};
      exists = ::lstat(path.c_str(), &st) == 0;
      return -1;
    }
    gLockFiles.push_back({folder, fd});
    return fd;
  }
  failure = ENOENT;
  exists = false;
  return -1;
}

// "another run (process <pid>, working in <folder>)", as far as the system
// tells.
std::string Holder(pid_t pid) {
  if (pid <= 0) return "another run";
  std::string text = "another run (process " + std::to_string(pid);
  std::error_code ec;
  const std::filesystem::path cwd =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  if (!ec) text += ", working in " + cwd.string();
  return text + ")";
}

// The process that holds a lock (flock) on the file of the identity, from
// the system's table of locks; 0 when it does not tell.
pid_t FileLockHolder(dev_t dev, ino_t ino) {
  std::ifstream table("/proc/locks");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(words >> number >> kind) || kind != "FLOCK") continue;  // also "->" of a waiter
    if (!(words >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
    if (major == ::major(dev) && minor == ::minor(dev) && node == ino) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

// Ends the run: another process holds the lock of `slot`.
[[noreturn]] void Refuse(int fd, const LockSlot& slot) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = slot.offset;
  probe.l_len = 1;
  pid_t pid = 0;
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) pid = probe.l_pid;
  gErrorState.IOSTS = textio::kOk;
  if (slot.file == nullptr) {
    INPERR("Error: " + Holder(pid) + " writes its results in this folder (" + slot.folder +
           "): a second run here would empty them under it; wait for it to end, or start this "
           "run in a folder of its own");
  }
  INPERR("Error: " + Holder(pid) + " writes \"" + slot.file->name + "\"" + slot.file->what +
         ", which is \"" + slot.file->path + "\": this run would empty it under that run; wait "
         "for it to end, or give this run files of its own");
}

// Ends the run: the lock file of the folder exists, but this run may not
// write it (left by another user), so it cannot take its record locks.
[[noreturn]] void RefuseLockFile(const std::string& folder, int failure) {
  const std::string path = LockPathOf(folder);
  std::string owner;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    owner = ::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found
                ? std::string(found->pw_name)
                : "user " + std::to_string(st.st_uid);
  }
  gErrorState.IOSTS = textio::kErrOpen;
  INPERR("Error: the lock file " + path + ", which keeps two runs off the same files, may not be "
         "written by this run (" + std::strerror(failure) +
         (owner.empty() ? std::string() : "; it belongs to " + owner) +
         "): without its locks this run could empty the results of another run in " + folder +
         ". Make it writable for every user who runs there (chmod a+w " + path +
         "), or remove it while no run works there, or give this run a folder of its own");
}

// Whether the run holds the file of that identity already.
bool HeldByIdentity(const struct stat& st) {
  for (const IdentityLock& held : gIdentityLocks) {
    if (held.dev == st.st_dev && held.ino == st.st_ino) return true;
  }
  return false;
}

// Locks the file by its identity when it exists and is a regular file the
// run writes in place (`found`: what stat told of its path just before, null
// to ask); ends the run when another process holds it.  A file system
// without such locks leaves the file to its name lock.  Whether the run
// holds the file by its identity.
bool LockIdentity(const WrittenFile& file, const struct stat* found = nullptr) {
  if (!file.inPlace) return false;
  struct stat st {};
  if (found != nullptr) {
    st = *found;
  } else if (::stat(file.path.c_str(), &st) != 0) {
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (HeldByIdentity(st)) return true;
  // Open for writing where it may be (a network file system locks only such
  // descriptors); the open changes nothing in the file.
  int fd = ::open(file.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;  // the run's own open of it reports why
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // The path may lead to another file by now.
  if (HeldByIdentity(st)) {
    ::close(fd);
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    gIdentityLocks.push_back({st.st_dev, st.st_ino, fd});
    return true;
  }
  const int failure = errno;
  ::close(fd);
  if (failure != EWOULDBLOCK) return false;
  gErrorState.IOSTS = textio::kOk;
  INPERR("Error: " + Holder(FileLockHolder(st.st_dev, st.st_ino)) + " writes \"" + file.name +
         "\"" + file.what + ", which is \"" + file.path +
         "\", under another name (the same file, through a hard link or another path): this "
         "run would empty it under that run; wait for it to end, or give this run files of "
         "its own");
}

// Removes what a killed run left of the run's files and names it on the
// console: the scratch files of processes that no longer run, and, where
// every name lock is held (no other run can be writing them), the run's
// temporaries.
void RemoveLeftovers(bool locked) {
  std::vector<std::string> paths;
  paths.reserve(gWrittenFiles.size());
  for (const WrittenFile& file : gWrittenFiles) paths.push_back(file.path);
  std::vector<std::vector<std::string>> scratch = textio::remove_leftovers(paths);
  std::vector<std::string> removed;
  for (std::size_t i = 0; i < gWrittenFiles.size(); ++i) {
    const WrittenFile& file = gWrittenFiles[i];
    for (std::string& name : scratch[i]) removed.push_back(std::move(name));
    struct stat st {};
    if (locked && file.leftover && ::lstat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::unlink(file.path.c_str()) == 0) {
      removed.push_back(file.name);
    }
  }
  for (const std::string& name : removed) {
    textio::write_list(textio::kConsole, "Removed " + name + ", left by a run that was killed");
  }
}

}  // namespace

void LockRunFiles(const std::string& folder, std::span<const WrittenFile> files) {
  UnlockRunFiles();
  gWrittenFiles.assign(files.begin(), files.end());
  gHeldFiles.assign(gWrittenFiles.size(), false);
  std::vector<LockSlot> slots{{folder, 0, nullptr}};
  // What stat tells of each path, for the identity locks below: missing or
  // not a regular file is left to LockMadeFiles.
  std::vector<struct stat> found(gWrittenFiles.size());
  std::vector<bool> exists(gWrittenFiles.size(), false);
  for (std::size_t i = 0; i < gWrittenFiles.size(); ++i) {
    const WrittenFile& file = gWrittenFiles[i];
    struct stat& st = found[i];
    exists[i] = ::stat(file.path.c_str(), &st) == 0;
    // Devices (several outputs to /dev/null) are shared without loss.
    if (exists[i] && !S_ISREG(st.st_mode)) continue;
    const std::filesystem::path path(file.path);
    slots.push_back({path.parent_path().string(), ByteOfName(path.filename().string()), &file});
  }
  std::ranges::sort(slots, {}, [](const LockSlot& s) { return std::tie(s.folder, s.offset); });
  bool locked = true;  // every name lock taken
  for (const LockSlot& slot : slots) {
    int failure = 0;
    bool exists = false;
    const int fd = LockFileOf(slot.folder, failure, exists);
    locked = locked && fd >= 0;
    if (fd < 0) {
      if (failure == EACCES || failure == EROFS || failure == EPERM) {
        // A lock file left by another user: its record locks cannot be
        // taken, and a run without them could write another's results.
        if (exists) RefuseLockFile(slot.folder, failure);
        // A folder the run may not write in: the files it writes there
        // exist already, and their identities are locked below.
        continue;
      }
      gErrorState.IOSTS = textio::kErrOpen;
      INPERR("Error opening " + LockPathOf(slot.folder) +
             ", the lock of the files the run writes in its folder (" + std::strerror(failure) +
             ")");
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot.offset;
    lock.l_len = 1;
    if (::fcntl(fd, F_SETLK, &lock) == 0) continue;
    // A file system without record locks goes unlocked.
    if (errno == EACCES || errno == EAGAIN) Refuse(fd, slot);
    locked = false;
  }
  for (std::size_t i = 0; i < gWrittenFiles.size(); ++i) {
    if (exists[i]) gHeldFiles[i] = LockIdentity(gWrittenFiles[i], &found[i]);
  }
  RemoveLeftovers(locked);
}

void LockMadeFiles() {
  // A file held since LockRunFiles is the one the run found there: the run
  // replaces its files only when it publishes them, which locks them anew.
  for (std::size_t i = 0; i < gWrittenFiles.size(); ++i) {
    if (!gHeldFiles[i]) gHeldFiles[i] = LockIdentity(gWrittenFiles[i]);
  }
}

void UnlockRunFiles() {
  for (const IdentityLock& lock : gIdentityLocks) ::close(lock.fd);
  gIdentityLocks.clear();
  for (const LockFile& lock : gLockFiles) ::close(lock.fd);
  gLockFiles.clear();
  gWrittenFiles.clear();
  gHeldFiles.clear();
}
