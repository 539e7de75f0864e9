// The processors -t 0 counts. A container or a systemd unit often limits a
// process by a CPU quota rather than by its affinity mask, so both are read:
// the quota of every control group from the process's own up to the root of
// the mount (a container sees its own group as that root) caps the count.
#include "run/cpu_count.h"

#include <sched.h>

#include <fstream>
#include <sstream>

uint32_t affinity_cpu_count()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  int n = CPU_COUNT(&set);
  return n < 1 ? 1 : (uint32_t)n;
}

static bool read_words(const std::string &path, std::string &a, std::string &b)
{
  std::ifstream f(path);
  a.clear();
  b.clear();
  f >> a >> b;
  return !a.empty();
}

static uint64_t to_u64(const std::string &s, bool &ok)
{
  ok = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() < 19;
  return ok ? std::stoull(s) : 0;
}

// Whole processors of a quota of `quota` microseconds per `period`, or 0.
static uint32_t processors_of(const std::string &quota, const std::string &period)
{
  bool ok_q, ok_p;
  uint64_t q = to_u64(quota, ok_q), t = to_u64(period, ok_p);
  if (!ok_q || !ok_p || q == 0 || t == 0)
    return 0;  // "max", -1 or nothing readable: no limit
  uint64_t n = (q + t - 1) / t;
  return n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

static void take_limit(uint32_t &limit, uint32_t n)
{
  if (n != 0 && (limit == 0 || n < limit))
    limit = n;
}

// The limit of one hierarchy: the group at `path` under `base` and each
// parent up to `base` itself.
static uint32_t hierarchy_limit(const std::string &base, std::string path, bool v2)
{
  uint32_t limit = 0;
  for (;;) {
    std::string dir = base + path;
    std::string a, b;
    if (v2) {
      if (read_words(dir + "/cpu.max", a, b))
        take_limit(limit, processors_of(a, b));
    } else {
      std::string period, unused;
      if (read_words(dir + "/cpu.cfs_quota_us", a, unused) && read_words(dir + "/cpu.cfs_period_us", period, b))
        take_limit(limit, processors_of(a, period));
    }
    size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos)
      break;
    path.erase(slash);
  }
  return limit;
}

uint32_t cgroup_cpu_limit(const std::string &root, const std::string &proc_cgroup)
{
  uint32_t limit = 0;
  std::istringstream lines(proc_cgroup);
  for (std::string line; std::getline(lines, line);) {
    // "ID:CONTROLLERS:PATH"; cgroup v2 has ID 0 and no controllers.
    size_t c1 = line.find(':'), c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string::npos)
      continue;
    std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
    std::string path = line.substr(c2 + 1);
    if (path == "/")
      path.clear();
    if (controllers.empty()) {
      // The unified hierarchy: mounted at the root, or beside the v1 ones.
      take_limit(limit, hierarchy_limit(root, path, true));
      take_limit(limit, hierarchy_limit(root + "/unified", path, true));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
      if (name == "cpu") {
        take_limit(limit, hierarchy_limit(root + "/" + controllers, path, false));
        if (controllers != "cpu")
          take_limit(limit, hierarchy_limit(root + "/cpu", path, false));
      }
  }
  return limit;
}

uint32_t usable_cpu_count()
{
  uint32_t n = affinity_cpu_count();
  std::ifstream f("/proc/self/cgroup");
  std::stringstream text;
  text << f.rdbuf();
  uint32_t limit = cgroup_cpu_limit("/sys/fs/cgroup", text.str());
  return limit != 0 && limit < n ? limit : n;
}
