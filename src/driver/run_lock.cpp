#include "driver/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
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

// The lock files the run holds open, and with them its locks.
std::vector<LockFile> gLockFiles;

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

// The lock file of the folder, opened (and made when missing) once; -1 with
// the system's reason in `failure` when it cannot be.
int LockFileOf(const std::string& folder, int& failure) {
  for (const LockFile& lock : gLockFiles) {
    if (lock.folder == folder) return lock.fd;
  }
  const std::string path = (std::filesystem::path(folder) / kLockFileName).string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = errno;
    return -1;
  }
  gLockFiles.push_back({folder, fd});
  return fd;
}

// "process <pid>" and the folder it works in, where the system tells.
std::string Holder(pid_t pid) {
  if (pid <= 0) return "another run";
  std::string text = "another run (process " + std::to_string(pid);
  std::error_code ec;
  const std::filesystem::path cwd =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
  if (!ec) text += ", working in " + cwd.string();
  return text + ")";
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

}  // namespace

void LockRunFiles(const std::string& folder, std::span<const WrittenFile> files) {
  UnlockRunFiles();
  std::vector<LockSlot> slots{{folder, 0, nullptr}};
  for (const WrittenFile& file : files) {
    struct stat st {};
    // Devices (several outputs to /dev/null) are shared without loss.
    if (::stat(file.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
    const std::filesystem::path path(file.path);
    slots.push_back({path.parent_path().string(), ByteOfName(path.filename().string()), &file});
  }
  std::ranges::sort(slots, {}, [](const LockSlot& s) { return std::tie(s.folder, s.offset); });
  for (const LockSlot& slot : slots) {
    int failure = 0;
    const int fd = LockFileOf(slot.folder, failure);
    if (fd < 0) {
      // A folder the run may not write in: its files are written over as
      // they stand, without a lock.
      if (failure == EACCES || failure == EROFS || failure == EPERM) continue;
      gErrorState.IOSTS = textio::kErrOpen;
      INPERR("Error opening " + (std::filesystem::path(slot.folder) / kLockFileName).string() +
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
  }
}

void UnlockRunFiles() {
  for (const LockFile& lock : gLockFiles) ::close(lock.fd);
  gLockFiles.clear();
}
