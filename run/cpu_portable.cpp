// The processor of the portable build: one code path on every processor,
// and the cache sizes that Linux lists in sysfs.
#include "run/cpu.h"

// The x86 options are accepted and change nothing here.
const cpu_probe real_cpu_probe = {nullptr, nullptr};

bool has_cpu_features(uint32_t needs, const cpu_probe &) { return needs == 0; }

void detect_cache_sizes(uint32_t *l1, uint32_t *l2, const cpu_probe &)
{
  sysfs_cache_sizes("/sys/devices/system/cpu/cpu0/cache", l1, l2);
}
