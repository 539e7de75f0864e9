// How many processors this process may use: the processors of its affinity
// mask, capped by a CPU quota of its control group (cgroup v2's cpu.max or
// v1's cpu.cfs_quota_us over cpu.cfs_period_us), the count that -t 0 means.
#pragma once
#include <cstdint>
#include <string>

// The processors of the affinity mask the process has now (at least 1).
uint32_t affinity_cpu_count();

// The smallest CPU quota, rounded up to whole processors, of the control
// groups named by `proc_cgroup` (the text of /proc/self/cgroup) and their
// parents, looked up under the mount point `root` (/sys/fs/cgroup); 0 when
// none sets one.
uint32_t cgroup_cpu_limit(const std::string &root, const std::string &proc_cgroup);

// affinity_cpu_count capped by the quota of /proc/self/cgroup.
uint32_t usable_cpu_count();
