// Processor services of every build: the code-path rule on this processor,
// the cache sizes from what the processor reports and the options, and the
// Linux forms of the priority levels and of pinning the process to one
// processor.
#include "run/cpu.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>


// A one-line sysfs file without its line end; empty when it cannot be read.
static std::string read_line(const std::string &path)
{
  std::string line;
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr)
    return line;
  char buf[64];
  if (fgets(buf, sizeof buf, f) != nullptr)
    line = buf;
  fclose(f);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// Sizes as the kernel writes them: "48K", "1024K", "2M" or bytes.
static uint32_t size_kb(const std::string &size)
{
  char *end = nullptr;
  unsigned long long n = strtoull(size.c_str(), &end, 10);
  if (end == size.c_str())
    return 0;
  if (*end == 'K')
    return n > UINT32_MAX ? 0 : (uint32_t)n;
  if (*end == 'M')
    return n > UINT32_MAX / 1024 ? 0 : (uint32_t)(n * 1024);
  if (*end == '\0')
    return n / 1024 > UINT32_MAX ? 0 : (uint32_t)(n / 1024);
  return 0;
}

void sysfs_cache_sizes(const char *cache_dir, uint32_t *l1, uint32_t *l2)
{
  for (int i = 0;; i++) {
    std::string index = std::string(cache_dir) + "/index" + std::to_string(i) + "/";
    std::string level = read_line(index + "level");
    if (level.empty())
      break;
    std::string type = read_line(index + "type");
    uint32_t kb = size_kb(read_line(index + "size"));
    bool data = type == "Data" || type == "Unified";
    if (level == "1" && data && *l1 == 0)
      *l1 = kb;
    else if (level == "2" && data && *l2 == 0)
      *l2 = kb;
  }
}

static uint32_t power_of_two_at_least(uint32_t x, uint32_t limit)
{
  uint64_t v = 1;
  while (v < x && v < limit)
    v <<= 1;
  return (uint32_t)v;
}

static constexpr uint32_t L1_DEFAULT_KB = 16, L2_DEFAULT_KB = 256;
static constexpr uint32_t L1_MAX_KB = 1024, L2_MAX_KB = 8192;

void set_cache_sizes(engine_settings &settings, uint32_t l1_option, uint32_t l2_option, const cpu_probe &probe)
{
  uint32_t l1 = 0, l2 = 0;
  detect_cache_sizes(&l1, &l2, probe);
  if (l1 < 8 || l1 > L1_MAX_KB)
    l1 = 0;
  if (l2 < 64 || l2 > L2_MAX_KB)
    l2 = 0;
  const char *l1_source = l1 != 0 ? "detected" : "default";
  const char *l2_source = l2 != 0 ? "detected" : "default";
  // An option is rounded up to a power of two; anything above the limit
  // (including values with no 32-bit power of two) ends at the limit.
  if (l1_option != 0) {
    l1 = power_of_two_at_least(l1_option, L1_MAX_KB);
    l1_source = "supplied";
  }
  if (l2_option != 0) {
    l2 = power_of_two_at_least(l2_option, L2_MAX_KB);
    l2_source = "supplied";
  }
  uint32_t &l1_kb = settings.l1_cache_kb, &l2_kb = settings.l2_cache_kb;
  l1_kb = l1 != 0 ? l1 : L1_DEFAULT_KB;
  l2_kb = l2 != 0 ? l2 : L2_DEFAULT_KB;
  if (l1_kb > L1_MAX_KB)
    l1_kb = L1_MAX_KB;
  if (l2_kb > L2_MAX_KB)
    l2_kb = L2_MAX_KB;
  if (settings.verbose >= 1)
    printf("L1 data cache %uKb (%s), L2 cache %uKb (%s).\n", l1_kb, l1_source, l2_kb, l2_source);
}

// Nice values standing for the five levels, lowest first. A raise that the
// system refuses (no privilege) leaves the priority as it was.
static constexpr int NICE_FOR_LEVEL[5] = {19, 10, 0, -5, -10};

void set_priority(int level)
{
  if (level < -2)
    level = -2;
  if (level > 2)
    level = 2;
  if (level == -2) {
    // Idle: run only when nothing else wants the processor.
    struct sched_param param = {};
    sched_setscheduler(0, SCHED_IDLE, &param);
  }
  setpriority(PRIO_PROCESS, 0, NICE_FOR_LEVEL[level + 2]);
}

void set_affinity(long n)
{
  if (n < 0 || n > 31)
    return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET((int)n, &set);
  sched_setaffinity(0, sizeof set, &set);
}

uint32_t online_cpu_count()
{
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : (uint32_t)n;
}

static bool probe_has(uint32_t needs, void *ctx) { return has_cpu_features(needs, *(const cpu_probe *)ctx); }

code_path_choice choose_code_path(const path_choices &given, const cpu_probe &probe)
{
  return choose_build(given, probe_has, (void *)&probe);
}
