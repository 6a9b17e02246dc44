#include "reactmod/machine_gauge.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

constexpr double no_quota = std::numeric_limits<double>::infinity();

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A positive number written alone as a word; 0 otherwise (also for "max"
// and -1, the words of no quota).
double positive_number(const std::string& word) {
  if (word.empty()) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  return *end == '\0' && value > 0.0 ? value : 0.0;
}

// The quota over the period of one group of the unified hierarchy:
// "cpu.max" holds the quota ("max" for none) and the period, microseconds.
double unified_quota(const std::string& group) {
  std::istringstream text(read_text(group + "/cpu.max"));
  std::string quota, period;
  text >> quota >> period;
  const double q = positive_number(quota), p = positive_number(period);
  return q > 0.0 && p > 0.0 ? q / p : no_quota;
}

// The same of a group of the processor controller's own hierarchy, which
// writes -1 for no quota.
double controller_quota(const std::string& group) {
  std::istringstream quota(read_text(group + "/cpu.cfs_quota_us"));
  std::istringstream period(read_text(group + "/cpu.cfs_period_us"));
  std::string q_word, p_word;
  quota >> q_word;
  period >> p_word;
  const double q = positive_number(q_word), p = positive_number(p_word);
  return q > 0.0 && p > 0.0 ? q / p : no_quota;
}

// The smallest quota of the group at `path` below the hierarchy's folder
// and of its ancestors: a group takes no more than its parent allows. A
// group path that the folder does not hold (a container that sees its own
// group as the root) reads as no quota up to the folder itself.
template <class Quota>
double smallest_up(const std::string& hierarchy, std::string path, Quota quota) {
  double least = no_quota;
  for (;;) {
    least = std::min(least, quota(hierarchy + path));
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) break;
    path.erase(slash);
  }
  return least;
}

bool lists_controller(const std::string& controllers, const std::string& name) {
  std::istringstream list(controllers);
  for (std::string one; std::getline(list, one, ',');)
    if (one == name) return true;
  return false;
}

}  // namespace

double processor_quota(const std::string& groups, const std::string& root) {
  double least = no_quota;
  std::istringstream lines(groups);
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") path.clear();
    if (controllers.empty()) {
      least = std::min(least, smallest_up(root, path, unified_quota));
    } else if (lists_controller(controllers, "cpu")) {
      // Mounted under the list of its controllers ("cpu,cpuacct"), or
      // under "cpu" (often a link to it).
      for (const std::string& folder : {root + "/" + controllers, root + "/cpu"})
        if (std::ifstream(folder + "/cpu.cfs_period_us")) {
          least = std::min(least, smallest_up(folder, path, controller_quota));
          break;
        }
    }
  }
  return least;
}

namespace {

#if defined(__linux__)

double nanoseconds_now() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The processors of the calling thread's affinity mask, which the team's
// threads share (they inherit it); 0 where the system does not tell.
int affinity_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  // More processors than a fixed set holds.
  for (int count = 2 * CPU_SETSIZE; errno == EINVAL && count <= (1 << 20); count *= 2) {
    cpu_set_t* large = CPU_ALLOC(static_cast<std::size_t>(count));
    if (large == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(count));
    const int cores =
        sched_getaffinity(0, size, large) == 0 ? CPU_COUNT_S(size, large) : 0;
    CPU_FREE(large);
    if (cores > 0) return cores;
  }
  return 0;
}

// The time one thread of the process has waited for a processor while it
// could run: the second number of its scheduler statistics, nanoseconds,
// read by the thread that drives the team.  The file of a thread of the
// team other than the driving one is opened at each reading and closed at
// once: those threads start at the first call that runs the parts at once,
// which on one processor is only once other work takes it, and under load
// they start late; a file each kept open would make the files a run holds
// open depend on when, or whether, they started.  The driving thread's
// file (`kept`) stays open from its first reading, which the run's first
// parallel call takes.
class thread_delay {
 public:
  thread_delay() = default;
  thread_delay(long tid, bool kept) : tid_(tid), kept_(kept) {}
  thread_delay(thread_delay&& other) noexcept
      : tid_(other.tid_), kept_(other.kept_), file_(std::exchange(other.file_, -1)),
        last_(other.last_), read_(other.read_) {}
  thread_delay& operator=(thread_delay&& other) noexcept {
    tid_ = other.tid_;
    kept_ = other.kept_;
    std::swap(file_, other.file_);
    last_ = other.last_;
    read_ = other.read_;
    return *this;
  }
  thread_delay(const thread_delay&) = delete;
  thread_delay& operator=(const thread_delay&) = delete;
  ~thread_delay() {
    if (file_ >= 0) close(file_);
  }

  // Nanoseconds waited since the last reading; negative at the first
  // reading and where the system does not tell (a thread that has ended).
  double since_last() {
    if (tid_ <= 0) return -1.0;
    if (file_ < 0) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid_);
      file_ = open(path, O_RDONLY | O_CLOEXEC);
      if (file_ < 0) return -1.0;
    }
    char text[96];
    const ssize_t got = pread(file_, text, sizeof text - 1, 0);
    if (!kept_) {
      close(file_);
      file_ = -1;
    }
    if (got <= 0) return -1.0;
    text[got] = '\0';
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return -1.0;
    const double delay = static_cast<double>(waiting);
    const double since = read_ ? delay - last_ : -1.0;
    last_ = delay;
    read_ = true;
    return since;
  }

 private:
  long tid_ = 0;
  bool kept_ = false;
  int file_ = -1;
  double last_ = 0.0;
  bool read_ = false;
};

long own_thread_id() { return syscall(SYS_gettid); }

class linux_gauge final : public machine_gauge {
 public:
  linux_gauge() : quota_(processor_quota(read_text("/proc/self/cgroup"), "/sys/fs/cgroup")) {}

  void add_thread() override {
    thread_delay own(own_thread_id(), false);
    const std::lock_guard<std::mutex> lock(mutex_);
    helpers_.push_back(std::move(own));
  }

  machine_reading read() override {
    machine_reading now;
    now.cores = affinity_cores();
    now.quota = quota_;
    // A thread that drives the team in place of another is read from then
    // on.
    const long self = own_thread_id();
    if (self != driver_id_) {
      driver_ = thread_delay(self, true);
      driver_id_ = self;
    }
    const double time = nanoseconds_now();
    const double elapsed = std::max(time - last_time_, 1.0);
    last_time_ = time;
    const double own = driver_.since_last();
    double worst = own / elapsed;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (thread_delay& helper : helpers_) {
        const double waited = helper.since_last();
        if (waited >= 0.0) worst = std::max(worst, waited / elapsed);
      }
    }
    now.waiting = own < 0.0 ? -1.0 : worst;
    return now;
  }

 private:
  const double quota_;
  std::mutex mutex_;               // guards helpers_, which the helpers add to
  std::vector<thread_delay> helpers_;
  thread_delay driver_;
  long driver_id_ = 0;
  double last_time_ = 0.0;
};

#else

// Elsewhere the processor count alone: the team does not spin without
// readings of its threads' waits.
class count_gauge final : public machine_gauge {
 public:
  void add_thread() override {}
  machine_reading read() override {
    machine_reading now;
    now.cores = static_cast<int>(std::thread::hardware_concurrency());
    return now;
  }
};

#endif

}  // namespace

std::unique_ptr<machine_gauge> system_gauge() {
#if defined(__linux__)
  return std::make_unique<linux_gauge>();
#else
  return std::make_unique<count_gauge>();
#endif
}

}  // namespace kestrim
