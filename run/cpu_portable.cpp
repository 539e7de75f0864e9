// The processor of the portable build: one code path on every processor,
// and the cache sizes that Linux lists in sysfs.
#include "run/cpu.h"

#include "common/globals.h"

// The x86 options are accepted and change nothing here.
const cpu_probe real_cpu_probe = {nullptr, nullptr};

int choose_code_path(int, int, int, int, const cpu_probe &) { return CODE_PATH_PORTABLE; }

void detect_cache_sizes(uint32_t *l1, uint32_t *l2, const cpu_probe &)
{   sysfs_cache_sizes("/sys/devices/system/cpu/cpu0/cache", l1, l2);
}
