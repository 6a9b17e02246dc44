// What the module's team of threads reads of the machine it runs on to
// decide whether its waits spin (worker_team.h): the processors the process
// may run on, the processors' worth of time its quota allows, and how long
// the team's threads waited for a processor while they could run. The team
// takes the readings through machine_gauge, which a test replaces with
// readings of its own.
#pragma once

#include <limits>
#include <memory>
#include <string>

namespace kestrim {

struct machine_reading {
  // The processors of the process's affinity mask; 0 where the system does
  // not tell.
  int cores = 0;
  // The processors' worth of time the processor quota of the process's
  // control group allows (quota over period); infinity without a quota.
  double quota = std::numeric_limits<double>::infinity();
  // The largest share of the time since the last reading that one of the
  // team's threads waited for a processor while it could run; negative
  // where the system does not tell, and at the first reading of the thread
  // that drives the team.
  double waiting = -1.0;
};

class machine_gauge {
 public:
  virtual ~machine_gauge() = default;
  // A thread of the team other than the driving one, from that thread, as
  // it starts to serve; it is read until the gauge ends.
  virtual void add_thread() = 0;
  // The readings now, from the thread that drives the team.
  virtual machine_reading read() = 0;
};

// The gauge of the running system (Linux: the affinity mask, the control
// group's quota read once, the scheduler statistics of every thread; other
// systems: the processor count alone).
std::unique_ptr<machine_gauge> system_gauge();

// The processors' worth of time that the quotas of the control groups a
// process belongs to allow: the smallest over the process's group and its
// ancestors, infinity where none is set. groups is the text of the
// process's group list (/proc/self/cgroup), root the folder where the group
// hierarchies are mounted (/sys/fs/cgroup): the unified hierarchy there
// (cpu.max), the processor controller's below it (cpu.cfs_quota_us and
// cpu.cfs_period_us).
double processor_quota(const std::string& groups, const std::string& root);

}  // namespace kestrim
